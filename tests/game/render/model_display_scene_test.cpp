#include "game/render/model_display_scene.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/scene_view_pass.h"
#include "spine/game_system_manager.h"
#include "tests/game/render/display_scene_fixture.h"
#include "tools/content/param_file_writer.h"

namespace {

class ModelDisplaySceneTest : public ::testing::Test, public CDisplaySceneFixture {};

TEST_F(ModelDisplaySceneTest, EachSlotsModelsStepInsideViewZerosScenePassOfTheFrame) {
    // View 0 of the game: player 0's camera and light, and the render settings' command words.
    CGameSystemManager* system = CreateGameSystemManager(&heap);
    ASSERT_NE(system, nullptr);
    CSceneRenderSettings* settings = CreateSceneRenderSettings(&heap, 400, &heap);
    ASSERT_NE(settings, nullptr);
    constexpr std::int32_t kWords = 2 * CSceneViewPass::kBlockWords + 2;
    std::vector<std::uint32_t> words(kWords, 0);
    settings->commandWords = words.data();
    settings->commandWordCount = kWords;
    settings->GiveCommandWords(words.data() + 1, kWords - 1);
    zuno::S_CAMERA& camera = system->GetPlayerState(0)->currentCamera.camera;
    camera.eye = {0.0f, 0.0f, 0.0f, 1.0f};
    camera.target = {0.0f, 0.0f, 10.0f, 1.0f};
    camera.view.m[3][2] = 42.0f;
    camera.farClip = 1000.0f;
    camera.nearClip = 1.0f;
    camera.fieldOfView = 1.0f;
    camera.aspect = 1.5f;
    system->GetPlayerState(0)->mainLightDirection = {0.0f, 0.0f, 0.5f, 0.0f};
    // The pass of view 0, left as another view's frame left it.
    CSceneViewPass* pass = CSceneViewPass::Begin(zuno::S_CAMERA{}, {}, 0);
    ASSERT_NE(pass, nullptr);
    pass->End();

    LoadBoth();
    scene.Update(1.0f / 60.0f);
    // Begun from player 0's camera and light, ended, and its words given back: the pool holds two blocks
    // again, as each slot took and gave back one.
    EXPECT_EQ(pass->open, 0);
    EXPECT_EQ(pass->viewMatrix.m[3][2], 42.0f);
    EXPECT_FLOAT_EQ(pass->lightFacing, 0.5f);
    EXPECT_FLOAT_EQ(pass->volumeMin[2], -1000.0f);
    std::uint32_t* first = settings->TakeCommandWords(CSceneViewPass::kBlockWords);
    std::uint32_t* second = settings->TakeCommandWords(CSceneViewPass::kBlockWords);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);

    scene.Release();
    settings->commandWords = nullptr;
    settings->commandWordCount = 0;
    ReleaseSceneRenderSettings();
    ReleaseGameSystemManager();
}

TEST_F(ModelDisplaySceneTest, InitializeTakesEveryBlockOnceAndReleaseGivesThemBack) {
    const std::int32_t before = heap.BytesInUse();
    ASSERT_TRUE(scene.Initialize(&heap));
    for (const CDisplayDrawBundle& bundle : scene.bundles) {
        EXPECT_EQ(bundle.enabled, 1);
        EXPECT_EQ(bundle.mainPass.bucketCount, 1024u);
        EXPECT_EQ(bundle.translucentPass.bucketCount, 512u);
        EXPECT_EQ(bundle.twoPassPass.bucketCount, 512u);
        EXPECT_EQ(bundle.arena.capacity, 35864u / 4);
        // The first list holds the three passes by priority.
        const SRenderPassNode* node = bundle.record.scene.head;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->priority, 16);
        EXPECT_EQ(node->next->priority, 48);
        EXPECT_EQ(node->next->next->priority, 48);
    }
    EXPECT_EQ(scene.frameArenas.arenas[0].capacity, 1048576u);
    EXPECT_EQ(scene.frameArenas.arenas[1].capacity, 1048576u);
    // A frame with both slots talking takes nothing from the heap.
    scene.AddCastEntry(kKeyA, 11);
    ASSERT_TRUE(scene.LoadSlot(0, kKeyA, 0, {-2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}));
    const std::int32_t loaded = heap.BytesInUse();
    Talk(0.5f);
    RunFrames(1.0f);
    EXPECT_EQ(heap.BytesInUse(), loaded);
    scene.Release();
    EXPECT_EQ(heap.BytesInUse(), before);
    EXPECT_FALSE(scene.slots[0].IsActive());
}

