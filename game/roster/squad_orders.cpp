// Least form: a squad's re-plan only keeps its last position and clears the pending re-plan: it picks no
// free point or gate and takes no route.
#include "game/roster/squad.h"

#include <algorithm>
#include <cmath>

#include "game/roster/officer.h"
#include "game/seams/seam_log.h"

namespace {

// Below this squared ground distance to its target a squad keeps its facing.
constexpr float kTurnDistanceSquared = 10000.0f;
constexpr std::uint8_t kFastMarch = 4;

// Ground units walked per second of move credit, by the leader officer's movement class.
float StepLengthPerSecond(const COfficer* leader, std::uint8_t orderKind) {
    switch (leader != nullptr ? leader->moveClass : 2) {
        case 0:
            return 300.0f;
        case 1:
            return 400.0f;
        case 3:
            return 900.0f;
        case 4:
            return 1200.0f;
        default:
            return orderKind == kFastMarch ? 1800.0f : 600.0f;
    }
}

}  // namespace

std::uint32_t CSquad::Replan() {
    RecordSeamCall("CSquad::Replan");
    lastPosition[0] = position[0];
    lastPosition[1] = position[1];
    flags &= ~(kReplanPending | kGateSeeking);
    return flags2;
}

int CSquad::Step(const float* target) {
    const float length = std::min(moveCredit, 1.0f) * StepLengthPerSecond(leader, orderKind);
    if (!(length > 0.0f)) return 0;
    const float dx = target[0] - destination[0];
    const float dz = target[1] - destination[1];
    const float ax = std::fabs(dx);
    const float az = std::fabs(dz);
    // The walk's own distance estimate, cheaper than a square root.
    const float remaining = std::max(ax, az) + 0.5f * std::min(ax, az);
    if (dx * dx + dz * dz >= kTurnDistanceSquared) facing = std::atan2(dx, dz);
    int reached = 0;
    if (length > remaining) {
        destination[0] = target[0];
        destination[1] = target[1];
        reached = 1;
    } else {
        const float fraction = length / remaining;
        destination[0] += dx * fraction;
        destination[1] += dz * fraction;
    }
    CommitDestination();
    moveCredit = 0.0f;
    return reached;
}
