// Compiled shader archives ("QMWD", version "7110"), little-endian. The resident part (the 184-byte header,
// then every table) comes first and the program part (the compiled programs) follows it directly. Offsets
// in the header count from the file's first byte; program directory offsets count from the program part.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuno {

// A binding description is a u16 entry count, a u16 extra-sampler count, then the entries.
struct S_SHADER_BINDING_HEAD {
    std::uint16_t entryCount;
    std::uint16_t extraSamplers;
};
static_assert(sizeof(S_SHADER_BINDING_HEAD) == 4);

struct S_SHADER_BINDING_ENTRY {
    std::uint16_t primaryCode;  // 0: none
    std::uint16_t secondaryCode;
    std::int16_t samplerWord;   // negative: none; with bit 6 the stage is 64 minus the word
    std::int16_t registerWord;  // negative: none
    std::uint32_t nameOffset;   // a zero-terminated name in the resident part
};
static_assert(sizeof(S_SHADER_BINDING_ENTRY) == 12);

inline constexpr std::int16_t kSamplerWordStageFlag = 0x40;

// An accessory entry: u32 name hash, u32 flags, u32 parameter count n, n {u32 name hash, u32 value}, then the
// zero-terminated name. Offsets in the accessory table count from the table's start.
struct S_SHADER_ACCESSORY_HEAD {
    std::uint32_t nameHash;
    std::uint32_t flags;
    std::uint32_t parameterCount;
};
static_assert(sizeof(S_SHADER_ACCESSORY_HEAD) == 12);

struct S_SHADER_ACCESSORY_OPTION {
    std::uint32_t nameHash;
    std::uint32_t value;
};
static_assert(sizeof(S_SHADER_ACCESSORY_OPTION) == 8);

inline constexpr std::uint32_t kAccessoryRequired = 2;

// h = h x 27 + c over the name's signed characters, from 0: the hash of accessory and option names.
constexpr std::uint32_t HashAccessoryName(const char* name) {
    std::uint32_t hash = 0;
    for (; *name != '\0'; ++name) {
        hash = hash * 27u +
               static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*name)));
    }
    return hash;
}

}  // namespace zuno