TEST_F(ModelDisplaySceneTest, InitializeFailsCleanlyWhenTheHeapRunsOut) {
    zuno::CMemoryAllocator small;
    std::vector<std::uint8_t> bytes(200000);
    small.Setup(bytes.data(), static_cast<std::int64_t>(bytes.size()), 16);
    EXPECT_FALSE(scene.Initialize(&small));
    scene.Release();
    EXPECT_EQ(small.BytesInUse(), 0);
}

// Voice levels and the talking decision, frame by frame at 0.05 s: (busy, level) -> talking.
TEST_F(ModelDisplaySceneTest, TalkingFollowsTheVoiceLevelWithAShortSilenceTolerated) {
    LoadBoth();
    struct SFrame {
        std::int32_t busy;
        float level;
        std::int32_t talking;
    } frames[] = {
        {0, 0.5f, 0}, {1, 0.001f, 1},                 // exactly the threshold counts as speech
        {1, 0.0f, 1}, {1, 0.0f, 1},    {1, 0.0f, 1},  // 0.15 s of silence keeps talking
        {1, 0.0f, 0},                                 // 0.2 s: silent
        {1, 0.0f, 0}, {1, 0.0009f, 0}, {1, 0.2f, 1}, {0, 0.0f, 0},
    };
    int i = 0;
    for (const SFrame& f : frames) {
        context.voiceBusy[2] = f.busy;
        context.voiceLevels[2] = f.level;
        scene.Update(0.05f);
        EXPECT_EQ(scene.talking, f.talking) << i++;
    }
    EXPECT_EQ(scene.silenceTimer, 0.0f);
    // Lip movement off: never talking, the timer left alone.
    scene.lipMovementOff = 1;
    Talk(1.0f);
    scene.silenceTimer = 0.1f;
    scene.Update(0.05f);
    EXPECT_EQ(scene.talking, 0);
    EXPECT_EQ(scene.silenceTimer, 0.1f);
}

TEST_F(ModelDisplaySceneTest, TheMouthOfASlotThatMayMoveItsLipsFollowsTheVoice) {
    LoadBoth();
    scene.slots[0].lipPermission = 1;
    Talk(0.5f);
    scene.Update(1.0f / 60.0f);
    EXPECT_EQ(scene.slots[0].mouthRequest, 1);
    EXPECT_EQ(scene.slots[1].mouthRequest, 0) << "a slot without lip permission stays silent";
    RunFrames(0.5f);
    EXPECT_EQ(scene.slots[0].mouth, 1);
    EXPECT_EQ(scene.slots[0].holders[CDisplayModelSlot::kHead].motion,
              context.FindExpressionMotion(kKeyA, 0, 2));
    Talk(0.0f);
    RunFrames(0.5f);
    EXPECT_EQ(scene.slots[0].mouth, 0);
    EXPECT_EQ(scene.slots[0].holders[CDisplayModelSlot::kHead].motion,
              context.FindExpressionMotion(kKeyA, 0, 1));
}

TEST_F(ModelDisplaySceneTest, LitAmountsMixAndAPendingLipChangeWaitsForThem) {
    LoadBoth();
    CDisplayModelSlot& a = scene.slots[0];
    CDisplayModelSlot& b = scene.slots[1];
    a.lit = 1;
    b.lit = 0;
    scene.Update(0.1f);
    EXPECT_FLOAT_EQ(a.litAmount, 1.0f);
    EXPECT_FLOAT_EQ(b.litAmount, 1.0f - 0.1f * 7.4999995f);
    // A lit change alone commits in the same frame.
    for (CDisplayModelSlot* slot : {&a, &b}) slot->pendingLipPermission = slot->lipPermission;
    a.pendingLit = 0;
    b.pendingLit = 0;
    scene.pendingCommit = 1;
    scene.Update(0.02f);
    EXPECT_EQ(scene.pendingCommit, 0);
    EXPECT_EQ(a.lit, 0);
    // A lip change waits while the amounts are mixed (a going down, b already partly dim).
    a.pendingLipPermission = 1;
    a.pendingDrawPriority = 7;
    a.pendingLit = 1;
    scene.pendingCommit = 1;
    scene.Update(0.02f);
    EXPECT_EQ(scene.pendingCommit, 1);
    EXPECT_EQ(a.lipPermission, 0);
    // Once both are fully dim it commits lip permission, priority and lit state together.
    RunFrames(0.3f, 0.02f);
    EXPECT_EQ(scene.pendingCommit, 0);
    EXPECT_EQ(a.lipPermission, 1);
    EXPECT_EQ(a.drawPriority, 7u);
    EXPECT_EQ(a.lit, 1);
}

