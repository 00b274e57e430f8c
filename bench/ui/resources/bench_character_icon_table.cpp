// One creation pass of 256 requested character icons (CCharacterIconTable::LoadPending: one read of the icon
// pack, 256 textures made from its items) against loading the pack and making the same 256 textures
// directly. The pass should run at least 0.5 times as fast and read the pack once.
#include <chrono>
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
#include "tools/content/icon_availability_writer.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/icon_availability_format.h"
#include "ui/resources/texture_pack.h"

namespace {

constexpr int kIcons = 256;
// Keys 0 to 35 have all seven variants and key 36 four: 256 in all.
constexpr std::int32_t kKeysRequested = 37;
// Pool used by the direct benchmark both to load the pack and to free it.
constexpr int kFilePool = 11;

// Raised by the file-read hook and set to 0 before each timed pass, so it holds the reads of one
// pass.
int g_reads = 0;

class CIconRig {
public:
    bool Start() {
        // One bit per variant: 0x7F sets seven and 0x0F four. With 37 masks that makes 36 * 7 + 4
        // = 256 icons, which must stay equal to kIcons.
        std::vector<std::uint8_t> masks(kKeysRequested, 0x7F);
        masks.back() = 0x0F;
        content::STextureImage image = content::SolidBlockImage(6, 6, 0x7BEF);
        const std::vector<std::uint8_t> icon = content::WriteTextureFile("0600", {image});
        content::ArchiveContent archives;
        archives[kIconAvailabilityFileId] = {content::WriteIconAvailability(masks)};
        // The pack has an item for each variant of each key, not just the requested ones, and the
        // same small image serves for all of them.
        archives[kCharacterIconPackFileId] = {
            content::WriteTexturePack(std::vector<std::vector<std::uint8_t>>(
                CCharacterIconTable::kKeyCount * kIconVariantsPerKey, icon))};
        if (!files.Start(archives)) return false;
        device = CreateBenchDevice(1280, 720, 1);
        // The hook goes in after the archives have started, so reads made while starting them are
        // not counted.
        SetFileReadForegroundHook([] { ++g_reads; });
        return device != nullptr && GetCharacterIconTable().LoadAvailability() == 1;
    }
    // The hook is removed first so that it sees nothing of the teardown. The icon textures are
    // released before the device that made them.
    void Stop() {
        SetFileReadForegroundHook(nullptr);
        ReleaseCharacterIconTable();
        if (device != nullptr) device->Release();
        device = nullptr;
        files.Stop();
    }

private:
    CArchiveRig files;
    zuno::CDX9GraphicsDevice* device = nullptr;
};

// Only LoadPending lies between the two clock readings. Making the requests, checking the result
// and releasing the icons are left out of the time.
void BM_LoadPending256(benchmark::State& state) {
    CCharacterIconTable& table = GetCharacterIconTable();
    int reads = 0;
    for (auto _ : state) {
        for (std::int32_t key = 0; key < kKeysRequested; ++key) table.Request(key);
        // Checked on each iteration, because the release that ends one iteration must leave the
        // table able to take the same requests again.
        if (table.pendingCount != kIcons) {
            state.SkipWithError("the requests did not make 256 icons pending");
            return;
        }
        g_reads = 0;
        const auto start = std::chrono::steady_clock::now();
        table.LoadPending();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        reads = g_reads;
        // Looks at key 36, the last one requested, as a sample of the whole pass.
        if (GetCharacterIconTexture(kKeysRequested - 1) == nullptr) {
            state.SkipWithError("an icon was not made");
            return;
        }
        ReleaseCharacterIconTable();
    }
    // Reports the count of the last iteration; the expected value is 1.
    state.counters["pack_reads"] = reads;
}
BENCHMARK(BM_LoadPending256)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The baseline times the file read, the parsing of the pack, the 256 textures and the freeing of
// the file image. Releasing the textures comes after the clock has been read.
void BM_PackAndTexturesDirect256(benchmark::State& state) {
    zuno::IMemoryAllocator* pool = GetPool(kFilePool);
    std::vector<zuno::CDX9TexContext*> made;
    // Room for 256 pointers is taken up front, so the vector does not grow inside the timed part.
    made.reserve(kIcons);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t size = 0;
        void* image = LoadFileById(kCharacterIconPackFileId, pool, &size);
        CTexturePack pack;
        if (image == nullptr || pack.Read(image, size) == 0) {
            state.SkipWithError("the icon pack did not load");
            return;
        }
        for (std::uint32_t item = 0; item < static_cast<std::uint32_t>(kIcons); ++item) {
            const CTexturePack::SItem icon = pack.GetItem(item);
            made.push_back(CreateTextureFromFileImage(icon.data, icon.size, 0));
        }
        // Freed after the loop, which still takes its items from the pack read out of this image.
        pool->Free(image);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (zuno::CDX9TexContext* texture : made) {
            if (texture != nullptr) texture->Release();
        }
        made.clear();
    }
}
BENCHMARK(BM_PackAndTexturesDirect256)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

// The ratio is the baseline's time over that of LoadPending, so 0.5 means that LoadPending may
// take up to twice as long as the direct way.
int main(int argc, char** argv) {
    return RunWithRig<CIconRig>(
        argc, argv, "the icon files or the device did not come up",
        {{"LoadPending of 256 icons speed / pack and textures made directly (want >= 0.5)",
          "BM_PackAndTexturesDirect256/repeats:5/manual_time", "BM_LoadPending256/repeats:5/manual_time"}});
}
