// The sprite emitter family: the view tests of camera-facing and oriented quads against the effect camera,
// the texture frame each step draws, and what registering does with visible and invisible particles.
#include "engine/effect/particles/sprite_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_engine.h"
#include "tests/engine/effect/particles/record_bytes.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
namespace sp = sprite_particle;
using Bytes = std::vector<std::uint8_t>;

using record_bytes::Get;
using record_bytes::Set;

// Clip coordinates equal to the position (w from its w), and the given projection scales.
CEffectCamera PlainCamera(float sx = 2.0f, float sy = 4.0f) {
    // With ones on the diagonal, clip x, y, z and w are the particle's own, so the cases can be
    // written directly in clip space.
    CEffectCamera camera;
    for (int i = 0; i < 4; ++i) camera.farViewProjection.m[i][i] = 1.0f;
    camera.scaleX = sx;
    camera.scaleY = sy;
    return camera;
}

// One view test of a camera-facing quad: its centre, its size, which of the two size rules
// applies, and whether it should be seen.
struct FacingCase {
    const char* name;
    S_VECTOR4 p;
    float width;
    float height;
    bool summed;  // type 1
    bool visible;
};

class SpriteFacingTest : public ::testing::TestWithParam<FacingCase> {};

// A quad counts as visible when its centre, widened by its reach, lies strictly within plus or
// minus |w| on x and y. A 2 x 0 quad reaches 2 sideways: at x = -2.99 its edge is at -0.99 and
// visible, at -3 it is exactly at -1 and not. The near and far planes get no widening.
TEST_P(SpriteFacingTest, AQuadIsVisibleOnlyStrictlyInsideTheWidenedView) {
    const FacingCase& c = GetParam();
    float depth = -1.0f;
    EXPECT_EQ(SpriteEmitter::TestFacingQuad(PlainCamera(), c.p, c.width, c.height, c.summed, &depth),
              c.visible);
    // Depth is checked only for visible quads; its starting value of -1 cannot pass for |w|, so
    // the call must have written it.
    if (c.visible) {
        EXPECT_FLOAT_EQ(depth, std::fabs(c.p.w));
    }
}

// With sx = 2 and sy = 4, a 2 x 0 quad reaches |sx| = 2 sideways and 0 up for type 0; type 1 sums width
// and height on both axes: |sx| = 2 and |sy| = 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteFacingTest,
    ::testing::Values(
        FacingCase{"on the near plane", {0, 0, -1, 1}, 1, 1, false, false},
        FacingCase{"just inside the near plane", {0, 0, -0.999f, 1}, 1, 1, false, true},
        FacingCase{"on the far plane", {0, 0, 1, 1}, 1, 1, false, false},
        FacingCase{"negative w counts by its size", {0, 0, 0.5f, -1}, 1, 1, false, true},
        FacingCase{"type 0 just reaches in from the left", {-2.99f, 0, 0, 1}, 2, 0, false, true},
        FacingCase{"type 0 touches from the left", {-3.0f, 0, 0, 1}, 2, 0, false, false},
        FacingCase{"type 0 has no height to reach up with", {0, 1.01f, 0, 1}, 2, 0, false, false},
        FacingCase{"type 1 reaches up by |sy|", {0, 4.99f, 0, 1}, 2, 0, true, true},
        FacingCase{"type 1 touches from above", {0, 5.0f, 0, 1}, 2, 0, true, false},
        FacingCase{"type 1 reaches sideways by |sx|", {2.99f, 0, 0, 1}, 2, 0, true, true},
        FacingCase{"negative sizes count by their size", {-2.99f, 0, 0, 1}, -2, 0, false, true}),
    [](const ::testing::TestParamInfo<FacingCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so the
        // spaces and bars of the readable case names are replaced.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ' || ch == '|') ch = '_';
        return name;
    });

