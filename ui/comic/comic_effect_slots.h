// The comic's four screen effects: script commands name an effect table row by key, and the slots spawn
// them once no page element is busy, in the overlay layers the page draws into its effect target. Main
// thread.
#pragma once

#include <cstdint>

class CEffectInstance;
namespace zuno {
class CDX9Texture;
}

class CComicEffectSlots {
public:
    static constexpr std::int32_t kSlotCount = 4;
    static constexpr std::int32_t kNoKey = -1;
    static constexpr std::int32_t kNoMode = 3;

    struct SSlot {
        CEffectInstance* instance = nullptr;
        std::int32_t key = kNoKey;
        std::uint16_t layerMask = 0;
    };

    // The first free slot takes the key (nothing when a slot holds it already or none is free).
    void Start(std::int32_t key, std::int32_t flagA, std::int32_t flagB, std::int32_t flagC);
    void Stop(std::int32_t key);
    void Spawn(std::int32_t slot, std::int32_t key);
    // Spawns the waiting slots unless `busy`, then steps the overlay layers.
    void Update(float dt, bool busy);
    void Begin();
    void Clear();
    // Overlay layer 10 + n into the target.
    void DrawToTarget(std::int32_t n);
    bool HasKey(std::int32_t key) const;

    SSlot slots[kSlotCount];
    zuno::CDX9Texture* target = nullptr;
    std::int32_t mode = kNoMode;
    std::int32_t overlayOpen = 0;
};
