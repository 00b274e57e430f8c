/*
 * Fills the drawing part of a particle record and works out which texture frame and rectangle it
 * shows. SpawnDrawSetUp takes one layout at a time: it copies template bytes, clears the frame
 * clock, picks a start frame and scales the colour, though some layouts skip steps. ResetDrawSetUp
 * later rewinds the same bytes from the start values that spawning left in the particle, without
 * reading the template or drawing again, so a spawn has to come first. Both share fixed byte
 * offsets, so an offset changed in one must change in the other. The S_FRAME_ANIMATOR methods keep
 * no state of their own and work on the S_FRAME_STATE or clock passed in.
 */
#include "engine/effect/particles/frame_animator.h"

#include <cmath>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/particles/emission_controller.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "math/matrix_math.h"

namespace zuno {

namespace {

namespace fmt = effect_format;
namespace inst = effect_format::instance;
using namespace particle_data;

// Truncation toward zero for a frame number; a value no frame can have (negative, NaN, too large) gives 0.
std::uint32_t Truncate(float f) {
    // A NaN fails both comparisons and so gives 0. The range test must precede the cast, because
    // converting a float outside the range of the integer type is undefined.
    return f >= 0.0f && f < 4294967296.0f ? static_cast<std::uint32_t>(f) : 0;
}

// Spawning dereferences the result in layouts 0, 1, 3, 5, 6 and 7, so those need an animator
// there, while FrameRewind accepts null.
const S_FRAME_ANIMATOR* AnimatorAt(const std::uint8_t* record, std::uint32_t field) {
    return reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(record + field));
}

S_FRAME_STATE LoadState(const std::uint8_t* at) {
    return Load<S_FRAME_STATE>(at);
}

void Identity(std::uint8_t* at) {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    Store(at, m);
}

// The header step: the template's draw header, then the texture index moved by the instance's first frame.
void HeaderStep(const std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
                std::uint32_t end) {
    // Copies bytes 32 up to `end`, which includes the index at 44, so the moved index has to be
    // stored after this copy.
    std::memcpy(particle + 32, TemplateAt(record, 32), end - 32);
    const auto index = static_cast<std::uint16_t>(Load<std::uint16_t>(TemplateAt(record, 44)) +
                                                  EmitterInstance::PickFirstFrame(context.instance));
    Store(particle + 44, index);
}

// The colour sits at the same offset in the template and in the particle, so one `at` serves both.
void Colour(const std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
            std::uint32_t at) {
    SpawnKindColourFromTemplate(particle + at, TemplateAt(record, static_cast<std::int32_t>(at)),
                                context.instance);
}

// The start frame into a state, then the rectangle of its frame at its clock.
void StartFrame(const S_FRAME_ANIMATOR& animator, std::uint8_t* particle, std::uint32_t stateAt,
                std::uint32_t value, std::int32_t rectAt) {
    // The state is loaded whole because PickStartFrame sets just start and current; life and clock
    // go back unchanged. Callers clear the clock at stateAt + 12 beforehand, since a scrolling
    // rectangle is shifted by it.
    auto state = LoadState(particle + stateAt);
    animator.PickStartFrame(&state, value);
    Store(particle + stateAt, state);
    // Layouts 3, 5 and 7 pass -1: they keep a frame state but get no rectangle here.
    if (rectAt < 0) return;
    S_TEXTURE_RECT rect;
    animator.GetFrameRect(&rect, Truncate(state.current), state.clock);
    Store(particle + rectAt, rect);
}

// A trail's state block (its counters, two identity frames, cleared samples) from `at`.
void ResetTrailState(std::uint8_t* particle, std::uint32_t at) {
    // The block spans 212 bytes. The two matrices at +16 and +80 are a frame and its inverse, as
    // ResetDrawSetUp later fills them; identity is its own inverse, so the pair agrees from the
    // start.
    Store<std::uint32_t>(particle + at, 224);
    Store<std::uint16_t>(particle + at + 4, 1);
    Store<std::uint32_t>(particle + at + 8, 1);
    Store<std::uint32_t>(particle + at + 12, 0);
    Identity(particle + at + 16);
    Identity(particle + at + 80);
    std::memset(particle + at + 144, 0, 64);
    Store<std::uint32_t>(particle + at + 208, 0);
}

// The trail's segment count, kept inside the particle whatever a module wrote there.
std::uint32_t SegmentCount(const std::uint8_t* particle) {
    // Segments of 12 bytes begin at 332, so 344 is the smallest stride that holds one. With stride
    // 380 there is room for (380 - 332) / 12 = 4, and a stored count of 6 is cut to 4. The test
    // also keeps the unsigned subtraction from wrapping.
    const std::uint32_t stride = Load<std::uint32_t>(particle);
    const std::uint32_t room = stride >= 344 ? (stride - 332) / 12 : 0;
    return std::min(Load<std::uint32_t>(particle + 328), room);
}

// Returns to the start frame chosen at spawn, leaving start and life alone. Without an animator
// the state is still rewound, but the rectangle at 64 keeps its old value.
void FrameRewind(const S_FRAME_ANIMATOR* animator, std::uint8_t* particle, std::uint32_t stateAt) {
    auto state = LoadState(particle + stateAt);
    state.clock = 0.0f;
    state.current = static_cast<float>(state.start);
    Store(particle + stateAt, state);
    if (animator == nullptr) return;
    S_TEXTURE_RECT rect;
    animator->GetFrameRect(&rect, Truncate(state.current), 0.0f);
    Store(particle + 64, rect);
}

// `out` begins as the matrix already in the particle, so anything InvertAffineMatrix leaves
// unwritten keeps its previous value.
void InvertAffineAt(std::uint8_t* particle, std::uint32_t to, std::uint32_t from) {
    const auto m = Load<S_MATRIX44>(particle + from);
    auto out = Load<S_MATRIX44>(particle + to);
    InvertAffineMatrix(&out, &m);
    Store(particle + to, out);
}

// Layout 6: the intensity (mantissa in the extra byte, exponent + 128 in its word) and the table pick.
void IntensityAndPick(const std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context) {
    // Byte 42 comes from the header copy, and byte 47 written below lies inside it too, so
    // HeaderStep must run before this function.
    const std::uint8_t row = particle[42];
    if ((row >= 150 && row <= 153) || row == 156 || row == 157) {
        float v = Load<float>(TemplateAt(record, 152));
        // The spawn scale goes in before the split, so mantissa and exponent both reflect it.
        if ((EmitterFlags(record) & fmt::emitter::kFlagTemplatesUnscaled) == 0) {
            v *= EmitterInstance::EvalParam(context.instance, inst::kSpawnScale);
        }
        // For a positive value frexp gives m in [0.5, 1), which is stretched to 0 to 255. For 6.0,
        // m is 0.75 and e is 3: the byte is 127 (from 127.5) and the word 131. Reading back,
        // 2^(131 - 129) * (1 + 127 / 255) is about 5.99.
        int e = 0;
        const float m = std::frexp(v, &e);
        const float mantissa = (2.0f * m - 1.0f) * 255.0f;
        // An infinite or NaN intensity stores 0, because casting it to int would be undefined.
        particle[47] = static_cast<std::uint8_t>(std::isfinite(mantissa) ? static_cast<int>(mantissa) : 0);
        Store<std::int32_t>(particle + 152, e + 128);
    } else {
        // Other rows take the template's word bit for bit, with neither scale nor split.
        Store(particle + 152, Load<std::uint32_t>(TemplateAt(record, 152)));
    }
    const auto mode = Load<std::uint16_t>(record + fmt::emitter::kPickMode);
    // In any other mode the word at 156 is left as it was and no random number is drawn.
    if (mode != 1 && mode != 3 && mode != 5) return;
    const auto count = Load<std::uint16_t>(record + fmt::emitter::kPickCount);
    const auto* table = reinterpret_cast<const float*>(Follow(record + fmt::emitter::kPickTable));
    // Drawn before the table is tested, so an empty table still costs one draw.
    const float u = EffectRandom::Unsigned();
    if (count == 0 || table == nullptr) {
        // The word at 156 holds an integer index in mode 1 and a float in modes 3 and 5, so the
        // empty result must match the mode's type.
        if (mode == 1)
            Store<std::int32_t>(particle + 156, -1);
        else
            Store(particle + 156, 0.0f);
    } else if (mode == 1) {
        Store(particle + 156, PickWeightedIndex(table, count, u));
    } else {
        Store(particle + 156, PickUniformValue(table, count, u));
    }
}

}  // namespace