// The depth is the largest w among the corners: 0.5 + 0.009 = 0.509 in the second case. In the
// first, 1 + 0.009 would pass 1, so it is held at 0.9999881.
TEST(SpriteOrientedTest, AVisibleOrientedQuadRegistersNoDeeperThanJustInsideTheFarPlane) {
    CEffectCamera camera = PlainCamera();
    // Column 3 picks up x: the quad's first axis (1, 0, 0) with half width 0.5 adds 0.009 to w.
    camera.farViewProjection.m[0][3] = 0.018f;
    const S_VECTOR4 u = {1, 0, 0, 0};
    const S_VECTOR4 v = {0, 1, 0, 0};
    float depth = 0.0f;
    ASSERT_TRUE(SpriteEmitter::TestOrientedQuad(camera, {0, 0, 0, 1}, u, v, 1.0f, 1.0f, &depth));
    EXPECT_FLOAT_EQ(depth, 0.9999881f);
    ASSERT_TRUE(SpriteEmitter::TestOrientedQuad(camera, {0, 0, 0, 0.5f}, u, v, 1.0f, 1.0f, &depth));
    EXPECT_FLOAT_EQ(depth, 0.509f);
    // Entirely beyond the far plane side of the view: nothing.
    EXPECT_FALSE(SpriteEmitter::TestOrientedQuad(camera, {0, 0, 3, 1}, u, v, 1.0f, 1.0f, &depth));
    // The quad spans x from 4.5 to 5.5 while w is only about 1.09 there, so it lies wholly to one
    // side.
    EXPECT_FALSE(SpriteEmitter::TestOrientedQuad(camera, {5, 0, 0, 1}, u, v, 1.0f, 1.0f, &depth));
}

// Records what an emitter registers.
class CRecordingEngine : public IEffectEngine {
public:
    // Keeps the pointer and not a copy of the command, so a test can compare it with the address
    // inside the particle. The particle must therefore outlive the check.
    void Register(const S_EFFECT_DRAW_COMMAND* command, float depth) override {
        registered.emplace_back(command, depth);
    }
    std::vector<std::pair<const S_EFFECT_DRAW_COMMAND*, float>> registered;
};

// Bytes from one particle to the next. It is below 256, so on a little-endian machine writing byte
// 0 of the template sets the whole size word.
constexpr std::uint32_t kStride = 176;

// A sprite record of the given type with a five-frame fixed animator, and a pool of its own.
class SpriteEmitterTest : public ::testing::Test {
protected:
    // Builds a one-record image, validates it, finds the record in it and makes it ready to hold
    // particles. An ASSERT in here ends only this function and not the calling test.
    void Build(std::uint32_t type, std::uint32_t flags2) {
        Bytes tpl(kStride, 0);
        tpl[0] = kStride;
        std::vector<content::FrameRect> frames;
        // Each rectangle encodes its own index: frame 3 is (3, 30, 3.25, 30.5). Reading the first
        // two values is enough to tell which frame was drawn.
        for (int i = 0; i < 5; ++i) {
            const auto f = static_cast<float>(i);
            frames.push_back({f, 10 * f, f + 0.25f, 10 * f + 0.5f});
        }
        content::EmitterRecordWriter writer;
        writer.Template(tpl)
            .Flags(em::kFlagRunning)
            .Word(em::kCountA, 4)
            .Word(em::kCountB, 1)
            .Word(em::kFlags2, flags2);
        writer.Animator(content::FrameAnimator(0, 0.0f, frames));
        image = content::EffectImageBuilder()
                    .SpriteRecord(type, writer.Build(),
                                  content::SpriteCommand{static_cast<std::uint16_t>(type), 0, 1, 0, 0, 0})
                    .Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        // Offsets are relative to the place they are stored: the first leads from the record table
        // to its entry, the second from the entry to the record.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        // The order matters for a record fresh from an image: reset its runtime state, hand it the
        // pool, and only then acquire blocks.
        EmitterTypeTable::ResetEmitter(record);
        Set(record, em::kPool, pool);
        ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));
    }
    void SetUp() override { pool = EffectBuddyPool::Create(&heap, 1 << 16); }
    // The record gives its blocks back before the pool goes. Before the first Build the record is
    // still null, which lets tests call TearDown and SetUp at the head of a loop.
    void TearDown() override {
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        EffectBuddyPool::Destroy(pool);
    }
    // Takes a slot directly without running a spawn program, so the fields the view test and the
    // draw need are filled in by hand. Returns null when no slot is free.
    std::uint8_t* Particle(const S_VECTOR4& position) {
        std::uint8_t* particle = EmitterTypeTable::TakeSlot(record);
        if (particle == nullptr) return nullptr;
        // As the spawn program's draw set-up does: the command head from the template.
        std::memcpy(particle + sp::kCommand, particle_data::TemplateAt(record, sp::kCommand), 16);
        Set(particle, sp::kPosition, position);
        Set(particle, sp::kWidth, 1.0f);
        Set(particle, sp::kHeight, 1.0f);
        return particle;
    }

    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    // The record lives inside these bytes, so replacing the image leaves the record pointer
    // dangling until Build sets it again.
    Bytes image;
    std::uint8_t* record = nullptr;
};

