// Least form: the ally faction of the officer's faction row and the second character table's identifying
// field are not consulted yet; only the same character or the same faction counts.
// Whether an officer fights on the players' side, by the characters of the battle's players.
#pragma once

class COfficer;

// 1 when the officer's character is a player's character, or both factions are below 47 and equal; the
// second player's character counts in two-player or online play. 0 for null.
int IsOfficerOnPlayerSide(const COfficer* officer);
