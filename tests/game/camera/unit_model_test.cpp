/*
 * Exercises CUnitModel against hand-built pools, rows, model data and database tables. In the
 * first fixture the holder takes an instance from the draw manager's pool, gets parts made from
 * small skeletons, and is checked for bone maps, bounds, part settings, motion level and what it
 * gives back. The second creates the holder from a shared model row on a graphics device and
 * follows the reference counts of two texture sets. The third checks which rows and which texture
 * slot an id and variant select. The managers are reached through global getters, so the first two
 * fixtures release the holder before the managers whose pools it draws on.
 */
#include "game/camera/unit_model.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/pool_file_format.h"
#include "game/data/resource_pools.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "spine/game_system_manager.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tests/support/unit_battle_fixture.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/texture_writer.h"

namespace {

// The draw manager's blocks, pools and passes.
CFailingAllocator& Heap() {
    // Built on the first call and kept for the rest of the run, so the tests compare memory use
    // with an earlier reading and not with zero.
    static CFailingAllocator heap{160 << 20};
    return heap;
}

// Model data whose one bone set holds a skeleton of `bones` bones (bone i the child of bone i - 1, bone 0 a
// root, one bone with a parent not below its own), with the given model-space box.
class CSkeletonModel {
public:
    // The skeleton header and the group table are placed into vectors of 64-bit words, which gives
    // them 8-byte alignment. The vectors own the memory, and everything linked below only points
    // into it.
    explicit CSkeletonModel(std::uint16_t bones, zuno::S_VECTOR4 boxMin = {}, zuno::S_VECTOR4 boxMax = {})
        : skeletonWords(2 + bones), bonesData(bones) {
        auto* skeleton = ::new (skeletonWords.data()) zuno::S_MODEL_SKELETON{0, bones, 0, 0, bones};
        for (std::uint16_t i = 0; i < bones; ++i) {
            // The parent is computed as an int, so bone 0 gets -1 and bone 4 gets 3.
            bonesData[i] = {{1, 1, 1}, i - 1, {0, 0, 0, 1}, {0, 10.0f * i, 0, 1}};
        }
        // Needs at least four bones to exist. The bone map test expects entry 3 to read 0 because
        // of this, while bone 4 keeps 3 as its parent.
        if (bones > 3) bonesData[3].parent = 3;  // not below its own index: a root
        group = {skeleton, bonesData.data(), 0, 0, 0, 0, 0, 0, 0, 0};
        // The division truncates, so the extra word covers a size that is not a multiple of 8: 44
        // bytes would give 5 + 1 = 6 words, or 48 bytes.
        tableWords.resize(sizeof(zuno::S_MESH_GROUP_TABLE) / 8 + 1);
        auto* table = ::new (tableWords.data()) zuno::S_MESH_GROUP_TABLE{1, {1, 0}, 0, {nullptr, nullptr}};
        table->Groups()[0] = &group;
        table->lists[0] = &table->Groups()[0];
        // The new data carries one reference, owned by this object. Part objects add their own on
        // top, which is why a test with one part counts 2.
        data = zuno::CModelData::CreateEmpty(&Heap());
        data->meshGroups = table;
        data->boundsMin = boxMin;
        data->boundsMax = boxMax;
    }
    ~CSkeletonModel() {
        // The table lives in tableWords, so it is detached first. A part object may still hold a
        // reference here, as in tests that leave the release to TearDown. The data then outlives
        // this object with a null table instead of a pointer into freed memory.
        data->meshGroups = nullptr;
        data->Release();
    }
    // The group, the table and the data point at this object's own members and buffers, so a
    // copied object would still refer to the original's storage.
    CSkeletonModel(const CSkeletonModel&) = delete;
    CSkeletonModel& operator=(const CSkeletonModel&) = delete;

    zuno::CModelData* data = nullptr;

private:
    std::vector<std::uint64_t> skeletonWords;
    std::vector<zuno::S_SKELETON_BONE> bonesData;
    zuno::S_MESH_GROUP group{};
    std::vector<std::uint64_t> tableWords;
};

// Copies the bytes, so the offset needs no alignment. There is no range check: offset + 2 must not
// pass the end of the row.
void PutU16(std::vector<std::uint8_t>& row, std::uint32_t offset, std::uint16_t value) {
    std::memcpy(row.data() + offset, &value, sizeof value);
}
void PutU32(std::vector<std::uint8_t>& row, std::uint32_t offset, std::uint32_t value) {
    std::memcpy(row.data() + offset, &value, sizeof value);
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty holder,
// zeroed rows and freshly filled pools.
class UnitModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = CreateModelDrawManager(&Heap());
        ASSERT_NE(manager, nullptr);
        // The pools the holder takes from; a few palettes of each size.
        ASSERT_EQ(manager->instancePool.Init(&Heap()), 1);
        // All instances point at the manager's one parity counter, so a change of frame is seen by
        // all of them at once. The motion detail test reads it through this pointer to find the
        // half to fill.
        for (std::uint32_t i = 0; i < manager->instancePool.capacity; ++i)
            manager->instancePool.elements[i].parity = &manager->frameParity;
        ASSERT_EQ(manager->motionObjectPool.Init(&Heap()), 1);
        // Each pair is the number of palettes and the bones each can hold. The row index is the
        // pool index, so the sizes rise with it.
        const std::uint32_t palettes[3][2] = {{4, 64}, {2, 128}, {2, 192}};
        for (std::uint32_t pool = 0; pool < 3; ++pool) {
            ASSERT_EQ(manager->palettePools[pool].Init(palettes[pool][0], &Heap()), 1);
            for (std::uint32_t i = 0; i < palettes[pool][0]; ++i) {
                CBonePalette& palette = manager->palettePools[pool].elements[i];
                palette.poolIndex = pool;
                // Taken by reference so that the address lands in the palette itself. A block
                // takes 48 bytes a bone: 64 * 48 = 3072 bytes in pool 0, 6144 in pool 1 and 9216
                // in pool 2.
                for (float*& block : palette.matrices)
                    block = static_cast<float*>(Heap().AllocateAligned(
                        static_cast<std::int32_t>(palettes[pool][1] * 48), 16, nullptr));
            }
        }
        PutU16(characterRow, SCharacterRowLayout::kCloneField, SCharacterRowLayout::kSharedModelData);
    }
    void TearDown() override {
        // The holder's instance, parts and palette belong to the manager's pools, so they must go
        // back while the manager still exists. A test that has already released the holder loses
        // nothing, as a second release changes nothing.
        model.Release();
        ReleaseModelDrawManager();
    }