TEST_F(SpriteEmitterTest, EachStepDrawsTheRectangleOfTheTruncatedFrame) {
    Build(0, 0);
    std::uint8_t* particle = Particle({0, 0, 0, 1});
    ASSERT_NE(particle, nullptr);
    // 3.9 shows frame 3, and -0.5 shows frame 0 because truncation goes towards zero where
    // rounding down would give -1. The value 4 is the last of the five frames.
    const std::pair<float, float> cases[] = {{3.9f, 3.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}, {4.0f, 4.0f}};
    for (const auto& [frame, shown] : cases) {
        // The frame is set afresh before each step, so the cases do not depend on one another.
        Set(particle, sp::kFrameState + 4, frame);
        EmitterTypeTable::Row(0).update(record, 0.25f, 0);
        EXPECT_FLOAT_EQ(Get<float>(particle, sp::kTextureRect), shown) << frame;
        EXPECT_FLOAT_EQ(Get<float>(particle, sp::kTextureRect + 4), 10 * shown) << frame;
    }
    // Four steps of 0.25 add up to 1. Overwriting the frame does not disturb the age kept 8 bytes
    // after it.
    EXPECT_FLOAT_EQ(Get<float>(particle, sp::kFrameState + 12), 1.0f) << "aged by every step";
}

// Type 2 keeps its frame state at another offset than type 0, but the texture rectangle stays
// where it was. Frame 2.5 draws rectangle 2, and one step of 0.5 gives the age.
TEST_F(SpriteEmitterTest, TheOrientedLayoutKeepsItsFrameStateFurtherOn) {
    Build(2, 0);
    std::uint8_t* particle = Particle({0, 0, 0, 1});
    ASSERT_NE(particle, nullptr);
    Set(particle, sp::kOrientedFrameState + 4, 2.5f);
    EmitterTypeTable::Row(2).update(record, 0.5f, 0);
    EXPECT_FLOAT_EQ(Get<float>(particle, sp::kTextureRect), 2.0f);
    EXPECT_FLOAT_EQ(Get<float>(particle, sp::kOrientedFrameState + 12), 0.5f);
}

