// The mesh emitter family: which mesh each particle shows (by view distance, by its index, by a cycle), the
// container it reaches through the broadcast, the particles it skips, and its meshes drawn instanced on the
// headless device.
#include "engine/effect/particles/mesh_emitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/effect/render/effect_engine.h"
#include "engine/effect/render/effect_shader.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/effect/particles/record_bytes.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/sample_effect_mesh.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
namespace mf = effect_format::mesh;
namespace mp = mesh_particle;
using Bytes = std::vector<std::uint8_t>;

using record_bytes::Get;
using record_bytes::Set;

// Has to hold the two attributes, which end at 184, and stay below 256 because Build writes only
// the low byte of the size.
constexpr std::uint32_t kStride = 192;
constexpr std::int32_t kTimeAt = 176;    // attribute 3
constexpr std::int32_t kPeriodAt = 180;  // attribute 4
// Mesh kind 44 (row 128), culled clockwise, depth write on.
constexpr content::SpriteCommand kMeshCommand = {6, 0, 1, 128 | (1u << 8) | (1u << 15), 0, 0};

// Clip x and y of the position, w its z and clip z one less, through a far distance of 1: a particle's view
// distance is its z, and one behind the camera lies outside the view.
CEffectCamera DepthCamera() {
    CEffectCamera camera;
    camera.farViewProjection.m[0][0] = 1.0f;
    camera.farViewProjection.m[1][1] = 1.0f;
    camera.farViewProjection.m[2][2] = 1.0f;
    camera.farViewProjection.m[2][3] = 1.0f;
    camera.farViewProjection.m[3][2] = -1.0f;
    camera.camera.farClip = 1.0f;
    return camera;
}

// Keeps what registration hands over, in the order received, entry i of both lists coming from the
// same call. The commands are pointers into the particles, not copies, so they hold only while the
// rig keeps those particles.
class CRecordingEngine : public IEffectEngine {
public:
    void Register(const S_EFFECT_DRAW_COMMAND* command, float depth) override {
        commands.push_back(command);
        depths.push_back(depth);
    }
    std::vector<const S_EFFECT_DRAW_COMMAND*> commands;
    std::vector<float> depths;
};

// What one particle carries into a registration.
struct MeshParticle {
    float distance = 5.0f;
    float time = 0.0f;    // attribute 3
    float period = 1.0f;  // attribute 4
    // One word with two readings: mode 1 takes it as a frame index, modes 3 and 5 as the bits of a
    // float phase, so 0x3F800000 adds 1.0 and 0x3F000000 adds 0.5.
    std::uint32_t pick = 0;
};

// A mesh record with its own pool, fed particles by hand.
class MeshEmitterRig {
public:
    MeshEmitterRig() { pool = EffectBuddyPool::Create(&heap, 1 << 16); }
    // Undoes the set-up backwards: the broadcast of 0 gives up the record's container, then the
    // record's blocks are released, then the pool itself. If Build refused its image, record is
    // still null and only the pool is left to destroy.
    ~MeshEmitterRig() {
        if (record != nullptr) {
            MeshEmitter::Broadcast(record, 0);
            EmitterTypeTable::ReleasePool(record, &heap);
        }
        EffectBuddyPool::Destroy(pool);
    }

