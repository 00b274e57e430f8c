// Effect info files of any bytes, read for a slot of two effects: a read one holds a record for each effect
// and only behaviours 0..4 or none; a refused one keeps the records before it.
#include <cstdlib>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/effect_resource_slot.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/effect_list_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteEffectInfoFile({{0, 255}, {0x4, 2}}), content::WriteEffectInfoFile({{0x8, 4}}),
            content::WriteEffectInfoFile({{1, 7}, {0, 0}, {0x400, 255}})};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    const fuzz::Bytes image(input.begin(), input.end());
    CEffectResourceSlot slot;
    slot.allocator = GetPool(1);
    const std::int32_t inUse = slot.allocator->BytesInUse();
    if (slot.AllocateEffects(2) == 0 || slot.MakeDefaultEffectInfo(CEffectResourceSlot::kCharacterSlot) == 0)
        std::abort();
    const SEffectInfo* before = slot.info;
    std::uint32_t failedAt = 0;
    if (slot.ReadEffectInfo(image.data(), static_cast<std::uint32_t>(image.size()), &failedAt) != 0) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            const std::uint8_t behaviour = slot.GetInfo(i)->behaviour;
            if (behaviour > 4 && behaviour != SEffectInfo::kNoBehaviour) std::abort();
        }
    } else if (slot.info != before) {
        std::abort();
    }
    slot.Release();
    if (slot.allocator->BytesInUse() != inUse) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(effect_info, Seeds, Run)
