/*
 * Serialises GI tables into little-endian bytes and wraps them in nested containers. WriteGiTable
 * starts from a zeroed header, appends the identity record and then the sections, and fills in
 * each section's offset on reaching it. WriteGiContainer puts a count and a directory of sizes and
 * offsets before any list of byte blocks. A table therefore sits one container deep in a resource
 * and two deep in a file.
 */
#include "tools/content/gi_table_writer.h"

namespace content {

namespace {

// Overwrites bytes that must already exist and drops everything above bit 15; PutU32 relies on
// that truncation to write its low half.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    PutU16(bytes, at, value);
    PutU16(bytes, at + 2, value >> 16);
}

void AppendRecord(std::vector<std::uint8_t>& bytes, const SGiRecord& record) {
    using Layout = SGiRecordLayout;
    const std::size_t at = bytes.size();
    bytes.resize(at + Layout::kHeaderBytes + Layout::kValueBytes * record.values.size());
    // A valueCount of 0 or more is written as it stands, even when it disagrees with the values
    // that follow: a count of 2 with three values writes 2 and still appends all three.
    bytes[at + Layout::kValueCount] = static_cast<std::uint8_t>(
        record.valueCount >= 0 ? record.valueCount : static_cast<int>(record.values.size()));
    PutU16(bytes, at + Layout::kType, record.type);
    std::size_t value = at + Layout::kHeaderBytes;
    for (const SGiValue& v : record.values) {
        PutU16(bytes, value, v.type);
        PutU32(bytes, value + Layout::kValuePayload, v.payload);
        value += Layout::kValueBytes;
    }
}

}  // namespace

SGiRecord GiRecord(std::uint16_t type, const std::vector<std::uint32_t>& values) {
    SGiRecord record;
    record.type = type;
    // The full 32-bit payload is kept although the type is kValue16, since AppendRecord writes
    // four payload bytes whatever the type.
    for (std::uint32_t value : values) record.values.push_back({value, SGiRecordLayout::kValue16});
    return record;
}

std::vector<std::uint8_t> WriteGiTable(const SGiTable& table) {
    using Layout = SGiTableLayout;
    std::vector<std::uint8_t> bytes(Layout::kDataStart);
    PutU16(bytes, Layout::kMagicOffset, table.magic);
    PutU16(bytes, Layout::kVersionOffset, table.version);
    PutU16(bytes, Layout::kSection3CountOffset, static_cast<std::uint32_t>(table.sections[3].size()));
    PutU16(bytes, Layout::kSection4CountOffset, static_cast<std::uint32_t>(table.sections[4].size()));
    AppendRecord(bytes, table.identity);
    // Offsets count from kDataStart, where the identity record lies, so section 0 starts at that
    // record's length. An empty section shares its offset with the next one. The field has 16
    // bits, so sections have to start less than 65536 bytes into the data.
    for (int s = 0; s < Layout::kSectionCount; ++s) {
        PutU16(bytes, Layout::kSectionOffsets + 2 * static_cast<std::size_t>(s),
               static_cast<std::uint32_t>(bytes.size() - Layout::kDataStart));
        for (const SGiRecord& record : table.sections[s]) AppendRecord(bytes, record);
    }
    return bytes;
}

std::vector<std::uint8_t> WriteGiContainer(const std::vector<std::vector<std::uint8_t>>& entries) {
    using Layout = SGiContainerLayout;
    std::vector<std::uint8_t> bytes(Layout::kCountBytes + Layout::kEntryBytes * entries.size());
    PutU32(bytes, 0, static_cast<std::uint32_t>(entries.size()));
    // Offsets count from the end of the directory, with no padding between entries: entries of 10
    // and 6 bytes get offsets 0 and 10.
    std::uint32_t offset = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t entry = Layout::kCountBytes + Layout::kEntryBytes * k;
        PutU32(bytes, entry + Layout::kEntrySize, static_cast<std::uint32_t>(entries[k].size()));
        PutU32(bytes, entry + Layout::kEntryOffset, offset);
        bytes.insert(bytes.end(), entries[k].begin(), entries[k].end());
        offset += static_cast<std::uint32_t>(entries[k].size());
    }
    return bytes;
}

std::vector<std::uint8_t> WriteGiTableResource(const SGiTable& table) {
    return WriteGiContainer({WriteGiTable(table)});
}

std::vector<std::uint8_t> WriteGiTableFile(const std::vector<SGiTable>& tables) {
    std::vector<std::vector<std::uint8_t>> resources;
    for (const SGiTable& table : tables) resources.push_back(WriteGiTableResource(table));
    return WriteGiContainer(resources);
}

}  // namespace content
