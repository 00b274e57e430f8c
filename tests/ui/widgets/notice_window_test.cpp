/*
 * Checks how new flags in the progress record become queued notices, and how those are shown one
 * dialog after another over a dimmed screen. Collect looks at the flags its mode or subject calls
 * for, queues a notice for what is new and marks the flags, so that the same news is not told
 * twice. ShowNext then advances the dialogs and the dim frame by frame, and Draw puts them on
 * screen. The fixture starts with clear flags, so a test sets just the news it wants.
 */
#include "ui/widgets/notice_window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "ui/ui_system.h"

namespace {

using SNotice = CNoticeWindow::SNotice;

// Growth key row 0 holds characters 3 and 4; no other row holds any. Characters 5..7 are on no key.
constexpr std::uint8_t kFirstKey = 3;
constexpr std::uint8_t kSecondKey = 4;
constexpr std::uint8_t kOffKey = 5;
// The granted bit is what separates the two states: an obtained flag without it is still to be
// told, and queuing its notice adds the bit.
constexpr std::uint8_t kNew = kContentObtained;
constexpr std::uint8_t kNotified = kContentObtained | kContentGranted;

std::vector<SNotice> Notices(const CNoticeWindow& window) {
    std::vector<SNotice> notices;
    for (std::int32_t i = 0; i < window.GetCount(); ++i) notices.push_back(window.GetNotice(i));
    return notices;
}

// Keeps only the kinds, in queue order, for tests that ask which collectors ran and not whom they
// named.
std::vector<std::int32_t> Kinds(const CNoticeWindow& window) {
    std::vector<std::int32_t> kinds;
    for (const SNotice& notice : Notices(window)) kinds.push_back(notice.kind);
    return kinds;
}

// The UI started on the sample files with the sample database and a progress record whose flags tell
// nothing, and characters 3..7 on entry rows 13..17 with names of the tests' own.
class NoticeWindowTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        content::ArchiveContent entries;
        content::AddSampleParamFiles(entries);
        content::AddSampleTexts(entries);
        StartFilesWithUiResources(entries);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(InitUiSystem(), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        db = GetParamDatabase();
        record = GetProgressRecord();
        // Ties each character to its entry row in both directions. Character 3 gets entry row 13
        // and the name "Aldric", and its form texts are 3 ("Aldric") and 103 ("Aldric II").
        for (std::uint32_t c = kFirstKey; c <= 7; ++c) {
            const std::uint32_t entry = 10 + c;
            record->characters[c].entryRow = static_cast<std::uint8_t>(entry);
            db->entryRows[entry].character = static_cast<std::uint16_t>(c);
            db->characterRows[c].entryRow = static_cast<std::uint16_t>(entry);
            db->entryRows[entry].nameTextId = static_cast<std::uint16_t>(entry);
            db->characterTextRows[c] = {
                static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(100 + c), 255, 255, 0, 0};
            // The same name goes into the entry name table and the first form's text. That is why
            // expected texts such as "Aldric > Aldric" repeat the word.
            LinkTableText(3, 0, entry, kNames[c - kFirstKey]);
            LinkTableText(0, 3, c, kNames[c - kFirstKey]);
            LinkTableText(0, 3, 100 + c, kFormNames[c - kFirstKey]);
        }
        for (const auto& [id, text] : kTexts) LinkTableText(4, 2, id, text);
        // Writes through db and record, so both must have been fetched by now.
        ClearFlags();
        ReleaseDialogPads();
    }

    void TearDown() override {
        ReleaseDialogPads();
        ShutdownUiSystem();
        // Teardown also runs when SetUp stopped at an ASSERT, so the record is asked for again and
        // may be null.
        if (CProgressRecord* r = GetProgressRecord()) r->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CUiFixture::TearDown();
    }

