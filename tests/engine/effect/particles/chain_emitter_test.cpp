// The chain band and the settings blocks: what a chain registers, how its segments are laid out as quads or
// subdivided strips, what the frame refuses, the commands' value blocks, and one band drawn on the headless
// device.
#include "engine/effect/particles/chain_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/effect/render/effect_engine.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/effect/particles/record_bytes.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
namespace cp = chain_particle;
using Bytes = std::vector<std::uint8_t>;

using record_bytes::Get;
using record_bytes::Set;

// Records what an emitter registers.
class CRecordingEngine : public IEffectEngine {
public:
    // Keeps the raw command pointer and copies nothing behind it. The pointer leads into a live
    // particle's slot, so an entry is usable only while the pool that holds the slot stands.
    void Register(const S_EFFECT_DRAW_COMMAND* command, float depth) override {
        registered.emplace_back(command, depth);
    }
    std::vector<std::pair<const S_EFFECT_DRAW_COMMAND*, float>> registered;
};

// Clip coordinates equal to the position; the camera looks down -z with x to the right and y up.
CEffectCamera PlainCamera() {
    CEffectCamera camera;
    // Ones on the diagonals of the two matrices make both the view and the far view-projection
    // identities, so a position's x and y can be checked against the clip range without further
    // arithmetic.
    for (int i = 0; i < 4; ++i) {
        camera.farViewProjection.m[i][i] = 1.0f;
        camera.camera.view.m[i][i] = 1.0f;
    }
    camera.camera.eye = {0.0f, 0.0f, 5.0f, 1.0f};
    return camera;
}

// Tests fill this with designated initialisers, which C++ accepts only in declaration order, so
// reordering the fields breaks the calls that name several of them. The defaults give an opaque
// white band of width 1 without subdivision.
struct ChainOptions {
    std::uint32_t flags2 = 0;
    std::uint32_t orientation = static_cast<std::uint32_t>(EChainOrientation::kCameraRight);
    float width = 1.0f;  // the band's width: h = 0.5
    std::uint32_t colour = 0xFFFFFFFFu;
    std::uint8_t alongParts = 0;  // command bytes 14 and 15
    std::uint8_t twistParts = 0;
    bool module = false;  // a curve module, so that the step checks transparency
};

// A chain record of 224-byte particles in one table image, with a pool of its own; particles are laid out
// from the template as the draw set-up does.
class ChainRig {
public:
    ChainRig() { pool = EffectBuddyPool::Create(&heap, 1 << 16); }
    // The record's blocks go back first and the pool is destroyed after, because ReleasePool works
    // through the pool pointer stored in the record.
    ~ChainRig() {
        Release();
        EffectBuddyPool::Destroy(pool);
    }
    ChainRig(const ChainRig&) = delete;
    ChainRig& operator=(const ChainRig&) = delete;

    // Release must come first: the record points into image, and assigning a new image below would
    // leave it pointing at freed bytes. The function returns void because the ASSERT macros leave
    // it with a plain return.
    void Build(const ChainOptions& options) {
        Release();
        Bytes tpl(cp::kSizeOf, 0);
        // The first byte of a template holds its size in bytes, and 224 still fits in it.
        tpl[0] = cp::kSizeOf;
        Set<std::uint16_t>(tpl.data(), cp::kCommand, 5);
        Set<std::uint16_t>(tpl.data(), cp::kBlendMode, 1);
        Set<std::uint16_t>(tpl.data(), cp::kTextureIndex, 3);
        tpl[cp::kAlongParts] = options.alongParts;
        tpl[cp::kTwistParts] = options.twistParts;
        // The same offsets serve two purposes. In the template the colour and size words are the
        // band's own colour and width; in a particle they are that particle's colour and size. The
        // drawn colour is the product of both.
        Set(tpl.data(), cp::kColour, options.colour);
        Set(tpl.data(), cp::kSize, options.width);
        Set(tpl.data(), cp::kOrientation, options.orientation);
        Set(tpl.data(), cp::kLife, 10.0f);
        content::EmitterRecordWriter writer;
        writer.Template(tpl)
            .Flags(em::kFlagRunning)
            .Word(em::kCountA, 8)
            .Word(em::kCountB, 1)
            .Word(em::kFlags2, options.flags2);
        if (options.module) {
            writer.Module(content::ParticleModuleWriter::Curve(
                0, 84, cp::kAge, 0, 0, content::LifeCurve(0, {0.0f, 1.0f, 5.0f, 10.0f})));
        }
        image = content::EffectImageBuilder().Record(9, writer.Build()).Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        // Two hops of self-relative offsets: the table field counts from its own address to the
        // entry, and the entry counts from its own address to the record. If the field stood at
        // byte 16 and held 32, the entry would be at byte 48. memcpy avoids assuming that the
        // bytes are aligned for an int.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        EmitterTypeTable::ResetEmitter(record);
        // The pool pointer has to be in the record before AcquirePool runs, since that call is
        // given only the record and the heap.
        Set(record, em::kPool, pool);
        ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));
    }
    void Release() {
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        // Clearing the pointer makes a second call do nothing, so Build and the destructor can
        // both call this whatever happened before.
        record = nullptr;
    }

    // Particles along the chain at these positions, each of size 1 with its colour (opaque white without).
    std::vector<std::uint8_t*> Chain(const std::vector<S_VECTOR4>& positions,
                                     const std::vector<std::uint32_t>& colours = {}) {
        // Call this once after each Build. The loop below numbers the live particles from zero and
        // indexes positions with that number, so particles left from an earlier call would run
        // past the end of the vector.
        for (std::size_t k = 0; k < positions.size(); ++k) {
            std::uint8_t* particle = EmitterTypeTable::TakeSlot(record);
            if (particle == nullptr) return {};
            std::memcpy(particle + em::kParticleHeadSize,
                        particle_data::TemplateAt(record, em::kParticleHeadSize),
                        cp::kSizeOf - em::kParticleHeadSize);
        }
        std::vector<std::uint8_t*> chain;
        // Positions are given in the order in which the live particles are walked, not the order
        // in which slots were taken. The returned vector follows that same order, so chain[k] is
        // the particle at positions[k] and chain[k + 1] is the next along the band.
        EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK*) {
            const std::size_t k = chain.size();
            Set(particle, cp::kPosition, positions[k]);
            Set(particle, cp::kSize, 1.0f);
            Set(particle, cp::kColour, k < colours.size() ? colours[k] : 0xFFFFFFFFu);
            chain.push_back(particle);
        });
        return chain;
    }
    void Register() {
        // Emptying the list first makes the count afterwards that of this one call, even when a
        // test registers several times.
        engine.registered.clear();
        EmitterTypeTable::Register(record, &engine, &camera);
    }

    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    // Owns the bytes that record points into; the vector must not be resized or replaced while a
    // record is in use.
    Bytes image;
    std::uint8_t* record = nullptr;
    CRecordingEngine engine;
    CEffectCamera camera = PlainCamera();
};

