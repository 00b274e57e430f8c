// Particle draw set-up and texture frame animators. A drawn particle carries a draw header in fixed places of
// its record (nine layouts): a copy of the template's header words, a texture frame, the frame's texture
// rectangle, a colour and a frame clock. Spawn kind 0 fills them; its reset rewinds the frame clock and the
// layout's draw state. Animators, records of the emitter, turn a clock into a frame and a frame into a
// rectangle: fixed, clocked, life-normalised, stepped and scrolling. The image validator holds the frame
// count above 0 and every offset a layout touches inside the particle.
#pragma once

#include <cstdint>

namespace zuno {

struct SpawnContext;

enum class EFrameAnimatorKind : std::uint32_t {
    kFixed = 0,
    kClocked = 1,
    kLifeNormalised = 2,
    kStepped = 3,
    kScrolling = 4
};

// 16 bytes at a layout's frame-state offset.
struct S_FRAME_STATE {
    std::uint32_t start;
    float current;
    float life;   // read by the life-normalised kind
    float clock;  // the particle's age in seconds
};

// One corner, then the opposite one.
struct S_TEXTURE_RECT {
    float ua, va, ub, vb;
};

struct S_FRAME_ANIMATOR {
    void AdvanceFrame(S_FRAME_STATE* state) const;
    // The current frame AdvanceFrame would give, for layouts that keep their frame in bytes.
    float FrameAtClock(float current, std::uint32_t start, float clock, float life) const;
    void PickStartFrame(S_FRAME_STATE* state, std::uint32_t value) const;
    void GetFrameRect(S_TEXTURE_RECT* out, std::uint32_t frame, float clock) const;
    std::uint32_t GetFrameIndex(std::uint32_t value) const;

    std::uint32_t kind;
    std::uint32_t flags;  // read by the chain band only (kChainTexture...)
    union {
        float rate;
        std::int16_t scroll[2];  // kind 4: u and v speeds in 1/1024 of the rectangle per second
    };
    std::uint32_t frameCount;
    // frameCount rectangles follow.
    const S_TEXTURE_RECT* Frames() const { return reinterpret_cast<const S_TEXTURE_RECT*>(this + 1); }
};
static_assert(sizeof(S_FRAME_ANIMATOR) == 16);

// Spawn kind 0: the draw set-up of one layout (0 to 8; 9 and 10 do nothing), and its reset.
void SpawnDrawSetUp(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int layout);
void ResetDrawSetUp(std::uint8_t* record, std::uint8_t* particle, int layout);

// Colour set-up: the template colour (blue, green, red, alpha) times the instance's colour factors, each
// clamped to 0 to 255 and truncated.
void SpawnKindColourFromTemplate(std::uint8_t* out, const std::uint8_t* templateColour,
                                 const std::uint8_t* instance);

// Layout 6's picks from a table of c floats with one draw U in [0, 1]: the weighted index (from the last
// weight down; -1 for an empty table) and the uniform value (0.0 for the first step of the draw).
std::int32_t PickWeightedIndex(const float* weights, std::uint32_t count, float u);
float PickUniformValue(const float* values, std::uint32_t count, float u);

}  // namespace zuno
