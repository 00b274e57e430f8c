// Effect files: whatever bytes come are loaded as an effect object from a byte-array stream; an object that
// loads has each emitter record's spawn program run once forward and once backwards on a particle made from
// its template, and its modules applied to it; its field trees are commanded and evaluated; it is cloned
// once, both are stepped 16 times and destroyed.
// Nothing may read outside the file, the images or the particle, and the heap must end where it began.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_transform.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/force_field.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_engine.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/particles/trail_format.h"
#include "engine/effect/particles/sub_emitter.h"
#include "tools/content/effect_file_writer.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/effect_program_writer.h"
#include "tools/content/force_field_writer.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/particle_region_writer.h"
#include "tools/content/particle_spin_writer.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/sample_effects.h"

namespace {

// A record with every spawn command kind, every module group and a second and trail animator.
fuzz::Bytes EveryParticleRecordKind() {
    using namespace content;
    using Module = ParticleModuleWriter;
    // The first four bytes of a template state its size in bytes, so the vector's length and the
    // stride must be changed together.
    std::vector<std::uint8_t> tpl(768, 0);
    const std::uint32_t stride = 768;
    std::memcpy(tpl.data(), &stride, 4);
    // Each pair below gives a slot number and the byte offset of its value in the particle. Seven
    // matrices of 64 bytes run from 112 to 560 and eight vectors of 16 bytes from 560 to 688. The
    // owner reference at 760 takes the last 8 of the 768 bytes. The modules further down name
    // offsets directly, 688 and 692 for example, so moving a slot means checking them too.
    EmitterRecordWriter record;
    // Matrices from 112, vectors from 560, floats from 688, the owner reference last.
    const std::pair<int, std::int32_t> slots[] = {
        {1, 48},  {5, 112},  {7, 176},  {8, 240},  {12, 304}, {13, 368}, {18, 432}, {19, 496},
        {6, 560}, {9, 576},  {10, 592}, {11, 608}, {14, 624}, {15, 640}, {16, 656}, {20, 672},
        {4, 688}, {28, 692}, {33, 712}, {39, 736}, {43, 748}, {61, 752}, {27, 760}};
    for (const auto& [slot, offset] : slots) record.Slot(slot, offset);
    SpawnProgramWriter program;
    program.DrawSetUp(0).ParentReference();
    // Placement variants 0 to 15 all go into the one program, so a single spawn runs through each
    // of them, one after the other.
    for (int variant = 0; variant < 16; ++variant) program.Placement(variant);
    program.Velocity(0)
        .AngularVelocity(0)
        .ScalarParameter(1)
        .ScaledSizesPivotAndInertia(4)
        .ColourToValue(3)
        .ColourFactor(3)
        .RigidInverse(8)
        .CopyMatrix(19)
        .CopyVector(20)
        .CopyWord(43)
        .DrawStateDefaults(0)
        .CollisionBody()
        .ParentScaledSizes(3)
        .StartRotationInverse(0);
    // A program that yields a constant 1, shared by the two program modules below, each of which
    // sits inside a wrapper module.
    EffectProgramWriter constant;
    constant.Scalar(0).Float(1.0f);
    record.Template(tpl)
        .Spawn(program)
        .Animator(FrameAnimator(1, 10.0f, {{0, 0, 1, 1}, {1, 0, 2, 1}}))
        .Module(Module::Curve(3, 688, 108, 696, 700, LifeCurve(7, {0, 1, 2, 2, 8, 4, 0})))
        .Module(Module::PeriodicEvents(16, 704, 108, 712, 1.0f, {{0.1f, 1}, {0.9f, 4}}))
        .Module(Module::Wrapper(21, 112, Module::Program(4, 708, constant)))
        .Module(Module::Wrapper(13, 0, Module::Program(6, 716, constant)))
        .Module(Module::AlphaFade(52));
    // A modifier chain over every force kind but the program one.
    std::vector<std::vector<std::uint8_t>> forces;
    // Kinds 3 to 8, 11, 13 and 16 take a sampler, kind 15 is left out and the others take a plain
    // vector, which makes 16 forces in the chain. The sampler kind is 13 + kind % 4: force 3 gets
    // sampler 16 and force 4 gets sampler 13, so the nine sampling forces together use all of 13
    // to 16.
    for (std::uint32_t kind = 0; kind < 17; ++kind) {
        const bool samples = (kind >= 3 && kind <= 8) || kind == 11 || kind == 13 || kind == 16;
        if (samples) {
            forces.push_back(
                ParticleModifierWriter::SampledForce(kind, ExternalSampler(13 + kind % 4, kind % 4), 0.5f));
        } else if (kind != 15) {
            forces.push_back(ParticleModifierWriter::Force(kind, {0.5f, -1.0f, 2.0f, 0.0f}));
        }
    }
    // The force list sits innermost, with wrapper kinds 7, 8 and 10 around it from the inside out,
    // so reaching a force means passing through all three.
    record.Modifier(ParticleModifierWriter::Wrapper(
        10, ParticleModifierWriter::Wrapper(
                8, ParticleModifierWriter::Wrapper(7, ParticleModifierWriter::Forces(forces)))));
    // A shape is 124 bytes, here all zero but for byte 4. The same bytes are handed to the
    // controller and to two offsets of the instance, 44 and 56.
    std::vector<std::uint8_t> shape(124, 0);
    shape[4] = 1;
    // A controller with every flag, a restorable shape and a module on its rate; a placement program.
    EffectProgramWriter rateCurve;
    rateCurve.Scalar(0).Float(20.0f);
    // 0x1F8 sets bits 3 to 8, and the 2 adds bit 1. The module attached here gives a constant 20
    // from its program, beside the controller's own rate of 40.
    const auto controller = EmissionControllerWriter()
                                .Flags(2 | 0x1F8)
                                .Rate(40.0f)
                                .Shape(shape, true)
                                .Module(Module::Program(4, 108, rateCurve))
                                .Build();
    // The controller feeds instance 0, and that instance refers to record 0. Adding records or
    // instances in front of these shifts the numbers that the controller and InstanceOf have to
    // use.
    const auto image = EffectImageBuilder()
                           .Controller(controller, {0})
                           .Record(0, record.Build())
                           .InstanceOf(0, EmitterInstanceWriter()
                                              .Shape(44, shape)
                                              .Shape(56, shape)
                                              .Constant(76, 2.0f)
                                              .Constant(92, 0.5f)
                                              .Build())
                           .Build();
    return EffectFileWriter().Container(EffectIdentity(), {}).Emitter(image).Build();
}

// A chain fed by a controller, its band subdivided, and the two settings blocks.
fuzz::Bytes ChainAndSettingsRecords() {
    using namespace content;
    namespace em = zuno::effect_format::emitter;
    // The template is 224 bytes and says so in its first word. No slots are set for this record,
    // unlike the 768-byte templates of the other seeds.
    std::vector<std::uint8_t> tpl(224, 0);
    const std::uint32_t stride = 224;
    std::memcpy(tpl.data(), &stride, 4);
    SpawnProgramWriter program;
    program.DrawSetUp(8);
    EmitterRecordWriter record;
    record.Template(tpl)
        .Spawn(program)
        .Animator(FrameAnimator(1, 10.0f, {{0, 0, 1, 1}, {0, 1, 1, 2}}))
        .Flags(em::kFlagRunning | em::kFlagGrowPool)
        .Word(em::kCountA, 16)
        .Word(em::kCountB, 1)
        .Word(em::kFlags2, em::kFlag2KillAtEnd | em::kFlag2KillInvisible);
    // The band is cut into 8 parts along its length and 4 across its twist, so that the
    // subdividing code has more than one step to take in both directions.
    ChainBand band;
    band.blendMode = 1;
    band.alongParts = 8;
    band.twistParts = 4;
    band.life = 0.25f;
    std::vector<std::uint8_t> shape(124, 0);
    shape[4] = 1;
    const auto controller =
        EmissionControllerWriter().Flags(2 | 0x1F8).Rate(40.0f).Shape(shape, true).Build();
    // 0x3F800000 is the bit pattern of 1.0f, and adding k moves k steps up to the next floats.
    // Word 0 is exactly 1 and word 13 about 1.0000015, so all 14 words are valid floats and still
    // differ, which shows up any mix-up of their order.
    std::vector<std::uint32_t> words(14);
    for (std::uint32_t k = 0; k < 14; ++k) words[k] = 0x3F800000u + k;
    // The chain record comes first, so InstanceOf(0) refers to it. The two settings records follow
    // as records 1 and 2 and have no instance of their own.
    const auto image = EffectImageBuilder()
                           .Controller(controller, {0})
                           .ChainRecord(record.Build(), band)
                           .SettingsRecord(10, words)
                           .SettingsRecord(11, words)
                           .InstanceOf(0, EmitterInstanceWriter().Shape(44, shape).Build())
                           .Build();
    return EffectFileWriter().Container(EffectIdentity(), {}).Emitter(image).Build();
}

// A running emitter fed by a controller whose particles turn by the spin record, move through the region and
// carry the collision volume.
fuzz::Bytes SpinningRecord(const fuzz::Bytes& spin, const fuzz::Bytes& region, const fuzz::Bytes& volume) {
    using namespace content;
    namespace em = zuno::effect_format::emitter;
    // Same 768-byte size as in EveryParticleRecordKind, but with fewer slots. Slot 28 at offset
    // 692 matters to AddSpinSeeds, which passes 692 to the spins and torques that read a float
    // from the particle.
    std::vector<std::uint8_t> tpl(768, 0);
    const std::uint32_t stride = 768;
    std::memcpy(tpl.data(), &stride, 4);
    EmitterRecordWriter record;
    const std::pair<int, std::int32_t> slots[] = {{5, 112},  {7, 176},  {8, 240},  {12, 304}, {18, 432},
                                                  {6, 560},  {9, 576},  {10, 592}, {11, 608}, {15, 640},
                                                  {16, 656}, {28, 692}, {57, 748}, {58, 752}, {27, 760}};
    for (const auto& [slot, offset] : slots) record.Slot(slot, offset);
    std::vector<std::uint8_t> shape(124, 0);
    shape[4] = 1;
    const float one = 1.0f;
    // Writes the diagonal of a 4 by 4 float matrix that starts at byte 16. Five floats lead from
    // one diagonal element to the next, so the offsets are 16, 36, 56 and 76. Together with the
    // zeros already there this makes an identity matrix.
    for (int i = 0; i < 4; ++i) std::memcpy(shape.data() + 16 + 4 * (5 * i), &one, 4);
    // The three floats straight after the matrix, at 80, 84 and 88, are set to 1 as well.
    std::memcpy(shape.data() + 80, &one, 4);
    std::memcpy(shape.data() + 84, &one, 4);
    std::memcpy(shape.data() + 88, &one, 4);
    // Of the region argument the first byte alone is used, as the region's action number, and an
    // empty argument counts as action 0. The spin record wraps a force list holding a single
    // downward force, so the particles move as well as turn.
    record.Flags(em::kFlagRunning | em::kFlagGrowPool)
        .Word(em::kCountA, 8)
        .Word(em::kCountB, 1)
        .Template(tpl)
        .Spawn(SpawnProgramWriter().Placement(0).Velocity(1).AngularVelocity(0).CollisionBody())
        .Modifier(ParticleModifierWriter::Spinning(
            ParticleModifierWriter::Forces({ParticleModifierWriter::Force(1, {0, -1, 0, 0})}), spin))
        .Region(ParticleRegionWriter::Region(region.empty() ? 0 : region[0], 3, shape))
        .CollisionVolume(volume);
    const auto image = EffectImageBuilder()
                           .Controller(EmissionControllerWriter().Rate(60.0f).Shape(shape).Build(), {0})
                           .Record(0, record.Build())
                           .InstanceOf(0, EmitterInstanceWriter().Shape(44, shape).Constant(36, 1.0f).Build())
                           .Build();
    return EffectFileWriter().Container(EffectIdentity(), {}).Emitter(image).Build();
}

// Seeds for every spin, torque, region action and collision volume kind.
void AddSpinSeeds(std::vector<fuzz::Bytes>* seeds) {
    using namespace content;
    // One sampler is shared by the torques and spins below; each writer embeds it in the record it
    // builds.
    const fuzz::Bytes sampler = ExternalSampler(13, 0);
    // The vector program refers to its four floats by the label v, which is placed right in front
    // of them, so reference and data travel together wherever the program is embedded.
    EffectProgramWriter vector;
    vector.Vector(1).OffsetTo("v").Label("v").Floats({0.0f, 1.0f, 0.5f, 0.0f});
    EffectProgramWriter matrix;
    matrix.Matrix(3);
    std::vector<fuzz::Bytes> torques;
    // Kinds 0 to 2 take a plain vector, while kinds 3 to 6 and 11 in the next loop take a vector
    // and a sampler. Turbulence, program, forces and scaled torques are then added one by one, as
    // their arguments differ.
    for (std::uint32_t kind : {0u, 1u, 2u})
        torques.push_back(ParticleTorqueWriter::Vector(kind, {0.5f, 1, 1, 1}));
    for (std::uint32_t kind : {3u, 4u, 5u, 6u, 11u})
        torques.push_back(ParticleTorqueWriter::Sampled(kind, {1, 0.5f, 0, 1}, sampler));
    torques.push_back(ParticleTorqueWriter::Turbulence(3, 1.0f, 2.0f));
    torques.push_back(ParticleTorqueWriter::Program(vector));
    torques.push_back(
        ParticleTorqueWriter::Forces(1, 0, 0, {ParticleModifierWriter::Force(0, {0, -10, 0, 0})}));
    // A scaled torque holds another torque inside it. The 692 is the particle offset that
    // SpinningRecord gives to slot 28 and has to follow it if that slot moves.
    torques.push_back(ParticleTorqueWriter::Scaled(692, ParticleTorqueWriter::Vector(0, {1, 2, 3, 0})));
    // The innermost spins: kinds 0 to 7 and 13 to 15, eleven in all. The remaining kinds up to 18
    // are wrappers and are put around these in the loop below. Both rigid spins carry the full
    // torque list.
    const fuzz::Bytes leaves[] = {
        ParticleSpinWriter::Bare(0),
        ParticleSpinWriter::Rigid(1, torques),
        ParticleSpinWriter::SampledRate(2, 692, sampler),
        ParticleSpinWriter::SampledAxis(3, 0, 1, 0, sampler),
        ParticleSpinWriter::Program(4, vector),
        ParticleSpinWriter::Program(5, matrix),
        ParticleSpinWriter::VelocityRows(6, 0, 1, 2),
        ParticleSpinWriter::VelocityRows(7, 2, 1, 0),
        ParticleSpinWriter::Rigid(13, torques),
        ParticleSpinWriter::SampledRate(14, -1, sampler),
        ParticleSpinWriter::SampledAxis(15, 1, 0, 0, sampler),
    };
    // Five volumes for the five region actions; the loop picks both by n % 5, so adding a volume
    // means changing that divisor as well.
    const fuzz::Bytes volumes[] = {
        CollisionVolumeWriter::Box(0, 1, 0, 1, 2, 3), CollisionVolumeWriter::Sphere(0, 0, 0, 1),
        CollisionVolumeWriter::Axial(2, 0, 0, 0, 0, -1, 0, 1, 2),
        CollisionVolumeWriter::Axial(3, 0, 0, 0, 1, 0, 0, 1, 2), CollisionVolumeWriter::None(1)};
    std::uint8_t n = 0;
    for (const fuzz::Bytes& leaf : leaves) {
        // Every wrapping kind around the leaf, one chain per leaf.
        fuzz::Bytes spin = leaf;
        // A wrapper is applied when kind + n divides by 3, the lowest kind innermost. Leaf 0 gets
        // kinds 9, 12 and 18, leaf 1 gets 8, 11 and 17, and leaf 2 gets 10 and 16. Three leaves in
        // a row therefore use all eight wrappers, while a single chain stays two or three deep.
        for (std::uint32_t kind : {8u, 9u, 10u, 11u, 12u, 16u, 17u, 18u}) {
            if ((kind + n) % 3 == 0) spin = ParticleSpinWriter::Wrapper(kind, spin);
        }
        // Region action and volume move in step, so action 2 is paired with the axial volume of
        // kind 2. Eleven leaves go through the five pairs twice, and the last leaf starts again at
        // pair 0.
        seeds->push_back(SpinningRecord(spin, {static_cast<std::uint8_t>(n % 5)}, volumes[n % 5]));
        ++n;
    }
}

// Field trees of every field kind, influence kind and falloff, sampled by forces of every sampler kind and
// stepped with the table.
fuzz::Bytes EveryFieldKind() {
    using namespace content;
    namespace inf = zuno::effect_format::influence;
    // The fourth component is 1 for a point and 0 for a direction.
    const float origin[4] = {0, 0, 0, 1};
    const float up[4] = {0, 1, 0, 0};
    // Falloff 5 takes its strength from a program stored behind the fixed fields. The resize
    // brings the block to exactly kProgram bytes, so that the bytes inserted next start at that
    // offset; without it the program could land in the wrong place.
    std::vector<std::uint8_t> scalarFalloff = Falloff(5, 0.0f, 0.0f);
    scalarFalloff.resize(zuno::effect_format::falloff::kProgram);
    const std::vector<std::uint8_t> program = EffectProgramWriter().Scalar(0).Float(0.5f).Bytes();
    scalarFalloff.insert(scalarFalloff.end(), program.begin(), program.end());
    std::vector<std::vector<std::uint8_t>> influences;
    // Falloffs 0 to 4 each get a point influence. Falloff 5 follows in the scalar influence, and
    // axis and plane use falloffs 1 and 3, which makes eight influences.
    for (std::uint32_t falloff = 0; falloff < 5; ++falloff)
        influences.push_back(InfluencePoint(origin, 32, Falloff(falloff, 0.5f, 2.0f)));
    influences.push_back(InfluenceLine(inf::kAxis, origin, up, Falloff(1, 0.5f, 2.0f)));
    influences.push_back(InfluenceLine(inf::kPlane, origin, up, Falloff(3, 0.5f, 2.0f)));
    influences.push_back(InfluenceScalar(1.0f, scalarFalloff));
    // Combination 0 holds combinations 1, 2 and 3, and each of those holds all eight influences,
    // so evaluating the mask visits up to 24 leaves at two levels of nesting.
    std::vector<std::uint8_t> mask =
        InfluenceCombination(0, {InfluenceCombination(1, influences), InfluenceCombination(2, influences),
                                 InfluenceCombination(3, influences)});
    const std::vector<float> params(32, 0.25f);
    // The root is a field of kind 10, masked by the influences above and bound to slot 0.
    // PokeFields later sends a command for attach point 0, which is what moves this frame.
    ForceFieldWriter tree(10);
    tree.FrameOnSlot(0, 0).Influence(mask);
    // Kind 10 is skipped because it is already the root, and kind 0 is added after the loop as a
    // parent of another field.
    for (std::uint32_t kind = 1; kind < 20; ++kind) {
        if (kind == 10) continue;
        ForceFieldWriter field(kind);
        field.Params(params);
        // Matches kinds 7, 8, 17 and 18, which need two further words at 104 and 108.
        if (kind % 10 == 7 || kind % 10 == 8) field.Word(104, 3).Word(108, 15);
        // The kinds above 10 get an influence of their own, chosen by kind % 8. Kind 11 takes
        // influence 3, kind 15 takes 7 and kind 16 starts again at 0, so kinds 11 to 19 use all
        // eight.
        if (kind > 10) field.Influence(influences[kind % influences.size()]);
        tree.Child(field);
    }
    // Puts a kind 6 field under a parent with its own frame at (1, 2, 3), so that frames have to
    // be combined over more than one level.
    tree.Child(ForceFieldWriter(0).FrameAt(1, 2, 3).Child(ForceFieldWriter(6).Params(params)));
    // A small tree of two fields which the samplers embed. It is also added to the image as a
    // second tree of its own.
    const FieldItem field = ForceFieldWriter(0)
                                .Child(ForceFieldWriter(1).Params(params))
                                .Child(ForceFieldWriter(9).Params(params))
                                .Build();
    std::vector<std::vector<std::uint8_t>> forces;
    // The order of the tests matters: kinds 17 to 20 sum over an inner sampler, 13 to 16 are
    // external, and 10 to 12 reach the list branch only because the higher kinds were taken
    // before. Kinds 4 to 6 are lists too, and 0 to 3 and 7 to 9 sample a single field.
    for (std::uint32_t kind = 0; kind < 21; ++kind) {
        std::vector<std::uint8_t> sampler;
        if (kind >= 17) {
            sampler = SumSampler(kind, kind % 4, FieldSampler(kind % 2 == 0 ? 7 : 9, field));
        } else if (kind >= 13) {
            sampler = ExternalSampler(kind, 3);
        } else if ((kind >= 4 && kind <= 6) || kind >= 10) {
            sampler = ListSampler(kind, 1, 2, {field, field, field});
        } else {
            sampler = FieldSampler(kind, field);
        }
        // Even samplers feed force kind 8 and odd ones kind 13, so both forces meet several
        // sampler kinds.
        forces.push_back(ParticleModifierWriter::SampledForce(kind % 2 == 0 ? 8 : 13, sampler, 0.5f));
    }
    std::vector<std::uint8_t> tpl(768, 0);
    const std::uint32_t stride = 768;
    std::memcpy(tpl.data(), &stride, 4);
    EmitterRecordWriter record;
    const std::pair<int, std::int32_t> slots[] = {{6, 560},  {9, 576},  {10, 592}, {13, 368},
                                                  {28, 692}, {29, 696}, {27, 760}};
    for (const auto& [slot, offset] : slots) record.Slot(slot, offset);
    record.Template(tpl)
        .Word(zuno::effect_format::emitter::kCountA, 8)
        .Word(zuno::effect_format::emitter::kCountB, 1)
        .Spawn(SpawnProgramWriter().Placement(0).Velocity(0))
        .Modifier(ParticleModifierWriter::Wrapper(8, ParticleModifierWriter::Forces(forces)));
    // The field trees go into the same image as the emitter. The forces carry their own copy of
    // the small tree inside their samplers, while these two are the ones that commands reach.
    const auto image = EffectImageBuilder()
                           .Controller(EmissionControllerWriter().Rate(60.0f).Build(), {0})
                           .Record(0, record.Build())
                           .InstanceOf(0, EmitterInstanceWriter().Constant(36, 1.0f).Build())
                           .FieldTree(tree.Build())
                           .FieldTree(field)
                           .Build();
    return EffectFileWriter().Container(EffectIdentity(), {}).Emitter(image).Build();
}

// Seeds for the trail types 4, 5 and 6: running emitters whose particles fall under gravity, each with a
// head cap and trail animator, one smoothing its samples by the spline.
void AddTrailSeeds(std::vector<fuzz::Bytes>* seeds) {
    using namespace content;
    namespace em = zuno::effect_format::emitter;
    for (std::uint32_t type = 4; type <= 6; ++type) {
        TrailSettings trail;
        // Type 5 sets bits 0, 1 and 4, while types 4 and 6 set bit 0 alone; this is how one seed
        // differs in its smoothing.
        trail.flags = static_cast<std::uint16_t>(type == 5 ? 0x13 : 0x01);
        trail.sampleCount = 8;
        trail.interval = 0.05f;
        trail.decay = 1.5f;
        trail.curvatureWeight = 0.5f;
        // The particle size depends on the trail type and the sample count, so the count must be
        // set before this call. The template is then made in exactly that size.
        const std::uint32_t stride = zuno::TrailParticleBytes(type, trail.sampleCount);
        std::vector<std::uint8_t> tpl(stride, 0);
        std::memcpy(tpl.data(), &stride, 4);
        EmitterRecordWriter record;
        // Slot 10 takes the last 16 bytes of the particle, so it moves along when the sample count
        // changes. Slot 9 lies at 112 for type 6 and at 64 for types 4 and 5, and the draw set-up
        // below switches with it, from 5 to 3.
        record.Slot(9, type == 6 ? 112 : 64)
            .Slot(10, static_cast<std::int32_t>(stride) - 16)
            .Flags(em::kFlagRunning | em::kFlagGrowPool)
            .Word(em::kCountA, 8)
            .Word(em::kCountB, 1)
            .Template(tpl)
            .Spawn(SpawnProgramWriter().DrawSetUp(type == 6 ? 5 : 3).Placement(0).Velocity(1))
            .Animator(FrameAnimator(1, 10.0f, {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}}))
            .SecondAnimator(FrameAnimator(2, 1.0f, {{0, 0, 1, 0.5f}, {0, 0.5f, 1, 1}}))
            .Modifier(ParticleModifierWriter::Forces({ParticleModifierWriter::Force(1, {0, -9.8f, 0, 0})}));
        std::vector<std::uint8_t> shape(124, 0);
        shape[4] = 1;
        const auto image =
            EffectImageBuilder()
                .Controller(EmissionControllerWriter().Rate(60.0f).Shape(shape).Build(), {0})
                .TrailRecord(type, record.Build(), trail, SpriteCommand{0, 0, 1, 0, 0, 0})
                .InstanceOf(0, EmitterInstanceWriter().Shape(44, shape).Constant(36, 1.0f).Build())
                .Build();
        seeds->push_back(EffectFileWriter().Container(EffectIdentity(), {}).Emitter(image).Build());
    }
}

