// Resource pool files: model files (a count n + 1, the offset of an info block, then n part offsets, 0 for
// no part; the info block is a word count and up to 256 words), motion packs (a count n, then n offsets,
// 0 for a motion shared with motion 0) of "_A1G" and "_A2G" motions, and model pair files (a count n + 1,
// the offset of a texture file image, then n model offsets). Model parts are "_M1G" files
// (model_writer.h). Little-endian throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

// Archive files of pool slots: textures 1479 + s (slot 713: 2194), models 745 + s (slot 642: 1389), motion
// sets 1390 + s (slots 87 and 88: 1476 and 1477), character images 4811 and 4812.
inline constexpr std::uint32_t kFirstTextureSlotFile = 1479;
inline constexpr std::uint32_t kFirstModelSlotFile = 745;
inline constexpr std::uint32_t kFirstMotionSlotFile = 1390;
inline constexpr std::uint32_t kMotionSlot87File = 1476;
inline constexpr std::uint32_t kMotionSlot88File = 1477;
inline constexpr std::uint32_t kCharacterImageFiles[] = {4811, 4812};

// A model file; an empty part is written as offset 0.
std::vector<std::uint8_t> WriteModelFile(const std::vector<std::uint32_t>& info,
                                         const std::vector<std::vector<std::uint8_t>>& parts);

// An "_A1G" motion of version "2400": the 48-byte header with its length and size value.
std::vector<std::uint8_t> WriteMotionA1(float length, std::uint16_t sizeValue);

// An "_A2G" motion of version "0300" with the channel table, curve area and keys zero-filled.
struct SMotionA2 {
    float frameRate = 30.0f;
    std::uint16_t length = 60;
    std::uint32_t channels = 1;
    std::uint32_t curveBytes = 8;
    std::uint32_t keys = 1;
};
std::vector<std::uint8_t> WriteMotionA2(const SMotionA2& motion);

// A motion pack; an empty motion is written as offset 0.
std::vector<std::uint8_t> WriteMotionPack(const std::vector<std::vector<std::uint8_t>>& motions);

// A model pair file; an empty texture or model is written as offset 0.
std::vector<std::uint8_t> WriteModelPairFile(const std::vector<std::uint8_t>& texture,
                                             const std::vector<std::vector<std::uint8_t>>& models);

// A one-level 4 x 4 texture file for a pool slot.
std::vector<std::uint8_t> WritePoolTexture();

// The pool files of the sample tree: the shared rows' models (1373 to 1386, each the sample model) and
// textures (2178 to 2191),
// motion slots 87 and 88 and the character images.
void AddSamplePoolFiles(ArchiveContent& archives);

}  // namespace content
