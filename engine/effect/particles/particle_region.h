// Particle regions: an emitter shape placed in the world by a transform block the emitter keeps up to date,
// and an action taken with every particle by whether its position lies inside the shape: kill the particles
// that leave, flag them as inside (two independent flags), run the emitter type's inside and restart
// operations on entering and leaving, or fold escaped particles back in. A skip mask lets a region act on one
// update in 2^k of each particle; the particles' counters start scattered, so they take turns.
#pragma once

#include <cstdint>

#include "engine/effect/particles/emitter_shape.h"
#include "math/math_types.h"

namespace zuno {

class IModelAttachment;
struct S_PARTICLE_BLOCK;

struct S_PARTICLE_REGION {
    static constexpr std::uint32_t kActionCount = 5;
    // Byte offsets in the record.
    static constexpr std::uint32_t kTransform = 16;  // an S_EFFECT_TRANSFORM block up to 256
    static constexpr std::uint32_t kTransformEnd = 256;
    static constexpr std::uint32_t kLocalMatrix = 256;
    static constexpr std::uint32_t kRegionMatrix = 320;  // world position to shape space
    static constexpr std::uint32_t kShape = 384;
    static constexpr std::uint32_t kSize = kShape + sizeof(S_EMITTER_SHAPE);

    // Binds the shape, resets the transform block's distance and reference word, follows the container's
    // attachment slots and forms the region matrix.
    void Start(IModelAttachment* const* slots, std::uint32_t slotCount);
    // Follows the slots, updates the transform block over dt and forms the region matrix again.
    void Update(IModelAttachment* const* slots, std::uint32_t slotCount, float dt);

    const S_EMITTER_SHAPE& Shape() const;
    S_MATRIX44 RegionMatrix() const;

    std::uint32_t unused0;
    std::uint32_t action;
    std::uint32_t skipMask;
    std::uint32_t unused1;
};

// The per-update entry the emitter types call for each particle after its own steps; answers false when the
// region killed the particle (it then lies on its block's free chain).
bool ApplyParticleRegion(S_PARTICLE_REGION* region, std::uint8_t* record, std::uint8_t* particle,
                         S_PARTICLE_BLOCK* block);

}  // namespace zuno
