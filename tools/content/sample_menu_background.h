// The sample tree's menu background: its picture file with the backdrop, three banners and the corner
// ornament, each on the smallest power-of-two texture that holds the part drawn from it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleMenuBackgroundFileId = 3564;

std::vector<std::uint8_t> BuildSampleMenuBackground();
void AddSampleMenuBackground(ArchiveContent& archives);

}  // namespace content