// Mesh emitters (type 7) whose particles are placed, given their frame by the spawn's pick and registered
// against the container the run broadcasts; one chooses by distance, one by index, one by a cycle.
fuzz::Bytes MeshRecordSeed(std::uint16_t mode) {
    using namespace content;
    // The size word of the template is written through its low byte alone. That works for 192, but
    // a size above 255 needs all four bytes copied, as the other seeds do.
    std::vector<std::uint8_t> tpl(192, 0);
    tpl[0] = 192;
    std::vector<std::uint8_t> shape(124, 0);
    shape[4] = 1;
    EmitterRecordWriter record;
    record.Slot(5, 80)
        .Slot(6, 128)
        .Slot(zuno::effect_format::mesh::kTimeSlot, 176)
        .Slot(zuno::effect_format::mesh::kPeriodSlot, 180)
        .Flags(zuno::effect_format::emitter::kFlagRunning)
        .Word(zuno::effect_format::emitter::kCountA, 8)
        .Word(zuno::effect_format::emitter::kCountB, 1)
        .Template(tpl)
        .Animator(FrameAnimator(0, 0.0f, {{0, 0, 1, 1}}))
        .Spawn(SpawnProgramWriter().Placement(0).DrawSetUp(6));
    // Thresholds and numbers are lists of three each, and the mode decides how an entry is picked.
    // Seeds calls this function with modes 0, 1 and 3.
    MeshFrames frames;
    frames.mode = mode;
    frames.thresholds = {1.0f, 2.0f, 4.0f};
    frames.numbers = {0, 3, 9};  // 9 lies beyond the broadcast container's parts
    // The sprite command names particle offset 128, which is where slot 6 was placed above; the
    // two must agree.
    const auto image = EffectImageBuilder()
                           .Controller(EmissionControllerWriter().Rate(60.0f).Shape(shape).Build(), {0})
                           .MeshRecord(record, frames, SpriteCommand{6, 0, 1, 128, 0, 0})
                           .InstanceOf(0, EmitterInstanceWriter().Shape(44, shape).Constant(36, 1.0f).Build())
                           .Build();
    return EffectFileWriter().Container(EffectIdentity(), {}).Emitter(image).Build();
}

