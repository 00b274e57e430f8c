/*
 * Checks how a transform block works out its matrix, inverse, distance and velocity. The block
 * gets its source in two ways: Rebind turns slot numbers into attachments that Update asks for
 * matrices, or SetMatrix hands it a matrix directly. A fake attachment supplies the matrices, so a
 * test moves an attach point by storing a new one and calling Update again. Velocity is the change
 * since the last matrix divided by the step, so the expected numbers depend on the order of the
 * calls and their step lengths.
 */
#include "engine/effect/effect_transform.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/scene/model_attachment.h"

namespace zuno {
namespace {

S_MATRIX44 Identity() {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Vectors are rows here: the translation lies in row 3, the axes in rows 0 to 2.
S_MATRIX44 At(float x, float y, float z) {
    S_MATRIX44 m = Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Answers a stored matrix per attach point, the identity for others.
class FakeAttachment : public IModelAttachment {
public:
    void GetMatrix(std::uint32_t index, S_MATRIX44* out) override {
        // A point without an entry is not an error. The rebind test relies on this when b, which
        // has no matrix for point 1, moves into slot 0 and the translation falls back to 0.
        const auto it = matrices.find(index);
        *out = it == matrices.end() ? Identity() : it->second;
    }
    void GetInverseMatrix(std::uint32_t, S_MATRIX44* out) override { *out = Identity(); }
    void MultiplyMatrix(std::uint32_t, S_MATRIX44* out, const S_MATRIX44* in) override { *out = *in; }
    S_MATRIX44* GetBindMatrix(std::uint32_t, S_MATRIX44* out) override {
        *out = Identity();
        return nullptr;
    }
    S_MATRIX44* GetMatrixPointer(std::uint32_t) override { return nullptr; }

    std::map<std::uint32_t, S_MATRIX44> matrices;
};

// The row goes into the message because a failure is reported at a line of this helper, not of the
// test that called it.
void ExpectRow(const S_MATRIX44& m, int r, float x, float y, float z, float w) {
    EXPECT_NEAR(m.m[r][0], x, 1e-5f) << "row " << r;
    EXPECT_NEAR(m.m[r][1], y, 1e-5f) << "row " << r;
    EXPECT_NEAR(m.m[r][2], z, 1e-5f) << "row " << r;
    EXPECT_NEAR(m.m[r][3], w, 1e-5f) << "row " << r;
}

void ExpectZero(const S_MATRIX44& m) {
    for (int r = 0; r < 4; ++r) ExpectRow(m, r, 0, 0, 0, 0);
}

class EffectTransformTest : public ::testing::Test {
protected:
    // A block following A (slot 0, point 1) and B (slot 1, point 2) with the given mode.
    S_EFFECT_TRANSFORM Follow(std::uint16_t mode) {
        S_EFFECT_TRANSFORM block{};
        block.Init();
        block.kind = S_EFFECT_TRANSFORM::kFollowAttachments;
        block.mode = mode;
        block.slotA = 0;
        block.pointA = 1;
        block.slotB = 1;
        block.pointB = 2;
        // The attachments change from none to a and b, so Rebind reports true and updates at once:
        // the returned block already has its current matrix. It points to members of the fixture,
        // which outlive it.
        EXPECT_TRUE(block.Rebind(slots, 2));
        return block;
    }

    FakeAttachment a;
    FakeAttachment b;
    IModelAttachment* slots[2] = {&a, &b};
};

TEST_F(EffectTransformTest, InitGivesAnIdentityBlockFollowingNothing) {
    S_EFFECT_TRANSFORM block{};
    block.Init();
    EXPECT_EQ(block.size, 224u);
    EXPECT_EQ(block.kind, S_EFFECT_TRANSFORM::kFollowMatrix);
    EXPECT_EQ(block.referenceWord, 1u);
    EXPECT_EQ(block.followed, nullptr);
    ExpectRow(block.current, 3, 0, 0, 0, 1);
    ExpectRow(block.inverse, 0, 1, 0, 0, 0);
    ExpectZero(block.velocity);
}

TEST_F(EffectTransformTest, MovingTheAttachmentGivesTheVelocityOfTheChange) {
    using T = S_EFFECT_TRANSFORM;
    S_EFFECT_TRANSFORM block = Follow(T::MakeMode(T::kSourceNone, T::kRotateNone, T::kSourceA));
    block.Update(0.5f);
    ExpectZero(block.velocity);

    // x goes from 0 to 1 in a step of 0.5: (1 - 0) / 0.5 = 2 in the translation row. The axes did
    // not change, so their rows are 0 and a point with w = 1 gets this velocity wherever it lies.
    a.matrices[1] = At(1, 0, 0);
    block.Update(0.5f);
    ExpectRow(block.velocity, 3, 2, 0, 0, 0);
    for (int r = 0; r < 3; ++r) ExpectRow(block.velocity, r, 0, 0, 0, 0);
    ExpectRow(block.current, 3, 1, 0, 0, 1);
    ExpectRow(block.inverse, 3, -1, 0, 0, 1);
    const S_VECTOR4 v = block.PointVelocity({5, 6, 7, 1});
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);

    a.matrices[1] = At(3, 0, 0);
    // A step of 0 gives a zero velocity although x moved from 1 to 3; there is no division by it.
    block.Update(0.0f);
    ExpectZero(block.velocity);
}

TEST_F(EffectTransformTest, WithoutAttachmentsTheBlockIsTheIdentity) {
    using T = S_EFFECT_TRANSFORM;
    S_EFFECT_TRANSFORM block{};
    block.Init();
    block.kind = T::kFollowAttachments;
    block.mode = T::MakeMode(T::kSourceA, T::kRotateAsA, T::kSourceA);
    block.slotA = -1;
    block.slotB = 7;  // beyond the slots: none
    block.current = At(4, 4, 4);
    block.Update(0.0f);
    for (int r = 0; r < 4; ++r) ExpectRow(block.current, r, r == 0, r == 1, r == 2, r == 3);
}

TEST_F(EffectTransformTest, RebindReportsAndUpdatesOnlyOnAChange) {
    using T = S_EFFECT_TRANSFORM;
    a.matrices[1] = At(1, 2, 3);
    S_EFFECT_TRANSFORM block = Follow(T::MakeMode(T::kSourceNone, T::kRotateNone, T::kSourceA));
    ExpectRow(block.current, 3, 1, 2, 3, 1);
    ExpectZero(block.velocity);
    EXPECT_FALSE(block.Rebind(slots, 2));
    IModelAttachment* swapped[2] = {&b, &a};
    EXPECT_TRUE(block.Rebind(swapped, 2));
    ExpectRow(block.current, 3, 0, 0, 0, 1);
}

TEST_F(EffectTransformTest, ScaleFromARowsOrCopiedWithTheRotation) {
    using T = S_EFFECT_TRANSFORM;
    S_MATRIX44 scaled = Identity();
    scaled.m[0][0] = 2;
    scaled.m[1][1] = 3;
    scaled.m[2][2] = 4;
    a.matrices[1] = scaled;
    // MakeMode takes the sources of scale, rotation and translation, in that order. With scale
    // from A the rows keep their lengths (3 for row 1); without a scale source they are brought to
    // length 1.
    S_EFFECT_TRANSFORM copied = Follow(T::MakeMode(T::kSourceA, T::kRotateAsA, T::kSourceNone));
    ExpectRow(copied.current, 1, 0, 3, 0, 0);
    S_EFFECT_TRANSFORM normalised = Follow(T::MakeMode(T::kSourceNone, T::kRotateAsA, T::kSourceNone));
    ExpectRow(normalised.current, 1, 0, 1, 0, 0);
    // Scale from B over an identity rotation.
    b.matrices[2] = scaled;
    S_EFFECT_TRANSFORM fromB = Follow(T::MakeMode(T::kSourceB, T::kRotateNone, T::kSourceB));
    ExpectRow(fromB.current, 2, 0, 0, 4, 0);
}

struct AimCase {
    const char* name;
    S_VECTOR4 target;
    float distance;
    S_VECTOR4 row0;
    S_VECTOR4 row2;
};

class EffectTransformAimTest : public EffectTransformTest, public ::testing::WithParamInterface<AimCase> {};

TEST_P(EffectTransformAimTest, AimsTheThirdAxisAtB) {
    using T = S_EFFECT_TRANSFORM;
    const AimCase& c = GetParam();
    b.matrices[2] = At(c.target.x, c.target.y, c.target.z);
    // A stands at the origin with the identity, so the direction is the target divided by its
    // length. Row 0 equals the cross product of (0, 1, 0) with it: the direction (1, 0, 0) gives
    // (0, 0, -1).
    S_EFFECT_TRANSFORM block = Follow(T::MakeMode(T::kSourceNone, T::kRotateAimAtB, T::kSourceA));
    EXPECT_NEAR(block.distance, c.distance, 1e-5f);
    ExpectRow(block.current, 0, c.row0.x, c.row0.y, c.row0.z, c.row0.w);
    ExpectRow(block.current, 2, c.row2.x, c.row2.y, c.row2.z, c.row2.w);
}

// The name becomes the suffix of the test's name, so it has to be unique and made of characters
// allowed there.
INSTANTIATE_TEST_SUITE_P(
    Targets, EffectTransformAimTest,
    ::testing::Values(AimCase{"Ahead", {0, 0, 5, 0}, 5, {1, 0, 0, 0}, {0, 0, 1, 0}},
                      AimCase{"Behind", {0, 0, -5, 0}, 5, {-1, 0, 0, 0}, {0, 0, -1, 0}},
                      AimCase{"Side", {5, 0, 0, 0}, 5, {0, 0, -1, 0}, {1, 0, 0, 0}},
                      // Closer than the small length: the squared distance, A's orientation.
                      AimCase{"Close", {0.001f, 0, 0, 0}, 0.000001f, {1, 0, 0, 0}, {0, 0, 1, 0}}),
    [](const auto& info) { return info.param.name; });

TEST_F(EffectTransformTest, AimAtTheSameAttachPointHasNoDistance) {
    using T = S_EFFECT_TRANSFORM;
    a.matrices[1] = At(1, 1, 1);
    IModelAttachment* same[2] = {&a, &a};
    S_EFFECT_TRANSFORM block{};
    block.Init();
    block.kind = T::kFollowAttachments;
    block.mode = T::MakeMode(T::kSourceNone, T::kRotateAimAtB, T::kSourceA);
    block.slotA = 0;
    block.slotB = 1;
    block.pointA = block.pointB = 1;
    // The leftover 9 shows that the 0 is written by the block and not just found there.
    block.distance = 9;
    block.Rebind(same, 2);
    EXPECT_EQ(block.distance, 0.0f);
    ExpectRow(block.current, 2, 0, 0, 1, 0);
}

TEST_F(EffectTransformTest, LookKeepsAsSecondAxisAsUp) {
    using T = S_EFFECT_TRANSFORM;
    b.matrices[2] = At(3, 0, 4);
    // (3, 0, 4) has length 5, so the third row is (0.6, 0, 0.8). With the second row kept at (0,
    // 1, 0), the first is their cross product, (0.8, 0, -0.6).
    S_EFFECT_TRANSFORM block = Follow(T::MakeMode(T::kSourceNone, T::kRotateLookAtB, T::kSourceNone));
    ExpectRow(block.current, 0, 0.8f, 0, -0.6f, 0);
    ExpectRow(block.current, 1, 0, 1, 0, 0);
    ExpectRow(block.current, 2, 0.6f, 0, 0.8f, 0);
    EXPECT_NEAR(block.distance, 5.0f, 1e-5f);

    // Too close: the distance along the identity's third row, the rotation untouched.
    b.matrices[2] = At(0.001f, 0, 0.002f);
    block.Update(0.0f);
    // The full length would be about 0.00224. The tolerance of 1e-7 is tight enough to tell it
    // from the z part, 0.002.
    EXPECT_NEAR(block.distance, 0.002f, 1e-7f);
    ExpectRow(block.current, 0, 1, 0, 0, 0);
}

TEST_F(EffectTransformTest, SetMatrixRecordsThenGivesTheVelocityOfTheChange) {
    S_EFFECT_TRANSFORM block{};
    block.Init();
    S_MATRIX44 first = At(1, 0, 0);
    // The first matrix counts as having no predecessor, so x = 1 gives no velocity; the second
    // moves z by 2 in 0.5, which is 4.
    block.SetMatrix(&first, 0.5f);
    EXPECT_EQ(block.followed, &first);
    ExpectZero(block.velocity);
    ExpectRow(block.inverse, 3, -1, 0, 0, 1);

    S_MATRIX44 second = At(1, 0, 2);
    block.SetMatrix(&second, 0.5f);
    ExpectRow(block.velocity, 3, 0, 0, 4, 0);
    ExpectRow(block.current, 3, 1, 0, 2, 1);

    // Following the matrix: the block reads it again on update.
    second.m[3][1] = 1.0f;
    block.Update(1.0f);
    ExpectRow(block.velocity, 3, 0, 1, 0, 0);
}

TEST_F(EffectTransformTest, SetMatrixOverridesTheAttachmentsUntilTheNextUpdate) {
    using T = S_EFFECT_TRANSFORM;
    a.matrices[1] = At(1, 0, 0);
    S_EFFECT_TRANSFORM block = Follow(T::MakeMode(T::kSourceNone, T::kRotateNone, T::kSourceA));
    S_MATRIX44 given = At(0, 5, 0);
    // The attachment stays bound, so the given matrix lasts until Update asks a for point 1 again
    // and x is back at 1.
    block.SetMatrix(&given, 0.5f);
    ExpectRow(block.current, 3, 0, 5, 0, 1);
    ExpectZero(block.velocity);
    EXPECT_EQ(block.attachmentA, &a);
    block.Update(0.0f);
    ExpectRow(block.current, 3, 1, 0, 0, 1);
}

}  // namespace
}  // namespace zuno
