// The scenario and unlock packages that the start-up content loader reads (files "SCENARIO_DLC_nnn.bin" and
// "UNL_nnn.bin" of the content package folder, app/content_package_format.h).
//
// A scenario package is read whole. It starts with little-endian 32-bit offsets from the start of the file:
// at +16, +20 and +32 the three parameter sections, at +56 the text block. Each section runs up to the next
// one in that order, the third up to the text block. The text block holds one 16-byte entry per interface
// language (GetLanguageIndex order: English, French, Italian, German, Spanish) with, at +4 and +12, the
// offsets of the name and of the description, counted from the start of the text block; the texts are
// zero-terminated within the file.
//
// An unlock package holds 47 little-endian 32-bit flags; flag j is set when its low byte is non-zero.
#pragma once

#include <cstdint>

struct SScenarioPackageLayout {
    static constexpr std::uint32_t kSectionOffsets[3] = {16, 20, 32};
    static constexpr std::uint32_t kTextBlockOffset = 56;
    static constexpr std::uint32_t kHeaderBytes = 60;
    static constexpr std::uint32_t kLanguageCount = 5;
    static constexpr std::uint32_t kLanguageEntryBytes = 16;
    static constexpr std::uint32_t kNameOffset = 4;
    static constexpr std::uint32_t kDescriptionOffset = 12;
};

struct SUnlockPackageLayout {
    static constexpr std::uint32_t kFlagCount = 47;
    static constexpr std::uint32_t kFlagBytes = 4;
    static constexpr std::uint32_t kBytes = kFlagCount * kFlagBytes;
};
