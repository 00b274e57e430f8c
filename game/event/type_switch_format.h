// Type switch files (archive file 5859 for the mission event condition types, 5860 for the action types),
// little-endian: a 32-bit record count n, then one 16-byte record per type from type 0 on. Byte 14 of a
// record is the type's switch (1 on); the other bytes are not read. Types from n on are off.
#pragma once

#include <cstdint>

struct STypeSwitchFileLayout {
    static constexpr std::uint32_t kConditionFileId = 5859;
    static constexpr std::uint32_t kActionFileId = 5860;
    // Condition types 0 to 84, action types 0 to 214: a file with more records is refused.
    static constexpr std::uint32_t kConditionTypes = 85;
    static constexpr std::uint32_t kActionTypes = 215;

    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kRecords = 4;
    static constexpr std::uint32_t kRecordBytes = 16;
    static constexpr std::uint32_t kSwitch = 14;
    static constexpr std::uint8_t kOn = 1;
};
