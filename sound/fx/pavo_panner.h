// The library's own 3D positioning: the panner state the device core holds (the listener, its view
// matrix and the output layout's speaker angles) and the emitter record every positioned sound owns.
// Once per tick an emitter turns itself and the listener into a distance, an attenuation, a Doppler
// ratio, a two-axis pan and a low-pass cutoff. Vectors are four floats, matrices row-major with row
// vectors; in listener space the listener looks along -z with +x to its right.
#pragma once

#include <cstdint>

#include "math/math_types.h"

struct PavoPanner {
    zuno::S_MATRIX44 view;  // world to listener space, from RebuildView
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 front;
    zuno::S_VECTOR4 up;
    zuno::S_VECTOR4 velocity;
    zuno::S_VECTOR4 focus;  // the listener-space point pan spread is measured from
    float distanceScale;    // multiplies every distance
    float rolloffFactor;    // 0 or less: no distance attenuation
    float dopplerFactor;    // 0: no Doppler
    float focusDistance;    // radius of the pan spread when above 0
    float focusFactor;      // -1..1, places the focus point
    float speedOfSound;     // units per second
    float frontAngles[2];   // -F, +F (radians)
    float rearAngles[2];    // -R, +R

    // The defaults: at the origin facing +z with (0, -1, 0) up, scale and factors 1, no focus, sound at
    // 343.5, speakers at pi/6 and 2pi/3.
    void Reset();
    // false, changing nothing, unless 0 < front < pi/2 < rear < pi.
    bool SetSpeakerAngles(float frontAngle, float rearAngle);
    // Takes the listener's vectors (x, y, z of each) and factors; the speed of sound becomes 343.5 divided
    // by the distance scale.
    void SetListener(const zuno::S_VECTOR4& listenerPosition, const zuno::S_VECTOR4& listenerFront,
                     const zuno::S_VECTOR4& listenerUp, const zuno::S_VECTOR4& listenerVelocity, float scale,
                     float rolloff, float doppler);
    // A negative distance turns the focus off; the focus point is (0, 0, distance x factor).
    void SetFocus(float distance, float factor);
    // The view matrix of the listener (right-handed look-at from position towards position + front).
    void RebuildView();
};

struct PavoEmitter {
    zuno::S_VECTOR4 position{};
    zuno::S_VECTOR4 velocity{};
    float minDistance = 1.0f;           // no attenuation inside it
    float maxDistance = 1000000000.0f;  // attenuation stops falling beyond it
    float distanceFilterFactor = 0.0f;  // above 0 enables the distance low-pass
    float volumeFactor = 1.0f;
    // Outputs of Update.
    float distance = 0.0f;
    float attenuation = 1.0f;
    float frequencyRatio = 1.0f;
    float panX = 0.0f;         // -1 left .. 1 right
    float panY = 0.0f;         // -1 front .. 1 rear
    std::uint32_t cutoff = 0;  // Hz, 0: none
    std::uint8_t panEnabled = 1;
    std::uint8_t fixedDistances = 0;  // 1: the distances are not scaled by the panner's distance scale

    // Back to the defaults, but for the distance filter factor.
    void Reset();
    // Computes the outputs against the panner's listener.
    void Update(const PavoPanner& panner);
};
