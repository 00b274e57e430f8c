// The gimmick event table (archive file 12915) and the gimmick state block of the mid-battle save,
// little-endian.
//
// Table: uint32 kind count N, then N uint32 offsets of the kind blocks from the start of the file (only the
// first 256 kinds are used). Kind block: uint32 unit count U, then U uint32 offsets of the unit records from
// the start of the kind block. Unit record: uint32 tag, uint32 skip count, uint8 unit kind, uint8 initial
// flags, uint8 condition count, uint8 action count, then the condition entries and the action entries,
// 32 bytes each (uint16 type, twelve uint16 parameters, 6 bytes not read).
//
// State block, at a position the stage save hands over (alignments are of the address in the save buffer;
// skipped bytes are neither written nor read):
//   2-aligned header of eight uint16 (variables 8, timers 8, controllers, permanent zones, tracks,
//   navigation changes, interaction entries, gauge entries); the 8 variables (int32); 4-aligned, 8 timers
//   {uint32 state, int32 counter}; one controller block per controller; per zone, 2-aligned {uint16 serial,
//   uint16 0xABCD, 32 bytes of its entry}; 4-aligned, the track records packed; per navigation change,
//   2-aligned six int16; per interaction entry, 4-aligned uint32; per gauge entry, 2-aligned
//   {int16 instance, uint8 part named, uint8 part}.
// Controller block: 2-aligned {uint16 unit count (0 while no unit started or finished), uint8 saved
//   effect slots, uint8 saved sound slots}; with units, 12 state bytes per unit and the 4 controller
//   variables; with effect slots, four 4-aligned records (int32 key, and unless it is -1, 36 bytes more);
//   with sound slots, four 4-aligned records (int32 key, and unless it is -1, 28 bytes more).
#pragma once

#include <cstdint>

struct SGimmickTableLayout {
    static constexpr std::uint32_t kFileId = 12915;
    static constexpr std::uint32_t kMaxKinds = 256;
    static constexpr std::uint32_t kKindCount = 0;
    static constexpr std::uint32_t kKindOffsets = 4;
    static constexpr std::uint32_t kUnitCount = 0;
    static constexpr std::uint32_t kUnitOffsets = 4;
    // The unit record.
    static constexpr std::uint32_t kTag = 0;
    static constexpr std::uint32_t kSkip = 4;
    static constexpr std::uint32_t kUnitKind = 8;
    static constexpr std::uint32_t kFlags = 9;
    static constexpr std::uint32_t kConditionCount = 10;
    static constexpr std::uint32_t kActionCount = 11;
    static constexpr std::uint32_t kEntries = 12;
    // A condition or action entry.
    static constexpr std::uint32_t kEntryBytes = 32;
    static constexpr std::uint32_t kType = 0;
    static constexpr std::uint32_t kParams = 2;
    static constexpr std::uint32_t kParamCount = 12;
    // A zone definition keeps a 32-bit word here.
    static constexpr std::uint32_t kZoneWord = 24;
};

struct SGimmickStateLayout {
    static constexpr std::uint32_t kVariables = 8;
    static constexpr std::uint32_t kTimers = 8;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kTimerBytes = 8;
    static constexpr std::uint32_t kUnitStateBytes = 12;
    static constexpr std::uint32_t kControllerVariables = 4;
    static constexpr std::uint32_t kSlots = 4;
    static constexpr std::uint32_t kEffectSlotBytes = 40;
    static constexpr std::uint32_t kSoundSlotBytes = 32;
    static constexpr std::uint32_t kZoneRecordBytes = 36;
    static constexpr std::uint16_t kZoneMark = 0xABCD;
    static constexpr std::uint32_t kZoneEntryBytes = 28;
    static constexpr std::uint32_t kTrackHeaderBytes = 9;
    static constexpr std::uint32_t kNavChangeBytes = 12;
    static constexpr std::uint32_t kInteractionBytes = 4;
    static constexpr std::uint32_t kGaugeBytes = 4;
    // Unit state bytes.
    static constexpr std::uint32_t kUnitStatus = 1;
    static constexpr std::uint32_t kUnitKind = 4;
    static constexpr std::uint32_t kUnitFlags = 8;
    static constexpr std::uint32_t kUnitResult = 9;
    static constexpr std::uint32_t kUnitCursor = 10;

    // The payload bytes of a saved track of the action type that started it; 0 for a type no track has.
    static constexpr std::uint32_t TrackPayloadBytes(std::uint32_t type) {
        switch (type) {
            case 5: return 92;
            case 10: return 24;
            case 11: return 20;
            case 12: return 100;
            case 25: return 8;
            case 27: return 36;
            case 34: return 24;
            case 41: return 12;
            case 42: return 24;
            case 51: return 16;
            case 52: return 32;
            case 54: return 14;
            default: return 0;
        }
    }
};

// The gimmick path file (archive file 3213 + stage index; 3213 from stage 32 on):
//   uint32 path count, 12 bytes not read; the paths one after the other. A path: uint32 point count, 12 bytes
//   not read, its point records. A point record, 32 bytes: uint32 x, y, z (world units), uint32 kind (0
//   straight, 1 curved), 16 bytes not read. A curved point's record is followed by its curve block: uint32 n
//   (at least 3), 12 bytes not read, n control points of 16 bytes (uint32 x, y, z, 4 bytes not read).
struct SGimmickPathLayout {
    static constexpr std::uint32_t kFileId = 3213;
    static constexpr std::int32_t kStageLimit = 32;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kPathHeaderBytes = 16;
    static constexpr std::uint32_t kPointBytes = 32;
    static constexpr std::uint32_t kPointKind = 12;
    static constexpr std::uint32_t kCurveHeaderBytes = 16;
    static constexpr std::uint32_t kControlPointBytes = 16;
    static constexpr std::uint32_t kStraight = 0;
    static constexpr std::uint32_t kCurved = 1;
    static constexpr std::uint32_t kMinControlPoints = 3;
};
