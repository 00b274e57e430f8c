/*
 * Runs the effect resource loaders against archives built from sample effects and written to disk,
 * on a headless graphics device. Each slot test first edits the archive content in memory, then
 * calls StartReading, which writes it out and notes how much memory is in use; later edits would
 * not reach the files. The loaders share one array of slots, and the battle and stage loaders take
 * textures from slot 0, so their tests load the shared slot first. Release is checked through
 * empty slot fields and, in several tests, through memory use returning to the noted level. The
 * mask that selects effects is tested apart, without files or a device.
 */
#include "game/camera/effect_resource_slot.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "game/camera/effect_info_format.h"
#include "game/camera/effect_list_format.h"
#include "game/camera/effect_object_steps.h"
#include "game/camera/effect_resource_loader.h"
#include "game/camera/effect_set.h"
#include "game/camera/effect_texture_set.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/effect_list_writer.h"
#include "tools/content/sample_effects.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the value lowest byte first over four existing bytes: 0x10000 becomes 00 00 01 00. There
// is no bounds check, so at + 4 must not exceed the size.
void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The sample's two one-emitter effects: the fountain and the smoke.
std::vector<Bytes> TwoEffects() {
    // The samples keep their order, so the fountain becomes effect 0 and the smoke effect 1, which
    // the tests rely on when they index a slot.
    std::vector<Bytes> effects;
    for (const content::SampleEffect& effect : content::BuildSampleEffects()) {
        if (effect.name == "fountain" || effect.name == "smoke") effects.push_back(effect.file);
    }
    return effects;
}

constexpr std::int32_t kEventList = CFixedEffectLoader::kEventScene.list;
constexpr std::int32_t kEventInfo = CFixedEffectLoader::kEventScene.info;

class EffectResourceSlotTest : public CArchiveFixture {
protected:
    EffectResourceSlotTest() : CArchiveFixture("ers_") {}

    void SetUp() override {
        // Fills the archives in memory without writing them, so a test can still replace or add
        // entries before it calls StartReading.
        CArchiveFixture::SetUp();
        content::AddSampleEffectResources(archives);
        // Loader 4's files: its own list and info, textures and meshes.
        archives[kEventList] = {content::WriteEffectList(TwoEffects())};
        archives[kEventInfo] = {content::WriteEffectInfoFile({{0, 2}, {0x8, 255}})};
        archives[CFixedEffectLoader::kEventScene.data] = archives[content::kSampleSharedEffectTexturesId];
        archives[CFixedEffectLoader::kEventScene.extra] = archives[content::kSampleSharedEffectMeshesId];
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        const zuno::S_EFFECT_SYSTEM_PARAM system = {zuno::CEffectSystem::kGameParticlePoolSize};
        effects = zuno::CEffectSystem::Create(device, &system, &heap);
        ASSERT_NE(effects, nullptr);
        // The slots are given their allocator and effect system before any loader runs, as the
        // effects are created from these.
        for (CEffectResourceSlot& slot : slots) {
            slot.allocator = &heap;
            slot.effectSystem = effects;
        }
    }

    void TearDown() override {
        // The slots let go of their effects before the effect system is released, and the system
        // goes before its device. The null checks cover a SetUp that stopped at a failed ASSERT.
        for (CEffectResourceSlot& slot : slots) slot.Release();
        if (effects != nullptr) effects->Release();
        if (device != nullptr) device->Release();
        CArchiveFixture::TearDown();
        d3d9::ResetAdapterForTest();
    }

