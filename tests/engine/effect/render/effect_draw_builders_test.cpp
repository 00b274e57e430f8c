#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/render/effect_draw_context.h"

namespace {

using zuno::S_EFFECT_DRAW_COMMAND;
using zuno::S_EFFECT_PRIMITIVE;
using zuno::S_EFFECT_QUAD_COMMAND;
using zuno::S_EFFECT_VERTEX;
using zuno::S_MATRIX44;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A context building into a small frame on the identity camera (right x, up y, back z).
class EffectDrawBuildersTest : public testing::Test {
protected:
    void SetUp() override {
        context.Init();
        frame = {};
        frame.vertices = vertices;
        frame.primitives = primitives;
        frame.primitiveCapacity = 8;
        zuno::ComputeEffectViewBasis(&frame.basis, kIdentity);
        std::memset(vertices, 0xAB, sizeof(vertices));
        context.BindFrame(&frame, 16);
    }

    static S_EFFECT_QUAD_COMMAND Billboard() {
        S_EFFECT_QUAD_COMMAND c{};
        c.head.opcode = 0;
        c.head.row = 0;
        c.head.textureIndex = 5;
        c.head.blendMode = 2;
        c.head.colour = 0x80406080u;
        c.head.width = 2.0f;
        c.head.height = 4.0f;
        c.head.ua = 0.0f;
        c.head.va = 0.0f;
        c.head.ub = 0.5f;
        c.head.vb = 0.5f;
        c.position = {1.0f, 2.0f, 3.0f, 1.0f};
        return c;
    }

    bool Build(const S_EFFECT_QUAD_COMMAND& command) { return context.BuildCommand(command.head, nullptr); }
    const S_EFFECT_VERTEX& Vertex(std::uint32_t primitive, int k) const {
        return vertices[primitives[primitive].word1 + k];
    }

