// The stage parameter tables (game/stage/stage_param_format.h): ten sections of fixed-size records.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/stage/stage_param_format.h"
#include "tools/content/archive_writer.h"

namespace content {

// A zone camera record (section 4).
struct SStageZoneRecord {
    std::int8_t key = 0;
    std::int8_t type = 0;
    float yaw = 0.0f;
    float distance = 0.0f;
    float height = 0.0f;
    float yawValues[3] = {};
    float point[3] = {};
    float focusValues[2] = {};
    float focusValue = 0.0f;
    float minPitch = -90.0f;
    float maxPitch = 90.0f;
};

// A map object's camera zone record (section 5).
struct SStageCameraZoneRecord {
    std::uint8_t key = 0;
    std::int8_t type = 0;
    std::uint8_t priority = 0;
    float yaw = 0.0f;
    float value1 = 0.0f;
    float value2 = 0.0f;
    float offsets[3] = {};
    float point[3] = {};
    std::uint32_t lineWords[3] = {};
    float minPitch = -90.0f;
    float maxPitch = 90.0f;
};

// The sample stage's one camera zone (record 0 of section 5, priority 120): a line camera from a point high
// above the corner where the sample's camera-zone object stands (SSampleStage::kCameraZone).
inline constexpr float kSampleCameraZonePoint[3] = {1000.0f, 1500.0f, 1000.0f};

// A map objects' LOD record (section 2): the flag byte and the distances t0 (unused), t1 and t2.
struct SMapObjectLodRecord {
    std::uint8_t flags = 0;
    float distances[3] = {};
};

// The sample stage's LOD records: record 0 drops a part to level 1 at 4,000 and level 2 at 9,000; record 1
// (flagged) at 6,000 and 15,000.
inline constexpr SMapObjectLodRecord kSampleLodRecords[2] = {{0, {0.0f, 4000.0f, 9000.0f}},
                                                             {1, {0.0f, 6000.0f, 15000.0f}}};

// A per-stage settings row (section 6).
struct SStageSettingsRow {
    struct SAreaGroup {
        std::int16_t keys[2] = {-1, -1};
        std::int8_t values[2] = {};
    };
    std::uint8_t sky = 0;
    std::int32_t water = 0;
    std::array<SAreaGroup, SStageSettingsLayout::kAreaKinds> areas = {};
    std::int16_t windAngle = -1;
    std::int8_t windStrength = 0;
    float skyValue1 = 0.0f;
    float skyValue2 = 30.0f;
};

// Stage 0's settings row: the stage has a sky and water, area kind 1 (variant 0) shows the stage effect of
// key 0, and the wind blows along angle index 2 with strength 3.
inline constexpr std::int16_t kSampleAreaEffectKey = 0;
inline constexpr std::int16_t kSampleWindAngle = 2;
inline constexpr std::int8_t kSampleWindStrength = 3;
// Stage 0's sky values (offsets 52 and 56).
inline constexpr float kSampleSkyValue1 = 0.5f;
inline constexpr float kSampleSkyValue2 = 40.0f;

std::vector<std::uint8_t> WriteStageZoneRecord(const SStageZoneRecord& zone);
std::vector<std::uint8_t> WriteStageCameraZoneRecord(const SStageCameraZoneRecord& zone);
std::vector<std::uint8_t> WriteStageSettingsRow(const SStageSettingsRow& row);
std::vector<std::uint8_t> WriteMapObjectLodRecord(const SMapObjectLodRecord& lod);

// The file from each section's bytes (fewer than ten sections leave the rest missing); the offsets count
// from the file's start.
std::vector<std::uint8_t> WriteStageParamTable(const std::vector<std::vector<std::uint8_t>>& sections);

// The sample tree's table: one zeroed record in each section read by other subsystems, the sample LOD
// records, a zone record of each type, the sample camera zone, and 32 settings rows, stage 0's with area values.
std::vector<std::uint8_t> SampleStageParamTable();
void AddSampleStageParams(ArchiveContent& archives);

}  // namespace content
