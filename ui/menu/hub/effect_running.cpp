/*
 * Scans up to the first unfinished instance; with count 0 the instances pointer is never read.
 */
#include "ui/menu/hub/effect_running.h"

#include "engine/effect/effect_container.h"

bool IsAnyEffectInstanceRunning(const SEffectInstanceSet& set) {
    for (std::uint32_t i = 0; i < set.count; ++i) {
        if (!set.instances[i].IsFinished()) return true;
    }
    return false;
}
