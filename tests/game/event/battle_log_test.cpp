// The mission's battle log and speech posts: what an entry keeps, the marks it takes, the window lines and
// the log's limit of 255.
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/text_tables.h"
#include "game/event/message_markup.h"
#include "game/roster/battle_area.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// "（通常）" in UTF-8: kind code 28, sub code 0; "（警敵）": 27 and 2.
constexpr const char* kPlainMarker = "\xEF\xBC\x88\xE9\x80\x9A\xE5\xB8\xB8\xEF\xBC\x89";
constexpr const char* kEnemyMarker = "\xEF\xBC\x88\xE8\xAD\xA6\xE6\x95\xB5\xEF\xBC\x89";

class BattleLogTest : public CMissionActionFixture {
protected:
    // Posts through a writable, zero-filled copy, since a marker is cut out of the text in place.
    // At most 511 bytes are copied, so a terminator remains. The answer is the one PostBattleLog
    // gives: the number of entries, or 256 once the log is full.
    int Log(const std::string& text, int flag = 0, int kind = 0, int second = 0) {
        char buffer[512] = {};
        std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), sizeof(buffer) - 1));
        return mission->PostBattleLog(buffer, 2.0f, flag, kind, second);
    }
    // Needs at least one entry: with a count of 0 the index would wrap round.
    const BattleLogEntry& Last() const { return mission->battleLog[mission->battleLogCount - 1]; }
};

TEST_F(BattleLogTest, AnEntryKeepsTheTextClockStyleAndColourOfItsKind) {
    timers[0].value = 12.5f;
    struct SCase {
        const char* name;
        std::string text;
        int kind;
        const char* kept;
        std::uint8_t style;
        std::uint8_t colour;
    };
    // The kind chooses the style (1 gives 3, 2 gives 4, the others tried give 0), while the colour
    // comes from the marker's sub code. The enemy marker's 2 therefore becomes colour 2, and a
    // text without a marker keeps colour 0.
    const SCase cases[] = {
        {"plain, kind 0", "Gate opened", 0, "Gate opened", 0, 0},
        {"kind 1", "Ally area taken", 1, "Ally area taken", 3, 0},
        {"kind 2 with a marker", std::string(kEnemyMarker) + "Enemy reinforcements", 2, "Enemy reinforcements", 4, 2},
        {"marker of sub code 0", std::string(kPlainMarker) + "Report", 0, "Report", 0, 0},
        {"kind outside 0..2", "Odd", 7, "Odd", 0, 0},
    };
    for (const SCase& c : cases) {
        Log(c.text, 0, c.kind);
        const BattleLogEntry& entry = Last();
        EXPECT_STREQ(entry.text, c.kept) << c.name;
        EXPECT_EQ(entry.clock, 12.5f) << c.name;
        EXPECT_EQ(entry.style, c.style) << c.name;
        EXPECT_EQ(entry.colour, c.colour) << c.name;
        EXPECT_EQ(entry.voiceId, BattleLogEntry::kNoVoice) << c.name;
        ASSERT_FALSE(hud.logLines.empty());
        // The window must get the text with its marker already cut off, just as the entry does.
        EXPECT_EQ(hud.logLines.back().text, c.kept) << c.name;
        EXPECT_EQ(hud.logLines.back().colour, c.colour) << c.name;
    }
}

TEST_F(BattleLogTest, TheLoggedTextTakesTheControllersGlyphs) {
    // U+E005 is U+E04E on controller type 1; the window is given the text before the remapping.
    Log("Press \xEE\x80\x85 to open");
    // Both glyphs take three bytes in UTF-8, so this remapping leaves the length of the text
    // unchanged.
    EXPECT_STREQ(Last().text, "Press \xEE\x81\x8E to open");
    EXPECT_EQ(hud.logLines.back().text, "Press \xEE\x80\x85 to open");
}

