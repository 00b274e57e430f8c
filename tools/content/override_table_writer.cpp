/*
 * Builds the smallest override table image: a container with one entry, then a table head and one
 * identity record. The image is sized and zeroed first, and the little-endian helpers then fill in
 * the fields that are not zero.
 */
#include "tools/content/override_table_writer.h"

namespace content {

namespace {

// Writes in place and never grows the image, so both bytes must already lie inside it.
void PutU16(std::vector<std::uint8_t>& image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
    PutU16(image, at, static_cast<std::uint16_t>(value));
    PutU16(image, at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

std::vector<std::uint8_t> WriteEmptyOverrideTable() {
    using Container = SOverrideContainerLayout;
    using Table = SOverrideTableLayout;
    constexpr std::uint32_t kTableStart = Container::kEntries + Container::kEntryBytes;
    constexpr std::uint32_t kTableBytes = Table::kHeadBytes + Table::kIdentityRecordBytes;
    std::vector<std::uint8_t> image(kTableStart + kTableBytes);
    PutU32(image, Container::kCount, 1);
    PutU32(image, Container::kEntries + Container::kEntrySize, kTableBytes);
    PutU32(image, Container::kEntries + Container::kEntryOffset, 0);
    PutU16(image, kTableStart + Table::kMagic, kOverrideTableMagic);
    PutU16(image, kTableStart + Table::kVersion, kOverrideTableVersion);
    // Every section starts, empty, right after the identity record (a record of no values, type 0).
    for (int section = 0; section < Table::kSectionCount; ++section) {
        // The offset leaves out the table head, so it counts from the head's end; equal offsets
        // leave no bytes between sections.
        PutU16(image, kTableStart + Table::kSectionOffsets + 2 * section, Table::kIdentityRecordBytes);
    }
    return image;
}

}  // namespace content