class ChainEmitterTest : public ::testing::Test, public ChainRig {};

// Builds registered commands into a frame of the given vertex capacity.
class BandFrame {
public:
    // The vector gets at least one element so that data() is a real address even for a capacity of
    // zero, while the context is still told the capacity that was asked for. The frame points into
    // this object's own arrays and the context is bound to the frame, so a BandFrame must stay
    // where it was made.
    explicit BandFrame(std::uint32_t capacity) : vertices(capacity == 0 ? 1 : capacity) {
        context.Init();
        frame.vertices = vertices.data();
        frame.primitives = primitives;
        frame.primitiveCapacity = 8;
        const S_MATRIX44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        ComputeEffectViewBasis(&frame.basis, identity);
        frame.camera.view = identity;
        frame.camera.projection = identity;
        context.BindFrame(&frame, capacity);
    }
    void Build(const CRecordingEngine& engine) {
        // The result of BuildCommand is dropped on purpose: some tests expect a refused segment
        // and read the context's counters afterwards.
        for (const auto& [command, depth] : engine.registered) context.BuildCommand(*command, nullptr);
    }

    std::vector<S_EFFECT_VERTEX> vertices;
    S_EFFECT_PRIMITIVE primitives[8] = {};
    S_EFFECT_DISPLAY_FRAME frame{};
    S_EFFECT_DRAW_CONTEXT context;
};

TEST_F(ChainEmitterTest, OneLiveParticleRegistersNothingAndEachFurtherOneASegment) {
    // A segment needs a particle at each end, so n live particles give n - 1 commands: one gives
    // none, and the three built further down give two.
    Build({});
    Chain({{0, 0, 0, 1}});
    Register();
    EXPECT_TRUE(engine.registered.empty());

    Build({});
    const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0.5f, 0.5f, 1}});
    Register();
    ASSERT_EQ(engine.registered.size(), 2u);
    for (std::uint16_t i = 0; i < 2; ++i) {
        const std::uint8_t* particle = chain[i];
        // The command is not a separate object but the part of the starting particle that begins
        // at kCommand. The last particle of the chain starts no segment and so is not registered.
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(engine.registered[i].first), particle + cp::kCommand);
        // The count is of particles, not of segments: three here, though two commands were
        // registered. Index and count together place a segment along the whole chain.
        EXPECT_EQ(Get<std::uint16_t>(particle, cp::kCount), 3u);
        EXPECT_EQ(Get<std::uint16_t>(particle, cp::kIndex), i);
        // The starting particle carries a copy of its successor's position, taken while
        // registering, so the segment can be built later from its own command.
        EXPECT_EQ(Get<S_VECTOR4>(particle, cp::kNextPosition).y,
                  Get<S_VECTOR4>(chain[i + 1], cp::kPosition).y);
        // The identity view-projection: w is 1 whatever the reach.
        EXPECT_FLOAT_EQ(engine.registered[i].second, 0.9999881f);
    }
}

TEST_F(ChainEmitterTest, AnInvisibleSegmentRegistersNothingAndDiesWithTheKillInvisibleFlag) {
    for (const bool kill : {false, true}) {
        Build({.flags2 = kill ? em::kFlag2KillInvisible : 0u});
        // With clip coordinates equal to positions, and w being 1, x has to lie within -1 to 1.
        // The nearest edge is at 5 - 0.5 = 4.5, so both segments are outside.
        Chain({{5, 0, 0, 1}, {6, 0, 0, 1}, {9, 0, 0, 1}});
        Register();
        EXPECT_EQ(engine.registered.size(), 0u) << kill;
        // Registering itself removes the particles; no tick runs in between. Each unseen segment
        // takes its starting particle with it, and the third particle starts none, so one of three
        // is left.
        EXPECT_EQ(EmitterTypeTable::CountParticles(record), kill ? 1u : 3u);
    }
}