    // Must run after the last change to archives and before the first load. A failed ASSERT here
    // returns from this helper alone, not from the test that called it.
    void StartReading() {
        ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), archives));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        // The effect system was already created with this heap, so the level to return to is
        // measured here and not taken as zero.
        heapInUse = heap.BytesInUse();
        filesInUse = GetFileReadManager()->GetDefaultAllocator()->BytesInUse();
    }

    // The shared slot's textures and meshes, as start-up loads them.
    void LoadShared() { ASSERT_EQ(shared.Load(0), 1); }

    // Takes a slot as released when its count is zero and its effects, info, textures and meshes
    // are null. It does not look at lastFailure, which the bad input test reads after the release.
    void ExpectReleased(const CEffectResourceSlot& slot) {
        EXPECT_EQ(slot.effectCount, 0u);
        EXPECT_EQ(slot.effects, nullptr);
        EXPECT_EQ(slot.info, nullptr);
        EXPECT_EQ(slot.textureSet, nullptr);
        EXPECT_EQ(slot.meshContainer, nullptr);
    }

    content::ArchiveContent archives;
    zuno::CDX9GraphicsDevice* device = nullptr;
    CFailingAllocator heap{16 << 20};
    zuno::CEffectSystem* effects = nullptr;
    // Declared ahead of the loaders, which are built with a pointer to this array. Battle uses
    // slot 1, stage slot 2, character and event scene both slot 3, and the file loader slot 6, so
    // character and event scene cannot be loaded side by side.
    CEffectResourceSlot slots[CEffectResourceLoader::kSlotCount];
    CFixedEffectLoader shared{slots, CFixedEffectLoader::kShared, GetPool(1)};
    CBattleEffectLoader battle{slots};
    CStageEffectLoader stage{slots};
    CCharacterEffectLoader character{slots};
    CFixedEffectLoader eventScene{slots, CFixedEffectLoader::kEventScene};
    CFileEffectLoader byFile{slots};
    std::int32_t heapInUse = 0;
    std::int32_t filesInUse = 0;
};

TEST_F(EffectResourceSlotTest, BattleSlotIsListedThenLoadsWhatTheMaskSelectsWithTheSharedResources) {
    StartReading();
    LoadShared();
    ASSERT_NE(slots[0].textureSet, nullptr);
    ASSERT_NE(slots[0].meshContainer, nullptr);
    EXPECT_EQ(static_cast<CEffectTextureSet*>(slots[0].textureSet)->list.count, 2u);

    // Opening the list sets the count but creates no effects, so GetEffect gives null for a listed
    // effect that has not been loaded.
    ASSERT_EQ(battle.OpenList(0, false), 1);
    ASSERT_EQ(slots[1].effectCount, 2u);
    EXPECT_EQ(slots[1].GetEffect(0), nullptr);
    EXPECT_EQ(battle.Load(0), 0) << "the battle slot loads only through LoadEffects";

    // One byte per effect: 0 leaves out the fountain and 1 selects the smoke, with loadEverything
    // at 0 so that the bytes decide.
    std::uint8_t bytes[2] = {0, 1};
    const CEffectLoadMask second{bytes, nullptr, 2, 0};
    ASSERT_EQ(battle.LoadEffects(second, nullptr), 1);
    EXPECT_TRUE(battle.IsLoaded());
    EXPECT_EQ(slots[1].GetEffect(0), nullptr);
    zuno::CEffectObject* smoke = slots[1].GetEffect(1);
    ASSERT_NE(smoke, nullptr);
    // The battle slot has no texture list of its own here; its effect points at the one in slot 0.
    EXPECT_EQ(smoke->textureList, slots[0].textureSet);
    for (std::uint32_t c = 0; c < smoke->GetContainerCount(); ++c) {
        const zuno::CEffectContainer* container = smoke->GetContainer(c);
        // A loaded template is marked as playing but has an empty draw mask, and its local matrix
        // has no vertical offset and a vertical scale of one.
        EXPECT_EQ(container->drawMask, 0u);
        EXPECT_NE(container->playFlags & zuno::CEffectContainer::kPlaying, 0u);
        EXPECT_EQ(container->localMatrix.m[3][1], 0.0f);
        EXPECT_EQ(container->localMatrix.m[1][1], 1.0f);
    }
    ASSERT_NE(slots[1].GetInfo(1), nullptr);
    EXPECT_EQ(slots[1].GetInfo(1)->flags, SEffectInfo::kFlagOwnCopy);
    EXPECT_EQ(slots[1].GetInfo(0)->behaviour, SEffectInfo::kNoBehaviour);

    // Load-everything selects every effect whatever the mask's size; the one there stays.
    CEffectLoadMask everything;
    everything.loadEverything = 1;
    ASSERT_EQ(battle.LoadEffects(everything, nullptr), 1);
    EXPECT_NE(slots[1].GetEffect(0), nullptr);
    // The same pointer as before shows that the smoke was kept and not created a second time.
    EXPECT_EQ(slots[1].GetEffect(1), smoke);

    // The templates wait with their emitters reset: a copy of one emits as soon as it plays.
    zuno::CEffectObject* copy = effects->CloneEffectObject(slots[1].GetEffect(0), &heap);
    ASSERT_NE(copy, nullptr);
    copy->StartComponents();
    // Thirty steps of 1/60 second make half a second, enough for the copy to have emitted
    // particles while still playing.
    for (int step = 0; step < 30; ++step) AdvanceEffectObject(copy, 1.0f / 60.0f);
    EXPECT_GT(copy->CountParticles(), 0u);
    EXPECT_TRUE(copy->IsPlaying());
    copy->Release();

    // The battle slot is unloaded first, as its effects point at the texture list held by slot 0.
    battle.Unload();
    shared.Unload();
    EXPECT_FALSE(battle.IsLoaded());
    ExpectReleased(slots[1]);
    EXPECT_EQ(heap.BytesInUse(), heapInUse);
    EXPECT_EQ(GetFileReadManager()->GetDefaultAllocator()->BytesInUse(), filesInUse);
}

