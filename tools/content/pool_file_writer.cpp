#include "tools/content/pool_file_writer.h"

#include <cstring>

#include "tools/content/texture_writer.h"

namespace content {

namespace {

constexpr std::uint32_t kModelMagic = 0x47314D5F;    // "_M1G"
constexpr std::uint32_t kModelVersion = 0x30303333;  // "3300"
constexpr std::uint32_t kModelHeaderBytes = 24;
constexpr std::uint32_t kChunkMagic = 0x47314D46;  // "FM1G"
constexpr std::uint32_t kChunkBytes = 12;
constexpr std::uint32_t kMotionA1Magic = 0x4731415F;    // "_A1G"
constexpr std::uint32_t kMotionA1Version = 0x30303432;  // "2400"
constexpr std::uint32_t kMotionA1HeaderBytes = 48;
constexpr std::uint32_t kMotionA2Magic = 0x4732415F;    // "_A2G"
constexpr std::uint32_t kMotionA2Version = 0x30303330;  // "0300"
// The motion's block counts its channel table from byte 44 and aligns its keys to 32 bytes.
constexpr std::uint32_t kMotionA2BlockHead = 44;
constexpr std::uint32_t kMotionA2KeyBytes = 32;

// Shared rows 628 to 641 and their texture slots 699 to 712.
constexpr std::uint32_t kFirstSharedRow = 628;
constexpr std::uint32_t kSharedRows = 14;
constexpr std::uint32_t kSharedRowTextureOffset = 71;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutF32(std::vector<std::uint8_t>& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(out, bits);
}

void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A count word, a leading offset (0 when the leading blob is empty) and one offset per blob (0 for an empty
// one), then the blobs in order, each on a 16-byte boundary.
std::vector<std::uint8_t> WriteOffsetFile(std::uint32_t count, const std::vector<std::uint8_t>* leading,
                                          const std::vector<std::vector<std::uint8_t>>& blobs) {
    const std::size_t offsets = 4;
    std::vector<std::uint8_t> file(offsets + 4 * (blobs.size() + (leading != nullptr ? 1 : 0)), 0);
    SetU32(file, 0, count);
    const auto append = [&file](const std::vector<std::uint8_t>& blob) -> std::uint32_t {
        if (blob.empty()) return 0;
        file.resize((file.size() + 15) / 16 * 16, 0);
        const auto at = static_cast<std::uint32_t>(file.size());
        file.insert(file.end(), blob.begin(), blob.end());
        return at;
    };
    std::size_t slot = offsets;
    if (leading != nullptr) {
        const std::uint32_t at = append(*leading);
        SetU32(file, slot, at);
        slot += 4;
    }
    for (const std::vector<std::uint8_t>& blob : blobs) {
        const std::uint32_t at = append(blob);
        SetU32(file, slot, at);
        slot += 4;
    }
    return file;
}

}  // namespace

std::vector<std::uint8_t> WriteModelPart(std::uint32_t chunkCount) {
    std::vector<std::uint8_t> part;
    PutU32(part, kModelMagic);
    PutU32(part, kModelVersion);
    PutU32(part, kModelHeaderBytes + chunkCount * kChunkBytes);
    PutU32(part, kModelHeaderBytes);
    PutU32(part, 0);
    PutU32(part, chunkCount);
    for (std::uint32_t i = 0; i < chunkCount; ++i) {
        PutU32(part, kChunkMagic);
        PutU32(part, 0);
        PutU32(part, kChunkBytes);
    }
    return part;
}

std::vector<std::uint8_t> WriteModelFile(const std::vector<std::uint32_t>& info,
                                         const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> block;
    PutU32(block, static_cast<std::uint32_t>(info.size()));
    for (std::uint32_t word : info) PutU32(block, word);
    return WriteOffsetFile(static_cast<std::uint32_t>(parts.size() + 1), &block, parts);
}

std::vector<std::uint8_t> WriteMotionA1(float length, std::uint16_t sizeValue) {
    std::vector<std::uint8_t> motion;
    PutU32(motion, kMotionA1Magic);
    PutU32(motion, kMotionA1Version);
    PutU32(motion, kMotionA1HeaderBytes / 16);
    PutU32(motion, 0);
    PutF32(motion, length);
    PutU16(motion, sizeValue);
    motion.resize(kMotionA1HeaderBytes, 0);
    return motion;
}

std::vector<std::uint8_t> WriteMotionA2(const SMotionA2& motion) {
    std::vector<std::uint8_t> file;
    PutU32(file, kMotionA2Magic);
    PutU32(file, kMotionA2Version);
    PutU32(file, 0);
    PutF32(file, motion.frameRate);
    PutU16(file, motion.length);
    PutU16(file, static_cast<std::uint16_t>(motion.channels << 4));
    PutU32(file, motion.curveBytes);
    PutU32(file, motion.keys);
    const std::uint32_t curves = kMotionA2BlockHead + 4 * motion.channels;
    const std::uint32_t keys =
        (curves + motion.curveBytes + kMotionA2KeyBytes - 1) / kMotionA2KeyBytes * kMotionA2KeyBytes;
    file.resize(file.size() + (keys - kMotionA2BlockHead) + std::size_t{motion.keys} * kMotionA2KeyBytes, 0);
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
    for (std::uint32_t i = 0; i < kSharedRows; ++i) {
        const std::uint32_t row = kFirstSharedRow + i;
        archives[kFirstModelSlotFile + row] = {WriteModelFile({row}, {WriteModelPart()}), false};
        archives[kFirstTextureSlotFile + row + kSharedRowTextureOffset] = {WritePoolTexture(), false};
    }
    archives[kMotionSlot87File] = {WriteMotionPack({WriteMotionA1(1.0f, 64)}), false};
    archives[kMotionSlot88File] = {WriteMotionPack({WriteMotionA2(SMotionA2{})}), false};
    for (const std::uint32_t file : kCharacterImageFiles) archives[file] = {WritePoolTexture(), false};
}

}  // namespace content
