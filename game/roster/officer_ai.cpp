#include "game/roster/officer_ai.h"

#include "app/game_object.h"
#include "game/roster/battle_roster.h"
#include "game/seams/seam_log.h"

COfficerAi* COfficerAi::Take(COfficer* officer) {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    return NewGameObject<COfficerAi>(roster->allocator, officer, roster->allocator);
}

void COfficerAi::Give(COfficerAi* ai) {
    if (ai != nullptr) DeleteGameObject(ai, ai->allocator);
}

void COfficerAi::Update() {
    RecordSeamCall("COfficerAi::Update");
}

void COfficerAi::Timers(float /*dt*/) {
    RecordSeamCall("COfficerAi::Timers");
}
