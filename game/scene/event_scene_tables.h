// Least form: no table is read; loading set 0 or 1 succeeds without loading anything.
// The event scenes' tables, loaded at start-up in two sets.
#pragma once

#include <cstdint>

// Set 0 or 1; 0 on failure (another set).
int LoadEventSceneTables(std::int32_t set);
