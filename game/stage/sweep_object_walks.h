// Least form: the sweeps' map-object walks meet no object yet; each records its call and tests nothing.
// The map-object half of the swept collision: SweepQuery's six walks over the static fine grid of the
// collected cells (declared with SweepQuery in game/stage/sweep_query.h).
#pragma once

#include "game/stage/sweep_query.h"