    // True when the image passed the validator and the record is bound; the check otherwise.
    bool Build(const content::MeshFrames& frames, std::uint32_t flags2 = 0, std::uint32_t templatePick = 0,
               S_EFFECT_IMAGE_CHECK* check = nullptr) {
        Bytes tpl(kStride, 0);
        tpl[0] = kStride;
        std::memcpy(tpl.data() + mp::kPick, &templatePick, 4);
        content::EmitterRecordWriter writer;
        writer.Template(tpl)
            .Flags(em::kFlagRunning)
            .Word(em::kCountA, 8)
            .Word(em::kCountB, 1)
            .Word(em::kFlags2, flags2)
            .Slot(mf::kTimeSlot, kTimeAt)
            .Slot(mf::kPeriodSlot, kPeriodAt);
        if (!animatorFrames.empty()) writer.Animator(content::FrameAnimator(0, 0.0f, animatorFrames));
        image = content::EffectImageBuilder().MeshRecord(writer, frames, kMeshCommand).Build();
        S_EFFECT_IMAGE_CHECK local;
        if (!ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()),
                                      check != nullptr ? check : &local))
            return false;
        // Two relative hops lead to the record: the table's first word is an offset from the table
        // to an entry, and the entry's first word is an offset from the entry itself. The record
        // stays inside image, so image must not be reassigned or resized once it is bound.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        EmitterTypeTable::ResetEmitter(record);
        // Written after the reset and before AcquirePool, which is passed only the record and the
        // heap and so depends on the record to name its pool.
        Set(record, em::kPool, pool);
        return EmitterTypeTable::AcquirePool(record, &heap);
    }

    // Particles in the order registering walks them (the newest first).
    void Add(const std::vector<MeshParticle>& particles) {
        // Registering meets the newest particle first, so the list is filled from its back: for
        // {5}, {15} the 15 takes its slot first and the 5 is registered first.
        for (auto p = particles.rbegin(); p != particles.rend(); ++p) {
            std::uint8_t* particle = EmitterTypeTable::TakeSlot(record);
            ASSERT_NE(particle, nullptr);
            // Registration passes on the address of the command inside the particle, so the
            // particle needs its own copy of the one in the record's template.
            std::memcpy(particle + mp::kCommand, particle_data::TemplateAt(record, mp::kCommand), 16);
            S_MATRIX44 m{};
            for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
            // Everything else is identity, so under DepthCamera the particle sits at x and y 0
            // with this value as its view distance.
            m.m[3][2] = p->distance;
            Set(particle, mp::kMatrix, m);
            Set(particle, mp::kScale, S_VECTOR4{1.0f, 1.0f, 1.0f, 0.0f});
            Set(particle, kTimeAt, p->time);
            Set(particle, kPeriodAt, p->period);
            Set(particle, mp::kPick, p->pick);
        }
    }

    // The mesh number each registered particle shows, in registration order.
    std::vector<std::int64_t> Shown(const CEffectMeshContainer* container) {
        // A fresh recorder limits the answer to this one pass. Skipped particles leave no entry,
        // so the list can be shorter than what was added. The container passed in has to be the
        // one the record holds, since part pointers are compared with its parts.
        CRecordingEngine engine;
        CEffectCamera camera = DepthCamera();
        EmitterTypeTable::Register(record, &engine, &camera);
        std::vector<std::int64_t> shown;
        for (const S_EFFECT_DRAW_COMMAND* command : engine.commands) {
            // The recorded pointer is the address of a field in the particle, so stepping back by
            // the field's offset gives the particle's start.
            const auto* particle = reinterpret_cast<const std::uint8_t*>(command) - mp::kCommand;
            const auto* part = Get<const S_EFFECT_MESH_PART*>(particle, mp::kPart);
            std::int64_t number = -1;
            for (std::uint32_t k = 0; k < container->GetPartCount(); ++k)
                if (container->GetPart(k) == part) number = k;
            shown.push_back(number);
        }
        return shown;
    }

    std::vector<content::FrameRect> animatorFrames;  // none: no texture frames
    // Serves the pool and the containers from TenParts alike, which lets a test compare BytesInUse
    // before and after.
    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    std::uint8_t* record = nullptr;
};

// Ten parts without geometry: enough to tell mesh numbers apart by the part each particle points at.
CEffectMeshContainer* TenParts(IMemoryAllocator* allocator) {
    // The caller owns the first reference and has to release it. AddPart returns null once the ten
    // places are used, which ends the loop; a failed creation is passed back as null for the
    // caller to check.
    CEffectMeshContainer* container = CEffectMeshContainer::Create(allocator, 0, 10);
    if (container != nullptr)
        while (container->AddPart() != nullptr) {
        }
    return container;
}

// Thresholds and numbers run in parallel: frame i ends at thresholds[i] and shows mesh numbers[i].
struct FrameCase {
    const char* name;
    std::uint16_t mode;
    std::vector<float> thresholds;
    std::vector<std::uint32_t> numbers;
    std::vector<MeshParticle> particles;
    std::vector<std::int64_t> shown;  // the mesh number of every particle that registers
};

class MeshFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(MeshFrameTest, EachParticleShowsTheMeshOfItsFrame) {
    const FrameCase& c = GetParam();
    MeshEmitterRig rig;
    content::MeshFrames frames;
    frames.mode = c.mode;
    frames.thresholds = c.thresholds;
    frames.numbers = c.numbers;
    ASSERT_TRUE(rig.Build(frames));
    rig.Add(c.particles);
    CEffectMeshContainer* container = TenParts(&rig.heap);
    ASSERT_NE(container, nullptr);
    MeshEmitter::Broadcast(rig.record, reinterpret_cast<std::uintptr_t>(container));
    // The record's own reference keeps the container alive from here on, so the pointer is still
    // good in Shown. It is given up when the rig's destructor broadcasts 0.
    container->Release();
    EXPECT_EQ(rig.Shown(container), c.shown);
}