    // Nothing to tell: every flag the collectors read is clear, and only row 0 holds growth keys.
    void ClearFlags() {
        // 255 in columns 5 and 6 leaves a growth key row without characters. All rows are emptied
        // before row 0 gets its pair.
        for (auto& row : db->growthKeyRows) row[5] = row[6] = 255;
        db->growthKeyRows[0][5] = kFirstKey;
        db->growthKeyRows[0][6] = kSecondKey;
        for (CCharacterProgress& c : record->characters) {
            c.capFlag = 0;
            std::fill(std::begin(c.modeFlags), std::end(c.modeFlags), 0);
            std::fill(std::begin(c.unlockFlags), std::end(c.unlockFlags), 0);
            std::fill(std::begin(c.costumeFlags), std::end(c.costumeFlags), 0);
        }
        std::memset(&record->contentFlags, 0, sizeof(record->contentFlags));
        // Clears bits 0x40 and 0x80 and leaves the rest of the word as it was.
        record->FlagWord() &= ~0xC0u;
    }

    CCharacterProgress& Character(std::uint32_t c) { return record->characters[c]; }

    // One new flag for each collector A..J, in the record.
    void SetOneFlagPerCollector() {
        // The letters follow the order in which the notices are queued, so the expected lists
        // further down can be read against these lines from top to bottom.
        record->FlagWord() |= 0x40;                    // A
        record->contentFlags.playModes[1] = kNew;      // B
        Character(kFirstKey).modeFlags[0] = kNew;      // C: the first key's first growth flag
        Character(kSecondKey).costumeFlags[2] = kNew;  // D: a reward of the second key
        Character(kFirstKey).modeFlags[2] = kNew;      // E: needs the first growth flag available
        Character(kOffKey).unlockFlags[1] = kNew;      // F
        Character(6).capFlag = kNew;                   // G
        record->contentFlags.table81[3] = kNew;        // H
        db->unlockRows[2][0] = 0;                      // I: a shop row
        record->contentFlags.unlockRows[2] = kNew;
        record->contentFlags.stageEntries[4][0] = kNew;  // J
    }

    // Frames of ShowNext and Draw, the player answering each dialog, until the window is inactive (at most
    // `limit`): the text of every dialog that opened, in order.
    std::vector<std::string> Present(CNoticeWindow& window, int limit = 400) {
        std::vector<std::string> shown;
        for (int frame = 0; frame < limit && window.IsActive(); ++frame) {
            // Read before ShowNext, so that a change from closed to any other state marks a dialog
            // opened in this very frame. One that stays open over several frames is therefore
            // recorded once.
            const bool closed = window.GetDialog().GetState() == CSystemDialog::kStateClosed;
            // The answer has to be on the pads before ShowNext runs. It is released right after,
            // so that a press does not stay held into the next frame.
            PressForDialog(window.GetDialog(), 0);
            window.ShowNext(1.0f);
            ReleaseDialogPads();
            if (closed && window.GetDialog().GetState() != CSystemDialog::kStateClosed)
                shown.push_back(window.GetDialog().GetText());
            window.Draw();
            UiDimmedThisFrame = 0;
            Finish();
        }
        return shown;
    }

    // System texts of the notice kinds; 50 names the character, then its name in a form.
    static constexpr std::pair<std::uint32_t, const char*> kTexts[] = {
        {27, "The suspended battle was lost."},
        {28, "The suspended battle was lost: language."},
        {50, "%s > %s"},
        {57, "%s joins."},
        {59, "%s grows."},
        {60, "Mode one opens."},
        {61, "Mode six opens."},
        {64, "New collection items."},
        {66, "New in the shop."},
        {192, "%s: %s"},
        {196, "%s / %s"},
        {197, "%s unlocks %s."},
        {207, "New stages."},
    };

    // Both name arrays are indexed by c - kFirstKey and have five entries for characters 3..7. A
    // wider loop in SetUp would read past their ends.
    static constexpr const char* kNames[] = {"Aldric", "Brenna", "Corvin", "Dalia", "Edda"};
    static constexpr const char* kFormNames[] = {"Aldric II", "Brenna II", "Corvin II", "Dalia II",
                                                 "Edda II"};

    CParamDatabase* db = nullptr;
    CProgressRecord* record = nullptr;
};