    // The model holder with an instance of the manager's pool (no parts: nothing is loaded for its id).
    void CreateEmptyModel() {
        // A failed ASSERT returns from this helper only; the calling test would carry on.
        ASSERT_TRUE(model.Create(0, 0, 0, ~0u, false, false));
        ASSERT_NE(model.instance, nullptr);
        // Set after Create so that the test's own buffers replace whatever rows Create left. The
        // holder only borrows them, so a test may still change the bytes before the call that
        // reads them.
        model.characterRow = characterRow.data();
        model.modelRow = modelRow.data();
    }
    // Usable only between a successful Create and the next Release, since the pointer is null
    // outside that span.
    CModelInstance& Instance() { return *static_cast<CModelInstance*>(model.instance); }

    // Part 0 as an object of the manager's pool drawing `data`.
    CPooledModelObject* GivePart(std::uint32_t part, zuno::CModelData* data) {
        CPooledModelObject* object = nullptr;
        manager->motionObjectPool.Acquire(&object);
        // The object takes its own reference to `data`, so the caller keeps the one it had and
        // must still drop it.
        object->SetModel(data, nullptr);
        Instance().parts[part] = object;
        // The count only grows, and covers the highest index given: parts 0, 1 and 2 in turn leave
        // it at 3, and giving part 0 again would not lower it.
        if (Instance().partCount <= part) Instance().partCount = part + 1;
        return object;
    }

    CModelDrawManager* manager = nullptr;
    CUnitModel model;
    // Parentheses make this a vector of that many zero bytes, so fields a test does not write read
    // as 0.
    std::vector<std::uint8_t> characterRow = std::vector<std::uint8_t>(SCharacterRowLayout::kBytes);
    std::vector<std::uint8_t> modelRow = std::vector<std::uint8_t>(SUnitTypeRowLayout::kBytes);
};

// The instance's private parameter lists go back before its parts do.
TEST_F(UnitModelTest, ReleaseFreesTheInstancesPrivateParameterLists) {
    CreateEmptyModel();
    CSkeletonModel body(4);
    zuno::S_MATERIAL_PARAMETER_SET list = {};
    // Two 8-byte words give room for the count and the single entry of the table.
    std::uint64_t tableWords[2] = {};
    auto* table = reinterpret_cast<zuno::TModelTable<zuno::S_MATERIAL_PARAMETER_SET*>*>(tableWords);
    table->count = 1;
    (*table)[0] = &list;
    body.data->parameterSets = table;
    // The private lists are made on a clone, so the body's own table, which is on the stack, is
    // never the one that gets replaced and freed.
    zuno::CModelData* clone = body.data->Clone();
    ASSERT_NE(clone, nullptr);
    GivePart(0, clone);
    // The part object now holds the clone's remaining reference. The clone stays valid until the
    // model is released, so it must not be read after that.
    clone->Release();
    // The reading before the lists are cloned. Use under this tag must rise above it and come back
    // to exactly this value after the release.
    const std::int32_t tables = Heap().BytesInUseByTag(43);
    ASSERT_EQ(Instance().CloneParameterLists(&Heap()), 1);
    EXPECT_GT(Heap().BytesInUseByTag(43), tables);
    EXPECT_NE(clone->parameterSets, table);
    model.Release();
    EXPECT_EQ(Heap().BytesInUseByTag(43), tables);
    // `tableWords` is destroyed before `body`, as it was declared later, so the pointer has to go
    // before the destructor of `body` releases the data.
    body.data->parameterSets = nullptr;
}