TEST_F(ChainEmitterTest, AParticleWhoseAlphaFellToOneDiesOnItsNextStepWhenKillingTheTransparent) {
    struct Case {
        std::uint32_t flags2;
        std::uint8_t alpha;
        // Survivors out of two. The second particle is opaque in each case, so it is counted
        // throughout.
        std::uint32_t left;
    };
    // The limit lies between 1 and 2: with the flag, alpha 1 and alpha 0 die and alpha 2 lives.
    // The third case shows that without the flag alpha 1 lives as well.
    for (const Case& c : {Case{em::kFlag2KillTransparent, 1, 1}, Case{em::kFlag2KillTransparent, 2, 2},
                          Case{0, 1, 2}, Case{em::kFlag2KillTransparent, 0, 1}}) {
        Build({.flags2 = c.flags2, .module = true});
        const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 0.5f, 0, 1}});
        // The colour is one 32-bit word with alpha in its top byte, which is the fourth byte in
        // little-endian memory.
        chain[0][cp::kColour + 3] = c.alpha;
        EmitterTypeTable::EmitterTick(record, 0.1f, 0);
        EXPECT_EQ(EmitterTypeTable::CountParticles(record), c.left) << int{c.alpha} << " " << c.flags2;
        // Only the opaque particle is read here, because the slot of the other may already be back
        // in the free chain.
        EXPECT_FLOAT_EQ(Get<float>(chain[1], cp::kAge), 0.1f) << "aged at its own offset";
    }
}

TEST_F(ChainEmitterTest, ParticlesDieAtTheirLifeAndWithoutTheAliveBit) {
    Build({.flags2 = em::kFlag2KillAtEnd});
    const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 1, 0, 1}});
    // The tick of 0.5 brings the age exactly to this life, so reaching the life is enough to die.
    // The middle particle keeps the template's life of 10 and is the one left.
    Set(chain[0], cp::kLife, 0.5f);
    // State 3 sets the two lowest bits and leaves the alive bit clear, so this particle goes
    // although its life is far from over.
    Set<std::uint16_t>(chain[2], em::kParticleState, 3);
    EmitterTypeTable::EmitterTick(record, 0.5f, 0);
    EXPECT_EQ(EmitterTypeTable::CountParticles(record), 1u);
}

struct PartsCase {
    const char* name;
    std::uint8_t along;  // command byte 14
    std::uint8_t twist;  // command byte 15
    // Chooses the end's direction in the test below. Equal directions at both ends make a flat
    // segment, for which the part counts have no effect.
    bool twisted;        // end width turned a right angle from the start's
    std::uint32_t vertices;
};

class ChainPartsTest : public ChainEmitterTest, public ::testing::WithParamInterface<PartsCase> {};

// A twist of 90 degrees between width vectors (1, 0, 0) and (0, 0, 1) over the segment (0, 0, 0) - (0, 1, 0)
// of half width 0.5: beta / pi = 0.5, and the edges (0.5, 1, -0.5) and (-0.5, 1, 0.5) turn by acos(1/3),
// alpha / pi = 0.392.
TEST_P(ChainPartsTest, AStraightSegmentIsOneQuadAndABentOneAStripOverItsGrid) {
    const PartsCase& c = GetParam();
    // In direction mode the width vectors come straight from the particles' own directions, which
    // lets the test set the twist exactly without regard to the camera.
    Build({.orientation = static_cast<std::uint32_t>(EChainOrientation::kDirection),
           .alongParts = c.along,
           .twistParts = c.twist});
    const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 1, 0, 1}});
    Set(chain[0], cp::kDirection, S_VECTOR4{1, 0, 0, 0});
    Set(chain[1], cp::kDirection, c.twisted ? S_VECTOR4{0, 0, 1, 0} : S_VECTOR4{1, 0, 0, 0});
    Register();
    ASSERT_EQ(engine.registered.size(), 1u);
    BandFrame out(64);
    out.Build(engine);
    ASSERT_EQ(out.frame.primitiveCount, 1u);
    EXPECT_EQ(EffectPrimitiveType(out.primitives[0]), 4u);
    // Worked through for parts 8 and 2: bend parts are trunc(3.13) + 1 = 4, twist parts min(2,
    // trunc(1.0) + 1) = 2, so a = 4, b = 2 and (4 + 2) x 2 x 2 - 2 = 22. A part count of 0 acts as
    // 1: parts 0 and 4 give a = 3, b = 1 and 5 x 1 x 2 - 2 = 8.
    EXPECT_EQ(EffectPrimitiveVertexCount(out.primitives[0]), c.vertices);
    EXPECT_EQ(out.context.verticesUsed, c.vertices);
    // The blend mode and the texture index are the values Build wrote into the template; they
    // reach the primitive through the particle's copy of the command.
    EXPECT_EQ(EffectPrimitiveBlend(out.primitives[0]), 1u);
    EXPECT_EQ(EffectPrimitiveTexture(out.primitives[0]), 3u);
    // The strip starts at the start's low edge and ends at the end's high edge.
    const S_EFFECT_VERTEX& first = out.vertices[0];
    const S_EFFECT_VERTEX& last = out.vertices[c.vertices - 1];
    // The low edge is the position minus half the width along the start's vector: 0 - 0.5 x 1.
    EXPECT_FLOAT_EQ(first.x, -0.5f);
    EXPECT_FLOAT_EQ(first.y, 0.0f);
    EXPECT_FLOAT_EQ(last.y, 1.0f);
    // The sum serves both kinds of case. A straight end has its high edge at x = 0.5 and z = 0, a
    // twisted one at x = 0 and z = 0.5.
    EXPECT_FLOAT_EQ(last.x + last.z, 0.5f);
}

