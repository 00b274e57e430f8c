/*
 * Checks how the game options screen turns six bytes of the record into editable values and back,
 * which rows and choices the unlocks allow, and how a character's voice preview runs. Load reads
 * the record into the saved values, input changes the current ones, Commit writes them and Revert
 * returns to the saved ones. The preview tests play no real audio: they set the voice channels'
 * state by hand and look at which voice ids the screen requests. Those channels belong to the
 * sound system and not to the fixture, so TearDown clears them.
 */
#include "ui/menu/settings/game_options_screen.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "sound/stream/in_memory_stream_voice.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"

namespace {

// The options-block places of the six options (record +8, +17, +11, +19, +24, +25).
constexpr std::uint32_t kBytes[6] = {0, 9, 3, 11, 16, 17};

class GameOptionsTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        record->contentFlags.singleUnlocks[0] = kContentObtained;
        for (CCharacterProgress& character : record->characters) character.modeFlags[0] = 0;
        // Character 3 is obtained and character 7 provided; both kinds count as unlocked, so the
        // list becomes 37 (any), 3, 7. The stored choice of 7 below therefore starts at position
        // 2.
        record->characters[3].modeFlags[0] = kContentObtained;
        record->characters[7].modeFlags[0] = kContentProvided;
        record->options[kBytes[5]] = 7;
        Register({37, 40});
        screen = dynamic_cast<CGameOptionsScreen*>(manager->GetScreen(40));
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override {
        CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
        for (std::int32_t c = 0; c < CVoiceStreamPlayer::kChannelCount; ++c) {
            // Without this reset a voice marked active by one test would still look active to the
            // next.
            voices.GetChannel(c).status.status = 0;
            voices.GetChannel(c).requestedId = -1;
        }
        CMenuScreenFixture::TearDown();
    }
    // Reading also clears: each channel goes back to -1, so a call returns just the requests made
    // since the one before.
    std::vector<std::int32_t> Requested() {
        std::vector<std::int32_t> ids;
        CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
        for (std::int32_t c = 0; c < CVoiceStreamPlayer::kChannelCount; ++c) {
            if (voices.GetChannel(c).requestedId >= 0) ids.push_back(voices.GetChannel(c).requestedId);
            voices.GetChannel(c).requestedId = -1;
        }
        return ids;
    }
    void Open() {
        Enter(37);
        Enter(40);
    }

    CGameOptionsScreen* screen = nullptr;
};

TEST_F(GameOptionsTest, StoredFormsReadAndWrite) {
    struct SCase {
        std::uint8_t stored[6];
        std::uint8_t shown[6];
    };
    // The first value is a level, the next three are stored inverted (0 reads as 1), the fifth
    // becomes 0 or 1, and the last is a character. In the second row the stored 5 reads as 1 and
    // is written back as 1.
    const SCase cases[] = {
        {{2, 0, 0, 0, 0, 3}, {2, 1, 1, 1, 0, 3}},
        {{0, 1, 1, 1, 5, 37}, {0, 0, 0, 0, 1, 37}},
        // A level above 3 and a character above 37 read as their defaults.
        {{9, 0, 1, 0, 1, 38}, {1, 1, 0, 1, 1, 37}},
    };
    for (const SCase& c : cases) {
        for (int i = 0; i < 6; ++i) record->options[kBytes[i]] = c.stored[i];
        screen->Load();
        EXPECT_EQ(std::vector<std::uint8_t>(screen->saved, screen->saved + 6),
                  std::vector<std::uint8_t>(c.shown, c.shown + 6));
        screen->Commit();
        // Undoes the inversion to get the expected bytes. An out-of-range value is replaced in the
        // record as well: a stored level of 9 reads as 1 and comes back as 1.
        const std::uint8_t written[6] = {c.shown[0], c.shown[1] == 0, c.shown[2] == 0, c.shown[3] == 0,
                                         c.shown[4] != 0, c.shown[5]};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(record->options[kBytes[i]], written[i]) << i;
    }
}

TEST_F(GameOptionsTest, TheFourthLevelNeedsItsUnlock) {
    Open();
    record->options[kBytes[0]] = 2;
    // The level was written after the screen opened, so it has to be loaded again to take effect.
    screen->Load();
    // The level stops at its last choice, unlike the character list, which wraps. With levels 0 to
    // 2, Right at 2 changes nothing; the unlock adds level 3.
    Step(kPadLR);
    EXPECT_EQ(screen->current[0], 2) << "three levels";
    record->contentFlags.playModes[13] = kContentProvided;
    screen->Load();
    Step(kPadLR);
    EXPECT_EQ(screen->current[0], 3);
}

TEST_F(GameOptionsTest, TheTopMenusVariantKeepsTheLevelAndTheTwoButtonRows) {
    struct SCase {
        std::int32_t variant;
        std::uint8_t characterUnlock;
        std::vector<std::int32_t> rows;
        std::int32_t panel;
    };
    // Variant 1 hides the character row even when it is unlocked. In variant 0 hiding that row
    // alone lowers the panel by 403 - 358 = 45.
    const SCase cases[] = {
        {1, kContentObtained, {0, 6, 7}, 186},
        {0, kContentObtained, {0, 1, 2, 3, 4, 5, 6, 7}, 403},
        {0, 0, {0, 1, 2, 3, 4, 6, 7}, 358},
    };
    for (const SCase& c : cases) {
        record->contentFlags.singleUnlocks[0] = c.characterUnlock;
        CGameOptionsScreen options(c.variant);
        options.Load();
        std::vector<std::int32_t> rows;
        for (std::int32_t r = 0; r < CGameOptionsScreen::kMainRows; ++r) {
            if (options.IsRowShown(r)) rows.push_back(r);
        }
        EXPECT_EQ(rows, c.rows) << c.variant;
        EXPECT_EQ(options.PanelHeight(), c.panel);
    }
}

