// Least form: the phase callbacks only record their call.
#include "game/roster/battle_roster.h"

#include "game/seams/seam_log.h"

void CBattleRoster::RunPhase0(float) {
    RecordSeamCall("CBattleRoster::RunPhase0");
}

void CBattleRoster::RunPhase1(float) {
    RecordSeamCall("CBattleRoster::RunPhase1");
}

void CBattleRoster::RunPhase2(float) {
    RecordSeamCall("CBattleRoster::RunPhase2");
}

void CBattleRoster::RunPhase4(float) {
    RecordSeamCall("CBattleRoster::RunPhase4");
}
