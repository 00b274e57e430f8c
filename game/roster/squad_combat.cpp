// Least form: a squad's strength checks change nothing: no low-strength warning, no rally, no return through
// a gate; releasing its links only leaves the followed squad (its followers keep it); a strength reset restores the counters only: no squad pass, no notice to the map, no re-plan; damage
// takes strength and bodies only: no strength floors, no scaled leader loss, no break, defeat or area hit.
#include "game/roster/squad.h"

#include <algorithm>
#include <cmath>

#include "app/application.h"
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

void CSquad::ReleaseLinks() {
    RecordSeamCall("CSquad::ReleaseLinks");
    LeaveFollowedSquad();
}

void CSquad::CheckRally() {
    RecordSeamCall("CSquad::CheckRally");
}

std::int32_t CSquad::ApplyDamage(CSquad* target, float amount, CSquad* /*attacker*/, std::uint8_t /*team*/,
                                 bool /*scaleLeader*/, bool /*hitArea*/) {
    RecordSeamCall("CSquad::ApplyDamage");
    if (target == nullptr) return 0;
    // Damage below 1, or not a number, counts as 1.
    const float clamped = amount >= 1.0f ? std::min(amount, 1.0e9f) : 1.0f;
    const auto loss = static_cast<std::int32_t>(clamped);
    const std::int32_t c = target->membersLeft;
    if (c > 0) {
        const std::int32_t p = target->poolStrength - loss;
        if (p <= 0) {
            target->poolStrength = 0;
            target->membersLeft = 0;
            return c;
        }
        if (p < c) {
            target->poolStrength = p;
            target->membersLeft = static_cast<std::uint8_t>(p);
            return c - p;
        }
        target->poolStrength = p;
        // A pool that has sunk below half its share per member may lose a body.
        if (c >= 2 && (p / c) * 2 < target->poolMax / c && RandomBelow(c) == 0) {
            target->DecrementMembers();
            return 1;
        }
        return 0;
    }
    target->leaderPrevious = target->leaderStrength;
    target->leaderStrength = std::max(0, target->leaderStrength - loss);
    if (target->leaderStrength > 0) return 0;
    target->flags |= kLeaderLost;
    return 1;
}