// Group records: a type-3 group whose controller spreads its emissions into a sprite child, a type-3 group
// nested in it, and a type-8 group with a frame animator feeding a sprite child.
fuzz::Bytes GroupSeed(std::uint32_t type, bool nested) {
    using namespace content;
    namespace grp = zuno::effect_format::group;
    namespace em = zuno::effect_format::emitter;
    // Builds a group record from a stride that does not yet count the owner reference. It chooses
    // the field offsets by the outer type, not by the type the record is stored as, so a nested
    // group, stored as type 3, fits only when the outer group is type 3 too.
    const auto groupRecord = [&](std::uint32_t stride) {
        std::vector<std::uint8_t> tpl(stride, 0);
        std::memcpy(tpl.data(), &stride, 4);
        const float life = 2.0f;
        const float rate = 30.0f;
        const std::uint32_t states = 1;
        std::memcpy(tpl.data() + (type == 8 ? grp::kFrameState8 + 8 : grp::kLife), &life, 4);
        if (type == 3) std::memcpy(tpl.data() + grp::kStateCount, &states, 4);
        std::memcpy(tpl.data() + (type == 8 ? grp::kState8 : grp::kStates) + grp::kStateRate, &rate, 4);
        // The owner slot is set to the old end of the template, which then grows by 8 bytes to
        // hold it, and the size word is rewritten to match. A stride of 352 gives an owner at 352
        // and a template of 360 bytes.
        return EmitterRecordWriter()
            .Flags(em::kFlagGrowPool | em::kFlagRunning)
            .Word(em::kCountA, 8)
            .Word(em::kCountB, 1)
            .Slot(zuno::effect_format::slot::kOwner, static_cast<std::int32_t>(stride))
            .Template([&] {
                tpl.resize(stride + 8, 0);
                const std::uint32_t whole = stride + 8;
                std::memcpy(tpl.data(), &whole, 4);
                return tpl;
            }())
            .Spawn(SpawnProgramWriter().ParentReference())
            .Build();
    };
    // The sprite child's template is 128 bytes, with its owner reference at 112. The size again
    // fits in the low byte.
    std::vector<std::uint8_t> childTemplate(128, 0);
    childTemplate[0] = 128;
    const auto child = EmitterRecordWriter()
                           .Flags(em::kFlagGrowPool | em::kFlagRunning)
                           .Word(em::kCountA, 16)
                           .Word(em::kCountB, 1)
                           .Slot(zuno::effect_format::slot::kOwner, 112)
                           .Template(childTemplate)
                           .Spawn(SpawnProgramWriter().ParentReference())
                           .Build();
    GroupParts parts;
    parts.flags2 = grp::kFlag2KillAtEnd | grp::kFlag2KillFinished;
    // Inside a group the numbering starts afresh: this is child 0, the instance added next refers
    // to child 0, and the emission further down targets instance 0.
    parts.children.push_back({0, child, nullptr});
    parts.instances.push_back({EmitterInstanceWriter().Constant(36, 1.0f).Build(), 0});
    // The emission is copied into the parts when it is pushed, so later changes have to go through
    // parts.controllers.back(), as the nested case does. Type 8 adds the flag that marks its
    // parent.
    SubEmission emission;
    emission.flags = grp::sub::kModePerSecond | grp::sub::kFlagSpread | grp::sub::kFlagFaded |
                     (type == 8 ? grp::sub::kFlagParentType8 : 0);
    emission.targets = {0};
    parts.controllers.push_back(emission);
    // Type 3 groups are left without an animator.
    if (type == 8) parts.animator = FrameAnimator(1, 10.0f, {{0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}});
    if (nested) {
        // The nested group is fed by the outer one's second instance.
        parts.children.push_back({3, groupRecord(384), nullptr});
        parts.instances.push_back({EmitterInstanceWriter().Constant(36, 1.0f).Build(), 1});
        // Target 1 is the instance just added, which refers to child 1, the nested group. One
        // emission thus feeds the sprite child and the nested group together.
        parts.controllers.back().targets.push_back(1);
    }
    // The outer controller emits slowly, at a rate of 4, because each group particle emits
    // children of its own at a rate of 30. The stride passed on is 384 for type 8 and 352 for type
    // 3.
    const auto image = EffectImageBuilder()
                           .Controller(EmissionControllerWriter().Rate(4.0f).Build(), {0})
                           .InstanceOf(0, EmitterInstanceWriter().Constant(36, 1.0f).Build())
                           .GroupRecord(type, groupRecord(type == 8 ? 384 : 352), parts)
                           .Build();
    return EffectFileWriter().Container(EffectIdentity(), {}).Emitter(image).Build();
}

