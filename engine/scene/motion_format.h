// Motions, little-endian. "_A1G" (versions "2400" to "5400"): the magic, the version, the image size in
// 16-byte units, a flags byte at 13, the f32 length, the u16 size value, the loader word, then from byte 32
// the track offset table (16-byte units from byte 32), which may run past the 48-byte header. A track is a
// u16 channel count, a u16, then {u32 bone id, u32 channel offset in 16-byte units from the track}; a
// channel is its u32 kind and per curve {u32 key count, u32 key offset in 16-byte units from the channel};
// a curve's keys are four-float cubics followed by one f32 end time per key. "_A2G" (versions
// "0100" to "0400"): the magic, the version, a word, the f32 frame rate, the u16 length, the u16 channel word
// (the channel count in bits 4 to 15; "0100" and "0200" store the count alone), the curve-area size and the
// key count, from "0400" on a flags word; then the channel table (a word per channel), the curve area, zeros
// up to a 32-byte boundary and the 32-byte keys, laid out as they lie in a block whose head is 44 bytes.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kMotionA1Magic = 0x4731415F;         // "_A1G"
inline constexpr std::uint32_t kMotionA1FirstVersion = 0x30303432;  // "2400"
inline constexpr std::uint32_t kMotionA1LastVersion = 0x30303435;   // "5400"

struct SMotionA1Layout {
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kVersion = 4;
    static constexpr std::uint32_t kSizeUnits = 8;
    static constexpr std::uint32_t kSizeUnit = 16;
    static constexpr std::uint32_t kLength = 16;
    static constexpr std::uint32_t kSizeValue = 20;
    static constexpr std::uint32_t kFlags = 13;
    static constexpr std::uint32_t kLoaderWord = 24;
    static constexpr std::uint32_t kHeaderBytes = 48;
    static constexpr std::uint32_t kTrackTable = 32;
    static constexpr std::uint32_t kUnit = 16;
    static constexpr std::uint32_t kTrackHeadBytes = 4;
    static constexpr std::uint32_t kChannelEntryBytes = 8;
    static constexpr std::uint32_t kCurveEntryBytes = 8;
    static constexpr std::uint32_t kKeyBytes = 16;
    static constexpr std::uint32_t kTimeBytes = 4;
};

// Header flags of "_A1G".
inline constexpr std::uint8_t kMotionA1HasScale = 0x10;
inline constexpr std::uint8_t kMotionA1AllQuaternions = 0x20;

// "_A1G" channel kinds with camera values; the curve count of every kind.
inline constexpr std::uint32_t kMotionA1CameraKind = 101;
inline constexpr std::uint32_t kMotionA1CameraExtraKind = 102;
inline constexpr std::uint32_t kMotionA1LastBoneKind = 8;
inline constexpr std::uint32_t MotionA1CurveCount(std::uint32_t kind) {
    constexpr std::uint32_t kBoneCurves[] = {0, 3, 4, 6, 7, 9, 10, 6, 7};
    if (kind <= kMotionA1LastBoneKind) return kBoneCurves[kind];
    if (kind == kMotionA1CameraKind) return 8;
    if (kind == kMotionA1CameraExtraKind) return 9;
    return 0;
}

inline constexpr std::uint32_t kMotionA2Magic = 0x4732415F;  // "_A2G"
inline constexpr std::uint32_t kMotionA2Version0100 = 0x30303130;
inline constexpr std::uint32_t kMotionA2Version0200 = 0x30303230;
inline constexpr std::uint32_t kMotionA2Version0300 = 0x30303330;
inline constexpr std::uint32_t kMotionA2Version0400 = 0x30303430;

struct SMotionA2Layout {
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kVersion = 4;
    static constexpr std::uint32_t kFrameRate = 12;
    static constexpr std::uint32_t kLength = 16;
    static constexpr std::uint32_t kChannelWord = 18;
    static constexpr std::uint32_t kChannelShift = 4;
    static constexpr std::uint32_t kChannelMask = 0xFFF;
    static constexpr std::uint32_t kCurveBytes = 20;
    static constexpr std::uint32_t kKeyCount = 24;
    static constexpr std::uint32_t kHeaderBytes = 28;
    // "0400" adds a word.
    static constexpr std::uint32_t kLongHeaderBytes = 32;
    static constexpr std::uint32_t kChannelBytes = 4;
    static constexpr std::uint32_t kBlockHeadBytes = 44;
    static constexpr std::uint32_t kKeyAlignment = 32;
    static constexpr std::uint32_t kKeyBytes = 32;
    static constexpr std::uint32_t kWord0 = 8;
    static constexpr std::uint32_t kFlags = 28;
    static constexpr std::uint32_t kMapFlagMask = 0xF;
    // Channel words: bits 0-3 the curve count, 4-15 the bone, 16-31 the first curve header in 4-byte units.
    static constexpr std::uint32_t kCurveCountMask = 0xF;
    static constexpr std::uint32_t kMaxCurves = 3;
    static constexpr std::uint32_t kBoneShift = 4;
    static constexpr std::uint32_t kBoneMask = 0xFFF;
    static constexpr std::uint32_t kCurveOffsetShift = 16;
    // Curve headers: u16 kind, u16 key count, u32 first key, then the u16 key times padded to 4 bytes.
    static constexpr std::uint32_t kCurveHeadBytes = 8;
    // Key words: z in bits 0-19, y in 20-39, x in 40-59, the exponent in 60-63; values are n x 2^(E - 15).
    static constexpr std::uint32_t kComponentBits = 20;
    static constexpr std::int32_t kExponentBias = 15;
};

// "_A2G" curve kinds, in the order a channel holds them.
inline constexpr std::uint16_t kMotionA2RotationCurve = 0;
inline constexpr std::uint16_t kMotionA2TranslationCurve = 1;
inline constexpr std::uint16_t kMotionA2ScaleCurve = 2;

}  // namespace zuno