// Twisted: bend parts min(c, trunc(0.392 c) + 1), twist parts min(r, trunc(0.5 r) + 1); with a the larger
// and b the smaller count, (a + 2) b 2 - 2 vertices.
INSTANTIATE_TEST_SUITE_P(Cases, ChainPartsTest,
                         ::testing::Values(PartsCase{"straight_without_parts", 0, 0, false, 4},
                                           PartsCase{"straight_with_255_and_255", 255, 255, false, 4},
                                           PartsCase{"straight_with_8_and_3", 8, 3, false, 4},
                                           PartsCase{"twisted_without_parts", 1, 1, true, 4},
                                           PartsCase{"twisted_in_3_parts", 0, 4, true, 8},
                                           PartsCase{"bent_in_2_parts", 4, 0, true, 6},
                                           PartsCase{"bent_in_2_twisted_in_3", 4, 4, true, 18},
                                           PartsCase{"bent_in_4_twisted_in_2", 8, 2, true, 22}),
                         [](const ::testing::TestParamInfo<PartsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ChainEmitterTest, AReservationBeyondTheFrameDrawsNothingForItsSegmentAndCountsTheVertices) {
    Build({.orientation = static_cast<std::uint32_t>(EChainOrientation::kDirection), .twistParts = 4});
    // Segment 0 twists (8 vertices), segment 1 is straight (4).
    const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 1, 0, 1}});
    Set(chain[0], cp::kDirection, S_VECTOR4{1, 0, 0, 0});
    Set(chain[1], cp::kDirection, S_VECTOR4{0, 0, 1, 0});
    Set(chain[2], cp::kDirection, S_VECTOR4{0, 0, 1, 0});
    Register();
    ASSERT_EQ(engine.registered.size(), 2u);
    // Room for six vertices: the eight of the first segment do not fit, the four of the second do.
    // The refusal must not end the frame or keep later, smaller segments out.
    BandFrame out(6);
    out.Build(engine);
    EXPECT_EQ(out.context.refusedVertices, 8u);
    ASSERT_EQ(out.frame.primitiveCount, 1u) << "only the straight segment";
    EXPECT_EQ(out.primitives[0].word1, 0u);
    EXPECT_EQ(EffectPrimitiveVertexCount(out.primitives[0]), 4u);
    // A refused reservation takes no room, so only the four vertices that were laid out count as
    // used; the eight went to the separate refusal counter.
    EXPECT_EQ(out.context.verticesUsed, 4u);
}

// Parts of 100 by 128 would need 25,998 vertices: more than a primitive counts (4,095), refused whatever
// room the frame has.
TEST_F(ChainEmitterTest, AStripLongerThanAPrimitiveCanCountIsRefusedAndCounted) {
    // For this right-angle twist the bend parts are trunc(0.3918 x 255) + 1 = 100 and the twist
    // parts trunc(0.5 x 255) + 1 = 128, which gives (128 + 2) x 100 x 2 - 2 = 25998.
    Build({.orientation = static_cast<std::uint32_t>(EChainOrientation::kDirection),
           .alongParts = 255,
           .twistParts = 255});
    const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 1, 0, 1}});
    Set(chain[0], cp::kDirection, S_VECTOR4{1, 0, 0, 0});
    Set(chain[1], cp::kDirection, S_VECTOR4{0, 0, 1, 0});
    Register();
    // More room than the strip would need, so the refusal can only come from the limit on a single
    // primitive.
    BandFrame out(32768);
    out.Build(engine);
    EXPECT_EQ(out.frame.primitiveCount, 0u);
    EXPECT_EQ(out.context.verticesUsed, 0u);
    EXPECT_EQ(out.context.refusedVertices, 25998u);
}

// Effect data may hold anything: a direction without a number bends nothing and colours nothing.
TEST_F(ChainEmitterTest, DirectionsThatAreNotNumbersDrawOneQuad) {
    Build({.orientation = static_cast<std::uint32_t>(EChainOrientation::kDirection),
           .alongParts = 255,
           .twistParts = 255});
    const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 1, 0, 1}});
    // Angles computed from a NaN are NaN too, and converting one to an integer is undefined in
    // C++, so a part count must not be taken from it directly. The large part counts above would
    // show a wrong subdivision at once.
    const float nan = std::nanf("");
    Set(chain[0], cp::kDirection, S_VECTOR4{nan, 0, 0, 0});
    Set(chain[1], cp::kDirection, S_VECTOR4{0, nan, 1, 0});
    Register();
    ASSERT_EQ(engine.registered.size(), 1u);
    BandFrame out(16);
    out.Build(engine);
    ASSERT_EQ(out.frame.primitiveCount, 1u);
    EXPECT_EQ(EffectPrimitiveVertexCount(out.primitives[0]), 4u);
}

TEST_F(ChainEmitterTest, TheStencilModeOfThePrimitiveUnderConstructionStays) {
    Build({});
    Chain({{0, 0, 0, 1}, {0, 0.5f, 0, 1}});
    Register();
    BandFrame out(16);
    // The frame's switch and the context's mode get different values so that the check tells which
    // one the band used. It keeps the 2 already in the context.
    out.frame.stencilSwitch = 1;
    out.context.stencilMode = 2;
    out.Build(engine);
    ASSERT_EQ(out.frame.primitiveCount, 1u);
    EXPECT_EQ(EffectPrimitiveStencil(out.primitives[0]), 2u);
    // A run takes the frame's switch.
    ASSERT_TRUE(out.context.ReserveRun(2));
    // ReserveRun is the contrast: it overwrites the context's mode with the frame's switch, so the
    // 2 is gone after this call.
    EXPECT_EQ(out.context.stencilMode, 1u);
}

