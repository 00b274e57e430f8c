/*
 * Drives one model instance through its frame steps: it claims a matrix block from a bump arena,
 * hands last frame's block to the base part for drawing, shares the new block with the other parts
 * and steps the fades of each view. The fixture holds a one-part instance and a parity word that
 * the tests flip by hand; parity picks the half being written and the half being drawn. Between
 * two AdvanceFrameBlocks calls the tests flip it and pass the other arena, so the block still
 * being drawn is not overwritten. The later tests set fields directly and check single methods.
 */
#include "game/render/model_instance.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/model_data.h"
#include "game/render/draw_sorting.h"
#include "game/render/frame_arenas.h"
#include "game/render/pooled_model_object.h"
#include "tests/engine/scene/model_fixture.h"

namespace {

using zuno::S_MATRIX44;

// A block takes one matrix more than this, for the root, which makes 4 matrices of 64 bytes, or
// 256 bytes.
constexpr std::uint32_t kSampleBones = 3;  // pose bones of the sample model

// All sixteen elements get the same value, so reading a single one, such as m[2][3], is enough to
// tell which matrix was copied.
S_MATRIX44 Filled(float value) {
    S_MATRIX44 m;
    for (auto& row : m.m)
        for (float& v : row) v = value;
    return m;
}

// An instance whose base part carries the sample model, with a bump arena of a given size.
class ModelInstanceTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        model = Load(content::WriteSampleModel());
        ASSERT_NE(model, nullptr);
        base.SetModel(model, nullptr);
        instance.parts[0] = &base;
        instance.partCount = 1;
        // The instance reads parity through this pointer, so flipping the fixture's word swaps the
        // roles of the halves with no call on the instance.
        instance.parity = &parity;
    }
    void TearDown() override {
        // The part lets go of the model before the fixture's own Release, and the base class is
        // torn down last, the reverse of SetUp.
        base.ReleaseModel();
        model->Release();
        CModelTest::TearDown();
    }

    // Two arenas like the draw manager's pair, each `bytes` long.
    void MakeArenas(std::size_t bytes) {
        for (int i = 0; i < 2; ++i) {
            // The division rounds down, so one matrix is added to keep the storage at least
            // `bytes` long: 256 bytes give 5 matrices, while the arena's limit stays at 256.
            blocks[i].assign(bytes / sizeof(S_MATRIX44) + 1, S_MATRIX44{});
            // Set after the assign, which may move the storage. The vector must not be resized
            // while an arena points into it.
            arenas[i] = {blocks[i].data(), 0, bytes};
        }
    }

    zuno::CModelData* model = nullptr;
    CPooledModelObject base;
    CModelInstance instance;
    std::uint32_t parity = 0;
    std::vector<S_MATRIX44> blocks[2];
    SBumpArena arenas[2] = {};
};

TEST_F(ModelInstanceTest, TheBlockWrittenInAFrameIsDrawnInTheNext) {
    MakeArenas(64 * 1024);
    // At parity 0 the job writes half 0 and half 1 is drawn. Half 1 has had no block yet, so the
    // part is given null.
    instance.AdvanceFrameBlocks(&arenas[0]);
    S_MATRIX44* first = instance.binding.current;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(instance.binding.boneCount, static_cast<std::int32_t>(kSampleBones));
    EXPECT_EQ(arenas[0].used, (kSampleBones + 1) * sizeof(S_MATRIX44)) << "the root matrix leads the bones";
    // current points at the first bone, one matrix into the block, so index -1 is still inside it.
    EXPECT_EQ(first[-1].m[0][0], 1.0f) << "the root starts as the identity";
    EXPECT_EQ(base.drawnMatrices, nullptr) << "nothing to draw before a block was written";
    EXPECT_EQ(instance.binding.jobHalf, &instance.halves[0]);
    EXPECT_EQ(instance.bounds.matrix, &instance.halves[1].matrices[1]);

    // After the flip half 1 is written, and half 0 is drawn with the block taken by the first
    // call.
    parity ^= 1;
    instance.AdvanceFrameBlocks(&arenas[1]);
    EXPECT_EQ(instance.binding.previous, first);
    EXPECT_EQ(base.drawnMatrices, first);
    EXPECT_EQ(base.record.boneMatrices, first);
    EXPECT_NE(instance.binding.current, first);
    EXPECT_EQ(instance.binding.jobHalf, &instance.halves[1]);
    EXPECT_EQ(instance.bounds.matrix, &instance.halves[0].matrices[1]) << "the drawn half's world matrix";
    // The binding holds the address of the part's own field, not a copy, so the part has to
    // outlive its use.
    EXPECT_EQ(instance.binding.boneState, &base.record.boneSetIndex);
}

