#include "tools/content/sample_effects.h"

#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/particles/trail_format.h"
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
    Put(tpl, smoke::kSize, smoke::kSpriteSize);
    Put(tpl, smoke::kSize + 4, smoke::kSpriteSize);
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

// The fields of the mesh and chain particles the sparks set, as the mesh and chain emitters lay them out.
namespace mesh_fields {
constexpr std::uint32_t kColour = 48;
constexpr std::uint32_t kScale = 52;
constexpr std::uint32_t kMatrix = 80;
constexpr std::uint32_t kFrameState = 160;
}  // namespace mesh_fields
namespace chain_fields {
constexpr std::int32_t kPosition = 128;
constexpr std::uint32_t kSize = 224;
}  // namespace chain_fields

// The sparks' children throw their particles up from where they are placed, with gravity and a light drag;
// the trail's and the mesh's particles keep their velocity, mass, drag and owner after their own fields.
struct SparkLayout {
    std::int32_t position;
    std::int32_t velocity;
    std::int32_t mass;
    std::int32_t drag;
    std::int32_t owner;
};

EmitterRecordWriter SparkChild(const Bytes& tpl, const SparkLayout& at) {
    namespace em = zuno::effect_format::emitter;
    EmitterRecordWriter writer;
    writer.Flags(em::kFlagRunning | em::kFlagGrowPool)
        .Word(em::kCountA, 4)
        .Word(em::kCountB, 1)
        .Word(em::kFlags2, em::kFlag2KillAtEnd)
        .Slot(6, at.position)
        .Slot(9, at.position)
        .Slot(10, at.velocity)
        .Slot(27, at.owner)
        .Slot(28, at.mass)
        .Slot(29, at.drag)
        .Template(tpl)
        .Spawn(SpawnProgramWriter().Placement(0).Velocity(1).ParentReference())
        .Modifier(ParticleModifierWriter::Forces(
            {ParticleModifierWriter::Force(0, {0.0f, sample_sparks::kGravity, 0.0f, 0.0f}),
             ParticleModifierWriter::Force(2)}));
    return writer;
}

void PutSparkBody(Bytes& tpl, const SparkLayout& at) {
    Put(tpl, static_cast<std::size_t>(at.mass), 1.0f);
    Put(tpl, static_cast<std::size_t>(at.drag), 0.2f);
}

// A spark: a camera-facing ribbon over its last samples, white, its intensity decaying as it ages.
Bytes SparkTrail() {
    namespace sparks = sample_sparks;
    namespace tp = zuno::trail_particle;
    const auto ring = static_cast<std::int32_t>(zuno::TrailParticleBytes(4, sparks::kTrailSamples));
    const SparkLayout at = {tp::kPosition, ring, ring + 16, ring + 20, ring + 24};
    Bytes tpl(static_cast<std::size_t>(ring) + 32, 0);
    Put(tpl, 0, static_cast<std::uint32_t>(tpl.size()));
    Put(tpl, tp::kColour, 0xFFFFFFFFu);
    Put(tpl, tp::kIntensity, 1.0f);
    Put(tpl, tp::kWidth, 0.05f);
    Put(tpl, tp::kFrameState + 8, sparks::kSparkLife);
    PutSparkBody(tpl, at);
    TrailSettings trail;
    trail.sampleCount = sparks::kTrailSamples;
    trail.interval = sparks::kTrailInterval;
    trail.decay = 2.0f;
    SpriteCommand added;
    added.blendMode = 1;
    return TrailRecordBytes(4, SparkChild(tpl, at).Build(), trail, added);
}