TEST_F(UnitModelTest, CreateAndReleaseGiveEveryPoolBackWhateverTheOrderOfCalls) {
    // Readings taken before the holder acquires anything; the later checks are differences against
    // them.
    const std::uint32_t instances = manager->instancePool.activeCount;
    const std::uint32_t objects = manager->motionObjectPool.activeCount;
    const std::uint32_t palettes = manager->palettePools[0].activeCount;
    CreateEmptyModel();
    CSkeletonModel body(20);
    GivePart(0, body.data);
    ASSERT_TRUE(model.SetupBoneMap());
    EXPECT_TRUE(model.IsPoseable());
    EXPECT_EQ(manager->instancePool.activeCount, instances + 1);
    // A skeleton of 20 bones fits the smallest palettes, those of up to 64 bones, so pool 0 is the
    // one that moves.
    EXPECT_EQ(manager->palettePools[0].activeCount, palettes + 1);
    // One reference is the test's own and one belongs to the part object.
    EXPECT_EQ(body.data->GetRefCount(), 2);
    model.Release();
    EXPECT_EQ(model.instance, nullptr);
    EXPECT_EQ(manager->instancePool.activeCount, instances);
    EXPECT_EQ(manager->motionObjectPool.activeCount, objects);
    EXPECT_EQ(manager->palettePools[0].activeCount, palettes);
    EXPECT_EQ(body.data->GetRefCount(), 1);
    // The rows and ids stay; a second release changes nothing.
    EXPECT_EQ(model.modelId, 0);
    model.Release();
    EXPECT_EQ(manager->instancePool.activeCount, instances);
    // A Create on a built holder gives the first instance back.
    CreateEmptyModel();
    CreateEmptyModel();
    // Without the implicit release the count would stand two above the start.
    EXPECT_EQ(manager->instancePool.activeCount, instances + 1);
}

// An instance that a unit left mid-motion comes to the next holder idle: no motions, full weight, no turn bone.
TEST_F(UnitModelTest, CreateLeavesTheInstancesMotionIdle) {
    zuno::CMotionData2* const motion = reinterpret_cast<zuno::CMotionData2*>(&model);  // never read
    // The whole pool is dirtied because the test does not know which instance Create will be
    // handed.
    for (std::uint32_t i = 0; i < manager->instancePool.capacity; ++i)
        manager->instancePool.elements[i].motion = {motion, motion, 12.0f, 3.0f, 0.25f, 0.5f, 4, 2.0f, {}};
    CreateEmptyModel();
    const SInstanceMotion& idle = Instance().motion;
    EXPECT_EQ(idle.primary, nullptr);
    EXPECT_EQ(idle.secondary, nullptr);
    EXPECT_EQ(idle.weight, 1.0f);
    EXPECT_EQ(idle.turnWeight, 0.0f);
    EXPECT_EQ(idle.turnBone, SInstanceMotion::kNoTurnBone);
    EXPECT_EQ(idle.zeroTest, 0.0f) << "the sampled root height is kept";
}

TEST_F(UnitModelTest, NoFreeInstanceFailsTheCreate) {
    std::vector<CModelInstance*> taken;
    for (CModelInstance* instance = nullptr;;) {
        // An empty pool leaves null in the pointer, and that is the only way out of this loop.
        manager->instancePool.Acquire(&instance);
        if (instance == nullptr) break;
        taken.push_back(instance);
    }
    EXPECT_FALSE(model.Create(0, 0, 0, ~0u, false, false));
    EXPECT_EQ(model.instance, nullptr);
    // The pool gets the address of the loop's copy, so whatever it writes there leaves the entries
    // of `taken` alone.
    for (CModelInstance* instance : taken) manager->instancePool.Release(&instance);
}

TEST_F(UnitModelTest, TheBoneMapComesFromThePoolOfTheSkeletonsSize) {
    // The counts sit on both sides of each capacity: 64 still fits pool 0, 65 is the first to need
    // pool 1, 128 is its last, and 129 and 192 both need pool 2.
    const struct {
        std::uint16_t bones;
        std::uint32_t pool;
    } cases[] = {{64, 0}, {65, 1}, {128, 1}, {129, 2}, {192, 2}};
    for (const auto& c : cases) {
        CreateEmptyModel();
        CSkeletonModel body(c.bones);
        GivePart(0, body.data);
        ASSERT_TRUE(model.SetupBoneMap()) << c.bones;
        const auto* map = static_cast<const CBonePalette*>(Instance().boneMap);
        EXPECT_EQ(map->poolIndex, c.pool) << c.bones;
        // Parents: bone 0 none, bone i its predecessor, bone 3 (whose parent is not below it) hangs from 0.
        std::int16_t parents[5];
        // The map's bone states begin with one 16-bit parent per bone, so this reads the entries
        // of bones 0 to 4, ten bytes in all.
        std::memcpy(parents, map->boneStates, sizeof parents);
        EXPECT_EQ(parents[0], -1);
        EXPECT_EQ(parents[2], 1);
        EXPECT_EQ(parents[3], 0);
        EXPECT_EQ(parents[4], 3);
        // No logical slots without a resource record: every entry none.
        EXPECT_EQ(zuno::LoadU16(map->boneTable + 2 * 7), 0xFFFF);
        // Released before `body` goes out of scope, so the part object has dropped its reference
        // by the time the skeleton's storage is freed.
        model.Release();
    }
}

TEST_F(UnitModelTest, AModelWithoutABoneMapIsUndrawnAndUnposeable) {
    // No body part, and a skeleton past the largest map.
    for (std::uint16_t bones : {std::uint16_t{0}, std::uint16_t{193}}) {
        CreateEmptyModel();
        CSkeletonModel body(bones);
        // Zero bones stands for the case without a body: the skeleton is built but never given to
        // the instance. The other count, 193, is one more than the largest palette holds.
        if (bones > 0) GivePart(0, body.data);
        // Set beforehand so that the check below shows SetupBoneMap clearing the flag, and not
        // merely that it was never set.
        Instance().drawFlags |= CModelInstance::kDrawDrawable;
        EXPECT_FALSE(model.SetupBoneMap()) << bones;
        EXPECT_EQ(Instance().boneMap, nullptr) << bones;
        EXPECT_EQ(Instance().drawFlags & CModelInstance::kDrawDrawable, 0u) << bones;
        EXPECT_FALSE(model.IsPoseable()) << bones;
        model.Release();
    }
}

