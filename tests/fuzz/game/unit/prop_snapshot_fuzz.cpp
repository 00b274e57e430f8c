// The unit manager's part of a resume from a mid-battle image: the input is the prop snapshot, read into a
// fresh prop pool; everything a run takes is given back before the next.
#include <cstdlib>

#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/camera/orbiting_model.h"
#include "game/unit/unit_manager.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"

namespace {

constexpr std::int32_t kProps = 239;

// A unit manager that lists the props of a fresh prop pool.
struct SPropWorld {
    SPropWorld() {
        fuzz::EnterGameWorld();
        CPropPool* pool = CreatePropPool(GetPool(8), kProps);
        if (pool == nullptr) std::abort();
        units.props = &pool->pool;
    }
    ~SPropWorld() {
        units.ReleaseAll();
        ReleasePoolHolder<COrbitingModel>(BattleManagerTable[kPropPoolSlot]);
    }

    CUnitManager units;
};

std::vector<fuzz::Bytes> Seeds() {
    SPropWorld world;
    std::vector<fuzz::Bytes> seeds;
    for (std::int32_t count : {0, 3, 40}) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t type = i % 3 == 0 ? 11 : 1;
            COrbitingModel* prop = world.units.TakeProp(type);
            if (prop == nullptr) break;
            prop->Spawn(type, {10.0f * i, 0.0f, -5.0f * i, 1.0f}, nullptr, 1);
            prop->age = 0.25f * i;
            prop->tag = static_cast<std::int8_t>(i);
        }
        fuzz::Bytes image(4 + 24 * static_cast<std::size_t>(world.units.props->activeCount));
        if (world.units.SavePropSnapshot(image.data(), image.data() + image.size()) == nullptr) std::abort();
        seeds.push_back(image);
    }
    return seeds;
}

void Run(fuzz::Input input) {
    SPropWorld world;
    world.units.RestorePropSnapshot(input.data(), input.data() + input.size());
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(prop_snapshot, Seeds, Run)
