/*
 * Turns a map of file ids to entries into archive images and writes them to a folder.
 * BuildArchiveImage picks the ids of one archive, packs those marked compressed, and appends the
 * data while filling in the entry records in the header. WriteArchives builds and saves one
 * archive at a time, and takes an empty image as failure.
 */
#include "tools/content/archive_writer.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>

#include "tools/content/compressed_image_writer.h"

namespace content {

namespace {

void PutLe(std::vector<std::uint8_t>& image, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An exact multiple stays as it is, and one byte more takes a whole further block.
std::size_t RoundUpToBlock(std::size_t size) {
    return (size + kArchiveBlockSize - 1) / kArchiveBlockSize * kArchiveBlockSize;
}

}  // namespace

std::vector<std::uint8_t> BuildArchiveImage(int archive, const ArchiveContent& content) {
    const SArchiveLayout& layout = kArchiveLayouts[archive];
    // Zeroed header, so an id without an entry keeps a record of zeros.
    std::vector<std::uint8_t> image(layout.headerReadBytes, 0);
    PutLe(image, SArchiveHeaderLayout::kMagic, kArchiveMagic, 4);
    PutLe(image, SArchiveHeaderLayout::kBlockSize, kArchiveBlockSize, 4);
    // The map is sorted by id, so this visits just the archive's own range.
    for (auto it = content.lower_bound(layout.firstId); it != content.end() && it->first <= layout.lastId;
         ++it) {
        const SArchiveEntry& entry = it->second;
        const bool compressed = entry.compressed && !entry.bytes.empty();
        std::vector<std::uint8_t> packed;
        if (compressed) {
            packed = WriteCompressedImage(entry.bytes);
            if (packed.empty()) return {};
        }
        const std::span<const std::uint8_t> stored =
            compressed ? std::span<const std::uint8_t>(packed) : entry.bytes;
        // Checked before PutLe, which would silently cut a larger size to four bytes.
        if (entry.bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
            stored.size() > std::numeric_limits<std::uint32_t>::max()) {
            return {};
        }
        const std::size_t at = SArchiveHeaderLayout::kBytes +
                               std::size_t{it->first - layout.firstId} * SArchiveEntryLayout::kBytes;
        // Taken before the data is appended, since the current end is where the entry starts. The
        // resize below brings that end to a block boundary for the next entry. An empty entry adds
        // nothing and so shares its index with the next one.
        PutLe(image, at + SArchiveEntryLayout::kBlockIndex, image.size() / kArchiveBlockSize, 8);
        PutLe(image, at + SArchiveEntryLayout::kStoredSize, stored.size(), 4);
        PutLe(image, at + SArchiveEntryLayout::kUnpackedSize, compressed ? entry.bytes.size() : 0, 4);
        image.insert(image.end(), stored.begin(), stored.end());
        image.resize(RoundUpToBlock(image.size()), 0);
    }
    return image;
}

bool WriteArchives(const std::string& folder, const ArchiveContent& content) {
    // The last key is the highest. An id above every range would otherwise be skipped without an
    // error.
    if (!content.empty() && content.rbegin()->first > kLastArchiveFileId) return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    for (int archive = 0; archive < kArchiveCount; ++archive) {
        // When a later archive fails, those before it are already on disk.
        const std::vector<std::uint8_t> image = BuildArchiveImage(archive, content);
        if (image.empty()) return false;
        std::ofstream file(std::filesystem::path(folder) / kArchiveLayouts[archive].fileName,
                           std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!file) return false;
    }
    return true;
}

}  // namespace content