TEST_F(UnitModelTest, BoundsTakeTheRowsSizesWithTheirMargin) {
    struct Case {
        std::uint32_t flags;
        zuno::S_VECTOR4 min;
        zuno::S_VECTOR4 max;
        bool large;
    };
    // With radius 40, height 180 and foot offset 10, the row boxes work out as the size plus a
    // margin. For margin 100, x and z reach 40 + 100 = 140, the bottom is -10 - 100 = -110 and the
    // top is 180 - 10 + 100 = 270. The wide flag uses 500 instead, giving 540, -510 and 670. The
    // part boxes take part 1's own x and z with 300 added outwards, so -5 becomes -305 and 4
    // becomes 304, while y stays -2 to 200.
    const Case cases[] = {
        {SCharacterRowLayout::kFlagWideBounds, {-540, -510, -540, 1}, {540, 670, 540, 1}, true},
        {0, {-140, -110, -140, 1}, {140, 270, 140, 1}, false},
        // From the parts beyond the body, widened in x and z.
        {SCharacterRowLayout::kFlagPartBounds, {-305, -2, -303, 1}, {301, 200, 304, 1}, false},
        {SCharacterRowLayout::kFlagWidePartBounds, {-305, -2, -303, 1}, {301, 200, 304, 1}, true},
    };
    for (const Case& c : cases) {
        CreateEmptyModel();
        PutU32(characterRow, SCharacterRowLayout::kFlags, c.flags);
        PutU16(characterRow, SCharacterRowLayout::kRadius, 40);
        PutU16(characterRow, SCharacterRowLayout::kHeight, 180);
        PutU16(characterRow, SCharacterRowLayout::kFootOffset, 10);
        // The body's box reaches 100 in each direction, so it would show in the y bounds of the
        // part cases if it were counted: -100 in place of -2.
        CSkeletonModel body(2, {-100, -100, -100, 1}, {100, 100, 100, 1});
        CSkeletonModel part(2, {-5, -2, -3, 1}, {1, 200, 4, 1});
        GivePart(0, body.data);
        GivePart(1, part.data);
        EXPECT_TRUE(model.SetupBounds());
        const SModelBounds& box = Instance().bounds;
        for (const auto& [got, want] : {std::pair{box.min, c.min}, std::pair{box.max, c.max}}) {
            EXPECT_FLOAT_EQ(got.x, want.x) << c.flags;
            EXPECT_FLOAT_EQ(got.y, want.y) << c.flags;
            EXPECT_FLOAT_EQ(got.z, want.z) << c.flags;
            EXPECT_FLOAT_EQ(got.w, 1.0f) << c.flags;
        }
        EXPECT_EQ((Instance().drawFlags & CModelInstance::kDrawLargeBounds) != 0, c.large) << c.flags;
        model.Release();
    }
}

TEST_F(UnitModelTest, PartSettingsFollowTheTwoRows) {
    CreateEmptyModel();
    CSkeletonModel body(2);
    GivePart(0, body.data);
    GivePart(1, body.data);
    GivePart(2, body.data);
    // Two mask words, one bit per part. 0x5 marks parts 0 and 2 for two passes, and 0x2 in the
    // second word locks the draw mode of part 1 alone.
    PutU32(modelRow, SUnitTypeRowLayout::kPartMasks, 0x5);
    PutU32(modelRow, SUnitTypeRowLayout::kPartMasks + 4, 0x2);
    PutU32(characterRow, SCharacterRowLayout::kFlags,
           SCharacterRowLayout::kFlagModelFlag | SCharacterRowLayout::kFlagPartOption);
    EXPECT_TRUE(model.ApplyPartSettings(1));
    EXPECT_EQ(Instance().twoPassParts, 0x5u);
    EXPECT_EQ(Instance().stateFlags & (CModelInstance::kStateTwoPass | CModelInstance::kStateStageOwned),
              CModelInstance::kStateTwoPass | CModelInstance::kStateStageOwned);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const SPartDrawSettings& settings = Instance().parts[i]->settings;
        EXPECT_EQ(settings.textureChoice, 1) << i;
        EXPECT_EQ(settings.drawMode, 1) << i;
        EXPECT_EQ((settings.partFlags & CPooledModelObject::kPartDrawModeLocked) != 0, i == 1) << i;
        EXPECT_EQ(settings.partFlags & CPooledModelObject::kPartRebindAlways, 0u) << i;
    }
    EXPECT_EQ(model.settingsWord, 32u);
}