TEST_F(GameOptionsTest, TheCharacterListIsAnyThenTheUnlockedOnesAndDefaultsGoBackToAny) {
    Open();
    ASSERT_EQ(screen->characterCount, 3);
    EXPECT_EQ(std::vector<std::int32_t>(screen->characterList, screen->characterList + 3),
              (std::vector<std::int32_t>{37, 3, 7}));
    EXPECT_EQ(screen->listPosition, 2);
    for (int i = 0; i < 5; ++i) Step(kPadLD);
    ASSERT_EQ(screen->MainRow(), CGameOptionsScreen::kCharacterRow);
    // From position 2, the last of three, Right goes round to 0, and the next Right reaches
    // character 3 at position 1.
    Step(kPadLR);
    EXPECT_EQ(screen->listPosition, 0) << "wraps";
    EXPECT_EQ(screen->current[5], 37);
    Step(kPadLR);
    EXPECT_EQ(screen->current[5], 3);
    screen->ResetToDefaults();
    EXPECT_EQ(screen->current[5], 37);
    EXPECT_EQ(screen->listPosition, 0);
    // The saved choice was not touched by the edits or the defaults, so both the character and its
    // list position return.
    screen->Revert();
    EXPECT_EQ(screen->current[5], 7);
    EXPECT_EQ(screen->listPosition, 2);
}

TEST_F(GameOptionsTest, APreviewPlaysTwoVoicesInTurnAndNeverRestartsTheSameCharacter) {
    Open();
    for (int i = 0; i < 5; ++i) Step(kPadLD);
    ASSERT_EQ(screen->MainRow(), CGameOptionsScreen::kCharacterRow);
    Step(kConfirm);
    // A character's two voices are 3203 + 7 * character + 5 and the id after it: 3257 and 3258 for
    // character 7.
    EXPECT_EQ(Requested(), std::vector<std::int32_t>{3203 + 7 * 7 + 5});
    EXPECT_EQ(screen->previewStep, 1);
    CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    // Makes the channel look as if the requested voice were playing, since no stream moves it on
    // here.
    voices.GetChannel(0).status.status = InMemoryStreamVoice::kActive;
    voices.GetChannel(0).playState = CVoiceStreamPlayer::kPlaying;
    Step(kConfirm);
    EXPECT_TRUE(Requested().empty()) << "the same character while it plays";
    // The end of the first voice lets the next frame request the second. The channel still reads
    // as finished one frame later, which ends the preview at step 0.
    voices.GetChannel(0).playState = CVoiceStreamPlayer::kPlayFinished;
    Step();
    EXPECT_EQ(Requested(), std::vector<std::int32_t>{3203 + 7 * 7 + 6});
    EXPECT_EQ(screen->previewStep, 2);
    Step();
    EXPECT_EQ(screen->previewStep, 0);

    // The preview is over, but the channel keeps its active status and the character is the same,
    // so nothing is requested.
    Step(kConfirm);
    EXPECT_TRUE(Requested().empty());
    // Another character (any: one of the two unlocked) stops the playing voice first.
    Step(kPadLR);
    Step(kConfirm);
    const std::vector<std::int32_t> ids = Requested();
    ASSERT_EQ(ids.size(), 1u);
    // Right wrapped from character 7 to any, so the draw is between 3 (id 3229) and 7 (id 3257);
    // either is correct.
    EXPECT_TRUE(ids[0] == 3203 + 21 + 5 || ids[0] == 3203 + 49 + 5) << ids[0];
    EXPECT_EQ(voices.GetChannel(0).status.status, 0u);

    // Cancel stops the preview.
    voices.GetChannel(0).status.status = InMemoryStreamVoice::kActive;
    Step(kCancel);
    EXPECT_EQ(screen->previewStep, 0);
    EXPECT_EQ(voices.GetChannel(0).status.status, 0u);
}

TEST(CharacterPreviewVoices, EachCharacterHasItsPairAndAnyDrawsAmongTheUnlocked) {
    auto record = std::make_unique<CProgressRecord>();
    for (CCharacterProgress& character : record->characters) character.modeFlags[0] = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    GetCharacterPreviewVoices(*record, 4, &first, &second);
    EXPECT_EQ(first, 3203 + 28 + 5);
    EXPECT_EQ(second, 3203 + 28 + 6);
    GetCharacterPreviewVoices(*record, 37, &first, &second);
    // With nobody to draw from, any falls back to the pair of character 0: 3203 + 5 and 3203 + 6.
    // The value 38, past any, gives the same result.
    EXPECT_EQ(first, 3208) << "nobody unlocked";
    EXPECT_EQ(second, 3209);
    GetCharacterPreviewVoices(*record, 38, &first, &second);
    EXPECT_EQ(first, 3208);
    // A single unlocked character makes the draw certain, so the exact id can be expected: 3203 +
    // 63 + 5 = 3271.
    record->characters[9].modeFlags[0] = kContentObtained;
    GetCharacterPreviewVoices(*record, 37, &first, &second);
    EXPECT_EQ(first, 3203 + 63 + 5);
}

}  // namespace
