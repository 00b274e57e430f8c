#include "engine/effect/render/effect_vertex_writer.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "math/matrix_math.h"

namespace {

using zuno::S_EFFECT_DRAW_COMMAND;
using zuno::S_EFFECT_VERTEX;
using zuno::S_EFFECT_VIEW_BASIS;
using zuno::S_MATRIX44;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Camera at the origin looking down -z: right x, up y, back z.
S_EFFECT_VIEW_BASIS IdentityBasis() {
    S_EFFECT_VIEW_BASIS basis{};
    zuno::ComputeEffectViewBasis(&basis, kIdentity);
    return basis;
}

S_EFFECT_DRAW_COMMAND Command(std::uint16_t row) {
    S_EFFECT_DRAW_COMMAND command{};
    command.row = row;
    command.colour = 0x80102030u;
    command.auxiliary = 0x40;
    command.extra = 3;
    command.width = 3.0f;
    command.angle = 2.5f;
    return command;
}

// Stale colours from an earlier frame; the builder's weight 1 (the position's w) and texture u 0.5.
void FillStale(S_EFFECT_VERTEX* vertices, int count) {
    std::memset(vertices, 0xAB, sizeof(S_EFFECT_VERTEX) * count);
    for (int k = 0; k < count; ++k) {
        vertices[k].weight = 1.0f;
        vertices[k].u = 0.5f;
    }
}

TEST(EffectVertexWriterTest, ComponentsPackIntoBytesAndClamp) {
    const struct {
        float component;
        std::uint32_t byte;
    } cases[] = {{-1.0f, 0}, {1.0f, 255}, {0.0f, 127}, {1.166f, 255}, {-1.166f, 0}, {0.6f, 204}};
    for (const auto& c : cases) EXPECT_EQ(zuno::PackEffectComponent(c.component), c.byte) << c.component;
    EXPECT_EQ(zuno::PackEffectVector({1.0f, -1.0f, 0.0f, 0.0f}), 0xFF007Fu);
}

TEST(EffectVertexWriterTest, TheTangentRowsHalveTheAuxiliaryByteAndTheFlagTakesBit7) {
    S_EFFECT_DRAW_COMMAND command = Command(23);
    command.auxiliary = 255;
    EXPECT_EQ(zuno::EffectAuxiliaryAlpha(command), 127u);
    command.flags = zuno::kEffectCommandAuxiliaryFlag;
    EXPECT_EQ(zuno::EffectAuxiliaryAlpha(command), 255u);
    // Elsewhere the whole byte is kept and the flag wraps it.
    command.row = 0;
    EXPECT_EQ(zuno::EffectAuxiliaryAlpha(command), 127u);
}

TEST(EffectVertexWriterTest, TheBasisHoldsTheCameraAxesAndPosition) {
    S_MATRIX44 camera;
    ::MatrixRotationY(&camera, 1.5707964f);
    camera.m[3][0] = 4.0f;
    camera.m[3][1] = 5.0f;
    camera.m[3][2] = 6.0f;
    S_MATRIX44 view = camera;
    ::InvertAffineMatrix(&view, &camera);
    S_EFFECT_VIEW_BASIS basis{};
    zuno::ComputeEffectViewBasis(&basis, view);
    EXPECT_NEAR(basis.right.x, camera.m[0][0], 1e-5f);
    EXPECT_NEAR(basis.right.z, camera.m[0][2], 1e-5f);
    EXPECT_NEAR(basis.back.x, camera.m[2][0], 1e-5f);
    EXPECT_NEAR(basis.position.x, 4.0f, 1e-4f);
    EXPECT_NEAR(basis.position.z, 6.0f, 1e-4f);
    EXPECT_EQ(basis.packed.back, zuno::PackEffectVector(basis.back));
    EXPECT_EQ(basis.packed.negatedUp, zuno::PackEffectVector(basis.up.Negate3()));
}

// Golden vertex 0 of one quad per writer family, on the identity camera; column 2 uses the identity
// orientation five units in front of the camera, so its vectors equal the camera's.
TEST(EffectVertexWriterTest, EachFamilyWritesItsGoldenVertex) {
    constexpr float kPacked = 1056816.0f;  // 0x102030
    const struct {
        std::uint16_t row;
        int column;
        std::uint32_t colour0;
        std::uint32_t colour1;
        float weight;
        float u;
    } cases[] = {
        {0, 0, 0x80102030u, 0x40000000u, 1.0f, 0.5f},       // plain
        {2, 0, 0x80102030u, 0x407F7FFFu, 1.0f, 0.5f},       // camera normal
        {9, 0, 0x80102030u, 0x03404040u, 2.5f, 0.5f},       // grey
        {19, 0, 0x80102030u, 0x40000000u, 1.5f, 0.5f},      // half size
        {17, 0, 0x80102030u, 0x4025D9CCu, 1.0f, 0.5f},      // corner normals
        {20, 1, 0x80102030u, 0x4025D9CCu, 1.5f, 0.5f},      // corner normals + half size
        {23, 0, 0x80FF7F7Fu, 0x207F007Fu, 1.0f, 0.5f},      // tangent frame
        {24, 1, 0x80FF7F7Fu, 0x207F007Fu, kPacked, 3.25f},  // tangent frame + page
        {36, 0, 0x8025D9CCu, 0x4025D932u, kPacked, 0.5f},   // front and back normals
        {38, 0, 0x8025D9CCu, 0x4025D932u, kPacked, 2.25f},  // ... + u
        {42, 1, 0x807F7FFFu, 0x40FF7F7Fu, kPacked, 0.5f},   // normal and tangent
        {44, 0, 0x807F7FFFu, 0x40FF7F7Fu, kPacked, 2.25f},  // ... + u
        {2, 2, 0x80102030u, 0x407F7FFFu, 1.0f, 0.5f},       // facing normal
        {3, 2, 0x80102030u, 0x40000000u, 1.0f, 0.5f},       // alpha by angle, face on
        {17, 2, 0x80102030u, 0x4025D9CCu, 1.0f, 0.5f},      // corner normals from the matrix
        {23, 2, 0x80FF7F7Fu, 0x207F007Fu, 1.0f, 0.5f},      // tangent frame from the matrix
        {26, 2, 0x80102030u, 0x407F7FFFu, 2.5f, 0.5f},      // free float + facing normal
        {32, 2, 0x80102030u, 0x4025D9CCu, 2.5f, 0.5f},      // free float + corners
        {36, 2, 0x8025D9CCu, 0x4025D932u, kPacked, 0.5f},   // front and back from the matrix
        {40, 2, 0x8025D9CCu, 0x4025D932u, kPacked, 3.25f},  // ... + ceil(free float)
        {42, 2, 0x807F7FFFu, 0x40FF7F7Fu, kPacked, 0.5f},   // normal and tangent from the matrix
        {46, 2, 0x807F7FFFu, 0x40FF7F7Fu, kPacked, 3.25f},  // ... + ceil(free float)
    };
    const S_EFFECT_VIEW_BASIS basis = IdentityBasis();
    S_MATRIX44 orientation = kIdentity;
    orientation.m[3][2] = -5.0f;
    for (const auto& c : cases) {
        S_EFFECT_VERTEX vertices[4];
        FillStale(vertices, 4);
        const S_EFFECT_DRAW_COMMAND command = Command(c.row);
        const zuno::S_EFFECT_WRITER_ROW& row = zuno::kEffectWriterTable[c.row];
        if (c.column == 0) row.billboard(basis, vertices, command);
        if (c.column == 1) row.rotated(basis, vertices, command, 0.0f, 1.0f);
        if (c.column == 2) row.oriented(basis, vertices, command, orientation);
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        EXPECT_EQ(vertices[0].colour0, c.colour0);
        EXPECT_EQ(vertices[0].colour1, c.colour1);
        EXPECT_EQ(vertices[0].weight, c.weight);
        EXPECT_EQ(vertices[0].u, c.u);
    }
}

TEST(EffectVertexWriterTest, CornerNormalsFollowTheVertexOrderAndTheRotation) {
    const S_EFFECT_VIEW_BASIS basis = IdentityBasis();
    S_EFFECT_VERTEX vertices[4];
    FillStale(vertices, 4);
    zuno::kEffectWriterTable[17].billboard(basis, vertices, Command(17));
    EXPECT_EQ(vertices[1].colour1 & 0xFFFFFFu, 0x2525CCu);  // (-h, -h, 0.6)
    EXPECT_EQ(vertices[3].colour1 & 0xFFFFFFu, 0xD925CCu);  // (h, -h, 0.6)
    // A quarter turn: the tangent becomes the up axis, the bitangent the right axis.
    zuno::kEffectWriterTable[23].rotated(basis, vertices, Command(23), 1.0f, 0.0f);
    EXPECT_EQ(vertices[0].colour0 & 0xFFFFFFu, 0x7FFF7Fu);
    EXPECT_EQ(vertices[0].colour1 & 0xFFFFFFu, 0xFF7F7Fu);
}

TEST(EffectVertexWriterTest, AMatrixFacingAwayIsFlippedTowardsTheCamera) {
    const S_EFFECT_VIEW_BASIS basis = IdentityBasis();
    S_MATRIX44 orientation = kIdentity;
    orientation.m[3][2] = 5.0f;  // behind the camera's back axis: its z points away
    S_EFFECT_VERTEX vertices[4];
    FillStale(vertices, 4);
    zuno::kEffectWriterTable[2].oriented(basis, vertices, Command(2), orientation);
    EXPECT_EQ(vertices[0].colour1, 0x407F7F00u);
    // Rows 36 and 37 lean their front normals along z whichever way it faces.
    zuno::kEffectWriterTable[36].oriented(basis, vertices, Command(36), orientation);
    EXPECT_EQ(vertices[0].colour0 & 0xFFFFFFu, 0x25D9CCu);
}

TEST(EffectVertexWriterTest, AlphaByAngleEdgeOnIsOpaqueWhateverTheAlpha) {
    const S_EFFECT_VIEW_BASIS basis = IdentityBasis();
    S_MATRIX44 edgeOn = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, -5, 1}}};
    for (const std::uint32_t alpha : {0u, 0x80u}) {
        S_EFFECT_DRAW_COMMAND command = Command(3);
        command.colour = (alpha << 24) | 0x102030u;
        S_EFFECT_VERTEX vertices[4];
        FillStale(vertices, 4);
        zuno::kEffectWriterTable[3].oriented(basis, vertices, command, edgeOn);
        EXPECT_EQ(vertices[0].colour0, 0xFF102030u) << alpha;
    }
    // Half face-on: an alpha below half of 255 is doubled.
    S_EFFECT_VERTEX vertex{};
    zuno::kEffectWriterTable[3].withNormal(basis, &vertex, 0x40102030u, {0.0f, 0.0f, 0.5f, 0.0f});
    EXPECT_EQ(vertex.colour0, 0x80102030u);
    EXPECT_EQ(vertex.colour1, 0x10000000u);
}