TEST_F(UnitModelTest, MotionDetailIsOnlyLevelZeroOrTwo) {
    struct Case {
        std::uint32_t stateFlags;
        std::uint32_t halfFlags;
        float distance;
        std::uint16_t level;
    };
    // With the three-bone-set state, a near distance gives level 0 and a far one level 2. Either
    // half flag, 0x4 or 0x10, gives level 2 even at the near distance of 10.
    const Case cases[] = {
        {0, 0, 10.0f, 7},  // a model of fewer than three skeletons keeps its level
        {CModelInstance::kStateThreeBoneSets, 0, 10.0f, 0},
        {CModelInstance::kStateThreeBoneSets, 0, 5000.0f, 2},
        {CModelInstance::kStateThreeBoneSets, 0x4, 10.0f, 2},
        {CModelInstance::kStateThreeBoneSets, 0x10, 10.0f, 2},
    };
    for (const Case& c : cases) {
        CreateEmptyModel();
        CModelInstance& instance = Instance();
        // 7 is neither of the levels that can be written, so a level left alone is told apart from
        // one that was set.
        instance.motionLevel = 7;
        instance.stateFlags = c.stateFlags;
        // Picks the half opposite to the current parity: halves[1] when the parity is even,
        // halves[0] when it is odd. Values put in the other half would not be the ones this test
        // is about.
        SModelFrameHalf& written = instance.halves[(*instance.parity & 1u) ^ 1u];
        written.flags = c.halfFlags;
        written.viewDistance[0] = c.distance;
        // Both limits must give the same level in each case, so the second argument has no say in
        // these results.
        for (float farLimit : {0.0f, 18000.0f}) {
            model.UpdateMotionDetail(100.0f, farLimit);
            EXPECT_EQ(instance.motionLevel, c.level) << c.stateFlags << " " << c.halfFlags << " " << c.distance;
        }
        model.Release();
    }
}

TEST_F(UnitModelTest, PoseParentsAndTheRootPositionComeFromTheMapAndTheBones) {
    CreateEmptyModel();
    CSkeletonModel body(5);
    GivePart(0, body.data);
    ASSERT_TRUE(model.SetupBoneMap());
    // The instance exposes the map as const, but the palette itself is a plain element of the
    // manager's pool, so writing through this pointer is allowed.
    auto* map = const_cast<CBonePalette*>(static_cast<const CBonePalette*>(Instance().boneMap));
    ASSERT_NE(map->matrices[0], nullptr);
    // The first matrix block doubles as the array of pose bones. Five bones use a palette of pool
    // 0, whose blocks are 3072 bytes.
    auto* pose = reinterpret_cast<zuno::S_POSE_BONE*>(map->matrices[0]);
    // A marker in the field that RestorePoseParents has to fill, so a bone it skips would still
    // hold 99.
    for (int i = 0; i < 5; ++i) pose[i].scale.w = 99.0f;
    model.RestorePoseParents();
    std::int32_t parent = 0;
    // The parent is stored as the bits of a 32-bit integer inside a float field. Copying the bytes
    // reads it back, where a conversion from float would give another number.
    std::memcpy(&parent, &pose[3].scale.w, sizeof parent);
    EXPECT_EQ(parent, 0);
    std::memcpy(&parent, &pose[4].scale.w, sizeof parent);
    EXPECT_EQ(parent, 3);

    // Starts at 1 so that the zero expected without current bones must have been written by the
    // call.
    float root[3] = {1, 1, 1};
    model.GetRootPosition(root);
    EXPECT_EQ(root[0], 0.0f);
    // An identity matrix with 4, 5, 6 in its last row, which is where the root position is read
    // from.
    zuno::S_MATRIX44 bones[1] = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}}}};
    Instance().binding.current = bones;
    model.GetRootPosition(root);
    EXPECT_EQ(root[0], 4.0f);
    EXPECT_EQ(root[1], 5.0f);
    EXPECT_EQ(root[2], 6.0f);
    // `bones` is local to the test while the instance is released later, in TearDown, so the
    // pointer is cleared before the array goes away.
    Instance().binding.current = nullptr;
}

