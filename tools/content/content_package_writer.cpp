/*
 * Builds package images and the tables that can go inside them as flat byte vectors, and saves an
 * image to disk. The builders start from a zeroed buffer and patch words into it by position, so
 * gaps and padding read as 0. A finished table can be given to SetEntry; Image then joins the
 * entries behind the table of offsets and sizes.
 */
#include "tools/content/content_package_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "game/data/game_database_format.h"

namespace content {

namespace {

constexpr std::uint32_t kHeadBytes = SDatabaseHeaderLayout::kBytes;
using Table = SPackageEntryTableLayout;

// Writes the low byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00. The four
// bytes must already exist, since nothing here grows the image.
void PutU32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void CContentPackageWriter::SetEntry(std::uint32_t index, std::vector<std::uint8_t> bytes) {
    if (index < Table::kEntryCount) entries[index] = std::move(bytes);
}

void CContentPackageWriter::OverrideEntryRange(std::uint32_t index, std::uint32_t offset,
                                               std::uint32_t size) {
    if (index < Table::kEntryCount) overrides[index] = SRange{offset, size};
}

std::vector<std::uint8_t> CContentPackageWriter::Image() const {
    std::vector<std::uint8_t> image(Table::kBytes, 0);
    PutU32(image, 4 * Table::kRevisionWord, revision);
    for (std::uint32_t i = 0; i < Table::kEntryCount; ++i) {
        // Taken before the entry's bytes are appended, so the offset counts from the start of the
        // image, table included. An empty entry gets the current end as its offset and size 0.
        SRange range = {static_cast<std::uint32_t>(image.size()),
                        static_cast<std::uint32_t>(entries[i].size())};
        image.insert(image.end(), entries[i].begin(), entries[i].end());
        // Only the two table words change; the entry's real bytes stay in the image and later
        // entries keep their true offsets.
        if (const auto found = overrides.find(i); found != overrides.end()) range = found->second;
        PutU32(image, 4 * (Table::kFirstOffsetWord + i), range.offset);
        PutU32(image, 4 * (Table::kFirstSizeWord + i), range.size);
    }
    return image;
}

std::vector<std::uint8_t> BuildCountedTable(std::uint32_t entryBytes,
                                            const std::vector<std::vector<std::uint8_t>>& entries) {
    std::vector<std::uint8_t> image(kHeadBytes + entries.size() * entryBytes, 0);
    PutU32(image, 0, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t length = std::min<std::size_t>(entries[i].size(), entryBytes);
        std::copy_n(entries[i].begin(), length, image.begin() + kHeadBytes + i * entryBytes);
    }
    return image;
}

std::vector<std::uint8_t> BuildKeyedRowTable(std::uint32_t rowBytes,
                                             const std::map<std::uint32_t, std::vector<std::uint8_t>>& rows) {
    // The map is sorted, so its last key is the largest. Keys 2 and 5 give a count of 6, and rows
    // 0, 1, 3 and 4 stay zero.
    const std::uint32_t count = rows.empty() ? 0 : rows.rbegin()->first + 1;
    std::vector<std::uint8_t> image(kHeadBytes + std::size_t{count} * rowBytes, 0);
    PutU32(image, 0, count);
    for (const auto& [key, row] : rows) {
        const std::size_t length = std::min<std::size_t>(row.size(), rowBytes);
        std::copy_n(row.begin(), length, image.begin() + kHeadBytes + std::size_t{key} * rowBytes);
    }
    return image;
}

std::vector<std::uint8_t> BuildPackageNameText(
    const std::array<std::string, SPackageNameTextLayout::kStringCount>& names) {
    using Layout = SPackageNameTextLayout;
    std::vector<std::uint8_t> image(Layout::kEntries + Layout::kEntryBytes * names.size(), 0);
    PutU32(image, 0, static_cast<std::uint32_t>(names.size()));
    // Offsets count from the image start, and each name takes its length plus a terminator: after
    // a name of 3 characters the next starts 4 bytes on. An empty name still takes one byte.
    std::uint32_t next = static_cast<std::uint32_t>(image.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        PutU32(image, Layout::kEntries + Layout::kEntryBytes * i, next);
        next += static_cast<std::uint32_t>(names[i].size()) + 1;
    }
    for (const std::string& name : names) {
        image.insert(image.end(), name.begin(), name.end());
        image.push_back(0);
    }
    return image;
}

bool WriteContentPackage(const std::string& folder, const std::string& name,
                         const std::vector<std::uint8_t>& image) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    // An existing file is replaced. A failed open sets the stream's fail state and makes the write
    // do nothing, so the test at the end reports it too.
    std::ofstream file(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(file);
}

}  // namespace content
