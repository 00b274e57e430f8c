// The key and button configuration: the keyboard, the three key sets (a shared one and one per player) and
// each player's keyboard mode. Once per frame it applies each player's key set to the player's pad record.
#pragma once

#include <cstdint>

#include "app/key_set_format.h"

namespace zuno {
class IMemoryAllocator;
}

class CKeyboard;

// Slots 22 and 23 (the stick clicks) are fixed; the other 22 slots are the configurable buttons.
inline constexpr int kConfigurableButtonCount = 22;
inline constexpr int kGameFunctionCount = 22;

class CInputConfig {
public:
    // Creates the keyboard, loads the default key sets, puts both players on the shared set and stores the
    // players' sets into the progress record. False, without a keyboard, when the keyboard cannot be made or
    // the key-set file is missing or short: the game then runs on pads alone.
    bool Initialize();
    // Once per frame after the pads are polled, with the number of 60 Hz frames passed: updates the keyboard
    // and applies the key sets.
    void Update(float step);
    // Puts the scan code on configurable button b of set 1 or 2; a key the set already has on another
    // configurable button swaps with it. Refused for a key of the other player's set or of a fixed slot.
    bool AssignKey(int set, int button, std::uint32_t key);
    // Writes the scan code of every button that a game function uses into the progress record's key tables.
    void StoreToProgress();
    // Reads the progress record's key tables back through AssignKey.
    void LoadFromProgress();
    // All three sets back to the ones the key-set file gave at start.
    void ResetKeySets();
    // The scan code on configurable button b of a set; 0 for a set or button out of range.
    std::uint8_t GetButtonKey(int set, int button) const;

    zuno::IMemoryAllocator* owner = nullptr;
    CKeyboard* keyboard = nullptr;
    // Set 0 is shared, set 1 is player 0's, set 2 player 1's.
    std::uint32_t keySets[kKeySetCount][kKeySlotCount] = {};
    // The sets as the key-set file gave them, for restoring the defaults.
    std::uint32_t defaultKeySets[kKeySetCount][kKeySlotCount] = {};
    // Per player: 0 the shared set, 1 the player's own set, anything else no keyboard.
    std::int32_t keyboardMode[2] = {-1, -1};

private:
    void ApplyKeySet(int player, int set);
};

// Creates and initialises the configuration on the allocator once; null when the object cannot be made.
CInputConfig* CreateInputConfig(zuno::IMemoryAllocator* allocator);
// Releases the keyboard and the configuration; nothing when there is none.
void ReleaseInputConfig();
CInputConfig* GetInputConfig();
