// The camera shake of a player's view: started by hits, explosions and scripted moments, applied to the
// active camera after its mode has placed it, so that the shake never feeds back into the cameras' own
// smoothing.
#include "game/camera/camera_director.h"

#include <cmath>

#include "app/application.h"
#include "math/math_constants.h"
#include "game/camera/path_camera.h"

namespace {

constexpr float kZero = 1.1920929e-05f;
// A source this far from the eye (squared: 3000 units) is too far to shake the view.
constexpr float kShakeRangeSquared = 9000000.0f;
constexpr float kFramesPerSecond = 60.0f;
// Kind 5 drifts at this speed and turns once its drift leaves a ball of 35 units (squared).
constexpr float kDriftSpeed = 20.0f;
constexpr float kDriftLimitSquared = 1225.0f;

enum EShakeKind : std::int32_t {
    kShakeNone = 0,
    kShakeTurnTarget = 1,
    kShakeBobTarget = 2,
    kShakeJitterTarget = 3,
    kShakeAlongView = 4,
    kShakeDrift = 5,
};

// One step of the game's random generator as an angle in [0, 2 pi).
float RandomAngle() {
    return static_cast<float>((StepRandom() >> 16) % 65535u) * 1.5258789e-05f * kMathTwoPi;
}

// A direction from three angle draws, each shifted into [-pi, pi); fourth component 0.
zuno::S_VECTOR4 RandomDirection() {
    const float a1 = RandomAngle() - kMathPi;
    const float a2 = RandomAngle() - kMathPi;
    const float a3 = RandomAngle() - kMathPi;
    const float length = std::sqrt(a1 * a1 + a2 * a2 + a3 * a3);
    // Only three draws of exactly pi give no direction.
    if (length < kZero) return {0.0f, 0.0f, 0.0f, 0.0f};
    return {a1 / length, a2 / length, a3 / length, 0.0f};
}

zuno::S_VECTOR4 Scaled(const zuno::S_VECTOR4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

void Add(zuno::S_VECTOR4& to, const zuno::S_VECTOR4& v) {
    to.x += v.x;
    to.y += v.y;
    to.z += v.z;
    to.w += v.w;
}

}  // namespace

void CCameraDirector::StartCameraShake(float frames, std::int32_t player, std::int32_t kind, float amplitude,
                                       const zuno::S_VECTOR4* source, std::int32_t /*unused*/,
                                       std::int32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || set->shakePriority > priority) return;
    // A far source still takes the priority, so a weaker shake cannot start until the next update clears it.
    set->shakePriority = priority;
    const float seconds = frames / kFramesPerSecond;
    const CGameCamera* camera = GetActiveCamera(player);
    if (source != nullptr && camera != nullptr) {
        const float dx = camera->camera.eye.x - source->x;
        const float dy = camera->camera.eye.y - source->y;
        const float dz = camera->camera.eye.z - source->z;
        if (dx * dx + dy * dy + dz * dz >= kShakeRangeSquared) return;
    }
    set->shakeTimeLeft = seconds;
    set->shakeDuration = seconds;
    set->shakeKind = kind;
    set->shakeUseFrameStep = 0;
    set->shakeAmplitude = amplitude;
    if (kind == kShakeDrift) {
        set->shakeVelocity = Scaled(RandomDirection(), kDriftSpeed);
        set->shakeDrift = {};
        // The amplitude also sets how long the drift lasts.
        set->shakeTimeLeft = amplitude * seconds;
    }
}

void CCameraDirector::UpdateCameraShake(std::int32_t player, float step) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    if (!(set->shakeTimeLeft > 0.0f) || std::fabs(step) < kZero) {
        ClearShake(player);
        set->shakeTimeLeft -= step;
        return;
    }
    CGameCamera* active = GetActiveCamera(player);
    zuno::S_VECTOR4& eye = active->camera.eye;
    zuno::S_VECTOR4& target = active->camera.target;
    const float amplitude = set->shakeAmplitude;
    switch (set->shakeKind) {
        case kShakeTurnTarget: {
            // A small turn of the target about the world's vertical axis through the origin.
            const float c = std::cos(RandomAngle()) * amplitude;
            const float x = target.x;
            target.x += -target.z * c;
            target.z += x * c;
            break;
        }
        case kShakeBobTarget: {
            const float c = std::cos(RandomAngle()) * amplitude;
            target.y += c;
            target.w += c;
            break;
        }
        case kShakeJitterTarget: {
            // A random point on a sphere of the amplitude's radius.
            const float a1 = WrapCameraAngle(RandomAngle());
            const float a2 = WrapCameraAngle(RandomAngle());
            Add(target, {amplitude * std::cos(a2), amplitude * std::sin(a2) * std::cos(a1),
                         -(amplitude * std::sin(a2) * std::sin(a1)), 0.0f});
            break;
        }
        case kShakeAlongView: {
            // One sine period along the view line over the shake: 0, -A, 0, +A, 0 at the quarters.
            const float dx = eye.x - target.x;
            const float dy = eye.y - target.y;
            const float dz = eye.z - target.z;
            const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (length < kZero || !(set->shakeDuration > 0.0f)) break;
            const float s =
                std::cos(kMathTwoPi * set->shakeTimeLeft / set->shakeDuration - kMathPi * 0.5f) * amplitude;
            eye.x += dx / length * s;
            eye.y += dy / length * s;
            eye.z += dz / length * s;
            eye.w += (eye.w - target.w) * s;
            break;
        }
        case kShakeDrift: {
            const float f = set->shakeDuration > 0.0f ? set->shakeTimeLeft / set->shakeDuration : 0.0f;
            zuno::S_VECTOR4& velocity = set->shakeVelocity;
            zuno::S_VECTOR4& drift = set->shakeDrift;
            Add(drift, velocity);
            if (drift.x * drift.x + drift.y * drift.y + drift.z * drift.z > kDriftLimitSquared) {
                zuno::S_VECTOR4 d = RandomDirection();
                if (d.x * velocity.x + d.y * velocity.y + d.z * velocity.z < 0.0f) d = Scaled(d, -1.0f);
                velocity = Scaled(d, kDriftSpeed);
            }
            velocity = Scaled(velocity, f);
            Add(target, velocity);
            break;
        }
        default:
            break;
    }
    active->camera.viewDirty = 1;
    set->shakeTimeLeft -= step;
}

void CCameraDirector::ClearShake(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    set->shakeKind = kShakeNone;
    set->shakeTimeLeft = 0.0f;
    set->shakeDuration = 0.0f;
    set->shakeAmplitude = 0.0f;
    set->shakeUseFrameStep = 0;
    set->shakePriority = -1;
}
