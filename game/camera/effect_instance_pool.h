// Least form: effects are not updated or drawn, and a spawn reads no table parameters: an instance keeps
// only its table entry and the unit and bone it follows.
// Battle effect instances: a fixed pool of effects spawned from the current effect set's table and attached
// to a unit's model.
#pragma once

#include <cstdint>

class CUnit;

namespace zuno {
class IMemoryAllocator;
}

class CEffectInstance {
public:
    // Takes the parameters of an entry of the current effect set's table.
    void ApplyTableParams(std::uint32_t tableEntry);
    // Follows a bone of the unit's model.
    void AttachToBone(const CUnit* target, std::uint32_t targetBone);

    std::uint32_t entry = 0;
    const CUnit* unit = nullptr;
    std::uint32_t bone = 0;
    bool active = false;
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
