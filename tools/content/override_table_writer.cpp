#include "tools/content/override_table_writer.h"

namespace content {

namespace {

constexpr std::uint32_t kTableHeadBytes = 28;
constexpr std::uint32_t kIdentityRecordBytes = 4;
constexpr int kSectionCount = 6;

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
    constexpr std::uint32_t kContainerHead = 4 + 8;
    constexpr std::uint32_t kTableBytes = kTableHeadBytes + kIdentityRecordBytes;
    std::vector<std::uint8_t> image(kContainerHead + kTableBytes);
    PutU32(image, 0, 1);
    PutU32(image, 4, kTableBytes);
    PutU32(image, 8, 0);
    PutU16(image, kContainerHead, kOverrideTableMagic);
    PutU16(image, kContainerHead + 2, kOverrideTableVersion);
    // Every section starts, empty, right after the identity record (a record of no values, type 0).
    for (int section = 0; section < kSectionCount; ++section) {
        PutU16(image, kContainerHead + 16 + 2 * section, kIdentityRecordBytes);
    }
    return image;
}

}  // namespace content