    zuno::S_EFFECT_DRAW_CONTEXT context;
    zuno::S_EFFECT_DISPLAY_FRAME frame;
    S_EFFECT_VERTEX vertices[16];
    S_EFFECT_PRIMITIVE primitives[8];
};

TEST_F(EffectDrawBuildersTest, ABillboardIsOneStripOfFourCornersInOrder) {
    ASSERT_TRUE(Build(Billboard()));
    ASSERT_EQ(frame.primitiveCount, 1u);
    const S_EFFECT_PRIMITIVE& p = primitives[0];
    EXPECT_EQ(zuno::EffectPrimitiveType(p), 4u);
    EXPECT_EQ(zuno::EffectPrimitiveBlend(p), 2u);
    EXPECT_EQ(zuno::EffectPrimitiveTexture(p), 5u);
    EXPECT_EQ(zuno::EffectPrimitiveVertexCount(p), 4u);
    EXPECT_EQ(p.word1, 0u);
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.alphaReference, 0);
    const float expected[4][4] = {{0, 4, 0, 0}, {0, 0, 0, 0.5f}, {2, 4, 0.5f, 0}, {2, 0, 0.5f, 0.5f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(vertices[k].x, expected[k][0]) << k;
        EXPECT_EQ(vertices[k].y, expected[k][1]) << k;
        EXPECT_EQ(vertices[k].z, 3.0f);
        EXPECT_EQ(vertices[k].weight, 1.0f);  // the position's w
        EXPECT_EQ(vertices[k].u, expected[k][2]) << k;
        EXPECT_EQ(vertices[k].v, expected[k][3]) << k;
        EXPECT_EQ(vertices[k].colour0, 0x80406080u);
    }
    // Width 0 still takes its four vertices and its primitive.
    S_EFFECT_QUAD_COMMAND thin = Billboard();
    thin.head.width = 0.0f;
    ASSERT_TRUE(Build(thin));
    EXPECT_EQ(frame.primitiveCount, 2u);
    EXPECT_EQ(primitives[1].word1, 4u);
    EXPECT_EQ(context.verticesUsed, 8u);
}

TEST_F(EffectDrawBuildersTest, TheThresholdFlagSetsTheAlphaReferenceAndWritesOpaque) {
    S_EFFECT_QUAD_COMMAND c = Billboard();
    c.head.flags = zuno::kEffectCommandAlphaThreshold;
    ASSERT_TRUE(Build(c));
    EXPECT_EQ(primitives[0].alphaReference, 255 - 0x80);
    EXPECT_EQ(vertices[0].colour0, 0xFF406080u);
}

TEST_F(EffectDrawBuildersTest, LitRowsSplitTheQuadAlongTheDiagonalTheLightCrossesMost) {
    const struct {
        zuno::S_VECTOR4 light;
        bool swapped;
    } cases[] = {{{1, -1, 0, 0}, false}, {{1, 1, 0, 0}, true}, {{1, 0, 0, 0}, true}};
    for (const auto& c : cases) {
        SetUp();
        context.basis.light = c.light;
        S_EFFECT_QUAD_COMMAND command = Billboard();
        command.head.row = 17;
        ASSERT_TRUE(Build(command));
        // Corner 0 is top left (x 0, y 4); the other split stores corner 1 first.
        EXPECT_EQ(vertices[0].y, c.swapped ? 0.0f : 4.0f) << c.light.x << "," << c.light.y;
        EXPECT_EQ(vertices[1].y, c.swapped ? 4.0f : 0.0f);
    }
}

TEST_F(EffectDrawBuildersTest, AnInvalidOrientationKeepsItsVerticesReservedAndZeroed) {
    zuno::S_EFFECT_ORIENTED_COMMAND oriented{};
    oriented.head.opcode = 2;
    oriented.head.flags = 0x41;
    oriented.matrix = kIdentity;
    EXPECT_FALSE(context.BuildCommand(oriented.head, nullptr));
    EXPECT_EQ(frame.primitiveCount, 0u);
    EXPECT_EQ(context.verticesUsed, 4u);
    EXPECT_EQ(vertices[3].colour0, 0u);
    ASSERT_TRUE(Build(Billboard()));
    EXPECT_EQ(primitives[0].word1, 4u);
    EXPECT_EQ(vertices[4].x, 0.0f);
}

TEST_F(EffectDrawBuildersTest, BlendingDrawsTwoCellsWeightedByTheFramesFraction) {
    // Frame 2.0: the first pass at full weight, the second at 0, both additive by alpha.
    S_EFFECT_QUAD_COMMAND c = Billboard();
    c.head.blendMode = 0;
    c.head.flags = zuno::kEffectCommandDarkPass;
    c.frame = 2.0f;
    ASSERT_TRUE(Build(c));
    ASSERT_EQ(frame.primitiveCount, 3u);
    EXPECT_EQ(Vertex(0, 0).colour0, 0x80000000u);  // the dark pass
    EXPECT_EQ(zuno::EffectPrimitiveBlend(primitives[0]), 0u);
    EXPECT_EQ(Vertex(1, 0).colour0, 0x7F406080u);  // 0x80 x 255 >> 8
    EXPECT_EQ(zuno::EffectPrimitiveBlend(primitives[1]), 1u);
    EXPECT_EQ(Vertex(2, 0).colour0, 0x00406080u);
    EXPECT_EQ(zuno::EffectPrimitiveBlend(primitives[2]), 1u);
    EXPECT_EQ(Vertex(2, 0).u, 0.5f);  // the next cell along the row

    // Cross-fade: colours weighted, the first pass keeps its blend mode.
    SetUp();
    c.head.flags = zuno::kEffectCommandCrossFade;
    c.frame = 0.5f;  // w = 127, i = 128
    ASSERT_TRUE(Build(c));
    ASSERT_EQ(frame.primitiveCount, 2u);
    EXPECT_EQ(Vertex(0, 0).colour0, 0x80203040u);
    EXPECT_EQ(zuno::EffectPrimitiveBlend(primitives[0]), 0u);
    EXPECT_EQ(Vertex(1, 0).colour0, 0x801F2F3Fu);
    EXPECT_EQ(zuno::EffectPrimitiveBlend(primitives[1]), 1u);

    // With the switch off: one pass, unweighted.
    SetUp();
    context.textureFrameBlending = 0;
    ASSERT_TRUE(Build(c));
    ASSERT_EQ(frame.primitiveCount, 1u);
    EXPECT_EQ(Vertex(0, 0).colour0, 0x80406080u);
}

TEST_F(EffectDrawBuildersTest, TheSecondCellWrapsAtTheRightEdgeAndTheBottomRight) {
    const struct {
        float va, vb;
        float nextV;
    } cases[] = {{0.0f, 0.5f, 0.5f}, {0.5f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        SetUp();
        S_EFFECT_QUAD_COMMAND command = Billboard();
        command.head.flags = zuno::kEffectCommandCrossFade;
        command.head.ua = 0.5f;
        command.head.ub = 1.0f;
        command.head.va = c.va;
        command.head.vb = c.vb;
        ASSERT_TRUE(Build(command));
        ASSERT_EQ(frame.primitiveCount, 2u);
        EXPECT_EQ(Vertex(1, 0).u, 0.0f);
        EXPECT_EQ(Vertex(1, 0).v, c.nextV);
        EXPECT_EQ(Vertex(1, 3).u, 0.5f);
    }
}

TEST_F(EffectDrawBuildersTest, ATransformedCommandMovesAndFadesItsInnerCommand) {
    S_EFFECT_QUAD_COMMAND inner = Billboard();
    S_MATRIX44 transform = kIdentity;
    transform.m[3][0] = 10.0f;
    transform.m[1][3] = 0.5f / 5.192297e33f;  // alpha factor 0.5, scaled by 2^-112
    zuno::S_EFFECT_TRANSFORMED_COMMAND wrapper{};
    wrapper.opcode = 8;
    wrapper.inner = &inner.head;
    wrapper.transform = &transform;
    ASSERT_TRUE(context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(wrapper), nullptr));
    ASSERT_EQ(frame.primitiveCount, 1u);
    EXPECT_EQ(vertices[0].x, 10.0f);
    EXPECT_EQ(vertices[0].colour0 >> 24, 0x40u);
    EXPECT_EQ(inner.head.colour, 0x80406080u);  // the emitter's command is left as it was

    // A transformed command wrapping another does nothing.
    zuno::S_EFFECT_TRANSFORMED_COMMAND outer = wrapper;
    outer.inner = reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(&wrapper);
    EXPECT_TRUE(context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(outer), nullptr));
    EXPECT_EQ(frame.primitiveCount, 1u);
}