TEST_F(EffectResourceSlotTest, SlotWithItsOwnFilesLoadsWholeAndTakesItsInfo) {
    // Three records for two effects: behaviour 4 is taken as it is, 7 is replaced by kNoBehaviour,
    // and the third record has no effect to belong to.
    archives[kEventInfo] = {content::WriteEffectInfoFile({{0, 4}, {0x8, 7}, {0x1, 255}})};
    StartReading();
    ASSERT_EQ(eventScene.Load(0), 1);
    CEffectResourceSlot& slot = slots[3];
    ASSERT_EQ(slot.effectCount, 2u);
    EXPECT_NE(slot.GetEffect(0), nullptr);
    EXPECT_NE(slot.GetEffect(1), nullptr);
    EXPECT_NE(slot.textureSet, nullptr);
    EXPECT_EQ(slot.GetEffect(0)->textureList, slot.textureSet);
    EXPECT_EQ(slot.GetInfo(0)->behaviour, 4);
    EXPECT_EQ(slot.GetInfo(1)->behaviour, SEffectInfo::kNoBehaviour) << "7 is no behaviour";
    EXPECT_EQ(slot.TestEntryFlag8(1), 8u);
    EXPECT_EQ(slot.TestEntryFlag8(2), 0u) << "records past the effects are not the slot's";
    eventScene.Unload();
    ExpectReleased(slot);
    EXPECT_EQ(heap.BytesInUse(), heapInUse);
}

TEST_F(EffectResourceSlotTest, EmptyListGivesSlotWithoutEffects) {
    archives[kEventList] = {content::WriteEffectList({})};
    archives[kEventInfo] = {content::WriteEffectInfoFile({})};
    StartReading();
    // An empty list is a successful load, not a failure: Load returns 1, and index 0 is then out
    // of range for both effects and info.
    ASSERT_EQ(eventScene.Load(0), 1);
    EXPECT_EQ(slots[3].effectCount, 0u);
    EXPECT_EQ(slots[3].GetEffect(0), nullptr);
    EXPECT_EQ(slots[3].GetInfo(0), nullptr);
}

TEST_F(EffectResourceSlotTest, ComputedLoadersReadTheirFilesAndDefaultInfo) {
    // The load parameter is added to the first id of the range, so stage 24 reads kFirstList + 24.
    // The character loader does the same with 120 for its list, data and extra files.
    archives[CStageEffectLoader::kFirstList + 24] = {content::WriteEffectList(TwoEffects())};
    archives[CCharacterEffectLoader::kFirstList + 120] = {content::WriteEffectList(TwoEffects())};
    archives[CCharacterEffectLoader::kFirstData + 120] = archives[content::kSampleSharedEffectTexturesId];
    archives[CCharacterEffectLoader::kFirstExtra + 120] = archives[content::kSampleSharedEffectMeshesId];
    StartReading();
    LoadShared();

    ASSERT_EQ(stage.Load(24), 1);
    EXPECT_EQ(stage.GetLoadedParameter(), 24);
    EXPECT_EQ(slots[2].textureSet, nullptr) << "the stage slot uses the shared textures";
    EXPECT_EQ(slots[2].GetEffect(0)->textureList, slots[0].textureSet);
    // No info file is added for this stage list, and its records hold flags 6.
    EXPECT_EQ(slots[2].GetInfo(1)->flags, 6u);

    ASSERT_EQ(character.Load(120), 1);
    EXPECT_NE(slots[3].textureSet, nullptr);
    EXPECT_NE(slots[3].meshContainer, nullptr);
    EXPECT_EQ(slots[3].GetInfo(0)->flags, SEffectInfo::kFlagOwnCopy);
}

