/*
 * Keeps officers sorted in ascending rank. FindPlace scans for the first entry that RanksAbove
 * puts higher, Insert places the officer there and renumbers the list, and Find answers the entry
 * at that place. Qualifies stands apart: Insert does not call it, so that test is left to the
 * caller.
 */
#include "game/roster/officer_rank_list.h"

#include "game/roster/officer.h"
#include "app/ptr_array.h"

namespace {

// A later field counts only on a tie: class 3, row 1 ranks above class 2, row 9. An officer never
// ranks above itself.
bool RanksAbove(const COfficer& entry, const COfficer& officer) {
    if (entry.entryClass != officer.entryClass) return entry.entryClass > officer.entryClass;
    if (entry.entryRow != officer.entryRow) return entry.entryRow > officer.entryRow;
    return entry.ownIndex > officer.ownIndex;
}

}  // namespace

bool OfficerRankList::Qualifies(const COfficer& officer) {
    return officer.kind <= 1 && officer.team == 0 && officer.gaugeLevel >= 2 &&
           (officer.state & (COfficer::kStateRetreating | COfficer::kStateDefeated | COfficer::kStatePlayerOfficer)) ==
               0 &&
           officer.HasExtFlagBit30() == 0;
}

std::uint32_t OfficerRankList::FindPlace(const COfficer* officer) const {
    const std::uint32_t count = static_cast<std::uint32_t>(entries.count);
    std::uint32_t at = 0;
    while (at < count && !RanksAbove(*static_cast<const COfficer*>(entries.items[at]), *officer)) ++at;
    return at;
}

std::int32_t OfficerRankList::Insert(COfficer* officer) {
    if (officer == nullptr || !entries.InsertAt(FindPlace(officer), officer)) return entries.count;
    // An insertion shifts the entries behind it, so the positions are rewritten.
    for (std::int32_t i = 0; i < entries.count; ++i)
        static_cast<COfficer*>(entries.items[i])->rankPosition = static_cast<std::uint8_t>(i);
    return entries.count;
}

COfficer* OfficerRankList::Find(const COfficer* officer) const {
    if (entries.count <= 0 || officer == nullptr) return nullptr;
    const std::uint32_t at = FindPlace(officer);
    return static_cast<COfficer*>(entries.items[at < static_cast<std::uint32_t>(entries.count) ? at : 0]);
}
