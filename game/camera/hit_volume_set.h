// A unit's hit volumes: up to sixteen spheres and capsules that follow its bones, switched on and off by the
// unit's state, with the shake time of a struck volume's bone. The battle holds four sets; a unit model
// takes one when its character names a row of the hit volume table.
#pragma once

#include <cstdint>

#include "math/math_types.h"

struct HitVolume {
    static constexpr std::uint32_t kBox = 0;
    static constexpr std::uint32_t kSphere = 1;
    static constexpr std::uint32_t kCapsule = 2;
    // An empty entry, which also ends the list.
    static constexpr std::uint32_t kEmpty = 0x7FFFFFFF;

    // The fourth row is the volume's centre.
    zuno::S_MATRIX44 matrix;
    float capsuleRadius;
    float capsuleLength;
    std::uint32_t capsuleAxis;  // 0, 1 or 2
    float sphereRadius;
    std::uint32_t kind;
};

class CHitVolumeSet {
public:
    static constexpr std::int32_t kVolumes = 16;
    static constexpr std::uint8_t kNoBone = 255;

    HitVolume volumes[kVolumes] = {};
    zuno::S_VECTOR4 previousCentres[kVolumes] = {};
    // Seconds: a positive value shakes the volume's bone.
    float shakeTimes[kVolumes] = {};
    std::uint8_t active[kVolumes] = {};
    std::uint8_t conditionMet[kVolumes] = {};
    std::uint8_t boneIndex[kVolumes] = {};
    std::uint8_t hittable[kVolumes] = {};
    CHitVolumeSet* next = nullptr;
    CHitVolumeSet* previous = nullptr;
};