// A shared model row (whose texture slot needs no database) loaded with a body and two parts, and the
// slot's texture set made on the headless device.
class UnitModelTextureTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int32_t kRow = kFirstSharedRow;
    static constexpr std::int32_t kTextureSlot = kRow + kSharedRowTextureOffset;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so the failure
        // has to be checked here before the device is used.
        if (HasFatalFailure()) return;
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = CreateModelDrawManager(&Heap());
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->instancePool.Init(&Heap()), 1);
        for (std::uint32_t i = 0; i < manager->instancePool.capacity; ++i)
            manager->instancePool.elements[i].parity = &manager->frameParity;
        ASSERT_EQ(manager->motionObjectPool.Init(&Heap()), 1);
        CGameSystemManager* system = CreateGameSystemManager(&Heap());
        ASSERT_NE(system, nullptr);
        system->modelPool = CModelResourcePool::Create(&Heap(), &Heap(), &system->loaderContext);
        system->texturePool = CTextureResourcePool::Create(&Heap(), &Heap(), &system->loaderContext);
        ASSERT_NE(system->modelPool, nullptr);
        ASSERT_NE(system->texturePool, nullptr);
        // The slot is filled by hand and borrows the fixture's array. It has to be ready before
        // Create, which takes its three parts from it.
        SModelSlot* models = system->modelPool->GetSlotForLoad(kRow);
        models->modelCount = 3;
        models->models = partData;
        // Two sets with equal contents, so the tests tell them apart by address and reference
        // count alone.
        setA = MakeSet(0x111);
        setB = MakeSet(0x111);
        ASSERT_NE(setA, nullptr);
        ASSERT_NE(setB, nullptr);
        LoadTextures(setA);
    }

    void TearDown() override {
        model.Release();
        // SetUp may have stopped before the system manager existed, so the lookup and both pools
        // are checked for null.
        if (CGameSystemManager* system = GetGameSystemManager()) {
            // The slots are the test's: nothing for the pools' loaders to unload.
            if (system->modelPool != nullptr) system->modelPool->GetSlotForLoad(kRow)->models = nullptr;
            if (system->texturePool != nullptr) LoadTextures(nullptr);
        }
        ReleaseGameSystemManager();
        ReleaseModelDrawManager();
        // The test's own references go last, after the holder and both managers, but before the
        // base fixture is torn down.
        for (zuno::CDX9TexContext* set : {setA, setB})
            if (set != nullptr) set->Release();
        GraphicsDeviceTest::TearDown();
    }

    // A set of two images whose samplers have the filter word given.
    zuno::CDX9TexContext* MakeSet(std::uint16_t filterWord) {
        content::STextureImage image;
        // Sizes are given as powers of two, so each image is 4 by 4 texels.
        image.log2Width = 2;
        image.log2Height = 2;
        image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
        const std::vector<std::uint8_t> file = content::WriteTextureFile("0600", {image, image});
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        zuno::CDX9TexContext* set = device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu);
        if (set == nullptr) return nullptr;
        for (std::uint32_t i = 0; i < set->GetRecordCount(); ++i) {
            // Each image gets its own top digit: from 0x111, image 0 holds 0x1111 and image 1
            // holds 0x2111. The refilter test relies on this to show that the top digit is cleared
            // in both.
            set->GetRecord(i)->sampler.filterWord = static_cast<std::uint16_t>(filterWord | 0x1000 * (i + 1));
            set->GetRecord(i)->sampler.mipLodBias = 0.5f;
        }
        return set;
    }
    // Slot kTextureSlot holding `set` (null: unloaded).
    void LoadTextures(zuno::CDX9TexContext* set) {
        STextureSlot* slot = GetGameSystemManager()->texturePool->GetSlotForLoad(kTextureSlot);
        // The slot points at this fixture array and takes no reference, so loading or unloading it
        // leaves the sets' counts as they were.
        slotTextures[0] = set;
        slot->textureCount = set != nullptr ? 1 : 0;
        slot->textures = set != nullptr ? slotTextures : nullptr;
    }
    CModelInstance& Instance() { return *static_cast<CModelInstance*>(model.instance); }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CModelDrawManager* manager = nullptr;
    CSkeletonModel body{3};
    CSkeletonModel part1{2};
    CSkeletonModel part2{2};
    // Initialized from the three skeleton models, so it must stay declared after them.
    zuno::CModelData* partData[3] = {body.data, part1.data, part2.data};
    zuno::CDX9TexContext* setA = nullptr;
    zuno::CDX9TexContext* setB = nullptr;
    zuno::CDX9TexContext* slotTextures[1] = {};
    CUnitModel model;
};

TEST_F(UnitModelTextureTest, EveryPartObjectHoldsTheSlotsSetUntilRelease) {
    ASSERT_TRUE(model.Create(kRow, 0, 0, ~0u, false, false));
    EXPECT_EQ(model.textureSlot, kTextureSlot);
    CModelInstance& instance = Instance();
    ASSERT_EQ(instance.partCount, 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(instance.parts[i]->textureSet, setA) << i;
    // There is one shadow model fewer than there are parts: entry i - 1 belongs to part i, and the
    // body has none.
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(instance.shadowModels[i]->textureSet, setA) << i;
    // The parts and their shadow models hang from the body's bones.
    EXPECT_EQ(instance.parts[0]->record.linked, nullptr);
    for (std::uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(instance.parts[i]->record.linked, &instance.parts[0]->record) << i;
        EXPECT_EQ(instance.shadowModels[i - 1]->record.linked, &instance.parts[0]->record) << i;
    }
    // The test's reference and five objects'.
    EXPECT_EQ(setA->GetRefCount(), 6);
    // Without the flag the images keep their samplers.
    EXPECT_EQ(setA->GetRecord(0)->sampler.filterWord, 0x1111);
    EXPECT_EQ(setA->GetRecord(0)->sampler.mipLodBias, 0.5f);
    model.Release();
    EXPECT_EQ(setA->GetRefCount(), 1);
}

TEST_F(UnitModelTextureTest, AMaskedOutPartTakesNoObjectsNorReferences) {
    // The mask 0x1 | 0x4 = 0x5 keeps parts 0 and 2 and drops part 1, together with its shadow
    // model, entry 0.
    ASSERT_TRUE(model.Create(kRow, 0, 0, 0x1u | 0x4u, false, false));
    EXPECT_EQ(Instance().parts[1], nullptr);
    EXPECT_EQ(Instance().shadowModels[0], nullptr);
    // The test's reference, parts 0 and 2, and the shadow model of part 2: 1 + 2 + 1 = 4.
    EXPECT_EQ(setA->GetRefCount(), 4);
}

TEST_F(UnitModelTextureTest, ClearingTheFlagsBiasesAndRefiltersEveryImage) {
    ASSERT_TRUE(model.Create(kRow, 0, 0, ~0u, false, true));
    // For image 0, 0x1111 without the bits of 0xF222 is 0x0111, and with 0x222 set it is 0x0333.
    // Image 1 starts from 0x2111 and ends at the same word.
    const std::uint16_t want[2] = {0x0333, 0x0333};
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(setA->GetRecord(i)->sampler.mipLodBias, -1.0f) << i;
        // 0x222 set, the rest of 0xF222 (the top nibble) cleared, bits outside the mask kept.
        EXPECT_EQ(setA->GetRecord(i)->sampler.filterWord, want[i]) << i;
    }
}

