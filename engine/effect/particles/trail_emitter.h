// The trail emitter family, rows 4 to 6 of the emitter type table: every particle keeps a ring of samples of
// where it has been, laid at a fixed interval of age and fading with it, and draws them as one strip ending
// at its current position. Type 4 is a camera-facing ribbon of the particle's width (with an optional
// camera-facing quad at its head), type 5 a line strip, type 6 a ribbon swept by a segment (two edge points
// per sample, with an optional oriented quad at its head). Trail particles draw themselves: their command
// is a callback command whose callback the row's Start stamps into the template.
#pragma once

#include <cstdint>

#include "engine/effect/particles/trail_format.h"
#include "math/math_types.h"

namespace zuno {

class CCamera;
class CEffectCamera;
class IEffectEngine;
struct S_EFFECT_CALLBACK_COMMAND;
struct S_EFFECT_DRAW_CONTEXT;
struct S_PARTICLE_BLOCK;

// The render settings a trail emitter reads and writes (commands 12 and 13): the common four words, then the
// template's colour and width (type 6: colour, segment length and head cap width).
struct S_TRAIL_RENDER_SETTINGS {
    std::uint32_t common[4];
    std::uint32_t colour;  // blue, green, red, alpha bytes
    float width;           // type 6: the segment length
    float capWidth;        // type 6 only
    std::uint32_t unused;
};
static_assert(sizeof(S_TRAIL_RENDER_SETTINGS) == 32);

class TrailEmitter {
public:
    // Commands 12 and 13 with the trail words of the render settings; every other to the common handler.
    static void Command(std::uint8_t* record, std::uint32_t code, void* in, void* out);
    // What the row's start does after the common start: the type's draw callback and the emitter stamped
    // into the template's command, so that every new particle draws through them.
    static void StampTemplate(std::uint8_t* record);
    static void Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset);
    static void Update(std::uint8_t* record, float dt, std::uint32_t flags);
    // Visible trails register their callback commands with their depth; with the emitter's kill-invisible
    // flag the others die. Nothing is registered through a camera that is not an effect camera.
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
    static std::uint32_t VertexBudget(const std::uint8_t* record);
    // The type's callback and the emitter into the command of every particle on the block's free chain.
    static void StampDrawCallback(std::uint8_t* record, S_PARTICLE_BLOCK* block);

    // One particle's step: the common ageing, the head cap's and the trail's frames, the samples, then the
    // region. False when the particle died.
    static bool Step(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt);
    // The sample update alone (what Step does after the frames).
    static void UpdateSamples(const std::uint8_t* record, std::uint8_t* particle, float dt);
    // The view test of a trail from its current position to its oldest sample, of radius reach; true when
    // visible, with the depth to register.
    static bool TestTrail(const CEffectCamera& camera, const S_VECTOR4& head, const S_VECTOR4& tail,
                          float reach, float* depth);

    // The draw callbacks of the three types, called by the display list's build pass.
    static bool DrawRibbon(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
                           const S_MATRIX44* transform);
    static bool DrawLine(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
                         const S_MATRIX44* transform);
    static bool DrawSweptRibbon(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
                                const S_MATRIX44* transform);
};

}  // namespace zuno
