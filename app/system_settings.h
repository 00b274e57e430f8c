// The fifteen display and game settings, kept as REG_DWORD values under the current user's key
// "Software\ZRF\Varnholt\System": read at start (with computed defaults on a first start), written back at
// once, and written again by the settings screens.
#pragma once

#include <cstdint>

enum ESetting : int {
    kSettingResolution,  // row of the display-mode table
    kSettingMovieMode,
    kSettingTexFilter,
    kSettingSetting,
    kSettingDispUnit,
    kSettingFog,
    kSettingLod,
    kSettingMipLevel,
    kSettingShadow,
    kSettingShader,
    kSettingWindowMode,  // 1 windowed, otherwise full screen
    kSettingVsync,       // 0: 60 fps, step up to 0.05 s; 1: 30 fps; 2: 60 fps, fixed step
    kSettingPostEffect,
    kSettingLanguage,
    kSettingRegion,
    kSettingCount
};

struct SSettingInfo {
    const char* name;
    std::uint32_t defaultValue;
    // Exclusive: a stored value at or above it reads as the default and is not written.
    std::uint32_t limit;
};

inline constexpr SSettingInfo kSettingInfo[kSettingCount] = {
    {"Resolution", 3, 11}, {"MovieMode", 0, 2}, {"TexFilter", 1, 3},  {"Setting", 1, 4},  {"DispUnit", 1, 3},
    {"Fog", 1, 3},         {"LOD", 1, 3},       {"MipLevel", 1, 3},   {"Shadow", 0, 2},   {"Shader", 1, 3},
    {"WindowMode", 0, 2},  {"Vsync", 0, 3},     {"PostEffect", 0, 2}, {"Language", 0, 7}, {"Region", 2, 4},
};

inline constexpr const char* kSettingsSubKey = "System";

struct CSystemSettings {
    std::uint32_t values[kSettingCount];
};

// Read directly by many subsystems; the program itself changes some (a failed display mode, the frame
// rate switch).
inline CSystemSettings SystemSettings = {{3, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 2}};

// Fills the fifteen values: the stored value when it is below its limit, the table default when it is not,
// and a computed default when it is missing. Reads the desktop's aspect class from the window.
void LoadSettings();
// Writes every value below its limit; a failed write is ignored.
void SaveSettings();

// 1 when the value was written under "Software\ZRF\Varnholt\<subKey>".
int WriteRegistryDword(std::uint32_t value, const char* valueName, const char* subKey);
// 1 when the value was read.
int ReadRegistryDword(const char* valueName, const char* subKey, std::uint32_t* value);