TEST_F(ModelInstanceTest, KeepingThePoseCopiesLastFramesMatrices) {
    MakeArenas(64 * 1024);
    instance.AdvanceFrameBlocks(&arenas[0]);
    // The bones get 2, 3 and 4. Distinct values would expose a copy that is off by one matrix, for
    // instance by counting the root.
    for (std::uint32_t i = 0; i < kSampleBones; ++i) instance.binding.current[i] = Filled(float(i + 2));

    instance.drawFlags = CModelInstance::kDrawKeepPose;
    parity ^= 1;
    instance.AdvanceFrameBlocks(&arenas[1]);
    for (std::uint32_t i = 0; i < kSampleBones; ++i)
        EXPECT_EQ(instance.binding.current[i].m[2][3], float(i + 2));

    instance.drawFlags = 0;
    parity ^= 1;
    arenas[0].used = 0;
    // Had the pose been copied, bone 1 would read 3 from the earlier frame. Reading 0.5 shows that
    // a new block's bones keep whatever the arena memory held, so without the flag they must be
    // written before they are drawn.
    std::fill(blocks[0].begin(), blocks[0].end(), Filled(0.5f));
    instance.AdvanceFrameBlocks(&arenas[0]);
    EXPECT_EQ(instance.binding.current[1].m[2][3], 0.5f) << "without the flag nothing is copied";
}

TEST_F(ModelInstanceTest, AnExhaustedArenaLeavesTheFrameWithoutABlock) {
    MakeArenas((kSampleBones + 1) * sizeof(S_MATRIX44));
    // 16 used bytes and a 256-byte block come to 272, past the limit of 256.
    arenas[0].used = 16;  // not enough room left for the bones and the root
    instance.AdvanceFrameBlocks(&arenas[0]);
    EXPECT_EQ(instance.binding.current, nullptr);
    EXPECT_EQ(arenas[0].used, 16u) << "nothing taken";

    parity ^= 1;
    // An exact fit is accepted: this arena starts at 0 and the block ends right at its limit.
    instance.AdvanceFrameBlocks(&arenas[1]);
    EXPECT_NE(instance.binding.current, nullptr) << "the next frame has room again";
    EXPECT_EQ(base.drawnMatrices, nullptr) << "the frame without a block has nothing to draw";
}

TEST_F(ModelInstanceTest, PartsAndShadowModelsShareTheBlockBeingWritten) {
    MakeArenas(64 * 1024);
    CPooledModelObject part;
    CPooledModelObject shadow;
    instance.parts[1] = &part;
    instance.shadowModels[0] = &shadow;
    instance.partCount = 2;
    instance.AdvanceFrameBlocks(&arenas[0]);
    // Comes after AdvanceFrameBlocks, because the pointer it hands out is the block that call has
    // just claimed.
    instance.ShareMatricesWithParts();
    EXPECT_EQ(part.record.boneMatrices, instance.binding.current);
    EXPECT_EQ(shadow.drawnMatrices, instance.binding.current);
    EXPECT_EQ(base.record.boneMatrices, nullptr) << "the base part keeps last frame's (none yet)";

    // The motion step points the base part at the block it writes; the binding follows it.
    S_MATRIX44* written = instance.binding.current;
    base.record.boneMatrices = written;
    instance.RefreshMotionBinding();
    EXPECT_EQ(instance.binding.current, written);
    EXPECT_EQ(instance.binding.boneCount, static_cast<std::int32_t>(kSampleBones));
}

