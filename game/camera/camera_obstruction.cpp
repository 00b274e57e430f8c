// The follow view's obstruction step and ground clamp: they run on the active camera after the camera of the
// mode has placed it.
#include "game/camera/camera_director.h"

#include <algorithm>
#include <cmath>

#include "math/math_constants.h"
#include "game/battle/battle_manager.h"
#include "game/unit/unit.h"

namespace {

constexpr float kSmall = kMathSmallLength;
// The swept line of sight, and how far the eye distance moves per call while it follows a hit.
constexpr float kSightRadius = 10.0f;
constexpr float kDistanceStep = 15.0f;
constexpr float kNearBlocked = 8.0f;
constexpr float kNearDefault = 64.0f;
// Closer than 200 (squared) the near distance shortens while the view is blocked.
constexpr float kCloseEyeSquared = 40000.0f;
constexpr float kRiseGap = 300.0f;
constexpr float kRiseRate = 1.5f;
constexpr float kTargetLift = 20.0f;
// A mission's unit shot looks at the aim height itself.
constexpr std::uint32_t kMissionShotPriority = 133;
constexpr float kMaxTurnUp = 0.2617994f;
constexpr float kEyeAboveGround = 64.0f;
// While obstructed, ground this far above the target is taken for a wall and not clamped to.
constexpr float kGroundAboveTarget = 200.0f;
// The unit's state bit and action attribute that keep the follow camera from turning up in a blocked cell.
constexpr std::uint32_t kStateNoTurnUp = 0x1;
constexpr std::uint32_t kAttrNoTurnUp = 0x80;

float Wrap(float angle) {
    if (angle > kMathPi) return angle - kMathTwoPi;
    if (angle <= -kMathPi) return angle + kMathTwoPi;
    return angle;
}

// c moved toward t by at most `step`, without passing it.
float MoveToward(float c, float t, float step) {
    return c < t ? std::min(c + step, t) : std::max(c - step, t);
}

bool IsFinite(const zuno::S_VECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Where the eye and look-at point are pulled while the view is blocked: the unit's reference height plus
// the part of its height its type looks at, never below the unit itself.
float AimHeight(const CUnit* unit) {
    if (unit == nullptr) return 0.0f;
    float factor = 0.9f;
    switch (unit->identity.typeId) {
        case 5:
        case 91:
            factor = 0.7f;
            break;
        case 17:
        case 48:
            factor = 1.0f;
            break;
        case 19:
            factor = 0.85f;
            break;
        default:
            break;
    }
    return std::max(unit->basePosition.y + unit->identity.height * factor, unit->position.y);
}

void SetNear(CGameCamera& camera, float nearClip) {
    if (camera.camera.nearClip == nearClip) return;
    camera.camera.nearClip = nearClip;
    camera.camera.projectionDirty = 1;
}

}  // namespace

std::int32_t CCameraDirector::ResolveFollowObstruction(std::int32_t player, float battleStep,
                                                       const CFollowCameraStage* stage) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    CGameCamera& active = *GetActiveCamera(player);
    if (active.baseMode != 0) return 0;
    zuno::S_CAMERA& view = active.camera;
    CFollowCamera& follow = set->followCamera;
    SCameraClampState& clamp = set->clampState;
    std::int32_t result = 0;

