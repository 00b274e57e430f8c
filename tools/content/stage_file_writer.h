// The stage's file containers (game/stage/stage_format.h): section tables, the "BTSC" chunk-compressed
// image and the base file with its map-object block. What the sections hold belongs to their own writers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

// The section table {u32 n, n u32 offsets from the file's start} and the sections one after the other.
std::vector<std::uint8_t> WriteSectionFile(const std::vector<std::vector<std::uint8_t>>& sections);

// The image as a "BTSC" file: the 2,012-byte header, then each 4 MB chunk as a zero word and one zlib
// stream, in order. Empty when the image needs more than 500 chunks or zlib fails.
std::vector<std::uint8_t> WriteStageCompressedImage(std::span<const std::uint8_t> image);

// The base file: section 0, and section 1 as a table of two entries whose entry 1 is the map-object block,
// a table of its three parts (a texture file, the map-object data, the motions); empty parts stay empty.
struct SStageBaseFile {
    std::vector<std::uint8_t> section0;
    std::vector<std::uint8_t> section1Entry0;
    std::vector<std::uint8_t> textureSet;
    std::vector<std::uint8_t> mapObjects;
    std::vector<std::uint8_t> motions;
};
std::vector<std::uint8_t> WriteStageBaseFile(const SStageBaseFile& file);

}  // namespace content
