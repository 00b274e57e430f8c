// A test on a unit's flag record, for the unit controller code.
#pragma once

#include <cstdint>

// 1 when bit 31 of words[180] is set, else 0. The two further arguments, which the callers pass, are not
// used.
std::int32_t IsWord180Negative(const std::uint32_t* words, std::int32_t unused1, std::int32_t unused2);
