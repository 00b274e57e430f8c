// The support services between a player's unit and its support characters: which side of a partner a unit
// stands on, whether a paired-move partner is the local player's own, unlinking support units and the buffs a
// support unit brings. The spawns are CUnit's (unit.h). Main thread, while no movement pass runs.
#pragma once

#include <cstdint>

class CUnit;

// pairFlags: the unit stands on the non-negative side of its partner's facing; an attack called the support
// unit; the local player takes part with the paired partner; its caller called it out by name. The slot flags
// are called_units.h's.
inline constexpr std::uint32_t kPairOnPartnerSide = 0x1000;
inline constexpr std::uint32_t kPairCalled = 0x4;
inline constexpr std::uint32_t kPairLocalPartner = 0x200;
inline constexpr std::uint32_t kPairCalledOut = 0x2000;

// Whether a paired-move partner spawned for `unit` takes the local player's part: not with two local players
// or for a unit no player controls; online, only for the local player's unit; not while the unit is in its
// focus mode.
bool IsLocalPartnerCase(const CUnit& unit);
// Sets kPairOnPartnerSide on `unit` when it lies on the non-negative side of `other`'s facing (the angle of that
// facing less the angle of the way from `other` to `unit`, wrapped to (-pi, pi], is at least 0).
void FlagSideOfPartner(CUnit& unit, const CUnit& other);
// Takes the support unit out of its owner player's single slot (kPairPartner) and its 16 support slots
// (kPairOldFormation, kPairFormation); the owner's support link goes when every slot is empty. Nothing for an
// owner of no player.
void UnlinkSupportUnit(CUnit& unit);
// UnlinkSupportUnit for every unit in the owner player's support slots that holds a slot flag.
void UnlinkAllSupportUnits(CUnit& owner);
// For a player-slot owner below grade 6: each of its player's queued support entries whose character pairs with
// the new unit's buff key in the pair table gives the unit buff skill 106 + row with the buff row's two values.
// A lookup that misses adds nothing.
void ApplySupportBuffs(const CUnit& owner, CUnit& unit);
// Sets player `player`'s support flag to `value` on each active officer (not a player's, not of state bit 22,
// not withdrawn) of character `character` among the roster's first officers that the mission's support count
// covers.
void FlagSupportOfficers(std::int32_t player, std::uint16_t character, std::uint8_t value);
