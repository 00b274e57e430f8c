// The one place where scene state objects come into being.
#pragma once

#include <cstdint>

class CSceneState;

// A new state of the class that the id stands for, in memory from game pool 15; null for an id without a
// class (1, 7, 10, 25, 28, 40, 41 and every id outside 0..39) or when the pool is full. The caller owns it
// and deletes it. States that enter on the initialisation thread set the manager's flags bit 0 here.
CSceneState* CreateSceneState(std::int32_t id);
