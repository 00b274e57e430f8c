// Least form: a squad's re-plan only keeps its last position and clears the pending re-plan: it picks no
// free point or gate and takes no route.
#include "game/roster/squad.h"

#include "game/seams/seam_log.h"

std::uint32_t CSquad::Replan() {
    RecordSeamCall("CSquad::Replan");
    lastPosition[0] = position[0];
    lastPosition[1] = position[1];
    flags &= ~(kReplanPending | kGateSeeking);
    return flags2;
}
