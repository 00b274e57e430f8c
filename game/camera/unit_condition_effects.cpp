/*
 * Runs a unit's effect pass; requests queued before the last step spawn at once.
 */
#include "game/camera/unit_condition_effects.h"

#include "game/unit/unit.h"

void UpdateAttachedEffects(CUnit* unit) {
    unit->effectState.Update(unit, &unit->displayRequests);
    unit->voice.Update(unit->frameTime, unit);
    unit->displayRequests.SpawnBoneRequests(unit);
}
