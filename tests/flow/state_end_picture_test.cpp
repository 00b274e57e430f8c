/*
 * Drives two screen states by hand through Enter, Update, Draw and Leave and reads the transition
 * they commit to the scene state manager. The end picture has to hold for a fixed number of
 * updates and then replace itself; the portrait plate state has to open the plate named in the
 * HUD's popup request and pop back to the state stacked under it. The manager and the HUD are
 * shared objects, so the fixtures put them back in TearDown. A second fixture loads a sample
 * picture and checks the quad and the sound it gives.
 */
#include "flow/state_end_picture.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "flow/state_portrait_plate.h"
#include "tests/flow/menu_state_fixture.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui_pictures.h"
#include "ui/battle/battle_hud.h"
#include "ui/resources/texture_preload_table.h"

namespace {

class PictureStatesTest : public CMenuStateFixture {
protected:
    PictureStatesTest() : CMenuStateFixture("spi_") {}

    void SetUp() override {
        CMenuStateFixture::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so the failure has to be
        // asked for before more is built on it.
        if (!HasFatalFailure()) CreateScreenEffects();
    }

    void TearDown() override {
        // The manager's slot is emptied before the state in it is deleted, so that the manager
        // keeps no pointer to freed memory.
        GetSceneStateManager().stack[0] = nullptr;
        if (below != nullptr) delete below;
        DestroyPortraitPlate();
        GetTexturePreloadTable().Release();
        SBattleHud& hud = GetBattleHud();
        hud.popupRequest = kHudPopupNone;
        hud.popupId = 67;
        CMenuStateFixture::TearDown();
    }

    // Puts a state under the plate state, so that it can pop.
    void StackBelow() {
        // One object serves the whole test: later calls only put it back in slot 0, and TearDown
        // deletes it.
        if (below == nullptr) below = CreateSceneState(CStateEndPicture::kId);
        CSceneStateManager& manager = GetSceneStateManager();
        manager.stack[0] = below;
        manager.top = 1;
    }

    // A pop commits the id of the state it uncovers, which here is the end picture made by
    // StackBelow, with four zero arguments.
    static constexpr SCommittedTransition kPopped = {CStateEndPicture::kId, CSceneStateManager::ModePop, 0, 0, 0, 0};

    CSceneState* below = nullptr;
};

// The picture counts updates, not time: whatever the step it leaves for the session end at the 150th.
// Without its file (the fixture has none) the screen stays empty and the flow is the same.
TEST_F(PictureStatesTest, TheEndPictureStays150UpdatesWhateverTheStepThenLeavesForTheSessionEnd) {
    // A state that summed the steps would leave at update 75 with a step of 2 and not within 200
    // updates with 0.25, so the three steps tell a counter from a clock.
    for (const float step : {1.0f, 2.0f, 0.25f}) {
        SCOPED_TRACE(step);
        record->battle.restoredFromSnapshot = 1;
        auto* picture = MakeEntered<CStateEndPicture>();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->picture, nullptr);
        std::int32_t leftAt = 0;
        for (std::int32_t update = 1; update <= 200 && leftAt == 0; ++update) {
            picture->Update(step);
            if (TakeTransition() == SCommittedTransition{19, CSceneStateManager::ModeReplace, 0, 0, 0, 0}) leftAt = update;
        }
        EXPECT_EQ(leftAt, CStateEndPicture::kShownUpdates);
        picture->Draw();
        picture->Leave();
        EXPECT_EQ(record->battle.restoredFromSnapshot, 0u);
        delete picture;
        state = nullptr;
    }
}

TEST_F(PictureStatesTest, APendingRequestIsCommittedInPlaceOfTheSessionEnd) {
    auto* picture = MakeEntered<CStateEndPicture>();
    ASSERT_NE(picture, nullptr);
    // One short of the limit, so the single update below is the 150th, which would otherwise
    // commit state 19.
    picture->frameCount = CStateEndPicture::kShownUpdates - 1;
    GetSceneStateManager().RequestReplace(23);
    picture->Update(1.0f);
    EXPECT_EQ(TakeTransition(), (SCommittedTransition{23, CSceneStateManager::ModeReplace, 0, 0, 0, 0}));
}

