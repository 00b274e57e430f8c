/*
 * Puts the two global override structs back to their empty state: 9999 in the values that can be
 * unset, 0 in the flags, the counts and the exclusion rows.
 */
#include "game/battle/battle_setup_override.h"

#include <algorithm>
#include <cstring>
#include <iterator>

void ResetGiOverrideRecord() {
    SGiOverrideRecord& record = GiOverrideRecord;
    record.forcedField = kOverrideUnset;
    record.forcedScenario = kOverrideUnset;
    std::fill(std::begin(record.forcedEntries), std::end(record.forcedEntries), kOverrideUnset);
    record.forcedVariant = kOverrideUnset;
    record.scenarioFilter = kOverrideUnset;
    record.spareValue = kOverrideUnset;
    record.skipRandomEntries = 0;
}

void ResetGiOverrideLists() {
    SGiOverrideLists& lists = GiOverrideLists;
    // Has to come before the fills: run after them, it would turn each 9999 into 0, which is not
    // the unset mark.
    std::memset(&lists, 0, sizeof(lists));
    std::fill(std::begin(lists.forcedCharacters), std::end(lists.forcedCharacters),
              SGiForcedCharacter{kOverrideUnset, kOverrideUnset, kOverrideUnset});
    std::fill(std::begin(lists.excludedCharacters), std::end(lists.excludedCharacters),
              SGiExcludedCharacter{kOverrideUnset, kOverrideUnset});
}
