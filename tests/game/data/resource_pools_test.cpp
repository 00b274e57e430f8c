/*
 * Exercises the motion, model, texture, model pair and character resource pools against sample
 * content built in memory. The tests put files into archives first, then call LoadPools, then
 * queue slots with Request and run a phase with LoadRequested, and look at the slots and at what
 * is still held on the memory pools. Two doubles stand between the pools and the real work: one
 * replaces the factory that makes models and textures, the other replaces a pool's whole loader.
 * Many tests end by comparing pool 8 with the level noted after setup, so a leaked model or motion
 * shows up as a failure.
 */
#include "game/data/resource_pools.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/content_index_format.h"
#include "app/dlc_registry.h"
#include "app/game_object.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_data.h"
#include "engine/scene/motion_data.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/stage/scene_render_settings.h"
#include "tests/support/content_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/model_writer.h"
#include "tools/content/motion_mask_writer.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/unit_effect_definition_writer.h"

namespace {

// Makes models as the render settings would, notes every call and fails the call numbered failAt.
class CModelFactoryDouble : public IModelFactory {
public:
    // The counter goes up before the comparison, so calls are numbered from 1 and the default
    // failAt of 0 fails none. Models are allocated from pool 8, the pool that LeftOnPool8
    // measures, so a model that is not freed is noticed.
    zuno::CModelData* CreateModel(const void* bytes, std::uint32_t size) override {
        ++modelCalls;
        if (modelCalls == failAt) return nullptr;
        return zuno::LoadModelDataFromMemory(bytes, size, GetPool(8));
    }
    // Notes the option and makes nothing, so a texture slot loaded through this double cannot
    // succeed; tests read textureOptions to see how far a load got.
    zuno::CDX9TexContext* CreateTexture(const void*, std::uint32_t, std::uint32_t option) override {
        textureOptions.push_back(option);
        return nullptr;
    }

    int modelCalls = 0;
    int failAt = 0;
    std::vector<std::uint32_t> textureOptions;
};

// Loads what its table says and notes the order; fails the slot it is told to.
class CScriptedLoader : public CResourceLoader {
public:
    // The slot is noted before the failure check, so a failed slot also appears in loaded. The
    // flags are stored as the texture count, which lets a test read back which flags reached the
    // loader. The record points at this loader's own marker, so the loader has to outlive the
    // slots it filled.
    int Load(std::int32_t slot, void* record, IModelFactory*, std::uint32_t flags) override {
        loaded.push_back(slot);
        if (slot == failing) return 0;
        auto* texture = static_cast<STextureSlot*>(record);
        texture->textureCount = static_cast<std::int32_t>(flags);
        texture->textures = &marker;
        return 1;
    }
    // Casts the record to a texture slot as Load does, so this loader fits the texture pool alone.
    void Unload(std::int32_t slot, void* record) override {
        unloaded.push_back(slot);
        static_cast<STextureSlot*>(record)->textureCount = 0;
    }

    std::int32_t failing = -1;
    zuno::CDX9TexContext* marker = nullptr;
    std::vector<std::int32_t> loaded;
    std::vector<std::int32_t> unloaded;
};

class ResourcePoolsTest : public CContentFixture {
protected:
    ResourcePoolsTest() : CContentFixture("rp_") {}

    // The manager with its five pools over the sample database.
    void LoadPools() {
        // A fatal assertion inside Load returns from Load only, so the failure is checked here
        // before manager is used.
        Load();
        if (HasFatalFailure()) return;
        manager->database = GetGameDatabase();
        manager->motionPool = CMotionResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->modelPool = CModelResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->texturePool = CTextureResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->modelPairPool = CModelPairPool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        manager->characterPool =
            CCharacterResourcePool::Create(GetPool(1), GetPool(8), &manager->loaderContext);
        // Only the last pool is asserted here; the tests use the other four without a check of
        // their own.
        ASSERT_NE(manager->characterPool, nullptr);
        // Taken after the pools exist, so whatever their creation and the database tables hold on
        // pool 8 is part of the baseline and not counted as a leftover.
        tableBytes = GetPool(8)->BytesInUse();
    }

    // What the loads left on the loader's pool beyond the database tables.
    std::int32_t LeftOnPool8() const { return GetPool(8)->BytesInUse() - tableBytes; }