const std::vector<float> kTens = {10, 20, 30};
// The last value is the length of the cycle: a time of 5 wraps to 1, which lies on the first
// threshold and so takes frame 1, mesh 8, while 3.5 lies between 2 and 4 and takes frame 2, mesh
// 9.
const std::vector<float> kCycle = {1, 2, 4};
// Kept apart from the frame indices 0 to 2, so that showing an index in place of its mesh number
// fails, and below ten, so that TenParts has them.
const std::vector<std::uint32_t> kNumbers = {7, 8, 9};

// The last frame also takes what lies beyond its threshold: 5 gives mesh 7, 10 gives 8, 30 and 40
// give 9. Mode 4 divides attribute 3 by attribute 4, 6 / 2 = 3, which is frame 2; mode 5 adds the
// phase, -6 / 2 + 0.5 = -2.5, and shows the first frame. The bad index is put in the particle
// after Build, because the validator would refuse it in the template.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeshFrameTest,
    ::testing::Values(
        FrameCase{"by distance", 0, kTens, kNumbers, {{5}, {15}, {25}, {40}}, {7, 8, 9, 9}},
        FrameCase{"the running frame steps back down", 0, kTens, kNumbers, {{25}, {5}}, {9, 7}},
        FrameCase{"a distance on a threshold takes the next frame", 0, kTens, kNumbers, {{10}, {30}}, {8, 9}},
        FrameCase{"one frame shows its mesh at every distance", 0, {10}, {4}, {{5}, {50}}, {4, 4}},
        FrameCase{"a cycle of attribute 3", 2, kCycle, kNumbers, {{5, 5.0f}, {5, 3.5f}}, {8, 9}},
        FrameCase{"a cycle plus the phase", 3, kCycle, kNumbers, {{5, 0.5f, 1, 0x3F800000u}}, {8}},
        FrameCase{"a cycle of attribute 3 over attribute 4", 4, kCycle, kNumbers, {{5, 6.0f, 2.0f}}, {9}},
        FrameCase{
            "negative times show the first frame", 2, kCycle, kNumbers, {{5, 3.5f}, {5, -1.5f}}, {9, 7}},
        FrameCase{
            "a negative phase shows the first frame", 3, kCycle, kNumbers, {{5, 0, 1, 0xBF800000u}}, {7}},
        FrameCase{"a negative ratio shows the first frame", 4, kCycle, kNumbers, {{5, -6.0f, 2.0f}}, {7}},
        FrameCase{"a negative ratio plus phase shows the first frame",
                  5,
                  kCycle,
                  kNumbers,
                  {{5, -6.0f, 2.0f, 0x3F000000u}},
                  {7}},
        FrameCase{"by index", 1, kTens, kNumbers, {{5, 0, 1, 2}, {5, 0, 1, 0}}, {9, 7}},
        // Effect data could index past its tables or the container's parts: those particles are skipped.
        FrameCase{
            "an index at the frame count is skipped", 1, kTens, kNumbers, {{5, 0, 1, 3}, {5, 0, 1, 1}}, {8}},
        FrameCase{"a mesh number beyond the parts is skipped",
                  1,
                  kTens,
                  {7, 12, 9},
                  {{5, 0, 1, 1}, {5, 0, 1, 2}},
                  {9}},
        FrameCase{"a mode above 5 keeps the first frame", 6, kTens, kNumbers, {{5}, {25}}, {7, 7}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) {
        // GoogleTest wants letters, digits and underscores in these names, so the readable case
        // names give up their spaces. They must stay unique after that.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(MeshEmitterTest, NothingRegistersBeforeAContainerArrivesAndInvisibleParticlesMayDie) {
    MeshEmitterRig rig;
    content::MeshFrames frames;
    frames.thresholds = kTens;
    frames.numbers = kNumbers;
    ASSERT_TRUE(rig.Build(frames, em::kFlag2KillInvisible));
    // In front of the camera, then behind it.
    rig.Add({{5}, {-5}});
    // Used for both passes, so the later count of one command also shows that the first pass added
    // none.
    CRecordingEngine engine;
    CEffectCamera camera = DepthCamera();
    EmitterTypeTable::Register(rig.record, &engine, &camera);
    EXPECT_TRUE(engine.commands.empty());
    EXPECT_EQ(EmitterTypeTable::CountParticles(rig.record), 2u) << "nothing is killed without a container";

    CEffectMeshContainer* container = TenParts(&rig.heap);
    MeshEmitter::Broadcast(rig.record, reinterpret_cast<std::uintptr_t>(container));
    container->Release();
    EmitterTypeTable::Register(rig.record, &engine, &camera);
    ASSERT_EQ(engine.commands.size(), 1u);
    EXPECT_FLOAT_EQ(engine.depths[0], 0.9999881f) << "w of 5 lies beyond the far plane's depth";
    EXPECT_EQ(EmitterTypeTable::CountParticles(rig.record), 1u);
}

TEST(MeshEmitterTest, TheBroadcastHoldsOneContainerAndACopiedRecordHoldsItOnceMore) {
    MeshEmitterRig rig;
    content::MeshFrames frames;
    frames.thresholds = kTens;
    frames.numbers = kNumbers;
    ASSERT_TRUE(rig.Build(frames));
    // Taken after Build, so the pool and the record's blocks are already counted and only the
    // containers can move the figure.
    const std::int32_t before = rig.heap.BytesInUse();
    CEffectMeshContainer* first = TenParts(&rig.heap);
    CEffectMeshContainer* second = TenParts(&rig.heap);
    EmitterTypeTable::Broadcast(rig.record, reinterpret_cast<std::uintptr_t>(first));
    EXPECT_EQ(first->GetRefCount(), 2);
    // The new container replaces the old one, whose reference is given back: first keeps only the
    // test's own, and second has the test's and the record's.
    EmitterTypeTable::Broadcast(rig.record, reinterpret_cast<std::uintptr_t>(second));
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);

    // A copy of the record, as a cloned effect gets it: its run-time words cleared, the container kept.
    Bytes copy(rig.record, rig.record + mf::kRecordSize);
    // Copying the bytes duplicated the container pointer without counting it. The count of 3 below
    // shows the copy as a holder of its own, so it needs its own broadcast of 0 as well.
    EmitterTypeTable::ClearRuntime(copy.data());
    EXPECT_EQ(MeshEmitter::GetContainer(copy.data()), second);
    EXPECT_EQ(second->GetRefCount(), 3);
    EmitterTypeTable::Broadcast(copy.data(), 0);
    EmitterTypeTable::Broadcast(rig.record, 0);
    EXPECT_EQ(second->GetRefCount(), 1);
    first->Release();
    second->Release();
    EXPECT_EQ(rig.heap.BytesInUse(), before) << "both containers are gone";
}

