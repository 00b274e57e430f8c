// The roster's placement queries: free 500-unit cells in or around a 2,500-unit navigation cell, where
// squads, officers and units may stand, a free spot beside a gate, and a ground-angle test. The
// reachable-area cache is the roster's (CBattleRoster::CollectReachableAreas). Without a loaded stage every
// standing test passes.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CAreaGate;
class CSquad;

// Whether the point may be stood on: not blocked on the area grid (diagonals by `exact`), not on area 2, and
// then with fieldTest on a field cell with the placement flag, else clear of map objects.
bool IsStandingPointFree(const zuno::S_VECTOR4& point, bool exact, bool fieldTest);
// The same test at the centre of the 500-unit cell (cx, cz).
bool IsStandingCellFree(std::int32_t cx, std::int32_t cz, bool exact, bool fieldTest);
// Whether the edge of the 2,500-unit cell (x, z) towards side 0..3 (+x, -z, -x, +z) cannot be crossed: every
// one of its five probes has a blocked cell on one side. False without a stage and for other sides.
bool IsCellEdgeBlocked(const std::int32_t cell[2], std::int32_t side);
// A free 500-unit cell for the point, in its 2,500-unit cell or (when none is free there) in the neighbours
// that may be reached without a gate: out := {x, 0, z, 1.0}; true when one was found, else out := the
// squad's home point.
bool FindStandingCell(bool noNeighbours, const CSquad* squad, const zuno::S_VECTOR4& point,
                      zuno::S_VECTOR4* out, bool exactFirst);
// The squad's standing point for the point: unchanged while the squad is bound for a gate, else a free cell.
bool SnapToStandingCell(const CSquad* squad, const zuno::S_VECTOR4& point, zuno::S_VECTOR4* out);
// A free cell around one of the gate's two cells inside its area, at random: 1 with out := its centre
// {x, 0, z, 1.0} and chosen := its candidate index, or 0 (chosen 0) when there is none.
std::int32_t PickGateSpot(const CAreaGate& gate, zuno::S_VECTOR4* out, std::int32_t* chosen);
// Whether the angle between the two directions on the ground is below `angle` (radians); a zero direction
// always passes.
bool IsSpotAngleWithin(float angle, const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b);