TEST_F(BattleLogTest, APostTakesThePendingMarksAndLeavesNoneForTheNext) {
    // The same values 3, 4 and 9 go in with three kinds, so the checks show which of them each
    // kind keeps: kind 1 the pair 3 and 4, kind 2 the id 9, and kind 6 none.
    mission->PushMessageMark(1, 3, 4, 9);
    mission->PushMessageMark(2, 3, 4, 9);
    mission->PushMessageMark(6, 3, 4, 9);
    mission->PushSecondMessageMark(3, 7, 8, 0);
    Log("with marks");
    const BattleLogEntry& first = Last();
    ASSERT_EQ(first.markCount, 3);
    EXPECT_EQ(first.markKinds[0], 1);
    EXPECT_EQ(first.markFirst[0], 3);
    EXPECT_EQ(first.markSecond[0], 4);
    EXPECT_EQ(first.markKinds[1], 2);
    EXPECT_EQ(first.markFirst[1], 9) << "an area mark keeps its id";
    EXPECT_EQ(first.markKinds[2], 6);
    EXPECT_EQ(first.markFirst[2], 0) << "other kinds carry no value";
    EXPECT_EQ(mission->messageSpanACount, 0);
    EXPECT_EQ(mission->messageSpanBCount, 1) << "the second list waits for a post that asks for it";

    Log("after");
    EXPECT_EQ(Last().markCount, 0);
    // The last argument picks the second list. Its mark has survived two posts that didn't ask for
    // it, and this post empties the list.
    Log("second list", 0, 0, 1);
    EXPECT_EQ(Last().markCount, 1);
    EXPECT_EQ(Last().markKinds[0], 3);
    EXPECT_EQ(mission->messageSpanBCount, 0);
}

TEST_F(BattleLogTest, TheLogKeepsItsNewest255AndAnswers256WhenFull) {
    for (int i = 1; i <= 255; ++i) EXPECT_EQ(Log(std::to_string(i)), i);
    // Set to something other than 30 so that the check below proves the timer was written by the
    // post into the full log.
    mission->logRepeatTimer = 2.0f;
    // The answer 256 tells the caller that an old entry was dropped, while the stored count stays
    // at 255. The entries move down by one, so "2" is now in slot 0 and the new text in slot 254.
    EXPECT_EQ(Log("256"), 256);
    EXPECT_EQ(mission->battleLogCount, 255u);
    EXPECT_STREQ(mission->battleLog[0].text, "2") << "the oldest dropped first";
    EXPECT_STREQ(mission->battleLog[254].text, "256");
    EXPECT_EQ(mission->battleLog[255].text[0], '\0') << "the last slot is never used";
    EXPECT_EQ(mission->logRepeatTimer, 30.0f);
}

TEST_F(BattleLogTest, PresentationOffKeepsTheEntryButPostsNoLine) {
    // This flag silences the window but not the log, so the entry is counted while no line goes
    // out.
    record->battle.progressFlags |= kProgressFlagLocked;
    EXPECT_EQ(Log("quiet"), 1);
    EXPECT_TRUE(hud.logLines.empty());
    record->battle.progressFlags &= ~kProgressFlagLocked;
    Log("shown", 1);
    ASSERT_EQ(hud.logLines.size(), 1u);
    EXPECT_EQ(hud.logLines[0].flag, 0) << "the caller's flag 1 gives window flag 0";
}

TEST_F(BattleLogTest, ALongTextIsCutAtTheEntrysEnd) {
    // The helper's buffer takes all 400 characters, so the cut to 255 is made by the entry.
    Log(std::string(400, 'x'));
    EXPECT_EQ(std::strlen(Last().text), 255u);
}

TEST_F(BattleLogTest, ASpeechShowsItsSpeakerOnlyWhileOnTheFieldWithASquad) {
    COfficer& speaker = Add(0);
    speaker.areaCellByte[0] = 11;
    speaker.areaCellByte[1] = 12;
    speaker.namedFlag = 1;
    struct SCase {
        const char* name;
        std::uint64_t state;
        bool squadActive;
        int shown;
    };
    // The state is assigned whole for each case, so kStateExists has to be named wherever the
    // officer should be present. Each later row spoils one condition of the first.
    const SCase cases[] = {
        {"on the field", COfficer::kStateExists, true, 1},
        {"withdrawn", COfficer::kStateExists | COfficer::kStateWithdrawn, true, 0},
        {"bit 0x10", COfficer::kStateExists | COfficer::kStateDefeated, true, 0},
        {"not present", 0, true, 0},
        {"no active squad", COfficer::kStateExists, false, 0},
    };
    for (const SCase& c : cases) {
        speaker.state = c.state;
        officers[0]->squad.flags = c.squadActive ? CSquad::kActive : 0;
        // A mark is left pending before each speech. A speech must not take it over: its entry
        // holds the speaker's own mark of kind 5 or none, and the pending one is thrown away in
        // both cases.
        mission->PushMessageMark(2, 0, 0, 5);
        const int count = mission->PostSpeech("Forward!", 41, 7, 3, 2, 0, &speaker, 1, 1);
        EXPECT_EQ(count, static_cast<int>(mission->battleLogCount)) << c.name;
        const BattleLogEntry& entry = Last();
        EXPECT_EQ(entry.style, BattleLogEntry::kStyleSpeech) << c.name;
        EXPECT_EQ(entry.voiceId, 41) << c.name;
        EXPECT_EQ(entry.nameIndex, 7) << c.name;
        EXPECT_EQ(entry.named, 1) << c.name;
        EXPECT_EQ(entry.markCount, c.shown) << c.name;
        if (c.shown != 0) {
            EXPECT_EQ(entry.markKinds[0], 5);
            EXPECT_EQ(entry.markFirst[0], 11);
            EXPECT_EQ(entry.markSecond[0], 12);
        }
        EXPECT_EQ(mission->messageSpanACount, 0) << c.name << ": the pending marks are dropped";
        EXPECT_EQ(hud.speechLines.back().showPosition, c.shown) << c.name;
    }
    const std::uint32_t kept = mission->battleLogCount;
    // The argument after the speaker decides whether the speech is logged. With 0 the window still
    // gets its line and the log keeps its count.
    mission->PostSpeech("Not logged", 0, 0, 0, 0, 0, nullptr, 0, 1);
    EXPECT_EQ(mission->battleLogCount, kept);
    EXPECT_EQ(hud.speechLines.back().flag, 1);
}

