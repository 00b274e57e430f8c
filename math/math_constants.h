// The float constants the shared maths computes with, by their exact single-precision bit patterns.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr float kMathPi = std::bit_cast<float>(std::uint32_t{0x40490FDB});      // 3.1415927
inline constexpr float kMathHalfPi = std::bit_cast<float>(std::uint32_t{0x3FC90FDB});  // 1.5707964
inline constexpr float kMathTwoPi = std::bit_cast<float>(std::uint32_t{0x40C90FDB});   // 6.2831855
// Below this squared length a vector counts as zero.
inline constexpr float kMathSmallLength = std::bit_cast<float>(std::uint32_t{0x37480000});  // 1.1920929e-5
