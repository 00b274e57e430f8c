// The music programs (game/sound/music/music_program_format.h): "ATSP" section graphs and "ATSL" music
// lists. Each writer lays out the head and its tables and sets the total size to the bytes written; the
// audio the data offsets name is placed after the program by the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sound/music/music_program_format.h"

namespace content {

struct SGraphNodeContent {
    std::uint16_t sectionId = 0;
    std::uint16_t segment = 0xffff;  // at or past the segment count: a jump node
    std::int32_t next = -1;
    std::int32_t alternative = -1;
};

struct SGraphSegmentContent {
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t leadIn = 0;
    std::uint32_t length = 0;
};

struct SGraphProgramContent {
    std::uint32_t version = 0x03000000;
    std::uint32_t preroll = 0;
    std::vector<SGraphNodeContent> nodes;
    std::vector<SGraphSegmentContent> segments;
};

struct SListRuleContent {
    std::uint32_t flags = 0;
    std::uint32_t windowStart = 0;
    std::uint32_t windowEnd = 0;
    std::uint32_t start = 0;
    std::uint32_t fadeOut = 0;
    std::uint32_t fadeIn = 0;
    std::uint8_t threshold = 0;
};

struct SListTransitionContent {
    std::int32_t target = -1;
    std::vector<SListRuleContent> rules;
};

struct SListEntryContent {
    std::uint32_t id = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t rate = 44100;
    std::uint32_t length = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;
    std::uint32_t leadIn = 0;
    std::vector<SListTransitionContent> transitions;
};

struct SListProgramContent {
    std::uint32_t version = SListHeaderLayout::kMarginVersion;
    std::uint32_t preroll = 0;
    std::uint32_t margin = 0;
    std::vector<SListEntryContent> entries;
};

// The head, the nodes (12 bytes each), then the segments (16 bytes each).
std::vector<std::uint8_t> WriteGraphProgram(const SGraphProgramContent& program);
// The head, the entries (40 bytes each), every entry's transitions (16 bytes each), then every
// transition's rules (28 bytes each).
std::vector<std::uint8_t> WriteListProgram(const SListProgramContent& program);

}  // namespace content
