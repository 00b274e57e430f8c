// Compiled shader archives ("QMWD", version "7110"), little-endian. The resident part (the 184-byte header,
// then every table) comes first and the program part (the compiled programs) follows it directly. Offsets
// in the header count from the file's first byte; program directory offsets count from the program part.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuno {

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
        hash = hash * 27u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*name)));
    }
    return hash;
}

}  // namespace zuno
