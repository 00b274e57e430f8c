// The battle set-up overrides that a stage's GI tables fill (game/battle/gi_override_table.h): single values
// that replace the set-up builder's random picks, and lists of characters it must place or leave out. 9999
// in a value means "unset".
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kOverrideUnset = 9999;

// Values at or above these index past the builder's tables and are left unset.
inline constexpr std::uint32_t kOverrideFieldLimit = 64;
inline constexpr std::uint32_t kOverrideRowLimit = 499;  // scenarios and entries
inline constexpr std::uint32_t kOverrideCharacterLimit = 206;

struct SGiOverrideRecord {
    static constexpr int kForcedEntryCount = 13;

    std::uint16_t forcedField;
    std::uint16_t forcedScenario;
    std::uint16_t forcedEntries[kForcedEntryCount];
    std::uint16_t forcedVariant;
    std::uint16_t scenarioFilter;
    std::uint16_t spareValue;
    std::uint16_t skipRandomEntries;
};

struct SGiForcedCharacter {
    std::uint16_t character;
    std::uint16_t side;
    std::uint16_t leader;
};

struct SGiExcludedCharacter {
    std::uint16_t character;
    std::uint16_t value;
};

struct SGiOverrideLists {
    static constexpr std::uint32_t kListCapacity = 256;
    static constexpr std::uint32_t kSideCount = 3;
    static constexpr std::uint32_t kRowColumns = 256;

    std::uint32_t forcedCount;
    SGiForcedCharacter forcedCharacters[kListCapacity];
    std::uint32_t excludedCount;
    SGiExcludedCharacter excludedCharacters[kListCapacity];
    std::uint16_t sideFlags[kSideCount];
    std::uint16_t exclusionRows[kSideCount][kRowColumns];
};

inline SGiOverrideRecord GiOverrideRecord = {};
inline SGiOverrideLists GiOverrideLists = {};

// Every value unset, the flag 0.
void ResetGiOverrideRecord();
// Both counts 0, every list field unset, every flag 0.
void ResetGiOverrideLists();
