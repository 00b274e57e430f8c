// The effect info file: a u32 record count, 12 bytes not read, then one 16-byte record per effect of the
// list it goes with (SEffectInfo in game/camera/effect_resource_slot.h): u32 flags, two bytes not
// interpreted (255), the behaviour byte (0..4, 255 = none), a byte 0, 8 bytes not interpreted.
#pragma once

#include <cstdint>

struct SEffectInfoFileLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kRecordBytes = 16;
};

struct SEffectInfoRecordLayout {
    static constexpr std::uint32_t kFlags = 0;
    static constexpr std::uint32_t kReserved4 = 4;
    static constexpr std::uint32_t kReserved5 = 5;
    static constexpr std::uint32_t kBehaviour = 6;
    static constexpr std::uint32_t kReserved7 = 7;
    static constexpr std::uint32_t kReserved8 = 8;
    // Behaviours 0..4 are the instance behaviours; any other byte reads as none.
    static constexpr std::uint8_t kLastBehaviour = 4;
};
