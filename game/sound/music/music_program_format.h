// The two music programs a stream of a music stream set can hold, all little-endian: the "ATSP" section
// graph (nodes chaining segments) and the "ATSL" music list (looping entries with transition rules). Table
// offsets count from the program's start; the data offsets of segments and entries from the stream's.
#pragma once

#include <cstdint>

// The 128-byte head both kinds start with.
struct SMusicProgramHeaderLayout {
    static constexpr std::uint32_t kBytes = 128;
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kHeadWord = 4;  // must be at most 128
    static constexpr std::uint32_t kVersion = 12;
    static constexpr std::uint32_t kVersionRevision = 13;  // byte: 0 or 1
    static constexpr std::uint32_t kVersionMajor = 15;     // byte
    static constexpr std::uint32_t kMaxHeadWord = 128;
};

struct SGraphHeaderLayout {
    static constexpr char kMagic[4] = {'A', 'T', 'S', 'P'};
    static constexpr std::uint8_t kMajor = 3;
    static constexpr std::uint32_t kNodeCount = 20;
    static constexpr std::uint32_t kSegmentCount = 24;
    static constexpr std::uint32_t kNodeTable = 32;
    static constexpr std::uint32_t kSegmentTable = 36;
    static constexpr std::uint32_t kTotalSize = 40;
    static constexpr std::uint32_t kPreroll = 52;  // ms, 0 = 1000
};

struct SGraphNodeLayout {
    static constexpr std::uint32_t kBytes = 12;
    static constexpr std::uint32_t kSectionId = 0;    // u16
    static constexpr std::uint32_t kSegment = 2;      // u16; at or past the segment count: a jump node
    static constexpr std::uint32_t kNext = 4;         // i32, -1 = end of program
    static constexpr std::uint32_t kAlternative = 8;  // i32, -1 = none
};

struct SGraphSegmentLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kDataOffset = 0;
    static constexpr std::uint32_t kDataSize = 4;
    static constexpr std::uint32_t kLeadIn = 8;   // ms the segment starts before the previous one ends
    static constexpr std::uint32_t kLength = 12;  // ms from the end of the lead-in to the next segment
};

struct SListHeaderLayout {
    static constexpr char kMagic[4] = {'A', 'T', 'S', 'L'};
    static constexpr std::uint8_t kMajor = 1;
    static constexpr std::uint32_t kPreroll = 16;  // ms, 0 = 1000
    static constexpr std::uint32_t kEntryCount = 20;
    static constexpr std::uint32_t kEntryTable = 24;
    static constexpr std::uint32_t kTotalSize = 32;
    static constexpr std::uint32_t kMargin = 36;  // ms, read from kMarginVersion on
    static constexpr std::uint32_t kMarginVersion = 0x01020000;
};

struct SListEntryLayout {
    static constexpr std::uint32_t kBytes = 40;
    static constexpr std::uint32_t kId = 0;
    static constexpr std::uint32_t kDataOffset = 4;
    static constexpr std::uint32_t kDataSize = 8;
    static constexpr std::uint32_t kRate = 12;
    static constexpr std::uint32_t kLength = 16;      // samples
    static constexpr std::uint32_t kLoopStart = 20;   // samples
    static constexpr std::uint32_t kLoopLength = 24;  // samples, 0 = no loop
    static constexpr std::uint32_t kLeadIn = 28;      // ms
    static constexpr std::uint32_t kTransitionTable = 32;
    static constexpr std::uint32_t kTransitionCount = 36;
};

struct SListTransitionLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kTarget = 4;  // i32 entry index, -1 = any
    static constexpr std::uint32_t kRuleTable = 8;
    static constexpr std::uint32_t kRuleCount = 12;
};

struct SListRuleLayout {
    static constexpr std::uint32_t kBytes = 28;
    static constexpr std::uint32_t kFlags = 0;
    static constexpr std::uint32_t kWindowStart = 4;
    static constexpr std::uint32_t kWindowEnd = 8;  // a sync rule's sync position
    static constexpr std::uint32_t kStart = 12;     // ms into the target, 0 = its beginning with lead-in
    static constexpr std::uint32_t kFadeOut = 16;
    static constexpr std::uint32_t kFadeIn = 20;
    static constexpr std::uint32_t kThreshold = 24;  // byte
};

// Rule flags; a rule with neither kind flag is a sync rule.
inline constexpr std::uint32_t kRuleWindow = 0x100;
inline constexpr std::uint32_t kRuleCue = 0x200;
inline constexpr std::uint32_t kRuleOverlapFadeDifference = 0x1000;
inline constexpr std::uint32_t kRuleOverlapFadeOut = 0x2000;
inline constexpr std::uint32_t kRuleRandom = 0x4000;
inline constexpr std::uint32_t kRuleFadeOutCurve = 0x0f;  // codes 1, 2, 3
inline constexpr std::uint32_t kRuleFadeInCurve = 0xf0;   // codes 0x10, 0x20, 0x30
