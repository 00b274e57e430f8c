// The cloth base frame: construction, acceleration limits, snaps, colliders and their storage, bone-set
// exclusion and the pose snapshot.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_base_object.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "tests/engine/scene/cloth_fixture.h"

namespace {

using zuno::CClothBaseObject;
using zuno::S_CLOTH_FRAME;
using zuno::S_MATRIX44;

// The base with nothing of its own.
class CBareCloth final : public CClothBaseObject {
public:
    using CClothBaseObject::CClothBaseObject;
};

// Reference order matters in all the tests: a loaded model starts with one reference, a cloth made
// on it adds a second, and the tests release the cloth first and the model last. The heap, the
// bone set and the fake bones come from the base fixture, and moving a bone is how a test drives
// the cloth.
class ClothBaseObjectTest : public CClothTest {
protected:
    // A model of three bone sets (bone 1 missing from the third) and two collision groups: group 0 active
    // with a sphere on bone 0 and a cylinder on bone 2, group 1 inactive with one shape.
    zuno::CModelData* LoadModel() {
        content::SModelContent model = content::SampleModelContent();
        content::SModelSkeleton lacking = model.skeletons[0];
        // The id map is indexed by bone, and 0xFFFF marks a bone the set does not have. Being the
        // third skeleton, this one shows up as bit 2 of the exclusion mask.
        lacking.idMap = {0, 0xFFFF, 2};
        model.skeletons = {model.skeletons[0], model.skeletons[0], lacking};
        const content::SModelMeshEntry entry = {"ObjectSTD", 0, 0, 0, 0, {0}};
        model.geometry.groups = {{0, 0, {}, {entry}, {}}, {1, 0, {}, {entry}, {}}, {2, 0, {}, {entry}, {}}};
        content::SModelFile file = content::ModelFileOf(model);
        content::SModelCollisionShape sphere;
        content::SModelCollisionShape cylinder;
        cylinder.type = 1;
        cylinder.bone = 2;
        file.chunks.push_back(content::WriteCollisionChunk({{1, {sphere, cylinder}}, {0, {sphere}}}));
        return Load(content::WriteModel(file));
    }

    // The object with the collider area of its groups (none: room for the pose buffer alone).
    CBareCloth* Make(zuno::CModelData* model, std::uint32_t baseBone, std::uint32_t groupCount = 0,
                     const std::uint32_t* groups = nullptr) {
        // Object and collider area share one block: the area begins at sizeof(CBareCloth), and the
        // constructor receives both that offset and the total size. Group list and count must
        // match those later given to SetCollisionGroups for the colliders to fit in place.
        const std::uint32_t size = sizeof(CBareCloth) + CClothBaseObject::ColliderAreaSize(groupCount, groups, model);
        const zuno::S_ALLOCATION_INFO info = {8, 0};
        void* block = heap.AllocateAligned(static_cast<std::int32_t>(size), 16, &info);
        return new (block) CBareCloth(size, sizeof(CBareCloth), &set, model, &bones, baseBone, nullptr);
    }

