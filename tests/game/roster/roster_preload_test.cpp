// The battle's resource preload over a recorder of its requests: which officers, troopers, captains and
// picks are requested, with which body flags and colours, per officer kind and play mode.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_character_table.h"
#include "game/roster/battle_resource_requests.h"
#include "tests/game/roster/officer_life_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

// One recorded request. Fields that a kind does not use are 0, so that whole lists can be compared
// with ==; the colour is filled in for resource rows alone.
struct SRequest {
    char what;  // 'i' icon, 'm' motion set, 'r' resource row, 'b' body
    std::int32_t id;
    std::uint32_t flags;
    std::int32_t colour;
    bool operator==(const SRequest&) const = default;
};

// Keeps all kinds in one log in the order they arrive, so the tests can check the order as well as
// the content.
class CRecordedRequests : public IBattleResourceRequests {
public:
    void RequestCharacterIcon(std::int32_t entry) override { log.push_back({'i', entry, 0, 0}); }
    void RequestMotionSet(std::int32_t set, std::uint32_t mask) override {
        log.push_back({'m', set, mask, 0});
    }
    void RequestResourceRow(std::int32_t row, std::uint32_t mask, std::uint32_t, int shared,
                            std::int32_t colour) override {
        // The shared argument is folded into the top bit of the flags, which the masks in these
        // tests leave free, so one comparison covers both. The unnamed argument is not recorded.
        log.push_back({'r', row, mask | (shared != 0 ? 0x80000000u : 0u), colour});
    }
    void RequestBody(std::int32_t body, std::uint32_t flags) override {
        log.push_back({'b', body, flags, 0});
    }

    // Filters by kind but keeps the order of arrival, on which the expected lists depend.
    std::vector<SRequest> Of(char what) const {
        std::vector<SRequest> found;
        std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                     [what](const SRequest& r) { return r.what == what; });
        return found;
    }
    std::vector<std::int32_t> Ids(char what) const {
        std::vector<std::int32_t> ids;
        for (const SRequest& r : Of(what)) ids.push_back(r.id);
        return ids;
    }
    std::vector<SRequest> log;
};

// Character c (300 + n) plays entry row 100 + n with variant row 10 + n: resource 500 + n, body 20 + n,
// icon 40 + n, colour 7. The player blocks name entry row 150 + p with variant row 60 + p: resource 700 + p,
// body 70 + p, icon 80 + p.
constexpr std::uint16_t kHidden = 299;

std::uint16_t Character(std::uint16_t n) {
    return static_cast<std::uint16_t>(300 + n);
}
std::int32_t Resource(std::uint16_t n) {
    return 500 + n;
}
std::int32_t Body(std::uint16_t n) {
    return 20 + n;
}
std::int32_t Icon(std::uint16_t n) {
    return 40 + n;
}

