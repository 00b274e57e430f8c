/*
 * Holds a lighting preset as raw 32-bit words addressed by byte offset, with floats stored as
 * their bit patterns. MakeLightingPreset derives a repeatable preset from a seed, filling every
 * word before overwriting chosen fields, and WriteLightingPresets writes presets little-endian
 * behind a count.
 */
#include "tools/content/lighting_preset_writer.h"

#include <bit>
#include <cmath>

namespace content {

void SLightingPreset::SetFloats(std::uint32_t offset, std::initializer_list<float> values) {
    std::uint32_t word = offset / 4;
    for (float value : values) {
        // Values past the end are dropped, not treated as an error; GetFloat likewise returns 0
        // there.
        if (word < words.size()) words[word] = std::bit_cast<std::uint32_t>(value);
        ++word;
    }
}

void SLightingPreset::SetWord(std::uint32_t offset, std::uint32_t value) {
    if (offset / 4 < words.size()) words[offset / 4] = value;
}

float SLightingPreset::GetFloat(std::uint32_t offset) const {
    return offset / 4 < words.size() ? std::bit_cast<float>(words[offset / 4]) : 0.0f;
}

// With seed 1, words 0 and 1 start as 0.1 and 0.15; the pattern repeats every seven words.
SLightingPreset MakeLightingPreset(float seed) {
    using L = SLightingPresetLayout;
    SLightingPreset preset;
    // Every word gets a small value of its own first; directions and flags are set over it.
    for (std::uint32_t i = 0; i < preset.words.size(); ++i)
        preset.words[i] = std::bit_cast<std::uint32_t>(seed * 0.1f + static_cast<float>(i % 7) * 0.05f);
    const float angle = seed * 0.7f;
    // The 0.6 here and the -0.8 below give a unit vector for any angle, as 0.36 + 0.64 = 1.
    const float x = std::cos(angle) * 0.6f;
    const float z = std::sin(angle) * 0.6f;
    for (std::uint32_t offset : {L::kSet0Light0Direction, L::kSet0Light1Direction, L::kLight0Direction,
                                 L::kLight1Direction})
        preset.SetFloats(offset, {x, -0.8f, z});
    preset.SetWord(L::kF1, seed > 0.5f ? 1u : 0u);
    preset.SetWord(L::kF2, 0u);
    // The fifth value, at byte 16, is only a placeholder for the integer set next, so this call
    // must come first.
    preset.SetFloats(L::kFog, {0.2f * seed, 0.3f, 0.4f, 1.0f, 0.0f, 1000.0f + 500.0f * seed, 20000.0f, 1.0f});
    // The fog formula is a word.
    preset.SetWord(L::kFog + 16, 1u);
    return preset;
}

std::vector<std::uint8_t> WriteLightingPresets(const std::vector<SLightingPreset>& presets) {
    std::vector<std::uint8_t> image(kLightingPresetHeaderBytes + presets.size() * kLightingPresetBytes);
    const auto put = [&image](std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) image[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
    };
    put(SLightingPresetLayout::kCount, static_cast<std::uint32_t>(presets.size()));
    // Presets are spaced by kLightingPresetBytes, so a preset's words must not exceed that size.
    for (std::size_t p = 0; p < presets.size(); ++p)
        for (std::size_t w = 0; w < presets[p].words.size(); ++w)
            put(kLightingPresetHeaderBytes + p * kLightingPresetBytes + 4 * w, presets[p].words[w]);
    return image;
}

}  // namespace content
