// The particle records inside an effect table image (engine/effect/effect_format.h): emitter records with
// their slot table, particle template, spawn program, animators, pick table and modules, and emitter
// instances with their program holders and shapes. Each writer's nested data follows its record inside the
// same item, reached through self-relative offsets, so an item is whole wherever EffectImageBuilder puts it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace content {

class EffectProgramWriter;

// A spawn program: one call per command kind, in the order the particle runs them.
class SpawnProgramWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    SpawnProgramWriter& DrawSetUp(int layout) { return Command(0, layout); }
    SpawnProgramWriter& Placement(int variant) { return Command(1, variant); }
    SpawnProgramWriter& Velocity(int variant) { return Command(2, variant); }
    SpawnProgramWriter& AngularVelocity(int variant) { return Command(3, variant); }
    SpawnProgramWriter& ParentReference() { return Command(4, 0); }
    SpawnProgramWriter& ScalarParameter(int pair) { return Command(5, pair); }
    SpawnProgramWriter& ScaledSizes(int variant) { return Command(6, variant); }
    SpawnProgramWriter& ScaledSizesAndPivot(int variant) { return Command(7, variant); }
    SpawnProgramWriter& ScaledSizesAndInertia(int variant) { return Command(8, variant); }
    SpawnProgramWriter& ScaledSizesPivotAndInertia(int variant) { return Command(9, variant); }
    SpawnProgramWriter& ColourToValue(int channel) { return Command(10, channel); }
    SpawnProgramWriter& ColourFactor(int channel) { return Command(11, channel); }
    SpawnProgramWriter& RigidInverse(int slot) { return Command(12, slot); }
    SpawnProgramWriter& CopyMatrix(int slot) { return Command(13, slot); }
    SpawnProgramWriter& CopyVector(int slot) { return Command(14, slot); }
    SpawnProgramWriter& CopyWord(int slot) { return Command(15, slot); }
    SpawnProgramWriter& DrawStateDefaults(int variant) { return Command(16, variant); }
    SpawnProgramWriter& CollisionBody() { return Command(17, 0); }
    SpawnProgramWriter& ParentScaledSizes(int variant) { return Command(18, variant); }
    SpawnProgramWriter& StartRotationInverse(int variant) { return Command(19, variant); }
    // Any kind and sub-value, for tests of refusal.
    SpawnProgramWriter& Command(int kind, int sub);

    Bytes Build() const;

private:
    std::vector<std::pair<std::int16_t, std::int16_t>> commands;
};

// A texture frame animator: kinds 0 to 3 with a rate, kind 4 with two scroll speeds in 1/1024 per second.
// Each rectangle is (ua, va, ub, vb).
struct FrameRect {
    float ua, va, ub, vb;
};
std::vector<std::uint8_t> FrameAnimator(std::uint32_t kind, float rate, const std::vector<FrameRect>& frames);
std::vector<std::uint8_t> ScrollingFrameAnimator(std::int16_t speedU, std::int16_t speedV,
                                                 const std::vector<FrameRect>& frames);
// An animator record with a stated frame count and no rectangles, for tests of refusal.
std::vector<std::uint8_t> FrameAnimatorWithCount(std::uint32_t kind, std::uint32_t count);

// A life curve of kind 0 to 11 with parameters P0 to P6 (missing ones 0).
std::vector<std::uint8_t> LifeCurve(std::uint32_t kind, std::initializer_list<float> params);

// Particle modules, one call per kind group; each names the kind it writes. A and the other offsets are
// particle byte offsets.
class ParticleModuleWriter {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Event {
        float time;
        float amount;
    };

    // Kinds 0 to 3: the curve over time T, normalised by life L (1, 3), scaled by base B (2, 3).
    static Bytes Curve(std::uint32_t kind, std::uint32_t a, std::uint32_t t, std::uint32_t l, std::uint32_t b,
                       const Bytes& curve);
    // Kinds 9 to 12: the same, repeated with period P.
    static Bytes PeriodicCurve(std::uint32_t kind, std::uint32_t a, std::uint32_t t, std::uint32_t l,
                               std::uint32_t b, float period, const Bytes& curve);
    // Kinds 4, 6, 17 to 20 and 26: an operator program evaluated against the particle.
    static Bytes Program(std::uint32_t kind, std::uint32_t a, const EffectProgramWriter& program);
    // Kinds 5 and 14: timed events over [t, t + h), times base B for 14.
    static Bytes Events(std::uint32_t kind, std::uint32_t a, std::uint32_t t, std::uint32_t b,
                        const std::vector<Event>& events);
    // Kinds 15 and 16: the events repeated with period P, times base B for 16.
    static Bytes PeriodicEvents(std::uint32_t kind, std::uint32_t a, std::uint32_t t, std::uint32_t b,
                                float period, const std::vector<Event>& events);
    // Kinds 7, 8, 13, 21 to 25 and 28: a whole child module embedded at byte 16.
    static Bytes Wrapper(std::uint32_t kind, std::uint32_t a, const Bytes& child);
    // Kind 27: the alpha byte at A from the emitter's alpha value and fade factor.
    static Bytes AlphaFade(std::uint32_t a);
    // Any kind with a bare head, for tests of refusal.
    static Bytes Head(std::uint32_t kind, std::uint32_t a);
};

