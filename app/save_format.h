// Save files of exactly kSaveImageSize bytes, little-endian: u16 checksum (the sum modulo 65,536 of the
// 16-bit words from kSaveScrambledOffset to the end of the plain image), u16 scrambler seed, then the title,
// the slot line and the details line, each zero-terminated, and the progress image followed by zeros.
// Everything from kSaveScrambledOffset is scrambled: each 32-bit word is XORed with the next state of a
// linear congruential generator started at the seed (state = state x multiplier + addend modulo 2^32,
// stepped before each word).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kSaveImageSize = 1268996;
inline constexpr std::uint32_t kSaveChecksumOffset = 0;
inline constexpr std::uint32_t kSaveSeedOffset = 2;
inline constexpr std::uint32_t kSaveScrambledOffset = 4;
inline constexpr std::uint32_t kSaveTitleOffset = 4;
inline constexpr std::uint32_t kSaveTitleSize = 128;
inline constexpr std::uint32_t kSaveSlotLineOffset = 132;
inline constexpr std::uint32_t kSaveSlotLineSize = 128;
inline constexpr std::uint32_t kSaveDetailsOffset = 260;
inline constexpr std::uint32_t kSaveDetailsSize = 1024;
inline constexpr std::uint32_t kSaveProgressOffset = 1284;
inline constexpr std::uint32_t kSaveProgressAreaSize = kSaveImageSize - kSaveProgressOffset;

inline constexpr std::uint32_t kSaveScrambleMultiplier = 1664525u;
inline constexpr std::uint32_t kSaveScrambleAddend = 1013904223u;
