#include "game/roster/squad.h"

CSquad::CSquad() = default;
