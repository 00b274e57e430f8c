// The table of battle-time singletons and the battle manager. For now the manager is a stand-in that
// records its calls.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// Slots of BattleManagerTable that the application and its creators fill.
inline constexpr int kBattleManagerSlot = 15;
inline constexpr int kEffectManagerSlot = 24;
inline constexpr int kSceneRenderSettingsSlot = 28;
inline constexpr int kBattleManagerTableSize = 29;

// Only the pointers: each creator fills its slot and its release clears it.
inline void* BattleManagerTable[kBattleManagerTableSize] = {};

class CBattleManager {
public:
    // 0 when the battle cannot be set up from the argument.
    int Setup(const void* battleSetup);

    zuno::IMemoryAllocator* owner = nullptr;
};

// Makes the manager in slot 15 when the slot is empty, then sets it up; null when either fails.
CBattleManager* CreateBattleManager(zuno::IMemoryAllocator* allocator, const void* battleSetup);
// Tears the manager down, frees it and empties slot 15; nothing when there is none.
void ReleaseBattleManager();