TEST_F(EffectDrawBuildersTest, AMeshInstanceIsOne64ByteRecord) {
    zuno::S_EFFECT_MESH_COMMAND mesh{};
    mesh.head.opcode = 6;
    mesh.head.row = 0x8000 | 0x1000 | 0x0200 | (84 + 62);  // depth write, shader flag, cull 2, kind 62
    mesh.head.blendMode = 3;
    mesh.head.textureIndex = 7;
    mesh.head.colour = 0x40102030u;
    mesh.head.auxiliary = 0x40;
    mesh.head.extra = 9;
    mesh.head.width = 2.0f;
    mesh.head.height = 3.0f;
    mesh.head.angle = 4.0f;
    mesh.head.ua = 0.25f;
    mesh.head.va = 0.5f;
    mesh.head.ub = 0.75f;
    mesh.head.vb = 1.0f;
    mesh.matrix = kIdentity;
    mesh.matrix.m[3][0] = 5.0f;
    mesh.instanceByte = 6;
    const zuno::S_EFFECT_MESH_PART part{};
    mesh.part = &part;
    ASSERT_TRUE(context.BuildCommand(mesh.head, nullptr));
    EXPECT_EQ(context.verticesUsed, 2u);
    ASSERT_EQ(frame.primitiveCount, 1u);
    const S_EFFECT_PRIMITIVE& p = primitives[0];
    EXPECT_EQ(p.kind, 62);
    EXPECT_EQ(p.alphaReference, 1);  // bit 15 without the threshold flag
    EXPECT_EQ(p.word0, (3u << 28) | 0x80000000u);
    EXPECT_EQ(p.word1, 2u | (7u << 2));
    EXPECT_EQ(p.word2, 0u);
    float record[12];
    std::uint16_t packed[8];
    std::memcpy(record, vertices, sizeof(record));
    std::memcpy(packed, reinterpret_cast<const std::uint8_t*>(vertices) + 48, sizeof(packed));
    const float rows[12] = {2, 0, 0, 5, 0, 3, 0, 0, 0, 0, 4, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(record[i], rows[i]) << i;
    const std::uint16_t expected[8] = {0x2010, 0x0920, 0x0630, 0x0140, 1024, 2048, 2048, 2048};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(packed[i], expected[i]) << i;
}

TEST_F(EffectDrawBuildersTest, RunsTransformTheirVerticesAndWriteColumnFour) {
    struct {
        zuno::S_EFFECT_RUN_COMMAND head;
        zuno::S_EFFECT_RUN_VERTEX vertices[3];
    } run{};
    run.head.opcode = 4;
    run.head.auxiliary = 0x20;
    run.head.transform = kIdentity;
    run.head.transform.m[3][1] = 1.0f;
    run.head.count = 3;
    run.head.word4 = sizeof(run);
    for (int k = 0; k < 3; ++k) run.vertices[k] = {float(k), 0, 0, 0x11223344u, 0.25f, 0.75f, {}};
    ASSERT_TRUE(context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(run), nullptr));
    ASSERT_EQ(frame.primitiveCount, 1u);
    EXPECT_EQ(zuno::EffectPrimitiveType(primitives[0]), 1u);
    EXPECT_EQ(zuno::EffectPrimitiveVertexCount(primitives[0]), 3u);
    EXPECT_EQ(vertices[2].x, 2.0f);
    EXPECT_EQ(vertices[2].y, 1.0f);
    EXPECT_EQ(vertices[2].weight, 1.0f);
    EXPECT_EQ(vertices[2].colour0, 0x11223344u);
    EXPECT_EQ(vertices[2].colour1, 0x20000000u);
}

