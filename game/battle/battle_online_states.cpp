// Least form: the online states record their call and send nothing.
// What an online battle sends its peer each frame about the player units.
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

void CBattleManager::SendOnlineStates() {
    RecordSeamCall("CBattleManager::SendOnlineStates");
}