TEST_F(ChainEmitterTest, TheOrientationModesGiveTheBandItsWidthVectors) {
    struct Case {
        EChainOrientation mode;
        S_VECTOR4 start;
        S_VECTOR4 end;
    };
    // Segments (0, 0, 0) - (0, 1, 0) - (1, 1, 0), the eye at (0, 0, 5); directions (0, 0, 2) then (3, 0, 0).
    const Case cases[] = {
        {EChainOrientation::kFacing, {-1, 0, 0, 0}, {0, 0.98417f, 0.17715f, 0}},
        {EChainOrientation::kDirection, {0, 0, 1, 0}, {1, 0, 0, 0}},
        {EChainOrientation::kCameraRight, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {EChainOrientation::kCameraDown, {0, -1, 0, 0}, {0, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        Build({.orientation = static_cast<std::uint32_t>(c.mode)});
        const std::vector<std::uint8_t*> chain = Chain({{0, 0, 0, 1}, {0, 0.9f, 0, 1}, {0.9f, 0.9f, 0, 1}});
        // Lengths 2 and 3 show that directions are normalised: the expected vectors have length 1.
        // The second particle's direction serves as the end of the first segment.
        Set(chain[0], cp::kDirection, S_VECTOR4{0, 0, 2, 0});
        Set(chain[1], cp::kDirection, S_VECTOR4{3, 0, 0, 0});
        Register();
        ASSERT_EQ(engine.registered.size(), 2u);
        const S_VECTOR4 start = Get<S_VECTOR4>(chain[0], cp::kStartWidth);
        // For the facing mode the end vector is the next segment's direction crossed with the line
        // from the eye to the joint: (1, 0, 0) x (0, 0.9, -5) = (0, 5, 0.9), of length 5.0804,
        // hence (0, 0.98417, 0.17715). The start is (0, 1, 0) x (0, 0, -5), normalised to (-1, 0,
        // 0).
        const S_VECTOR4 end = Get<S_VECTOR4>(chain[0], cp::kEndWidth);
        const int mode = static_cast<int>(c.mode);
        EXPECT_NEAR(start.x, c.start.x, 1e-4f) << mode;
        EXPECT_NEAR(start.y, c.start.y, 1e-4f) << mode;
        EXPECT_NEAR(start.z, c.start.z, 1e-4f) << mode;
        EXPECT_NEAR(end.x, c.end.x, 1e-4f) << mode;
        EXPECT_NEAR(end.y, c.end.y, 1e-4f) << mode;
        EXPECT_NEAR(end.z, c.end.z, 1e-4f) << mode;
        if (c.mode == EChainOrientation::kFacing) {
            // The next segment starts where this one ended.
            const S_VECTOR4 next = Get<S_VECTOR4>(chain[1], cp::kStartWidth);
            // Sharing the vector at the joint makes the two quads meet along one edge, without a
            // gap or a step between them.
            EXPECT_FLOAT_EQ(next.y, end.y);
        }
    }
}

TEST_F(ChainEmitterTest, CommandsTwelveAndThirteenWriteAndReadTheBandsColourAndWidth) {
    Build({});
    // Both values differ from what Build put into the template, so reading them back proves that
    // command 12 stored them.
    const S_CHAIN_RENDER_SETTINGS in{0x80402010u, 3.5f};
    // Command 12 takes its block through the third argument and command 13 fills the one given as
    // the fourth. The cast is needed because the input parameter is not const.
    EmitterTypeTable::Command(record, 12, const_cast<S_CHAIN_RENDER_SETTINGS*>(&in), nullptr);
    S_CHAIN_RENDER_SETTINGS out{};
    EmitterTypeTable::Command(record, 13, nullptr, &out);
    EXPECT_EQ(out.colour, 0x80402010u);
    EXPECT_EQ(out.width, 3.5f);
    // Other codes reach the common handler: 0 stops the emitter.
    const std::uint32_t stop = 0;
    EmitterTypeTable::Command(record, 0, const_cast<std::uint32_t*>(&stop), nullptr);
    EXPECT_EQ(Get<std::uint32_t>(record, em::kFlags) & em::kFlagRunning, 0u);
}

TEST_F(ChainEmitterTest, StartAndTheStampPutTheBandsDrawIntoTheTemplateAndTheFreeSlots) {
    Build({});
    const auto* tpl = particle_data::TemplateAt(record, 0);
    // Neither address can be known to an image, so both are written at run time. A draw starts
    // from the command inside a particle, which therefore has to carry the function to call and
    // the way back to its emitter.
    EXPECT_EQ(Get<EffectDrawCallback>(tpl, cp::kCallback), &ChainEmitter::Draw);
    EXPECT_EQ(Get<std::uint8_t*>(tpl, cp::kEmitter), record);
    S_PARTICLE_BLOCK* block = EmitterTypeTable::FirstBlock(record);
    ASSERT_NE(block, nullptr);
    EmitterTypeTable::Row(9).stampDrawCallback(record, block);
    std::uint32_t stamped = 0;
    // The free slots form a chain that begins at a byte offset from the block's data and ends with
    // null. Each comparison adds 0 or 1, and no particle has been taken, so all eight slots of the
    // record have to be found here.
    for (std::uint8_t* slot = block->Bytes() + block->freeSlotChain; slot != nullptr;
         slot = EmitterTypeTable::NextParticle(slot)) {
        stamped += Get<EffectDrawCallback>(slot, cp::kCallback) == &ChainEmitter::Draw &&
                   Get<std::uint8_t*>(slot, cp::kEmitter) == record;
    }
    EXPECT_EQ(stamped, 8u);
}

TEST_F(ChainEmitterTest, ADrawThroughATransformMovesTheBandAndScalesItsAlpha) {
    Build({});
    Chain({{0, 0, 0, 1}, {0, 0.5f, 0, 1}}, {0x80102030u, 0x80102030u});
    Register();
    ASSERT_EQ(engine.registered.size(), 1u);
    // Row vectors: the translation sits in the last row and moves the band by 10 in x, so the
    // edges at -0.5 and 0.5 land on 9.5 and 10.5.
    S_MATRIX44 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    // The factor travels in an element that is zero in an ordinary affine matrix. Divided this far
    // it is about 1e-34, so its share in w vanishes beside 1 and the positions are not disturbed.
    m.m[1][3] = 0.5f / 5.192297e33f;  // an alpha factor of one half, as the wrapper packs it
    S_EFFECT_TRANSFORMED_COMMAND wrapper{};
    wrapper.opcode = 8;
    // The wrapper refers to the segment's command and to the matrix by pointer, so both must live
    // until BuildCommand has returned.
    wrapper.inner = engine.registered[0].first;
    wrapper.transform = &m;
    BandFrame out(16);
    ASSERT_TRUE(out.context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(wrapper), nullptr));
    ASSERT_EQ(out.frame.primitiveCount, 1u);
    EXPECT_FLOAT_EQ(out.vertices[0].x, 9.5f);
    EXPECT_FLOAT_EQ(out.vertices[3].x, 10.5f);
    EXPECT_FLOAT_EQ(out.vertices[3].y, 0.5f);
    // Only alpha is scaled: 0x80 x 0.5 = 0x40, while red, green and blue pass through unchanged.
    EXPECT_EQ(out.vertices[0].colour0, 0x40102030u);
}

// A chain as a file carries it: particles emitted through the instance with the chain's draw set-up.
TEST_F(ChainEmitterTest, EmittedParticlesDrawThroughTheBandTheTemplateCarries) {
    namespace inst = effect_format::instance;
    // The template is blank but for its size byte. The band's colour, life and orientation reach
    // it through the ChainBand given to the image builder further down.
    Bytes tpl(cp::kSizeOf, 0);
    tpl[0] = cp::kSizeOf;
    content::SpawnProgramWriter program;
    program.DrawSetUp(8);
    content::EmitterRecordWriter writer;
    writer.Template(tpl).Spawn(program).Flags(em::kFlagRunning).Word(em::kCountA, 4).Word(em::kCountB, 1);
    content::EmitterInstanceWriter instanceWriter;
    for (const std::uint32_t factor :
         {inst::kRedFactor, inst::kGreenFactor, inst::kBlueFactor, inst::kAlphaFactor})
        instanceWriter.Constant(factor, 1.0f);
    content::ChainBand band;
    band.colour = 0xFF808080u;
    band.life = 2.0f;
    band.orientation = static_cast<std::uint32_t>(EChainOrientation::kCameraRight);
    image = content::EffectImageBuilder()
                .ChainRecord(writer.Build(), band)
                .InstanceOf(0, instanceWriter.Build())
                .Build();
    S_EFFECT_IMAGE_CHECK check;
    ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
        << static_cast<int>(check.fault) << " at " << check.offset;
    // Finds the first item of a table by the same two self-relative hops as ChainRig::Build; here
    // it serves both the record table and the instance table.
    const auto item = [&](std::uint32_t field) {
        std::int32_t offset;
        std::memcpy(&offset, image.data() + field, 4);
        std::uint8_t* entry = image.data() + field + offset;
        std::memcpy(&offset, entry, 4);
        return entry + offset;
    };
    // Storing the record in the rig's own member hands it to the destructor, which then releases
    // its blocks. Build was not called before, so nothing older is lost.
    record = item(effect_format::table::kRecordTable);
    std::uint8_t* instance = item(effect_format::table::kInstanceTable);
    EmitterTypeTable::ResetEmitter(record);
    Set(record, em::kPool, pool);
    ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));

    const S_MATRIX44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const S_VECTOR4 origin{0, 0, 0, 1};
    std::uint8_t* first = EmitterTypeTable::EmitOne(record, instance, identity, origin, nullptr, 0.25f);
    std::uint8_t* second = EmitterTypeTable::EmitOne(record, instance, identity, origin, nullptr, 0.25f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (std::uint8_t* particle : {first, second}) {
        EXPECT_EQ(Get<EffectDrawCallback>(particle, cp::kCallback), &ChainEmitter::Draw);
        EXPECT_EQ(Get<std::uint8_t*>(particle, cp::kEmitter), record);
        EXPECT_FLOAT_EQ(Get<float>(particle, cp::kAge), 0.25f) << "born by its offset";
        EXPECT_EQ(Get<std::uint32_t>(particle, cp::kColour), 0xFF808080u);
        Set(particle, cp::kSize, 1.0f);
    }
    // Both particles were born at the origin; moving the second gives the segment a length of 0.5.
    Set(second, cp::kPosition, S_VECTOR4{0, 0.5f, 0, 1});
    Register();
    ASSERT_EQ(engine.registered.size(), 1u);
    BandFrame out(16);
    out.Build(engine);
    ASSERT_EQ(out.frame.primitiveCount, 1u);
    // Particle colour times the band's: 0x80 x 0x80 / 255 = 64.
    EXPECT_EQ(out.vertices[0].colour0, 0xFF404040u);
}

TEST(LerpColourTest, EachByteIsTruncatedBetweenTheTwo) {
    EXPECT_EQ(LerpColour(0x00FF8001u, 0xFF000003u, 0.0f), 0x00FF8001u);
    EXPECT_EQ(LerpColour(0x00FF8001u, 0xFF000003u, 1.0f), 0xFF000003u);
    // 255 / 2 = 127.5, 128 / 2 = 64, (1 + 3) / 2 = 2.
    EXPECT_EQ(LerpColour(0x00FF8001u, 0xFF000003u, 0.5f), 0x7F7F4002u);
}

// Settings emitters: template values behind commands 12 and 13.
class SettingsEmitterTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void Build(std::uint32_t type) {
        Bytes tpl(100, 0);
        tpl[0] = 100;
        // Each word names its own offset, so a value read back tells where it was stored:
        // 0xEE000030 came from byte 48.
        for (std::uint32_t at = 48; at < 100; at += 4) Set<std::uint32_t>(tpl.data(), at, 0xEE000000u + at);
        Set<std::uint16_t>(tpl.data(), 42, 0x4242);
        content::EmitterRecordWriter writer;
        writer.Template(tpl);
        image = content::EffectImageBuilder().Record(type, writer.Build()).Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;
        // No pool is acquired, because commands 12 and 13 are exercised on the template alone and
        // no particle is needed.
        EmitterTypeTable::ResetEmitter(record);
    }
    std::uint32_t TemplateWord(std::uint32_t at) const {
        return Get<std::uint32_t>(particle_data::TemplateAt(record, static_cast<std::int32_t>(at)), 0);
    }
    Bytes image;
    std::uint8_t* record = nullptr;
};

