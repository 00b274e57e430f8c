// The four archives the game reads its content from (app/archive_format.h). Entry data follows from the
// first block after the header's read length, each entry from a block boundary.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/archive_format.h"

namespace content {

struct SArchiveEntry {
    std::vector<std::uint8_t> bytes;
    // Stored as a compressed image (tools/content/compressed_image_writer.h) with its unpacked size;
    // an empty entry is always stored plain, since an unpacked size of 0 means plain.
    bool compressed = false;
};

// File id -> entry; ids without an entry get an empty one.
using ArchiveContent = std::map<std::uint32_t, SArchiveEntry>;

// The file image of archive 0 to 3 (A to D) with the entries of its id range, in id order. Empty when
// an entry of the range is too large for its 32-bit sizes.
std::vector<std::uint8_t> BuildArchiveImage(int archive, const ArchiveContent& content);

// Writes the four archives into the folder (made when missing); false for an id above 17402, an entry
// too large, or a file that cannot be written.
bool WriteArchives(const std::string& folder, const ArchiveContent& content);

}  // namespace content
