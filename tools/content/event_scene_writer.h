// Event scene files (game/scene/event_scene_format.h) and their command stream sections
// (game/scene/event_stream_format.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace content {

struct SEventOperandSpec {
    std::uint16_t kind = 0;
    std::uint32_t value = 0;
};
SEventOperandSpec IntOperand(std::int32_t value);
SEventOperandSpec ShortOperand(std::uint16_t value);
SEventOperandSpec FloatOperand(float value);

struct SEventRecordSpec {
    std::uint16_t code = 0;
    std::vector<SEventOperandSpec> operands;
};
// AtTime (frame) and EndScene.
SEventRecordSpec AtTimeRecord(std::int32_t frame);
SEventRecordSpec EndSceneRecord();

// A section with these records and an auxiliary table of auxCount zero entries; its command area follows the
// header at once.
std::vector<std::uint8_t> WriteEventStream(std::span<const SEventRecordSpec> records, std::uint32_t auxCount = 0);
// A scene file holding these sections one after the other.
std::vector<std::uint8_t> WriteEventSceneFile(std::span<const std::vector<std::uint8_t>> streams);

std::vector<std::uint8_t> WriteCaptionTexts(std::span<const std::string> texts);

struct SCaptionEntrySpec {
    std::uint32_t startFrame = 0;
    std::uint32_t durationFrames = 0;
    std::uint32_t textIndex = 0;
    std::uint32_t hold = 0;
    std::uint32_t delayFrames = 0;
};
std::vector<std::uint8_t> WriteCaptionTiming(std::span<const SCaptionEntrySpec> entries);

struct SPlacementMarkerSpec {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;
};
std::vector<std::uint8_t> WritePlacementMarkers(const std::vector<std::vector<SPlacementMarkerSpec>>& groups);

// A character substitution table: one entry {tag, mode, key, from, to} per description, in order.
struct SCharacterSubstitutionSpec {
    std::uint8_t tag = 0;
    std::uint8_t mode = 0;
    std::uint16_t key = 0;
    std::uint16_t from = 0;
    std::uint16_t to = 0;
};
std::vector<std::uint8_t> WriteCharacterSubstitutions(std::span<const SCharacterSubstitutionSpec> entries);

}  // namespace content
