// Lighting preset files (game/stage/lighting_preset_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "game/stage/lighting_preset_format.h"

namespace content {

// One 944-byte preset as 236 words, all zero until set.
struct SLightingPreset {
    std::array<std::uint32_t, kLightingPresetBytes / 4> words{};

    // The floats from the byte offset on (an offset from SLightingPresetLayout).
    void SetFloats(std::uint32_t offset, std::initializer_list<float> values);
    void SetWord(std::uint32_t offset, std::uint32_t value);
    float GetFloat(std::uint32_t offset) const;
};

// A preset whose every read field holds a finite value made from the seed, with unit light directions and a
// fog block of its own; presets of different seeds differ in every blended field.
SLightingPreset MakeLightingPreset(float seed);

// The file: the count, three zero words, then the presets.
std::vector<std::uint8_t> WriteLightingPresets(const std::vector<SLightingPreset>& presets);

}  // namespace content