// Starts from the sample effects and adds records built to reach kinds and branches in a few
// files, so that mutation begins from inputs that load deep into the format. A new record or field
// kind needs a seed here to be reached early.
std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (const content::SampleEffect& sample : content::BuildSampleEffects()) seeds.push_back(sample.file);
    seeds.push_back(EveryParticleRecordKind());
    AddSpinSeeds(&seeds);
    seeds.push_back(EveryFieldKind());
    seeds.push_back(ChainAndSettingsRecords());
    AddTrailSeeds(&seeds);
    for (const std::uint16_t mode : {0, 1, 3}) seeds.push_back(MeshRecordSeed(mode));
    seeds.push_back(GroupSeed(3, false));
    seeds.push_back(GroupSeed(3, true));
    seeds.push_back(GroupSeed(8, false));
    return seeds;
}

// The instance that feeds a record, or the first one.
std::uint8_t* InstanceFor(const zuno::CParticleEffect* effect, const std::uint8_t* record) {
    // Compares addresses, so the record must be the pointer obtained from the same effect and not
    // a copy of its bytes.
    for (std::uint32_t i = 0; i < effect->Count(zuno::CParticleEffect::kInstances); ++i) {
        std::uint8_t* instance = effect->Item(zuno::CParticleEffect::kInstances, i);
        if (zuno::particle_data::Follow(instance + zuno::effect_format::instance::kRecord) == record)
            return instance;
    }
    // With no instance feeding the record the first one stands in, so its spawn program can still
    // run. The result is null only when the effect has no instances, and SpawnOnce tests for that.
    return effect->Count(zuno::CParticleEffect::kInstances) != 0
               ? effect->Item(zuno::CParticleEffect::kInstances, 0)
               : nullptr;
}

