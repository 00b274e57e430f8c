/*
 * Computes the angle as index times 45, so index 3 gives 135 degrees, and records the call first.
 */
#include "game/data/database_angles.h"

#include "game/seams/seam_log.h"

namespace {

constexpr std::int32_t kAngleCount = 8;
constexpr float kAngleStep = 45.0f;

}  // namespace

int GetDatabaseAngle(std::int32_t index, float* degrees) {
    RecordSeamCall("GetDatabaseAngle");
    if (index < 0 || index >= kAngleCount) return 0;
    *degrees = static_cast<float>(index) * kAngleStep;
    return 1;
}
