// The event scenes' tables, loaded at start-up in two sets.
#pragma once

#include <cstdint>

// Set 0 reads the placement markers (0 when the file is missing or bad); set 1 has nothing to read and
// answers 1; another set answers 0.
int LoadEventSceneTables(std::int32_t set);
