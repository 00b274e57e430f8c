#include "game/roster/officer.h"

namespace {

bool IsStanding(std::uint32_t stateWord) {
    return (stateWord & COfficer::kStateAlive) != 0 &&
           (stateWord & (COfficer::kStateBit3 | COfficer::kStateBit5)) == 0;
}

}  // namespace

int COfficer::IsActiveWithSquad() const {
    return IsStanding(stateWord) && squadActive != 0 ? 1 : 0;
}

int IsOfficerAliveAndVisible(const COfficer* officer) {
    return officer != nullptr && IsStanding(officer->stateWord) ? 1 : 0;
}

void COfficer::Release() {}