// Officers A (team 1), B and C, areas F (owner team 0, previous owner 1) and H (owner 2), and the names the
// text tables give them and the parties.
class MessageTagsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for before the officers are added.
        if (HasFatalFailure()) return;
        const char* const officerNames[] = {"Aro", "Bel", "Cid"};
        for (std::uint16_t i = 0; i < 3; ++i) {
            COfficer& officer = Add(i == 0 ? 1 : 0);
            officer.nameIndex = static_cast<std::uint16_t>(kNames + i);
            Link(3, 0, kNames + i, officerNames[i]);
            officers[i] = &officer;
        }
        ford.Init(0);
        ford.nameId = 1;
        ford.owner = 0;
        ford.previousOwner = 1;
        hill.Init(1);
        hill.nameId = 2;
        hill.owner = 2;
        Link(0, 1, kAreaNames + 1, "Ford");
        Link(0, 1, kAreaNames + 2, "Hill");
        Link(3, 6, 3, "Vanguard");
        Link(3, 14, 200, "Old Guard");
        Link(4, 2, 386, "Blue Army");
        Link(4, 2, 387, "Red Army");
    }
    void TearDown() override {
        // The text tables lie outside the fixture and would keep these names for later tests, so
        // each link made through Link is taken back.
        for (const auto& [kind, section, index] : linked) LinkTableText(kind, section, index, nullptr);
        CMissionActionFixture::TearDown();
    }
    void Link(int kind, int section, std::uint32_t index, const char* text) {
        LinkTableText(kind, section, index, text);
        linked.push_back({kind, section, index});
    }

    // Officer and area slots beyond the given counts stay null, which is how a tag with nothing to
    // name is tested. The party slots are fixed at party0, 200 and 300, and the second side is 4
    // throughout.
    std::string Format(const char* source, std::uint32_t officerCount = 3, std::uint32_t areaCount = 2,
                       std::uint16_t party0 = 0, int longList = 0, int side0 = 4) {
        const COfficer* slots[kMessageTagSlots] = {};
        for (std::uint32_t i = 0; i < officerCount; ++i) slots[i] = officers[i];
        const CBattleArea* areas[kMessageTagSlots] = {};
        if (areaCount > 0) areas[0] = &ford;
        if (areaCount > 1) areas[1] = &hill;
        const std::uint16_t parties[kMessageTagSlots] = {party0, 200, 300};
        char out[256];
        EXPECT_EQ(FormatMessageTags(out, sizeof(out), source, slots, parties, areas, longList, side0, 4), 1);
        return out;
    }

    static constexpr std::uint32_t kNames = 40;
    static constexpr std::uint32_t kAreaNames = 594;
    // Hides the fixture's list of the same name: within this class, officers means these three
    // pointers.
    const COfficer* officers[3] = {};
    CBattleArea ford;
    CBattleArea hill;
    std::vector<std::tuple<int, int, std::uint32_t>> linked;
};

