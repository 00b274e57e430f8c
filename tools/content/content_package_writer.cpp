#include "tools/content/content_package_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace content {

namespace {

constexpr std::uint32_t kHeadBytes = 16;
constexpr std::uint32_t kFirstOffsetWord = 4;
constexpr std::uint32_t kFirstSizeWord = 36;

void PutU32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendU32(std::vector<std::uint8_t>& image, std::uint32_t value) {
    image.resize(image.size() + 4);
    PutU32(image, image.size() - 4, value);
}

}  // namespace

void CContentPackageWriter::SetEntry(std::uint32_t index, std::vector<std::uint8_t> bytes) {
    if (index < kPackageEntryCount) entries[index] = std::move(bytes);
}

void CContentPackageWriter::OverrideEntryRange(std::uint32_t index, std::uint32_t offset,
                                               std::uint32_t size) {
    if (index < kPackageEntryCount) overrides[index] = SRange{offset, size};
}

std::vector<std::uint8_t> CContentPackageWriter::Image() const {
    std::vector<std::uint8_t> image(kPackageEntryTableBytes, 0);
    PutU32(image, 0, revision);
    for (std::uint32_t i = 0; i < kPackageEntryCount; ++i) {
        SRange range = {static_cast<std::uint32_t>(image.size()),
                        static_cast<std::uint32_t>(entries[i].size())};
        image.insert(image.end(), entries[i].begin(), entries[i].end());
        if (const auto found = overrides.find(i); found != overrides.end()) range = found->second;
        PutU32(image, 4 * (kFirstOffsetWord + i), range.offset);
        PutU32(image, 4 * (kFirstSizeWord + i), range.size);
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
    const std::uint32_t count = rows.empty() ? 0 : rows.rbegin()->first + 1;
    std::vector<std::uint8_t> image(kHeadBytes + std::size_t{count} * rowBytes, 0);
    PutU32(image, 0, count);
    for (const auto& [key, row] : rows) {
        const std::size_t length = std::min<std::size_t>(row.size(), rowBytes);
        std::copy_n(row.begin(), length, image.begin() + kHeadBytes + std::size_t{key} * rowBytes);
    }
    return image;
}

std::vector<std::uint8_t> BuildPackageNameText(const std::array<std::string, 5>& names) {
    std::vector<std::uint8_t> image;
    AppendU32(image, static_cast<std::uint32_t>(names.size()));
    std::uint32_t next = 4 + 8 * static_cast<std::uint32_t>(names.size());
    for (const std::string& name : names) {
        AppendU32(image, next);
        AppendU32(image, 0);
        next += static_cast<std::uint32_t>(name.size()) + 1;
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
    std::ofstream file(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(file);
}

}  // namespace content
