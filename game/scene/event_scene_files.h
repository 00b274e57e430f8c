// Readers of the event scene's own files (game/scene/event_scene_format.h): where each command stream lies in
// a scene file, the caption texts and timing entries, and the stage placement markers.
#pragma once

#include <cstdint>

#include "game/scene/event_scene_format.h"

// A command stream's section inside a scene file; data null when the stream is missing.
struct SSceneStreamSpan {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// Fills out[0..2]; answers the file's stream count (0 when the entry table does not fit in the file). A
// section that lies outside the file or is shorter than a section header stays missing.
std::int32_t LocateSceneStreams(const std::uint8_t* file, std::uint32_t size,
                                SSceneStreamSpan out[SEventSceneFileLayout::kStreams]);

// Points every one of strings[kMaxTexts] at a text of the file, or at "" where it has none. 0 when the file is
// larger than kMaxBytes or too short for its count (every string then is "").
int ReadCaptionTexts(const std::uint8_t* file, std::uint32_t size,
                     const char* strings[SCaptionTextLayout::kMaxTexts]);

struct SCaptionEntry {
    std::uint32_t startFrame = 0;
    std::uint32_t durationFrames = 0;
    std::uint32_t textIndex = 0;
    std::uint32_t hold = 0;
    std::uint32_t delayFrames = 0;
};

// The entry count of a timing file whose entries all lie inside it; -1 otherwise.
std::int32_t CountCaptionEntries(const std::uint8_t* file, std::uint32_t size);
// Entry i of a timing file CountCaptionEntries accepted, i below that count.
SCaptionEntry ReadCaptionEntry(const std::uint8_t* file, std::uint32_t i);

struct SPlacementMarker {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;
};

struct SPlacementMarkerGroup {
    std::uint32_t count = 0;
    SPlacementMarker markers[SPlacementMarkerLayout::kMaxMarkers];
};

struct SPlacementMarkerTable {
    std::uint32_t groupCount = 0;
    SPlacementMarkerGroup groups[SPlacementMarkerLayout::kGroupSlots];
};

// Copies the file's groups into table (cleared first); 0 on a group count above kMaxGroups, a marker count
// above kMaxMarkers or group data outside the file, with the groups before it kept.
int ReadPlacementMarkers(const std::uint8_t* file, std::uint32_t size, SPlacementMarkerTable* table);
