// The display quality lookups: the draw budgets chosen by the "DispUnit" setting and the view ranges chosen
// by the "Fog" setting, each for one view or for split screen, that the per-view scene environment
// controllers read.
#pragma once

#include <cstdint>

// Split screen applies when the progress record's two-player flag is set and either no stage frame driver
// runs or its view layout is in force.
bool IsSplitScreenQuality();

std::int32_t GetDrawBudgetAMax();
std::int32_t GetDrawBudgetAMin();
std::int32_t GetDrawBudgetBMax();
std::int32_t GetDrawBudgetBMin();
float GetViewRange1();
float GetViewRange2();
float GetViewRange3();
float GetViewRange4();
float GetViewRange5();
