// Merging kind 116's action data (action, hit, timed, sound, link and effect files) with the character
// loader, against LoadFileById of the same six files alone (each loaded and freed on pool 6). The ratio is
// the plain reads' time over the loader's time: the loader's speed relative to the reads alone.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/data/character_action_loader.h"
#include "game/data/resource_pools.h"
#include "tools/content/archive_writer.h"
#include "tools/content/character_action_writer.h"

namespace {

// A kind of the size of the shared row's data: hundreds of actions, their hits, timed records and sounds.
constexpr std::uint32_t kActions = 300;
constexpr std::uint32_t kHits = 900;
constexpr std::uint32_t kTimed = 600;
constexpr std::uint32_t kSounds = 600;

content::SCharacterActionContent SharedKind() {
    content::SCharacterActionContent files(kActions, kHits, kTimed, kSounds, 8);
    for (std::uint32_t a = 0; a < kActions; ++a) {
        files.actions.SetU16(a, 84, 0xFFFF);
        files.actions.SetU16(a, 214, static_cast<std::uint16_t>(a % 50));
        files.actions.SetU16(a, 216, 0xFFFF);
        files.actions.SetF32(a, 16, 30.0f);
    }
    for (std::uint32_t h = 0; h < kHits; ++h) {
        files.hits.SetU16(h, 0, static_cast<std::uint16_t>(h % 400));
        files.hits.SetU16(h, 2, static_cast<std::uint16_t>(h % 300));
        files.hits.SetU16(h, 14, static_cast<std::uint16_t>(h % 5));
        if (h % 10 == 0) files.hits.SetU32(h, 28, 0x1000);
    }
    for (std::uint32_t t = 0; t < kTimed; ++t) files.timed.SetU16(t, 0, static_cast<std::uint16_t>(t % 400));
    for (std::uint32_t s = 0; s < kSounds; ++s) {
        files.sounds.SetU16(s, 0, static_cast<std::uint16_t>(1000 + s / 2));
        files.sounds.SetU16(s, 2, static_cast<std::uint16_t>(s % 900));
        files.sounds.SetU16(s, 8, static_cast<std::uint16_t>(s % 3 == 0 ? 0xFFFF : 90));
    }
    return files;
}

struct SLoader {
    CArchiveRig rig;

    bool Start() {
        content::ArchiveContent files;
        content::AddCharacterActionFiles(files, kSharedCharacterKind, SharedKind());
        return rig.Start(files);
    }

    void Stop() { rig.Stop(); }
};

void BM_LoadFileByIdAlone(benchmark::State& state) {
    const SCharacterActionFiles files = GetCharacterActionFiles(kSharedCharacterKind);
    LoadFilesAlone(state, {files.action, files.hit, files.timed, files.sound, files.link, files.effect},
                   [](std::uint32_t) { return GetPool(6); });
}
BENCHMARK(BM_LoadFileByIdAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_MergeActionData(benchmark::State& state) {
    const SCharacterActionSources sources;
    for (auto _ : state) {
        SCharacterSlot slot = {};
        if (LoadCharacterActionData(kSharedCharacterKind, &slot, 0, GetPool(8), sources) == 0) {
            state.SkipWithError("the merge failed");
            return;
        }
        UnloadCharacterActionData(&slot, GetPool(8));
    }
}
BENCHMARK(BM_MergeActionData)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SLoader>(
        argc, argv, "the action archives could not be opened",
        {{"LoadFileById alone / action data merge (speed, want >= 0.5)",
          "BM_LoadFileByIdAlone/repeats:5/real_time", "BM_MergeActionData/repeats:5/real_time"}});
}
