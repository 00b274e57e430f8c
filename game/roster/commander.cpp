/*
 * Stores a new commander state, links the roster area found at its block and then lets the officer
 * appear, skipping everything when the kept state is passed.
 */
#include "game/roster/commander.h"

#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

void CCommander::SetState(std::uint32_t newState) {
    if (newState == kKeptState) return;
    state = newState;
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* at = roster != nullptr ? roster->FindAreaByCell(block[0], block[1]) : nullptr;
    area = at != nullptr ? at->id : kNoArea;
    if (officer != nullptr && officer->HasStateBit5() == 0 && officer->HasStateBit3() == 0) officer->Appear(false);
}
