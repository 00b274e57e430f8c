// Stage tables, archive files 14543 + i, with the game database's header (a u32 record count in 16 bytes),
// then 944-byte stage records. The stage camera table (file 14590) has the same header; its 64-byte
// records belong to the camera code.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kStageTableFileId = 14543;
inline constexpr std::uint32_t kStageCameraTableFileId = 14590;
inline constexpr std::uint32_t kStageRecordBytes = 944;
inline constexpr std::uint32_t kStageCameraRecordBytes = 64;
