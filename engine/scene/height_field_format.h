// Height-field images "HVPN", little-endian: a 32-byte header (magic, version "0100", a reserved word, the
// image size counting the header, u16 cells along x and z, f32 cell size, lowest and highest height), then
// one u32 sample per grid vertex, row by row along x: the quantised height in bits 8 to 31 and, in bits
// 0 to 7, the diagonal flag of the cell whose lowest corner the vertex is.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kHeightFieldMagic = 0x4E505648;    // "HVPN"
inline constexpr std::uint32_t kHeightFieldVersion = 0x30303130;  // "0100"
// One quantisation step is the height range times this, the float just above 2^-24.
inline constexpr float kHeightFieldQuantumScale = 5.960465e-8f;

struct SHeightFieldLayout {
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kVersion = 4;
    static constexpr std::uint32_t kReserved = 8;
    static constexpr std::uint32_t kImageSize = 12;
    static constexpr std::uint32_t kCellsX = 16;
    static constexpr std::uint32_t kCellsZ = 18;
    static constexpr std::uint32_t kCellSize = 20;
    static constexpr std::uint32_t kMinHeight = 24;
    static constexpr std::uint32_t kMaxHeight = 28;
    static constexpr std::uint32_t kHeaderBytes = 32;
    static constexpr std::uint32_t kSampleBytes = 4;
    static constexpr std::uint32_t kHeightShift = 8;
    static constexpr std::uint32_t kFlagMask = 0xFF;
};

// The image size a grid of cellsX by cellsZ cells must declare.
constexpr std::uint64_t HeightFieldImageSize(std::uint32_t cellsX, std::uint32_t cellsZ) {
    return std::uint64_t{cellsX + 1} * (cellsZ + 1) * SHeightFieldLayout::kSampleBytes +
           SHeightFieldLayout::kHeaderBytes;
}

}  // namespace zuno