TEST_F(UnitModelTextureTest, ATextureVariantSwapsTheFirstObjectsOnlyWhenItIsLoaded) {
    ASSERT_TRUE(model.Create(kRow, 0, 0, ~0u, false, false));
    // Not loaded: nothing changes.
    LoadTextures(nullptr);
    model.SetTextureVariant(1);
    // Emptying the slot does not touch the objects, which keep setA through their own references.
    EXPECT_EQ(Instance().parts[0]->textureSet, setA);
    EXPECT_EQ(setA->GetRefCount(), 6);
    // Loaded with another set: the first objects move to it, the second ones keep theirs.
    LoadTextures(setB);
    model.SetTextureVariant(1);
    EXPECT_EQ(model.textureSlot, kTextureSlot);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Instance().parts[i]->textureSet, setB) << i;
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(Instance().shadowModels[i]->textureSet, setA) << i;
    // What is left on setA is the test's reference and two shadow models, 1 + 2 = 3. On setB it is
    // the test's and three parts, 1 + 3 = 4.
    EXPECT_EQ(setA->GetRefCount(), 3);
    EXPECT_EQ(setB->GetRefCount(), 4);
    model.Release();
    EXPECT_EQ(setA->GetRefCount(), 1);
    EXPECT_EQ(setB->GetRefCount(), 1);
}

TEST(UnitModelResetTest, ResetEmptiesTheHolder) {
    CUnitModel model;
    // Starting values that differ from the -1 expected below, so a field that Reset skips would
    // show. No instance was created, so the test runs without any manager.
    model.modelId = 5;
    model.variant = 2;
    model.textureSlot = 9;
    model.Reset();
    EXPECT_EQ(model.instance, nullptr);
    EXPECT_EQ(model.modelId, -1);
    EXPECT_EQ(model.variant, -1);
    EXPECT_EQ(model.textureSlot, -1);
    EXPECT_EQ(model.characterRow, nullptr);
    EXPECT_EQ(model.swingChain, nullptr);
    EXPECT_EQ(model.holderMode, 3u);
}

// The holder over a game database read from its archives: character and type rows of ids below 212 come
// from the first tables, those of 212 and more from the second, and the texture slot falls back to the row's
// first loaded variant.
class UnitModelDatabaseTest : public CUnitBattleFixture {
protected:
    // Marks of the last row of the first tables and of the first row of the second ones.
    static constexpr std::int32_t kLastFirstId = CGameDatabase::kSecondTableFirstId - 1;
    // Neighbouring ids, 211 and 212, whose rows come from different pairs of tables.
    static constexpr std::int32_t kFirstSecondId = CGameDatabase::kSecondTableFirstId;
    static constexpr std::uint16_t kFirstWidth = 71;
    static constexpr std::uint16_t kSecondWidth = 93;
    static constexpr std::uint16_t kFirstKind = 5;
    static constexpr std::uint16_t kSecondKind = 6;
    // Both rows' three texture variants start at their own slot.
    static constexpr std::uint32_t kFirstTextureBase = 300;
    // The ranges 300 to 302 and 400 to 402 do not overlap, so a slot number alone tells which
    // table's row was used. 303 and 403 stay free for the slot just past the variants.
    static constexpr std::uint32_t kSecondTextureBase = 400;
    static constexpr std::uint16_t kVariants = 3;

    UnitModelDatabaseTest() : CUnitBattleFixture("unit_model_database_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        using Files = SGameDatabaseFiles;
        using C = SCharacterRowLayout;
        // One row for each id below the boundary, so the first tables end exactly at kLastFirstId.
        // The second tables hold two rows, for ids 212 and 213.
        content::CDatabaseFileWriter firstCharacters = content::CharacterTableWriter(kFirstSecondId);
        content::CDatabaseFileWriter firstTypes = content::UnitTypeTableWriter(kFirstSecondId);
        content::CDatabaseFileWriter secondCharacters = content::CharacterTableWriter(2);
        content::CDatabaseFileWriter secondTypes = content::UnitTypeTableWriter(2);
        content::SUnitTypeRows type;
        type.width = kFirstWidth;
        type.kind = static_cast<std::int16_t>(kFirstKind);
        content::PutUnitType(firstCharacters, firstTypes, kLastFirstId, type);
        type.width = kSecondWidth;
        type.kind = static_cast<std::int16_t>(kSecondKind);
        // Rows of the second tables count from the boundary, so id 212 is row 0, the same row that
        // gets its texture fields below.
        content::PutUnitType(secondCharacters, secondTypes, kFirstSecondId - CGameDatabase::kSecondTableFirstId, type);
        firstCharacters.SetU32(kLastFirstId, C::kTextureBase, kFirstTextureBase);
        firstCharacters.SetU16(kLastFirstId, C::kVariantCount, kVariants);
        secondCharacters.SetU32(0, C::kTextureBase, kSecondTextureBase);
        secondCharacters.SetU16(0, C::kVariantCount, kVariants);
        files[Files::kCharacterA1] = {firstCharacters.Image(), false};
        files[Files::kCharacterB1] = {firstTypes.Image(), false};
        files[Files::kCharacterA2] = {secondCharacters.Image(), false};
        files[Files::kCharacterB2] = {secondTypes.Image(), false};
        // Reads the database from the four files set above, so they have to be in place first.
        LoadDatabase();
        if (HasFatalFailure()) return;
        CGameSystemManager* system = CreateGameSystemManager(&heap);
        ASSERT_NE(system, nullptr);
        // The manager only borrows the database here. TearDown takes the pointer away again before
        // the manager is released.
        system->database = GetGameDatabase();
        system->texturePool = CTextureResourcePool::Create(&heap, &heap, &system->loaderContext);
        ASSERT_NE(system->texturePool, nullptr);
    }