// Runs spawn programs and modules directly on a particle outside the emitter's pool, so they are
// exercised even when the emitter itself would never emit. The identity matrix, the origin and a
// freshly initialised transform stand for the surroundings of the emitter.
void SpawnOnce(zuno::CEffectObject* object) {
    static const zuno::S_MATRIX44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    static const zuno::S_VECTOR4 origin = {0, 0, 0, 1};
    zuno::S_EFFECT_TRANSFORM parent{};
    parent.Init();
    for (std::uint32_t c = 0; c < object->GetContainerCount(); ++c) {
        zuno::CEffectContainer* container = object->GetContainer(c);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) {
            // The kind is tested before the cast, since an emitter of another kind is not a
            // CParticleEffect.
            if (container->emitters[e]->kind != zuno::CEffect::kKindParticle) continue;
            auto* effect = static_cast<zuno::CParticleEffect*>(container->emitters[e]);
            for (std::uint32_t r = 0; r < effect->Count(zuno::CParticleEffect::kRecords); ++r) {
                std::uint8_t* record = effect->Item(zuno::CParticleEffect::kRecords, r);
                // Group records keep their modules elsewhere and run through their row alone.
                if (zuno::SubEmitter::IsGroup(zuno::particle_data::Load<std::uint32_t>(
                        record + zuno::effect_format::table::kRecordTypeWord)) ||
                    zuno::particle_data::Follow(record + zuno::effect_format::emitter::kTemplate) == nullptr)
                    continue;
                std::uint8_t* instance = InstanceFor(effect, record);
                const std::uint8_t* tpl = zuno::particle_data::TemplateAt(record, 0);
                // The template is copied as the emitter's pool copies it: its stated size.
                std::vector<std::uint8_t> particle(zuno::particle_data::ParticleSize(record), 0);
                // The particle is a separate allocation of exactly the record's particle size, so
                // a memory checker can notice an access beyond it. The first 32 bytes come from
                // the template and the rest stay zero; the copy presumes a particle of at least 32
                // bytes.
                std::memcpy(particle.data(), tpl, 32);
                zuno::particle_modules::Start(record);
                const std::uint8_t* program = zuno::FindSpawnProgram(record);
                // A record may have no spawn program, and an effect may have no instance to run it
                // for. The reverse run comes after the forward run on the same particle, so it
                // works on the values just spawned.
                if (program != nullptr && instance != nullptr) {
                    zuno::RunSpawnProgram(program, record, particle.data(),
                                          {instance, &identity, &origin, &parent});
                    zuno::RunSpawnProgramReverse(program, record, particle.data());
                }
                // Modules are applied for one step of a thirtieth of a second even when no spawn
                // program ran; they then see the template's first bytes and zeros.
                zuno::particle_modules::ApplyAll(record, particle.data(), 1.0f / 30.0f);
            }
        }
    }
}

