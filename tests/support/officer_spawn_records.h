// Officer spawn records built in memory (game/roster/officer_spawn_record.h) for the tests that spawn
// officers.
#pragma once

#include <array>
#include <cstdint>

#include "game/roster/officer_spawn_record.h"

// The defaults describe a record with one squad, side 2 and home area 255, so a test sets only the
// fields it is about.
struct SSpawnRecordValues {
    std::uint16_t character = 0;
    std::uint16_t x = 0;
    std::uint16_t z = 0;
    std::uint8_t side = 2;
    std::uint8_t kind = 0;
    std::uint8_t facing = 0;
    std::uint8_t squads = 1;
    std::uint8_t dropKind = 0;
    std::uint8_t behaviour = 0;
    std::uint8_t withdrawn = 0;
    std::uint64_t extFlags = 0;
    std::uint16_t trooper = 0;
    std::uint16_t homeArea = 255;
    std::uint8_t altLeader = 0;
    std::uint16_t words[2] = {};
};

// Each value goes to its named offset in a zeroed buffer, so bytes that no field covers stay 0 and
// the layout does not depend on how the compiler pads the struct above.
inline std::array<std::uint8_t, SOfficerSpawnRecord::kBytes> MakeSpawnRecord(const SSpawnRecordValues& v) {
    using R = SOfficerSpawnRecord;
    std::array<std::uint8_t, R::kBytes> r = {};
    // Low byte first: the default home area 255 is stored as FF 00.
    const auto put16 = [&r](std::uint32_t at, std::uint16_t value) {
        r[at] = static_cast<std::uint8_t>(value);
        r[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put16(R::kCharacter, v.character);
    put16(R::kX, v.x);
    put16(R::kZ, v.z);
    r[R::kSide] = v.side;
    r[R::kKind] = v.kind;
    r[R::kFacing] = v.facing;
    r[R::kSquads] = v.squads;
    r[R::kDropKind] = v.dropKind;
    r[R::kBehaviour] = v.behaviour;
    r[R::kWithdrawn] = v.withdrawn;
    // Also low byte first, over eight bytes: flag bit 8 lands in bit 0 of the second byte.
    for (std::uint32_t i = 0; i < 8; ++i) r[R::kExtFlags + i] = static_cast<std::uint8_t>(v.extFlags >> (8 * i));
    put16(R::kTrooper, v.trooper);
    put16(R::kHomeArea, v.homeArea);
    r[R::kAltLeader] = v.altLeader;
    put16(R::kSpawnWords, v.words[0]);
    put16(R::kSpawnWords + 2, v.words[1]);
    return r;
}
