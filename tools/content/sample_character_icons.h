// The sample tree's character icons: the availability file (variant 0 of every image key) and the icon pack
// with an icon for each of the 150 keys' seven variants.
#pragma once

#include "tools/content/archive_writer.h"

namespace content {

void AddSampleCharacterIcons(ArchiveContent& archives);

}  // namespace content
