// Least form: the name plates record their call and draw nothing.
// The name plates of one battle view: each unit's plate above its head, the player's target and the
// indicators of the stage's map objects.
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

void CBattleManager::DrawNamePlates(CSceneEnvironmentController*, std::int32_t) {
    RecordSeamCall("CBattleManager::DrawNamePlates");
}