    if (stage != nullptr && stage->HasStage()) {
        const float aim = AimHeight(follow.GetFollowedUnit());
        const float dx = view.target.x - view.eye.x;
        const float dy = view.target.y - view.eye.y;
        const float dz = view.target.z - view.eye.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        const zuno::S_VECTOR4 n{dx / length, dy / length, dz / length, 0.0f};
        const bool directionValid = IsFinite(n);
        const float lift = set->priority == kMissionShotPriority ? 0.0f : kTargetLift;
        // The eye at `distance` in front of the target, never along an invalid direction nor further out than
        // four times the view's length.
        const auto pullIn = [&](float distance) {
            if (!directionValid || !(4.0f * length > std::fabs(distance))) return;
            view.eye = {view.target.x - n.x * distance, view.target.y - n.y * distance,
                        view.target.z - n.z * distance, view.target.w};
            view.viewDirty = 1;
        };
        const auto pullToAim = [&](float k) {
            view.eye.y += (aim - view.eye.y) * k;
            view.target.y += (aim - lift - view.target.y) * k;
            view.viewDirty = 1;
        };

        zuno::S_VECTOR4 hit = {};
        const CUnit* playerUnit = nullptr;
        if (const CBattleManager* battle = GetBattleManager();
            battle != nullptr && player >= 0 && player < CBattleManager::kPlayers) {
            playerUnit = battle->playerUnit[player];
        }
        if (stage->TestSegment(view.target, view.eye, kSightRadius, &hit)) {
            const float hx = hit.x - view.target.x;
            const float hy = hit.y - view.target.y;
            const float hz = hit.z - view.target.z;
            set->clampDistance =
                MoveToward(set->clampDistance, std::sqrt(hx * hx + hy * hy + hz * hz), kDistanceStep);
            pullIn(set->clampDistance);
            const float ex = view.eye.x - view.target.x;
            const float ey = view.eye.y - view.target.y;
            const float ez = view.eye.z - view.target.z;
            const float s2 = ex * ex + ey * ey + ez * ez;
            pullToAim(clamp.clampRise);
            const float gap = length - kRiseGap;
            if (s2 < gap * gap) {
                clamp.clampRise = std::min(clamp.clampRise + kRiseRate * battleStep, 1.0f);
            } else {
                clamp.clampRise = std::max(clamp.clampRise - battleStep, 0.0f);
            }
            SetNear(active, s2 < kCloseEyeSquared ? kNearBlocked : kNearDefault);
            clamp.clampBlend = std::min(clamp.clampBlend + battleStep, 1.0f);
            follow.flags |= CFollowCamera::kFlagTighten;
            clamp.clampActive = 1;
            clamp.clampTurned = 0;
            result = 1;
        } else if (stage->IsBlocked(view.eye) && set->stageShots.preset.words[1] == 0 &&
                   playerUnit != nullptr && !playerUnit->stateFlags.HasAny(kStateNoTurnUp, 0) &&
                   !playerUnit->TestActionAttributes(kAttrNoTurnUp, 0) && clamp.clampBlend < kSmall &&
                   clamp.clampRise < kSmall) {
            // Inside a blocked cell the eye cannot be pulled in: the follow camera looks down from above.
            if ((follow.flags & CFollowCamera::kFlagStickMoved) != 0) {
                clamp.clampTurned = 0;
                clamp.clampTurn = std::max(clamp.clampTurn - battleStep, 0.0f);
            } else {
                float pitch = follow.current[CFollowCamera::kPitch];
                const float maxPitch = std::min(follow.params[4], kMaxTurnUp);
                if (pitch < maxPitch) {
                    pitch += (maxPitch - pitch) * (clamp.clampTurned != 0 ? 1.0f : clamp.clampTurn);
                    clamp.clampTurn = std::min(clamp.clampTurn + battleStep, 1.0f);
                } else {
                    clamp.clampTurned = 1;
                    clamp.clampTurn = 0.0f;
                }
                pitch = Wrap(pitch);
                follow.target[CFollowCamera::kPitch] = pitch;
                follow.previousTarget[CFollowCamera::kPitch] = pitch;
                follow.smoothed[CFollowCamera::kPitch] = follow.current[CFollowCamera::kPitch];
            }
        } else {
            if ((follow.flags & CFollowCamera::kFlagRecentring) != 0) {
                // A recentre starts the view afresh.
                clamp.clampBlend = 0.0f;
                clamp.clampRise = 0.0f;
                clamp.clampTurn = 0.0f;
                SetNear(active, kNearDefault);
                clamp.clampActive = 0;
                clamp.clampTurned = 0;
                set->clampDistance = length;
                return 0;
            }
            if (clamp.clampBlend > 0.0f || clamp.clampRise > 0.0f) {
                // Recovering: the eye goes back out and down by the battle step.
                clamp.clampBlend = std::max(clamp.clampBlend - battleStep, 0.0f);
                set->clampDistance = MoveToward(set->clampDistance, length, kDistanceStep);
                pullIn(set->clampDistance);
                pullToAim(clamp.clampRise);
                clamp.clampRise = std::max(clamp.clampRise - battleStep, 0.0f);
                clamp.clampTurn = 0.0f;
            } else if (clamp.clampTurn > 0.0f) {
                clamp.clampTurn = std::max(clamp.clampTurn - battleStep, 0.0f);
            }
            SetNear(active, kNearDefault);
            clamp.clampActive = 0;
            clamp.clampTurned = 0;
            set->clampEye = view.eye;
            if (!(clamp.clampBlend > 0.0f)) set->clampDistance = length;
        }
    }

    // An eye straight above or below the target has no view direction: it is put back where the last matrix
    // rebuild saw it.
    const float hx = view.eye.x - view.target.x;
    const float hz = view.eye.z - view.target.z;
    if (hx * hx + hz * hz < kSmall) {
        const float* back = active.rotation.m[2];
        view.eye = {view.target.x + back[0], view.target.y + back[1], view.target.z + back[2],
                    view.target.w + back[3]};
        view.viewDirty = 1;
    }
    return result;
}

std::int32_t CCameraDirector::ClampEyeAboveGround(std::int32_t player, std::int32_t obstructed,
                                                  const CFollowCameraStage* stage) {
    CGameCamera* active = GetActiveCamera(player);
    if (active == nullptr) return 0;
    zuno::S_CAMERA& view = active->camera;
    float ground = kEyeAboveGround;
    if (stage != nullptr && stage->HasStage()) {
        if (!IsFinite(view.eye)) return 0;
        ground = stage->GetGroundHeight(view.eye) + kEyeAboveGround;
        if (obstructed != 0 && ground > view.target.y + kGroundAboveTarget) return 0;
    }
    if (view.eye.y < ground) {
        view.eye.y = ground;
        view.viewDirty = 1;
    }
    return 0;
}
