// The sample tree's texts: text kinds 0 to 5 and the tag names, in all five interface languages.
#pragma once

#include "tools/content/archive_writer.h"

namespace content {

void AddSampleTexts(ArchiveContent& archives);

}  // namespace content
