#include "game/unit/unit_support.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The yaw of a direction on the ground: 0 along +z, growing toward +x.
float Yaw(float x, float z) {
    return std::atan2(x, z);
}

}  // namespace

bool IsLocalPartnerCase(const CUnit& unit) {
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t flags = record != nullptr ? record->battle.progressFlags : 0;
    if ((flags & kProgressFlagSecondPlayer) != 0 || !unit.IsPlayerControlled()) return false;
    if (IsOnlinePlay()) {
        const std::uint32_t local = record != nullptr ? record->RunWord(kRunLocalPlayer) : 0;
        if (static_cast<std::uint32_t>(unit.GetPlayerIndex()) != local) return false;
    }
    return !unit.stateFlags.HasAny(0, CUnit::kState1FocusMode);
}

void FlagSideOfPartner(CUnit& unit, const CUnit& other) {
    float angle = Yaw(other.facing.x, other.facing.z) -
                  Yaw(unit.position.x - other.position.x, unit.position.z - other.position.z);
    while (angle > kPi) angle -= 2.0f * kPi;
    while (angle <= -kPi) angle += 2.0f * kPi;
    if (angle >= 0.0f) unit.pairFlags |= kPairOnPartnerSide;
}
