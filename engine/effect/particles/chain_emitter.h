// The chain emitter family, rows 9 to 11 of the emitter type table. Type 9 draws its live particles as one
// continuous band from particle to particle: registering gives each particle with a successor the segment to
// it (the successor's colour, size and position, and a width vector at each end by the band's orientation
// mode), and the display list calls back into the band's draw, which lays the segment as one quad or, where
// the band bends or twists, as a subdivided strip. Types 10 and 11 own no particles: their template holds a
// block of values that commands 12 and 13 write and read.
#pragma once

#include <cstdint>

#include "engine/effect/effect_format.h"

namespace zuno {

class CCamera;
class IEffectEngine;
struct S_EFFECT_CALLBACK_COMMAND;
struct S_EFFECT_DRAW_CONTEXT;
struct S_MATRIX44;
struct S_PARTICLE_BLOCK;

// Particle offsets of type 9; the draw command starts at 32.
namespace chain_particle {
inline constexpr std::uint32_t kCommand = 32;
inline constexpr std::uint32_t kFlags = 34;         // template: 0x08 alpha threshold
inline constexpr std::uint32_t kBlendMode = 40;     // template; particles: u16 live count
inline constexpr std::uint32_t kRow = 42;           // template; particles: u16 index along the chain
inline constexpr std::uint32_t kTextureIndex = 44;  // u16
inline constexpr std::uint32_t kAlongParts = 46;    // byte 14 of the command: parts across a bend
inline constexpr std::uint32_t kTwistParts = 47;    // byte 15: parts across a twist
inline constexpr std::uint32_t kCount = 40;
inline constexpr std::uint32_t kIndex = 42;
inline constexpr std::uint32_t kCallback = 48;  // the band's draw
inline constexpr std::uint32_t kEmitter = 56;   // the emitter record
inline constexpr std::uint32_t kColour = 64;    // D3DCOLOR; the template's is the band's colour
inline constexpr std::uint32_t kNextColour = 68;
inline constexpr std::uint32_t kSize = 72;  // size factor; the template's is the band's width
inline constexpr std::uint32_t kNextSize = 76;
inline constexpr std::uint32_t kDirection = 96;      // 4 floats
inline constexpr std::uint32_t kPosition = 128;      // 4 floats
inline constexpr std::uint32_t kStartWidth = 144;    // 4 floats
inline constexpr std::uint32_t kNextPosition = 160;  // 4 floats
inline constexpr std::uint32_t kEndWidth = 176;      // 4 floats
inline constexpr std::uint32_t kOrientation = 192;   // u32, below
inline constexpr std::uint32_t kLife = 216;
inline constexpr std::uint32_t kAge = 220;
inline constexpr std::uint32_t kSizeOf = 224;
}  // namespace chain_particle

// Band orientation modes (particle byte 192 of the chain's first particle).
enum class EChainOrientation : std::uint32_t {
    kFacing = 0,     // the normal of the plane through the eye and the segment
    kDirection = 1,  // the particles' own direction vectors
    kCameraRight = 2,
    kCameraDown = 3,
};

// The band's texture flags: the animator's second word.
inline constexpr std::uint32_t kChainTextureSwapUV = 1u << 0;
inline constexpr std::uint32_t kChainTextureReversed = 1u << 1;

// Commands 12 and 13 of type 9: the template's colour and width.
struct S_CHAIN_RENDER_SETTINGS {
    std::uint32_t colour;
    float width;
};
static_assert(sizeof(S_CHAIN_RENDER_SETTINGS) == 8);

class ChainEmitter {
public:
    // A new particle's first step: its emission time offset.
    static void Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset);
    // 12 and 13 with S_CHAIN_RENDER_SETTINGS; every other code to the sprite handler.
    static void Command(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    // The template's draw command gets the band's draw as its callback and the emitter as its value.
    static void StampTemplate(std::uint8_t* record);
    // Alive particles step; the others go back to their block's free chain.
    static void Update(std::uint8_t* record, float dt, std::uint32_t flags);
    // With two live particles or more: every visible segment registers its start particle's command.
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
    // Callback and emitter into every particle on the block's free chain.
    static void StampDrawCallback(std::uint8_t* record, S_PARTICLE_BLOCK* block);

    // One particle's step; false when it died.
    static bool Step(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt);
    // The band's draw: one registered segment into the context (the display list's build pass).
    static bool Draw(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
                     const S_MATRIX44* transform);
};

class SettingsEmitter {
public:
    // 12 writes the template's block from the record `in` points to, 13 reads it into `out` (0 for the words
    // the type does not store); every other code to the common handler.
    static void Command(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    // Binds the modules not yet bound and ticks them all with the emitter.
    static void Start(std::uint8_t* record);
    // The block of type 10 (8 words) or 11 (14 words); null for other types.
    static const effect_format::settings::Field* Fields(std::uint32_t type, std::uint32_t* count);
};

// Each byte of the two colours: trunc(a (1 - t) + b t).
std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float t);

}  // namespace zuno
