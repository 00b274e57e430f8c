// Effect list files of any bytes: an opened list's entries lie inside the image, in order, each behind its
// header; a refused one keeps nothing.
#include <cstdlib>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/effect_list_file.h"
#include "game/camera/effect_list_format.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/effect_list_writer.h"
#include "tools/content/sample_effects.h"

namespace {

// Opens a list over arbitrary bytes and aborts when an accepted list has an entry out of place, or
// a refused one still reports entries. Both outcomes then go through Close, after which the pool
// must be back at its starting byte count.
std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> effects;
    for (const content::SampleEffect& effect : content::BuildSampleEffects()) effects.push_back(effect.file);
    return {content::WriteEffectList(effects), content::WriteEffectList({}), content::WriteEffectList({{1, 2, 3}})};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::IMemoryAllocator* pool = GetPool(1);
    const fuzz::Bytes image(input.begin(), input.end());
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::int32_t inUse = pool->BytesInUse();
    CEffectListFile list;
    if (list.Open(image.data(), size, pool) != 0) {
        const std::uint8_t* end = image.data() + size;
        // Starting at the image's first byte puts the first entry under the same rule as the later
        // ones.
        const std::uint8_t* previous = image.data();
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const std::uint8_t* entry = list.GetEntry(i);
            // The distance is measured between entry starts: if headers took 16 bytes, an entry at
            // 16 would need the next at 32 or later.
            if (entry < previous + SEffectListEntryLayout::kHeaderBytes || entry + list.GetEntrySize(i) > end)
                std::abort();
            previous = entry;
        }
    } else if (list.GetCount() != 0) {
        std::abort();
    }
    list.Close();
    if (pool->BytesInUse() != inUse) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(effect_list, Seeds, Run)
