#include "tools/content/sample_effects.h"

#include <cstring>

#include "engine/effect/effect_format.h"
#include "tools/content/effect_file_writer.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/effect_list_writer.h"
#include "tools/content/force_field_writer.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/particle_region_writer.h"
#include "tools/content/particle_spin_writer.h"
#include "tools/content/texture_writer.h"
#include "tools/content/unit_effect_definition_writer.h"

namespace content {

namespace {

namespace shape = zuno::effect_format::shape;
using Bytes = std::vector<std::uint8_t>;

template <class T>
void Put(Bytes& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(value));
}

// An emission shape record: kind 1 (box), identity placement, the given edge lengths.
Bytes BoxShape(float x, float y, float z) {
    Bytes out(shape::kRecordSize, 0);
    Put(out, shape::kKind, std::uint32_t{1});
    for (int i = 0; i < 4; ++i) Put(out, shape::kPlacement + 4 * (5 * i), 1.0f);
    Put(out, shape::kParams, x);
    Put(out, shape::kParams + 4, y);
    Put(out, shape::kParams + 8, z);
    return out;
}

// The fountain's sprite emitter, camera-facing quads of the effect's first texture: placed where the controller's box puts it, thrown upward by the instance's
// box of velocities, drawn with one frame in the template's colour, its alpha fading over 2 s while its size
// grows from 1 to 2; each particle lives 2 s, falls under gravity with a light drag, in blocks that grow
// from the effect pool.
Bytes FountainRecord() {
    namespace fountain = sample_fountain;
    Bytes tpl(fountain::kStride, 0);
    Put(tpl, 0, fountain::kStride);
    std::memcpy(tpl.data() + 48, fountain::kColour, 4);
    Put(tpl, fountain::kSize, 1.0f);
    Put(tpl, fountain::kHeight, 1.0f);
    Put(tpl, fountain::kAlpha, 1.0f);
    Put(tpl, fountain::kLife, fountain::kLifeSeconds);
    Put(tpl, fountain::kMass, 1.0f);
    Put(tpl, fountain::kDrag, 0.1f);
    using Module = ParticleModuleWriter;
    namespace em = zuno::effect_format::emitter;
    return EmitterRecordWriter()
        .Flags(em::kFlagRunning | em::kFlagGrowPool)
        .Word(em::kCountA, fountain::kBlockParticles)
        .Word(em::kCountB, 1)
        .Word(em::kFlags2, em::kFlag2KillAtEnd)
        .Slot(1, 48)
        .Slot(6, fountain::kPosition)
        .Slot(9, fountain::kPosition)  // simulated where it is placed: the modifier moves it
        .Slot(28, fountain::kMass)
        .Slot(29, fountain::kDrag)
        .Slot(10, fountain::kVelocity)
        .Slot(33, fountain::kSize)
        .Slot(39, fountain::kAlpha)
        .Template(tpl)
        .Spawn(SpawnProgramWriter().DrawSetUp(0).Placement(0).Velocity(1))
        .Animator(FrameAnimator(0, 0.0f, {{0.0f, 0.0f, 1.0f, 1.0f}}))
        .Modifier(ParticleModifierWriter::Forces(
            {ParticleModifierWriter::Force(0, {0.0f, fountain::kGravity, 0.0f, 0.0f}),
             ParticleModifierWriter::Force(2)}))
        .Module(
            Module::Curve(0, fountain::kAlpha, fountain::kAge, 0, 0, LifeCurve(0, {0.0f, 0.5f, 1.0f, -1.0f})))
        .Module(
            Module::Curve(0, fountain::kSize, fountain::kAge, 0, 0, LifeCurve(0, {0.0f, 0.5f, 1.0f, 1.0f})))
        .Build();
}

Bytes FountainInstance() {
    namespace inst = zuno::effect_format::instance;
    Bytes velocities = BoxShape(0.2f, 0.2f, 0.2f);
    Put(velocities, shape::kPlacement + 52, 2.0f);  // centred on (0, 2, 0)
    return EmitterInstanceWriter()
        .Shape(inst::kShape, velocities)
        .Constant(inst::kCountProgram, 1.0f)
        .Constant(inst::kSpawnScale, 1.0f)
        .Constant(inst::kRedFactor, 1.0f)
        .Constant(inst::kGreenFactor, 1.0f)
        .Constant(inst::kBlueFactor, 1.0f)
        .Constant(inst::kAlphaFactor, 1.0f)
        .Build();
}

// Where the field reference of the sampler of force `force` lies in a record whose modifier holds a force list
// `list` bytes into it.
std::uint32_t ForceSamplerField(const Bytes& record, std::uint32_t force, std::uint32_t list = 0) {
    const auto follow = [&](std::uint32_t at) {
        std::int32_t offset;
        std::memcpy(&offset, record.data() + at, 4);
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(at) + offset);
    };
    const std::uint32_t modifier = follow(zuno::effect_format::emitter::kModifier);
    return follow(modifier + list + 20 + 4 * force) + 16 + zuno::effect_format::sampler::kField;
}