TEST(MeshEmitterTest, EachStepAgesTheParticleAndDrawsItsTextureFrame) {
    MeshEmitterRig rig;
    for (int i = 0; i < 4; ++i) {
        const auto f = static_cast<float>(i);
        // The values grow with the frame index, so the rectangle read back tells which frame was
        // drawn: frame 2 starts at 2 and 20. The list has to be filled before Build, which reads
        // it.
        rig.animatorFrames.push_back({f, 10 * f, f + 0.5f, 10 * f + 1});
    }
    ASSERT_TRUE(rig.Build({}));
    rig.Add({{5}});
    std::uint8_t* particle = EmitterTypeTable::FirstLive(EmitterTypeTable::FirstBlock(rig.record));
    ASSERT_NE(particle, nullptr);
    // Set after Add, which leaves the frame state alone. The fraction of 2.5 is dropped, which
    // picks frame 2, and the life of 10 lies well beyond the step of 0.25.
    Set(particle, mp::kFrameState + 4, 2.5f);   // frame value
    Set(particle, mp::kFrameState + 8, 10.0f);  // life
    EmitterTypeTable::Row(mf::kRecordType).update(rig.record, 0.25f, 0);
    EXPECT_FLOAT_EQ(Get<float>(particle, mp::kTextureRect), 2.0f);
    EXPECT_FLOAT_EQ(Get<float>(particle, mp::kTextureRect + 4), 20.0f);
    EXPECT_FLOAT_EQ(Get<float>(particle, mp::kFrameState + 12), 0.25f) << "aged by the step";
}

