// Least form: Spawn and Despawn keep the prop's type, place and age and take no model instance, glow,
// motion or sound; Update only ages a spawned prop and keeps it; ReleaseModelHolder only forgets the
// holder's instance.
// A pickup prop: a small model that spins, bobs and glows on the battlefield until a unit collects it. A
// node of the battle's prop pool (slot 23), listed by the unit manager.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnitModel;

class COrbitingModel {
public:
    // Types 10 to 12 home in on their target; every other type is of the small class.
    static constexpr std::int32_t kFirstLargeType = 10;
    static constexpr std::int32_t kLastLargeType = 12;

    // Takes a model for the prop of `type` at `position` (after letting go of what it held); 1 when the prop
    // has a model. `silent` plays no sound.
    int Spawn(std::int32_t type, const zuno::S_VECTOR4& position, const void* resource, std::int32_t silent);
    // Lets go of the prop's glow and model.
    void Despawn();
    // The prop's frame: 1 while it lives, 0 when the caller is to despawn it. `fadeGlowNow` lets its glow go
    // within the frame.
    int Update(float step, std::int32_t fadeGlowNow);

    zuno::S_MATRIX44 matrix = {};
    zuno::S_VECTOR4 position = {};
    std::uint8_t type = 0;
    // A value kept for the spawner.
    std::int8_t tag = 0;
    // Seconds since the spawn.
    float age = 0.0f;
    // Set when a unit collected the prop: the next prop pass despawns it.
    std::int32_t collected = 0;
    // The unit manager's serial of the prop.
    std::int32_t sequence = 0;
    // The engine's model instance; null while the prop has none.
    void* model = nullptr;
    std::uint8_t work[216];
    COrbitingModel* next = nullptr;
    COrbitingModel* previous = nullptr;
};

// Gives a held model holder's instance back to the draw manager's pools; the holder is left without one.
void ReleaseModelHolder(CUnitModel* holder);