TEST_F(ModelInstanceTest, HalvesChangeRoleWhenTheParityFlips) {
    instance.CurrentHalf().flags = CModelInstance::kFrameRemoved;
    EXPECT_EQ(instance.JobHalf().flags, 0u);
    // No data moves on a flip. A flag set on the current half in one frame is therefore what the
    // job half shows in the next.
    parity ^= 1;
    EXPECT_EQ(instance.JobHalf().flags, CModelInstance::kFrameRemoved) << "the same half, now the job half";
    EXPECT_EQ(instance.CurrentHalf().flags, 0u);

    instance.ResetForUse();
    EXPECT_EQ(instance.halves[0].flags | instance.halves[1].flags, 0u) << "only a reset clears it";
    for (const SModelFrameHalf& half : instance.halves) {
        for (const zuno::S_VECTOR4& c : half.viewColours) EXPECT_EQ(c.w, 1.0f);
    }
}

TEST_F(ModelInstanceTest, ATakenInstanceStartsDrawableCulledAndStill) {
    // Bits are set beforehand to show what a reset keeps. The cloth bit survives; forced hidden,
    // keep pose and 0x4000 must go.
    instance.drawFlags = CModelInstance::kDrawForcedHidden | CModelInstance::kDrawKeepPose | 0x4000u |
                         CModelInstance::kDrawHasCloth;
    instance.stateFlags = CModelInstance::kStateMayCastShadow | CModelInstance::kStateClothQueued;
    instance.motion.weight = 0.0f;
    instance.motion.turnBone = 3;
    instance.clothTimeScale = 2.0f;
    instance.ResetForUse();
    // Comparing the whole word, not single bits, also proves that no other flag is left on.
    EXPECT_EQ(instance.drawFlags, CModelInstance::kDrawHasCloth | CModelInstance::kDrawDrawable | 0x4u | 0x8u |
                                      CModelInstance::kDrawMotionStepped | CModelInstance::kDrawShadowCaster);
    EXPECT_EQ(instance.stateFlags, 0u);
    EXPECT_EQ(instance.motion.primary, nullptr);
    EXPECT_EQ(instance.motion.weight, 0.0f);
    EXPECT_EQ(instance.motion.turnBone, 0);
    EXPECT_EQ(instance.clothTimeScale, -1.0f);
}

TEST_F(ModelInstanceTest, BudgetFadesStartOnlyWhenTheViewsTimerHasRunOut) {
    instance.ResetForUse();
    EXPECT_FALSE(instance.StartFadeOut(0)) << "a freshly taken instance waits out its timer";
    EXPECT_FALSE(instance.StartFadeIn(1));
    EXPECT_EQ(instance.fades[0].budgetFadingOut, 0);

    // 61 steps of 1/60 add up to about 1.017. The exact compare with 0 that follows shows the
    // timer being held there and not running negative.
    for (int i = 0; i < 61; ++i) instance.StepBudgetFade(0, 1.0f, 1.0f / 60.0f);
    EXPECT_EQ(instance.fades[0].timer, 0.0f);
    EXPECT_GT(instance.fades[1].timer, 0.0f) << "each view has its own timer";
    ASSERT_TRUE(instance.StartFadeOut(0));
    // A start that succeeds winds the timer to 2, which blocks both directions in this view until
    // it has run down.
    EXPECT_EQ(instance.fades[0].timer, 2.0f);
    EXPECT_EQ(instance.fades[0].budgetFadingOut, 1);
    EXPECT_FALSE(instance.StartFadeIn(0)) << "refused while the new timer runs";
    EXPECT_EQ(instance.fades[0].budgetFadingOut, 1) << "a refusal changes nothing";
    EXPECT_EQ(instance.fades[0].budgetFadingIn, 0);

    // The budget falls by rate times step, 1 - 2 x 0.25 = 0.5, while the timer loses the step
    // alone, 2 - 0.25 = 1.75.
    instance.StepBudgetFade(0, 2.0f, 0.25f);
    EXPECT_FLOAT_EQ(instance.fades[0].budget, 0.5f);
    EXPECT_FLOAT_EQ(instance.fades[0].timer, 1.75f);
    // 0.5 - 2 x 0.5 would be -0.5, so the budget is held at 0 and the flag is cleared.
    instance.StepBudgetFade(0, 2.0f, 0.5f);
    EXPECT_EQ(instance.fades[0].budget, 0.0f);
    EXPECT_EQ(instance.fades[0].budgetFadingOut, 0) << "cleared once the fade passed 0";
}

