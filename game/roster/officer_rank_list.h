// The roster's ranked officer list: officers in ascending order of (entryClass, entryRow, ownIndex), each
// knowing its place through its rankPosition. A view over the roster's pointer array; it owns nothing.
#pragma once

#include <cstdint>

class COfficer;
class CPtrArray;

class OfficerRankList {
public:
    explicit OfficerRankList(CPtrArray& entries) : entries(entries) {}

    // Whether the officer belongs in the list: kind 0 or 1 of team 0, gauge level 2 or more, neither
    // retreating, defeated nor a player's officer, and not kept from the top level.
    static bool Qualifies(const COfficer& officer);

    // Puts the officer before the first entry that ranks above it and writes every entry's position into
    // its rankPosition; answers the count (unchanged when the array cannot grow).
    std::int32_t Insert(COfficer* officer);
    // The entry the officer would be inserted before; the first entry when it would go last; null for an
    // empty list.
    COfficer* Find(const COfficer* officer) const;

private:
    // The index of the first entry that ranks above the officer; the count when none does.
    std::uint32_t FindPlace(const COfficer* officer) const;

    CPtrArray& entries;
};
