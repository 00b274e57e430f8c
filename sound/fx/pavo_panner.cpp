/*
 * Turns a listener and an emitter into volume, pitch, pan and low-pass values for a positioned
 * sound. PavoPanner holds the listener's side; its setters store values, and RebuildView must run
 * after the listener moves or turns, because PavoEmitter::Update reads the stored matrix. Update
 * works out distance and pan in listener space, but takes the Doppler ratio from world positions
 * and velocities. PavoPanner::Reset leaves the matrix as it was, so RebuildView has to follow it
 * as well.
 */
#include "sound/fx/pavo_panner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/math_constants.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

constexpr float kSpeedOfSound = 343.5f;

float Length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

float Dot3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Linear from `from` at angle a to `to` at angle b; a segment of zero width gives the middle.
float Along(float angle, float a, float b, float from, float to) {
    if (b == a) return (from + to) * 0.5f;
    return from + (to - from) * (angle - a) / (b - a);
}

// The speaker layout's segments around the listener, 0 ahead and positive to the right, y -1 front and
// +1 rear.
void PanFromAngle(const PavoPanner& panner, float angle, float* x, float* y) {
    // The result walks round the edge of a square, meeting at (0, 1) from both sides behind the
    // listener. With F = 30 and R = 120 degrees, an angle of 15 gives x = -1 + 2 * 45 / 60 = 0.5,
    // y = -1; 105 gives x = 1, y = 0.5.
    const float f = panner.frontAngles[1];
    const float r = panner.rearAngles[1];
    if (angle < -r) {
        *x = Along(angle, -kMathPi, -r, 0.0f, -1.0f);
        *y = 1.0f;
    } else if (angle < -kMathHalfPi) {
        *x = -1.0f;
        *y = Along(angle, -r, -kMathHalfPi, 1.0f, 0.0f);
    } else if (angle < -f) {
        *x = -1.0f;
        *y = Along(angle, -kMathHalfPi, -f, 0.0f, -1.0f);
    } else if (angle < f) {
        *x = Along(angle, -f, f, -1.0f, 1.0f);
        *y = -1.0f;
    } else if (angle < kMathHalfPi) {
        *x = 1.0f;
        *y = Along(angle, f, kMathHalfPi, -1.0f, 0.0f);
    } else if (angle < r) {
        *x = 1.0f;
        *y = Along(angle, kMathHalfPi, r, 0.0f, 1.0f);
    } else {
        *x = Along(angle, r, kMathPi, 1.0f, 0.0f);
        *y = 1.0f;
    }
}

}  // namespace

void PavoPanner::Reset() {
    position = {0.0f, 0.0f, 0.0f, 0.0f};
    front = {0.0f, 0.0f, 1.0f, 0.0f};
    // With +z ahead this makes world +x the listener's right: the look-at crosses up with
    // backward, (0, -1, 0) x (0, 0, -1) = (1, 0, 0).
    up = {0.0f, -1.0f, 0.0f, 0.0f};
    velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    focus = {0.0f, 0.0f, 0.0f, 0.0f};
    distanceScale = 1.0f;
    rolloffFactor = 1.0f;
    dopplerFactor = 1.0f;
    focusDistance = -1.0f;
    focusFactor = 0.0f;
    speedOfSound = kSpeedOfSound;
    frontAngles[0] = -kMathPi / 6.0f;
    frontAngles[1] = kMathPi / 6.0f;
    rearAngles[0] = -kMathTwoPi / 3.0f;
    rearAngles[1] = kMathTwoPi / 3.0f;
}

bool PavoPanner::SetSpeakerAngles(float frontAngle, float rearAngle) {
    // A negated test, so that NaN is refused too. The strict bounds keep PanFromAngle's segments
    // in order.
    if (!(frontAngle > 0.0f && frontAngle < kMathHalfPi && rearAngle > kMathHalfPi && rearAngle < kMathPi))
        return false;
    frontAngles[0] = -frontAngle;
    frontAngles[1] = frontAngle;
    rearAngles[0] = -rearAngle;
    rearAngles[1] = rearAngle;
    return true;
}

void PavoPanner::SetListener(const zuno::S_VECTOR4& listenerPosition, const zuno::S_VECTOR4& listenerFront,
                             const zuno::S_VECTOR4& listenerUp, const zuno::S_VECTOR4& listenerVelocity,
                             float scale, float rolloff, float doppler) {
    position = {listenerPosition.x, listenerPosition.y, listenerPosition.z, 0.0f};
    front = {listenerFront.x, listenerFront.y, listenerFront.z, 0.0f};
    up = {listenerUp.x, listenerUp.y, listenerUp.z, 0.0f};
    velocity = {listenerVelocity.x, listenerVelocity.y, listenerVelocity.z, 0.0f};
    distanceScale = scale;
    // Velocities stay in world units, so the speed of sound is converted to them: a scale of 2
    // gives 171.75. The scale must not be 0.
    speedOfSound = kSpeedOfSound / scale;
    rolloffFactor = rolloff;
    dopplerFactor = doppler;
}

void PavoPanner::SetFocus(float distance, float factor) {
    focusDistance = distance;
    focusFactor = factor;
    // Ahead is -z, so a positive factor puts the point behind the listener: distance 4 and factor
    // 0.5 give z = 2.
    focus.z = distance < 0.0f ? 0.0f : distance * factor;
}

void PavoPanner::RebuildView() {
    position.w = 1.0f;
    front.w = 0.0f;
    up.w = 0.0f;
    velocity.w = 0.0f;
    const d3d9::D3DXVECTOR3 eye(position.x, position.y, position.z);
    const d3d9::D3DXVECTOR3 at(position.x + front.x, position.y + front.y, position.z + front.z);
    const d3d9::D3DXVECTOR3 upward(up.x, up.y, up.z);
    d3d9::D3DXMATRIX matrix;
    d3d9::D3DXMatrixLookAtRH(&matrix, &eye, &at, &upward);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) view.m[r][c] = matrix.m[r][c];
    }
}