TEST_F(NoticeWindowTest, CollectingTwiceQueuesEachNewFlagOnce) {
    SetOneFlagPerCollector();
    // No mode is set here, so the default one applies. It reaches collectors A to G, which makes
    // seven notices out of ten new flags.
    CNoticeWindow window;
    EXPECT_EQ(window.Collect(nullptr), 1);
    EXPECT_TRUE(window.IsActive());
    // The second number is the play mode or the character, the third a detail such as the reward's
    // index: costumeFlags[2] of character 4 becomes {kKindGrowth, 4, 2}.
    const std::vector<SNotice> expected = {{CNoticeWindow::kKindBattleDiscarded, 0, 0},
                                           {CNoticeWindow::kKindPlayMode, 1, 0},
                                           {CNoticeWindow::kKindCharacter, kFirstKey, 0},
                                           {CNoticeWindow::kKindGrowth, kSecondKey, 2},
                                           {CNoticeWindow::kKindCharacterForm, kFirstKey, 0},
                                           {CNoticeWindow::kKindCharacterName, kOffKey, 0},
                                           {CNoticeWindow::kKindUnlock, 6, 0}};
    EXPECT_EQ(Notices(window), expected);
    // The battle notice has no content flag to mark. Its bits in the flag word are cleared
    // instead, which keeps it from being told again.
    EXPECT_EQ(record->FlagWord() & 0xC0u, 0u);
    EXPECT_EQ(Character(kFirstKey).modeFlags[0], kNotified);
    EXPECT_EQ(Character(kSecondKey).costumeFlags[2], kNotified);
    EXPECT_EQ(record->contentFlags.table81[3], kNew) << "mode 4 does not look at the collections";

    // Reset empties the queue but does not touch the record, so the second collection comes back
    // empty because of the marks left by the first.
    window.Reset(CNoticeWindow::kDefaultMode, 0);
    EXPECT_EQ(window.Collect(nullptr), 0);
    EXPECT_EQ(window.GetCount(), 0);
    EXPECT_FALSE(window.IsActive());
}

