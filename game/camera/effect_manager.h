// The effect manager (BattleManagerTable slot 24). The application loads its two resource slots at game
// start and draws its screen layer when the UI asks for it; for now a stand-in that records its calls.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CEffectManager {
public:
    static constexpr std::int32_t kScreenLayer = 7;
    static constexpr std::int32_t kResourceSlotCount = 2;

    // 0 on failure.
    int Initialize();
    // Loads resource slot 0 or 1; 0 on failure.
    int LoadResourceSlot(std::int32_t slot);
    // Draws an effect layer with the manager's default camera and the depth test off.
    void DrawLayer(std::int32_t layer);
    // Before the manager is freed.
    void Release();

    zuno::IMemoryAllocator* owner = nullptr;
    // Set by the UI's frame pass: the next render draws the screen layer and clears it.
    std::int32_t screenLayerRequest = 0;
    std::int32_t slotLoaded[kResourceSlotCount] = {};
};

// Creates and initialises the manager in slot 24 once; null (and the slot empty) on failure.
CEffectManager* CreateEffectManager(zuno::IMemoryAllocator* allocator);
// Releases the manager, frees it and empties slot 24; nothing when there is none.
void ReleaseEffectManager();
CEffectManager* GetEffectManager();