    // A frame at h = 1/60 after the bone moved by dx along x from rest.
    bool JumpFrame(CBareCloth* cloth, float dx, S_CLOTH_FRAME* frame) {
        // The reset takes the bone's current place as rest, so the bone must stand at rest before
        // the call. The first frame uses up the reset. The second sees the base go from standing
        // still to dx * 60 units per second within one frame, a raw acceleration of dx * 60 * 60 =
        // dx * 3600.
        cloth->ResetFrame(nullptr);
        bool snapped = false;
        cloth->ComputeFrame(1.0f / 60.0f, 60.0f, frame, nullptr, &snapped);  // clears "velocities invalid"
        bones.Place(0, dx, 0, 0);
        return cloth->ComputeFrame(1.0f / 60.0f, 60.0f, frame, nullptr, &snapped);
    }
};

TEST_F(ClothBaseObjectTest, ConstructionRequestsAResetWithBothLimitsAndFullGravity) {
    zuno::CModelData* model = LoadModel();
    ASSERT_NE(model, nullptr);
    CBareCloth* cloth = Make(model, 0);
    EXPECT_EQ(cloth->flags, 0x0Du);
    EXPECT_EQ(cloth->refCount, 1);
    EXPECT_EQ(cloth->gravity.y, -980.0f);
    EXPECT_EQ(cloth->gravity.w, 0.0f);
    EXPECT_EQ(cloth->settleTimeScale, -1.0f);
    // The constructor takes its own reference on the model and the last Release of the cloth gives
    // it back, hence 2 here and 1 below.
    EXPECT_EQ(model->GetRefCount(), 2);
    cloth->Release();
    EXPECT_EQ(model->GetRefCount(), 1);
    model->Release();
}

TEST_F(ClothBaseObjectTest, FirstFrameAfterAResetHasNoAcceleration) {
    zuno::CModelData* model = LoadModel();
    CBareCloth* cloth = Make(model, 0);
    cloth->ResetFrame(nullptr);
    // As an ordinary jump, 500 units would trip the hard limit, so an accepted frame with zero
    // acceleration shows that the move was not measured at all.
    bones.Place(0, 500, 0, 0);
    S_CLOTH_FRAME frame;
    // Starts as true so that the check below proves ComputeFrame writes the result even when no
    // snap happens.
    bool snapped = true;
    EXPECT_TRUE(cloth->ComputeFrame(1.0f / 60.0f, 60.0f, &frame, nullptr, &snapped));
    EXPECT_FALSE(snapped);
    EXPECT_EQ(frame.acceleration.x, 0.0f);
    EXPECT_EQ(frame.gravity.y, -980.0f);
    EXPECT_EQ(cloth->baseMatrix.m[3][0], 500.0f);
    cloth->Release();
    model->Release();
}

TEST_F(ClothBaseObjectTest, HardLimitTripsJustAboveAHundredUnitJump) {
    zuno::CModelData* model = LoadModel();
    // At 60 frames per second, 100 units give 360000, still accepted, and 100.01 give 360036,
    // rejected. The negative case shows that the size of the acceleration counts, not its sign.
    const struct {
        float jump;
        bool accepted;
    } cases[] = {{100.0f, true}, {100.01f, false}, {-100.01f, false}, {50.0f, true}};
    for (const auto& c : cases) {
        // The previous case left the bone at its jump distance. Without this, the second case
        // would move by only 0.01 and be accepted.
        bones.Place(0, 0, 0, 0);
        CBareCloth* cloth = Make(model, 0);
        S_CLOTH_FRAME frame;
        EXPECT_EQ(JumpFrame(cloth, c.jump, &frame), c.accepted) << c.jump;
        EXPECT_EQ(cloth->baseMatrix.m[3][0], c.jump) << "the base follows the bone either way";
        cloth->Release();
    }
    model->Release();
}

TEST_F(ClothBaseObjectTest, SoftLimitHalvesAndQuarters) {
    zuno::CModelData* model = LoadModel();
    // Two units give 7200 raw, halved to 3600; six units give 21600 raw, quartered to 5400. Both
    // are far below the hard limit, so the frames are accepted.
    const struct {
        float jump;  // x 3600 = the raw acceleration
        float expected;
    } cases[] = {{2.0f, 3600.0f}, {6.0f, 5400.0f}};
    for (const auto& c : cases) {
        bones.Place(0, 0, 0, 0);
        CBareCloth* cloth = Make(model, 0);
        S_CLOTH_FRAME frame;
        ASSERT_TRUE(JumpFrame(cloth, c.jump, &frame));
        EXPECT_NEAR(frame.acceleration.x, c.expected, 0.05f) << c.jump;
        EXPECT_NEAR(frame.gravity.x, -c.expected, 0.05f) << "effective gravity takes the acceleration off";
        cloth->Release();
    }
    model->Release();
}

TEST_F(ClothBaseObjectTest, SnapMovesTheFrameWithoutAJumpAndStopsTheBase) {
    zuno::CModelData* model = LoadModel();
    CBareCloth* cloth = Make(model, 0);
    S_CLOTH_FRAME frame;
    // Gives the base a velocity first; otherwise the check that the snap stops it would pass
    // trivially.
    ASSERT_TRUE(JumpFrame(cloth, 1.0f, &frame));
    ASSERT_GT(cloth->linearVelocity.x, 0.0f);
    cloth->flags |= CClothBaseObject::kSnapRequested;
    bones.Place(0, 300, 20, 0);
    bool snapped = false;
    cloth->ComputeFrame(1.0f / 60.0f, 60.0f, &frame, nullptr, &snapped);
    EXPECT_TRUE(snapped);
    // The request holds for one frame: ComputeFrame clears it once served.
    EXPECT_EQ(cloth->flags & CClothBaseObject::kSnapRequested, 0u);
    EXPECT_EQ(std::memcmp(&cloth->baseMatrix, &bones.world[0], sizeof(S_MATRIX44)), 0);
    EXPECT_NEAR(cloth->linearVelocity.x, 0.0f, 1e-3f);
    EXPECT_NEAR(cloth->linearVelocity.y, 0.0f, 1e-3f);
    cloth->Release();
    model->Release();
}

TEST_F(ClothBaseObjectTest, GroupsListedTwiceAddTheirActiveCollidersOnce) {
    zuno::CModelData* model = LoadModel();
    // Capacity counts each listing, 2 + 1 + 2 = 5, while the two shapes of group 0 are added once
    // and the inactive group adds none.
    const std::uint32_t groups[] = {0, 1, 0};
    CBareCloth* cloth = Make(model, 0, 3, groups);
    cloth->SetCollisionGroups(3, groups);
    EXPECT_EQ(cloth->colliderCount, 2u) << "group 1 is not active";
    EXPECT_EQ(cloth->colliderCapacity, 5u) << "the area holds every listed shape";
    EXPECT_TRUE(cloth->HasActiveColliders());
    cloth->colliders[0].enabled = 0;
    cloth->colliders[1].enabled = 0;
    EXPECT_FALSE(cloth->HasActiveColliders());
    // The model has groups 0 and 1, so index 2 is one past the end, and a single bad index rejects
    // the whole list. Repeats and inactive groups are valid.
    const std::uint32_t outside[] = {0, 2};
    EXPECT_FALSE(CClothBaseObject::ValidCollisionGroups(2, outside, model));
    EXPECT_TRUE(CClothBaseObject::ValidCollisionGroups(3, groups, model));
    cloth->Release();
    model->Release();
}

TEST_F(ClothBaseObjectTest, MissingBonesExcludeTheirBoneSets) {
    zuno::CModelData* model = LoadModel();
    const struct {
        std::uint32_t bone;
        std::uint32_t mask;
    } cases[] = {{0, 0}, {1, 4}, {7, 7}};
    for (const auto& c : cases) {
        CBareCloth* cloth = Make(model, c.bone);
        cloth->UpdateBoneSetMask();
        EXPECT_EQ(cloth->excludedBoneSets, c.mask) << c.bone;
        cloth->Release();
    }
    model->Release();
}

TEST_F(ClothBaseObjectTest, CollidersThatOutgrowTheAllocationTakeThePoseBufferAlong) {
    zuno::CModelData* model = LoadModel();
    CBareCloth* cloth = Make(model, 0);
    ASSERT_EQ(cloth->colliderCapacity, 0u);
    const zuno::S_COLLISION_SHAPE* shapes = (*model->collisionGroups)[0].shapes;
    // A collider is identified by shape and owner together, so the same shape on a second set of
    // bones counts as a new one.
    CFakeBones other;
    ASSERT_TRUE(cloth->AddCollider(&shapes[0], &bones));
    EXPECT_FALSE(cloth->AddCollider(&shapes[0], &bones)) << "same shape and owner";
    ASSERT_TRUE(cloth->AddCollider(&shapes[0], &other));
    EXPECT_EQ(cloth->colliderCapacity, 16u);
    const auto* start = reinterpret_cast<const std::uint8_t*>(cloth);
    const auto* posePlace = reinterpret_cast<const std::uint8_t*>(cloth->pose);
    EXPECT_TRUE(posePlace < start || posePlace >= start + cloth->allocationSize) << "moved out of the object";
    // The pose buffer follows the full capacity of 16, not the two colliders in use, so later
    // additions up to that capacity do not overlap it.
    EXPECT_EQ(posePlace, reinterpret_cast<const std::uint8_t*>(cloth->colliders + 16));
    bones.Place(2, 1, 2, 3);
    other.Place(0, 4, 5, 6);
    cloth->CapturePose(nullptr);
    // The snapshot holds pointers to the owners' matrices, not copies, so the addresses are
    // compared.
    EXPECT_EQ(cloth->TakePose()->baseMatrix, &bones.world[0]);
    EXPECT_EQ(cloth->TakePose()->ColliderMatrices()[0], &bones.world[0]);
    EXPECT_EQ(cloth->TakePose()->ColliderMatrices()[1], &other.world[0]);
    cloth->Release();
    model->Release();
}

TEST_F(ClothBaseObjectTest, CollidersStartFromTheirBindPlacementInTheBaseFrame) {
    zuno::CModelData* model = LoadModel();
    const std::uint32_t groups[] = {0};
    CBareCloth* cloth = Make(model, 1, 1, groups);
    cloth->SetCollisionGroups(1, groups);
    // Bind heights are 0, 50 and 90 for bones 0, 1 and 2. With bone 1 as base, the sphere starts
    // at 0 - 50 = -50 and the cylinder at 90 - 50 = 40. They are set before ResetBase, which
    // derives the placements from them.
    bones.bind[1].m[3][1] = 50.0f;
    bones.bind[2].m[3][1] = 90.0f;
    cloth->ResetBase(nullptr);
    EXPECT_EQ(cloth->flags & CClothBaseObject::kResetRequested, 0u);
    EXPECT_FLOAT_EQ(cloth->colliders[0].placement.m[3][1], -50.0f) << "bone 0 lies 50 below bone 1";
    EXPECT_FLOAT_EQ(cloth->colliders[1].placement.m[3][1], 40.0f) << "bone 2 lies 40 above bone 1";
    cloth->Release();
    model->Release();
}

TEST_F(ClothBaseObjectTest, WriteBackPlacesALocalMatrixInTheBaseFrameOfBonesTheSetHas) {
    zuno::CModelData* model = LoadModel();
    CBareCloth* cloth = Make(model, 0);
    bones.Place(0, 100, 0, 0);
    cloth->ResetFrame(nullptr);
    std::vector<S_MATRIX44> matrices(4, CFakeBones::kIdentity);
    zuno::S_MODEL_OBJECT record;
    record.modelData = model;
    // Element 0 stands for the root, just before the bones, so bone n is matrices[n + 1] and bone
    // 2 lands in matrices[3].
    record.boneMatrices = matrices.data() + 1;
    zuno::S_CLOTH_POSE bonesOf = {};
    bonesOf.TakeBoneSets(&record);
    S_MATRIX44 local = CFakeBones::kIdentity;
    local.m[3][1] = -5.0f;
    // The local offset of -5 in y combines with the base at x = 100, giving (100, -5, 0).
    cloth->WriteBone(bonesOf, 2, local);
    EXPECT_EQ(matrices[3].m[3][0], 100.0f);
    EXPECT_EQ(matrices[3].m[3][1], -5.0f);
    // Must be dropped: as a plain index it would reach element 8 of a vector of four.
    cloth->WriteBone(bonesOf, 7, local);  // beyond the bone map
    cloth->WriteBone(bonesOf, 2 | CClothBaseObject::kSecondBoneSet, local);  // no second set
    EXPECT_EQ(matrices[0].m[3][1], 0.0f) << "the root stays";
    cloth->Release();
    model->Release();
}

}  // namespace