    // Takes back the pointers this fixture lent to the manager before the base class shuts it
    // down. The mask pointer is cleared only if it is still the fixture's own buffer, so a table
    // set by other code is left in place.
    void TearDown() override {
        if (manager != nullptr) {
            if (manager->motionMaskTable == mask.data()) manager->motionMaskTable = nullptr;
            manager->database = nullptr;
        }
        // The manager's shutdown unloads and frees the pools.
        CContentFixture::TearDown();
    }

    // The image is kept in a member because the manager receives a bare pointer, while the writer
    // may be a temporary that is gone after the call. A second call may move the buffer, so
    // pointer and size are set again together.
    void UseMotionMask(const content::CMotionMaskWriter& writer) {
        mask = writer.Image();
        manager->motionMaskTable = mask.data();
        manager->motionMaskSize = static_cast<std::uint32_t>(mask.size());
    }

    // An effect manager, not started, with an empty unit effect definition table on pool 1 that its
    // release frees.
    static CUnitEffectDefinitionTable* GiveEffectManagerDefinitions() {
        CEffectManager* effects = CreateEffectManager(GetPool(1));
        if (effects == nullptr) return nullptr;
        // The manager is not started, so its allocator is set by hand to the pool the table comes
        // from.
        effects->effectAllocator = GetPool(1);
        effects->definitions = NewGameObject<CUnitEffectDefinitionTable>(GetPool(1));
        // The table is handed to the manager before Init runs, so a table whose Init fails still
        // has an owner. Callers get null for each failure and assert on it.
        if (effects->definitions == nullptr || effects->definitions->Init(GetPool(1)) == 0) return nullptr;
        return effects->definitions;
    }

    CModelFactoryDouble factory;
    std::vector<std::uint8_t> mask;
    std::int32_t tableBytes = 0;
};

// Unit type t's definitions are file kFirstDefinitionFile + t.
constexpr std::uint32_t kFirstDefinitionFile = 5217;

// Copies the four bytes, so the target needs no alignment; the caller must make sure that four
// bytes are there.
void PutU32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// ---- requests and phases ----------------------------------------------------------------------------------

TEST_F(ResourcePoolsTest, ARepeatedRequestKeepsItsFlagsOrMergesThemByPool) {
    LoadPools();
    manager->texturePool->Request(40, 0x1);
    manager->texturePool->Request(40, 0x100);
    manager->modelPool->Request(40, 0x1);
    manager->modelPool->Request(40, 0x100);
    // In both pools the second request adds no entry. The texture pool keeps the first flags, 0x1,
    // while the model pool combines them: 0x1 | 0x100 = 0x101.
    ASSERT_EQ(manager->texturePool->GetRequestCount(), 1);
    EXPECT_EQ(manager->texturePool->GetRequestFlags(0), 0x1u);
    ASSERT_EQ(manager->modelPool->GetRequestCount(), 1);
    EXPECT_EQ(manager->modelPool->GetRequestFlags(0), 0x101u);
}

TEST_F(ResourcePoolsTest, RequestsOutsideThePoolOrPastAFullListAreDropped) {
    LoadPools();
    CModelPairPool* pairs = manager->modelPairPool;
    pairs->Request(-1, 0);
    pairs->Request(2, 0);
    EXPECT_EQ(pairs->GetRequestCount(), 0);
    CMotionResourcePool* motions = manager->motionPool;
    // One request for each slot fills the list completely, so the request after the loop has no
    // room left, whatever slot it names.
    for (std::int32_t slot = 0; slot < CMotionResourcePool::kSlotCount; ++slot) motions->Request(slot, 0);
    EXPECT_EQ(motions->GetRequestCount(), CMotionResourcePool::kSlotCount);
    motions->Request(89, 0);
    EXPECT_EQ(motions->GetRequestCount(), CMotionResourcePool::kSlotCount);
}

TEST_F(ResourcePoolsTest, SortingOrdersBySlotAndMovesTheFlags) {
    LoadPools();
    CTextureResourcePool* textures = manager->texturePool;
    const std::int32_t slots[] = {9, 3, 700, 0, 5};
    // The flags are twice the slot number, so after sorting each entry can be checked against its
    // own slot: 700 must still carry 1400. Sorting the slots without their flags would break the
    // pairs.
    for (const std::int32_t slot : slots) textures->Request(slot, static_cast<std::uint32_t>(slot) * 2);
    textures->SortRequests();
    const std::int32_t sorted[] = {0, 3, 5, 9, 700};
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(textures->GetRequestSlot(i), sorted[i]);
        EXPECT_EQ(textures->GetRequestFlags(i), static_cast<std::uint32_t>(sorted[i]) * 2);
    }
}