// A small cube, one frame at any distance, thrown as the sparks are.
Bytes SparkMesh() {
    namespace sparks = sample_sparks;
    namespace mp = mesh_fields;
    constexpr std::uint32_t kStride = 224;
    // The matrix's translation row is the position.
    const SparkLayout at = {mp::kMatrix + 48, 192, 208, 212, 216};
    Bytes tpl(kStride, 0);
    Put(tpl, 0, kStride);
    Put(tpl, mp::kColour, 0xFFC0C0C0u);
    for (std::uint32_t k = 0; k < 3; ++k) Put(tpl, mp::kScale + 4 * k, sparks::kMeshScale);
    for (std::uint32_t i = 0; i < 4; ++i) Put(tpl, mp::kMatrix + 20 * i, 1.0f);
    Put(tpl, mp::kFrameState + 8, sparks::kSparkLife);
    PutSparkBody(tpl, at);
    MeshFrames frames;
    frames.halfExtents[0] = frames.halfExtents[1] = frames.halfExtents[2] = 0.5f * sparks::kMeshScale;
    frames.thresholds = {1000.0f};
    frames.numbers = {sparks::kMeshPart};
    // Mesh kind 44 (row 128), culled clockwise, depth write on.
    return MeshRecordBytes(SparkChild(tpl, at), frames, {6, 0, 1, 128 | (1u << 8) | (1u << 15), 0, 0});
}

