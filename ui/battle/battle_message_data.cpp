#include "ui/battle/battle_message_data.h"

#include "game/seams/seam_log.h"

void LoadBattleMessageData(int /*mode*/) {
    RecordSeamCall("LoadBattleMessageData");
}

void FreeBattleMessageData() {
    RecordSeamCall("FreeBattleMessageData");
}
