// Mission files and sub-mission files, little-endian. A word not read, then a table of section
// descriptors: section k is two 32-bit words at 4 + 8k, its offset from the file start and its length in
// bytes. Sections 0 to 4 are the record lists of the file's stage set-up (officers, gates, objects, areas,
// team objects); sections 5 and 6 are text blocks (messages, speech), section 8 the speech voice table and
// section 10 the event group block.
#pragma once

#include <cstdint>

// Archive file ids: a language base (English or other, French, Italian, German, Spanish) plus the
// stage-file number (mission files) or the sub-mission number (sub-mission files).
inline constexpr std::uint32_t kMissionFileLanguageBases[5] = {6860, 7858, 8856, 9854, 10852};
inline constexpr std::uint32_t kSubMissionFileLanguageBases[5] = {7359, 8357, 9355, 10353, 11351};
// Stage-file numbers in this range come from a downloadable-content package when one holds them.
inline constexpr std::uint32_t kMissionFirstPackageNumber = 60;
inline constexpr std::uint32_t kMissionLastPackageNumber = 109;
// A scenario package's directory (u32 words at the start of its file) holds the offset of the mission file of
// language column c (0 to 4, in the order of the bases above) in word 9 + c and its size in word 41 + c.
inline constexpr std::uint32_t kMissionPackageOffsetWord = 9;
inline constexpr std::uint32_t kMissionPackageSizeWord = 41;

struct SMissionFileLayout {
    static constexpr std::uint32_t kSectionTable = 4;
    static constexpr std::uint32_t kSectionDescriptorBytes = 8;
    static constexpr std::uint32_t kSectionCount = 11;
    // The smallest file whose descriptor table holds every section read here.
    static constexpr std::uint32_t kHeaderBytes = kSectionTable + kSectionCount * kSectionDescriptorBytes;

    static constexpr std::uint32_t kSectionOfficers = 0;
    static constexpr std::uint32_t kSectionGates = 1;
    static constexpr std::uint32_t kSectionObjects = 2;
    static constexpr std::uint32_t kSectionAreas = 3;
    static constexpr std::uint32_t kSectionTeamObjects = 4;
    static constexpr std::uint32_t kSectionMessages = 5;
    static constexpr std::uint32_t kSectionSpeech = 6;
    static constexpr std::uint32_t kSectionVoices = 8;
    static constexpr std::uint32_t kSectionEvents = 10;
};

// Sections 0 to 4: a 32-bit record count, then 64-byte records, each beginning with a 16-bit key and a
// 16-bit sub-key that name the stage layout record (game/battle/stage_layout_format.h) it fills in.
struct SMissionRecordListLayout {
    static constexpr std::uint32_t kListCount = 5;
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kRecords = 4;
    static constexpr std::uint32_t kRecordBytes = 64;
    static constexpr std::uint32_t kCapacities[kListCount] = {128, 128, 128, 32, 64};
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kSubKey = 2;
};

// Section 0: an officer.
struct SMissionOfficerRecord {
    static constexpr std::uint32_t kCharacter = 4;  // u16; kMissionBuilderCharacter: the setup builder's pick
    static constexpr std::uint32_t kByte6 = 6;
    static constexpr std::uint32_t kSide = 8;  // u16
    // The same u16 as the set-up builder reads it: a placeholder's slot category (above 5: the category of the
    // placeholder officer's own character; 12: a leader slot).
    static constexpr std::uint32_t kSlot = 8;
    static constexpr std::uint32_t kBytes10 = 10;  // five bytes at +10, +12, +14, +16, +18
    static constexpr std::uint32_t kByteCount = 5;
    static constexpr std::uint32_t kIds = 20;  // 16 u16 ids
    static constexpr std::uint32_t kIdCount = 16;
    static constexpr std::uint32_t kValue52 = 52;  // u16
    static constexpr std::uint32_t kValue54 = 54;  // u16
};
inline constexpr std::uint16_t kMissionBuilderCharacter = 1615;

