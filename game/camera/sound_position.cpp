/*
 * Shifts a sound position in place when it belongs to player 2's side of a split view. The mode,
 * the layout and both units are tested first, and a failed test leaves the position untouched; the
 * unit pointers must be tested before their positions are read.
 */
#include "game/camera/sound_position.h"

#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/sound/sound_system.h"
#include "game/unit/unit.h"

namespace {

float FlatDistanceSquared(const zuno::S_VECTOR4& a, const float* p) {
    const float dx = a.x - p[0];
    const float dz = a.z - p[2];
    return dx * dx + dz * dz;
}

}  // namespace

bool RemapSoundPositionForPlayer2(float* position) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || (record->battle.progressFlags & kProgressFlagSecondPlayer) == 0) return false;
    const CStageFrameDriver* driver = GetStageFrameDriver();
    if (driver != nullptr && driver->layoutInForce == 0) return false;
    const CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || battle->playerUnit[0] == nullptr || battle->playerUnit[1] == nullptr) return false;
    // Squared distances order the same as real ones, so no root is needed. A tie stays with player
    // 1.
    if (!(FlatDistanceSquared(battle->playerUnit[0]->position, position) >
          FlatDistanceSquared(battle->playerUnit[1]->position, position)))
        return false;
    CSoundSystem::TransformForSplitView(position);
    return true;
}
