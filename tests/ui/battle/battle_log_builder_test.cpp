/*
 * Checks how battle log lines and officer speech lines are chosen and filled in. Plain functions
 * that turn a situation into a text number are tested with tables, and BuildBattleLog and
 * BuildSpeech are then run on a message file held in memory. A test edits the sample file, calls
 * Load() to turn it into an image and load it, and then builds lines, so edits to the file must
 * come before Load(). As text n mostly reads "text n", a built string shows which number was
 * picked, and the recording HUD shows which map marks went with it.
 */
#include "ui/battle/battle_log_builder.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/param_message_fields.h"
#include "game/data/progress_record.h"
#include "game/event/message_markup.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sample_database_fixture.h"
#include "tests/support/quiet_battle_hud.h"
#include "tools/content/battle_message_writer.h"
#include "ui/battle/battle_message_data.h"
#include "ui/battle/speech_line_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records the map marks of the log lines.
class CMarkHud : public CQuietBattleHud {
public:
    // Rows keep the order {x, z, endless}, so a mark at cell (7, 9) with endless 0 becomes {7, 9,
    // 0}, as the defeat test expects.
    void BlinkMapCell(std::int32_t x, std::int32_t z, std::int32_t endless) override {
        cells.push_back({x, z, endless});
    }
    void BlinkAreaOnMap(std::int32_t area, std::int32_t endless) override { areas.push_back({area, endless}); }
    std::vector<std::vector<std::int32_t>> cells;
    std::vector<std::vector<std::int32_t>> areas;
};

// The sample parameter database gives entry row 1 message block 1.
class BattleLogBuilderTest : public CSampleDatabaseFixture {
protected:
    BattleLogBuilderTest() : CSampleDatabaseFixture("logbuild_") {}
    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assert in the base set-up returns from that function alone, so this check keeps
        // the rest from running on a half-built fixture.
        if (HasFatalFailure()) return;
        file = content::BuildSampleBattleMessages(2);
        // Texts without name tags, so that what a builder chose reads plainly.
        for (std::size_t n = 0; n < file.logTexts.size(); ++n) file.logTexts[n] = "text " + std::to_string(n);
        // Has to follow the loop, which would overwrite it. The kill count test gets text 2 for
        // 2000 kills and team 0, and needs a second conversion and a %% in it besides the %d.
        file.logTexts[2] = "%d kills %n %s %%";
        SetBattleHudService(&hud);
    }
    void TearDown() override {
        // The service pointer refers to the hud member, so it is taken back before the fixture and
        // its members go away.
        SetBattleHudService(nullptr);
        FreeBattleMessageData();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }
    void Load() {
        // The bytes are kept in a member, so they stay in memory after the load until the test
        // ends.
        image = content::WriteBattleMessageFile(file);
        ASSERT_EQ(LoadBattleMessageImage(image.data(), static_cast<std::uint32_t>(image.size()), 1), 1);
    }
    std::string Build(IBattleHudService::ELogBuilder builder, const SMessageSubjects& subjects, float* seconds) {
        // The zeroed buffer makes a builder that writes nothing read as an empty string, which the
        // tests for missing texts count on.
        char out[CBattleMessageLogBytes] = {};
        *seconds = BuildBattleLog(builder, subjects, out, sizeof(out));
        return out;
    }

    static constexpr std::size_t CBattleMessageLogBytes = 512;
    content::SBattleMessageFile file;
    Bytes image;
    CMarkHud hud;
};