// Section 1: a gate.
struct SMissionGateRecord {
    static constexpr std::uint32_t kState = 4;
    static constexpr std::uint32_t kPresent = 62;
};

// Section 2: a stage object.
struct SMissionObjectRecord {
    static constexpr std::uint32_t kKind = 4;
    static constexpr std::uint32_t kParameter = 6;
};

// Section 3: an area.
struct SMissionAreaRecord {
    static constexpr std::uint32_t kValues4 = 4;  // u16 at +4, +6, +8
    static constexpr std::uint32_t kOwnerSide = 10;
    static constexpr std::uint32_t kValues12 = 12;  // u16 at +12, +14
    static constexpr std::uint32_t kBytes18 = 18;   // bytes at +18, +20, +22
    static constexpr std::uint32_t kKinds = 24;     // four kind bytes at +24, +26, +28, +30
    static constexpr std::uint32_t kTriples = 42;   // three {u16, u16, u8} at +42, +48, +54
    static constexpr std::uint32_t kTripleBytes = 6;
    static constexpr std::uint32_t kTripleCount = 3;
};

// Section 4: a team object.
struct SMissionTeamObjectRecord {
    static constexpr std::uint32_t kSide = 4;   // u16
    static constexpr std::uint32_t kKinds = 6;  // four kind bytes at +6, +8, +10, +12
};
inline constexpr std::uint32_t kMissionKindValues = 4;

// Sections 5 and 6: a 32-bit count, then 8-byte entries whose first word is the offset of a zero-terminated
// text from the block start (the second word is not read).
struct SMissionTextBlockLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
};

// Section 8: a 32-bit count, then 4-byte entries whose first 16 bits (signed) are the voice id of speech
// line n.
struct SMissionVoiceTableLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 4;
};

// Section 10: a 32-bit event count n, then n 32-bit offsets of the event records from the block start.
struct SEventGroupBlockLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kOffsets = 4;
};

// An event record: 12 bytes, then nc condition entries and na action entries of 32 bytes each.
struct SEventRecordLayout {
    static constexpr std::uint32_t kParent = 0;       // 32-bit: index of the branch header, 0 or own = none
    static constexpr std::uint32_t kBlockLength = 4;  // 32-bit: events after a branch header in its body
    static constexpr std::uint32_t kKind = 8;         // 8-bit: 0-6 ordinary, 7 victory, 8 defeat; priority
    static constexpr std::uint32_t kFlags = 9;        // 8-bit: initial event flags
    static constexpr std::uint32_t kConditionCount = 10;
    static constexpr std::uint32_t kActionCount = 11;
    static constexpr std::uint32_t kEntries = 12;
    static constexpr std::uint32_t kEntryBytes = 32;
};

// A condition or action entry: a 16-bit type, then fifteen 16-bit parameters.
struct SEventEntryLayout {
    static constexpr std::uint32_t kType = 0;
    static constexpr std::uint32_t kParams = 2;
    static constexpr std::uint32_t kParamCount = 15;
};

// Initial event flags of a record (the low four bits); the upper four are set while the battle runs.
inline constexpr std::uint8_t kEventFlagSetup = 0x01;
inline constexpr std::uint8_t kEventFlagImmediate = 0x02;
inline constexpr std::uint8_t kEventFlagBranchHeader = 0x04;
inline constexpr std::uint8_t kEventFlagDisabled = 0x08;
inline constexpr std::uint8_t kEventFlagTriggered = 0x10;
inline constexpr std::uint8_t kEventFlagFired = 0x20;
inline constexpr std::uint8_t kEventFlagFinished = 0x40;
inline constexpr std::uint8_t kEventFlagRuntime80 = 0x80;

// Event kinds with a meaning of their own.
inline constexpr std::uint8_t kEventKindVictory = 7;
inline constexpr std::uint8_t kEventKindDefeat = 8;

// Condition types 254 and 255 group the following conditions (any of, all of).
inline constexpr std::uint16_t kConditionTypeAnyOf = 254;
inline constexpr std::uint16_t kConditionTypeAllOf = 255;