// The smoke's sprite emitter: placed in the controller's box at rest, one frame in the template's colour;
// each particle lives 3 s and is pushed by gravity (the external vector 0, times its mass) and by the vortex
// (field tree 0, sampled at its simulated position); it turns to face along its velocity, and a box region
// far larger than its flight folds back any particle that would leave it.
Bytes SmokeRecord() {
    namespace smoke = sample_smoke;
    Bytes tpl(smoke::kStride, 0);
    Put(tpl, 0, smoke::kStride);
    const std::uint8_t grey[4] = {160, 160, 160, 200};
    std::memcpy(tpl.data() + 48, grey, 4);
    Put(tpl, smoke::kLife, smoke::kLifeSeconds);
    Put(tpl, smoke::kMass, 1.0f);
    namespace em = zuno::effect_format::emitter;
    return EmitterRecordWriter()
        .Flags(em::kFlagRunning | em::kFlagGrowPool)
        .Word(em::kCountA, smoke::kBlockParticles)
        .Word(em::kCountB, 1)
        .Word(em::kFlags2, em::kFlag2KillAtEnd)
        .Slot(1, 48)
        .Slot(6, smoke::kPosition)
        .Slot(9, smoke::kPosition)
        .Slot(10, smoke::kVelocity)
        .Slot(28, smoke::kMass)
        .Slot(7, smoke::kOrientation)
        .Template(tpl)
        .Spawn(SpawnProgramWriter().DrawSetUp(0).Placement(0))
        .Animator(FrameAnimator(0, 0.0f, {{0.0f, 0.0f, 1.0f, 1.0f}}))
        .Modifier(ParticleModifierWriter::Spinning(
            ParticleModifierWriter::Forces({ParticleModifierWriter::SampledForce(4, ExternalSampler(13, 0)),
                                            ParticleModifierWriter::SampledForce(8, TreeSampler(0))}),
            ParticleSpinWriter::VelocityRows(6, 2, 1, 0)))
        .Region(ParticleRegionWriter::Region(4, 0, BoxShape(smoke::kRegionBox, smoke::kRegionBox, smoke::kRegionBox)))
        .Build();
}

// The vortex about y, in a composite whose frame follows the far slot.
FieldItem SmokeVortex() {
    namespace smoke = sample_smoke;
    return ForceFieldWriter(0)
        .FrameOnSlot(smoke::kFarSlot, 0)
        .Child(ForceFieldWriter(6).Params(
            {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, smoke::kVortexMinimum, smoke::kVortexStrength}))
        .Build();
}

