// The sample effects: a one-container fountain whose controller carries a box emission shape and whose sprite
// emitter spawns particles in it (placed, thrown upward, coloured, fading and growing with age), a
// two-container effect whose second container starts later, and an empty effect. Tests load them; the
// effect manager's list files will wrap them once that manager reads effects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/effect_image_builder.h"

namespace content {

struct SampleEffect {
    std::string name;
    std::vector<std::uint8_t> file;
};

std::vector<SampleEffect> BuildSampleEffects();

// Where the fountain's sprite particles keep their attributes (a 176-byte particle of layout 0).
namespace sample_fountain {
inline constexpr std::uint32_t kStride = 176;
inline constexpr std::int32_t kPosition = 80;   // slot 6, the draw command's position
inline constexpr std::int32_t kVelocity = 128;  // slot 10
inline constexpr std::int32_t kSize = 52;       // slot 33: the sprite's width
inline constexpr std::int32_t kHeight = 56;
inline constexpr std::int32_t kAlpha = 164;     // slot 39
inline constexpr std::int32_t kLife = 104;
inline constexpr std::int32_t kAge = 108;       // the frame clock
inline constexpr std::int32_t kMass = 168;      // slot 28
inline constexpr std::int32_t kDrag = 172;      // slot 29
inline constexpr float kLifeSeconds = 2.0f;
inline constexpr float kGravity = -9.8f;
inline constexpr std::uint32_t kBlockParticles = 16;
// The template's colour: blue, green, red, alpha.
inline constexpr std::uint8_t kColour[4] = {255, 200, 120, 255};
// The controller's rate per second, and its box: edge lengths.
inline constexpr float kRate = 30.0f;
inline constexpr float kBox[3] = {0.5f, 0.1f, 0.5f};
// Billboards added by alpha, writer row 0, texture 0 of the effect's list.
inline constexpr SpriteCommand kCommand = {0, 0, 1, 0, 0, 0};
}  // namespace sample_fountain

}  // namespace content