TEST_F(NoticeWindowTest, TheModeChoosesTheCollectors) {
    using W = CNoticeWindow;
    struct SCase {
        std::int32_t mode;
        std::vector<std::int32_t> kinds;
    };
    const SCase cases[] = {
        {4,
         {W::kKindBattleDiscarded, W::kKindPlayMode, W::kKindCharacter, W::kKindGrowth, W::kKindCharacterForm,
          W::kKindCharacterName, W::kKindUnlock}},
        {1,
         {W::kKindBattleDiscarded, W::kKindPlayMode, W::kKindCharacter, W::kKindGrowth, W::kKindCharacterForm,
          W::kKindCharacterName, W::kKindUnlock, W::kKindCollection, W::kKindShop}},
        {0,
         {W::kKindBattleDiscarded, W::kKindPlayMode, W::kKindCharacter, W::kKindGrowth, W::kKindCharacterForm,
          W::kKindCharacterName, W::kKindUnlock, W::kKindStages}},
        // The general flags (A, B, C) are left for another screen.
        {2, {W::kKindGrowth, W::kKindCharacterForm, W::kKindCharacterName, W::kKindUnlock}},
        {3, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // The previous case marked its flags as notified. Clearing and setting them again gives
        // each mode the same ten new flags.
        ClearFlags();
        SetOneFlagPerCollector();
        CNoticeWindow window;
        window.Reset(c.mode, 0);
        // The result tells whether the queue holds anything, so mode 3, which collects nothing,
        // answers 0 on a fresh window.
        EXPECT_EQ(window.Collect(nullptr), c.kinds.empty() ? 0 : 1);
        EXPECT_EQ(Kinds(window), c.kinds);
        // The flag skipped by collector C must stay new, or the other screen would have nothing to
        // tell. Collector E still queued its form notice, so a flag that is obtained but not yet
        // notified already counts as available.
        if (c.mode == 2) {
            EXPECT_EQ(Character(kFirstKey).modeFlags[0], kNew);
        }
    }
}

TEST_F(NoticeWindowTest, ManyNewCollectionFlagsGiveOneNoticeAndAllAreNotified) {
    SContentFlags& flags = record->contentFlags;
    // Five new flags spread over four tables. Together with the gallery flag below they must fold
    // into a single collection notice, yet each has to be marked, or the next collection would
    // announce the leftovers.
    std::uint8_t* news[] = {&flags.keyRewards[7][0], &flags.pairs[0][1], &flags.table81[1], &flags.table81[5],
                            &flags.table80[2]};
    for (std::uint8_t* flag : news) *flag = kNew;
    // A gallery row whose first defined column is 2.
    db->galleryRows[0][1] = db->galleryRows[0][2] = 255;
    // The value in the column is the index of the flag: 9 here means galleryColumn2[9] is the one
    // looked at.
    db->galleryRows[0][3] = 9;
    flags.galleryColumn2[9] = kNew;
    // Shop rows: the first new one is not the shop's, so no shop notice.
    db->unlockRows[2][0] = 1;
    // Row 5 does belong to the shop, but row 2 comes first and decides for all of them. Both flags
    // still end up notified, so row 5 does not bring a late shop notice.
    db->unlockRows[5][0] = 0;
    flags.unlockRows[2] = flags.unlockRows[5] = kNew;
    CNoticeWindow window;
    // Mode 1 is the one that runs both the collection and the shop collectors.
    window.Reset(1, 0);
    ASSERT_EQ(window.Collect(nullptr), 1);
    EXPECT_EQ(Kinds(window), std::vector<std::int32_t>{CNoticeWindow::kKindCollection});
    for (const std::uint8_t* flag : news) EXPECT_EQ(*flag, kNotified);
    EXPECT_EQ(flags.galleryColumn2[9], kNotified);
    EXPECT_EQ(flags.unlockRows[2], kNotified);
    EXPECT_EQ(flags.unlockRows[5], kNotified);
}

TEST_F(NoticeWindowTest, ASubjectIsToldOnlyAboutItself) {
    Character(kFirstKey).modeFlags[0] = kNew;
    Character(kFirstKey).costumeFlags[5] = kNew;
    Character(kSecondKey).modeFlags[0] = kNew;  // the partner on the subject's growth row
    Character(7).modeFlags[0] = kNew;
    Character(7).capFlag = kNew;
    CNoticeWindow window;
    // A subject limits the collection to that character and its partner on growth row 0. Character
    // 7 is on no row with them, so its flags must stay new.
    ASSERT_EQ(window.Collect(&Character(kFirstKey)), 1);
    // With a subject on a growth row, the first growth flag gives a growth notice with index 0,
    // where a collection without a subject gives a character notice. The reward flag keeps its own
    // index, here 5. The subject's notices come before the partner's.
    const std::vector<SNotice> keyed = {{CNoticeWindow::kKindGrowth, kFirstKey, 0},
                                        {CNoticeWindow::kKindGrowth, kFirstKey, 5},
                                        {CNoticeWindow::kKindGrowth, kSecondKey, 0}};
    EXPECT_EQ(Notices(window), keyed);
    EXPECT_EQ(Character(7).modeFlags[0], kNew);

    // Without a growth row the first growth flag makes the character's own notice.
    window.Reset(CNoticeWindow::kDefaultMode, 0);
    ASSERT_EQ(window.Collect(&Character(7)), 1);
    const std::vector<SNotice> unkeyed = {{CNoticeWindow::kKindCharacter, 7, 0},
                                          {CNoticeWindow::kKindUnlock, 7, 0}};
    EXPECT_EQ(Notices(window), unkeyed);
}

TEST_F(NoticeWindowTest, AFullQueueLeavesTheRestForNextTime) {
    // 22 characters on keys with 16 new rewards each: 352 notices.
    for (std::uint32_t row = 0; row < 11; ++row) {
        // Row r holds characters 2r and 2r + 1, so rows 0 to 10 cover characters 0 to 21 without a
        // gap or a repeat.
        db->growthKeyRows[row][5] = static_cast<std::uint8_t>(2 * row);
        db->growthKeyRows[row][6] = static_cast<std::uint8_t>(2 * row + 1);
    }
    for (std::uint32_t c = 0; c < 22; ++c)
        std::fill(std::begin(Character(c).costumeFlags), std::end(Character(c).costumeFlags), kNew);
    // Counts the reward flags that carry both bits. Comparing this with the queue's count shows
    // that no flag was marked without its notice having found a place.
    const auto notified = [&] {
        int n = 0;
        for (std::uint32_t c = 0; c < 22; ++c)
            n += static_cast<int>(std::count(std::begin(Character(c).costumeFlags),
                                             std::end(Character(c).costumeFlags), kNotified));
        return n;
    };
    CNoticeWindow window;
    // Mode 2 includes the growth rewards and skips the general flags, so the queue fills with
    // rewards alone.
    window.Reset(2, 0);
    ASSERT_EQ(window.Collect(nullptr), 1);
    EXPECT_EQ(window.GetCount(), CNoticeWindow::kQueueLength);
    EXPECT_EQ(notified(), CNoticeWindow::kQueueLength);
    // A full queue must refuse the notice and leave the flag new. Marking it anyway would lose the
    // news for good.
    std::uint8_t flag = kNew;
    EXPECT_EQ(window.AddIfNew(&flag, CNoticeWindow::kKindUnlock, 0), 0);
    EXPECT_EQ(flag, kNew);

    // Emptying the queue makes room for the remainder. The flags marked in the first round are
    // skipped, so the two rounds add up to 352 with nothing told twice.
    window.Reset(2, 0);
    ASSERT_EQ(window.Collect(nullptr), 1);
    EXPECT_EQ(window.GetCount(), 352 - CNoticeWindow::kQueueLength);
    EXPECT_EQ(notified(), 352);
}

TEST_F(NoticeWindowTest, AddIfNewTakesOnlyNewFlagsOfKnownKinds) {
    struct SCase {
        std::uint8_t flag;
        std::int32_t kind;
        std::int32_t queued;
        std::uint8_t after;
    };
    // Obtained or provided is enough to queue a notice, the granted bit blocks it, and kContentNew
    // alone does not count. A refused flag keeps its value, also when only the kind was at fault.
    const SCase cases[] = {
        {kNew, CNoticeWindow::kKindUnlock, 1, kNotified},
        {kContentProvided, CNoticeWindow::kKindUnlock, 1, kContentProvided | kContentGranted},
        {kNotified, CNoticeWindow::kKindUnlock, 0, kNotified},
        {kContentNew, CNoticeWindow::kKindUnlock, 0, kContentNew},
        {kNew, CNoticeWindow::kKindNone, 0, kNew},
    };
    for (const SCase& c : cases) {
        CNoticeWindow window;
        std::uint8_t flag = c.flag;
        EXPECT_EQ(window.AddIfNew(&flag, c.kind, 3), c.queued) << int(c.flag) << " " << c.kind;
        EXPECT_EQ(flag, c.after);
        EXPECT_EQ(window.GetCount(), c.queued);
    }
}

TEST_F(NoticeWindowTest, NoticesShowTheirTextsWithTheNamesAsArguments) {
    // Queuing marks a flag, so each call below needs one of its own, taken through f. Eight of the
    // twelve are used; further calls must stay within the array.
    std::uint8_t flags[12] = {};
    std::fill(std::begin(flags), std::end(flags), kNew);
    CNoticeWindow window;
    window.Reset(3, 0);
    int f = 0;
    // Kind 2 with a value that has no text follows one that has: it must not show the first one's text.
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindPlayMode, 1);
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindPlayMode, 3);
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindCharacter, kFirstKey);
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindCharacterName, kSecondKey);
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindUnlock, kOffKey);
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindStages, 0);
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindShop, 40);  // no such character: no name needed
    // A name that looks like a format stays literal.
    LinkTableText(3, 0, 10 + 6, "100%s");
    // Character 6 has entry row 16, renamed just above. Its name fills both places of text 197,
    // and the %s inside it must not be expanded in turn.
    window.AddIfNew(&flags[f++], CNoticeWindow::kKindUnlock, 6);
    ASSERT_EQ(window.Collect(nullptr), 1) << "mode 3 collects nothing but keeps what was queued";
    // The order is that of the queue. The empty string belongs to play mode 3, whose dialog opens
    // without a text and still has to be answered.
    const std::vector<std::string> expected = {
        "Mode one opens.",        "",
        "Aldric joins.",          "Brenna: Brenna",
        "Corvin unlocks Corvin.", "New stages.",
        "New in the shop.",       "100%s unlocks 100%s.",
    };
    EXPECT_EQ(Present(window), expected);
    EXPECT_FALSE(window.IsActive());
}