// Changes just `current`; the clock must have been moved beforehand by the caller. Fixed and
// scrolling kinds keep their frame.
void S_FRAME_ANIMATOR::AdvanceFrame(S_FRAME_STATE* state) const {
    switch (static_cast<EFrameAnimatorKind>(kind)) {
        case EFrameAnimatorKind::kClocked:
        case EFrameAnimatorKind::kLifeNormalised:
        case EFrameAnimatorKind::kStepped:
            state->current = FrameAtClock(state->current, state->start, state->clock, state->life);
            break;
        default:
            break;
    }
}

float S_FRAME_ANIMATOR::FrameAtClock(float current, std::uint32_t start, float clock, float life) const {
    const auto n = static_cast<float>(frameCount);
    switch (static_cast<EFrameAnimatorKind>(kind)) {
        case EFrameAnimatorKind::kClocked:
            // With rate 8, clock 1.5, start 3 and 10 frames: 12 + 3 = 15, which wraps to frame 5.
            return std::fmod(rate * clock + static_cast<float>(start), n);
        case EFrameAnimatorKind::kLifeNormalised:
            // Here rate counts frames over a whole life: rate 16, clock 1 and life 4 give 4 frames
            // past the start. A life of 0 yields NaN, which Truncate turns into frame 0.
            return std::fmod(rate * clock / life + static_cast<float>(start), n);
        case EFrameAnimatorKind::kStepped:
            // Moves one step per call whatever the clock says, so calling twice in a frame doubles
            // the speed. `current` counts steps, not frames: with 4 frames and rate 3 it runs from
            // 0 to 11, and GetFrameRect divides by 3.
            return std::fmod(current + 1.0f, n * rate);
        default:
            return current;
    }
}