// Ids computed from data name files of other kinds outside their ranges: such loads are refused and leave
// the slot empty.
TEST_F(EffectResourceSlotTest, ComputedIdsOutsideTheirRangesAreRefused) {
    // Valid effect lists are placed at ids just outside the ranges, so the refusal has to come
    // from the range check and not from a file that is absent.
    archives[CStageEffectLoader::kFirstList + 25] = {content::WriteEffectList(TwoEffects())};
    archives[CCharacterEffectLoader::kFirstList - 1] = {content::WriteEffectList(TwoEffects())};
    StartReading();
    LoadShared();
    // 25 is one past the last stage that loads in the test above, -1 is one below the first, and
    // 0x7FFFFFFF would overflow a signed id if a positive base were added to it.
    for (const std::int32_t value : {25, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(stage.Load(value), 0) << value;
        EXPECT_EQ(stage.GetListFileId(), CEffectResourceLoader::kNoFile) << value;
        ExpectReleased(slots[2]);
    }
    // 121 is one past the character loaded in the test above, and -1 would reach the list stored
    // just before the range.
    for (const std::int32_t value : {121, -1, -2}) {
        EXPECT_EQ(character.Load(value), 0) << value;
        EXPECT_EQ(character.GetDataFileId(), CEffectResourceLoader::kNoFile) << value;
        ExpectReleased(slots[3]);
    }
}

TEST_F(EffectResourceSlotTest, FileLoaderFailsAtTheInfoStepWithItsSlotEmpty) {
    const std::uint32_t kFile = 9000;
    archives[kFile] = {content::WriteEffectList(TwoEffects())};
    StartReading();
    LoadShared();
    // The list is no texture file: the load stops there, and without the texture step at the info step.
    EXPECT_EQ(byFile.Load(kFile), 0);
    ExpectReleased(slots[6]);
    ASSERT_EQ(byFile.OpenList(kFile, false), 0) << "nor is it a mesh file";
    CEffectLoadMask everything;
    everything.loadEverything = 1;
    // Clears what the failed attempt may have left. The list is then opened on the slot itself,
    // which skips the loader's texture and mesh steps, so LoadEffects gets as far as the info.
    slots[6].Release();
    ASSERT_EQ(slots[6].OpenList(kFile), 1);
    EXPECT_EQ(byFile.LoadEffects(everything, nullptr), 0);
    EXPECT_EQ(slots[6].GetEffect(0), nullptr) << "a failed info step releases the effects";
    EXPECT_EQ(slots[6].info, nullptr);
}

TEST_F(EffectResourceSlotTest, WithoutSharedResourcesNothingLoads) {
    StartReading();
    ASSERT_EQ(battle.OpenList(0, false), 1);
    CEffectLoadMask everything;
    everything.loadEverything = 1;
    EXPECT_EQ(battle.LoadEffects(everything, nullptr), 0);
    // Gives slot 0 its meshes without textures, to show that one of the two shared resources is
    // not enough.
    ASSERT_EQ(slots[0].LoadExtra(content::kSampleSharedEffectMeshesId, GetPool(1)), 1);
    EXPECT_EQ(battle.LoadEffects(everything, nullptr), 0) << "the textures are missing still";
    EXPECT_EQ(slots[1].GetEffect(0), nullptr);
}

// Loading the extra file again lets the container it replaces go.
TEST_F(EffectResourceSlotTest, LoadingMeshesAgainReleasesThePreviousContainer) {
    StartReading();
    ASSERT_EQ(slots[0].LoadExtra(content::kSampleSharedEffectMeshesId, GetPool(1)), 1);
    // Measured with one container loaded; a second load that kept the old one would raise this
    // figure.
    const std::int32_t once = heap.BytesInUse();
    ASSERT_EQ(slots[0].LoadExtra(content::kSampleSharedEffectMeshesId, GetPool(1)), 1);
    EXPECT_EQ(heap.BytesInUse(), once);
    slots[0].Release();
    EXPECT_EQ(heap.BytesInUse(), heapInUse);
}

// ---- bad input: the load fails cleanly, the slot released, the failure's file and offset kept ----------

struct SBadInput {
    // Serves both as the test's name and as the key that picks the damage, so a change here must
    // be made in the comparisons of the test body too.
    const char* name;
    std::int32_t fileId;
    // Where the loader is expected to report the fault, which need not be where the bytes were
    // changed.
    std::uint32_t offset;
};

class EffectResourceBadInputTest : public EffectResourceSlotTest,
                                   public ::testing::WithParamInterface<SBadInput> {};

TEST_P(EffectResourceBadInputTest, LoadFailsWithTheSlotReleased) {
    const SBadInput& c = GetParam();
    // With two effects the count is at byte 0, the second effect's offset at byte 8, and the first
    // entry starts at byte 12. The patches below rely on this layout.
    Bytes list = content::WriteEffectList(TwoEffects());
    Bytes info = content::WriteEffectInfoFile({{0, 255}, {0, 255}});
    const std::string name = c.name;
    if (name == "count past the file") PutU32(list, 0, 0x40000000);
    if (name == "offset outside the file") PutU32(list, 8, static_cast<std::uint32_t>(list.size() + 4));
    // An offset of 8 points back into the table, below byte 12 where the first entry starts, so
    // the second entry would come before the first.
    if (name == "offsets out of order") PutU32(list, 8, 8);
    if (name == "entry size past the entry") PutU32(list, 12 + 4, 0x10000);
    // A well-formed info file with one record, too few for the two effects in the list, so the
    // fault is reported at its count.
    if (name == "info count below the effects") info = content::WriteEffectInfoFile({{0, 255}});
    // Claims three records where the file holds two. The count is reported as plausible for two
    // effects, so the failure offset is the start of the records, not the count.
    if (name == "info count past its records") PutU32(info, 0, 3);
    archives[kEventList] = {list};
    archives[kEventInfo] = {info};
    StartReading();
    EXPECT_EQ(eventScene.Load(0), 0);
    ExpectReleased(slots[3]);
    // The failure record outlives the release of the slot, so a caller can still ask which file
    // and offset stopped the load.
    EXPECT_EQ(slots[3].lastFailure.fileId, c.fileId);
    EXPECT_EQ(slots[3].lastFailure.offset, c.offset);
    EXPECT_EQ(heap.BytesInUse(), heapInUse);
    EXPECT_EQ(GetFileReadManager()->GetDefaultAllocator()->BytesInUse(), filesInUse);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EffectResourceBadInputTest,
    ::testing::Values(SBadInput{"count past the file", kEventList, SEffectListLayout::kCount},
                      SBadInput{"offset outside the file", kEventList, 8},
                      SBadInput{"offsets out of order", kEventList, 8},
                      SBadInput{"entry size past the entry", kEventList, 12 + SEffectListEntryLayout::kDataSize},
                      SBadInput{"info count below the effects", kEventInfo, SEffectInfoFileLayout::kCount},
                      SBadInput{"info count past its records", kEventInfo, SEffectInfoFileLayout::kHeaderBytes}),
    [](const ::testing::TestParamInfo<SBadInput>& info) {
        // GoogleTest accepts letters, digits and underscores in parameter names, so spaces are
        // replaced: "offsets out of order" becomes offsets_out_of_order. The names must also stay
        // unique within the suite.
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

TEST(EffectLoadMaskTest, SelectsSetsAndMerges) {
    std::uint8_t bytes[4] = {};
    // Four bytes, all zero, with the flag off: nothing is selected yet. The mask writes into the
    // caller's array, which lets the test check the bytes directly.
    CEffectLoadMask mask{bytes, nullptr, 4, 0};
    mask.Set(2);
    EXPECT_TRUE(mask.Selects(2));
    EXPECT_FALSE(mask.Selects(1));
    // Index 9 lies past the four bytes, so without the flag it counts as not selected.
    EXPECT_FALSE(mask.Selects(9));
    mask.Set(9);
    EXPECT_EQ(mask.loadEverything, 1) << "an index past the size takes the flag";
    EXPECT_TRUE(mask.Selects(9));
    mask.Set(1);
    EXPECT_EQ(bytes[1], 0) << "with the flag set only the flag is touched";

    std::uint8_t mine[4] = {};
    CEffectLoadMask merged{mine, nullptr, 4, 0};
    std::uint8_t theirs[2] = {1, 0};
    // The masks may differ in size: the two bytes of theirs go into the first two of mine, so
    // mine[0] becomes 1 and the flag stays 0.
    merged.Merge(CEffectLoadMask{theirs, nullptr, 2, 0});
    EXPECT_EQ(mine[0], 1);
    EXPECT_EQ(merged.loadEverything, 0);
    // This mask had its flag set by Set(9) above, and merging passes the flag on.
    merged.Merge(mask);
    EXPECT_EQ(merged.loadEverything, 1);
    // Clear resets both the bytes and the flag; a flag left set would still select everything.
    merged.Clear();
    EXPECT_EQ(mine[0], 0);
    EXPECT_EQ(merged.loadEverything, 0);
}

}  // namespace