TEST_F(ResourcePoolsTest, AFailingSlotStopsItsPhaseAndKeepsTheRest) {
    LoadPools();
    CTextureResourcePool* textures = manager->texturePool;
    CScriptedLoader loader;
    loader.failing = 5;
    textures->Request(1, 11);
    textures->Request(5, 15);
    textures->Request(3, 13);
    // Sorting turns 1, 5, 3 into 1, 3, 5, so the failing slot comes last and the two before it are
    // already loaded when the phase stops.
    textures->SortRequests();
    textures->SetOverrideLoader(&loader);
    EXPECT_EQ(textures->LoadRequested(&factory), 0);
    EXPECT_EQ(loader.loaded, (std::vector<std::int32_t>{1, 3, 5}));
    EXPECT_EQ(textures->IsSlotLoaded(3), 1);
    EXPECT_EQ(textures->IsSlotLoaded(5), 0);
    // A failed phase keeps the whole list, the loaded slots 1 and 3 included, so it can be run
    // again.
    EXPECT_EQ(textures->GetRequestCount(), 3);

    // The next phase skips what is loaded; success empties the list and drops the override.
    loader.failing = -1;
    loader.loaded.clear();
    EXPECT_EQ(textures->LoadRequested(&factory), 1);
    EXPECT_EQ(loader.loaded, (std::vector<std::int32_t>{5}));
    // The count is the flags given to the loader, so 15 shows that slot 5's flags survived the
    // failed phase.
    EXPECT_EQ(textures->GetSlot(5)->textureCount, 15);
    EXPECT_EQ(textures->GetRequestCount(), 0);
    // With the override gone, slot 7 goes to the default loader, and the scripted loader's list
    // must stay as it was.
    textures->Request(7, 0);
    textures->LoadRequested(&factory);
    EXPECT_EQ(loader.loaded, (std::vector<std::int32_t>{5}));

    // The override was dropped by the successful phase, yet the scripted loader still gets the
    // unload: a slot is released through the loader that filled it.
    textures->ReleaseSlot(3);
    EXPECT_EQ(loader.unloaded, (std::vector<std::int32_t>{3}));
    // ReleaseAll passes over a pinned slot, so only 5 joins the unloaded list and slot 1 stays
    // loaded.
    textures->GetSlotForLoad(1)->pinned = 1;
    textures->ReleaseAll();
    EXPECT_EQ(loader.unloaded, (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(textures->IsSlotLoaded(1), 1);
    // Slot 1 has to go now, because its unload calls the scripted loader and that object ends with
    // this test, before TearDown releases the pools.
    textures->GetSlotForLoad(1)->pinned = 0;
    textures->ReleaseAll();
}

TEST_F(ResourcePoolsTest, AResetDefaultLoaderLoadsNothing) {
    LoadPools();
    manager->texturePool->ResetDefaultLoader();
    STextureSlot record = {};
    EXPECT_EQ(manager->texturePool->GetDefaultLoader().Load(0, &record, &factory, 0), 0);
    // Resetting the manager's pools gives the default loader its context back and points the
    // context's kind table at table 0 of the database.
    manager->ResetResourcePools();
    EXPECT_EQ(manager->texturePool->GetDefaultLoader().context, &manager->loaderContext);
    EXPECT_EQ(manager->loaderContext.characterKindTable, GetGameDatabase()->GetTable(CGameDatabase::kTable0));
}

// ---- model slots ------------------------------------------------------------------------------------------

TEST_F(ResourcePoolsTest, ModelFlagsChooseTheParts) {
    const std::vector<std::uint8_t> part = content::WriteModel();
    // Model slot n is file 745 + n. The fourth part is empty, so its place must stay null whatever
    // the flags ask for.
    archives[745 + 40] = {content::WriteModelFile({7, 8, 9}, {part, part, part, {}, part}), false};
    LoadPools();
    // Each flag bit selects the part with its number: 0x0005 is bits 0 and 2, and 0x0012 is bits 1
    // and 4. Flags of 0 select every part, the same result as 0xFFFF.
    const struct {
        std::uint32_t flags;
        std::vector<bool> loaded;
    } cases[] = {
        {0x0005, {true, false, true, false, false}},
        {0xFFFF, {true, true, true, false, true}},
        {0x0000, {true, true, true, false, true}},
        {0x0012, {false, true, false, false, true}},
    };
    for (const auto& c : cases) {
        manager->modelPool->Request(40, c.flags);
        ASSERT_EQ(manager->modelPool->LoadRequested(&factory), 1);
        const SModelSlot* slot = manager->modelPool->GetSlot(40);
        ASSERT_TRUE(slot->IsLoaded()) << c.flags;
        // The count covers all five places, including the parts that were not selected or are
        // empty, so part numbers do not shift.
        ASSERT_EQ(slot->modelCount, 5);
        EXPECT_EQ(slot->infoCount, 3);
        EXPECT_EQ(slot->info[2], 9u);
        for (std::size_t j = 0; j < c.loaded.size(); ++j) {
            EXPECT_EQ(slot->models[j] != nullptr, c.loaded[j]) << c.flags << " part " << j;
            if (slot->models[j] != nullptr) {
                EXPECT_EQ(slot->models[j]->firstMaterialFlags & 1, 1u);
            }
        }
        // A phase skips slots that are already loaded, so without this release the next case would
        // see the parts of the previous one.
        manager->modelPool->ReleaseSlot(40);
    }
    EXPECT_EQ(LeftOnPool8(), 0);
}

TEST_F(ResourcePoolsTest, AModelRowUpTo211LoadsItsEffectDefinitions) {
    const std::vector<std::uint8_t> part = content::WriteModel();
    archives[745 + 211] = {content::WriteModelFile({}, {part}), false};
    archives[745 + 212] = {content::WriteModelFile({}, {part}), false};
    content::UnitEffectDefinitionEntry entry;
    entry.effectRow = 5;
    // Both entries carry the same effect row and still count as two. Row 212 gets a model file but
    // no definition file, and its load must succeed all the same.
    archives[kFirstDefinitionFile + 211] = {content::WriteUnitEffectDefinitionFile({entry, entry}), false};
    LoadPools();
    CUnitEffectDefinitionTable* definitions = GiveEffectManagerDefinitions();
    ASSERT_NE(definitions, nullptr);
    manager->modelPool->Request(211, 0);
    manager->modelPool->Request(212, 0);
    ASSERT_EQ(manager->modelPool->LoadRequested(&factory), 1);
    // The definitions of row r are in entry r + 1, so row 211 fills entry 212.
    EXPECT_EQ(definitions->GetEntry(212)->count, 2);
    // Walks the whole table, so definitions built for row 212 would be found in whichever entry
    // they landed.
    int built = 0;
    for (std::int32_t i = 0; i < definitions->GetCount(); ++i)
        built += definitions->GetEntry(i)->IsEmpty() ? 0 : 1;
    EXPECT_EQ(built, 1) << "row 212 has no definition set";
}

TEST_F(ResourcePoolsTest, APartThatCannotBeMadeLeavesTheSlotEmptyWithoutFailing) {
    const std::vector<std::uint8_t> part = content::WriteModel();
    archives[745 + 3] = {content::WriteModelFile({}, {part, part, part}), false};
    LoadPools();
    // Two models are already made when the third is refused. The slot must give both back, which
    // the check of pool 8 at the end proves.
    factory.failAt = 3;
    manager->modelPool->Request(3, 0);
    // A refused model is not a load error: the phase reports success and the slot simply counts as
    // not loaded.
    EXPECT_EQ(manager->modelPool->LoadRequested(&factory), 1);
    EXPECT_EQ(manager->modelPool->IsSlotLoaded(3), 0);
    EXPECT_EQ(factory.modelCalls, 3);
    EXPECT_EQ(LeftOnPool8(), 0);
}

TEST_F(ResourcePoolsTest, MalformedModelFilesFailTheSlot) {
    // In this image word 0 is the part count, the word at 4 the place of the info block, the word
    // at 8 the place of the first part, and the info block at 16 starts with its own count. The
    // cases overwrite one of these words each.
    const std::vector<std::uint8_t> good = content::WriteModelFile({1, 2}, {content::WriteModel()});
    // An info count of 200 is within the limit of 256, so that case can fail only on the file's
    // size: 200 words take 800 bytes. The count of 257 breaks the limit itself.
    const struct {
        std::string what;
        std::uint32_t at;
        std::uint32_t value;
    } cases[] = {
        {"part count past the file", 0, 100},  {"no count", 0, 0},
        {"info block past the file", 4, 4096}, {"info count above 256", 16, 257},
        {"info words past the file", 16, 200}, {"part past the file", 8, 4096},
    };
    std::uint32_t slot = 10;
    for (const auto& c : cases) {
        // Each case damages its own copy and gets its own slot, from 10 up, so one bad word cannot
        // hide another. The files are added before LoadPools, hence the second loop for the
        // loading.
        std::vector<std::uint8_t> bad = good;
        PutU32(bad.data() + c.at, c.value);
        archives[745 + slot++] = {bad, false};
    }
    LoadPools();
    slot = 10;
    for (const auto& c : cases) {
        manager->modelPool->Request(static_cast<std::int32_t>(slot), 0);
        EXPECT_EQ(manager->modelPool->LoadRequested(&factory), 0) << c.what;
        EXPECT_EQ(manager->modelPool->IsSlotLoaded(static_cast<std::int32_t>(slot)), 0) << c.what;
        // A failed phase keeps its requests, so without this the next phase would meet the old bad
        // slot first and the new case would not be tested.
        manager->modelPool->ClearRequests();
        ++slot;
    }
    EXPECT_EQ(LeftOnPool8(), 0);
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
}

// ---- motion slots -----------------------------------------------------------------------------------------

TEST_F(ResourcePoolsTest, MotionEntriesByTagAndSharedMotions) {
    // Time is the second value divided by the first: 60 / 30 gives 2.0 seconds, and 90 / 60 gives
    // 1.5. The fourth value is 8 in one and 8200 in the other, and the two load as kinds 1 and 2.
    content::SMotionA2 shortMotion{30.0f, 60, 1, 8, 1};
    content::SMotionA2 longMotion{60.0f, 90, 1, 8200, 1};
    // Motion slot n is file 1390 + n. The pack holds one motion of the first format, an empty
    // place stored as offset 0, two of the second format and one with an unknown tag.
    archives[1390 + 4] = {content::WriteMotionPack({content::WriteMotionA1(content::MotionA1Head(2.0f, 80)),
                                                    {},
                                                    content::WriteMotionA2(shortMotion),
                                                    content::WriteMotionA2(longMotion),
                                                    {'X', 'Y', 'Z', 'W'}}),
                          false};
    LoadPools();
    manager->motionPool->Request(4, 0);
    ASSERT_EQ(manager->motionPool->LoadRequested(&factory), 1);
    const SMotionSlot* slot = manager->motionPool->GetSlot(4);
    ASSERT_TRUE(slot->IsLoaded());
    ASSERT_EQ(slot->motionCount, 5);
    const SMotionEntry* entries = slot->entries;
    EXPECT_EQ(entries[0].kind, 0);
    // The first format's time is its stored length, shortened to stay inside the last segment.
    EXPECT_FLOAT_EQ(entries[0].time, 2.0f - 1.1920929e-5f);
    EXPECT_EQ(entries[0].size, 80);
    EXPECT_NE(entries[0].header, nullptr);
    // Offset 0 shares motion 0 with one more reference.
    EXPECT_EQ(entries[1].motion, entries[0].motion);
    EXPECT_EQ(entries[0].motion->GetRefCount(), 2);
    EXPECT_EQ(entries[2].kind, 1);
    EXPECT_FLOAT_EQ(entries[2].time, 2.0f);
    // Works out to 79 & ~15 = 64 here and to 63 & ~15 = 48 for entry 3.
    EXPECT_EQ(entries[2].size, (64 - 44 + 59) & ~15);
    EXPECT_EQ(entries[2].header, nullptr);
    EXPECT_EQ(entries[3].kind, 2);
    EXPECT_FLOAT_EQ(entries[3].time, 1.5f);
    EXPECT_EQ(entries[3].size, (48 - 44 + 59) & ~15);
    // An unknown tag does not fail the slot: its entry stays without a motion, with time 1.0 and
    // size 0.
    EXPECT_EQ(entries[4].motion, nullptr);
    EXPECT_FLOAT_EQ(entries[4].time, 1.0f);
    EXPECT_EQ(entries[4].size, 0);
    // Motion 0 is held by two entries, so the release must drop both references before its memory
    // returns to pool 8.
    manager->motionPool->ReleaseAll();
    EXPECT_EQ(LeftOnPool8(), 0);
}

TEST_F(ResourcePoolsTest, MotionMasksAndTheFirst500ChooseTheMotions) {
    std::vector<std::vector<std::uint8_t>> motions(502);
    // The four real motions differ in size, so the size of an entry tells which motion it ended up
    // with. The other 498 places are empty.
    motions[0] = content::WriteMotionA1(content::MotionA1Head(1.0f, 16));
    motions[1] = content::WriteMotionA1(content::MotionA1Head(1.0f, 32));
    motions[2] = content::WriteMotionA1(content::MotionA1Head(1.0f, 48));
    motions[501] = content::WriteMotionA1(content::MotionA1Head(1.0f, 64));
    archives[1390 + 6] = {content::WriteMotionPack(motions), false};
    LoadPools();
    content::CMotionMaskWriter masks(502);
    masks.SetMask(0, 6, 0x1);
    masks.SetMask(1, 6, 0x2);
    masks.SetMask(2, 6, 0x3);
    masks.SetMask(501, 6, 0x1);
    UseMotionMask(masks);
    // The low flag bits are matched against each motion's mask, and 0 there means no choice by
    // mask. With flags 0x1, motion 1 has mask 0x2 and is passed over, so it shares motion 0 and
    // shows 16. With 0x2, motion 0 is itself passed over, so motions 0 and 501 both show 0. Flag
    // 0x10000 limits the load to the first 500 motions, so 501 shares motion 0.
    const struct {
        std::uint32_t flags;
        std::uint16_t sizes[4];  // motions 0, 1, 2 and 501; 16 where motion 0 is shared
    } cases[] = {
        {0x00000000, {16, 32, 48, 64}},
        {0x00000002, {0, 32, 48, 0}},
        {0x00000001, {16, 16, 48, 64}},
        {0x00010000, {16, 32, 48, 16}},
    };
    for (const auto& c : cases) {
        manager->motionPool->Request(6, c.flags);
        ASSERT_EQ(manager->motionPool->LoadRequested(&factory), 1) << c.flags;
        const SMotionEntry* entries = manager->motionPool->GetSlot(6)->entries;
        const std::uint32_t checked[] = {0, 1, 2, 501};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(entries[checked[i]].size, c.sizes[i]) << c.flags << " motion " << checked[i];
        manager->motionPool->ReleaseSlot(6);
    }
    EXPECT_EQ(LeftOnPool8(), 0);
}

TEST_F(ResourcePoolsTest, MalformedMotionPacksFailTheSlot) {
    archives[1390 + 1] = {content::WriteMotionPack({content::WriteMotionA1(content::MotionA1Head(1.0f, 16)),
                                                    content::WriteMotionA1(content::MotionA1Head(1.0f, 16))}),
                          false};
    std::vector<std::uint8_t> outside =
        content::WriteMotionPack({content::WriteMotionA1(content::MotionA1Head(1.0f, 16))});
    // The word at 4 is the place of the first motion; 4096 lies beyond this small pack.
    PutU32(outside.data() + 4, 4096);
    archives[1390 + 2] = {outside, false};
    std::vector<std::uint8_t> counted =
        content::WriteMotionPack({content::WriteMotionA1(content::MotionA1Head(1.0f, 16))});
    // Word 0 is the motion count, and the pack has no room for 1000 offsets.
    PutU32(counted.data(), 1000);
    archives[1390 + 3] = {counted, false};
    LoadPools();
    // A one-motion mask table holds no mask for motion 1.
    UseMotionMask(content::CMotionMaskWriter(1));
    // Slot 1 needs a low flag bit, since the mask table is not consulted without one. The others
    // use 0, so the short mask table plays no part in their failure. Slot 60 has no file in this
    // test.
    const struct {
        std::int32_t slot;
        std::uint32_t flags;
    } cases[] = {{1, 0x1}, {2, 0}, {3, 0}, {60, 0}};
    for (const auto& c : cases) {
        manager->motionPool->Request(c.slot, c.flags);
        EXPECT_EQ(manager->motionPool->LoadRequested(&factory), 0) << c.slot;
        EXPECT_EQ(manager->motionPool->IsSlotLoaded(c.slot), 0) << c.slot;
        manager->motionPool->ClearRequests();
    }
    EXPECT_EQ(LeftOnPool8(), 0);
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
}

// ---- texture and pair slots -------------------------------------------------------------------------------

TEST_F(ResourcePoolsTest, TextureSlotsLoadTheirFilesWithTheOptionByte) {
    archives[1479 + 20] = {content::WritePoolTexture(), false};
    archives[2194] = {content::WritePoolTexture(), false};
    LoadPools();
    // Only the low byte of the flags reaches the factory as the option: of 0x30102 it receives
    // 0x02.
    manager->texturePool->Request(20, (3u << 16) | 0x102);
    manager->texturePool->Request(713, 0);
    // The double makes no texture: the slot fails and keeps nothing.
    EXPECT_EQ(manager->texturePool->LoadRequested(&factory), 0);
    // A single option shows that the phase stopped at slot 20 and did not go on to 713.
    EXPECT_EQ(factory.textureOptions, (std::vector<std::uint32_t>{0x02}));
    EXPECT_EQ(LeftOnPool8(), 0);
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
    // A missing file fails as well.
    manager->texturePool->ClearRequests();
    manager->texturePool->Request(21, 0);
    EXPECT_EQ(manager->texturePool->LoadRequested(&factory), 0);
    // The count has not grown, so the load of the missing file ended before the factory was asked.
    EXPECT_EQ(factory.textureOptions.size(), 1u);
}

TEST_F(ResourcePoolsTest, PairSlotsMakeTheirModels) {
    const std::vector<std::uint8_t> part = content::WriteModel();
    archives[1373] = {content::WriteModelPairFile({}, {part, {}, part}), false};
    LoadPools();
    manager->modelPairPool->Request(0, 0);
    ASSERT_EQ(manager->modelPairPool->LoadRequested(&factory), 1);
    const SModelPairSlot* slot = manager->modelPairPool->GetSlot(0);
    // The empty middle part still takes up a pair, so the places of the models match the file.
    ASSERT_EQ(slot->pairCount, 3);
    EXPECT_NE(slot->pairs[0].model, nullptr);
    EXPECT_EQ(slot->pairs[1].model, nullptr);
    EXPECT_NE(slot->pairs[2].model, nullptr);
    EXPECT_EQ(slot->pairs[0].texture, nullptr);
    // The file names no textures, so the factory must not be asked for one; this double would
    // answer null.
    EXPECT_TRUE(factory.textureOptions.empty());
}

TEST_F(ResourcePoolsTest, ARowThatAPackageInstallsLoadsFromThePackage) {
    content::CContentPackageWriter package;
    package.SetEntry(20, content::WriteModelFile({5}, {content::WriteModel()}));
    WritePackage("COS_003_039_003_273.bin", package.Image());
    // Unused entries hold row 0xFFFF and -1 in both other fields; only entry 0 names a real row.
    std::vector<SIndexEntry> index(kIndexCapacity, SIndexEntry{0xFFFF, -1, -1});
    // Maps row 50 to entry 20 of package 3, the entry written above.
    index[0] = {50, 3, 20};
    archives[kContentIndexFileId] = {ContentIndex(index), false};
    LoadPools();
    // Scanning comes before the requests, so the registry knows the package when row 50 is looked
    // up.
    ASSERT_EQ(registry->Scan(), 1);
    CUnitEffectDefinitionTable* definitions = GiveEffectManagerDefinitions();
    ASSERT_NE(definitions, nullptr);
    manager->modelPool->Request(50, 0);
    ASSERT_EQ(manager->modelPool->LoadRequested(&factory), 1);
    const SModelSlot* slot = manager->modelPool->GetSlot(50);
    ASSERT_TRUE(slot->IsLoaded());
    // The test adds no archive file for row 50, so the info word 5 can only come from the package.
    EXPECT_EQ(slot->info[0], 5u);
    // A row from a package brings no effect definitions of its own.
    EXPECT_TRUE(definitions->GetEntry(51)->IsEmpty());
    // A texture named by the same row reads the package too: the entry is a model file, not a texture.
    manager->texturePool->Request(9, 50u << 16);
    EXPECT_EQ(manager->texturePool->LoadRequested(&factory), 0);
    // One call to the factory shows that the package entry was found and read; the failure came
    // only from the null texture.
    EXPECT_EQ(factory.textureOptions.size(), 1u);
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
}

TEST_F(ResourcePoolsTest, TheSampleTreeLoadsTheSharedRowsMotionSetsAndSharedKind) {
    content::AddSamplePoolFiles(archives);
    content::AddSampleCharacterActions(archives);
    LoadPools();
    zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
    CSceneRenderSettings settings;
    settings.engineAllocator = GetPool(8);
    CSceneModelFactory sceneFactory(&settings);

    // Run before any request, so the phases below start from default loaders with their context in
    // place.
    manager->ResetResourcePools();
    manager->RequestSharedRows();
    manager->motionPool->Request(87, 0);
    manager->motionPool->Request(88, 0);
    manager->characterPool->Request(CCharacterResourcePool::kSharedSlot, 0);
    EXPECT_EQ(manager->modelPool->LoadRequested(&sceneFactory), 1);
    EXPECT_EQ(manager->texturePool->LoadRequested(&sceneFactory), 1);
    EXPECT_EQ(manager->motionPool->LoadRequested(&sceneFactory), 1);
    EXPECT_EQ(manager->characterPool->LoadRequested(&sceneFactory), 1);
    // The shared model rows run from 628 to 640 without 635, and the texture slot is 71 higher:
    // row 628 goes with slot 699, row 640 with 711.
    for (std::int32_t row = 628; row <= 640; ++row) {
        if (row == 635) continue;
        EXPECT_EQ(manager->modelPool->IsSlotLoaded(row), 1) << row;
        EXPECT_EQ(manager->texturePool->IsSlotLoaded(row + 71), 1) << row;
    }
    EXPECT_NE(manager->texturePool->GetSlot(699)->textures[0], nullptr);
    EXPECT_EQ(manager->motionPool->GetSlot(87)->entries[0].kind, 0);
    EXPECT_EQ(manager->motionPool->GetSlot(88)->entries[0].kind, 1);
    EXPECT_EQ(manager->characterPool->IsSlotLoaded(CCharacterResourcePool::kSharedSlot), 1);

    // A texture whose size word claims more than was loaded makes no texture.
    const std::vector<std::uint8_t> image = content::WritePoolTexture();
    EXPECT_EQ(CreateTextureFromImage(image.data(), static_cast<std::uint32_t>(image.size()) - 1, 0), nullptr);
    zuno::CDX9TexContext* texture =
        CreateTextureFromImage(image.data(), static_cast<std::uint32_t>(image.size()), 0);
    ASSERT_NE(texture, nullptr);
    texture->Release();

    // Textures and models made through the device have to go before it is released. TearDown would
    // release the pools too late, after the device is gone.
    manager->texturePool->ReleaseAll();
    manager->modelPool->ReleaseAll();
    device->Release();
}

// ---- file ids ---------------------------------------------------------------------------------------------

TEST_F(ResourcePoolsTest, CharacterImagesByIndex) {
    // Ids run on from 4813 for indexes 0 to 75, so 75 gives 4888. Index 76 and negative ones give
    // the no-image value instead of the id of some other file.
    EXPECT_EQ(GetCharacterImageFileId(0), 4813u);
    EXPECT_EQ(GetCharacterImageFileId(75), 4888u);
    EXPECT_EQ(GetCharacterImageFileId(76), kNoCharacterImage);
    EXPECT_EQ(GetCharacterImageFileId(-1), kNoCharacterImage);
}

}  // namespace
