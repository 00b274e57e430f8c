// The event scene's own files, little-endian. Read by game/scene/event_scene_files.cpp.
//
// Scene file (archive file kFileBase + scene id): u32 count, then count entries of 8 bytes {u32 offset from the
// file start, u32 unused}. Entry k (k < kStreams) is command stream k's section (event_stream_format.h); the
// section runs from its offset to the next higher entry offset or the file's end and must hold at least a
// section header. Entries past the third are ignored; a missing or bad entry leaves its stream inactive.
//
// Caption text file (one per interface language, at most kMaxBytes): u32 count, then count entries of 8 bytes
// {u32 unused, u32 offset of a zero-terminated UTF-8 string from the file start}. Up to kMaxTexts texts; a
// text outside the file or without its terminator reads as empty, as does an index past the count.
//
// Caption timing file (file kFileBase + row value): u32 count, 12 unused bytes, then count entries of 20 bytes
// {u32 startFrame, u32 durationFrames, u32 textIndex, u32 hold, u32 delayFrames}, in start order.
//
// Placement marker file (file kFile): u32 groupCount (below kMaxGroups), then groupCount entries of 8 bytes
// {u32 offset, u32 unused}; group g's data lies at 4 + 8 x groupCount + offset: u32 markerCount (at most
// kMaxMarkers), then markerCount markers of 16 bytes {s32 x, s32 y, s32 z, s32 yaw in degrees}. A group per
// stage group.
#pragma once

#include <cstdint>

struct SEventSceneFileLayout {
    static constexpr std::uint32_t kFileBase = 14599;
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kEntryOffset = 0;
    static constexpr std::int32_t kStreams = 3;
};

struct SCaptionTextLayout {
    // English (and any other language), French, Italian, German, Spanish.
    static constexpr std::uint32_t kFiles[5] = {16705, 16806, 16907, 17008, 17109};
    static constexpr std::uint32_t kMaxBytes = 32768;
    static constexpr std::uint32_t kMaxTexts = 1024;
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kEntryString = 4;
};

struct SCaptionTimingLayout {
    static constexpr std::uint32_t kFileBase = 14841;
    static constexpr std::uint16_t kNone = 999;
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kEntries = 16;
    static constexpr std::uint32_t kEntryBytes = 20;
    static constexpr std::uint32_t kStartFrame = 0;
    static constexpr std::uint32_t kDurationFrames = 4;
    static constexpr std::uint32_t kTextIndex = 8;
    static constexpr std::uint32_t kHold = 12;
    static constexpr std::uint32_t kDelayFrames = 16;
};

struct SPlacementMarkerLayout {
    static constexpr std::uint32_t kFile = 14595;
    static constexpr std::uint32_t kMaxGroups = 31;
    static constexpr std::uint32_t kGroupSlots = 32;
    static constexpr std::uint32_t kMaxMarkers = 15;
    static constexpr std::uint32_t kGroupCount = 0;
    static constexpr std::uint32_t kGroups = 4;
    static constexpr std::uint32_t kGroupEntryBytes = 8;
    static constexpr std::uint32_t kMarkerBytes = 16;
};

// The scene's other files: the motion segment files (kMotionFileBase + the row's value), the sound bank of
// scene s (header kBankHeaderBase + 2s, data kBankDataBase + 2s; scenes from kBankSharedFrom on use bank
// kBankShared) and the caption banner's picture and layout.
struct SEventSceneFiles {
    static constexpr std::uint32_t kMotionFileBase = 14720;
    static constexpr std::uint32_t kBankHeaderBase = 17210;
    static constexpr std::uint32_t kBankDataBase = 17211;
    static constexpr std::int32_t kBankSharedFrom = 94;
    static constexpr std::int32_t kBankShared = 51;
    static constexpr std::uint32_t kBannerPicture = 12946;
    static constexpr std::uint32_t kBannerLayout = 12948;
};

// The character substitution table of the game database: u32 count, then from byte 16 entries of 8 bytes
// {u8 tag, u8 mode, u16 key, u16 from, u16 to}. An entry of mode 1 applies only to scenes of kind 1; a scene
// row lists up to six tags whose entries it leaves out. Entries past the table's end are not read.
struct SCharacterSubstitutionLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kEntries = 16;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kTag = 0;
    static constexpr std::uint32_t kMode = 1;
    static constexpr std::uint32_t kKey = 2;
    static constexpr std::uint32_t kFrom = 4;
    static constexpr std::uint32_t kTo = 6;
    static constexpr std::uint8_t kModeAnchoredOnly = 1;
};
