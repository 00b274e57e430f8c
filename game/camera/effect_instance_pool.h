// Least form: effects are not updated or drawn, and a spawn reads no table parameters: an instance keeps
// only its table entry, the unit and bone it follows, its flags, its world matrix and its bound effect
// object, which a poll asks nothing yet; a stop frees the instance at once, without a fade.
// Battle effect instances: a fixed pool of effects spawned from the current effect set's table and attached
// to a unit's model.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnit;

namespace zuno {
class CEffectObject;
class IMemoryAllocator;
}

class CEffectInstance {
public:
    // flags.
    static constexpr std::uint32_t kFlagFollowsBone = 0x40;
    // An instance with any of these is stopping and its bound object is not asked.
    static constexpr std::uint32_t kFlagsStopping = 0x800400;

    // Takes the parameters of an entry of the current effect set's table.
    void ApplyTableParams(std::uint32_t tableEntry);
    // Follows a bone of the unit's model.
    void AttachToBone(const CUnit* target, std::uint32_t targetBone);
    // Asks the bound effect object of an instance that follows a bone and is not stopping; always 1.
    int Poll();
    // Places the effect in the world.
    void SetWorldMatrix(const zuno::S_MATRIX44& matrix);
    // Stops the effect and gives the instance back to its pool, unless it is kept (flag 0x200).
    void RequestStop();
    static constexpr std::uint32_t kFlagKeep = 0x200;

    std::uint32_t entry = 0;
    // The effect and the group (kind) the manager started it as; -1 for an instance the pool handed out
    // directly.
    std::int32_t effectId = -1;
    std::int32_t group = -1;
    const CUnit* unit = nullptr;
    std::uint32_t bone = 0;
    bool active = false;
    std::uint32_t flags = 0;
    // The second flag word (display bits).
    std::uint32_t flags2 = 0;
    zuno::CEffectObject* effect = nullptr;
    zuno::S_MATRIX44 world = {};
};

class CEffectInstancePool {
public:
    static constexpr std::uint32_t kCapacity = 64;

    // A free instance, now active; null when the pool is full.
    CEffectInstance* Spawn();

    zuno::IMemoryAllocator* owner = nullptr;
    CEffectInstance instances[kCapacity];
};

// Creates the pool once on the allocator; null on failure.
CEffectInstancePool* CreateEffectInstancePool(zuno::IMemoryAllocator* allocator);
// Frees the pool; nothing when there is none.
void ReleaseEffectInstancePool();
CEffectInstancePool* GetEffectInstancePool();
