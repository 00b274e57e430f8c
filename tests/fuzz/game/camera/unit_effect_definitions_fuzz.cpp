// Unit effect definition files (and content packages, which carry the same image) of any bytes: a built
// set holds no more rows than the file has entries, a refused one nothing, and releasing frees all.
#include <cstdlib>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/package_effect_sets.h"
#include "game/camera/unit_effect_definition.h"
#include "game/camera/unit_effect_definition_format.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/unit_effect_definition_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::UnitEffectDefinitionEntry effect;
    effect.effectRow = 3;
    effect.rotationDegrees[1] = 45.0f;
    content::UnitEffectDefinitionEntry hide;
    hide.flags = SUnitEffectDefinitionEntryLayout::kFlagHideModel;
    return {content::WriteUnitEffectDefinitionFile({effect, {}, hide}), content::WriteUnitEffectDefinitionFile({})};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::IMemoryAllocator* pool = GetPool(1);
    const fuzz::Bytes image(input.begin(), input.end());
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::int32_t inUse = pool->BytesInUse();
    SUnitEffectDefinitionSet set;
    if (BuildUnitEffectDefinitions(&set, image.data(), size, pool) != 0) {
        const std::uint64_t entries = (size - SUnitEffectDefinitionFileLayout::kHeaderBytes) /
                                      SUnitEffectDefinitionFileLayout::kEntryBytes;
        if (set.count < 0 || static_cast<std::uint64_t>(set.count) > entries) std::abort();
    } else if (!set.IsEmpty()) {
        std::abort();
    }
    set.Release();
    CPackageEffectSets sets;
    if (sets.Init(pool) == 0) std::abort();
    sets.AddPackage(7, image.data(), size);
    sets.Release();
    if (pool->BytesInUse() != inUse) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(unit_effect_definitions, Seeds, Run)
