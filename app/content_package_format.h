// Costume package files in "FILE_DX9/DLC/EFIGS/", named "COS_iii_ccc_sss_vvv.bin" (package id, character,
// variant slot, variant row). A package starts with a 272-byte entry table of little-endian words: word 0
// the revision, words 4 to 35 the byte offsets of entries 0 to 31 and words 36 to 67 their sizes (0: the
// whole file). Its table entries have the game database's header (a u32 count in 16 bytes): counted tables
// hold count entries, keyed row tables hold the row of content key k at 16 + k x the row size.
#pragma once

#include <cstdint>

inline constexpr const char* kContentPackageFolder = "FILE_DX9/DLC/EFIGS/";

struct SPackageEntryTableLayout {
    static constexpr std::uint32_t kBytes = 272;
    static constexpr std::uint32_t kRevisionWord = 0;
    static constexpr std::uint32_t kFirstOffsetWord = 4;
    static constexpr std::uint32_t kFirstSizeWord = 36;
    static constexpr std::uint32_t kEntryCount = 32;
};

// The entries: the main package's content index (app/content_index_format.h) and content character table,
// the tables every costume package merges, and the effect data of a character's entry index d at
// kFirstEffect + kEffectStride x d (d up to kLastEffectIndex).
struct SPackageEntries {
    static constexpr std::uint32_t kContentIndex = 0;
    static constexpr std::uint32_t kVariantRows = 6;
    static constexpr std::uint32_t kCharacterRows = 7;
    static constexpr std::uint32_t kSecondRows = 8;
    static constexpr std::uint32_t kContentCharacters = 9;
    static constexpr std::uint32_t kColumnTable = 10;
    static constexpr std::uint32_t kLaterCharacterRows = 11;
    static constexpr std::uint32_t kLaterSecondRows = 12;
    static constexpr std::uint32_t kNameText = 13;
    static constexpr std::int32_t kFirstEffect = 14;
    static constexpr std::int32_t kEffectStride = 3;
    static constexpr std::int32_t kLastEffectIndex = 5;
};

// Entry sizes: the content character table's entries, the variant rows (as the parameter tables lay them
// out), the second character rows (character rows: SCharacterRowLayout) and the column table's rows of
// one u16 per content key.
struct SPackageRecordBytes {
    static constexpr std::uint32_t kContentCharacter = 8;
    static constexpr std::uint32_t kVariantRow = 12;
    static constexpr std::uint32_t kSecondRow = 352;
    static constexpr std::uint32_t kColumnCount = 216;
    static constexpr std::uint32_t kColumnRow = kColumnCount * 2;
};

// The name text: a count of 5, five {u32 string offset from the entry start, u32 not read}, then the
// zero-terminated strings in the order English, French, Italian, German, Spanish.
struct SPackageNameTextLayout {
    static constexpr std::uint32_t kStringCount = 5;
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
};
