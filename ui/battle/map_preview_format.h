// The map preview pictures: texture file 4724 + the map number of the stage row.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMapPreviewFileBase = 4724;
