// The support services between a player's unit and its partners: which side of a partner a unit stands on, and
// whether a partner of a paired move is the local player's own. Main thread, while no movement pass runs.
#pragma once

class CUnit;

// pairFlags: the unit stands on the non-negative side of its partner's facing.
inline constexpr unsigned kPairOnPartnerSide = 0x1000;

// Whether a paired-move partner spawned for `unit` takes the local player's part: not with two local players
// or for a unit no player controls; online, only for the local player's unit; not while the unit is in its
// focus mode.
bool IsLocalPartnerCase(const CUnit& unit);
// Sets kPairOnPartnerSide on `unit` when it lies on the non-negative side of `other`'s facing (the angle of that
// facing less the angle of the way from `other` to `unit`, wrapped to (-pi, pi], is at least 0).
void FlagSideOfPartner(CUnit& unit, const CUnit& other);
