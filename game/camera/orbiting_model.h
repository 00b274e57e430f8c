// A pickup prop: a small model that spins about the vertical, bobs and carries a glow on the battlefield
// until a unit collects it; some kinds home in on a target after a delay. A node of the battle's prop pool
// (slot 23), listed by the unit manager.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class CCountedResource;
}
class CEffectInstance;
class CModelInstance;
class CUnitModel;

class COrbitingModel {
public:
    // Types 10 to 12 home in on their target; every other type is of the small class.
    static constexpr std::int32_t kFirstLargeType = 10;
    static constexpr std::int32_t kLastLargeType = 12;
    // Type 12 shows its model's alternate textures.
    static constexpr std::int32_t kAlternateTextureType = 12;
    // The shared resource rows the prop models sit at: model index m is row kFirstModelRow + m.
    static constexpr std::int32_t kFirstModelRow = 628;
    static constexpr std::int32_t kModelRows = 14;
    // Glow effect rows by glow index; an index past them has no glow.
    static constexpr std::uint8_t kGlowRows[4] = {9, 10, 73, 0};
    static constexpr std::uint8_t kNoGlow = 0xFF;
    // Props sort as if this much nearer than they are.
    static constexpr float kSortBias = 8000.0f;
    static constexpr float kBobHeight = 25.0f;
    static constexpr float kGlowDelay = 0.2f;
    static constexpr float kTwoPi = 6.2831855f;

    // Takes a model for the prop of `type` at `position` (after letting go of what it held); 1 when the prop
    // has a model, 0 when no model instance is free. `silent` plays no pickup-ready sound.
    int Spawn(std::int32_t type, const zuno::S_VECTOR4& position, zuno::CCountedResource* resource,
              std::int32_t silent);
    // Lets go of the prop's glow and model.
    void Despawn();
    // The prop's frame: spin, bob, homing, glow. 1 while it has a model, 0 when the caller is to despawn it.
    // `fadeGlowNow` lets its glow go within the frame.
    int Update(float step, std::int32_t fadeGlowNow);

    // The prop's world matrix (spin about Y, position with the bob) and the glow's, raised by the type's
    // glow height.
    zuno::S_MATRIX44 matrix = {};
    zuno::S_MATRIX44 glowMatrix = {};
    // The base position: homing moves it.
    zuno::S_VECTOR4 position = {};
    std::uint8_t type = 0;
    // A value kept for the spawner.
    std::int8_t tag = 0;
    // Effect table 0 row of the glow; kNoGlow for none.
    std::uint8_t glowRow = kNoGlow;
    // Seconds since the spawn, and the spin in radians (0 to 2 pi).
    float age = 0.0f;
    float spin = 0.0f;
    // Set when a unit collected the prop: the next prop pass despawns it.
    std::int32_t collected = 0;
    // The unit manager's serial of the prop.
    std::int32_t sequence = 0;
    // The draw manager's model instance; null while the prop has none.
    CModelInstance* model = nullptr;
    CEffectInstance* glow = nullptr;
    COrbitingModel* next = nullptr;
    COrbitingModel* previous = nullptr;
};

// Gives a pooled model holder's bone palette, base part object and instance back to the draw manager's
// pools; the holder is left without instance.
void ReleaseModelHolder(CUnitModel* holder);