TEST_F(SpriteEmitterTest, VisibleParticlesRegisterTheirCommandAndInvisibleOnesLiveUnlessTheFlagKillsThem) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill);
        // Each pass needs a new pool and record, since the flag is fixed when the image is built.
        TearDown();
        SetUp();
        Build(0, kill ? em::kFlag2KillInvisible : 0u);
        // The front particle has z 0.5 within w 0.75, which is also the depth it registers with.
        // The other has z -2, beyond -w = -1, and fails the near plane.
        std::uint8_t* front = Particle({0, 0, 0.5f, 0.75f});
        std::uint8_t* behind = Particle({0, 0, -2.0f, 1.0f});
        ASSERT_NE(front, nullptr);
        ASSERT_NE(behind, nullptr);
        const CEffectCamera camera = PlainCamera();
        CRecordingEngine engine;
        EmitterTypeTable::Register(record, &engine, const_cast<CEffectCamera*>(&camera));
        ASSERT_EQ(engine.registered.size(), 1u);
        // The engine receives the address of the command head inside the particle itself, not of a
        // copy.
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(engine.registered[0].first), front + sp::kCommand);
        EXPECT_EQ(engine.registered[0].first->opcode, 0);
        EXPECT_EQ(engine.registered[0].first->blendMode, 1);
        EXPECT_FLOAT_EQ(engine.registered[0].second, 0.75f);
        // Registering can change the record: with the flag set, the particle that fails the view
        // test is gone afterwards.
        EXPECT_EQ(EmitterTypeTable::CountParticles(record), kill ? 1u : 2u);
    }
}

TEST_F(SpriteEmitterTest, RenderSettingsCarryTheTemplatesColourAndSizeAndForOrientedQuadsItsFreeWord) {
    for (const std::uint32_t type : {0u, 2u}) {
        SCOPED_TRACE(type);
        TearDown();
        SetUp();
        Build(type, 0);
        // The colour has four different bytes and the sizes are exact in binary, so a swapped byte
        // or field shows up under exact comparison.
        S_SPRITE_RENDER_SETTINGS in{};
        in.common[0] = 5;  // level 5, as the common settings take it
        in.common[1] = 0;
        in.colour = 0x80402010u;
        in.width = 1.5f;
        in.height = 0.25f;
        in.word28 = 0x12345678u;
        // Command 0x950C writes the settings into the particle template, so the checks read the
        // template and no particle is needed.
        EmitterTypeTable::Row(type).command(record, 0x950C, &in, nullptr);
        EXPECT_EQ(Get<std::uint32_t>(particle_data::TemplateAt(record, 48), 0), 0x80402010u);
        EXPECT_EQ(Get<float>(particle_data::TemplateAt(record, 52), 0), 1.5f);
        EXPECT_EQ(Get<float>(particle_data::TemplateAt(record, 56), 0), 0.25f);
        // Only type 2 takes word28; for type 0 the template word keeps the zero it was built with.
        EXPECT_EQ(Get<std::uint32_t>(particle_data::TemplateAt(record, 60), 0), type == 2 ? 0x12345678u : 0u);
        EXPECT_EQ(particle_data::TemplateAt(record, 46)[0], 21) << "the common level byte";

        S_SPRITE_RENDER_SETTINGS out{};
        // Command 0x930D reads the same settings back. The output starts zeroed, so word28 staying
        // 0 for type 0 shows nothing was written there but zero.
        EmitterTypeTable::Row(type).command(record, 0x930D, nullptr, &out);
        EXPECT_EQ(out.common[0], 5u);
        EXPECT_EQ(out.colour, in.colour);
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.height, in.height);
        EXPECT_EQ(out.word28, type == 2 ? in.word28 : 0u);
    }
}

// The kill flag is set on purpose: with a plain CCamera there is no view test, so the particle is
// neither registered nor killed as invisible.
TEST_F(SpriteEmitterTest, NothingRegistersThroughACameraThatIsNoEffectCamera) {
    Build(1, em::kFlag2KillInvisible);
    ASSERT_NE(Particle({0, 0, 0, 1}), nullptr);
    CCamera plain;
    CRecordingEngine engine;
    EmitterTypeTable::Register(record, &engine, &plain);
    EXPECT_TRUE(engine.registered.empty());
    EXPECT_EQ(EmitterTypeTable::CountParticles(record), 1u);
}

}  // namespace
}  // namespace zuno
