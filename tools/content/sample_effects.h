// The sample effects: a one-container fountain whose controller carries a box emission shape and whose sprite
// emitter spawns particles in it (placed, thrown upward, coloured, fading and growing with age), a
// two-container effect whose second container starts later, an empty effect, and smoke that falls and turns
// in a vortex field, and sparks: short-lived emission points that each trail a spark and throw a small mesh,
// beside a chain of links drawn as one band. Tests load them; the effect manager's resource files wrap the
// fountain and the smoke.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/archive_writer.h"
#include "tools/content/effect_image_builder.h"

namespace content {

struct SampleEffect {
    std::string name;
    std::vector<std::uint8_t> file;
};

std::vector<SampleEffect> BuildSampleEffects();

// The effect manager's start files: the battle effects' list (5203: the fountain, then the smoke, one
// emitter each) and info (5199: the smoke gets its own copy per instance), slot 0's textures (5207) and its
// empty effect mesh container (5211), file 5198, which the manager keeps without reading, and the common
// unit effect definitions (5216), none yet. The sample stage (stage 0) has an effect list of its own (5429:
// the fountain, its first own effect, which the stage's first area shows), without an info file: each
// instance gets its own copy.
inline constexpr std::uint32_t kSampleKeptEffectFileId = 5198;
inline constexpr std::uint32_t kSampleStageEffectListId = 5429;
inline constexpr std::uint32_t kSampleBattleEffectInfoId = 5199;
inline constexpr std::uint32_t kSampleBattleEffectListId = 5203;
inline constexpr std::uint32_t kSampleSharedEffectTexturesId = 5207;
inline constexpr std::uint32_t kSampleSharedEffectMeshesId = 5211;
inline constexpr std::uint32_t kSampleCommonUnitEffectsId = 5216;
// The unit effect definitions of the sample units' model (5217 + model 1).
inline constexpr std::uint32_t kSampleUnitEffectsId = 5218;
// Effect table 0's rows the sample definitions and the battle's indicators and guides name.
inline constexpr std::uint16_t kSampleGaugeFullEffectRow = 129;
void AddSampleEffectResources(ArchiveContent& archives);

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

// Where the smoke's sprite particles keep their attributes (a 176-byte particle of layout 0). The smoke
// falls under the external vector 0 (the game's gravity) and is pushed round the y axis by a vortex, field
// tree 0, whose frame follows the container's attachment slot kFarSlot until an attach-point command moves
// it; its lock word (byte 40 of the tree) set, the command leaves it there.
namespace sample_smoke {
inline constexpr std::uint32_t kStride = 240;
inline constexpr std::int32_t kOrientation = 176;  // slot 7, a 4 x 4 matrix
inline constexpr std::int32_t kPosition = 80;   // slots 6 and 9, where a camera-facing sprite is drawn
inline constexpr std::int32_t kSize = 52;       // the sprite's width, then its height
inline constexpr std::int32_t kVelocity = 128;  // slot 10
inline constexpr std::int32_t kAge = 108;
inline constexpr std::int32_t kLife = 104;
inline constexpr std::int32_t kMass = 168;  // slot 28
inline constexpr float kLifeSeconds = 3.0f;
inline constexpr float kRate = 20.0f;
inline constexpr float kBox = 40.0f;  // the emission box's edge
inline constexpr float kSpriteSize = 4.0f;
// The vortex about y through the frame's origin: strength k and the least squared distance s.
inline constexpr float kVortexStrength = 40000.0f;
inline constexpr float kVortexMinimum = 25.0f;
inline constexpr std::int32_t kFarSlot = 2;
inline constexpr std::uint32_t kBlockParticles = 16;
// The spin wrapper holds the force list 32 bytes into the modifier.
inline constexpr std::uint32_t kForceList = 32;
// The region's box edge: no particle reaches its walls within its life.
inline constexpr float kRegionBox = 20000.0f;
}  // namespace sample_smoke

// The sparks: a type-8 group whose particles are emission points living kPointLife seconds at the origin;
// each emits kSparkRate trail sparks and meshes a second from a small box. Sparks and meshes are thrown
// upward and fall; they live kSparkLife seconds and refer to the point that made them. Beside them a chain
// of at most kLinks links, placed in a box, is drawn as one band.
namespace sample_sparks {
inline constexpr float kPointRate = 4.0f;
inline constexpr float kPointLife = 0.5f;
inline constexpr std::uint32_t kPointStride = 384;
inline constexpr float kSparkRate = 20.0f;
inline constexpr float kSparkLife = 0.4f;
inline constexpr std::uint16_t kTrailSamples = 8;
inline constexpr float kTrailInterval = 0.05f;
inline constexpr float kGravity = -9.8f;
inline constexpr std::uint32_t kLinks = 8;
inline constexpr float kLinkRate = 10.0f;
// The mesh is part 0 of the sample effect mesh (the cube), at a tenth of its size.
inline constexpr std::uint32_t kMeshPart = 0;
inline constexpr float kMeshScale = 0.1f;
}  // namespace sample_sparks

}  // namespace content
