// Stage tables (archive files 14543 + i): a 16-byte head whose first word is the record count, then
// records of 944 bytes. The stage camera table (file 14590) has the same head; its records belong to the
// camera code.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

inline constexpr std::uint32_t kStageTableFileId = 14543;
inline constexpr std::uint32_t kStageCameraTableFileId = 14590;
inline constexpr std::uint32_t kStageRecordBytes = 944;
inline constexpr std::uint32_t kStageCameraRecordBytes = 64;

// count stage records; byte j of record i holds (seed + i + j) & 0xFF, so that records differ.
std::vector<std::uint8_t> WriteStageTable(std::uint32_t count, std::uint8_t seed);
// count zeroed camera records.
std::vector<std::uint8_t> WriteStageCameraTable(std::uint32_t count);

}  // namespace content