// Every field tree is moved to attach point 0, restarted and evaluated at a few points.
void PokeFields(zuno::CEffectObject* object) {
    // The parameter starts zeroed and only its id is filled in. The same parameter serves all
    // emitters.
    zuno::S_EFFECT_PARAMETER parameter{};
    parameter.id = zuno::effect_format::controller::kIdSlotA;
    for (std::uint32_t c = 0; c < object->GetContainerCount(); ++c) {
        zuno::CEffectContainer* container = object->GetContainer(c);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) {
            zuno::CEffect* emitter = container->emitters[e];
            if (emitter->kind != zuno::CEffect::kKindParticle) continue;
            // The two commands come before the evaluation below, so the fields are sampled in the
            // state the commands leave them in.
            emitter->Command(0xFFFF9406, &parameter, nullptr);
            emitter->Command(0xFFFF9401, nullptr, nullptr);
            auto* effect = static_cast<zuno::CParticleEffect*>(emitter);
            // The field trees are the effect's kModifiers items. Each is sampled at the origin and
            // at one point away from it, and the results are dropped because only the memory
            // accesses matter here.
            for (std::uint32_t i = 0; i < effect->Count(zuno::CParticleEffect::kModifiers); ++i) {
                for (const zuno::S_VECTOR4& p :
                     {zuno::S_VECTOR4{0, 0, 0, 1}, zuno::S_VECTOR4{0.5f, -2, 3, 1}})
                    zuno::S_FORCE_FIELD::Evaluate(effect->Item(zuno::CParticleEffect::kModifiers, i), p);
            }
        }
    }
}