void PavoEmitter::Reset() {
    position = {};
    velocity = {};
    minDistance = 1.0f;
    maxDistance = 1000000000.0f;
    volumeFactor = 1.0f;
    distance = 0.0f;
    attenuation = 1.0f;
    frequencyRatio = 1.0f;
    panX = 0.0f;
    panY = 0.0f;
    cutoff = 0;
    panEnabled = 1;
    fixedDistances = 0;
}

void PavoEmitter::Update(const PavoPanner& panner) {
    position.w = 1.0f;
    velocity.w = 0.0f;
    const auto& m = panner.view.m;
    const float px = position.x * m[0][0] + position.y * m[1][0] + position.z * m[2][0] + m[3][0];
    const float py = position.x * m[0][1] + position.y * m[1][1] + position.z * m[2][1] + m[3][1];
    const float pz = position.x * m[0][2] + position.y * m[1][2] + position.z * m[2][2] + m[3][2];
    const float dist = Length3(px, py, pz);
    // A NaN or infinite coordinate gives a muted sound rather than spreading into the outputs.
    if (!std::isfinite(dist)) {
        distance = std::numeric_limits<float>::max();
        attenuation = 0.0f;
        frequencyRatio = 1.0f;
        if (panEnabled != 0) {
            panX = 0.0f;
            panY = 0.0f;
        }
        cutoff = 0;
        return;
    }
    distance = dist;

    // Pan: the direction of the emitter seen from the focus point (or the listener), spread towards the
    // middle while it lies inside the radius.
    float qx = px;
    float qy = py;
    float qz = pz;
    // Pan works in unscaled units, so a fixed distance is divided back: 10 at scale 2 is a radius
    // of 5.
    float radius = fixedDistances != 0 ? minDistance / panner.distanceScale : minDistance;
    if (panner.focusDistance > 0.0f) {
        qx -= panner.focus.x;
        qy -= panner.focus.y;
        qz -= panner.focus.z;
        radius = panner.focusDistance;
    }
    const float d2 = Length3(qx, qy, qz);
    float spread = 0.0f;
    if (d2 != 0.0f && radius > 0.0f) {
        const float horizontal = std::sqrt(qx * qx + qz * qz);
        // Level with the focus point this is horizontal / radius inside the radius and 1 beyond
        // it: 1 of 4 gives 0.25. Height pulls the pan inwards: 3 across and 4 up with radius 3
        // give 3 / 5 * 3 / 3 = 0.6.
        spread = std::min(horizontal, radius) / d2 * horizontal / radius;
    }
    if (panEnabled != 0) {
        const float angle = spread != 0.0f ? std::atan2(qx, -qz) : 0.0f;
        float x;
        float y;
        PanFromAngle(panner, angle, &x, &y);
        panX = std::clamp(x * spread, -1.0f, 1.0f);
        panY = std::clamp(y * spread, -1.0f, 1.0f);
    }

    const float scaled = panner.distanceScale * dist;
    const float low = fixedDistances != 0 ? minDistance : minDistance * panner.distanceScale;
    const float high = fixedDistances != 0 ? maxDistance : maxDistance * panner.distanceScale;
    float distanceGain = 1.0f;
    if (panner.rolloffFactor > 0.0f && low <= scaled) {
        // Inverse distance, 1 at the minimum: with minimum 1 and rolloff 1, a distance of 4 gives
        // 1 / (3 + 1) = 0.25.
        distanceGain = low / ((std::min(scaled, high) - low) * panner.rolloffFactor + low);
    }
    attenuation = volumeFactor * distanceGain;

    // A factor that is not above 0, NaN from a damaged bank among them, filters nothing.
    if (!(distanceFilterFactor > 0.0f)) {
        cutoff = 0;
    } else if (scaled <= 2.0f) {
        cutoff = 8000;
    } else {
        // Meets the 8000 above at a distance of 2, then falls: 12 with factor 1 gives 16000 / (10
        // * 0.3 + 2) = 3200.
        const float c = 16000.0f / ((scaled - 2.0f) * distanceFilterFactor * 0.3f + 2.0f);
        cutoff = c <= 10.0f ? 10 : static_cast<std::uint32_t>(c);
    }

    if (panner.dopplerFactor == 0.0f) {
        frequencyRatio = 1.0f;
        return;
    }
    const float dx = position.x - panner.position.x;
    const float dy = position.y - panner.position.y;
    const float dz = position.z - panner.position.z;
    // The added 1 keeps the length above 0 when emitter and listener coincide.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz + 1.0f);
    const zuno::S_VECTOR4 u = {dx / length, dy / length, dz / length, 1.0f / length};
    const float denominator = Dot3(velocity, u) + panner.speedOfSound;
    // u points from listener to emitter, so a receding emitter lowers the pitch: at a tenth of the
    // speed of sound the ratio is about 1 / 1.1 = 0.91. An emitter closing at the speed of sound
    // or faster makes the denominator 0 or less, which is passed on as the ratio to reach the mute
    // below.
    const float ratio =
        denominator > 0.0f ? (Dot3(panner.velocity, u) + panner.speedOfSound) / denominator : denominator;
    if (ratio <= 0.0f) {
        frequencyRatio = 1.0f;
        attenuation = 0.0f;
        return;
    }
    const float shifted = panner.dopplerFactor * ratio;
    frequencyRatio = shifted == 0.0f ? 1.0f : shifted;
}