TEST(MeshEmitterTest, TheRenderSettingsCarryColourAndTheThreeScales) {
    MeshEmitterRig rig;
    ASSERT_TRUE(rig.Build({}));
    // The block both commands exchange: four common words, the colour at byte 16 and the scales
    // from byte 20. Command 12 takes it in and command 13 fills it; out starts at zero, so a
    // command 13 that wrote nothing would fail the checks.
    struct {
        std::uint32_t common[4];
        std::uint32_t colour;
        float scale[3];
    } in = {{}, 0x80402010u, {1.5f, 2.5f, 3.5f}}, out{};
    EmitterTypeTable::Command(rig.record, 12, &in, nullptr);
    EmitterTypeTable::Command(rig.record, 13, nullptr, &out);
    EXPECT_EQ(out.colour, in.colour);
    EXPECT_FLOAT_EQ(out.scale[2], 3.5f);
    EXPECT_FLOAT_EQ(Get<float>(particle_data::TemplateAt(rig.record, 0), mp::kScale + 8), 3.5f);
}

// Three frames allow the template indices 0 to 2, so 2 passes and 3 is refused. A build gets its
// own rig, because building again would replace the image that a bound record points into.
TEST(MeshEmitterTest, TheValidatorHoldsTheModeOneIndexBelowTheFrameCount) {
    content::MeshFrames frames;
    frames.mode = 1;
    frames.thresholds = kTens;
    frames.numbers = kNumbers;
    MeshEmitterRig below;
    EXPECT_TRUE(below.Build(frames, 0, 2));
    MeshEmitterRig at;
    S_EFFECT_IMAGE_CHECK check;
    EXPECT_FALSE(at.Build(frames, 0, 3, &check));
    EXPECT_EQ(check.fault, EEffectImageFault::kBadTemplate);
    // Frames without their mesh numbers.
    frames.mode = 0;
    frames.numbers = {};
    MeshEmitterRig unnumbered;
    EXPECT_FALSE(unnumbered.Build(frames, 0, 0, &check));
    EXPECT_EQ(check.fault, EEffectImageFault::kBadRecord);
    // A bare mesh record holds its container word; one cut at the common part does not.
    const Bytes bare = content::EffectImageBuilder().Record(mf::kRecordType, {}).Build();
    EXPECT_TRUE(ValidateEffectTableImage(bare.data(), static_cast<std::uint32_t>(bare.size()), &check));
    Bytes cut = content::EffectImageBuilder().Record(0, {}).Record(0, {}).Build();
    std::int32_t offset;
    std::memcpy(&offset, cut.data() + effect_format::table::kRecordTable, 4);
    const std::uint32_t entry = effect_format::table::kRecordTable + static_cast<std::uint32_t>(offset);
    std::memcpy(&offset, cut.data() + entry, 4);
    const std::uint32_t first = entry + static_cast<std::uint32_t>(offset);
    // Shows the image to be valid before its type word changes, so the refusal that follows can
    // come only from the new type.
    ASSERT_TRUE(ValidateEffectTableImage(cut.data(), static_cast<std::uint32_t>(cut.size()), &check));
    Set(cut.data(), first + effect_format::table::kRecordTypeWord, mf::kRecordType);
    EXPECT_FALSE(ValidateEffectTableImage(cut.data(), static_cast<std::uint32_t>(cut.size()), &check));
}

// The sample mesh loaded onto the headless device and drawn through the display frame: one instanced
// indexed draw per particle, of the part its frame chose.
class MeshEmitterDrawTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        context.Init();
        ASSERT_TRUE(context.CreateResources(device));
    }
    // Unbinds first, so the device no longer uses the stream when it is released. The stream is
    // null if a test stopped before creating it. The base class comes last, after the context has
    // given up its resources.
    void TearDown() override {
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
        if (frame.stream != nullptr) frame.stream->Release();
        context.ReleaseResources();
        GraphicsDeviceTest::TearDown();
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    S_EFFECT_DRAW_CONTEXT context;
    S_EFFECT_DISPLAY_FRAME frame{};
    // The frame holds only pointers to these two arrays, so their sizes must agree with the 16
    // passed to BindFrame and the primitiveCapacity of 8.
    S_EFFECT_VERTEX vertices[16] = {};
    S_EFFECT_PRIMITIVE primitives[8] = {};
};