// Advances all emitters by a thirtieth of a second, so the 16 calls made by Run cover a little
// over half a second. The finished test is called for the walk it makes and its answer is not
// used, so a finished container goes on being stepped.
void Step(zuno::CEffectObject* object) {
    for (std::uint32_t i = 0; i < object->GetContainerCount(); ++i) {
        zuno::CEffectContainer* container = object->GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e)
            container->emitters[e]->Update(1.0f / 30.0f);
        container->IsFinished();
    }
}

// Registers every emitter's particles through an effect camera looking down -z, dropping the commands.
void RegisterDraws(zuno::CEffectObject* object) {
    // Draw needs an engine to hand its commands to. This one overrides Register with an empty
    // body, so the emitters can build their draw commands with nothing being rendered.
    class CDroppingEngine : public zuno::IEffectEngine {
    public:
        void Register(const zuno::S_EFFECT_DRAW_COMMAND*, float) override {}
    } engine;
    zuno::CEffectCamera camera;
    // Starts from the identity and then changes two elements, so the loop must come first: it also
    // writes the 1 at [3][3] that is cleared below. For a row vector this gives w = -0.01 z, which
    // is 0.5 at z = -50 and 1 at z = -100, the far clip distance. Points with a positive z get a
    // negative w.
    for (int i = 0; i < 4; ++i) camera.farViewProjection.m[i][i] = 1.0f;
    camera.farViewProjection.m[2][3] = -0.01f;
    camera.farViewProjection.m[3][3] = 0.0f;
    camera.camera.farClip = 100.0f;
    for (std::uint32_t i = 0; i < object->GetContainerCount(); ++i) {
        zuno::CEffectContainer* container = object->GetContainer(i);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e)
            container->emitters[e]->Draw(&engine, &camera);
    }
}

