/*
 * Interprets an emitter's spawn commands, each a kind and a sub-value, through a table that gives
 * every kind a forward function and, for some, a reset. The forward run fills a particle from the
 * template, the emission context and the instance's programs; the reverse run uses the particle's
 * own data and the emitter record, with no context. Commands share state through the particle's
 * slots, so list order matters: the inertia step reads the mass, and the pivot step moves a world
 * matrix that must already be placed. The run functions index the table unchecked, so commands
 * must have passed IsSpawnCommandInRange first.
 */
#include "engine/effect/particles/particle_spawn_program.h"

#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/emission_controller.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/frame_animator.h"
#include "engine/effect/particles/spawn_placement.h"
#include "math/matrix_math.h"

namespace zuno {

namespace fmt = effect_format;
namespace slot = effect_format::slot;
namespace inst = effect_format::instance;
using namespace particle_data;

// clang-format off
const std::int8_t AttributePartnerTable[fmt::emitter::kSlotCount] = {
    -1, -1, -1, -1, -1, -1, -1,                  // 0 to 6
    19, 7,                                       // 7, 8
    20, 21, 22,                                  // 9 to 11
    -1, 12,                                      // 12, 13
    23, 24, 25, 26,                              // 14 to 17
    -1,                                          // 18
    7, 9, 10, 11,                                // 19 to 22
    14, 15, 16, 17,                              // 23 to 26
    -1,                                          // 27
    43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,  // 28 to 41
    -1,                                          // 42
    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,  // 43 to 56
    -1, -1, -1, -1,                              // 57 to 60
    48, 49,                                      // 61, 62
    68, 69, 70, 71, 72,                          // 63 to 67
    63, 64, 65, 66, 67,                          // 68 to 72
    -1, -1, -1,                                  // 73 to 75
};
// clang-format on

std::uint32_t AttributeWidth(int s) {
    // Matrices take 64 bytes, vectors 16, the owner and body slots 8, and any slot not listed 4.
    // The partner copies move 64, 16 or 4 bytes, so a slot's width here has to agree with the copy
    // kind used on it.
    switch (s) {
        case slot::kWorldMatrix:
        case slot::kOrientation:
        case slot::kOrientationInverse:
        case slot::kFrameMatrix:
        case slot::kFrameInverse:
        case slot::kStartRotationInverse:
        case 19:
            return 64;
        case slot::kWorldPosition:
        case slot::kSimulatedPosition:
        case slot::kVelocity:
        case slot::kAngularVelocity:
        case slot::kScaledVector:
        case slot::kPivot:
        case slot::kInertia:
        case 17:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
            return 16;
        case slot::kOwner:
        case slot::kCollisionBody:
            return 8;
        default:
            return 4;
    }
}

namespace {

using Forward = void (*)(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int sub);
using Reset = void (*)(std::uint8_t* record, std::uint8_t* particle, int sub);

// The particle's bytes for a slot, or null when its particles lack it (such a command is skipped).
std::uint8_t* Attr(const std::uint8_t* record, std::uint8_t* particle, int s) {
    const std::int32_t o = SlotOffset(record, s);
    return o < 0 ? nullptr : particle + o;
}

// Kind 4: the particle keeps its emission source alive through the source's reference word.
void ParentReference(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int) {
    std::uint8_t* at = Attr(record, particle, slot::kOwner);
    // Without a parent there is nothing to refer to: the slot keeps what the template gave it.
    if (at == nullptr || context.parent == nullptr) return;
    Store(at, context.parent);
    // Counted just when the pointer was stored, so that each stored owner matches one reference.
    ++context.parent->referenceWord;
}

// Kind 5: one of eight (program, slot) pairs; pair 5 stores the constant 1.
void ScalarParameter(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int sub) {
    // The two arrays run in parallel and are indexed by the sub-value: sub 1 evaluates kParam28
    // into the mass slot. The 0 at index 5 is a filler that is not evaluated, because sub 5 takes
    // the constant instead.
    static constexpr std::uint32_t kPrograms[8] = {inst::kParam4,  inst::kParam28,   inst::kParam29,
                                                   inst::kParam30, inst::kSpinAngle, 0,
                                                   inst::kParam31, inst::kParam32};
    static constexpr int kSlots[8] = {slot::kParam4, slot::kMass, slot::kParam29, slot::kParam30,
                                      slot::kSpin,   slot::kOne,  slot::kParam31, slot::kParam32};
    std::uint8_t* at = Attr(record, particle, kSlots[sub]);
    if (at == nullptr) return;
    Store(at, sub == 5 ? 1.0f : EmitterInstance::EvalParam(context.instance, kPrograms[sub]));
}

// Kind 11: the colour factor programs into the colour values.
void ColourFactor(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int sub) {
    std::uint8_t* at = Attr(record, particle, slot::kRed + sub);
    if (at == nullptr) return;
    // The factor programs lie 4 bytes apart in the instance, in the same order as the colour
    // slots: sub 2 reads kRedFactor + 8 and writes slot kRed + 2.
    Store(at, EmitterInstance::EvalParam(context.instance,
                                         inst::kRedFactor + 4 * static_cast<std::uint32_t>(sub)));
}

// The template's vector for a slot with x, y, z scaled and w kept.
void ScaledTemplateVector(const std::uint8_t* record, std::uint8_t* particle, int s, float scale) {
    const std::int32_t o = SlotOffset(record, s);
    if (o < 0) return;
    // Read from the template, not from the particle, so a repeated command does not compound the
    // scale: two runs with scale 2 still give twice the template's value, not four times.
    auto v = Load<S_VECTOR4>(TemplateAt(record, o));
    v.x *= scale;
    v.y *= scale;
    v.z *= scale;
    Store(particle + o, v);
}

void ScaledTemplateFloat(const std::uint8_t* record, std::uint8_t* particle, int s, float scale) {
    const std::int32_t o = SlotOffset(record, s);
    if (o < 0) return;
    Store(particle + o, Load<float>(TemplateAt(record, o)) * scale);
}

// Kinds 6 to 9 share their first step: the sizes or the scaled vector, scaled by x' (1 with flag 17).
void ScaleTemplates(const std::uint8_t* record, std::uint8_t* particle, int sub, float scale) {
    // Sub 4 selects the scaled vector; 0 to 3 is the number of sizes to scale. Sub 3 scales sizes
    // 0, 1 and 2, and sub 0 scales none, which leaves kinds 7 to 9 with just their pivot or
    // inertia step.
    if (sub == 4) {
        ScaledTemplateVector(record, particle, slot::kScaledVector, scale);
        return;
    }
    for (int i = 0; i < sub; ++i) ScaledTemplateFloat(record, particle, slot::kSize0 + i, scale);
}

// Kinds 7 and 9: the pivot, scaled by the spawn scale unless flag 18; the world matrix moves by it in its
// own axes.
void PivotStep(const std::uint8_t* record, std::uint8_t* particle, float x) {
    const std::int32_t o = SlotOffset(record, slot::kPivot);
    if (o < 0) return;
    // This flag is independent of the one for the sizes: the pivot can follow the spawn scale
    // while the sizes keep the template's values, and the reverse.
    const float d = (EmitterFlags(record) & fmt::emitter::kFlagPivotUnscaled) != 0 ? 1.0f : x;
    ScaledTemplateVector(record, particle, slot::kPivot, d);
    std::uint8_t* at = Attr(record, particle, slot::kWorldMatrix);
    if (at == nullptr) return;
    // Reads back the pivot just stored, so the matrix moves by the scaled pivot.
    const auto v = Load<S_VECTOR4>(particle + o);
    auto w = Load<S_MATRIX44>(at);
    // Row 3 is the translation and rows 0 to 2 are the axes. With row 0 at (0, 1, 0), a pivot of
    // (2, 0, 0) moves the particle by (0, 2, 0). The move adds to what the matrix holds, so
    // running the step twice moves it twice.
    for (int c = 0; c < 3; ++c) w.m[3][c] += v.x * w.m[0][c] + v.y * w.m[1][c] + v.z * w.m[2][c];
    // A pivot with w = 0 leaves this element as it was; any other w changes the matrix's
    // homogeneous term.
    w.m[3][3] += v.w;
    Store(at, w);
}

// Kinds 8 and 9: the moments of inertia, scaled by the mass (or the spawn scale again) and x squared.
void InertiaStep(const std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, float x) {
    if (SlotOffset(record, slot::kInertia) < 0) return;
    // Takes the mass as it stands now. A command that sets the mass has to come earlier in the
    // list, or the template's mass is used.
    const std::uint8_t* mass = Attr(record, particle, slot::kMass);
    const float s =
        mass != nullptr ? Load<float>(mass) : EmitterInstance::EvalParam(context.instance, inst::kSpawnScale);
    const bool unscaled = (EmitterFlags(record) & fmt::emitter::kFlagTemplatesUnscaled) != 0;
    // With x = 2 and a mass of 3 the template's moments are multiplied by 2 * 2 * 3 = 12; with the
    // flag set, by 3.
    ScaledTemplateVector(record, particle, slot::kInertia, unscaled ? s : x * x * s);
}

template <bool kPivot, bool kInertia>
void ScaledTemplate(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int sub) {
    // Evaluated once, so that sizes, pivot and the squared factor of the inertia use the same
    // value. Without a mass slot the inertia step evaluates the program a second time for its
    // other factor.
    const float x = EmitterInstance::EvalParam(context.instance, inst::kSpawnScale);
    const bool unscaled = (EmitterFlags(record) & fmt::emitter::kFlagTemplatesUnscaled) != 0;
    ScaleTemplates(record, particle, sub, unscaled ? 1.0f : x);
    if (kPivot) PivotStep(record, particle, x);
    if (kInertia) InertiaStep(record, particle, context, x);
}

// Kind 10: colour bytes (blue, green, red, alpha) to values in [0, 1] on a 1/4096 grid, and back.
constexpr int kColourByteOfValue[4] = {2, 1, 0, 3};

void ColourToValue(std::uint8_t* record, std::uint8_t* particle, const SpawnContext&, int sub) {
    const std::uint8_t* colour = Attr(record, particle, slot::kColour);
    std::uint8_t* value = Attr(record, particle, slot::kRed + sub);
    if (colour == nullptr || value == nullptr) return;
    const std::uint32_t b = colour[kColourByteOfValue[sub]];
    // Integer division that rounds up: byte 0 gives 0, byte 1 gives 4350 / 255 = 17, so 17/4096,
    // and byte 255 gives 4096, so exactly 1. Rounding up adds less than 255/4096, about 0.06, of a
    // byte step, so ValueToColour gets every byte back unchanged.
    Store(value, static_cast<float>((4096 * b + 254) / 255) * (1.0f / 4096.0f));
}

void ValueToColour(std::uint8_t* record, std::uint8_t* particle, int sub) {
    std::uint8_t* colour = Attr(record, particle, slot::kColour);
    const std::uint8_t* value = Attr(record, particle, slot::kRed + sub);
    if (colour == nullptr || value == nullptr) return;
    // The added half makes the later truncation round to the nearest byte: 17/4096 becomes about
    // 1.56 and then 1.
    const float scaled = Load<float>(value) * 255.0f + 0.5f;
    // Clamped as a float first, so that no value outside the integer range is converted.
    colour[kColourByteOfValue[sub]] = scaled >= 255.0f ? 255
                                      : scaled > 0.0f  ? static_cast<std::uint8_t>(static_cast<int>(scaled))
                                                       : 0;
}

// Kinds 12 to 15: copies between a slot and its partner.
void RigidInverse(std::uint8_t* record, std::uint8_t* particle, int sub) {
    // Serves as both forward and reset: either way the named slot is rewritten as the inverse of
    // its partner, and the partner is left alone. Slot 19, for example, is filled from slot 7.
    std::uint8_t* to = Attr(record, particle, sub);
    const int p = AttributePartnerTable[sub];
    const std::uint8_t* from = p < 0 ? nullptr : Attr(record, particle, p);
    if (to == nullptr || from == nullptr) return;
    const auto m = Load<S_MATRIX44>(from);
    S_MATRIX44 inverse;
    InvertRigidMatrix(&inverse, &m);
    Store(to, inverse);
}
void RigidInverseForward(std::uint8_t* record, std::uint8_t* particle, const SpawnContext&, int sub) {
    RigidInverse(record, particle, sub);
}

template <std::uint32_t kWords, bool kToPartner>
void PartnerCopy(std::uint8_t* record, std::uint8_t* particle, int sub) {
    // Forward copies the partner into the named slot, reset copies the named slot back. For slot
    // 20, whose partner is 9, the forward run copies 9 into 20 and the reverse run 20 into 9.
    // Pairs need not be mutual (8 names 7, but 7 names 19), so which slot a command names decides
    // what is copied.
    std::uint8_t* own = Attr(record, particle, sub);
    const int p = AttributePartnerTable[sub];
    std::uint8_t* partner = p < 0 ? nullptr : Attr(record, particle, p);
    if (own == nullptr || partner == nullptr) return;
    if (kToPartner) {
        std::memmove(partner, own, 4 * kWords);
    } else {
        std::memmove(own, partner, 4 * kWords);
    }
}
template <std::uint32_t kWords>
void PartnerCopyForward(std::uint8_t* record, std::uint8_t* particle, const SpawnContext&, int sub) {
    PartnerCopy<kWords, false>(record, particle, sub);
}

// Kind 16: the draw-state defaults of layouts with fixed fields.
void DrawStateDefaults(std::uint8_t* record, std::uint8_t* particle, const SpawnContext&, int sub) {
    // These offsets are fixed and do not go through the slot table, so no missing slot can skip
    // the command. The particle must reach at least 164 bytes for sub 0, 276 for sub 1 and 204 for
    // sub 2.
    switch (sub) {
        case 0:
            Store<std::uint16_t>(particle + 80, 0);
            Store(particle + 160, -1.0f);
            break;
        case 1:
            Store<std::uint16_t>(particle + 128, 0);
            Store(particle + 272, -1.0f);
            break;
        case 2:
            Store(particle + 200, Load<std::uint32_t>(record + fmt::emitter::kDrawStateWord));
            break;
        default:
            break;
    }
}

// Kind 17: a collision body when the emitter has a collision world.
void CollisionBody(std::uint8_t* record, std::uint8_t* particle, const SpawnContext&, int) {
    // Without a collision world the slot keeps the template's bytes.
    if (Load<void*>(record + fmt::emitter::kCollisionWorld) == nullptr) return;
    std::uint8_t* at = Attr(record, particle, slot::kCollisionBody);
    // Cleared before the body is created, so that a value copied from the template is not taken
    // for this particle's body.
    if (at != nullptr) Store<std::uint64_t>(at, 0);
    EmitterTypeTable::CreateParticleBody(record, particle);
}

// One row per command kind. A null reset means the reverse run passes the kind over.
struct SpawnKindRow {
    Forward forward;
    Reset reset;
    std::int16_t subCount;  // sub-values 0 to subCount - 1; 0: any slot with a partner
};

// The row's index is the command's kind, so rows can't be reordered or removed without changing
// what existing programs do. Kind 4 has no reset, which keeps the reverse run from counting the
// parent's reference again.
const SpawnKindRow kSpawnKinds[fmt::spawn::kKindCount] = {
    {SpawnDrawSetUp, ResetDrawSetUp, 11},                // 0
    {SpawnPlacement, ResetPlacement, 16},                // 1
    {SpawnVelocity, nullptr, 3},                         // 2
    {SpawnAngularVelocity, nullptr, 3},                  // 3
    {ParentReference, nullptr, 1},                       // 4
    {ScalarParameter, nullptr, 8},                       // 5
    {ScaledTemplate<false, false>, nullptr, 5},          // 6
    {ScaledTemplate<true, false>, nullptr, 5},           // 7
    {ScaledTemplate<false, true>, nullptr, 5},           // 8
    {ScaledTemplate<true, true>, nullptr, 5},            // 9
    {ColourToValue, ValueToColour, 4},                   // 10
    {ColourFactor, nullptr, 4},                          // 11
    {RigidInverseForward, RigidInverse, 0},              // 12
    {PartnerCopyForward<16>, PartnerCopy<16, true>, 0},  // 13
    {PartnerCopyForward<4>, PartnerCopy<4, true>, 0},    // 14
    {PartnerCopyForward<1>, PartnerCopy<1, true>, 0},    // 15
    {DrawStateDefaults, nullptr, 3},                     // 16
    {CollisionBody, nullptr, 1},                         // 17
    {SpawnParentScaledSizes, nullptr, 4},                // 18
    {SpawnStartRotationInverse, nullptr, 2},             // 19
};

std::uint32_t CommandCount(const std::uint8_t* program) {
    return Load<std::uint32_t>(program + fmt::spawn::kCount);
}
// A command is two signed 16-bit numbers, the kind at byte 0 and the sub-value at byte 2.
void ReadCommand(const std::uint8_t* program, std::uint32_t i, std::int16_t* kind, std::int16_t* sub) {
    const std::uint8_t* at = program + fmt::spawn::kCommands + fmt::spawn::kCommandSize * i;
    *kind = Load<std::int16_t>(at);
    *sub = Load<std::int16_t>(at + 2);
}

}  // namespace

bool IsSpawnCommandInRange(std::int16_t kind, std::int16_t sub) {
    // Comes first because both numbers index tables below. A negative sub-value is refused for all
    // kinds, including those that ignore it.
    if (kind < 0 || kind >= static_cast<std::int16_t>(fmt::spawn::kKindCount) || sub < 0) return false;
    const std::int16_t count = kSpawnKinds[kind].subCount;
    // For the partner kinds the sub-value is a slot, and the slot bound is tested before the table
    // is read. Kind 13 accepts slot 19, whose partner is 7, and refuses slot 18, which has none.
    if (count == 0)
        return sub < static_cast<std::int16_t>(fmt::emitter::kSlotCount) && AttributePartnerTable[sub] >= 0;
    // Kind 4 and 17 take no sub-value that matters; any is accepted.
    if (kind == fmt::spawn::kParentReference || kind == fmt::spawn::kCollisionBody) return true;
    // Kind 19 accepts sub 0 and 1 and refuses 2.
    return sub < count;
}

const std::uint8_t* FindSpawnProgram(const std::uint8_t* record) {
    return Follow(record + fmt::emitter::kSpawnProgram);
}

void RunSpawnProgram(const std::uint8_t* program, std::uint8_t* record, std::uint8_t* particle,
                     const SpawnContext& context) {
    // The program is read at once, so a null result from FindSpawnProgram must be handled by the
    // caller.
    const std::uint32_t n = CommandCount(program);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int16_t kind;
        std::int16_t sub;
        ReadCommand(program, i, &kind, &sub);
        const Forward forward = kSpawnKinds[kind].forward;
        if (forward != nullptr) forward(record, particle, context, sub);
    }
}

void RunSpawnProgramReverse(const std::uint8_t* program, std::uint8_t* record, std::uint8_t* particle) {
    // The test comes before the decrement takes effect, so a count of 0 runs nothing and a count
    // of 3 visits 2, 1, 0 without the unsigned index wrapping inside the loop. Going backwards
    // undoes dependent steps in the right order: if a list turns a colour byte into a value (kind
    // 10) and then copies that value to another slot (kind 15), the reverse run first copies the
    // value back and then writes the byte from it.
    for (std::uint32_t i = CommandCount(program); i-- > 0;) {
        std::int16_t kind;
        std::int16_t sub;
        ReadCommand(program, i, &kind, &sub);
        const Reset reset = kSpawnKinds[kind].reset;
        if (reset != nullptr) reset(record, particle, sub);
    }
}

}  // namespace zuno