class RosterPreloadTest : public COfficerLifeFixture {
protected:
    void SetUp() override {
        COfficerLifeFixture::SetUp();
        if (HasFatalFailure()) return;
        // Forty characters use entry rows 100 to 139 and variant rows 10 to 49, clear of the
        // players' rows 150, 151, 60 and 61.
        for (std::uint16_t n = 0; n < 40; ++n) {
            Define(Character(n), static_cast<std::uint16_t>(100 + n), static_cast<std::uint16_t>(10 + n),
                   static_cast<std::uint16_t>(Resource(n)), static_cast<std::uint16_t>(Body(n)),
                   static_cast<std::uint16_t>(Icon(n)));
        }
        // Variant row 9 lies just below the rows of the numbered characters, so this definition
        // overwrites none of them.
        Define(kHidden, 206, 9, 9, 9, 9);
        for (std::uint16_t p = 0; p < 2; ++p) {
            const std::uint16_t entry = static_cast<std::uint16_t>(150 + p);
            // Slot 3 matches the 3 written to byte 0 of the player's block below, whereas the
            // numbered characters use slot 0.
            database->entryRows[entry].variantIds[3] = static_cast<std::uint16_t>(60 + p);
            database->entryRows[entry].value12 = static_cast<std::uint16_t>(70 + p);
            database->variantRows[60 + p] = {
                static_cast<std::uint16_t>(700 + p), static_cast<std::uint16_t>(80 + p), 0xFFFF, 0, 4, 0};
            auto* block = reinterpret_cast<std::uint8_t*>(&record->battle.players[p]);
            block[0] = 3;
            // The entry, 150 or 151, fits the single byte that the block has for it.
            block[2] = static_cast<std::uint8_t>(entry);
        }
        // 2000 stands for no character here, as it does for an officer's trooper. Each test then
        // enters the picks it needs.
        for (auto& table : record->battle.setup.sideRows) std::fill(std::begin(table), std::end(table), 2000);
        record->battle.progressFlags = 0;
        CAiReactionTables* tables = CAiReactionTables::Get();
        ASSERT_NE(tables, nullptr);
        // Both tables are declared present, so the preload gets past its check of them without
        // loading anything.
        tables->hasAttackTable = true;
        tables->hasSurroundPatterns = true;
        // The character table is global, so flags set by an earlier test have to be wiped.
        std::fill(std::begin(BattleCharacterTable), std::end(BattleCharacterTable), 0);
    }

    void Define(std::uint16_t character, std::uint16_t entry, std::uint16_t variant, std::uint16_t resource,
                std::uint16_t body, std::uint16_t icon) {
        SFile12850Row& row = database->file12850Table1[character];
        row.entryRow = entry;
        row.byte2 = 0;
        row.value4 = 200;  // no reaction lists
        row.flags = 0xF;
        // The hidden character names entry row 206, so the index is checked before anything is
        // written to the table.
        if (entry < std::size(database->entryRows)) {
            database->entryRows[entry].variantIds[0] = variant;
            database->entryRows[entry].value12 = body;
        }
        database->variantRows[variant] = {resource, icon, 0xFFFF, 0, 7, 0};
    }

    // A computer officer of the team playing character n, with no trooper.
    COfficer& Officer(std::uint8_t team, std::uint16_t n) {
        // Officers are placed in the order they are added, and the first two places belong to the
        // players. A test that wants an ordinary computer officer fills those places with Hide
        // first.
        COfficer& officer = AddOfficer(team);
        officer.characterId = Character(n);
        officer.trooperId = 2000;
        officer.characterWord = 200;
        return officer;
    }

    COfficer& PlayerOfficer(std::uint8_t player, std::uint16_t n) {
        COfficer& officer = Officer(0, n);
        officer.state |= COfficer::kStatePlayerOfficer;
        // The team starts as 0; a test that needs another sets it afterwards.
        officer.playerIndex = player;
        return officer;
    }

    // Officers the preload skips, filling the players' places of the table.
    void Hide(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) Officer(0, 0).characterId = kHidden;
    }

    CRecordedRequests Preload(int expected = 1) {
        // A new recorder for each call, so repeated preloads in one test do not mix their logs.
        CRecordedRequests requests;
        EXPECT_EQ(roster->PreloadResources(requests), expected);
        return requests;
    }
};

TEST_F(RosterPreloadTest, EveryBattleAsksForItsThreeIcons) {
    // With no officers in the table, what remains is what the battle itself asks for.
    const CRecordedRequests requests = Preload();
    EXPECT_EQ(requests.Ids('i'), (std::vector<std::int32_t>{99, 100, 102}));
    EXPECT_TRUE(requests.Of('r').empty());
}