    void TearDown() override {
        if (CGameSystemManager* system = GetGameSystemManager()) {
            // The slots and the database are the test's: nothing for the manager to unload or release.
            for (std::uint32_t slot : loaded) LoadSlot(slot, false);
            system->database = nullptr;
        }
        ReleaseGameSystemManager();
        CUnitBattleFixture::TearDown();
    }

    // A texture slot standing loaded (its one set is never drawn here) or unloaded.
    void LoadSlot(std::uint32_t slot, bool on) {
        STextureSlot* record = GetGameSystemManager()->texturePool->GetSlotForLoad(static_cast<std::int32_t>(slot));
        ASSERT_NE(record, nullptr);
        // A count of 1 and a non-null array make the slot stand loaded, although the array's one
        // entry is null.
        record->textureCount = on ? 1 : 0;
        record->textures = on ? noTextures : nullptr;
        // Only loading is recorded. TearDown walks this list while calling LoadSlot with false,
        // and adding to the vector there would invalidate its loop. A slot listed twice is just
        // unloaded twice.
        if (on) loaded.push_back(slot);
    }

    static std::uint16_t Width(const std::uint8_t* characterRow) {
        return zuno::LoadU16(characterRow + SCharacterRowLayout::kWidth);
    }
    static std::uint16_t Kind(const std::uint8_t* typeRow) { return zuno::LoadU16(typeRow + SUnitTypeRowLayout::kKind); }

    zuno::CDX9TexContext* noTextures[1] = {};
    std::vector<std::uint32_t> loaded;
    CUnitModel model;
};

TEST_F(UnitModelDatabaseTest, IdsFrom212TakeTheSecondTablesRows) {
    model.SetModelIds(kLastFirstId, 0);
    ASSERT_NE(model.characterRow, nullptr);
    ASSERT_NE(model.modelRow, nullptr);
    EXPECT_EQ(Width(model.characterRow), kFirstWidth);
    EXPECT_EQ(Kind(model.modelRow), kFirstKind);
    // The same holder moves straight on to another id, so both row pointers have to be replaced
    // and not just filled in when empty.
    model.SetModelIds(kFirstSecondId, 0);
    ASSERT_NE(model.characterRow, nullptr);
    ASSERT_NE(model.modelRow, nullptr);
    EXPECT_EQ(Width(model.characterRow), kSecondWidth);
    EXPECT_EQ(Kind(model.modelRow), kSecondKind);
    // Past the second tables' rows: no row at all.
    model.SetModelIds(kFirstSecondId + 2, 0);
    // Id 214 would be row 2 of tables with rows 0 and 1. The pointers left by the previous id must
    // be cleared and not kept.
    EXPECT_EQ(model.characterRow, nullptr);
    EXPECT_EQ(model.modelRow, nullptr);
}

TEST_F(UnitModelDatabaseTest, AnUnloadedVariantFallsBackToTheRowsFirstLoadedOne) {
    struct {
        std::int32_t id;
        std::int16_t variant;
        std::vector<std::uint32_t> loadedVariants;
        std::int32_t slot;
    } cases[] = {
        {kLastFirstId, 2, {0, 1, 2}, kFirstTextureBase + 2},  // loaded: its own slot
        {kLastFirstId, 2, {1}, kFirstTextureBase + 1},        // the first loaded one
        {kFirstSecondId, 0, {2}, kSecondTextureBase + 2},     // the same in the second tables
        {kFirstSecondId, 1, {}, kSecondTextureBase + 2},      // none loaded: the last one tried
        {kFirstSecondId, -1, {1, 2}, kSecondTextureBase + 1}, // no variant asked for: the first loaded
    };
    for (const auto& c : cases) {
        const std::uint32_t base = c.id == kLastFirstId ? kFirstTextureBase : kSecondTextureBase;
        // Undoes what an earlier case loaded. The loop includes kVariants itself, so the slot past
        // the row's variants is cleared too before it is loaded again below.
        for (std::uint32_t v = 0; v <= kVariants; ++v) LoadSlot(base + v, false);
        for (std::uint32_t v : c.loadedVariants) LoadSlot(base + v, true);
        // A slot past the row's variants is never taken, loaded or not.
        LoadSlot(base + kVariants, true);
        // Two cases in a row expect slot 402, so a value left over from the first could pass for
        // the result of the second.
        model.textureSlot = -1;
        // For id 211 and variant 2 with only variant 1 loaded, slot 302 is not loaded, so the
        // row's slots are tried from 300 on and 301 is taken.
        model.SetModelIds(c.id, c.variant);
        EXPECT_EQ(model.textureSlot, c.slot) << c.id << " variant " << c.variant;
    }
}

}  // namespace
