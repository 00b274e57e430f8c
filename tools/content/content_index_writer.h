// The content index (app/content_index_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "app/content_index_format.h"

namespace content {

struct SContentIndexEntry {
    std::int32_t key;
    std::int32_t package;
    std::int32_t entry;
};

// Row i of the table holds entries[i]; keys are neither sorted nor checked for duplicates.
std::vector<std::uint8_t> WriteContentIndex(const std::vector<SContentIndexEntry>& entries);

}  // namespace content