void Run(fuzz::Input input) {
    // Buffer and heap are static, so the 32 MiB are allocated once and not for each input. The
    // heap is set up again on the same buffer at the start of every run.
    static std::vector<std::uint8_t> buffer(32 << 20);
    static zuno::CMemoryAllocator heap;
    heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);

    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    zuno::CEffectObject* object = zuno::CEffectObject::Load(&stream, &heap, nullptr);
    // A refused file is a normal outcome, but the loader must have given back whatever it took
    // before it failed, so any bytes still in use abort the run.
    if (object == nullptr) {
        if (heap.BytesInUse() != 0) std::abort();
        return;
    }
    // Mesh emitters hold the container from here on; the object and its clone let go of it on destruction.
    zuno::CEffectMeshContainer* meshes = zuno::CEffectMeshContainer::Create(&heap, 0, 4);
    if (meshes != nullptr) {
        // Adds parts until the container takes no more, so the frame numbers of mesh records can
        // meet existing parts as well as numbers beyond them.
        while (meshes->AddPart() != nullptr) {
        }
        // The container's address is broadcast as an integer. The release must come after it: it
        // gives up this function's own reference, and by then the mesh emitters have to hold
        // theirs.
        object->Broadcast(reinterpret_cast<std::uintptr_t>(meshes));
        meshes->Release();
    }
    // Spawning and commanding happen before the clone is made, so the clone is taken from an
    // object whose modules and fields have already been used.
    SpawnOnce(object);
    PokeFields(object);
    // The clone may be null, for instance when the heap has no room left, so each later use tests
    // for it and the original is still run alone.
    zuno::CEffectObject* clone = object->Clone(&heap, nullptr);
    // Object and clone take turns within each step, so data they wrongly shared would be changed
    // by one between two updates of the other.
    for (int i = 0; i < 16; ++i) {
        Step(object);
        if (clone != nullptr) Step(clone);
    }
    // Drawing comes after the steps, when the emitters have had time to emit particles.
    RegisterDraws(object);
    if (clone != nullptr) RegisterDraws(clone);
    // Called for its walk over the particles; the count is not used.
    object->CountParticles();
    if (clone != nullptr) clone->Destroy();
    // Object and clone must both be destroyed before the heap is checked, since either one may
    // still hold the mesh container.
    object->Destroy();
    // Whatever loading, cloning, stepping and drawing took from the heap has to be back by now, so
    // a single leaked block ends the run.
    if (heap.BytesInUse() != 0) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(effect_file, Seeds, Run)
