// An event scene's command stream section, little-endian; offsets within the section. Read by
// CEventStreamReader (game/scene/event_command_stream.cpp).
//
// Header: u16 magic kMagic, u16 version kVersion, u16 command count, 10 unused bytes, u16 offset of the command
// area counted from kData, 8 unused bytes, u16 offset of the auxiliary table counted from kData. The auxiliary
// table is a u32 count and count entries of 8 bytes; only its bounds are kept.
//
// Command record: a byte unused, a byte operand count n, u16 command code, then n operands of 8 bytes
// {u16 kind, u16 unused, 32-bit value}. Kind 0 is a signed 32-bit integer, 1 a 16-bit integer in the low half
// (it writes only the low half of its destination), 3 the bits of a float; any other kind is invalid.
// Records lie back to back and each lies wholly inside the section.
#pragma once

#include <cstdint>

struct SEventStreamLayout {
    static constexpr std::uint16_t kMagic = 0x3947;
    static constexpr std::uint16_t kVersion = 3;
    static constexpr std::uint32_t kMagicField = 0;
    static constexpr std::uint32_t kVersionField = 2;
    static constexpr std::uint32_t kCommandCount = 4;
    static constexpr std::uint32_t kCommandArea = 16;
    static constexpr std::uint32_t kAuxTable = 26;
    static constexpr std::uint32_t kData = 28;
    static constexpr std::uint32_t kAuxEntryBytes = 8;

    static constexpr std::uint32_t kRecordHeader = 4;
    static constexpr std::uint32_t kRecordOperandCount = 1;
    static constexpr std::uint32_t kRecordCode = 2;
    static constexpr std::uint32_t kOperandBytes = 8;
    static constexpr std::uint32_t kOperandKind = 0;
    static constexpr std::uint32_t kOperandValue = 4;

    static constexpr std::uint16_t kKindInt = 0;
    static constexpr std::uint16_t kKindShort = 1;
    static constexpr std::uint16_t kKindFloat = 3;
};