void S_FRAME_ANIMATOR::PickStartFrame(S_FRAME_STATE* state, std::uint32_t value) const {
    if (static_cast<EFrameAnimatorKind>(kind) == EFrameAnimatorKind::kStepped) {
        const auto n = static_cast<float>(frameCount);
        // Start is kept in steps as well. Value 6 with rate 3 and 4 frames gives 18 mod 12 = 6,
        // which GetFrameRect shows as frame 2, the same as 6 % 4.
        const std::uint32_t k = Truncate(std::fmod(static_cast<float>(value) * rate, n * rate));
        state->start = k;
        state->current = static_cast<float>(k);
        return;
    }
    state->start = value % frameCount;
    state->current = static_cast<float>(state->start);
}

void S_FRAME_ANIMATOR::GetFrameRect(S_TEXTURE_RECT* out, std::uint32_t frame, float clock) const {
    if (static_cast<EFrameAnimatorKind>(kind) == EFrameAnimatorKind::kStepped) {
        // Converts steps back to a table frame, so callers pass `current` unconverted for this
        // kind.
        frame = Truncate(static_cast<float>(frame) / rate);
    }
    // A frame past the last (a clock a module moved) wraps instead of reading past the table.
    *out = Frames()[frame < frameCount ? frame : frame % frameCount];
    // Other kinds must stop here: scroll shares its bytes with rate, which would be misread as two
    // speeds.
    if (static_cast<EFrameAnimatorKind>(kind) != EFrameAnimatorKind::kScrolling) return;
    // Wrapping by the rectangle's width rounded up keeps the shift small however long the clock
    // runs. Speed 512 at clock 3 gives 1.5, which wraps to 0.5 for a width of 1. Both edges move
    // equally, so the size holds, and a negative speed shifts the other way.
    const float du = std::fmod(scroll[0] * clock / 1024.0f, std::ceil(std::fabs(out->ub - out->ua)));
    const float dv = std::fmod(scroll[1] * clock / 1024.0f, std::ceil(std::fabs(out->vb - out->va)));
    out->ua += du;
    out->ub += du;
    out->va += dv;
    out->vb += dv;
}

// For the stepped kind the result is in steps, not a table index: value 6 with 4 frames and rate 3
// gives 2 * 3 = 6, matching PickStartFrame.
std::uint32_t S_FRAME_ANIMATOR::GetFrameIndex(std::uint32_t value) const {
    if (static_cast<EFrameAnimatorKind>(kind) == EFrameAnimatorKind::kStepped) {
        return Truncate(static_cast<float>(value % frameCount) * rate);
    }
    return value % frameCount;
}

