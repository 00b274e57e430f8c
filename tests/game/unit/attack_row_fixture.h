// A 208-byte attack row built in memory with the fields a test sets; the rest stay zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "game/data/game_database_format.h"

struct TestAttackRow {
    std::uint8_t bytes[STable30Layout::kBytes] = {};

    TestAttackRow& U16(std::uint32_t offset, std::uint16_t value) { return Put(offset, value); }
    TestAttackRow& U32(std::uint32_t offset, std::uint32_t value) { return Put(offset, value); }
    TestAttackRow& F32(std::uint32_t offset, float value) { return Put(offset, value); }

private:
    template <class T>
    TestAttackRow& Put(std::uint32_t offset, T value) {
        std::memcpy(bytes + offset, &value, sizeof value);
        return *this;
    }
};
