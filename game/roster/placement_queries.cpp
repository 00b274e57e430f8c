#include "game/roster/placement_queries.h"

#include "game/seams/seam_log.h"

bool FindStandingCell(bool /*noNeighbours*/, const CSquad* /*squad*/, const zuno::S_VECTOR4& point,
                      zuno::S_VECTOR4* out, bool /*exactFirst*/) {
    RecordSeamCall("FindStandingCell");
    *out = {point.x, 0.0f, point.z, 1.0f};
    return true;
}

bool SnapToStandingCell(const CSquad* /*squad*/, const zuno::S_VECTOR4& point, zuno::S_VECTOR4* out) {
    RecordSeamCall("SnapToStandingCell");
    *out = {point.x, 0.0f, point.z, 1.0f};
    return true;
}