void SpawnKindColourFromTemplate(std::uint8_t* out, const std::uint8_t* templateColour,
                                 const std::uint8_t* instance) {
    // Evaluated red, green, blue, alpha; the bytes are blue, green, red, alpha.
    const float factors[4] = {EmitterInstance::EvalParam(instance, inst::kRedFactor),
                              EmitterInstance::EvalParam(instance, inst::kGreenFactor),
                              EmitterInstance::EvalParam(instance, inst::kBlueFactor),
                              EmitterInstance::EvalParam(instance, inst::kAlphaFactor)};
    // Maps each factor to its byte: red goes to byte 2 and blue to byte 0, while green and alpha
    // stay in place.
    constexpr int kByteOfFactor[4] = {2, 1, 0, 3};
    std::uint8_t colour[4];
    for (int i = 0; i < 4; ++i) {
        const int b = kByteOfFactor[i];
        const float v = templateColour[b] * factors[i];
        // 200 * 1.5 stores 255 and 101 * 0.5 stores 50. A negative or NaN product fails both tests
        // and stores 0, so the cast sees values in range.
        colour[b] = v >= 255.0f ? 255 : v > 0.0f ? static_cast<std::uint8_t>(v) : 0;
    }
    std::memcpy(out, colour, 4);
}

std::int32_t PickWeightedIndex(const float* weights, std::uint32_t count, float u) {
    // Weights 0.2, 0.3, 0.5 with u = 0.6: the last weight does not cover 0.6, leaving 0.1, which
    // falls below 0.3, so index 1 is picked. If the weights sum to less than u, the loop runs out
    // and the last index is returned.
    for (std::uint32_t i = count; i-- > 0;) {
        if (u < weights[i]) return static_cast<std::int32_t>(i);
        u -= weights[i];
    }
    return static_cast<std::int32_t>(count) - 1;
}

float PickUniformValue(const float* values, std::uint32_t count, float u) {
    // With 4 values, u = 0.6 gives 2.4, truncated to 2, and so values[1]; u below 0.25 gives 0.0.
    // The clamp holds the index inside the table should u exceed 1.
    const std::uint32_t a = Truncate(static_cast<float>(count) * u);
    if (a == 0 || count == 0) return 0.0f;
    return values[std::min(a, count) - 1];
}

void SpawnDrawSetUp(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int layout) {
    const S_FRAME_ANIMATOR* main = AnimatorAt(record, fmt::emitter::kAnimator);
    switch (layout) {
        case 0: {
            HeaderStep(record, particle, context, 48);
            Store<std::uint32_t>(particle + 108, 0);
            StartFrame(*main, particle, 96, EmitterInstance::PickStartValue(context.instance), 64);
            Colour(record, particle, context, 48);
            // Tests the halfword just copied by HeaderStep. The float at 60 lies beyond the 48
            // bytes that step covers, so it needs its own copy.
            if (Load<std::uint16_t>(particle + 32) == 0)
                Store(particle + 60, Load<float>(TemplateAt(record, 60)));
            break;
        }
        case 1:
            HeaderStep(record, particle, context, 48);
            Store<std::uint32_t>(particle + 156, 0);
            StartFrame(*main, particle, 144, EmitterInstance::PickStartValue(context.instance), 64);
            Colour(record, particle, context, 48);
            break;
        case 2: {
            Store(particle + 320, 0.0f);
            // The count must be in place before SegmentCount reads it from the particle.
            Store(particle + 328, Load<std::uint32_t>(TemplateAt(record, 328)));
            const std::uint32_t n = SegmentCount(particle);
            for (std::uint32_t i = 0; i < n; ++i) {
                // Each segment is a start value, a working copy and a cleared word; the reset
                // restores the copy from the start value.
                const float value = Load<float>(TemplateAt(record, static_cast<std::int32_t>(332 + 12 * i)));
                Store(particle + 332 + 12 * i, value);
                Store(particle + 336 + 12 * i, value);
                Store<std::uint32_t>(particle + 340 + 12 * i, 0);
            }
            ResetTrailState(particle, 96);
            break;
        }
        case 3:
        case 5: {
            const bool three = layout == 3;
            HeaderStep(record, particle, context, 64);
            Store<std::uint32_t>(particle + (three ? 108 : 172), 0);
            // Drawn once and given to both animators, so the two start from the same pick.
            const std::uint32_t value = EmitterInstance::PickStartValue(context.instance);
            StartFrame(*main, particle, three ? 96 : 160, value, -1);
            const auto index = static_cast<std::uint8_t>(
                AnimatorAt(record, fmt::emitter::kSecondAnimator)->GetFrameIndex(value));
            // The first byte keeps the start index for the reset to copy back into the second.
            // Both hold 8 bits, so 256 would be stored as 0.
            particle[three ? 82 : 130] = index;
            particle[three ? 83 : 131] = index;
            Colour(record, particle, context, three ? 84 : 132);
            break;
        }
        case 4:
            HeaderStep(record, particle, context, 64);
            Store<std::uint32_t>(particle + 108, 0);
            Colour(record, particle, context, 84);
            break;
        case 6:
            HeaderStep(record, particle, context, 48);
            Store<std::uint32_t>(particle + 172, 0);
            StartFrame(*main, particle, 160, EmitterInstance::PickStartValue(context.instance), 64);
            Colour(record, particle, context, 48);
            IntensityAndPick(record, particle, context);
            break;
        // This layout joins a header with a trail: its frame state is at 128, the trail block at
        // 144, and 368 to 379 is a single segment laid out like those of layout 2. Its start frame
        // comes from the trail animator instead of `main`.
        case 7: {
            Store<std::uint32_t>(particle + 140, 0);
            const float value = Load<float>(TemplateAt(record, 368));
            Store(particle + 368, value);
            Store(particle + 372, value);
            Store<std::uint32_t>(particle + 376, 0);
            ResetTrailState(particle, 144);
            HeaderStep(record, particle, context, 48);
            StartFrame(*AnimatorAt(record, fmt::emitter::kTrailAnimator), particle, 128,
                       EmitterInstance::PickStartValue(context.instance), -1);
            Colour(record, particle, context, 48);
            break;
        }
        case 8:
            HeaderStep(record, particle, context, 64);
            Store<std::uint32_t>(particle + 220, 0);
            Colour(record, particle, context, 64);
            Store(particle + 192, Load<std::uint32_t>(TemplateAt(record, 192)));
            break;
        default:
            break;
    }
}