// One table row: the fade's state before the step, the draw flags and step size, then the state
// expected after it.
struct SVisibilityCase {
    const char* name;
    float start;
    std::uint8_t fadingIn;
    std::uint8_t fadingOut;
    std::uint32_t drawFlags;
    float step;
    float fade;
    std::uint8_t fadingInAfter;
    std::uint8_t fadingOutAfter;
};

TEST_F(ModelInstanceTest, VisibilityFadeSteps) {
    // A falling fade ends only when it goes below 0: 0.25 - 0.25 lands on 0 and keeps its flag,
    // 0.1 - 0.25 is held at 0 and clears it. Forced hidden overrides a rise, so 0.5 drops to 0.25
    // though only the rising flag was set.
    const SVisibilityCase cases[] = {
        {"still", 0.5f, 0, 0, 0, 0.25f, 0.5f, 0, 0},
        {"rising", 0.5f, 1, 0, 0, 0.25f, 0.75f, 1, 0},
        {"rising past 1 stops", 0.9f, 1, 0, 0, 0.25f, 1.0f, 0, 0},
        {"falling", 0.5f, 0, 1, 0, 0.25f, 0.25f, 0, 1},
        {"landing on 0 keeps the flag", 0.25f, 0, 1, 0, 0.25f, 0.0f, 0, 1},
        {"falling past 0 stops", 0.1f, 0, 1, 0, 0.25f, 0.0f, 0, 0},
        {"forced hidden falls and ends a rise", 0.5f, 1, 0, CModelInstance::kDrawForcedHidden, 0.25f, 0.25f,
         0, 0},
    };
    for (const SVisibilityCase& c : cases) {
        instance.drawFlags = c.drawFlags;
        // The fields are filled by position, so this depends on their order in the struct.
        // Rewriting the whole record keeps one row from affecting the next.
        instance.fades[1] = {c.start, 1.0f, 0.0f, c.fadingIn, c.fadingOut, 0, 0};
        instance.StepVisibilityFade(1, 1.0f, c.step);
        EXPECT_FLOAT_EQ(instance.fades[1].visibility, c.fade) << c.name;
        EXPECT_EQ(instance.fades[1].visibilityFadingIn, c.fadingInAfter) << c.name;
        EXPECT_EQ(instance.fades[1].visibilityFadingOut, c.fadingOutAfter) << c.name;
        EXPECT_EQ(instance.fades[0].visibility, 0.0f) << c.name << ": the other view is untouched";
    }
}

TEST_F(ModelInstanceTest, PartSettersReachEveryPresentPart) {
    // Array index and slot differ here: parts[0] sits in slot 1, parts[1] in slot 3 and parts[2]
    // in slot 4. Slot 2 stays empty, so each setter has to step over a null inside the count.
    CPooledModelObject parts[3];
    instance.parts[1] = &parts[0];
    instance.parts[2] = nullptr;
    instance.parts[3] = &parts[1];
    instance.parts[4] = &parts[2];  // beyond the part count
    instance.partCount = 4;
    parts[1].settings.partFlags = CPooledModelObject::kPartDrawModeLocked;
    parts[0].settings.defaultPattern = 7;

    // This writes settings.drawMode. The lock on parts[1] holds back that field alone; the part
    // still takes the distance scale and the draw word below.
    instance.SetPartsRimColour(5);
    instance.RestorePartsPattern();
    instance.SetPartsDistanceScale(40.0f);
    // Draw words are indexed by slot, so entry 3 belongs to parts[1].
    instance.requestedDrawWords[3] = 3;
    instance.ApplyPartDrawWords();
    EXPECT_EQ(base.settings.drawMode, 5);
    EXPECT_EQ(parts[0].settings.drawMode, 5);
    EXPECT_EQ(parts[1].settings.drawMode, 0) << "draw mode locked";
    EXPECT_EQ(parts[2].settings.drawMode, 0) << "beyond the part count";
    EXPECT_EQ(parts[0].settings.pattern, 7);
    EXPECT_EQ(parts[1].settings.maskScale, 40.0f);
    EXPECT_EQ(parts[1].settings.appliedDrawWord, 3);
    EXPECT_EQ(instance.appliedDrawWords[3], 3);

    EXPECT_FALSE(instance.HasPlayerFlaggedPart());
    instance.SetPartsPlayerFlag();
    EXPECT_TRUE(instance.HasPlayerFlaggedPart());
    EXPECT_EQ(parts[2].settings.partFlags & CPooledModelObject::kPartPlayer, 0u);
}