TEST_F(NoticeWindowTest, TheFormKindNamesTheCharacterInTheGivenForm) {
    // Already notified, so it gives no character notice, but it is available, which the form
    // notices depend on.
    Character(kFirstKey).modeFlags[0] = kNotified;
    // This flag leads to form 0, text 3, and unlockFlags[0] below to form 1, text 103. That
    // accounts for "Aldric" and then "Aldric II" after the arrow.
    Character(kFirstKey).modeFlags[2] = kNew;
    Character(kFirstKey).unlockFlags[0] = kNew;
    CNoticeWindow window;
    ASSERT_EQ(window.Collect(nullptr), 1);
    const std::vector<std::string> expected = {"Aldric > Aldric", "Aldric > Aldric II"};
    EXPECT_EQ(Present(window), expected);
}

TEST_F(NoticeWindowTest, NothingNewLeavesTheWindowInactiveAndUndrawn) {
    CNoticeWindow window;
    EXPECT_EQ(window.Collect(nullptr), 0);
    // Drops whatever was drawn so far, so the quads read at the end can come only from the three
    // frames below.
    Finish();
    for (int frame = 0; frame < 3; ++frame) {
        window.ShowNext(1.0f);
        window.Draw();
    }
    EXPECT_FALSE(window.IsActive());
    EXPECT_TRUE(Quads(Finish()).empty());
}