// An emitter record whose particles have a template: the common part (584 bytes), then the nested data.
class EmitterRecordWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    EmitterRecordWriter();
    EmitterRecordWriter& Flags(std::uint32_t flags);
    // The particle's byte offset of a slot's attribute (-1, the default, when its particles lack it).
    EmitterRecordWriter& Slot(int slot, std::int32_t offset);
    // The particle template, its first word the particle size; bytes above the limit are stored `shift`
    // bytes lower (the template drops that gap).
    EmitterRecordWriter& Template(Bytes image, std::int32_t limit = 0x7FFFFFFF, std::int32_t shift = 0);
    EmitterRecordWriter& Spawn(const SpawnProgramWriter& program);
    EmitterRecordWriter& Animator(Bytes animator);
    // Layouts 3 and 5: the second animator; layout 7: its only one (the word at 580).
    EmitterRecordWriter& SecondAnimator(Bytes animator);
    EmitterRecordWriter& TrailAnimator(Bytes animator);
    // Layout 6: mode, and the weights or values.
    EmitterRecordWriter& PickTable(std::uint16_t mode, const std::vector<float>& entries);
    EmitterRecordWriter& Module(Bytes module);
    // A raw word of the record; a word past the common part lengthens the record to hold it.
    EmitterRecordWriter& Word(std::uint32_t offset, std::uint32_t value);
    // The modifier record (ParticleModifierWriter) at 516.
    EmitterRecordWriter& Modifier(Bytes modifier);
    // The region (ParticleRegionWriter) at 540 and the collision volume (CollisionVolumeWriter) at 544.
    EmitterRecordWriter& Region(Bytes region);
    EmitterRecordWriter& CollisionVolume(Bytes volume);

    Bytes Build() const;

private:
    Bytes head;
    Bytes templateImage;
    Bytes spawn;
    Bytes animators[3];
    std::uint16_t pickMode = 0;
    std::vector<float> pickEntries;
    std::vector<Bytes> modules;
    Bytes modifier;
    Bytes region;
    Bytes volume;
};

// Particle modifier and force records.
class ParticleModifierWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Kind 0: integrates the listed forces.
    static Bytes Forces(const std::vector<Bytes>& forces);
    // Kinds 5 to 8 and 10: wraps the embedded modifier; kind 9 with no spin record.
    static Bytes Wrapper(std::uint32_t kind, const Bytes& embedded);
    // Kind 9 with a spin record (ParticleSpinWriter) after the embedded modifier.
    static Bytes Spinning(const Bytes& embedded, const Bytes& spin);
    // Kinds 1 and 3: a bare body (kind 1's sampler kind 0).
    static Bytes Bare(std::uint32_t kind);
    // A force of kind 0 to 16 whose body words are the given floats, from byte 16.
    static Bytes Force(std::uint32_t kind, std::initializer_list<float> body = {});
    // A force of a sampling kind (3 to 8, 11: sampler at 16; 13, 16: at 32) with its sampler
    // (force_field_writer.h); `r` is kinds 13's and 16's word at 16.
    static Bytes SampledForce(std::uint32_t kind, const Bytes& sampler, float r = 0.0f);
    // Kind 1: moves by the sampler's vector.
    static Bytes SampledMotion(const Bytes& sampler);
};

// An emitter instance: its program holders, shapes and spin axis object follow its 160 bytes.
class EmitterInstanceWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A scalar program at one of the block's program words (effect_format.h instance::k...).
    EmitterInstanceWriter& Program(std::uint32_t blockOffset, const EffectProgramWriter& program);
    // The same with a constant program.
    EmitterInstanceWriter& Constant(std::uint32_t blockOffset, float value);
    // A shape record at the emission shape (44) or the second shape (56).
    EmitterInstanceWriter& Shape(std::uint32_t blockOffset, Bytes shape);
    // The spin axis object: an inline handler record whose row writes the axis.
    EmitterInstanceWriter& SpinAxis(Bytes object);
    EmitterInstanceWriter& Word(std::uint32_t offset, std::uint32_t value);

    Bytes Build() const;

private:
    std::vector<std::pair<std::uint32_t, Bytes>> nested;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
};

// An emission controller: mode and flags, rate, the twelve parameters (initial values), a shape, modules and
// the transform block. EffectImageBuilder::Controller links it to its table and the instances it feeds.
class EmissionControllerWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    EmissionControllerWriter();
    // Flags: bits 0 to 2 the mode, then enabled, faded, spread, orientation and advance bits
    // (effect_format.h).
    EmissionControllerWriter& Flags(std::uint32_t flags);
    // The initial rate (the current one follows it at reset).
    EmissionControllerWriter& Rate(float rate);
    // One of the twelve parameters by its stored index 0 to 11, current and initial.
    EmissionControllerWriter& Param(std::uint32_t index, float value);
    // The emission shape; with `pristine` a copy that reset restores.
    EmissionControllerWriter& Shape(Bytes shape, bool pristine = false);
    EmissionControllerWriter& Module(Bytes module);
    EmissionControllerWriter& Word(std::uint32_t offset, std::uint32_t value);

    Bytes Build() const;

private:
    Bytes head;
    Bytes shape;
    bool pristine = false;
    std::vector<Bytes> modules;
};

}  // namespace content
