/*
 * Decides whether an officer counts as fighting for the players by comparing its character and
 * faction with those of one or two player characters; the call is logged even for a null officer.
 */
#include "game/event/officer_side.h"

#include <cstdint>

#include "game/event/event_action_local.h"
#include "game/roster/officer.h"
#include "game/seams/seam_log.h"

namespace {

// Factions from this value on are not sides the players can share.
constexpr std::int32_t kSharedFactionLimit = 47;
constexpr std::int32_t kNoCharacter = 255;

}  // namespace

int IsOfficerOnPlayerSide(const COfficer* officer) {
    RecordSeamCall("IsOfficerOnPlayerSide");
    if (officer == nullptr) return 0;
    const bool second = event_action::TwoPlayerGame() || IsOnlinePlay();
    const std::int32_t officerFaction = event_action::FactionOf(officer->characterId);
    for (std::uint32_t p = 0; p < (second ? 2u : 1u); ++p) {
        const std::int32_t character = event_action::PlayerCharacter(p);
        if (character < 0 || character == kNoCharacter) continue;
        if (character == officer->characterId) return 1;
        const std::int32_t faction = event_action::FactionOf(character);
        // The kNoFaction test keeps two characters without a faction from matching each other;
        // equal factions of 47 or more do not count either.
        if (faction != event_action::kNoFaction && faction < kSharedFactionLimit && faction == officerFaction) return 1;
    }
    return 0;
}
