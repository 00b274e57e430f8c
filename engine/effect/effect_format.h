// Effect files: a 24-byte head, then the containers back to back, each followed by its emitters; a particle
// emitter carries its particle manager table image, which is copied byte for byte when the effect is
// cloned. Every reference inside a table image is a signed 32-bit offset from the field that holds it.
// Shared by the reader (effect_object.cpp, effect_image_validator.cpp) and the writer in tools/content/.
#pragma once

#include <cstdint>

namespace zuno::effect_format {

// File head.
inline constexpr std::uint32_t kMagic = 0x47314658;    // "XF1G"
inline constexpr std::uint32_t kVersion = 0x30303235;  // "5200"
inline constexpr std::uint32_t kHeadMagic = 0;
inline constexpr std::uint32_t kHeadVersion = 4;
inline constexpr std::uint32_t kHeadFlags = 12;
inline constexpr std::uint32_t kHeadContainerCount = 16;
inline constexpr std::uint32_t kHeadEntryOffset = 20;
inline constexpr std::uint32_t kHeadSize = 24;
// Header flag bits 16 to 19 become the object's flag bits 0 to 3.
inline constexpr std::uint32_t kHeadFlagShift = 16;
inline constexpr std::uint32_t kHeadFlagMask = 0xF;

// Container record: matrix, time, start, end, flags, emitter count, then the emitters.
inline constexpr std::uint32_t kContainerMatrixSize = 64;
inline constexpr std::uint32_t kContainerTimingSize = 16;  // time, start, end, flags
inline constexpr std::uint32_t kContainerFixedSize = kContainerMatrixSize + kContainerTimingSize + 4;
inline constexpr std::uint32_t kContainerFlagPlaying = 0x1;
inline constexpr std::uint32_t kContainerFlagStarted = 0x2;

// Emitter record: kind, matrix, time, start, end, flags, then the table image whose first word is its size.
inline constexpr std::uint32_t kEmitterKindParticle = 1;
inline constexpr std::uint32_t kEmitterHeadSize = 80;  // matrix and timing, as a container's
inline constexpr std::uint32_t kEmitterFixedSize = 4 + kEmitterHeadSize;
inline constexpr std::uint32_t kEmitterFlagEnabled = 0x1;

// Counts above this are refused, so that a stated count cannot size a huge allocation.
inline constexpr std::uint32_t kMaxCount = 65535;

// Particle manager table image.
namespace table {
inline constexpr std::uint32_t kSize = 0;
inline constexpr std::uint32_t kResetWord = 4;
inline constexpr std::uint32_t kControllerCount = 8;
inline constexpr std::uint32_t kInstanceCount = 12;
inline constexpr std::uint32_t kRecordCount = 16;
inline constexpr std::uint32_t kModifierCount = 20;
// The four offset tables, each offset relative to its own field; entries relative to their own word.
inline constexpr std::uint32_t kControllerTable = 24;
inline constexpr std::uint32_t kInstanceTable = 28;
inline constexpr std::uint32_t kRecordTable = 32;
inline constexpr std::uint32_t kModifierTable = 36;
inline constexpr std::uint32_t kFading = 40;    // 16 bits
inline constexpr std::uint32_t kFadeMode = 42;  // 16 bits: 0 none, 1 linear, other exponential
inline constexpr std::uint32_t kFadeDuration = 44;
inline constexpr std::uint32_t kFadeElapsed = 48;
inline constexpr std::uint32_t kFadeFactor = 52;
inline constexpr std::uint32_t kOwner = 56;
inline constexpr std::uint32_t kCopyWord = 60;  // cleared when the table is copied
inline constexpr std::uint32_t kFixedStepCount = 64;
inline constexpr std::uint32_t kFixedStepLength = 68;
inline constexpr std::uint32_t kHeadSize = 72;

inline constexpr std::uint16_t kFadeNone = 0;
inline constexpr std::uint16_t kFadeLinear = 1;

// The fixed part of each item an offset table names; an emitter record's word at 4 is its type.
inline constexpr std::uint32_t kRecordTypeWord = 4;
inline constexpr std::uint32_t kRecordTypeCount = 12;
inline constexpr std::uint32_t kMinControllerSize = 4;
inline constexpr std::uint32_t kMinInstanceSize = 4;
// An emitter record's common part ends with its collision volume offset at 544.
inline constexpr std::uint32_t kMinRecordSize = 548;
inline constexpr std::uint32_t kRecordPoolField = 352;
inline constexpr std::uint32_t kMinModifierSize = 4;
}  // namespace table

// Emitter shape records (inline handler records of a table image).
namespace shape {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kRow = 8;
inline constexpr std::uint32_t kPlacement = 16;
inline constexpr std::uint32_t kParams = 80;
inline constexpr std::uint32_t kKindCount = 12;
// Kind 11 holds two texture references, at 80 and 88.
inline constexpr std::uint32_t kTextureRef0 = 80;
inline constexpr std::uint32_t kTextureRef1 = 88;
inline constexpr std::uint32_t kMaxParams = 11;
inline constexpr std::uint32_t kRecordSize = kParams + 4 * kMaxParams;
}  // namespace shape

}  // namespace zuno::effect_format
