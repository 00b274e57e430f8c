// The effect mesh file's head: "ME1G", version 0, 4 bytes not read, then the mesh count and the draw part
// count (u16 each); the mesh and draw part records follow.
#pragma once

#include <cstdint>

struct SEffectMeshFileLayout {
    static constexpr std::uint32_t kMagic = 0x4731454D;  // "ME1G"
    static constexpr std::uint32_t kVersion = 0;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kMeshCount = 12;
    static constexpr std::uint32_t kPartCount = 14;
};