void ResetDrawSetUp(std::uint8_t* record, std::uint8_t* particle, int layout) {
    const S_FRAME_ANIMATOR* main = AnimatorAt(record, fmt::emitter::kAnimator);
    switch (layout) {
        case 0:
            FrameRewind(main, particle, 96);
            break;
        case 1:
            FrameRewind(main, particle, 144);
            break;
        case 6:
            FrameRewind(main, particle, 160);
            break;
        case 2: {
            Store(particle + 320, 0.0f);
            const std::uint32_t n = SegmentCount(particle);
            for (std::uint32_t i = 0; i < n; ++i) {
                Store(particle + 336 + 12 * i, Load<std::uint32_t>(particle + 332 + 12 * i));
                Store<std::uint32_t>(particle + 340 + 12 * i, 0);
            }
            // Replaces the spawn's identity pair with the particle's own matrix from 32 and its
            // inverse. The copy to 112 must come first, because the inversion reads from there.
            std::memmove(particle + 112, particle + 32, 64);
            std::memset(particle + 240, 0, 64);
            InvertAffineAt(particle, 176, 112);
            break;
        }
        case 3:
        case 5: {
            const bool three = layout == 3;
            const std::uint32_t state = three ? 96 : 160;
            // Rewinds the state by hand, clock at +12 and current at +4, since FrameRewind would
            // also write a rectangle at 64, where these layouts have none.
            Store<std::uint32_t>(particle + state + 12, 0);
            Store(particle + state + 4, static_cast<float>(Load<std::uint32_t>(particle + state)));
            particle[three ? 83 : 131] = particle[three ? 82 : 130];
            Store<std::uint16_t>(particle + (three ? 80 : 128), 0);
            Store(particle + (three ? 160 : 272), -1.0f);
            break;
        }
        case 4:
            Store<std::uint16_t>(particle + 80, 0);
            Store(particle + 160, -1.0f);
            break;
        case 7:
            Store<std::uint32_t>(particle + 140, 0);
            Store(particle + 132, static_cast<float>(Load<std::uint32_t>(particle + 128)));
            Store(particle + 372, Load<std::uint32_t>(particle + 368));
            Store<std::uint32_t>(particle + 376, 0);
            // The same steps as layout 2, with the matrix taken from 64 and the trail block at
            // 144: frame at 160, inverse at 224, samples at 288.
            std::memmove(particle + 160, particle + 64, 64);
            std::memset(particle + 288, 0, 64);
            InvertAffineAt(particle, 224, 160);
            break;
        default:
            break;
    }
}

}  // namespace zuno
