// An only-needed Build of UI resource set members 0, 2 and 5 (the card pictures, the variant images and the
// character pack) for the player in play, against loading the same needed files and the pack directly and
// making their textures; both release what they made each time. The program refuses to measure when the Build
// reads a file that is not needed.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/sample_ui_resources.h"
#include "tools/content/texture_writer.h"
#include "ui/resources/texture_pack.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_resource_set_format.h"

namespace {

constexpr std::int32_t kMembers[] = {0, 2, 5};
constexpr std::uint32_t kCardPictures = 52;
constexpr std::uint32_t kVariantImages = 81;
constexpr std::uint8_t kEntryRow = 20;

std::int32_t g_reads = 0;

struct SGame {
    CArchiveRig rig{64 << 20};
    zuno::CDX9GraphicsDevice* device = nullptr;
    // Per member, the items the player in play needs.
    std::vector<std::uint32_t> needed[3];

    bool Start() {
        content::ArchiveContent entries;
        content::AddSampleParamFiles(entries);
        content::AddSampleTexts(entries);
        const std::vector<std::uint8_t> picture =
            content::WriteTextureFile("0600", {content::SolidBlockImage(7, 7, 0x7BEF)});
        for (std::uint32_t i = 0; i < kCardPictures; ++i) entries[kCardPictureFiles[0] + i] = {picture};
        for (std::uint32_t i = 0; i < kVariantImages; ++i) entries[kVariantImageFiles[0] + i] = {picture};
        entries[kCharacterPacks[0]] = {content::BuildSampleUiPack(content::kSampleCharacterItems)};
        if (!rig.Start(entries)) return false;
        device = CreateBenchDevice(1280, 720, 1);
        if (device == nullptr || CreateParamDatabase(GetPool(1)) != 1 ||
            CProgressRecord::Create(GetPool(1)) != 1)
            return false;
        // The player plays entry row 20 (key 9), whose character's current variant shows image 5 and card 13.
        CParamDatabase& database = *GetParamDatabase();
        CProgressRecord& record = *GetProgressRecord();
        EntryRow& entry = database.entryRows[kEntryRow];
        entry.key = 9;
        entry.character = 10;
        entry.variantIds[2] = 100;
        record.characters[entry.character].costumeSlot = 2;
        database.variantRows[100].value0 = 5;
        database.variantRows[100].value2 = 40;
        record.setup.entryRows[0] = kEntryRow;
        for (int m = 0; m < 3; ++m) {
            CUiResourceSet& set = GetUiResourceSet(kMembers[m]);
            if (set.Allocate() != 1) return false;
            for (std::uint32_t i = 0; i < set.GetCount(); ++i)
                if (set.IsNeeded(i) != 0) needed[m].push_back(i);
            if (needed[m].empty()) return false;
        }
        // One Build reads exactly the needed files and the pack once.
        SetFileReadForegroundHook([] { ++g_reads; });
        g_reads = 0;
        for (const std::int32_t member : kMembers) GetUiResourceSet(member).Build(1, 0);
        const bool onlyNeeded = g_reads == static_cast<std::int32_t>(needed[0].size() + needed[1].size() + 1);
        SetFileReadForegroundHook(nullptr);
        for (const std::int32_t member : kMembers) GetUiResourceSet(member).Release();
        return onlyNeeded;
    }

    void Stop() {
        for (const std::int32_t member : kMembers) GetUiResourceSet(member).Destroy();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        if (device != nullptr) device->Release();
        rig.Stop();
    }
};

SGame* g_game = nullptr;

void BM_OnlyNeededBuild(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::int32_t member : kMembers) GetUiResourceSet(member).Build(1, 0);
        for (const std::int32_t member : kMembers) GetUiResourceSet(member).Release();
    }
}
BENCHMARK(BM_OnlyNeededBuild)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The same needed files by id, and the pack's needed items, made into textures directly.
void BM_DirectLoad(benchmark::State& state) {
    zuno::IMemoryAllocator* files = GetFileReadManager()->GetDefaultAllocator();
    std::vector<zuno::CDX9TexContext*> made;
    for (auto _ : state) {
        for (int m = 0; m < 2; ++m) {
            const std::uint32_t base = m == 0 ? kCardPictureFiles[0] : kVariantImageFiles[0];
            for (const std::uint32_t i : g_game->needed[m]) made.push_back(LoadTextureFile(base + i));
        }
        std::uint32_t size = 0;
        void* image = LoadFileById(kCharacterPacks[0], files, &size);
        CTexturePack pack;
        if (image == nullptr || pack.Read(image, size) == 0) {
            state.SkipWithError("the pack could not be read");
            break;
        }
        for (const std::uint32_t i : g_game->needed[2]) {
            const CTexturePack::SItem item = pack.GetItem(i);
            made.push_back(CreateTextureFromFileImage(item.data, item.size, 0));
        }
        files->Free(image);
        for (zuno::CDX9TexContext* texture : made)
            if (texture != nullptr) texture->Release();
        made.clear();
    }
}
BENCHMARK(BM_DirectLoad)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Speed ratio: the baseline's time over ours.
    return RunWithRig<SGame>(
        argc, argv,
        "the files, the device or the database could not start, or the Build "
        "read a file it did not need",
        {{"only-needed Build speed / direct load (want >= 0.8)", "BM_DirectLoad/repeats:5/real_time",
          "BM_OnlyNeededBuild/repeats:5/real_time"}},
        &g_game);
}