TEST_F(MessageTagsTest, FillsOfficersPartiesAndAreasInTurn) {
    struct SCase {
        const char* source;
        std::uint32_t officers;
        std::uint32_t areas;
        std::uint16_t party0;
        int longList;
        int side0;
        const char* expected;
    };
    // Tags of one family draw on a shared sequence, whatever their suffix: after [FLD], [FLD_PRE]
    // names the second area, Hill. An empty officer or area slot leaves its tag as written, but a
    // party without a name becomes empty text. Side 1 turns the first party 300 into entry 386 +
    // 1, "Red Army".
    const SCase cases[] = {
        {"[CHARA_G] meets [CHARA]", 3, 2, 0, 0, 4, "[r]Aro[/] meets Bel"},
        {"[CHARA],[CHARA],[CHARA],[CHARA]", 3, 2, 0, 0, 4, "Aro,Bel,Cid,[CHARA]"},
        {"[CHARA] and [CHARA]", 1, 2, 0, 0, 4, "Aro and [CHARA]"},
        {"[FLD_N] then [FLD]", 3, 2, 0, 0, 4, "Ford then [y]Hill[/]"},
        {"[FLD] was [FLD_PRE]'s", 3, 2, 0, 0, 4, "[b]Ford[/] was [g]Hill[/]'s"},
        {"[FLD_PRE] lost", 3, 2, 0, 0, 4, "[r]Ford[/] lost"},
        {"[FLD] and [FLD]", 3, 1, 0, 0, 4, "[b]Ford[/] and [FLD]"},
        {"[PARTY] ahead", 3, 2, 3, 0, 4, "Vanguard ahead"},
        {"[PARTY]|[PARTY]|[PARTY]", 3, 2, 70, 0, 4, "||"},
        {"[PARTY]|[PARTY]|[PARTY]", 3, 2, 300, 1, 1, "Red Army|Old Guard|"},
        {"[PARTY]", 3, 2, 300, 1, 0, "Blue Army"},
        {"plain text", 0, 0, 0, 0, 4, "plain text"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Format(c.source, c.officers, c.areas, c.party0, c.longList, c.side0), c.expected) << c.source;
}

TEST_F(MessageTagsTest, AReleasedAreaIsGreyAndAGrownTextIsCutWhole) {
    ford.flags |= CBattleArea::kReleased;
    EXPECT_EQ(Format("[FLD]"), "[g]Ford[/]");

    // 255 bytes that grow by one: the dash that no longer fits whole is dropped.
    const std::string dash = "\xE2\x80\x94";
    // The source has 237 + 9 + 9 = 255 bytes. The tag of 9 bytes becomes "[r]Ford[/]" with 10,
    // which makes 256, one more than fits beside the terminator. Dropping the last dash whole
    // leaves 253 bytes and no broken UTF-8 sequence.
    const std::string out = Format((std::string(237, 'x') + "[FLD_PRE]" + dash + dash + dash).c_str());
    EXPECT_EQ(out, std::string(237, 'x') + "[r]Ford[/]" + dash + dash);
}

TEST(MessageMarker, TakesOnlyAWholeMarkerOffTheText) {
    struct SCase {
        std::string text;
        int answer;
        std::int32_t kind;
        std::int32_t sub;
        const char* left;
    };
    // The answer alone tells whether a marker was taken: a broken one can still report kind 25, so
    // a caller that looked only at the kind would be misled. Without a kind code, kind becomes -1
    // and sub 0.
    const SCase cases[] = {
        {std::string(kEnemyMarker) + "rest", 1, 27, 2, "rest"},
        {"plain", 0, -1, 0, "plain"},
        {"\xEF\xBC\x88xx", 0, -1, 0, "\xEF\xBC\x88xx"},
        // A broken close keeps the codes read so far and the text.
        {"\xEF\xBC\x88\xE5\x90\x89\xE5\x91\xB3x", 0, 25, 1, "\xEF\xBC\x88\xE5\x90\x89\xE5\x91\xB3x"},
        {"\xEF\xBC\x88\xE5\x90\x89", 0, 25, 0, "\xEF\xBC\x88\xE5\x90\x89"},
    };
    for (const SCase& c : cases) {
        char text[64] = {};
        std::memcpy(text, c.text.data(), c.text.size());
        // Started at 0 so that an expected -1 must have been written by the parser.
        std::int32_t kind = 0;
        std::int32_t sub = 0;
        EXPECT_EQ(ParseMessageMarker(text, &kind, &sub), c.answer) << c.left;
        EXPECT_EQ(kind, c.kind) << c.left;
        EXPECT_EQ(sub, c.sub) << c.left;
        EXPECT_STREQ(text, c.left);
    }
}

}  // namespace