TEST_F(ModelInstanceTest, ShadowModelsNeedTheirBoneSet) {
    // 0xF >> 1 = 0x7: bit 0 is dropped, and bit n of the result then stands for shadow model n.
    EXPECT_EQ(instance.FilterActiveParts(0xF), 0x7u) << "no shadow models: the mask shifted, unchanged";

    CPooledModelObject shadows[2];
    shadows[0].SetModel(model, nullptr);
    shadows[1].SetModel(model, nullptr);
    instance.shadowModels[0] = &shadows[0];
    instance.shadowModels[2] = &shadows[1];
    // The count spans slots 0 to 2 including the empty one, so bits 0 and 2 remain, which is 0x5.
    instance.shadowModelCount = 3;
    EXPECT_EQ(instance.FilterActiveParts(0xF), 0x5u) << "shadow model 1 is missing";
    // Bone sets count from 0, so index 1 does not exist in a model with one set and both remaining
    // bits are dropped.
    instance.shadowBoneSet = 1;
    EXPECT_EQ(instance.FilterActiveParts(0xF), 0x0u) << "the sample model has one bone set";
    shadows[0].ReleaseModel();
    shadows[1].ReleaseModel();
}

TEST_F(ModelInstanceTest, ShadowBoxFollowsTheBoundsMatrix) {
    // Half extents are (1, 2, 2), for instance (4 - 0) / 2 = 2 in y, and the fourth value is (4 +
    // 8) / 2 = 6.
    instance.bounds.min = {-1, 0, -2, 4};
    instance.bounds.max = {1, 4, 2, 8};
    SShadowBox box;
    instance.BuildShadowBox(&box);
    EXPECT_EQ(box.halfAxes[0].x, 1.0f);
    EXPECT_EQ(box.halfAxes[1].y, 2.0f);
    EXPECT_EQ(box.halfAxes[2].z, 2.0f);
    EXPECT_EQ(box.centre.y, 2.0f);
    EXPECT_EQ(box.centre.w, 6.0f) << "halfway between the fourth values";

    // A quarter turn about y, then moved by (10, 0, 0).
    const S_MATRIX44 world = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 0, 0, 1}}};
    // Half extents are now (1, 1, 2) and the local centre is (1, 1, 2). With row vectors the
    // centre becomes 1 x (0, 0, -1) + 1 x (0, 1, 0) + 2 x (1, 0, 0) + (10, 0, 0) = (12, 1, -1).
    instance.bounds.min = {0, 0, 0, 0};
    instance.bounds.max = {2, 2, 4, 0};
    instance.bounds.matrix = &world;
    instance.BuildShadowBox(&box);
    EXPECT_EQ(box.halfAxes[0].z, -1.0f);
    EXPECT_EQ(box.halfAxes[2].x, 2.0f);
    EXPECT_EQ(box.centre.x, 12.0f);
    EXPECT_EQ(box.centre.y, 1.0f);
    EXPECT_EQ(box.centre.z, -1.0f);
    // Halfway between the fourth values would be 0 here; with this world matrix set the centre
    // comes out as a point, with w = 1.
    EXPECT_EQ(box.centre.w, 1.0f);
}

}  // namespace