// Draws every mesh kind with the plain mesh procedure.
class CMeshShader : public IEffectShader {
public:
    bool BeginDraw(S_EFFECT_DRAW_CONTEXT*, const S_CAMERA*, const S_FOG*, CSceneContext*, std::uint32_t,
                   std::uint32_t) override {
        return true;
    }
    void EndDraw(S_EFFECT_DRAW_CONTEXT*) override {}
    bool BeginPrimitive(S_EFFECT_DRAW_CONTEXT*, std::uint32_t kind) override {
        drawProcedure = kind >= 44 ? &DrawEffectMesh : &DrawEffectPrimitive;
        return true;
    }
    void EndPrimitive(S_EFFECT_DRAW_CONTEXT*) override { lastMeshGeometry = nullptr; }
    // The shader lives on the test's stack, so references are not counted and a release must never
    // delete it.
    std::int32_t AddRef() override { return 0; }
    std::int32_t Release() override { return 0; }
};

// Searching backwards from position 0 can match only at the front, so this keeps the lines that
// begin with the prefix, in call order.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

TEST_F(MeshEmitterDrawTest, TheSampleCubeAndQuadDrawInstancedByDistance) {
    const Bytes file = content::BuildSampleEffectMesh();
    CByteArrayInputStream stream;
    stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    CEffectMeshContainer* container =
        CEffectMeshContainer::CreateEffectMeshContainer(device, &stream, nullptr);
    ASSERT_NE(container, nullptr);
    {
        // The inner block ends the rig, and with it the last reference to the container, while the
        // device still exists and before TearDown runs.
        MeshEmitterRig rig;
        content::MeshFrames frames;
        frames.thresholds = {10, 100};
        frames.numbers = {content::sample_effect_mesh::kCubePart, content::sample_effect_mesh::kQuadPart};
        ASSERT_TRUE(rig.Build(frames));
        rig.Add({{5}, {50}});
        MeshEmitter::Broadcast(rig.record, reinterpret_cast<std::uintptr_t>(container));
        container->Release();

        CRecordingEngine engine;
        CEffectCamera camera = DepthCamera();
        EmitterTypeTable::Register(rig.record, &engine, &camera);
        ASSERT_EQ(engine.commands.size(), 2u);
        frame.vertices = vertices;
        frame.primitives = primitives;
        frame.primitiveCapacity = 8;
        context.BindFrame(&frame, 16);
        for (const S_EFFECT_DRAW_COMMAND* command : engine.commands)
            ASSERT_TRUE(context.BuildCommand(*command, nullptr));
        ASSERT_EQ(frame.primitiveCount, 2u);
        // Created only once the commands are built, because it is made from the vertices they have
        // just written.
        frame.stream = device->CreateVertexStream(vertices, sizeof(vertices), 0);
        ASSERT_NE(frame.stream, nullptr);

        CMeshShader shader;
        // Logging spans DrawFrame alone, so creating the stream and the unbinding further down add
        // no lines to match.
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        ASSERT_TRUE(context.DrawFrame(&frame, &shader, nullptr, &kEffectBlendTables));
        d3d9::EnableCallLog(device->GetD3DDevice(), false);
        const std::vector<std::string> calls = d3d9::TakeCallLog(device->GetD3DDevice());
        // The cube (8 vertices, 12 triangles) near, the quad (4 vertices, 2 triangles) far; culled clockwise.
        EXPECT_EQ(Matching(calls, "DrawIndexedPrimitive("),
                  (std::vector<std::string>{"DrawIndexedPrimitive(4, 0, 0, 8, 0, 12)",
                                            "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)"}));
        // In Direct3D 9 the high bit marks stream 1 as per-instance data, and the low 1 moves it
        // on by one record for each instance.
        EXPECT_EQ(Matching(calls, "SetStreamSourceFreq(1,").front(), "SetStreamSourceFreq(1, 0x80000001)");
        EXPECT_EQ(Matching(calls, "SetRenderState(22,").front(), "SetRenderState(22, 2)");
        // Each instance record: the particle's matrix columns, the translation z its distance.
        float record[12];
        // An instance record takes two vertices, so the second particle's starts at index 2. Its
        // twelve floats are three matrix columns of four, which puts m[3][2], the z translation,
        // at index 11.
        std::memcpy(record, &vertices[2], sizeof(record));
        EXPECT_FLOAT_EQ(record[11], 50.0f);
        // The container goes with the emitter: nothing of it may stay bound.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
    }
}

}  // namespace
}  // namespace zuno
