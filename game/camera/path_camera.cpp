/*
 * Moves a camera along a list of keyframe segments. Start copies the path and sets up the first
 * segment; each Step then evaluates the present segment, hands the view to the camera and only
 * afterwards advances the clock, going on to the next segment once duration and hold are over. A
 * segment blends two poses, flies on at a speed measured earlier, swings the eye around a target
 * or keeps the present view. The two shots, the clock and the speed carry over between calls, so
 * SetupSegment has to run before a segment is evaluated.
 */
#include "game/camera/path_camera.h"

#include <algorithm>
#include <cmath>

#include "math/math_constants.h"
#include "game/stage/scene_environment.h"

namespace {

// Time comparisons leave this margin.
constexpr float kTimeMargin = 0.0011920929f;
// Kind 4 flies at least this fast, in units per second.
constexpr float kMinimumFastFlight = 2500.0f;

// Matched against the kind stored in a keyframe. SegmentKind relies on the values running without
// a gap from kEaseOut to kLinear.
enum SegmentKind : std::int32_t {
    kEaseOut = 0,
    kEaseIn = 1,
    kKeepView = 2,
    kFlight = 3,
    kFastFlight = 4,
    kArcPositive = 5,
    kArcNegative = 6,
    kLinear = 7,
};

float Length3(const zuno::S_VECTOR4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

zuno::S_VECTOR4 Minus(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

// The point `distance` from `from` towards `to`; `from` itself when the two coincide.
zuno::S_VECTOR4 Advance(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float distance) {
    const zuno::S_VECTOR4 d = Minus(to, from);
    const float length = Length3(d);
    if (length < kMathSmallLength) return {from.x, from.y, from.z, 1.0f};
    // The factor has no upper limit, so a distance of 15 towards a point 10 away ends 5 beyond it.
    const float k = distance / length;
    return {from.x + d.x * k, from.y + d.y * k, from.z + d.z * k, 1.0f};
}

// Distance, pitch and yaw of the slot's eye-to-target vector.
struct SAim {
    float distance;
    float pitch;
    float yaw;
};
SAim AimOf(const CCameraPositionSlot& slot) {
    const zuno::S_VECTOR4 d = Minus(slot.target, slot.eye);
    SAim aim{Length3(d), 0.0f, 0.0f};
    // Rounding can carry the ratio slightly past 1, where asin gives NaN, hence the clamp.
    if (aim.distance >= kMathSmallLength) aim.pitch = std::asin(std::clamp(-d.y / aim.distance, -1.0f, 1.0f));
    // A vertical view has no heading; the yaw stays 0 here, whereas FromSlot keeps the one it had.
    if (std::fabs(d.x) >= kMathSmallLength || std::fabs(d.z) >= kMathSmallLength) {
        aim.yaw = WrapCameraAngle(std::atan2(d.x, d.z));
    }
    return aim;
}

// The clock over the duration; a segment without duration is at its end.
float Progress(float clock, float duration) {
    // Not limited to 1: a clock of 3 over a duration of 2 gives 1.5, which happens during a hold.
    return std::fabs(duration) < kMathSmallLength ? 1.0f : clock / duration;
}

}  // namespace

// One step is enough only for angles in (-3 pi, 3 pi]; 4.0 becomes about -2.28.
float WrapCameraAngle(float angle) {
    if (angle > kMathPi) return angle - kMathTwoPi;
    if (angle <= -kMathPi) return angle + kMathTwoPi;
    return angle;
}

zuno::S_VECTOR4 CameraAimDirection(float pitch, float yaw) {
    const float cp = std::cos(pitch);
    return {std::sin(yaw) * cp, -std::sin(pitch), std::cos(yaw) * cp, 0.0f};
}

void CCameraAimShot::FromSlot(const CCameraPositionSlot& slot) {
    eye = slot.eye;
    const zuno::S_VECTOR4 d = Minus(slot.target, slot.eye);
    distance = Length3(d);
    if (distance >= kMathSmallLength) {
        const float nx = d.x / distance;
        const float nz = d.z / distance;
        pitch = std::asin(std::clamp(-d.y / distance, -1.0f, 1.0f));
        // Tested on the unit direction, so what counts as vertical does not depend on the
        // distance.
        if (std::fabs(nx) >= kMathSmallLength || std::fabs(nz) >= kMathSmallLength) {
            yaw = WrapCameraAngle(std::atan2(nx, nz));
        }
    }
    roll = slot.roll;
    extraValue = slot.extraValue;
    fov = slot.fov;
    farZ = slot.farZ;
    nearZ = slot.nearZ;
}

CCameraAimShot CCameraAimShot::Blend(const CCameraAimShot& start, const CCameraAimShot& end, float w) {
    const float c = std::clamp(w, 0.0f, 1.0f);
    const auto lerp = [c](float a, float b) { return a + (b - a) * c; };
    CCameraAimShot v = start;
    // The eye takes w unclamped: at w 1.5 between x 0 and x 10 it stands at 15, while the clamped
    // values below rest at their end.
    v.eye = {start.eye.x * (1.0f - w) + end.eye.x * w, start.eye.y * (1.0f - w) + end.eye.y * w,
             start.eye.z * (1.0f - w) + end.eye.z * w, start.eye.w};
    v.distance = lerp(start.distance, end.distance);
    v.pitch = WrapCameraAngle(lerp(start.pitch, end.pitch));
    // The end shot's yaw is a change, so it is added and not interpolated; an absolute yaw there
    // would turn the view too far.
    v.yaw = WrapCameraAngle(start.yaw + end.yaw * c);
    v.roll = WrapCameraAngle(lerp(start.roll, end.roll));
    v.extraValue = lerp(start.extraValue, end.extraValue);
    v.fov = lerp(start.fov, end.fov);
    v.farZ = lerp(start.farZ, end.farZ);
    v.nearZ = lerp(start.nearZ, end.nearZ);
    const zuno::S_VECTOR4 dir = CameraAimDirection(v.pitch, v.yaw);
    v.target = {v.eye.x + dir.x * v.distance, v.eye.y + dir.y * v.distance, v.eye.z + dir.z * v.distance,
                v.eye.w};
    return v;
}

CPathCamera::CPathCamera() {
    setup.Reset();
    setup.ClearForPath();
}

int CPathCamera::Start(const CCameraKeyframeSet& path) {
    setup = path;
    currentKeyframe = 0;
    SetupSegment(0);
    // Cleared before the Step below, which would otherwise leave the first segment at once when
    // more follow.
    finished = 0;
    phase = kPhasePlaying;
    // A kKeepView segment reads its view from the camera, so the start pose must be there before
    // the first Step.
    camera.eye = setup.keys[0].from.eye;
    camera.target = setup.keys[0].from.target;
    Step(0.0f);
    UpdateCameraMatrices(*this, true, true);
    // A speed from an earlier path must not drive this one. Clearing it after the Step is early
    // enough, because Fly ignores the speed at clock 0.
    speed = 0.0f;
    instantReturn = setup.instantReturn;
    return 1;
}

void CPathCamera::SetupSegment(std::int32_t index) {
    const CCameraKeyframe& key = setup.keys[index];
    startShot.FromSlot(key.from);
    // FromSlot does not write the target, and Fly returns this shot unchanged at clock 0, so the
    // target is copied here.
    startShot.target = key.from.target;
    endShot.FromSlot(key.to);
    // Wrapping the change makes the blend turn the short way: from 3.0 to -3.0 the raw -6.0
    // becomes about 0.28.
    endShot.yaw = WrapCameraAngle(endShot.yaw - startShot.yaw);
    duration = key.duration;
    holdTime = key.hold;
    clock = 0.0f;
}

std::int32_t CPathCamera::SegmentKind() const {
    const std::int32_t kind = setup.keys[currentKeyframe].kind;
    return kind < kEaseOut || kind > kLinear ? kEaseOut : kind;
}

void CPathCamera::Step(float step) {
    const std::int32_t kind = SegmentKind();
    // Evaluated before the clock moves, so a segment with a duration shows its exact start pose on
    // its first frame.
    const CCameraAimShot v = Evaluate();
    // A paused frame measures no speed: dividing by its zero step would poison the flights.
    if (std::fabs(clock) >= kMathSmallLength && kind != kFlight && kind != kFastFlight &&
        std::fabs(step) >= kMathSmallLength) {
        speed = Length3(Minus(v.eye, camera.eye)) / step;
    }
    const zuno::S_VECTOR4 up{0.0f, 1.0f, 0.0f, 0.0f};
    SetLookAt(&v.eye, &v.target, &up, v.roll, v.fov, v.nearZ, v.farZ, requestedAspect);
    camera.extraValue = v.extraValue;
    clock += step;

    if (clock > duration + holdTime - kTimeMargin || finished != 0) {
        const std::int32_t count = std::min(setup.count, kMaxKeyframes);
        // After the last keyframe nothing is set up, so the clock stays past the end and
        // IsFinished keeps answering true.
        if (count > 0 && currentKeyframe + 1 < count) SetupSegment(++currentKeyframe);
    }
}

bool CPathCamera::IsFinished() const {
    return clock > duration + holdTime - kTimeMargin || finished != 0;
}

CCameraAimShot CPathCamera::Evaluate() {
    const float t = std::clamp(Progress(clock, duration), 0.0f, 1.0f);
    switch (SegmentKind()) {
        case kEaseIn:
            endShot.target = {0.0f, 0.0f, 1.0f, 0.0f};
            // Slow at first, then faster: at half time the weight is 1 - cos(pi / 4), about 0.29.
            return CCameraAimShot::Blend(startShot, endShot, 1.0f - std::cos(t * kMathHalfPi));
        case kKeepView:
            return PresentView();
        case kFlight:
            return Fly(0.0f);
        case kFastFlight:
            return Fly(kMinimumFastFlight);
        case kArcPositive:
            return Arc(true);
        case kArcNegative:
            return Arc(false);
        case kLinear:
            endShot.target = {0.0f, 0.0f, 1.0f, 0.0f};
            return CCameraAimShot::Blend(startShot, endShot, Progress(clock, duration));
        default: {
            endShot.target = {0.0f, 0.0f, 1.0f, 0.0f};
            const float rest = 1.0f - t;
            // Fast at first, then settling: at half time the weight is 1 - 0.125 = 0.875.
            return CCameraAimShot::Blend(startShot, endShot, 1.0f - rest * rest * rest);
        }
    }
}

CCameraAimShot CPathCamera::Fly(float minimumSpeed) const {
    CCameraAimShot v = startShot;
    v.pitch = WrapCameraAngle(startShot.pitch);
    v.yaw = WrapCameraAngle(startShot.yaw);
    v.roll = WrapCameraAngle(startShot.roll);
    if (std::fabs(clock) < kMathSmallLength) return v;
    // The flight does not stop at the end pose: the distance keeps growing with the clock.
    const CCameraKeyframe& key = setup.keys[currentKeyframe];
    // With a measured speed of 1000 and a clock of 0.5, kFlight covers 500 units and kFastFlight
    // 1250.
    const float distance = std::max(speed, minimumSpeed) * clock;
    v.eye = Advance(key.from.eye, key.to.eye, distance);
    v.target = Advance(key.from.target, key.to.target, distance);
    return v;
}

CCameraAimShot CPathCamera::Arc(bool positiveTurn) const {
    const CCameraKeyframe& key = setup.keys[currentKeyframe];
    const SAim from = AimOf(key.from);
    const SAim to = AimOf(key.to);
    // The turn is forced into the segment's direction by half a turn, not a whole one.
    float turn = to.yaw - from.yaw;
    if (positiveTurn && turn < 0.0f) turn += kMathPi;
    if (!positiveTurn && turn > 0.0f) turn -= kMathPi;
    const float u = Progress(clock, duration);
    const float distance = from.distance + (to.distance - from.distance) * u;
    const float pitch = from.pitch + (to.pitch - from.pitch) * u;
    const float yaw = from.yaw + turn * u;

    CCameraAimShot v = startShot;
    // The arc stays centred on the start target; the end slot gives only its distance, pitch and
    // yaw.
    v.target = key.from.target;
    const zuno::S_VECTOR4 dir = CameraAimDirection(pitch, yaw);
    v.eye = {v.target.x - dir.x * distance, v.target.y - dir.y * distance, v.target.z - dir.z * distance,
             v.target.w};
    v.distance = distance;
    v.pitch = WrapCameraAngle(pitch);
    v.yaw = WrapCameraAngle(yaw);
    return v;
}

// Distance and angles remain those of the start shot, which does no harm because Step reads only
// the eye, target, roll and lens values.
CCameraAimShot CPathCamera::PresentView() const {
    CCameraAimShot v = startShot;
    v.eye = camera.eye;
    v.target = camera.target;
    v.roll = camera.roll;
    v.extraValue = camera.extraValue;
    v.fov = camera.fieldOfView;
    v.farZ = camera.farClip;
    v.nearZ = camera.nearClip;
    return v;
}
