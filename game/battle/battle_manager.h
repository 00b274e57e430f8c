// Least form: the battle manager sets up and runs no battle, and a resumed battle's units restore nothing.
// The table of battle-time singletons and the battle manager, which lives in slot 15 from its creation to
// the session's release.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CCameraDirector;
class CFollowCamera;
class CMotionCamera;
class CUnit;
class CUnitManager;

// Slots of BattleManagerTable that the application and its creators fill.
inline constexpr int kStatusIndicatorSlot = 13;
inline constexpr int kBattleManagerSlot = 15;
inline constexpr int kEffectManagerSlot = 24;
inline constexpr int kDrawPassTableSlot = 25;
inline constexpr int kModelDrawManagerSlot = 26;
inline constexpr int kSceneEnvironmentTableSlot = 27;
inline constexpr int kSceneRenderSettingsSlot = 28;
inline constexpr int kBattleManagerTableSize = 29;

// Only the pointers: each creator fills its slot and its release clears it.
inline void* BattleManagerTable[kBattleManagerTableSize] = {};

// One speaker of the battle: five words, the third the number of its voice file less 1.
struct SBattleSpeaker {
    std::int32_t words[5];
};

// The battle's speakers, whose voices are preloaded before the battle.
struct SBattleSpeakerList {
    std::int32_t count;
    const SBattleSpeaker* speakers;
};

// What the battle manager's set-up reads: the players, the session frame block, the two-view flag and the
// session's two online values.
struct SBattleSetupRecord {
    std::int32_t playerCount;
    void* sessionFrame;
    std::int32_t twoViews;
    std::uint32_t onlineValueA;
    std::uint32_t onlineValueB;
};

class CBattleManager {
public:
    static constexpr std::int32_t kSharedViewMode = 2;

    // 0 when the battle cannot be set up from the argument.
    int Setup(const void* battleSetup);

    zuno::IMemoryAllocator* owner = nullptr;
    // 2 in sessions where both players share view 0.
    std::int32_t modeWord = 0;
    // Bit 0 with the shared view, or either screen word, feeds the UI's screen-layer flags.
    std::uint32_t viewFlags = 0;
    std::int32_t screenWords[2] = {};
    // Null while the battle has no speakers.
    const SBattleSpeakerList* speakerList = nullptr;
    // The player views the battle draws, and set while only the first is given.
    void* firstView = nullptr;
    void* secondView = nullptr;
    std::int32_t oneView = 0;
    // How many units may be alive at once.
    std::int32_t liveUnitLimit = 0;
    // Units alive in list order; the unit code fills it.
    std::int32_t liveUnitCount = 0;

    // Cleared by the character preview when its unit becomes the player's.
    static constexpr std::uint32_t kStateFlag40 = 0x40;

    CUnitManager* unitManager = nullptr;
    // Player 0's unit, null while none.
    CUnit* playerUnit = nullptr;
    std::int32_t playerCount = 0;
    std::uint32_t stateFlags = 0;
    // Player 0's cameras and the director that switches between them.
    CFollowCamera* followCamera = nullptr;
    CMotionCamera* motionCamera = nullptr;
    CCameraDirector* cameraDirector = nullptr;
};

// The live units of a resumed battle restore their part of the snapshot (null: none).
void RestoreUnitsFromSnapshot(const std::uint8_t* part);

// Makes the manager in slot 15 when the slot is empty, then sets it up; null when either fails.
CBattleManager* CreateBattleManager(zuno::IMemoryAllocator* allocator, const void* battleSetup);
// Tears the manager down, frees it and empties slot 15; nothing when there is none.
void ReleaseBattleManager();
// The manager in slot 15, or null.
CBattleManager* GetBattleManager();