TEST_F(ModelDisplaySceneTest, SlidesTakeHalfASecondFromTheSlotsOwnSide) {
    LoadBoth();
    for (CDisplayModelSlot& slot : scene.slots) {
        slot.slideOffsetOn = 1;
        slot.slideActive = 1;
        slot.slideDirection = 1;
        slot.slideProgress = 0.0f;
        slot.shown = 0;
    }
    scene.slideInRunning = 1;
    scene.Update(0.125f);
    EXPECT_EQ(scene.slots[0].shown, 1);
    EXPECT_FLOAT_EQ(scene.slots[0].positionOffset.x, -0.75f * 13.0f) << "the left slot enters from the left";
    EXPECT_FLOAT_EQ(scene.slots[1].positionOffset.x, 0.75f * 13.0f);
    RunFrames(0.25f, 0.125f);
    EXPECT_EQ(scene.slots[0].slideActive, 1);
    scene.Update(0.126f);
    EXPECT_EQ(scene.slots[0].slideActive, 0);
    EXPECT_EQ(scene.slots[0].slideProgress, 1.0f);
    EXPECT_EQ(scene.slideInRunning, 0);
    EXPECT_FLOAT_EQ(scene.slots[0].positionOffset.x, 0.0f);
    // Sliding out ends with the slot no longer shown.
    scene.slots[1].slideActive = 1;
    scene.slots[1].slideDirection = 0;
    scene.slideOutRunning = 1;
    RunFrames(0.5f, 0.125f);
    EXPECT_EQ(scene.slots[1].shown, 1);
    scene.Update(0.01f);
    EXPECT_EQ(scene.slots[1].shown, 0);
    EXPECT_EQ(scene.slots[1].slidOut, 1);
    EXPECT_EQ(scene.slideOutRunning, 0);
    EXPECT_FLOAT_EQ(scene.slots[1].positionOffset.x, 13.0f);
}

TEST_F(ModelDisplaySceneTest, FocusFadesOthersOutOverThreeTenthsOfASecond) {
    LoadBoth();
    scene.SetFocus(kKeyA, false);
    EXPECT_EQ(scene.focusedKey, kKeyA);
    EXPECT_FLOAT_EQ(scene.focusFadeTimer, 0.3f);
    EXPECT_EQ(scene.slots[0].appearing, 0) << "already visible";
    EXPECT_EQ(scene.slots[1].disappearing, 1);
    RunFrames(0.3f, 0.1f);
    EXPECT_EQ(scene.slots[1].visible, 1);
    scene.Update(0.01f);
    EXPECT_EQ(scene.slots[1].visible, 0);
    EXPECT_EQ(scene.slots[1].disappearing, 0);
    // Focus on a key nobody holds fades every visible slot out.
    scene.SetFocus(99, false);
    EXPECT_EQ(scene.slots[0].disappearing, 1);
    // All: every slot fades in.
    scene.SetFocus(0, true);
    EXPECT_EQ(scene.slots[0].appearing, 1);
    EXPECT_EQ(scene.slots[1].appearing, 1);
    EXPECT_EQ(scene.slots[1].visible, 1);
    // Single-speaker mode lights the speaker at once, with no fade timer.
    context.singleSpeaker = 1;
    scene.focusFadeTimer = 0.0f;
    scene.slots[1].pendingDrawPriority = 9;
    scene.SetFocus(kKeyB, false);
    EXPECT_EQ(scene.focusFadeTimer, 0.0f);
    EXPECT_EQ(scene.slots[1].litAmount, 1.0f);
    EXPECT_EQ(scene.slots[1].lipPermission, 1);
    EXPECT_EQ(scene.slots[0].litAmount, 0.0f);
    EXPECT_EQ(scene.slots[0].pendingLit, 0);
    EXPECT_EQ(scene.slots[1].drawPriority, 9u);
}

