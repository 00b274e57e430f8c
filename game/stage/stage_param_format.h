// The stage parameter tables (one file shared by every stage), little-endian: {u32 count n, n u32 offsets
// from the file's start}; section i runs from its offset to the next one's, the last to the file's end.
// Each of the ten sections is an array of fixed-size records.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kStageParamFileId = 12914;
inline constexpr std::uint32_t kStageParamSectionCount = 10;
inline constexpr std::uint32_t kStageParamRecordBytes[kStageParamSectionCount] = {16, 16, 16, 8, 72,
                                                                                  72, 64, 48, 32, 16};

// Section 2: the map objects' LOD records (MapObjectLodRecord): a flag byte (bit 0 the LOD flag the part
// list passes on), then the distances t0 (unused), t1 and t2 at which a part drops to LOD level 1 and 2.
inline constexpr std::uint32_t kStageLodSection = 2;
struct SStageLodLayout {
    static constexpr std::uint32_t kFlags = 0;      // u8
    static constexpr std::uint32_t kDistances = 4;  // f32 x 3
};
static_assert(SStageLodLayout::kDistances + 12 <= kStageParamRecordBytes[kStageLodSection]);

// Section 4: the zone camera records.
inline constexpr std::uint32_t kStageZoneSection = 4;
struct SStageZoneLayout {
    static constexpr std::uint32_t kKey = 0;             // i8
    static constexpr std::uint32_t kType = 1;            // i8: 1 orbit, 2 fixed yaw, 3 focus, 4 point
    static constexpr std::uint32_t kYaw = 4;             // f32 degrees (type 2)
    static constexpr std::uint32_t kDistance = 8;        // f32 (types 1, 2)
    static constexpr std::uint32_t kHeight = 12;         // f32 (types 1, 2)
    static constexpr std::uint32_t kYawValues = 16;      // f32 x 3 (type 2)
    static constexpr std::uint32_t kPoint = 28;          // f32 x 3 (types 3, 4)
    static constexpr std::uint32_t kFocusValues = 40;    // f32 x 2 (type 3)
    static constexpr std::uint32_t kFocusValue = 48;     // f32 (type 3)
    static constexpr std::uint32_t kMinPitch = 52;       // f32 degrees; -90: none (type 1)
    static constexpr std::uint32_t kMaxPitch = 56;       // f32 degrees; 90: none (type 1)
};
static_assert(SStageZoneLayout::kMaxPitch + 4 <= kStageParamRecordBytes[kStageZoneSection]);

// Section 5: the camera zones of map objects, selected by a zone object's zone data.
inline constexpr std::uint32_t kStageCameraZoneSection = 5;
struct SStageCameraZoneLayout {
    static constexpr std::uint32_t kKey = 0;        // u8; 27 marks the line camera that one view alone takes
    static constexpr std::uint32_t kType = 1;       // i8: 1..9, see stage_camera_zones.h
    static constexpr std::uint32_t kPriority = 3;   // u8
    static constexpr std::uint32_t kYaw = 4;        // f32 degrees
    static constexpr std::uint32_t kValue1 = 8;     // f32: distance
    static constexpr std::uint32_t kValue2 = 12;    // f32: height
    static constexpr std::uint32_t kOffsets = 16;   // f32 x 3
    static constexpr std::uint32_t kPoint = 28;     // f32 x 3
    static constexpr std::uint32_t kLineWords = 40;  // u32 x 3, handed to the line camera as they stand
    static constexpr std::uint32_t kMinPitch = 52;  // f32 degrees; -90: none
    static constexpr std::uint32_t kMaxPitch = 56;  // f32 degrees; 90: none
};
static_assert(SStageCameraZoneLayout::kMaxPitch + 4 <= kStageParamRecordBytes[kStageCameraZoneSection]);

// Section 6: one 64-byte settings row per stage index (0..31; a larger index reads row 0).
inline constexpr std::uint32_t kStageSettingsSection = 6;
inline constexpr std::uint32_t kStageSettingsRows = 32;
struct SStageSettingsLayout {
    // u8 sky flag; s32 water flag (0: no water).
    static constexpr std::uint32_t kSky = 1;
    static constexpr std::uint32_t kWater = 4;
    // Area kind k (1..6) at kAreaGroups + 6 (k - 1): s16 effect key of variant 0 and of variant 1 (-1: none),
    // then the s8 area value of variant 0 and of variant 1.
    static constexpr std::uint32_t kAreaGroups = 8;
    static constexpr std::uint32_t kAreaGroupBytes = 6;
    static constexpr std::uint32_t kAreaValues = 4;
    static constexpr std::uint32_t kAreaKinds = 6;
    static constexpr std::uint32_t kWindAngle = 44;     // s16; -1: no wind
    static constexpr std::uint32_t kWindStrength = 48;  // s8
    static constexpr std::uint32_t kSkyValue1 = 52;     // f32
    static constexpr std::uint32_t kSkyValue2 = 56;     // f32
};
static_assert(SStageSettingsLayout::kSkyValue2 + 4 <= kStageParamRecordBytes[kStageSettingsSection]);
