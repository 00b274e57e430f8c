// Least form: no stage is consulted: every standing point is free and the searches give the point they were
// asked about.
// The roster's placement queries: free 500-unit cells in or around a 2,500-unit navigation cell, where
// squads, officers and units may stand.
#pragma once

#include "app/math/math_types.h"

class CSquad;

// A free 500-unit cell for the point: out := {x, 0, z, 1.0}; true when one was found.
bool FindStandingCell(bool noNeighbours, const CSquad* squad, const zuno::S_VECTOR4& point,
                      zuno::S_VECTOR4* out, bool exactFirst);
// The squad's standing point for the point: unchanged while the squad is bound for a gate, else a free cell.
bool SnapToStandingCell(const CSquad* squad, const zuno::S_VECTOR4& point, zuno::S_VECTOR4* out);