TEST(EffectVertexWriterTest, SingleVertexWriters) {
    const S_EFFECT_VIEW_BASIS basis = IdentityBasis();
    S_EFFECT_VERTEX vertex{};
    zuno::kEffectWriterTable[5].withNormal(basis, &vertex, 0x11223344u, {0.0f, 0.0f, -1.0f, 0.0f});
    EXPECT_EQ(vertex.colour0, 0x11223344u);
    EXPECT_EQ(vertex.colour1, 0x107F7FFFu);
    zuno::kEffectWriterTable[0].single(basis, &vertex, 0x11223344u, Command(0));
    EXPECT_EQ(vertex.colour1, 0x40000000u);
    // The tangent vertex keeps the raw auxiliary byte, not halved.
    zuno::kEffectWriterTable[23].single(basis, &vertex, 0x11223344u, Command(23));
    EXPECT_EQ(vertex.colour0, 0x11FF7F7Fu);
    EXPECT_EQ(vertex.colour1, 0x407F007Fu);
}

// Rows pair with only some columns; the others write zeros, never what an earlier frame left.
TEST(EffectVertexWriterTest, EntriesWithoutAWriterLeaveZerosAndKeepTheGeometry) {
    const S_EFFECT_VIEW_BASIS basis = IdentityBasis();
    S_EFFECT_VERTEX vertices[4];
    FillStale(vertices, 4);
    zuno::kEffectWriterTable[26].billboard(basis, vertices, Command(26));
    for (const S_EFFECT_VERTEX& v : vertices) {
        EXPECT_EQ(v.weight, 1.0f);
        EXPECT_EQ(v.colour0, 0u);
        EXPECT_EQ(v.colour1, 0u);
        EXPECT_EQ(v.u, 0.5f);
    }
    FillStale(vertices, 1);
    zuno::kEffectWriterTable[9].single(basis, vertices, 0x11223344u, Command(9));
    EXPECT_EQ(vertices[0].colour0, 0u);
    EXPECT_EQ(vertices[0].colour1, 0u);
    // Every entry of the table is callable.
    for (const zuno::S_EFFECT_WRITER_ROW& row : zuno::kEffectWriterTable) {
        EXPECT_NE(row.billboard, nullptr);
        EXPECT_NE(row.rotated, nullptr);
        EXPECT_NE(row.oriented, nullptr);
        EXPECT_NE(row.withNormal, nullptr);
        EXPECT_NE(row.single, nullptr);
    }
}

}  // namespace