TEST(BattleLogNumbers, KillCountsDefeatsCapturesAndSpecialStates) {
    // In these samples whole thousands take texts 2 and 3 and the other steps of 500 take 0 and 1.
    // Team 0 gets the lower number of each pair.
    EXPECT_EQ(KillCountLogNumber(1000, 1), 3u);
    EXPECT_EQ(KillCountLogNumber(1500, 0), 0u);
    EXPECT_EQ(KillCountLogNumber(500, 2), 1u);
    EXPECT_EQ(KillCountLogNumber(3000, 0), 2u);

    // The teams pick the group of texts: 13 to 17 when tv is 0, 4 to 7 when tk is 0, and 8 to 12
    // when neither is. Within a group the last two numbers are for no killer and for the flag, and
    // the flag beats a killer: {1, 3, 2, 1} gives 10 without it and 12 with it.
    const struct {
        int killer;
        std::int32_t rank;
        std::int32_t tk;
        std::int32_t tv;
        int flag;
        std::uint32_t n;
        int swapped;
    } defeats[] = {
        {1, 3, 1, 0, 0, 14, 0}, {1, 3, 2, 0, 0, 15, 0}, {1, 3, 0, 1, 0, 5, 0},  {1, 3, 1, 2, 0, 9, 0},
        {1, 3, 2, 1, 0, 10, 0}, {1, 1, 1, 0, 0, 13, 0}, {1, 0, 0, 1, 0, 4, 1},  {1, 2, 2, 1, 0, 8, 1},
        {0, 0, 1, 0, 0, 16, 0}, {1, 0, 1, 0, 1, 17, 0}, {0, 0, 0, 1, 0, 6, 0},  {0, 0, 0, 2, 1, 7, 0},
        {0, 0, 1, 2, 0, 11, 0}, {1, 3, 2, 1, 1, 12, 0},
    };
    for (const auto& c : defeats) {
        // Starts at a value no row expects, so a call that leaves the output unwritten fails.
        int swapped = -1;
        EXPECT_EQ(DefeatLogNumber(c.killer, c.rank, c.tk, c.tv, c.flag, &swapped), c.n) << c.n;
        EXPECT_EQ(swapped, c.swapped) << c.n;
    }

    // A post that is held gives 27 before the team is looked at, while an unheld one gives 28, 29
    // or 30 for ta 0, 1 or 2 and 0 for ta 3. Officers of rank 0 to 2 set names and get 18, 21 or
    // 24; ranks 3 and 4 leave it 0. The neutral output is 1 for a post or without an officer.
    const struct {
        int post;
        int held;
        std::int32_t ta;
        int officer;
        std::int32_t rank;
        std::int32_t to;
        std::uint32_t n;
        int names;
        int neutral;
    } captures[] = {
        {1, 1, 0, 1, 0, 0, 27, 0, 1}, {1, 0, 0, 0, 0, 0, 28, 0, 1}, {1, 0, 1, 0, 0, 0, 29, 0, 1},
        {1, 0, 2, 1, 0, 0, 30, 0, 1}, {0, 0, 0, 0, 0, 0, 27, 0, 1}, {0, 0, 1, 0, 0, 0, 20, 0, 1},
        {0, 0, 1, 1, 3, 0, 19, 0, 0}, {0, 0, 0, 1, 3, 1, 25, 0, 0}, {0, 0, 2, 1, 3, 1, 22, 0, 0},
        {0, 0, 0, 1, 4, 2, 26, 0, 0}, {0, 0, 1, 1, 4, 2, 23, 0, 0}, {0, 0, 1, 1, 1, 0, 18, 1, 0},
        {0, 0, 0, 1, 2, 1, 24, 1, 0}, {0, 0, 2, 1, 0, 2, 21, 1, 0}, {1, 0, 3, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : captures) {
        int names = -1;
        int neutral = -1;
        EXPECT_EQ(AreaCaptureLogNumber(c.post, c.held, c.ta, c.officer, c.rank, c.to, &names, &neutral), c.n)
            << c.n;
        EXPECT_EQ(names, c.names) << c.n;
        EXPECT_EQ(neutral, c.neutral) << c.n;
    }

    // Team 1 gives 208 here with special text 0, and the entry row test gets the same 208 for rank
    // 3 with special text 3. For ranks 0 and 1 the results are 55 and 56 with special text 3.
    EXPECT_EQ(SpecialStateLogNumber(2, 0, 5, 1), 208);
    EXPECT_EQ(SpecialStateLogNumber(0, 3, 5, 0), 55);
    EXPECT_EQ(SpecialStateLogNumber(1, 3, 5, 2), 56);
    // The result is signed because -1 means that there is no text to show.
    EXPECT_EQ(SpecialStateLogNumber(1, 82, 0, 0), -1) << "past the last text";
}

TEST_F(BattleLogBuilderTest, AKillCountTextIsTheCountsFormatWithOneNumberOnly) {
    Load();
    COfficer officer;
    officer.team = 1;
    float seconds = 0.0f;
    SMessageSubjects s = {};
    s.officer = &officer;
    s.team = 1;
    s.value = 1000;
    // Text 3 has no conversion, so the count 1000 leaves it unchanged, and its time comes from the
    // seconds list at the same number.
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kKillCount, s, &seconds), "text 3");
    EXPECT_EQ(seconds, static_cast<float>(file.logSeconds[3]));
    s.team = 0;
    s.value = 2000;
    // The count fills its one conversion; "%n" and a second conversion print as written.
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kKillCount, s, &seconds), "2000 kills %n %s %");
    // Building a line also leaves its subjects in the shared message arguments, with the officer
    // in slot 0.
    EXPECT_EQ(GetBattleMessageArgs().officers[0], &officer);
}