Bytes SparkInstance() {
    namespace inst = zuno::effect_format::instance;
    Bytes velocities = BoxShape(2.0f, 1.0f, 2.0f);
    Put(velocities, shape::kPlacement + 52, 3.0f);  // centred on (0, 3, 0)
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

// The emission points: type-8 group particles at the origin that emit for their life, then die with their
// children.
Bytes SparkPoints() {
    namespace sparks = sample_sparks;
    namespace grp = zuno::effect_format::group;
    namespace em = zuno::effect_format::emitter;
    Bytes tpl(sparks::kPointStride, 0);
    Put(tpl, 0, sparks::kPointStride);
    Put(tpl, grp::kColour8, 0xFFFFFFFFu);
    for (std::uint32_t i = 0; i < 4; ++i) Put(tpl, grp::kMatrix8 + 20 * i, 1.0f);
    Put(tpl, grp::kFrameState8 + 8, sparks::kPointLife);
    Put(tpl, grp::kState8 + grp::kStateRate, sparks::kSparkRate);
    return EmitterRecordWriter()
        .Flags(em::kFlagRunning | em::kFlagGrowPool)
        .Word(em::kCountA, 4)
        .Word(em::kCountB, 1)
        .Template(tpl)
        .Build();
}

GroupParts SparkPointParts() {
    namespace grp = zuno::effect_format::group;
    GroupParts parts;
    parts.flags2 = grp::kFlag2KillAtEnd;
    parts.children = {{4, SparkTrail(), nullptr}, {7, SparkMesh(), nullptr}};
    parts.instances = {{SparkInstance(), 0}, {SparkInstance(), 1}};
    SubEmission emission;
    emission.flags = grp::sub::kModePerSecond | grp::sub::kFlagParentType8;
    emission.shape = BoxShape(0.1f, 0.1f, 0.1f);
    emission.targets = {0, 1};
    parts.controllers = {emission};
    return parts;
}

// The chain: links placed in a box beside the sparks, drawn as one band facing the eye.
Bytes ChainLinks() {
    namespace em = zuno::effect_format::emitter;
    Bytes tpl(chain_fields::kSize, 0);
    ChainBand band;
    band.colour = 0xFF80C0FFu;
    band.width = 0.1f;
    WriteChainBand(tpl, band);
    return EmitterRecordWriter()
        .Flags(em::kFlagRunning)
        .Word(em::kCountA, sample_sparks::kLinks)
        .Word(em::kCountB, 1)
        .Slot(6, chain_fields::kPosition)
        .Template(tpl)
        .Spawn(SpawnProgramWriter().Placement(0))
        .Build();
}

// A controller that emits where its container is placed: its transform block follows attachment A, the
// container itself (slot 0), for scale, rotation and translation.
EmissionControllerWriter& FollowContainer(EmissionControllerWriter& controller) {
    namespace ctl = zuno::effect_format::controller;
    namespace tf = zuno::effect_format::transform;
    static_assert(tf::kMode == tf::kKind + 2);
    constexpr std::uint32_t kKindAndMode = std::uint32_t{std::uint16_t(tf::kFollowAttachments)} |
                                           std::uint32_t{tf::kModeAllFromA} << 16;
    return controller.Word(ctl::kTransform + tf::kKind, kKindAndMode)
        .Word(ctl::kTransform + tf::kSlotA, 0)
        .Word(ctl::kTransform + tf::kPointA, 0);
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

    EmissionControllerWriter fountainController;
    fountainController.Rate(sample_fountain::kRate)
        .Shape(BoxShape(sample_fountain::kBox[0], sample_fountain::kBox[1], sample_fountain::kBox[2]));
    const Bytes fountain =
        EffectImageBuilder()
            .Controller(FollowContainer(fountainController).Build(), {0})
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
    EmissionControllerWriter smokeController;
    smokeController.Rate(sample_smoke::kRate)
        .Shape(BoxShape(sample_smoke::kBox, sample_smoke::kBox, sample_smoke::kBox));
    const Bytes smoke =
        EffectImageBuilder()
            .Controller(FollowContainer(smokeController).Build(), {0})
            .InstanceOf(0, SmokeInstance())
            .Record(0, smokeRecord)
            .FieldTree(SmokeVortex())
            .FieldReference(0, ForceSamplerField(smokeRecord, 1, sample_smoke::kForceList), 0)
            .Build();
    effects.push_back({"smoke", EffectFileWriter().Container(At(0, 0, 0), {}).Emitter(smoke).Build()});

    const Bytes sparks =
        EffectImageBuilder()
            .Controller(
                EmissionControllerWriter().Rate(sample_sparks::kPointRate).Shape(BoxShape(0, 0, 0)).Build(),
                {0})
            .Controller(EmissionControllerWriter()
                            .Rate(sample_sparks::kLinkRate)
                            .Shape(BoxShape(2.0f, 1.0f, 0.5f))
                            .Build(),
                        {1})
            .InstanceOf(0, SparkInstance())
            .InstanceOf(1, SparkInstance())
            .GroupRecord(8, SparkPoints(), SparkPointParts())
            .Record(9, ChainLinks())
            .Build();
    effects.push_back({"sparks", EffectFileWriter().Container(At(0, 0, 0), {}).Emitter(sparks).Build()});
    return effects;
}

void AddSampleEffectResources(ArchiveContent& archives) {
    std::vector<std::vector<std::uint8_t>> battle;
    std::vector<std::vector<std::uint8_t>> stage;
    for (const SampleEffect& effect : BuildSampleEffects()) {
        if (effect.name == "fountain" || effect.name == "smoke") battle.push_back(effect.file);
        if (effect.name == "fountain") stage.push_back(effect.file);
    }
    archives[kSampleBattleEffectListId] = {WriteEffectList(battle)};
    archives[kSampleStageEffectListId] = {WriteEffectList(stage)};
    archives[kSampleBattleEffectInfoId] = {WriteEffectInfoFile({{0, 255}, {0x4, 255}})};
    // Two 4 x 4 textures: a white one for additive sprites and a grey one for smoke.
    archives[kSampleSharedEffectTexturesId] = {
        WriteTextureFile("0600", {SolidBlockImage(2, 2, 0xFFFF), SolidBlockImage(2, 2, 0x8410)})};
    archives[kSampleSharedEffectMeshesId] = {WriteEmptyEffectMeshFile()};
    archives[kSampleKeptEffectFileId] = {std::vector<std::uint8_t>(16, 0)};
    // A full gauge shows row 129 on bone 0; the common set adds a display-only entry and one that names
    // nothing (dropped by the loader).
    UnitEffectDefinitionEntry gaugeFull;
    gaugeFull.conditionMask = 0x10;
    gaugeFull.actionMask = 0xFFFFFFFF;
    gaugeFull.effectRow = kSampleGaugeFullEffectRow;
    gaugeFull.bone = 0;
    // Units of any rank (a unit with a controller needs the bit of its controller's rank).
    gaugeFull.flags = 0x4 | 0x8;
    UnitEffectDefinitionEntry displayOnly = gaugeFull;
    displayOnly.flags |= 0x2000000;
    displayOnly.partValue1 = 1;
    archives[kSampleCommonUnitEffectsId] = {
        WriteUnitEffectDefinitionFile({gaugeFull, displayOnly, UnitEffectDefinitionEntry{}})};
    archives[kSampleUnitEffectsId] = {WriteUnitEffectDefinitionFile({gaugeFull})};
}

}  // namespace content