Bytes SmokeInstance() {
    namespace inst = zuno::effect_format::instance;
    return EmitterInstanceWriter()
        .Constant(inst::kCountProgram, 1.0f)
        .Constant(inst::kSpawnScale, 1.0f)
        .Constant(inst::kRedFactor, 1.0f)
        .Constant(inst::kGreenFactor, 1.0f)
        .Constant(inst::kBlueFactor, 1.0f)
        .Constant(inst::kAlphaFactor, 1.0f)
        .Build();
}

Matrix At(float x, float y, float z) {
    Matrix m = EffectIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

}  // namespace

std::vector<SampleEffect> BuildSampleEffects() {
    std::vector<SampleEffect> effects;

    const Bytes fountain =
        EffectImageBuilder()
            .Controller(EmissionControllerWriter()
                            .Rate(sample_fountain::kRate)
                            .Shape(BoxShape(sample_fountain::kBox[0], sample_fountain::kBox[1],
                                            sample_fountain::kBox[2]))
                            .Build(),
                        {0})
            .InstanceOf(0, FountainInstance())
            .SpriteRecord(0, FountainRecord(), sample_fountain::kCommand)
            .Fade(1, 1.0f)
            .FixedSteps(4, 1.0f / 30.0f)
            .Build();
    effects.push_back({"fountain", EffectFileWriter().Container(At(0, 0, 0), {}).Emitter(fountain).Build()});

    const Bytes spark = EffectImageBuilder()
                            .Controller(EmissionControllerWriter().Shape(BoxShape(0.1f, 0.1f, 0.1f)).Build())
                            .Record(1, {})
                            .Fade(2, 0.5f)
                            .Build();
    effects.push_back({"burst and trail", EffectFileWriter()
                                              .ObjectFlags(0x1)
                                              .Container(At(0, 1, 0), {0.0f, 0.0f, 1.5f, 1})
                                              .Emitter(spark)
                                              .Container(At(0, 2, 0), {0.0f, 0.25f, -1.0f, 1})
                                              .Emitter(fountain)
                                              .Emitter(spark)
                                              .Build()});

    effects.push_back({"empty", EffectFileWriter().Build()});

    const Bytes smokeRecord = SmokeRecord();
    const Bytes smoke =
        EffectImageBuilder()
            .Controller(EmissionControllerWriter()
                            .Rate(sample_smoke::kRate)
                            .Shape(BoxShape(sample_smoke::kBox, sample_smoke::kBox, sample_smoke::kBox))
                            .Build(),
                        {0})
            .InstanceOf(0, SmokeInstance())
            .Record(0, smokeRecord)
            .FieldTree(SmokeVortex())
            .FieldReference(0, ForceSamplerField(smokeRecord, 1, sample_smoke::kForceList), 0)
            .Build();
    effects.push_back({"smoke", EffectFileWriter().Container(At(0, 0, 0), {}).Emitter(smoke).Build()});
    return effects;
}

void AddSampleEffectResources(ArchiveContent& archives) {
    std::vector<std::vector<std::uint8_t>> battle;
    for (const SampleEffect& effect : BuildSampleEffects()) {
        if (effect.name == "fountain" || effect.name == "smoke") battle.push_back(effect.file);
    }
    archives[kSampleBattleEffectListId] = {WriteEffectList(battle)};
    archives[kSampleBattleEffectInfoId] = {WriteEffectInfoFile({{0, 255}, {0x4, 255}})};
    // Two 4 x 4 textures: a white one for additive sprites and a grey one for smoke.
    archives[kSampleSharedEffectTexturesId] = {
        WriteTextureFile("0600", {SolidBlockImage(2, 2, 0xFFFF), SolidBlockImage(2, 2, 0x8410)})};
    archives[kSampleSharedEffectMeshesId] = {WriteEmptyEffectMeshFile()};
    archives[kSampleKeptEffectFileId] = {std::vector<std::uint8_t>(16, 0)};
    archives[kSampleCommonUnitEffectsId] = {WriteUnitEffectDefinitionFile({})};
}

}  // namespace content