// A special state's text comes from the officer's entry row: its speaker rank and special-text number.
TEST_F(BattleLogBuilderTest, ASpecialStateReadsTheEntryRowsRankAndText) {
    Load();
    EntryRow& row = database->entryRows[3];
    // The layout constants are 50 higher than the index into bytes50, hence the subtraction.
    row.bytes50[SEntryRowMessageLayout::kSpecialText - 50] = 3;
    COfficer officer;
    officer.entryRow = 3;
    officer.state = COfficer::kStateExists;
    SMessageSubjects s = {};
    s.officer = &officer;
    s.value = 5;
    float seconds = 0.0f;
    const struct {
        std::uint8_t rank;
        std::uint8_t team;
        const char* text;
    } cases[] = {{0, 0, "text 55"}, {1, 2, "text 56"}, {2, 0, "text 207"}, {3, 1, "text 208"}};
    for (const auto& c : cases) {
        row.bytes50[SEntryRowMessageLayout::kSpeakerRank - 50] = c.rank;
        officer.team = c.team;
        EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kSpecialState, s, &seconds), c.text)
            << static_cast<int>(c.rank);
    }
}

TEST_F(BattleLogBuilderTest, MissingTextsBuildNothingAndMissingSecondsGiveTwo) {
    // Cut before Load() so that the image itself is short: texts end at number 39 and seconds at
    // 29. Text 39 is thus the last one present, and it has no time of its own.
    file.logTexts.resize(40);
    file.logSeconds.resize(30);
    Load();
    float seconds = -1.0f;
    SMessageSubjects s = {};
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kDecided, s, &seconds), "text 39");
    EXPECT_EQ(seconds, 2.0f) << "section 4 has no entry 39";
    s.value = 1;
    // An absent text gives 0 seconds and not the default of two, so a caller can tell "nothing to
    // show" from a line without a time.
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kBattleEnd, s, &seconds), "");
    EXPECT_EQ(seconds, 0.0f) << "text 43 is missing";
    s.value = 0;
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kBattleEnd, s, &seconds), "");
    EXPECT_EQ(seconds, 0.0f) << "cause 0 needs an officer";
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kRelief, s, &seconds), "");
    EXPECT_EQ(seconds, 0.0f) << "the relieved officer is required";
}

