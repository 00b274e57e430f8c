// Least form: the shape sweep does not read its ground-test word; it runs as a plain sweep of the stage's walls
// and map objects.
// The stage collision's own queries behind the stage contact: unit sweeps, the start's overlap with the stage,
// shape sweeps and point queries.
#pragma once

#include "game/stage/unit_stage_contact.h"

IStageContactQueries& GetStageCollisionQueries();
