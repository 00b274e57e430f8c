// A unit's grab and carry: a held unit, a rider and a linked unit held by its summoner hang from a bone of
// the unit that carries them, placed there every frame (CUnit::UpdateHold, CUnit::PlaceAtHolderBone and
// CUnit::ComputeBoneMatrix, declared in game/unit/unit.h). Main thread only, inside the unit pass.
#pragma once

class CUnit;

// The hold-release value of the unit's officer, reached through its controller; below 0 (keep holding)
// without either.
float GetHoldReleaseValue(const CUnit& unit);
