#include "tools/content/size_table_writer.h"

#include "ui/draw/size_table_format.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> WriteSizeTable(const std::vector<SSizeTableEntry>& entries) {
    std::vector<std::uint8_t> out;
    PutU32(out, static_cast<std::uint32_t>(entries.size()));
    out.resize(kSizeTableHeadBytes, 0);
    for (const SSizeTableEntry& entry : entries) {
        PutU32(out, entry.width);
        PutU32(out, entry.height);
    }
    return out;
}

}  // namespace content
