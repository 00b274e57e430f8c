// The map-object half of the swept collision: SweepQuery's six walks over the static fine grid of the
// collected cells, the object and shape tests behind them and the slide response (declared with SweepQuery
// in game/stage/sweep_query.h).
#pragma once

#include "game/stage/sweep_query.h"
