#include "tools/content/pool_file_writer.h"

#include <bit>

#include "tools/content/model_writer.h"
#include "tools/content/texture_writer.h"

namespace content {

namespace {

using zuno::SMotionA1Layout;
using zuno::SMotionA2Layout;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void SetU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A model or model pair file with its leading blob, or a motion pack without one: the count word, the
// leading offset (0 when the leading blob is empty) and one offset per blob (0 for an empty one), then the
// blobs in order, each on a 16-byte boundary.
std::vector<std::uint8_t> WriteOffsetFile(std::uint32_t count, const std::vector<std::uint8_t>* leading,
                                          const std::vector<std::vector<std::uint8_t>>& blobs) {
    static_assert(SPoolFileLayout::kCount == SMotionPackLayout::kCount);
    const std::size_t offsets = leading != nullptr ? SPoolFileLayout::kOffsets : SMotionPackLayout::kOffsets;
    std::vector<std::uint8_t> file(offsets + 4 * blobs.size(), 0);
    SetU32(file, SPoolFileLayout::kCount, count);
    const auto append = [&file](const std::vector<std::uint8_t>& blob) -> std::uint32_t {
        if (blob.empty()) return 0;
        file.resize((file.size() + 15) / 16 * 16, 0);
        const auto at = static_cast<std::uint32_t>(file.size());
        file.insert(file.end(), blob.begin(), blob.end());
        return at;
    };
    if (leading != nullptr) {
        const std::uint32_t at = append(*leading);
        SetU32(file, SPoolFileLayout::kLeadingOffset, at);
    }
    std::size_t slot = offsets;
    for (const std::vector<std::uint8_t>& blob : blobs) {
        const std::uint32_t at = append(blob);
        SetU32(file, slot, at);
        slot += 4;
    }
    return file;
}

}  // namespace

std::vector<std::uint8_t> WriteModelFile(const std::vector<std::uint32_t>& info,
                                         const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> block;
    PutU32(block, static_cast<std::uint32_t>(info.size()));
    for (std::uint32_t word : info) PutU32(block, word);
    return WriteOffsetFile(static_cast<std::uint32_t>(parts.size() + 1), &block, parts);
}

std::vector<std::uint8_t> WriteMotionA1(float length, std::uint16_t sizeValue) {
    using Header = SMotionA1Layout;
    std::vector<std::uint8_t> motion(Header::kHeaderBytes, 0);
    SetU32(motion, Header::kMagic, zuno::kMotionA1Magic);
    SetU32(motion, Header::kVersion, zuno::kMotionA1FirstVersion);
    SetU32(motion, Header::kSizeUnits, Header::kHeaderBytes / Header::kSizeUnit);
    SetU32(motion, Header::kLength, std::bit_cast<std::uint32_t>(length));
    SetU16(motion, Header::kSizeValue, sizeValue);
    return motion;
}

std::vector<std::uint8_t> WriteMotionA2(const SMotionA2& motion) {
    using Header = SMotionA2Layout;
    // The body lies as it will in the block: the channel table, the curve area, zeros up to the keys. The
    // file is sized once, before the header is written.
    const std::uint32_t curves = Header::kBlockHeadBytes + Header::kChannelBytes * motion.channels;
    const std::uint32_t keys = (curves + motion.curveBytes + Header::kKeyAlignment - 1) /
                               Header::kKeyAlignment * Header::kKeyAlignment;
    std::vector<std::uint8_t> file(
        Header::kHeaderBytes + (keys - Header::kBlockHeadBytes) + std::size_t{motion.keys} * Header::kKeyBytes, 0);
    SetU32(file, Header::kMagic, zuno::kMotionA2Magic);
    SetU32(file, Header::kVersion, zuno::kMotionA2Version0300);
    SetU32(file, Header::kFrameRate, std::bit_cast<std::uint32_t>(motion.frameRate));
    SetU16(file, Header::kLength, motion.length);
    SetU16(file, Header::kChannelWord, static_cast<std::uint16_t>(motion.channels << Header::kChannelShift));
    SetU32(file, Header::kCurveBytes, motion.curveBytes);
    SetU32(file, Header::kKeyCount, motion.keys);
    return file;
}

std::vector<std::uint8_t> WriteMotionPack(const std::vector<std::vector<std::uint8_t>>& motions) {
    return WriteOffsetFile(static_cast<std::uint32_t>(motions.size()), nullptr, motions);
}

std::vector<std::uint8_t> WriteModelPairFile(const std::vector<std::uint8_t>& texture,
                                             const std::vector<std::vector<std::uint8_t>>& models) {
    return WriteOffsetFile(static_cast<std::uint32_t>(models.size() + 1), &texture, models);
}

std::vector<std::uint8_t> WritePoolTexture() {
    STextureImage image;
    image.log2Width = 2;
    image.log2Height = 2;
    image.levelData = std::vector<std::uint8_t>(TextureLevelDataSize(image), 0x80);
    return WriteTextureFile("0600", {image});
}

void AddSamplePoolFiles(ArchiveContent& archives) {
    for (std::int32_t row = kFirstSharedRow; row <= kLastSharedRow; ++row) {
        archives[GetModelSlotFileId(row)] = {
            WriteModelFile({static_cast<std::uint32_t>(row)}, {WriteSampleModel()}), false};
        archives[GetTextureSlotFileId(row + kSharedRowTextureOffset)] = {WritePoolTexture(), false};
    }
    archives[GetMotionSlotFileId(87)] = {WriteMotionPack({WriteMotionA1(1.0f, 64)}), false};
    archives[GetMotionSlotFileId(88)] = {WriteMotionPack({WriteMotionA2(SMotionA2{})}), false};
    for (const std::uint32_t file : kSharedCharacterImageFiles) archives[file] = {WritePoolTexture(), false};
}

}  // namespace content
