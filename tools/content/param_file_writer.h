// The 22 parameter table files, written from one field table per file: every row zero except the values
// chosen. Little-endian; a 16-bit field starts at an even offset and a 32-bit one at a multiple of 4;
// every record ends on a multiple of 4 and tables follow each other without gaps. The six files 12906 to
// 12911 start with a 16-byte header (a word the game does not use, then 12 bytes), written as zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

// fields: one letter per field in file order, 'b' byte, 'h' 16-bit, 'w' 32-bit, each optionally followed
// by a repeat count ("b3h9" is three bytes then nine 16-bit values).
struct SParamTableLayout {
    std::uint32_t rows;
    const char* fields;
};

struct SParamFileLayout {
    std::uint32_t fileId;
    bool hasHeader;
    std::vector<SParamTableLayout> tables;
};

// The 22 files in the order the game loads them.
const std::vector<SParamFileLayout>& GetParamFileLayouts();

// One chosen value: table (1-based, as in "file/number"), row, offset in the record and the value. width 0
// takes the width of the field starting at the offset; 1, 2 or 4 writes that many bytes anywhere inside
// the record, for tables the layout keeps as plain bytes.
struct SParamValue {
    std::uint32_t table;
    std::uint32_t row;
    std::uint32_t offset;
    std::uint32_t value;
    std::uint32_t width = 0;
};

// The file's full size; 0 for an id that is not a parameter file.
std::uint32_t GetParamFileSize(std::uint32_t fileId);
// Where a row of a table starts in the file; nothing for an unknown file, table or row.
std::optional<std::uint32_t> GetParamRowOffset(std::uint32_t fileId, std::uint32_t table, std::uint32_t row);

// The file image; empty for an unknown id or a value that names no row or field of the file.
std::vector<std::uint8_t> BuildParamFile(std::uint32_t fileId, const std::vector<SParamValue>& values);

// Adds the sample tree's 22 parameter files: a few characters, entries and variants, the level table,
// items with no link, the rows a new game reads (available characters, growth keys, an open stage entry,
// enabled collection and unlock rows, the default character), and "none" markers where a zero would name
// a real row.
void AddSampleParamFiles(ArchiveContent& archives);

}  // namespace content
