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
    // Condition values (the unit's part values) a volume entry may name; an index past them is always met.
    static constexpr std::int32_t kConditionValues = 8;

    // Every volume empty and off, no shake, not placed; the pool links are kept.
    void Clear();
    // Moves every volume of `row` (a row of the hit volume table) with its bone of `bones` (model space,
    // `boneCount` of them) and decides which take part and which attacks may strike, from the condition
    // values. An entry whose shape is past the hit shape table (`shapeCount` records of `shapes`) is empty
    // and ends the list; one whose bone is past the skeleton is off for the frame.
    void Update(const std::uint8_t* row, const std::uint8_t* shapes, std::uint32_t shapeCount,
                const zuno::S_MATRIX44* bones, std::int32_t boneCount, const std::int16_t* values);
    // Volumes before the first empty one.
    std::int32_t CountInUse() const;

    HitVolume volumes[kVolumes] = {};
    zuno::S_VECTOR4 previousCentres[kVolumes] = {};
    // Seconds: a positive value shakes the volume's bone.
    float shakeTimes[kVolumes] = {};
    std::uint8_t active[kVolumes] = {};
    std::uint8_t conditionMet[kVolumes] = {};
    std::uint8_t boneIndex[kVolumes] = {};
    std::uint8_t hittable[kVolumes] = {};
    // Set by the first update: until a pose has placed the volumes, attacks test the unit's body instead.
    std::uint8_t placed = 0;
    // Each capsule's turn from its shape's angles, kept with the shape it was made from: the sines and
    // cosines cost more than the rest of an update.
    const std::uint8_t* turnShapes[kVolumes] = {};
    float turns[kVolumes][3][3] = {};
    CHitVolumeSet* next = nullptr;
    CHitVolumeSet* previous = nullptr;
};

// The battle's four sets (the model slot pool): one taken, null when none is free or the battle has none;
// and one given back (nothing for null).
CHitVolumeSet* AcquireHitVolumeSet();
void ReleaseHitVolumeSet(CHitVolumeSet* set);