TEST_F(RosterPreloadTest, OfficersByKindAndPlayMode) {
    constexpr std::uint32_t kShared = 0x80000000u;
    // Each case puts one officer at a chosen place and lists all it should cause. Place 1 is the
    // second player's, so the number of players decides whether an officer there plays the
    // player's block or is reduced to an icon.
    struct SCase {
        const char* what;
        bool twoPlayer;
        std::uint32_t index;  // the officer's place in the table
        bool player;          // a player's officer (of player index - 0 ... 1)
        std::uint8_t team;
        bool everyColour;
        // Expected: the icons after the battle's three, the resource rows and the body requests.
        std::vector<std::int32_t> icons;
        std::vector<SRequest> rows;
        std::vector<SRequest> bodies;
    };
    const std::uint16_t n = 5;
    // With n = 5 the officer's icon is 45, its row 505 and its body 25. The body flags are 1 for a
    // player's block, 4 for a computer officer of team 0 and 2 for one of another team; every
    // colour asks for both, 4 + 2 = 6. Rows of the players' blocks have colour 4 and the
    // characters' rows colour 7.
    const SCase cases[] = {
        {"player 1's officer plays the progress block",
         false,
         0,
         true,
         0,
         false,
         {Icon(n), 80},
         {{'r', 700, 0, 4}},
         {{'b', 70, 1, 0}}},
        {"index 1 of one player: icon only", false, 1, false, 0, false, {Icon(n)}, {}, {}},
        {"index 1 of two players plays block 1",
         true,
         1,
         false,
         2,
         false,
         {Icon(n), 81},
         {{'r', 701, 0, 4}},
         {{'b', 71, 1, 0}}},
        {"player 2's officer of one player: nothing", false, 1, true, 0, false, {}, {}, {}},
        {"team 0 computer",
         false,
         3,
         false,
         0,
         false,
         {Icon(n)},
         {{'r', Resource(n), 0, 7}},
         {{'b', Body(n), 4, 0}}},
        {"team 2 computer",
         false,
         3,
         false,
         2,
         false,
         {Icon(n)},
         {{'r', Resource(n), 0, 7}},
         {{'b', Body(n), 2, 0}}},
        {"team 2 of every colour",
         false,
         3,
         false,
         2,
         true,
         {Icon(n)},
         {{'r', Resource(n), 0, 7}},
         {{'b', Body(n), 6, 0}}},
        {"computers share their rows in two-player play",
         true,
         3,
         false,
         1,
         false,
         {Icon(n)},
         {{'r', Resource(n), kShared, 7}},
         {{'b', Body(n), 2, 0}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        roster->officerTable.count = 0;
        officers.clear();
        record->battle.progressFlags = c.twoPlayer ? kProgressFlagSecondPlayer : 0;
        // Fills the places before the officer's, so that it lands at exactly c.index without
        // adding requests of its own.
        Hide(c.index);
        COfficer& officer =
            c.player ? PlayerOfficer(static_cast<std::uint8_t>(c.index), n) : Officer(c.team, n);
        // Set again for both kinds, because PlayerOfficer starts every officer on team 0.
        officer.team = c.team;
        // Bit 45 is the one that makes an officer ask for every colour.
        if (c.everyColour) officer.extA |= 1ull << 45;
        const CRecordedRequests requests = Preload();
        std::vector<std::int32_t> icons = requests.Ids('i');
        // The battle's own three icons come first and have their own test.
        icons.erase(icons.begin(), icons.begin() + 3);
        EXPECT_EQ(icons, c.icons);
        EXPECT_EQ(requests.Of('r'), c.rows);
        EXPECT_EQ(requests.Of('b'), c.bodies);
    }
}

TEST_F(RosterPreloadTest, AHiddenEntryRowSkipsTheOfficerIconIncluded) {
    // Three officers fill both players' places and one beyond them, so the skip holds for each
    // kind of place.
    Hide(3);
    const CRecordedRequests requests = Preload();
    EXPECT_EQ(requests.Ids('i'), (std::vector<std::int32_t>{99, 100, 102}));
    EXPECT_TRUE(requests.Of('b').empty());
}

TEST_F(RosterPreloadTest, OnlyTheFirstSixTroopersAreRequested) {
    // The first index is the role of the pick and the second the team, so this is the generic
    // officer of team 1.
    record->battle.setup.sideRows[1][1] = Character(20);
    // Officers 0 to 7 bring troopers 10 to 17, except that officer 1 has the generic one. The six
    // that count are therefore 10, 12, 13, 14, 15 and 16, and 17 is one too many.
    for (std::uint16_t k = 0; k < 8; ++k) {
        COfficer& officer = Officer(1, 0);
        // The officers themselves are hidden, so the bodies in the log come from their troopers
        // and the generic pick.
        officer.characterId = kHidden;
        // The second officer's trooper is the team's generic officer: it neither counts nor is requested.
        officer.trooperId = k == 1 ? Character(20) : Character(static_cast<std::uint16_t>(10 + k));
    }
    const CRecordedRequests requests = Preload();
    // The six troopers, then the generic pick.
    EXPECT_EQ(requests.Ids('b'), (std::vector<std::int32_t>{Body(10), Body(12), Body(13), Body(14), Body(15),
                                                            Body(16), Body(20)}));
}

TEST_F(RosterPreloadTest, EveryColourOfficerRequestsItsGenericOfficerOncePerTeam) {
    record->battle.setup.sideRows[1][1] = Character(20);
    record->battle.setup.sideRows[1][2] = Character(21);
    Officer(1, 0).characterId = kHidden;
    roster->GetOfficer(0)->extA |= 1ull << 45;
    const CRecordedRequests requests = Preload();
    // The first two entries come from the officer, which asks for its team's generic officer with
    // flag 4 and then 2. The last two are the ordinary generic picks of teams 1 and 2, so
    // character 20 is asked for again, while 21, with no such officer on its team, appears once.
    EXPECT_EQ(
        requests.Of('b'),
        (std::vector<SRequest>{
            {'b', Body(20), 4, 0}, {'b', Body(20), 2, 0}, {'b', Body(20), 2, 0}, {'b', Body(21), 2, 0}}));
}

TEST_F(RosterPreloadTest, PicksCaptainsAndTheCommanderInOrder) {
    CBattleArea area;
    area.captainIds[2] = Character(30);
    ASSERT_TRUE(roster->areaTable.PushBack(&area));
    record->battle.setup.sideRows[0][0] = Character(1);  // picked
    record->battle.setup.sideRows[1][0] = Character(2);  // generic
    record->battle.setup.sideRows[2][0] = Character(3);  // gate
    // The same character as the generic pick for this team, so row 502 must appear once in the
    // list below.
    record->battle.setup.sideRows[3][0] = Character(2);  // commander = generic: not again
    record->battle.setup.sideRows[3][1] = Character(4);
    const CRecordedRequests requests = Preload();
    // The area is a local of this test and the table holds its address, so the table is emptied
    // before the area goes out of scope.
    roster->areaTable.count = 0;
    // The order is fixed by role, not by the order of the entries above: captain, generic, gate,
    // picked, commander.
    EXPECT_EQ(requests.Ids('r'),
              (std::vector<std::int32_t>{Resource(30), Resource(2), Resource(3), Resource(1), Resource(4)}));
    EXPECT_EQ(requests.Of('b').front(), (SRequest{'b', Body(30), 2, 0}));
    // No icons for them.
    EXPECT_EQ(requests.Ids('i').size(), 3u);
}

TEST_F(RosterPreloadTest, PortraitsAreFlaggedInTheBattleCharacterTable) {
    // Variant row 15 belongs to character 5, the officer added next.
    database->variantRows[10 + 5].value4 = 33;
    Officer(1, 5);
    Preload();
    EXPECT_EQ(BattleCharacterTable[33], 1);
    // The table was zeroed in SetUp, so a count of 1 means that no other entry was touched.
    EXPECT_EQ(std::count(std::begin(BattleCharacterTable), std::end(BattleCharacterTable), 1), 1);
}

TEST_F(RosterPreloadTest, AFailedReactionTableLoadRequestsNothing) {
    // An officer is present, so the empty log shows that the check comes before the first request
    // and not that there was nothing to ask for.
    Officer(1, 5);
    CAiReactionTables::Get()->hasAttackTable = false;  // the test archives hold no attack table
    const CRecordedRequests requests = Preload(0);
    EXPECT_TRUE(requests.log.empty());
    // Restored so that the second failure is due to the surround patterns alone.
    CAiReactionTables::Get()->hasAttackTable = true;
    CAiReactionTables::Get()->hasSurroundPatterns = false;
    EXPECT_TRUE(Preload(0).log.empty());
}

}  // namespace

// With the sample game database: the body's motion set and type, and the resource row's team colouring.
class RosterPreloadMotionTest : public RosterPreloadTest {
protected:
    static constexpr std::uint16_t kBody = 3;
    static constexpr std::uint16_t kResource = 5;
    static constexpr std::uint16_t kMotionSet = 9;
    // Picks the group of four bits in the motion mask: type 2 starts at bit 4 * 2 = 8.
    static constexpr std::uint32_t kType = 2;

    void SetUp() override {
        RosterPreloadTest::SetUp();
        if (HasFatalFailure()) return;
        // Again, with the game database beside the parameter files.
        ReleaseParamDatabase();
        ReleaseFileReadManager();
        content::ArchiveContent entries;
        content::AddSampleParamFiles(entries);
        content::AddSampleTexts(entries);
        content::AddSampleGameDatabase(entries);
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        // The old pointer went with the released database, and so did the rows the base SetUp had
        // written. The characters and players' rows used here are therefore defined again below.
        database = GetParamDatabase();
        CGameDatabase* game = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(game, nullptr);
        ASSERT_EQ(game->Load(), 1);
        // The rows are handed out as const, but the test edits them in place so that the preload
        // reads its values.
        auto* kind = const_cast<std::uint8_t*>(game->GetKindRow(kBody));
        resourceRow = const_cast<std::uint8_t*>(game->GetCharacterRow(kResource));
        ASSERT_NE(kind, nullptr);
        ASSERT_NE(resourceRow, nullptr);
        PutU16(kind + SKindRowLayout::kMotionSet, kMotionSet);
        PutU16(kind + SKindRowLayout::kBitGroup, kType);
        PutU16(kind + SKindRowLayout::kWord21, 0xFFFF);
        SetColouredByTeam(false);
        // All four characters share one body and one resource row, so differences in the requests
        // come from the kind of officer and not from the character.
        for (std::uint16_t n = 0; n < 4; ++n) {
            Define(Character(n), static_cast<std::uint16_t>(100 + n), static_cast<std::uint16_t>(10 + n),
                   kResource, kBody, static_cast<std::uint16_t>(Icon(n)));
        }
        for (std::uint16_t p = 0; p < 2; ++p) {
            database->entryRows[150 + p].variantIds[3] = static_cast<std::uint16_t>(60 + p);
            database->entryRows[150 + p].value12 = kBody;
            database->variantRows[60 + p] = {kResource, static_cast<std::uint16_t>(80 + p), 0xFFFF, 0, 4, 0};
        }
    }

    void TearDown() override {
        // Goes before the base teardown, which takes down what the game database was built on.
        // After this resourceRow no longer points to valid memory.
        ReleaseGameDatabase();
        RosterPreloadTest::TearDown();
    }

    // Writes the low byte first, so 9 becomes 09 00, without needing the row to be aligned.
    static void PutU16(std::uint8_t* at, std::uint16_t value) {
        at[0] = static_cast<std::uint8_t>(value);
        at[1] = static_cast<std::uint8_t>(value >> 8);
    }
    void SetColouredByTeam(bool coloured) {
        // Changes the one flag bit and keeps the rest of the row's flag byte.
        resourceRow[SCharacterRowLayout::kFlags] = static_cast<std::uint8_t>(
            coloured ? resourceRow[SCharacterRowLayout::kFlags] | SCharacterRowLayout::kFlagShared
                     : resourceRow[SCharacterRowLayout::kFlags] & ~SCharacterRowLayout::kFlagShared);
    }

    std::uint8_t* resourceRow = nullptr;
};

TEST_F(RosterPreloadMotionTest, MotionVariantsByOfficerKind) {
    // For type 2 the three bits are 0x100, 0x200 and 0x400.
    constexpr std::uint32_t kPlayerBit = 1u << (4 * kType);
    constexpr std::uint32_t kAllyBit = 1u << (4 * kType + 1);
    constexpr std::uint32_t kComputerBit = 1u << (4 * kType + 2);
    struct SCase {
        const char* what;
        bool player;
        std::uint32_t progressFlags;
        std::uint8_t team;
        bool everyColour;
        std::uint32_t mask;
    };
    // A locked battle treats the player's officer as a computer one. The ally bit is added for
    // team 0 and for an officer of every colour, so both of those end with 0x600.
    const SCase cases[] = {
        {"player", true, 0, 0, false, kPlayerBit},
        {"player of a computer-driven battle", true, kProgressFlagLocked, 0, false, kComputerBit},
        {"team 0 computer", false, 0, 0, false, kAllyBit | kComputerBit},
        {"team 1 computer", false, 0, 1, false, kComputerBit},
        {"team 1 of every colour", false, 0, 1, true, kAllyBit | kComputerBit},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        roster->officerTable.count = 0;
        officers.clear();
        record->battle.progressFlags = c.progressFlags;
        // Moves a computer officer past the two players' places, where it would be handled
        // differently.
        if (!c.player) Hide(2);
        COfficer& officer = c.player ? PlayerOfficer(0, 0) : Officer(c.team, 0);
        if (c.everyColour) officer.extA |= 1ull << 45;
        const CRecordedRequests requests = Preload();
        // One officer leads to exactly one motion request, and the first resource row below has to
        // carry the same mask.
        EXPECT_EQ(requests.Of('m'), (std::vector<SRequest>{{'m', kMotionSet, c.mask, 0}}));
        ASSERT_FALSE(requests.Of('r').empty());
        EXPECT_EQ(requests.Of('r').front().flags, c.mask);
    }
}

TEST_F(RosterPreloadMotionTest, ATeamColouredRowTakesTheTeamsColourAndEveryColourWhenAsked) {
    SetColouredByTeam(true);
    constexpr std::uint32_t kShared = 0x80000000u;
    // The computer and ally bits together, 0x400 + 0x200 = 0x600, as for any officer of every
    // colour.
    constexpr std::uint32_t kMask = 1u << (4 * kType + 2) | 1u << (4 * kType + 1);
    Hide(2);
    Officer(2, 1).extA |= 1ull << 45;
    record->battle.setup.sideRows[0][1] = Character(2);  // a picked officer of team 1
    const CRecordedRequests requests = Preload();
    // The officer's row is requested in its own team's colour, 2, and then in 0, 1 and 2, so
    // colour 2 comes twice. The picked officer of team 1 follows with the computer bit alone and
    // colour 1. The shared bit is set throughout although this is one-player play, because the row
    // is coloured by team.
    EXPECT_EQ(requests.Of('r'),
              (std::vector<SRequest>{{'r', kResource, kMask | kShared, 2},
                                     {'r', kResource, kMask | kShared, 0},
                                     {'r', kResource, kMask | kShared, 1},
                                     {'r', kResource, kMask | kShared, 2},
                                     {'r', kResource, (1u << (4 * kType + 2)) | kShared, 1}}));
}
