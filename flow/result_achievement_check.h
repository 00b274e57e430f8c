// The achievements a won battle earns, checked by the battle result against the progress record after the
// battle's rewards: the story entries, the free story's stages and items, the best grade, the condition
// groups, the bonds and the collections, and the unlock of every character.
#pragma once

#include <cstdint>

#include "spine/achievement_manager.h"

class CProgressRecord;
class CParamDatabase;

class CResultAchievementCheck {
public:
    // The story entries whose win earns achievements 0 to 5.
    static constexpr std::uint32_t kStoryEntries[6] = {0, 5, 9, 13, 17, 21};
    static constexpr std::uint8_t kFreeStoryMode = 2;
    static constexpr std::uint16_t kBondValueMax = 7000;

    // Sets the bytes 0 to 12, 19 to 24 and 29 of flags that the record earns; a byte is set, never cleared.
    static void Evaluate(const CProgressRecord& record, const CParamDatabase& database,
                         std::uint8_t (&flags)[kAchievementCount]);
    // The rows that depend on the record alone, which the check after a load shares: a complete group and
    // all 270 group flags (11, 12), bonds (19, 20), portraits (21, 22), skills (23, 24) and every
    // character (29).
    static void EvaluateRecordRows(const CProgressRecord& record, const CParamDatabase& database,
                                   std::uint8_t (&flags)[kAchievementCount]);
    // Every row of the character unlock table names an unlocked character; stops at the first row that
    // does not.
    static bool AllCharactersUnlocked(const CProgressRecord& record, const CParamDatabase& database);
};
