/*
 * Builds two little-endian images: the gimmick event table and the saved gimmick state.
 * WriteGimmickTable reserves zeroed offset slots ahead of each list and fills them in with Set32
 * once the position of each block or unit is known. WriteGimmickState has no offsets; it writes
 * all the counts first and then the lists in the same order, so a reader finds each list only by
 * walking those before it with the same alignment steps.
 */
#include "tools/content/gimmick_table_writer.h"

#include "game/event/gimmick_format.h"

namespace content {
namespace {

using Table = SGimmickTableLayout;
using State = SGimmickStateLayout;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites in place, so the four bytes must have been reserved beforehand.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Measures from the start of the buffer, so the result matches real addresses only if the block is
// loaded at a suitably aligned one.
void Align(std::vector<std::uint8_t>& out, std::size_t to) {
    while (out.size() % to != 0) out.push_back(0);
}

void PutEntry(std::vector<std::uint8_t>& out, const GimmickEntry& entry) {
    Put16(out, entry.type);
    for (const std::uint16_t param : entry.params) Put16(out, param);
    // The type and twelve params take 26 bytes; kParamCount must equal the size of the params
    // array for the entry to end at exactly kEntryBytes.
    out.resize(out.size() + Table::kEntryBytes - 2 - 2 * Table::kParamCount, 0);
}

}  // namespace

std::vector<std::uint8_t> WriteGimmickTable(std::span<const GimmickKindBlock> kinds) {
    std::vector<std::uint8_t> file;
    Put32(file, static_cast<std::uint32_t>(kinds.size()));
    file.resize(file.size() + 4 * kinds.size(), 0);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const std::size_t block = file.size();
        // Kind offsets count from the start of the file: with three kinds, the count and slots
        // take 16 bytes, so the first block is at 16.
        Set32(file, Table::kKindOffsets + 4 * k, static_cast<std::uint32_t>(block));
        const auto& units = kinds[k].units;
        Put32(file, static_cast<std::uint32_t>(units.size()));
        file.resize(file.size() + 4 * units.size(), 0);
        for (std::size_t u = 0; u < units.size(); ++u) {
            const GimmickUnitRecord& unit = units[u];
            // Unit offsets count from the start of their kind block instead: in a block of two
            // units the first is at 4 + 8 = 12.
            Set32(file, block + Table::kUnitOffsets + 4 * u, static_cast<std::uint32_t>(file.size() - block));
            Put32(file, unit.tag);
            Put32(file, unit.skip);
            file.push_back(unit.kind);
            file.push_back(unit.flags);
            // Both counts are single bytes, so a unit can describe at most 255 conditions and 255
            // actions.
            file.push_back(static_cast<std::uint8_t>(unit.conditions.size()));
            file.push_back(static_cast<std::uint8_t>(unit.actions.size()));
            for (const GimmickEntry& entry : unit.conditions) PutEntry(file, entry);
            for (const GimmickEntry& entry : unit.actions) PutEntry(file, entry);
        }
    }
    return file;
}

std::vector<std::uint8_t> WriteGimmickState(const GimmickStateImage& image) {
    std::vector<std::uint8_t> out;
    // The first two counts come from the layout, not the arrays, and must match the eight
    // variables and eight timers written below.
    for (const std::size_t count : {std::size_t{State::kVariables}, std::size_t{State::kTimers}, image.controllers.size(),
                                    image.zones.size(), image.tracks.size(), image.navChanges.size(),
                                    image.interactions.size(), image.gauges.size()})
        Put16(out, static_cast<std::uint32_t>(count));
    for (const std::int32_t variable : image.variables) Put32(out, static_cast<std::uint32_t>(variable));
    Align(out, 4);
    for (const auto& timer : image.timers) {
        Put32(out, static_cast<std::uint32_t>(timer[0]));
        Put32(out, static_cast<std::uint32_t>(timer[1]));
    }
    for (const GimmickControllerImage& controller : image.controllers) {
        Align(out, 2);
        Put16(out, static_cast<std::uint32_t>(controller.units.size()));
        out.push_back(0);
        out.push_back(0);
        // An empty controller ends after its four header bytes and its variables are skipped; one
        // with a single unit takes 4 + 12 + 16 = 32 bytes.
        if (controller.units.empty()) continue;
        for (const auto& unit : controller.units) out.insert(out.end(), unit.begin(), unit.end());
        for (const std::int32_t variable : controller.variables) Put32(out, static_cast<std::uint32_t>(variable));
    }
    for (const auto& [serial, entry] : image.zones) {
        Align(out, 2);
        Put16(out, serial);
        Put16(out, State::kZoneMark);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    Align(out, 4);
    // Tracks are packed without alignment: nine bytes of fields, then the payload, whose length is
    // not stored. A track with a 4-byte payload takes 13 bytes, so the next may start at an odd
    // offset.
    for (const GimmickTrackImage& track : image.tracks) {
        Put16(out, track.type);
        Put16(out, track.unit);
        Put16(out, track.serial);
        out.push_back(track.action);
        Put16(out, track.instance);
        out.insert(out.end(), track.payload.begin(), track.payload.end());
    }
    // Aligning inside the loop restores an even offset after the tracks, and adds no padding when
    // the list is empty.
    for (const auto& change : image.navChanges) {
        Align(out, 2);
        for (const std::int16_t field : change) Put16(out, static_cast<std::uint16_t>(field));
    }
    for (const std::uint32_t index : image.interactions) {
        Align(out, 4);
        Put32(out, index);
    }
    // Four bytes per gauge: the first field keeps 16 bits, the other two only their low byte.
    for (const auto& gauge : image.gauges) {
        Align(out, 2);
        Put16(out, static_cast<std::uint16_t>(gauge[0]));
        out.push_back(static_cast<std::uint8_t>(gauge[1]));
        out.push_back(static_cast<std::uint8_t>(gauge[2]));
    }
    return out;
}

}  // namespace content