// Neither officer's state is set here, although the special state test does set it. The texts 16,
// 6 and 11 are the ones that the number table gives for the same teams with killer 0.
TEST_F(BattleLogBuilderTest, AnUnavailableKillerCountsAsAbsentAndTheCellIsMarked) {
    Load();
    COfficer killer;
    COfficer defeated;
    killer.team = 1;
    defeated.team = 2;
    const struct {
        std::int32_t tk;
        std::int32_t tv;
        const char* text;
    } cases[] = {{1, 0, "text 16"}, {0, 2, "text 6"}, {1, 2, "text 11"}};
    for (const auto& c : cases) {
        killer.team = static_cast<std::uint8_t>(c.tk);
        defeated.team = static_cast<std::uint8_t>(c.tv);
        SMessageSubjects s = {};
        s.officer = &defeated;
        s.team = c.tv;
        s.other = &killer;
        s.otherTeam = c.tk;
        s.cellX = 7;
        s.cellZ = 9;
        float seconds = 0.0f;
        EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kDefeat, s, &seconds), c.text);
        EXPECT_EQ(GetBattleMessageArgs().officers[1], nullptr) << "the killer is not named";
    }
    // One mark for each of the three defeats built above.
    ASSERT_EQ(hud.cells.size(), 3u);
    EXPECT_EQ(hud.cells[0], (std::vector<std::int32_t>{7, 9, 0}));
}

TEST_F(BattleLogBuilderTest, ACaptureWithoutOfficerMarksEvenANeutralArea) {
    Load();
    CBattleArea area;
    area.id = 6;
    area.owner = 1;
    // Bit 0x2 is what makes the area neutral. A capture marks it all the same, as it has no
    // officer, and team 1 without an officer gives text 20 as in the number table.
    area.flags = 0x2;
    SMessageSubjects s = {};
    s.area = &area;
    s.team = 1;
    float seconds = 0.0f;
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kAreaCapture, s, &seconds), "text 20");
    EXPECT_EQ(hud.areas, (std::vector<std::vector<std::int32_t>>{{6, 0}}));
    // The danger text leaves a neutral area, and one that takes no map alerts, unmarked.
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kAreaDanger, s, &seconds), "text 38");
    area.flags = 0;
    area.flags2 = 0x1;
    EXPECT_EQ(Build(IBattleHudService::ELogBuilder::kAreaHold, s, &seconds), "text 48");
    // Still the single mark from the capture, so neither of the two later texts added one.
    EXPECT_EQ(hud.areas.size(), 1u);
}

TEST_F(BattleLogBuilderTest, AnExpandedTextStaysInsideItsBuffersOnACharacter) {
    std::string wide;
    // Each character takes three bytes in UTF-8, 450 bytes in all, which is more than a stored
    // text can hold.
    for (int i = 0; i < 150; ++i) wide += "\xE5\x90\x89";
    file.logTexts[38] = wide;
    Load();
    const char* text = GetBattleLogText(38);
    ASSERT_NE(text, nullptr);
    EXPECT_LT(std::strlen(text), 260u);
    // A cut inside a character would leave a remainder. The longest whole-character length below
    // 260 is 258 bytes, or 86 characters.
    EXPECT_EQ(std::strlen(text) % 3, 0u);
    CBattleArea area;
    SMessageSubjects s = {};
    s.area = &area;
    char out[10] = {};
    // Ten bytes hold three characters of three bytes and the terminator. A shortened line still
    // counts as built and returns its time.
    EXPECT_GT(BuildBattleLog(IBattleHudService::ELogBuilder::kAreaDanger, s, out, sizeof(out)), 0.0f);
    EXPECT_EQ(std::strlen(out), 9u) << "three whole characters";
}

TEST(BattleMessageArgs, ClearEmptiesAllNineSlots) {
    BattleMessageArgs args;
    COfficer officer;
    CBattleArea area;
    // Fills each slot with something other than its empty value first, so that a slot the clear
    // skips is noticed.
    for (std::uint32_t i = 0; i < kMessageTagSlots; ++i) {
        args.officers[i] = &officer;
        args.areas[i] = &area;
        args.parties[i] = 9;
    }
    ClearMessageArgs(args);
    for (std::uint32_t i = 0; i < kMessageTagSlots; ++i) {
        EXPECT_EQ(args.officers[i], nullptr);
        EXPECT_EQ(args.areas[i], nullptr);
        EXPECT_EQ(args.parties[i], 0);
    }
}

