// The allied units a player calls into battle: the formation a calling attack brings in, where each of its
// units lands, and letting called units go again. A player's called units sit in its officer block of the
// battle manager.
#pragma once

#include <cstdint>

class CUnit;

// pairFlags of a called unit: a summoned partner, and a member of a called formation (0x100 is the older
// formation kind).
inline constexpr std::uint32_t kPairPartner = 0x400;
inline constexpr std::uint32_t kPairFormation = 0x800;
inline constexpr std::uint32_t kPairOldFormation = 0x100;

// Takes `unit` out of its player's officer block (the caller's partner link goes when the block is left
// empty) and asks for its removal.
void ReleaseOfficer(CUnit* unit);
// ReleaseOfficer for every formation member of `unit`'s player's officer block; nothing for a player index
// above 1.
void ReleaseFormationOfficers(CUnit* unit);
// Summons the support character of entry `entry` of `unit`'s player's list 400 units ahead of `unit` along its
// facing (on the ground), as group slot `slot` of that player's officer list; the new unit, or null.
CUnit* SpawnGroupOfficer(CUnit* unit, std::int32_t entry, std::int32_t slot);
// A player-slot unit that no player controls gets off its mount and stands where the mount stood.
void DismountGroupUnit(CUnit* unit);
// The unit the local main player steers: not in split screen, online only the local player's, and not
// while its focus mode runs.
bool IsLocalMainPlayerUnit(const CUnit* unit);
// Sets out called unit k of n around `caller`: its facing fanned out by 15 degrees a row, its landing point
// in rows before and beside the caller (on the ground), and its start point high and behind, from which it
// drops into place. With n odd unit 0 takes the middle.
void PlaceCalledUnit(CUnit& unit, const CUnit& caller, std::int32_t k, std::int32_t n);
