// The archive files of the two start-up pictures (texture files).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kStartupPictureFirst = 3567;
inline constexpr std::uint32_t kStartupPictureSecond = 3568;
