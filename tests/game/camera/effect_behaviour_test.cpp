/*
 * Checks the functions that compute an effect instance's placement matrix from the two bones it is
 * attached to. TwoBones stands in for the model and hands out fixed matrices, the fixture ties an
 * instance to it, and each test calls one placement function and reads placementMatrix back.
 * Rotation lies in the first three rows and position in the fourth.
 */
#include "game/camera/effect_behaviour.h"

#include <gtest/gtest.h>

#include "game/camera/effect_instance_pool.h"
#include "math/matrix_math.h"

namespace {

using zuno::S_MATRIX44;

S_MATRIX44 At(float x, float y, float z) {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Two bones: bone 0 at (0, 10, 0), bone 1 at (0, 10, 500) and turned a quarter about y.
class TwoBones : public zuno::IModelAttachment {
public:
    TwoBones() {
        bones[0] = At(0.0f, 10.0f, 0.0f);
        // The rotation fills bone 1, so its position has to be written afterwards.
        MatrixRotationY(&bones[1], 1.5707964f);
        bones[1].m[3][1] = 10.0f;
        bones[1].m[3][2] = 500.0f;
    }
    // Masking the index keeps it within the two bones, so 2 gives bone 0 again.
    void GetMatrix(std::uint32_t index, S_MATRIX44* out) override { *out = bones[index & 1]; }
    void GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) override { InvertAffineMatrix(out, &bones[index & 1]); }
    void MultiplyMatrix(std::uint32_t, S_MATRIX44* out, const S_MATRIX44* in) override { *out = *in; }
    S_MATRIX44* GetBindMatrix(std::uint32_t, S_MATRIX44*) override { return nullptr; }
    S_MATRIX44* GetMatrixPointer(std::uint32_t index) override { return &bones[index & 1]; }
    S_MATRIX44 bones[2];
};

class EffectBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Init comes first, as the fields below must survive it.
        instance.Init();
        instance.boneSource = &bones;
        instance.boneIndex = 0;
        instance.secondBoneIndex = 1;
        instance.flags = CEffectInstance::kFlagLive | CEffectInstance::kFlagFollowsBone;
    }
    // Declared before the instance, so it is destroyed after the instance that points to it.
    TwoBones bones;
    CEffectInstance instance;
};

TEST_F(EffectBehaviourTest, PlaceAtSecondBoneTurnsAsTheSecondBoneAtTheFirstsPosition) {
    PlaceAtSecondBone(&instance, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(instance.placementMatrix.m[r][c], bones.bones[1].m[r][c]);
    // The height fits both bones, so it is z that tells them apart: 0 for the first, 500 for the
    // second.
    EXPECT_FLOAT_EQ(instance.placementMatrix.m[3][1], 10.0f);
    EXPECT_FLOAT_EQ(instance.placementMatrix.m[3][2], 0.0f);
}

TEST_F(EffectBehaviourTest, StretchBetweenBonesScalesTheThirdRowByTheDistance) {
    StretchBetweenBones(&instance, 0.0f);
    // The scale is the distance over 1000, here 500 / 1000 = 0.5.
    EXPECT_NEAR(instance.placementMatrix.m[2][2], 0.5f, 1e-6f) << "500 units apart, along +z";
    EXPECT_NEAR(instance.placementMatrix.m[3][1], 10.0f, 1e-5f);

    // With both bones in one place there is no direction to normalise; the row must come out as
    // zeros, not as NaN.
    bones.bones[1] = bones.bones[0];
    StretchBetweenBones(&instance, 0.0f);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(instance.placementMatrix.m[2][c], 0.0f) << "no distance";
    EXPECT_FLOAT_EQ(instance.placementMatrix.m[0][0], 1.0f) << "the first bone's orientation";
}

TEST_F(EffectBehaviourTest, AlignToGroundWithoutAStageStandsAtHeight0) {
    AlignToGround(&instance, 0.0f);
    // The bone stands at 10, so 0 shows that its height was replaced.
    EXPECT_FLOAT_EQ(instance.placementMatrix.m[3][1], 0.0f);
    EXPECT_NEAR(instance.placementMatrix.m[1][1], 1.0f, 1e-6f);
}

TEST_F(EffectBehaviourTest, SetBehaviourNeedsAnEffectAndAKnownKind) {
    instance.SetBehaviour(4);
    EXPECT_EQ(instance.behaviour, nullptr) << "no effect";
}

}  // namespace
