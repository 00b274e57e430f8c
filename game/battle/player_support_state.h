// What the battle keeps of each player's support characters: the entries special-mode calls take in order, the
// entry called otherwise, and the single support slot. The player's 16 support-unit slots are its officer
// block's officers (game/battle/battle_manager.h).
#pragma once

#include <cstdint>

class CUnit;

// One support character a player brings: its support table entry, the entry whose costume it wears, two flag
// words, the display flag and a grade that overrides the support row's (kNoGrade: none).
struct SSupportEntry {
    static constexpr std::uint32_t kFlagDisplayMode1 = 0x2;
    // In either flag word: the call makes no call-out.
    static constexpr std::uint32_t kFlagSilent = 0x40000;
    static constexpr std::uint8_t kNoGrade = 255;

    std::uint8_t character = 0;
    std::uint8_t costumeCharacter = 0;
    std::uint32_t flags[2] = {};
    std::uint8_t displayFlag = 0;
    std::uint8_t gradeOverride = kNoGrade;
};

struct SPlayerSupportState {
    static constexpr std::int32_t kQueueEntries = 16;

    // The entries special-mode calls take in turn: count of them taken so far, at most limit.
    std::int32_t queueCount = 0;
    std::int32_t queueLimit = 0;
    SSupportEntry queue[kQueueEntries] = {};
    // Whether the battle gave the player a support character at all (the stage row names one).
    std::int32_t hasDefaultEntry = 0;
    SSupportEntry defaultEntry = {};
    CUnit* singleSlot = nullptr;
};
