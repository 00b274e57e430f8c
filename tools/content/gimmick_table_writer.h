// The gimmick event table (file 12915) and the gimmick state block of the mid-battle save
// (game/event/gimmick_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace content {

// A condition or action entry: its type and P1..P12.
struct GimmickEntry {
    std::uint16_t type = 0;
    std::array<std::uint16_t, 12> params = {};
};

struct GimmickUnitRecord {
    std::uint32_t tag = 0;
    std::uint32_t skip = 0;
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::vector<GimmickEntry> conditions;
    std::vector<GimmickEntry> actions;
};

struct GimmickKindBlock {
    std::vector<GimmickUnitRecord> units;
};

// The table: the kind offsets, then each kind block with its unit offsets and records.
std::vector<std::uint8_t> WriteGimmickTable(std::span<const GimmickKindBlock> kinds);

struct GimmickControllerImage {
    // Empty: unit count 0 and no variables.
    std::vector<std::array<std::uint8_t, 12>> units;
    std::array<std::int32_t, 4> variables = {};
};

struct GimmickTrackImage {
    std::uint16_t type = 0;
    std::uint16_t unit = 0;
    std::uint16_t serial = 0;
    std::uint8_t action = 0;
    std::uint16_t instance = 0;
    std::vector<std::uint8_t> payload;
};

struct GimmickStateImage {
    std::array<std::int32_t, 8> variables = {};
    std::array<std::array<std::int32_t, 2>, 8> timers = {};
    std::vector<GimmickControllerImage> controllers;
    std::vector<std::pair<std::uint16_t, std::array<std::uint8_t, 32>>> zones;
    std::vector<GimmickTrackImage> tracks;
    std::vector<std::array<std::int16_t, 6>> navChanges;
    std::vector<std::uint32_t> interactions;
    std::vector<std::array<std::int16_t, 3>> gauges;
};

// The block as the save writes it from a 4-aligned address; controller blocks carry no slots.
std::vector<std::uint8_t> WriteGimmickState(const GimmickStateImage& image);

}  // namespace content