TEST_P(SettingsEmitterTest, CommandThirteenAnswersZeroForTheWordsTheTypeDoesNotStore) {
    const std::uint32_t type = GetParam();
    Build(type);
    std::uint32_t words[14];
    // A nonzero fill proves that the zero expected below is written by the command and was not
    // there beforehand.
    std::memset(words, 0xA5, sizeof(words));
    EmitterTypeTable::Command(record, 13, nullptr, words);
    // The two types differ in layout: type 10 exchanges eight words with word 3 unstored and word
    // 6 short, type 11 fourteen words with word 7 unstored and word 10 short.
    const std::uint32_t unstored = type == 10 ? 3 : 7;
    const std::uint32_t shortWord = type == 10 ? 6 : 10;
    const std::uint32_t count = type == 10 ? 8 : 14;
    EXPECT_EQ(words[unstored], 0u);
    // The whole word is replaced: had only the low half been written, the fill would show as
    // 0xA5A54242.
    EXPECT_EQ(words[shortWord], 0x4242u) << "16 bits, widened";
    EXPECT_EQ(words[0], 0xEE000030u);
    EXPECT_EQ(words[4], type == 10 ? 0xEE000044u : 0xEE000040u);
    if (type == 10) {
        EXPECT_EQ(words[7], 0xEE00003Cu);
        // A caller may pass a buffer of just eight words for type 10, so the ninth must keep its
        // fill.
        EXPECT_EQ(words[8], 0xA5A5A5A5u) << "the record is eight words";
    } else {
        // 0x60 is byte 96, the last word of the 100-byte template.
        EXPECT_EQ(words[13], 0xEE000060u);
    }

    // 12 writes what 13 reads back; the unstored word goes nowhere, the short one keeps 16 bits.
    std::uint32_t in[14];
    for (std::uint32_t k = 0; k < 14; ++k) in[k] = 0x11110000u + k;
    EmitterTypeTable::Command(record, 12, in, nullptr);
    std::uint32_t back[14] = {};
    EmitterTypeTable::Command(record, 13, nullptr, back);
    for (std::uint32_t k = 0; k < count; ++k) {
        // For type 10, word 6 goes in as 0x11110006 and comes back as 0x0006, word 3 comes back as
        // 0, and the other words return whole.
        const std::uint32_t expected = k == unstored ? 0u : k == shortWord ? (in[k] & 0xFFFFu) : in[k];
        EXPECT_EQ(back[k], expected) << k;
    }
    EXPECT_EQ(TemplateWord(48), in[0]);
    if (type == 10) {
        // The old pattern is still there after command 12, so the write leaves out the same gap as
        // the read.
        EXPECT_EQ(TemplateWord(64), 0xEE000040u) << "type 10 stores nothing at 64";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SettingsEmitterTest, ::testing::Values(10u, 11u));

TEST(SettingsEmitterBareTest, WithoutATemplateEveryWordReadsZeroAndNothingIsWritten) {
    content::EmitterRecordWriter writer;
    Bytes head = writer.Build();
    // A zero offset in this field means that the record has no template.
    std::memset(head.data() + em::kTemplate, 0, 4);
    Bytes image = content::EffectImageBuilder().Record(11, head).Build();
    S_EFFECT_IMAGE_CHECK check;
    ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
        << static_cast<int>(check.fault) << " at " << check.offset;
    std::int32_t offset;
    std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
    std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
    std::memcpy(&offset, entry, 4);
    std::uint8_t* record = entry + offset;
    std::uint32_t words[14];
    std::memset(words, 0xA5, sizeof(words));
    EmitterTypeTable::Command(record, 12, words, nullptr);
    // The buffer still holds its nonzero fill at this point, so the fourteen zeros must come from
    // command 13 itself.
    EmitterTypeTable::Command(record, 13, nullptr, words);
    for (const std::uint32_t w : words) EXPECT_EQ(w, 0u);
}

// One band of two segments registered, built through the callback and drawn on the headless device.
class ChainBandDrawTest : public zuno_test::GraphicsDeviceTest, public ChainRig {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        context.Init();
        ASSERT_TRUE(context.CreateResources(device));
    }
    void TearDown() override {
        // The stream exists only if the test got far enough to create it; the check also keeps a
        // missing device from being used after a failed set-up. The device's binding is removed
        // before the stream is released, and the base class comes last because the steps here
        // still need the device.
        if (stream != nullptr) {
            device->SetStreamSource(0, nullptr, 0, 0);
            stream->Release();
        }
        context.ReleaseResources();
        GraphicsDeviceTest::TearDown();
    }

    CDX9GraphicsDevice* device = nullptr;
    S_EFFECT_DRAW_CONTEXT context;
    CDX9VertexStream* stream = nullptr;
};