TEST_F(NoticeWindowTest, TheScreenDimsInForEachRunOfNoticesAndOutAfterTheLast) {
    Character(6).capFlag = kNew;
    CNoticeWindow window;
    ASSERT_EQ(window.Collect(nullptr), 1);
    Finish();
    // The first frame starts the dim and opens the dialog; 1/6 s later the dim is full.
    std::vector<std::int32_t> alphas;
    // A step of 1.0 is one frame of 1/60 s, so 1/6 s takes ten steps. Frame 0 has alpha 0, frame 5
    // lies between, frame 10 reaches the full value and frame 11 shows that it stops there.
    for (int frame = 0; frame <= 11; ++frame) {
        window.ShowNext(1.0f);
        alphas.push_back(window.DimAlpha());
    }
    EXPECT_EQ(alphas[0], 0);
    EXPECT_GT(alphas[5], 0);
    EXPECT_LT(alphas[5], CNoticeWindow::kDimAlpha);
    EXPECT_EQ(alphas[10], CNoticeWindow::kDimAlpha);
    EXPECT_EQ(alphas[11], CNoticeWindow::kDimAlpha);
    // The dim is the frame's first quad: black over the whole screen at that alpha.
    window.Draw();
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_FALSE(quads.empty());
    // The alpha sits in the top byte of the color and the black in the lower three.
    EXPECT_EQ(quads[0].corners[0].color >> 24, static_cast<std::uint32_t>(CNoticeWindow::kDimAlpha));
    EXPECT_EQ(quads[0].corners[0].color & 0xFFFFFFu, 0u);
    EXPECT_EQ(quads[0].corners[3].x - quads[0].corners[0].x, static_cast<float>(kWidth));
    EXPECT_GT(quads.size(), 1u) << "the dialog is drawn over the dim";

    // Answered, the dialog closes and the dim goes out over 1/6 s; then the window is done.
    int frames = 0;
    // The limit of 200 frames keeps a dialog that never closes from hanging the run; the ASSERT
    // after the loop then reports it.
    while (window.GetDialog().GetState() != CSystemDialog::kStateClosed && frames++ < 200) {
        PressForDialog(window.GetDialog(), 0);
        window.ShowNext(1.0f);
        ReleaseDialogPads();
    }
    ASSERT_EQ(window.GetDialog().GetState(), CSystemDialog::kStateClosed);
    window.ShowNext(1.0f);  // past the last notice
    window.ShowNext(1.0f);  // the dim turns round
    EXPECT_EQ(window.DimAlpha(), CNoticeWindow::kDimAlpha);
    // Nine of the ten fade steps leave a little of the dim, so the window has to be active still.
    // The two frames after them finish the fade and end it.
    for (int frame = 0; frame < 9; ++frame) window.ShowNext(1.0f);
    EXPECT_TRUE(window.IsActive());
    EXPECT_GT(window.DimAlpha(), 0);
    window.ShowNext(1.0f);
    window.ShowNext(1.0f);
    EXPECT_FALSE(window.IsActive());
}

}  // namespace
