/*
 * Turns typed stage parameter structs into the fixed-size records of their sections, then joins
 * the sections into one table file. Each record writer starts from a zero-filled buffer of its
 * section's record size and patches fields in at the layout's offsets, so bytes that no field
 * covers stay zero. Records of one section are concatenated, and WriteStageParamTable puts a count
 * and an offset list in front of the sections. SampleStageParamTable runs that whole path on fixed
 * sample values, and AddSampleStageParams files the result under the table's file id.
 */
#include "tools/content/stage_param_writer.h"

#include <cstring>

namespace content {

namespace {

// The argument's type sets how many bytes are overwritten, so changing a struct field's type also
// changes the record. The buffer is not grown: offset + sizeof(T) must already lie inside out.
template <class T>
void Put(std::vector<std::uint8_t>& out, std::uint32_t offset, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // The game's files are little-endian, like the hosts the writers run on.
    std::memcpy(out.data() + offset, bytes, sizeof(T));
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

// A default-constructed zone is not an all-zero record, because its pitch limits are written as
// -90 and 90.
std::vector<std::uint8_t> WriteStageZoneRecord(const SStageZoneRecord& zone) {
    using L = SStageZoneLayout;
    std::vector<std::uint8_t> out(kStageParamRecordBytes[kStageZoneSection], 0);
    Put(out, L::kKey, zone.key);
    Put(out, L::kType, zone.type);
    Put(out, L::kYaw, zone.yaw);
    Put(out, L::kDistance, zone.distance);
    Put(out, L::kHeight, zone.height);
    for (std::uint32_t i = 0; i < 3; ++i) {
        Put(out, L::kYawValues + 4 * i, zone.yawValues[i]);
        Put(out, L::kPoint + 4 * i, zone.point[i]);
    }
    Put(out, L::kFocusValues, zone.focusValues[0]);
    Put(out, L::kFocusValues + 4, zone.focusValues[1]);
    Put(out, L::kFocusValue, zone.focusValue);
    Put(out, L::kMinPitch, zone.minPitch);
    Put(out, L::kMaxPitch, zone.maxPitch);
    return out;
}

std::vector<std::uint8_t> WriteStageCameraZoneRecord(const SStageCameraZoneRecord& zone) {
    using L = SStageCameraZoneLayout;
    std::vector<std::uint8_t> out(kStageParamRecordBytes[kStageCameraZoneSection], 0);
    Put(out, L::kKey, zone.key);
    Put(out, L::kType, zone.type);
    Put(out, L::kPriority, zone.priority);
    Put(out, L::kYaw, zone.yaw);
    Put(out, L::kValue1, zone.value1);
    Put(out, L::kValue2, zone.value2);
    for (std::uint32_t i = 0; i < 3; ++i) {
        Put(out, L::kOffsets + 4 * i, zone.offsets[i]);
        Put(out, L::kPoint + 4 * i, zone.point[i]);
        Put(out, L::kLineWords + 4 * i, zone.lineWords[i]);
    }
    Put(out, L::kMinPitch, zone.minPitch);
    Put(out, L::kMaxPitch, zone.maxPitch);
    return out;
}

std::vector<std::uint8_t> WriteStageSettingsRow(const SStageSettingsRow& row) {
    using L = SStageSettingsLayout;
    std::vector<std::uint8_t> out(kStageParamRecordBytes[kStageSettingsSection], 0);
    out[L::kSky] = row.sky;
    Put(out, L::kWater, row.water);
    for (std::uint32_t k = 0; k < L::kAreaKinds; ++k) {
        // Each area kind has its own group, kAreaGroupBytes apart. Inside it the two 16-bit keys
        // sit at +0 and +2, and the two one-byte values sit side by side from kAreaValues.
        const std::uint32_t group = L::kAreaGroups + L::kAreaGroupBytes * k;
        Put(out, group, row.areas[k].keys[0]);
        Put(out, group + 2, row.areas[k].keys[1]);
        Put(out, group + L::kAreaValues, row.areas[k].values[0]);
        Put(out, group + L::kAreaValues + 1, row.areas[k].values[1]);
    }
    Put(out, L::kWindAngle, row.windAngle);
    Put(out, L::kWindStrength, row.windStrength);
    Put(out, L::kSkyValue1, row.skyValue1);
    Put(out, L::kSkyValue2, row.skyValue2);
    return out;
}

std::vector<std::uint8_t> WriteMapObjectLodRecord(const SMapObjectLodRecord& lod) {
    using L = SStageLodLayout;
    std::vector<std::uint8_t> out(kStageParamRecordBytes[kStageLodSection], 0);
    Put(out, L::kFlags, lod.flags);
    for (std::uint32_t i = 0; i < 3; ++i) Put(out, L::kDistances + 4 * i, lod.distances[i]);
    return out;
}

// Two sections of 8 and 4 bytes give a 12-byte front part (the count and two offsets), offsets 12
// and 20, and a file of 24 bytes.
std::vector<std::uint8_t> WriteStageParamTable(const std::vector<std::vector<std::uint8_t>>& sections) {
    const auto count = static_cast<std::uint32_t>(sections.size());
    std::vector<std::uint8_t> out(4 + 4 * count, 0);
    Put(out, 0, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The current size is where the next section will begin, so it has to be recorded before
        // the append. An empty section gets the same offset as the one after it.
        Put(out, 4 + 4 * i, static_cast<std::uint32_t>(out.size()));
        Append(out, sections[i]);
    }
    return out;
}

std::vector<std::uint8_t> SampleStageParamTable() {
    std::vector<std::vector<std::uint8_t>> sections(kStageParamSectionCount);
    // Every section starts with one zeroed record. The sections filled below are cleared or
    // assigned first, so that this placeholder does not stay in front as their record 0.
    for (std::uint32_t i = 0; i < kStageParamSectionCount; ++i)
        sections[i].assign(kStageParamRecordBytes[i], 0);

    sections[kStageLodSection].clear();
    for (const SMapObjectLodRecord& lod : kSampleLodRecords)
        Append(sections[kStageLodSection], WriteMapObjectLodRecord(lod));

    // Zone 0 is where a player outside every zone stands: no request.
    sections[kStageZoneSection].clear();
    SStageZoneRecord orbit;
    orbit.key = 1;
    orbit.type = 1;
    orbit.distance = 300.0f;
    orbit.height = 400.0f;
    // Copied from orbit, so it keeps the distance of 300 and the height of 400; only the key, type
    // and yaw differ.
    SStageZoneRecord fixedYaw = orbit;
    fixedYaw.key = 2;
    fixedYaw.type = 2;
    fixedYaw.yaw = 90.0f;
    // Starts from the defaults rather than from orbit, so its distance and height stay 0.
    SStageZoneRecord focus;
    focus.key = 3;
    focus.type = 3;
    focus.point[0] = 5000.0f;
    focus.point[2] = 5000.0f;
    focus.focusValues[0] = 800.0f;
    focus.focusValues[1] = 200.0f;
    focus.focusValue = 1.0f;
    SStageZoneRecord point = focus;
    point.key = 4;
    point.type = 4;
    // The default zone goes first, so each record's index equals its key, 0 to 4.
    for (const SStageZoneRecord& zone : {SStageZoneRecord{}, orbit, fixedYaw, focus, point})
        Append(sections[kStageZoneSection], WriteStageZoneRecord(zone));

    SStageCameraZoneRecord line;
    line.key = 1;
    line.type = 3;
    line.priority = 120;
    for (std::uint32_t i = 0; i < 3; ++i) line.point[i] = kSampleCameraZonePoint[i];
    sections[kStageCameraZoneSection] = WriteStageCameraZoneRecord(line);

    sections[kStageSettingsSection].clear();
    // One row is written per stage, so the row index is the stage number. Rows after the first
    // keep the struct's defaults, which are not all zero: area keys and wind angle are -1 and
    // skyValue2 is 30.
    for (std::uint32_t stage = 0; stage < kStageSettingsRows; ++stage) {
        SStageSettingsRow row;
        if (stage == 0) {
            // Each kind gets a different first value (kind 0 gets 1, kind 1 gets 2), so a mix-up
            // between groups shows in the data.
            for (std::uint32_t k = 0; k < SStageSettingsLayout::kAreaKinds; ++k)
                row.areas[k].values[0] = static_cast<std::int8_t>(k + 1);
            // Needed even though the key is 0, because an unset key is written as -1.
            row.areas[0].keys[0] = kSampleAreaEffectKey;
            row.windAngle = kSampleWindAngle;
            row.windStrength = kSampleWindStrength;
            row.skyValue1 = kSampleSkyValue1;
            row.skyValue2 = kSampleSkyValue2;
            row.sky = 1;
            row.water = 1;
        }
        Append(sections[kStageSettingsSection], WriteStageSettingsRow(row));
    }
    return WriteStageParamTable(sections);
}

void AddSampleStageParams(ArchiveContent& archives) {
    archives[kStageParamFileId] = {SampleStageParamTable()};
}

}  // namespace content