TEST_F(BattleLogBuilderTest, MilestonesRotateTheirLinesAndHiddenIdentitiesShowPortrait117) {
    Load();
    COfficer officer;
    officer.entryRow = 1;
    officer.portrait = 40;
    officer.portraitVariant = 1;
    officer.lineCursor[0] = 4;
    SMessageSubjects s = {};
    s.officer = &officer;
    s.team = 2;
    SSpeechLine line = {};
    ASSERT_EQ(BuildSpeech(IBattleHudService::ESpeechBuilder::kMilestone, s, line), 1);
    EXPECT_EQ(std::string(line.text), file.blocks[1][4]);
    EXPECT_EQ(line.voiceId, file.lineVoices[1][4]);
    EXPECT_EQ(line.team, 2);
    EXPECT_EQ(line.portrait, 40);
    EXPECT_EQ(line.portraitVariant, 1);
    // Bit 35 of extA swaps the portrait for 117 while the officer keeps portrait 40. The text
    // choice goes on as before.
    officer.extA |= 1ull << 35;
    ASSERT_EQ(BuildSpeech(IBattleHudService::ESpeechBuilder::kMilestone, s, line), 1);
    EXPECT_EQ(std::string(line.text), file.blocks[1][0]) << "the counter wrapped";
    EXPECT_EQ(line.portrait, 117);
    // A muted officer says nothing.
    officer.extB |= 1ull << 14;
    EXPECT_EQ(BuildSpeech(IBattleHudService::ESpeechBuilder::kMilestone, s, line), 0);
}

TEST_F(BattleLogBuilderTest, LinesForTheFullerModesAreSilentInModes0And1) {
    file.lineRestricted[1][29] = 1;
    Load();
    CFailingAllocator heap{1 << 20};
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    COfficer officer;
    officer.entryRow = 1;
    SMessageSubjects s = {};
    s.officer = &officer;
    SSpeechLine line = {};
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        GetProgressRecord()->battle.setup.gameMode = mode;
        EXPECT_EQ(BuildSpeech(IBattleHudService::ESpeechBuilder::kSquadStrength, s, line), mode >= 2 ? 1 : 0)
            << static_cast<int>(mode);
    }
    // The record came from the local heap, so it is destroyed before that heap goes out of scope.
    GetProgressRecord()->Destroy();
}

TEST(PartnerLists, InclusionAndExclusionByTheirFirstEntries) {
    // The first byte is the kind, 0 for inclusion and 1 for exclusion, and 255 ends the list. The
    // rest of the array is zero, and the row 0 cases prove that neither the kind byte nor the
    // zeros after 255 are read as rows.
    const std::uint8_t inclusionEmpty[32] = {0, 255};
    const std::uint8_t exclusionEmpty[32] = {1, 255};
    const std::uint8_t inclusion[32] = {0, 3, 5, 255};
    const std::uint8_t exclusion[32] = {1, 3, 255};
    const struct {
        const std::uint8_t* list;
        std::uint32_t row;
        int admitted;
    } cases[] = {
        {inclusionEmpty, 5, 0}, {inclusionEmpty, 0, 0}, {exclusionEmpty, 5, 1}, {exclusionEmpty, 0, 1},
        {inclusion, 5, 1},      {inclusion, 7, 0},      {exclusion, 3, 0},      {exclusion, 5, 1},
        {nullptr, 5, 0},
    };
    // For {0, 3, 5, 255} row 5 is listed and admitted while row 7 is not. For {1, 3, 255} it is
    // the listed row 3 that is turned away. A null list admits nobody.
    for (const auto& c : cases) EXPECT_EQ(IsPartnerAdmitted(c.list, c.row), c.admitted) << c.row;
}

}  // namespace
