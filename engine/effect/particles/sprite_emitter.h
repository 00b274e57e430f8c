// The sprite emitter family, rows 0 to 2 of the emitter type table: flat textured quads, the most common
// particles. Each particle carries its draw command from byte 32 (the template supplies the opcode):
// type 0 a camera-facing quad of its own width and height, type 1 the same turned in the view plane by its
// angle, type 2 a quad spanned by two axes of its own matrix. Their steps age the particle and advance its
// texture frame; registering culls each particle against the effect camera and hands the visible ones to
// the display list with their view depth.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CCamera;
class CEffectCamera;
class IEffectEngine;
struct S_PARTICLE_BLOCK;

// Particle offsets of the three layouts.
namespace sprite_particle {
inline constexpr std::uint32_t kCommand = 32;
inline constexpr std::uint32_t kColour = 48;
inline constexpr std::uint32_t kWidth = 52;
inline constexpr std::uint32_t kHeight = 56;
inline constexpr std::uint32_t kAngle = 60;
inline constexpr std::uint32_t kTextureRect = 64;
inline constexpr std::uint32_t kPosition = 80;    // types 0 and 1
inline constexpr std::uint32_t kFrameState = 96;  // start frame, frame value, life, age
inline constexpr std::uint32_t kFirstAxis = 80;   // type 2: the quad's matrix rows
inline constexpr std::uint32_t kSecondAxis = 96;
inline constexpr std::uint32_t kOrientedPosition = 128;
inline constexpr std::uint32_t kOrientedFrameState = 144;
}  // namespace sprite_particle

// The largest depth an oriented quad registers with: just inside the far plane.
inline constexpr float kSpriteFarthestDepth = 0.9999881f;

// The render settings a sprite emitter reads and writes (commands 12 and 13): the common four words, then
// the template's colour, width and height, and for type 2 its word at 60.
struct S_SPRITE_RENDER_SETTINGS {
    std::uint32_t common[4];
    std::uint32_t colour;  // blue, green, red, alpha bytes
    float width;
    float height;
    std::uint32_t word28;  // type 2 only
};
static_assert(sizeof(S_SPRITE_RENDER_SETTINGS) == 32);

class SpriteEmitter {
public:
    // Commands 12 and 13 with the sprite words of the render settings; every other to the common handler.
    static void Command(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    // A new particle's first step: its emission time offset.
    static void Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset);
    // Every live particle's step; particles an operator marked dead are killed.
    static void Update(std::uint8_t* record, float dt, std::uint32_t flags);
    // Visible particles register their commands with their depth; with the emitter's kill-invisible flag the
    // others die. Nothing is registered through a camera that is not an effect camera.
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);

    // One particle's step: the common ageing, then its texture frame. False when the particle died.
    static bool Step(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt);
    // The view tests. A camera-facing quad at p of the given extents (summed: type 1's width + height on both
    // axes); an oriented quad of position p and axes u, v. True when visible, with the depth to register.
    static bool TestFacingQuad(const CEffectCamera& camera, const S_VECTOR4& p, float width, float height,
                               bool summed, float* depth);
    static bool TestOrientedQuad(const CEffectCamera& camera, const S_VECTOR4& p, const S_VECTOR4& u,
                                 const S_VECTOR4& v, float width, float height, float* depth);
};

}  // namespace zuno
