// The event scenes' tables, loaded at start-up in two sets. For now a stand-in that records its calls.
#pragma once

#include <cstdint>

// Set 0 or 1; 0 on failure (another set).
int LoadEventSceneTables(std::int32_t set);