TEST_F(ChainBandDrawTest, TwoSegmentsAreTwoQuadsOfGoldenVertices) {
    // Template colour 0x80FFFFFF halves every alpha; width 1 about each particle along the camera's right.
    Build({.colour = 0x80FFFFFFu});
    const std::vector<std::uint32_t> colours = {0xFF102030u, 0x80405060u, 0x40708090u};
    // The band's colour multiplies each particle's: alpha 0xFF stays 0x80, 0x80 becomes 128 x 128
    // / 255 = 64, and 0x40 becomes 64 x 128 / 255 = 32.
    Chain({{0, 0, 0, 1}, {0, 0.5f, 0, 1}, {0.25f, 1, 0, 1}}, colours);
    Register();
    ASSERT_EQ(engine.registered.size(), 2u);

    S_EFFECT_VERTEX vertices[16] = {};
    S_EFFECT_PRIMITIVE primitives[4] = {};
    S_EFFECT_DISPLAY_FRAME frame{};
    frame.vertices = vertices;
    frame.primitives = primitives;
    frame.primitiveCapacity = 4;
    const S_MATRIX44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    frame.camera.view = identity;
    frame.camera.projection = identity;
    ComputeEffectViewBasis(&frame.basis, identity);
    context.BindFrame(&frame, 16);
    for (const auto& [command, depth] : engine.registered)
        ASSERT_TRUE(context.BuildCommand(*command, nullptr));
    ASSERT_EQ(frame.primitiveCount, 2u);
    // Created after the commands are built, so that it receives the finished vertices, and
    // attached to the frame before DrawFrame needs it.
    stream = device->CreateVertexStream(vertices, sizeof(vertices), 0);
    ASSERT_NE(stream, nullptr);
    frame.stream = stream;

    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Counted after BeginFrame, so draws already in the log by then are left out of the
    // difference.
    const std::size_t drawsBefore = d3d9::GetCurrentFrameLog(d3d).Draws().size();
    // The result is kept and checked after EndFrame, so that a failed draw does not leave the
    // frame open.
    const bool drew = context.DrawFrame(&frame, nullptr, nullptr, &kEffectBlendTables);
    device->EndFrame();
    ASSERT_TRUE(drew);
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
    ASSERT_EQ(log.Draws().size(), drawsBefore + 2);
    for (std::uint32_t q = 0; q < 2; ++q) {
        const d3d9::SDrawRecord& draw = log.Draws()[drawsBefore + q];
        EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
        // Each quad owns four vertices, so the second starts at 4, and a strip of four vertices
        // makes two triangles. The edge at the joint is stored twice, as vertices 2 and 3 and
        // again as 4 and 5.
        EXPECT_EQ(draw.firstVertex, 4 * q);
        EXPECT_EQ(draw.primitiveCount, 2u);
    }

    // Low and high edge at the start, then at the end; v runs 0, 0.5, 1 along the chain; colours are the
    // particles' with their alpha scaled by the template's (x 128 / 255).
    const std::uint32_t c0 = 0x80102030u;
    const std::uint32_t c1 = 0x40405060u;
    const std::uint32_t c2 = 0x20708090u;
    // The third particle is at x = 0.25, so its edges are 0.25 - 0.5 = -0.25 and 0.25 + 0.5 =
    // 0.75. The v of a particle is its index over the last index: 0 / 2, 1 / 2 and 2 / 2.
    const S_EFFECT_VERTEX golden[8] = {
        {-0.5f, 0.0f, 0, 1, c0, 0, 0, 0},    {0.5f, 0.0f, 0, 1, c0, 0, 1, 0},
        {-0.5f, 0.5f, 0, 1, c1, 0, 0, 0.5f}, {0.5f, 0.5f, 0, 1, c1, 0, 1, 0.5f},
        {-0.5f, 0.5f, 0, 1, c1, 0, 0, 0.5f}, {0.5f, 0.5f, 0, 1, c1, 0, 1, 0.5f},
        {-0.25f, 1.0f, 0, 1, c2, 0, 0, 1},   {0.75f, 1.0f, 0, 1, c2, 0, 1, 1},
    };
    const std::span<const std::uint8_t> bytes = log.StreamBytes(log.Draws()[drawsBefore], 0);
    ASSERT_GE(bytes.size(), sizeof(golden));
    // A vertex takes 32 bytes and is compared bit by bit, so even a negative zero in place of zero
    // would fail.
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(std::memcmp(bytes.data() + 32 * k, &golden[k], 32), 0) << "vertex " << k;
}

}  // namespace
}  // namespace zuno
