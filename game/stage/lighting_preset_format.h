// Lighting presets, archive files 14543 + s (the stage-table file of stage s), little-endian and read in place:
// u32 count N, three u32 words nobody reads, then N 944-byte presets from offset 16. Preset i lights area i of
// the stage's area map. Every field is a float unless marked u32; "rgb" fields have a fourth word nobody reads.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kLightingPresetFileId = 14543;
inline constexpr std::uint32_t kLightingPresetHeaderBytes = 16;
inline constexpr std::uint32_t kLightingPresetBytes = 944;

struct SLightingPresetLayout {
    static constexpr std::uint32_t kCount = 0;  // u32

    // Light set 0.
    static constexpr std::uint32_t kSet0Light0Colour = 0;      // rgb
    static constexpr std::uint32_t kSet0Light0Direction = 16;  // xyz; also the view's main light direction
    static constexpr std::uint32_t kSet0Light1Colour = 28;     // rgb
    static constexpr std::uint32_t kSet0Light1Direction = 44;  // xyz
    // Light sets 1 to 5 (light 1 only in sets 2 and 3).
    static constexpr std::uint32_t kLight0Colour = 56;      // rgba
    static constexpr std::uint32_t kLight0Direction = 72;   // xyz
    static constexpr std::uint32_t kLight1Colour = 84;      // rgba
    static constexpr std::uint32_t kLight1Direction = 100;  // xyz
    static constexpr std::uint32_t kSet0Ambient = 156;      // rgb
    static constexpr std::uint32_t kAmbient = 172;          // rgb, sets 1, 2, 3 and 5
    static constexpr std::uint32_t kSet4Ambient = 188;      // rgba

    static constexpr std::uint32_t kE1 = 204;       // 2
    static constexpr std::uint32_t kC1Alpha = 212;  // C1's fourth component
    static constexpr std::uint32_t kC2Alpha = 216;  // C2's fourth component
    static constexpr std::uint32_t kE2 = 220;
    static constexpr std::uint32_t kC1 = 224;  // rgb
    static constexpr std::uint32_t kC3 = 240;  // 4; its first three are also C2's rgb
    static constexpr std::uint32_t kE3 = 288;  // 2
    static constexpr std::uint32_t kV1 = 296;  // 4
    static constexpr std::uint32_t kV2 = 312;  // 4
    static constexpr std::uint32_t kT1 = 328;  // 3
    static constexpr std::uint32_t kE4 = 340;  // 2
    static constexpr std::uint32_t kT2 = 348;  // 3
    static constexpr std::uint32_t kX = 360;   // 5, the exposure group
    static constexpr std::uint32_t kP1 = 380;  // 2
    static constexpr std::uint32_t kX0 = 388;
    static constexpr std::uint32_t kK1 = 392;  // 3, copied
    static constexpr std::uint32_t kF1 = 404;  // u32 flag
    static constexpr std::uint32_t kE5 = 408;  // 2
    static constexpr std::uint32_t kF2 = 416;  // u32 flag
    static constexpr std::uint32_t kE6 = 420;  // 2
    static constexpr std::uint32_t kV3 = 428;  // 4
    static constexpr std::uint32_t kFog = 444;  // 8, taken whole (colour, mode, start, end, ambient scale)
    static constexpr std::uint32_t kE7 = 480;   // 2
    static constexpr std::uint32_t kK2 = 488;   // copied
    static constexpr std::uint32_t kSkyScale = 492;
    static constexpr std::uint32_t kSkyHeightOffset = 496;
    static constexpr std::uint32_t kS1 = 500;       // 2
    static constexpr std::uint32_t kS3Alpha = 508;  // S3's fourth component
    static constexpr std::uint32_t kS4Alpha = 512;  // S4's fourth component
    static constexpr std::uint32_t kS2 = 516;
    static constexpr std::uint32_t kS3 = 520;  // rgb
    static constexpr std::uint32_t kS4 = 536;  // rgb
    static constexpr std::uint32_t kV4 = 552;  // 4
    static constexpr std::uint32_t kE8 = 568;  // 2
    static constexpr std::uint32_t kT3 = 576;  // 3
    static constexpr std::uint32_t kG1 = 588;  // 5
    static constexpr std::uint32_t kG2 = 608;  // 7
    static constexpr std::uint32_t kG3 = 668;  // 10
    static constexpr std::uint32_t kE9 = 708;  // 2
    static constexpr std::uint32_t kV5 = 716;  // 4
    static constexpr std::uint32_t kV6 = 732;  // 4
    static constexpr std::uint32_t kV7 = 748;  // 4
    static constexpr std::uint32_t kV8 = 764;  // 4
    static constexpr std::uint32_t kK3 = 780;  // 16, copied
    static constexpr std::uint32_t kV9 = 844;  // 4
    static constexpr std::uint32_t kK4 = 860;  // 3, copied
};
static_assert(SLightingPresetLayout::kK4 + 12 <= kLightingPresetBytes);
static_assert(SLightingPresetLayout::kFog + 32 <= SLightingPresetLayout::kE7);