// The plate of the character the HUD's notice named opens; one without a plate picture opens none and the
// state pops at once. Either way the HUD's popup request is spent when the state pops.
TEST_F(PictureStatesTest, ThePlateStateOpensThePlateOfAPictureAndPopsWhenItIsDone) {
    ASSERT_NE(CreatePortraitPlate(), nullptr);
    struct SCase {
        std::int32_t character;
        bool opens;
    };
    for (const SCase& c : {SCase{5, true}, SCase{66, true}, SCase{67, false}, SCase{400, false}, SCase{-2, false}}) {
        SCOPED_TRACE(c.character);
        SBattleHud& hud = GetBattleHud();
        hud.popupRequest = kHudPopupPortrait;
        hud.popupId = c.character;
        // The plate object is shared by the rounds, so it is put back first; a row left by the
        // character before must not answer for this one.
        GetPortraitPlate()->Reset();
        GetPortraitPlate()->state = CPortraitPlate::kStateNone;
        auto* plate = static_cast<CStatePortraitPlate*>(CreateSceneState(CStatePortraitPlate::kId));
        ASSERT_NE(plate, nullptr);
        state = plate;
        plate->Enter(0, 0, 0, 0);
        EXPECT_EQ(GetPortraitPlate()->row == c.character, c.opens);
        // The flags are looked up only for a plate that opens, since -2 is no index into them.
        if (c.opens) {
            EXPECT_EQ(GetTexturePreloadTable().flags[c.character], 0) << "loaded, so the flags are cleared";
        }
        std::int32_t poppedAt = 0;
        // One update more than needed, so a late pop reads as 3 and a missing one as 0.
        for (std::int32_t update = 1; update <= 3 && poppedAt == 0; ++update) {
            // The player closed the plate, and its closing ends now.
            if (c.opens && update == 1) {
                GetPortraitPlate()->state = CPortraitPlate::kStateClosing;
                GetPortraitPlate()->timer = 0.0f;
            }
            StackBelow();
            plate->Update(1.0f);
            if (TakeTransition() == kPopped) poppedAt = update;
        }
        EXPECT_EQ(plate->barsClosed, 1);
        EXPECT_EQ(poppedAt, 2) << "done at the first update, popped at the next";
        EXPECT_EQ(hud.popupRequest, kHudPopupNone);
        plate->Leave();
        delete plate;
        state = nullptr;
    }
}

TEST_F(PictureStatesTest, ThePlateStatePopsOnAResetBeforeItsPopupEnds) {
    ASSERT_NE(CreatePortraitPlate(), nullptr);
    SBattleHud& hud = GetBattleHud();
    hud.popupRequest = kHudPopupPortrait;
    hud.popupId = 3;
    auto* plate = static_cast<CStatePortraitPlate*>(CreateSceneState(CStatePortraitPlate::kId));
    ASSERT_NE(plate, nullptr);
    state = plate;
    plate->Enter(0, 0, 0, 0);
    // Raised after Enter, with the plate for character 3 asked for, so the pop has to come from
    // the flag and not from a finished plate; done staying 0 confirms it.
    GetSceneStateManager().flags = CSceneStateManager::kFlagResetRequested;
    StackBelow();
    plate->Update(1.0f);
    EXPECT_EQ(TakeTransition(), kPopped);
    EXPECT_EQ(plate->done, 0);
    EXPECT_EQ(hud.popupRequest, kHudPopupNone);
    EXPECT_EQ(hud.popupId, kHudPopupNone);
}

}  // namespace

namespace {

// The end picture over the sample picture file, on a device and with the sound system running.
class EndPictureDrawTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleUiPictures(files);
        StartFilesAndSound(files);
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    }

    void TearDown() override {
        if (picture != nullptr) delete picture;
        GetSceneStateManager().requestedId = kSceneStateNone;
        GetSceneStateManager().currentId = kSceneStateNone;
        GetSceneStateManager().mode = CSceneStateManager::ModeDone;
        // The record is missing when SetUp stopped early, hence the test.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    CStateEndPicture* picture = nullptr;
};

TEST_F(EndPictureDrawTest, ThePictureIsDrawnInTheMiddleAndItsSoundPlaysOnce) {
    picture = static_cast<CStateEndPicture*>(CreateSceneState(CStateEndPicture::kId));
    ASSERT_NE(picture, nullptr);
    picture->Enter(0, 0, 0, 0);
    ASSERT_NE(picture->picture, nullptr);
    // Empties the list first, so that the one sound expected comes from the two updates.
    TakeSounds();
    picture->Update(1.0f);
    picture->Update(1.0f);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{CStateEndPicture::kSound});

    picture->Draw();
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 1u);
    // Design space (432, 104)-(848, 616) on the 1920 x 1080 back buffer; the texture's 416 x 512 of 512 x 512.
    const SQuad& quad = quads[0];
    EXPECT_EQ(quad.texture, D3DTextureOf(picture->picture));
    // Design units are scaled by 1.5, so the left edge is 432 * 1.5 - 0.5 = 647.5 and the right
    // one 848 * 1.5 - 0.5 = 1271.5. In design units their middle is 640, half of a width of 1920 /
    // 1.5 = 1280.
    EXPECT_NEAR(quad.corners[0].x, 432.0f * 1.5f - 0.5f, 1.0f);
    EXPECT_NEAR(quad.corners[0].y, 104.0f * 1.5f - 0.5f, 1.0f);
    EXPECT_NEAR(quad.corners[3].x, 848.0f * 1.5f - 0.5f, 1.0f);
    EXPECT_NEAR(quad.corners[3].y, 616.0f * 1.5f - 0.5f, 1.0f);
    EXPECT_NEAR(quad.corners[3].u, 416.0f / 512.0f, 1e-3f);
    EXPECT_NEAR(quad.corners[3].v, 1.0f, 1e-3f);
}

}  // namespace