TEST_F(EffectDrawBuildersTest, CallbackRunsWriteThroughTheDrawMatrix) {
    zuno::S_EFFECT_CALLBACK_COMMAND callback{};
    callback.opcode = 5;
    callback.callback = [](const zuno::S_EFFECT_CALLBACK_COMMAND*, zuno::S_EFFECT_DRAW_CONTEXT* c,
                           const S_MATRIX44*) {
        c->drawMatrix.m[3][2] = -1.0f;
        if (!c->ReserveRun(2)) return false;
        S_EFFECT_VERTEX v{1, 2, 3, 0.5f, 7, 8, 0.1f, 0.2f};
        c->PushVertex(v);
        c->PushVertex(v);
        c->CloseRun();
        return true;
    };
    frame.stencilSwitch = 1;
    EXPECT_TRUE(context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(callback), nullptr));
    ASSERT_EQ(frame.primitiveCount, 1u);
    EXPECT_EQ(zuno::EffectPrimitiveStencil(primitives[0]), 1u);
    EXPECT_EQ(context.stencilMode, 0);
    EXPECT_EQ(vertices[1].z, 2.0f);
    EXPECT_EQ(vertices[1].weight, 0.5f);
    EXPECT_EQ(vertices[1].colour1, 8u);
}

TEST_F(EffectDrawBuildersTest, CommandsThatDoNotFitOrAreOutOfRangeAreRefusedAndCounted) {
    S_EFFECT_QUAD_COMMAND bad = Billboard();
    bad.head.opcode = 9;
    EXPECT_FALSE(Build(bad));
    bad = Billboard();
    bad.head.row = 48;
    EXPECT_FALSE(Build(bad));
    bad = Billboard();
    bad.head.blendMode = 6;
    EXPECT_FALSE(Build(bad));
    EXPECT_EQ(context.refusedCommands, 3u);
    EXPECT_EQ(frame.primitiveCount, 0u);
    // Sixteen vertices hold four quads; the fifth is refused whole and counted.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Build(Billboard()));
    EXPECT_FALSE(Build(Billboard()));
    EXPECT_EQ(context.refusedVertices, 4u);
    EXPECT_EQ(frame.primitiveCount, 4u);
    // A run longer than a primitive can count, and one whose count would wrap the room check.
    zuno::S_EFFECT_RUN_COMMAND run{};
    run.opcode = 3;
    run.count = 0x1000;
    run.word4 = 0xFFFFFFFFu;
    EXPECT_FALSE(context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(run), nullptr));
    EXPECT_EQ(context.refusedCommands, 4u);
    EXPECT_FALSE(context.ReserveRun(0xFFFFFFFFu));
    EXPECT_EQ(context.verticesUsed, 16u);
}

TEST_F(EffectDrawBuildersTest, RunsLongerThanTheirRecordAndMeshesWithoutAPartAreRefused) {
    struct {
        zuno::S_EFFECT_RUN_COMMAND head;
        zuno::S_EFFECT_RUN_VERTEX vertices[2];
    } run{};
    run.head.transform = kIdentity;
    // The record's length word, as the emitters keep it, against the count of vertices it claims.
    const struct {
        std::uint16_t opcode;
        std::uint32_t count;
        std::uint32_t length;
        bool built;
    } cases[] = {
        {3, 2, sizeof(run), true},       {4, 2, sizeof(run), true},
        {3, 3, sizeof(run), false},      {4, 3, sizeof(run), false},
        {3, 2, sizeof(run) - 1, false},  {3, 1, 0, false},
        {3, 0, sizeof(run.head), true},  {3, 0x7FFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        context.BindFrame(&frame, 16);
        context.refusedCommands = 0;
        run.head.opcode = c.opcode;
        run.head.count = c.count;
        run.head.word4 = c.length;
        EXPECT_EQ(context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(run), nullptr), c.built)
            << c.opcode << " " << c.count << " " << c.length;
        EXPECT_EQ(context.refusedCommands, c.built ? 0u : 1u);
        EXPECT_EQ(frame.primitiveCount, c.built ? 1u : 0u);
    }
    context.BindFrame(&frame, 16);
    context.refusedCommands = 0;
    zuno::S_EFFECT_MESH_COMMAND mesh{};
    mesh.head.opcode = 6;
    mesh.head.row = 84;
    mesh.matrix = kIdentity;
    EXPECT_FALSE(context.BuildCommand(mesh.head, nullptr));
    EXPECT_EQ(context.refusedCommands, 1u);
    EXPECT_EQ(context.verticesUsed, 0u);
}

TEST_F(EffectDrawBuildersTest, BlendingNeverWritesPastThePrimitiveArray) {
    frame.primitiveCapacity = 1;
    S_EFFECT_QUAD_COMMAND c = Billboard();
    c.head.flags = zuno::kEffectCommandCrossFade;
    Build(c);
    EXPECT_EQ(frame.primitiveCount, 1u);
    EXPECT_EQ(context.refusedCommands, 1u);
}

}  // namespace
