// The stage camera table (file 14590), with the game database's header (a u32 record count in 16 bytes); its
// 64-byte records belong to the camera code. The stage tables 14543 + s are the lighting presets
// (game/stage/lighting_preset_format.h).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kStageCameraTableFileId = 14590;
inline constexpr std::uint32_t kStageCameraRecordBytes = 64;
