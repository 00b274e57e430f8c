// The battle set-up override table, archive file 5858, little-endian: a table resource container (u32 entry
// count n, n entries {u32 size, u32 offset}, entry data from 4 + 8n + offset) whose entry 0 holds the table:
// u16 magic, u16 version, six bytes, u16 record counts of sections 3 and 4, a u16, six u16 section offsets
// counted from the end of the 28-byte head, then the identity record and the sections.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kOverrideTableFileId = 5858;
inline constexpr std::uint16_t kOverrideTableMagic = 0x3947;
inline constexpr std::uint16_t kOverrideTableVersion = 1;

struct SOverrideContainerLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kEntrySize = 0;
    static constexpr std::uint32_t kEntryOffset = 4;
};

struct SOverrideTableLayout {
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kVersion = 2;
    static constexpr std::uint32_t kSectionOffsets = 16;
    static constexpr int kSectionCount = 6;
    static constexpr std::uint32_t kHeadBytes = 28;
    // The identity record that follows the head: a record type and its values.
    static constexpr std::uint32_t kIdentityRecordBytes = 4;
};
