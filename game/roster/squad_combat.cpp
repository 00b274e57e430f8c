// Least form: a squad's strength checks change nothing: no low-strength warning, no rally, no return through
// a gate; a strength reset restores the counters only: no squad pass, no notice to the map, no re-plan.
#include "game/roster/squad.h"

#include "game/seams/seam_log.h"

void CSquad::TryReturnThroughGate() {
    RecordSeamCall("CSquad::TryReturnThroughGate");
}

void CSquad::CheckLowStrength(std::int32_t /*lowPercent*/, std::int32_t /*highPercent*/,
                              std::int32_t /*warningBit*/) {
    RecordSeamCall("CSquad::CheckLowStrength");
}

void CSquad::ResetStrength(bool /*keepOrders*/) {
    RecordSeamCall("CSquad::ResetStrength");
    flags &= ~(kOutOfPlay | kLeaderLost);
    poolStrength = poolMax;
    leaderStrength = leaderPrevious = leaderMax;
    membersLeft = memberCount;
}

void CSquad::CheckRally() {
    RecordSeamCall("CSquad::CheckRally");
}