TEST_F(ModelDisplaySceneTest, SlotsAreOrderedByPriorityThenByTheLargerKey) {
    LoadBoth();
    std::int32_t order[4] = {};
    // Equal priorities (2 from the motion list): the larger key (slot 1, key 5) first.
    ASSERT_EQ(scene.BuildDrawOrder(order), 2);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 0);
    scene.slots[0].drawPriority = 3;
    scene.BuildDrawOrder(order);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(scene.FindSlotIndex(kKeyB), 1);
    EXPECT_EQ(scene.FindSlotIndex(99), -1);
    scene.ResetSlot(kKeyB);
    EXPECT_EQ(scene.FindSlotIndex(kKeyB), -1);
    EXPECT_EQ(scene.slots[1].index, 1);
    EXPECT_EQ(scene.BuildDrawOrder(order), 1);
}

TEST_F(ModelDisplaySceneTest, TheCastTableKeepsTheFirstEntryAndAppliesTheCostumeRules) {
    ASSERT_TRUE(scene.Initialize(&heap));
    // Key 3's costume row: column 22 names model row 2; a column past 22 reads 22.
    context.costumeVariantColumn = 40;
    scene.AddCastEntry(kKeyA, 11);
    scene.AddCastEntry(kKeyA, 99);
    const CDisplayCastEntry* entry = scene.FindCastEntry(kKeyA);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->voiceValue, 11) << "the first entry stays";
    EXPECT_EQ(entry->modelRow, 2);
    EXPECT_EQ(entry->textureVariant, 3);
    EXPECT_EQ(scene.GetCastVariant(kKeyA), 1);
    EXPECT_EQ(scene.GetCastVariant(77), 0);
    // Costume flag set: only key 0 changes (to row 68); key 5 keeps its default row.
    context.costumeFlag = 1;
    scene.AddCastEntry(kKeyB, 12);
    EXPECT_EQ(scene.FindCastEntry(kKeyB)->modelRow, 1);
    // The progress costume: character 5's costume 1 is model row 2.
    scene.ApplyProgressCostumes(kKeyB, 1);
    EXPECT_EQ(scene.FindCastEntry(kKeyB)->modelRow, 2);
    scene.ApplyProgressCostumes(255, 1);
    scene.ApplyProgressCostumes(kKeyB, 40);  // no such column: nothing
    EXPECT_EQ(scene.FindCastEntry(kKeyB)->modelRow, 2);
    // The scene record's texture variant for the model wins over the entry's.
    context.textureOverrides[1] = {102, 6};
    ASSERT_TRUE(
        scene.LoadSlot(0, kKeyA, entry->modelRow, {-2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(scene.slots[0].holders[CDisplayModelSlot::kMain].model.variant, 6);
    EXPECT_EQ(scene.slots[0].holders[CDisplayModelSlot::kHead].model.variant, 0);
    // Ten entries at most.
    for (std::int32_t key = 100; key < 110; ++key) scene.AddCastEntry(key, 0);
    EXPECT_EQ(scene.FindCastEntry(108), nullptr);
    EXPECT_NE(scene.FindCastEntry(107), nullptr);
}

TEST_F(ModelDisplaySceneTest, ThePlayersKeyWearsTheProgressCostumeAndLinkedCharactersShareACostume) {
    // Entry row 0 belongs to character 2 and wears model row 1 unless dressed; character 2's base is
    // character 4, whose entry row is key 5.
    std::vector<content::SParamValue> rows = {{1, 0, 2, 2},
                                              {1, 0, 16, 1},
                                              {1, 0, 18, 2},
                                              {2, 2, 0, 4},
                                              {2, 4, 2, kKeyB},
                                              {5, 0, 0, 100},
                                              {5, 1, 0, 101},
                                              {5, 2, 0, 102},
                                              {1, kKeyB, 2, 47},
                                              {1, kKeyB, 16, 1},
                                              {1, 0, 16 + 2 * 15, 0xFFFF}};
    const std::vector<std::uint8_t> image = content::BuildParamFile(12852, rows);
    ASSERT_EQ(database->ParseFile(12852, image.data(), static_cast<std::uint32_t>(image.size())), 1);
    ASSERT_TRUE(scene.Initialize(&heap));
    context.costumeFlag = 1;
    scene.AddCastEntry(0, 1);
    EXPECT_EQ(scene.FindCastEntry(0)->modelRow, 68) << "another set-up character: the player's costume row";

    // The set-up's own character: the costume the progress record keeps for the profile's entry.
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    CProgressRecord* record = GetProgressRecord();
    record->profile.Current().entryRow = 0;
    record->characters[2].costumeSlot = 1;
    context.character = 0;
    scene.Release();
    ASSERT_TRUE(scene.Initialize(&heap));
    scene.AddCastEntry(0, 1);
    scene.AddCastEntry(kKeyB, 2);
    EXPECT_EQ(scene.FindCastEntry(0)->modelRow, 2);
    EXPECT_EQ(scene.FindCastEntry(kKeyB)->modelRow, 1);
    // An empty variant slot keeps row 68.
    record->characters[2].costumeSlot = 15;
    scene.Release();
    ASSERT_TRUE(scene.Initialize(&heap));
    scene.AddCastEntry(0, 1);
    EXPECT_EQ(scene.FindCastEntry(0)->modelRow, 68);
    record->Destroy();

    // The progress costume reaches the character's linked entry (key 5 through character 2's base), and
    // a character without one dresses only itself.
    scene.AddCastEntry(kKeyB, 2);
    scene.ApplyProgressCostumes(0, 1);
    EXPECT_EQ(scene.FindCastEntry(0)->modelRow, 2);
    EXPECT_EQ(scene.FindCastEntry(kKeyB)->modelRow, 2);
    scene.ApplyProgressCostumes(kKeyB, 0);
    EXPECT_EQ(scene.FindCastEntry(kKeyB)->modelRow, 1);
    EXPECT_EQ(scene.FindCastEntry(0)->modelRow, 2);
}

TEST_F(ModelDisplaySceneTest, EntriesSharingAnAttachedModelRotateItsVariants) {
    ASSERT_TRUE(scene.Initialize(&heap));
    scene.AddCastEntry(kKeyA, 11);
    scene.AddCastEntry(kKeyB, 12);
    // Scene 2 (even): index = (2 + c) mod 3 for the c-th sharer: 0 for the first, 1 for the second, read as
    // extra add and remove columns of the head's part table.
    context.sceneIndex = 2;
    scene.ComputeCastPartMasks();
    const CDisplayCastEntry* a = scene.FindCastEntry(kKeyA);
    const CDisplayCastEntry* b = scene.FindCastEntry(kKeyB);
    // Key 3 (part variant 2): rotation 0 -> add/remove column 0 (empty).
    EXPECT_EQ(a->partMasks[1], 0xFFu << 2);
    // Key 5 (part variant 0): rotation 1 -> add 0x20000, remove bit 1.
    EXPECT_EQ(b->partMasks[1], (0xFFu | 0x20000u) & ~0x2u);
    EXPECT_EQ(a->partMasks[0], 0xFFu << 2);
    EXPECT_EQ(a->partMasks[2], 0u) << "no second attachment";
    // Scene 1 (odd): (1 + 3 - c) mod 3: c = 1 -> 0, c = 2 -> 2.
    context.sceneIndex = 1;
    scene.ComputeCastPartMasks();
    EXPECT_EQ(a->partMasks[1], 0xFFu << 2);
    EXPECT_EQ(b->partMasks[1], (0xFFu | 0x40000u) & ~0x4u);
    // A refresh with explicit columns writes the model of the slot.
    ASSERT_TRUE(scene.LoadSlot(0, kKeyA, 0, {-2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}));
    scene.RefreshPartMask(kKeyA, 1, 3, 16);  // a remove column past the table: no parts
    scene.RefreshPartMask(kKeyA, 3, 0, 0);   // no such model: nothing
}

}  // namespace
