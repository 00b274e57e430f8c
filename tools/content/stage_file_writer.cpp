/*
 * Builds the stage's containers in memory: section tables, the chunk-compressed image and the base
 * file. The base file is made by nesting WriteSectionFile, from the innermost table outwards, so
 * each table's offsets count from its own start.
 */
#include "tools/content/stage_file_writer.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "game/stage/stage_format.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Two sections of 10 and 6 bytes follow a 12-byte table, get offsets 12 and 22 and make 28 bytes;
// no padding goes between them.
std::vector<std::uint8_t> WriteSectionFile(const std::vector<std::vector<std::uint8_t>>& sections) {
    // Sized once, then filled in place.
    const std::size_t tableBytes =
        SStageSectionTableLayout::kOffsetsOffset + SStageSectionTableLayout::kOffsetBytes * sections.size();
    std::size_t total = tableBytes;
    for (const std::vector<std::uint8_t>& section : sections) total += section.size();
    std::vector<std::uint8_t> out(total, 0);
    PutU32(out, SStageSectionTableLayout::kCountOffset, static_cast<std::uint32_t>(sections.size()));
    std::size_t offset = tableBytes;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        PutU32(out, SStageSectionTableLayout::kOffsetsOffset + SStageSectionTableLayout::kOffsetBytes * i,
               static_cast<std::uint32_t>(offset));
        // An empty section is not copied, since its data pointer may be null; it shares its offset
        // with whatever follows.
        if (!sections[i].empty()) std::memcpy(out.data() + offset, sections[i].data(), sections[i].size());
        offset += sections[i].size();
    }
    return out;
}

std::vector<std::uint8_t> WriteStageCompressedImage(std::span<const std::uint8_t> image) {
    using Layout = SStageCompressedLayout;
    // Rounds up, so one byte beyond a full chunk costs another chunk; an empty image has none and
    // yields just the header.
    const std::size_t chunks = (image.size() + Layout::kChunkBytes - 1) / Layout::kChunkBytes;
    if (chunks > Layout::kMaxChunks) return {};
    // Offset words of unused chunks stay zero.
    std::vector<std::uint8_t> out(Layout::kHeaderBytes, 0);
    PutU32(out, Layout::kMagicOffset, Layout::kMagic);
    PutU32(out, Layout::kSizeOffset, static_cast<std::uint32_t>(image.size()));
    for (std::size_t k = 0; k < chunks; ++k) {
        const std::size_t start = k * Layout::kChunkBytes;
        const std::size_t size = std::min<std::size_t>(Layout::kChunkBytes, image.size() - start);
        // Starts as the largest size zlib may need; compress2 replaces it with the real length,
        // and only that much is appended below.
        uLongf stored = compressBound(static_cast<uLong>(size));
        std::vector<std::uint8_t> packed(stored);
        if (compress2(packed.data(), &stored, image.data() + start, static_cast<uLong>(size), Z_BEST_SPEED) !=
            Z_OK) {
            return {};
        }
        // Noted before the prefix is added, so the offset points at the prefix and not at the zlib
        // stream.
        PutU32(out, Layout::kChunkOffsetsOffset + 4 * k, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), Layout::kChunkPrefixBytes, 0);
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(stored));
    }
    return out;
}

std::vector<std::uint8_t> WriteStageBaseFile(const SStageBaseFile& file) {
    // Parts that are not assigned remain empty sections, so the table keeps its fixed number of
    // entries.
    std::vector<std::vector<std::uint8_t>> parts(kStageMapObjectPartCount);
    parts[kStageMapObjectTexturePart] = file.textureSet;
    parts[kStageMapObjectDataPart] = file.mapObjects;
    parts[kStageMapObjectMotionPart] = file.motions;
    std::vector<std::vector<std::uint8_t>> section1(kStageBaseSection1Room);
    section1[0] = file.section1Entry0;
    section1[kStageMapObjectBlockEntry] = WriteSectionFile(parts);
    return WriteSectionFile({file.section0, WriteSectionFile(section1)});
}

}  // namespace content
