/*
 * Tests how the battle roster turns loaded set-up layers into areas, officers, squads, players,
 * gates and sites. The fixture writes a small content archive, opens it, creates the roster and
 * loads missions into chosen layer slots; a test then runs one or more of the roster's creation
 * steps and inspects its tables. Slots, progress record, databases and roster are global state, so
 * the fixture creates them in order and releases them after each test. Some steps rely on earlier
 * ones: sites join areas already made, and linked officers extend the officer table. Expected
 * indices follow creation order, so adding or reordering records shifts them.
 */
#include "game/roster/battle_roster.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/stage_layout_writer.h"

namespace {

// WriteContent stores the layout under this id and LoadLayer asks for it by the same id, so both
// must keep using the one constant.
constexpr std::uint32_t kLayoutId = kStageLayoutResourceBase + 6;
// Only the roster is created from this pool; the progress record, file manager and databases are
// given pools 1, 6 and 8.
constexpr int kBattlePool = 5;
// A mission kind value that sets no flag bit, and the one that flags a definition (bit 12).
constexpr std::uint8_t kNoKind = 31;
constexpr std::uint8_t kFlagKind = 12;

// An area definition of a layer: its group and number (the key pair), whether its kind set carries bit 12
// and whether it owns its geometry.
struct SDefinition {
    // The pair LoadAreas writes into the mission record as key and subKey. WriteContent must have
    // put a layout record for the same pair in the archive.
    std::uint8_t group;
    std::uint8_t number;
    bool flagged = false;
    // Not written to the mission file: LoadAreas sets it on the loaded definition afterwards,
    // through the field `one`.
    bool owns = true;
};

// What a layout record holds for one layer.
struct SPlacement {
    // The set-up slot the definition was loaded into, which is also the index into the record's
    // per-layer arrays.
    std::uint32_t layer;
    // Position of the definition within its own layer's list, not its group and number. Layer 2's
    // only definition therefore has 0 even when it shares a record with layer 0's definition 1.
    std::uint16_t key;
    // Expected borrowsGeometry for this layer: 1 when the definition sits in a record whose
    // geometry comes from another definition.
    std::uint8_t borrowed = 0;
    std::uint8_t flag = 0;
};

// One expected record of the roster's area layout. The vector position in a case is the record
// index, so these also pin the order in which records are made.
struct SRecord {
    std::uint8_t group;
    std::uint8_t number;
    std::vector<SPlacement> placements;
};

// Each test calls WriteContent first, then loads layers, then runs roster steps. WriteContent
// asserts inside a helper, which only leaves that helper, so callers check HasFatalFailure before
// they use `roster`.
class RosterSetupTest : public CArchiveFixture {
protected:
    RosterSetupTest() : CArchiveFixture("roster_setup_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT in the base set-up returns from the base method only; without this check
        // the body would go on with a half-made fixture.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        progress = GetProgressRecord();
        // Every side row starts without characters, so a roster step finds only the ones a test
        // writes itself. That is how a team without a generic character comes about.
        for (auto& row : progress->battle.setup.sideRows)
            std::fill(std::begin(row), std::end(row), COfficer::kNoCharacter);
    }

    // The roster goes first, while the set-up layers, databases and progress record it was built
    // from still exist; the file manager and the record follow once their users are released.
    void TearDown() override {
        ReleaseBattleRoster();
        // Release works on the selected slot, so each slot is selected in turn, including those
        // the test did not load.
        for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
            SelectStageSetupSlot(slot);
            ReleaseStageSetup();
        }
        // The selected slot is global and would otherwise carry over to the next test, where slot
        // 0 is expected.
        SelectStageSetupSlot(0);
        ReleaseGameDatabase();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        ReleaseFileReadManager();
        GetProgressRecord()->Destroy();
        CArchiveFixture::TearDown();
    }

    // The layout resource with a layout record for the area key pairs the tests use (a cell at the pair's
    // own place), the officer place and a gate; on request with the sample parameter database (a player's
    // officer reads it) and the sample game database.
    void WriteContent(bool databases = false) {
        content::SStageLayoutContent layout;
        // Gives the area one cell whose coordinates equal its pair, so a test can tell from a cell
        // which layout record it came from: cell (2, 0) can only be the record of group 2, number
        // 0.
        const auto addArea = [&layout](std::uint8_t group, std::uint8_t number) {
            content::SStageLayoutAreaContent area{group, number, group, number, 1, {}};
            area.cells[0] = {group, number};
            layout.areas.push_back(area);
        };
        // Groups 0 to 5 with numbers 0 to 3 give 24 records; the three pairs added below lie
        // outside that range.
        for (std::uint8_t group = 0; group < 6; ++group) {
            for (std::uint8_t number = 0; number < 4; ++number) addArea(group, number);
        }
        // These pairs belong to definitions loaded without geometry of their own. Their numbers
        // match no other definition in the tests, which forces the search by group or by fallback
        // group.
        addArea(2, 5);
        addArea(5, 5);
        addArea(2, 6);
        layout.officers = {{0, 0, 10, 20, 3}};
        // Site definitions: a gate-state setter on cell (1, 0), one that sets none beside cell (4, 2).
        layout.gates = {{0, 0, 0, 1, 0, 0}, {0, 1, 1, 3, 2, 0}, {0, 2, 0, 9, 9, 1}};
        layout.teamObjects = {{0, 0, 38, 37, 3}};
        content::ArchiveContent files;
        files[kLayoutId] = {content::WriteStageLayout(layout)};
        // Tests without player officers leave the databases out. The same switch guards their
        // creation below, since they read the files added here.
        if (databases) {
            content::AddSampleParamFiles(files);
            content::AddSampleTexts(files);
            content::AddSampleGameDatabase(files);
        }
        // The archives have to be on disk before the file manager is created, and the manager has
        // to exist before the databases load through it.
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        if (databases) {
            ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
            CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
            ASSERT_NE(database, nullptr);
            ASSERT_EQ(database->LoadTable0(), 1);
        }
        // Create's result is not looked at; the null check on GetBattleRoster is what catches a
        // failure.
        CBattleRoster::Create(GetPool(kBattlePool));
        roster = GetBattleRoster();
        ASSERT_NE(roster, nullptr);
    }

    // Set-up layer `layer` loaded from a mission of those records.
    CStageSetup& LoadLayer(std::uint32_t layer, const content::SMissionSetupContent& setup) {
        content::SMissionFileContent mission;
        mission.setup = setup;
        // The fixture keeps the file bytes until it is destroyed, which is after TearDown has
        // released the layers. Growing the outer vector moves the inner ones without moving their
        // data, so pointers into earlier missions stay valid.
        missions.push_back(content::WriteMissionFile(mission));
        // The loader fills whichever slot is selected, so the selection must come before the load.
        SelectStageSetupSlot(layer);
        CStageSetup* loaded = LoadStageSetup(missions.back().data(), kLayoutId, 0,
                                             static_cast<std::uint32_t>(missions.back().size()));
        EXPECT_NE(loaded, nullptr) << layer;
        // Back to slot 0, the state the tests later check for after CreateAreas and
        // CreateOfficers.
        SelectStageSetupSlot(0);
        return *loaded;
    }

    // Loads one area definition per entry, keeping the order, so entry n becomes loaded.areas[n]
    // and its index is the key an SPlacement expects.
    CStageSetup& LoadAreas(std::uint32_t layer, const std::vector<SDefinition>& definitions) {
        content::SMissionSetupContent setup;
        for (const SDefinition& d : definitions) {
            content::SMissionAreaContent area;
            area.key = d.group;
            area.subKey = d.number;
            area.values4 = {COfficer::kNoCharacter, COfficer::kNoCharacter, COfficer::kNoCharacter};
            // Marks the area with the layer it came from: layers 0, 1 and 2 give owners 0, 1 and
            // 2. Layer 3 would give 0 again, so the marker tells only the first three layers
            // apart.
            area.ownerSide = static_cast<std::uint8_t>(layer % 3);
            // One kind with bit 12 is enough to flag the definition; the other three places hold
            // the value that sets no bit.
            area.kinds = {d.flagged ? kFlagKind : kNoKind, kNoKind, kNoKind, kNoKind};
            setup.areas.push_back(area);
        }
        CStageSetup& loaded = LoadLayer(layer, setup);
        // The ownership mark is patched into the loaded definition, so it has to happen after the
        // load and before the roster reads the layer.
        for (std::uint32_t n = 0; n < definitions.size(); ++n) loaded.areas[n]->one = definitions[n].owns ? 1 : 0;
        return loaded;
    }

    // An officer record: raw side (byte 6), kind (byte 7) and squads (byte 9).
    static content::SMissionOfficerContent Officer(std::uint16_t character, std::uint8_t side, std::uint8_t kind,
                                                   std::uint8_t squads) {
        content::SMissionOfficerContent officer;
        officer.character = character;
        // The field names mislead here: the raw side goes into byte6, while the field called
        // `side` receives the kind.
        officer.byte6 = side;
        officer.side = kind;
        officer.bytes[0] = squads;
        officer.value54 = COfficer::kNoCharacter;
        officer.value52 = CBattleRoster::kNoArea;
        return officer;
    }

    // The roster's tables hold untyped items, so the cast is right only for the officer table. The
    // index is not checked; tests compare the count first.
    COfficer* OfficerAt(std::int32_t i) const { return static_cast<COfficer*>(roster->officerTable.items[i]); }
    CSquad* SquadAt(std::int32_t i) const { return static_cast<CSquad*>(roster->squadTable.items[i]); }

    // The squads of officers [first, end) of the table: their count and whether each carries `flags`.
    std::int32_t CountSquads(std::int32_t first, std::int32_t end, std::uint32_t flags) const {
        // With flags 0 the flag check holds for any squad, so such calls only count squads and
        // check their leaders.
        std::int32_t count = 0;
        for (std::int32_t i = first; i < end; ++i) {
            const COfficer* officer = OfficerAt(i);
            for (std::uint32_t s = 0; s < officer->GetSquadCount(); ++s) {
                EXPECT_EQ(officer->GetSquad(s)->flags & flags, flags) << i;
                EXPECT_EQ(officer->GetSquad(s)->leader, officer);
                ++count;
            }
        }
        return count;
    }

    // Set again by SetUp, which the table-driven test also calls between its cases.
    CProgressRecord* progress = nullptr;
    CBattleRoster* roster = nullptr;
    // Grows with each LoadLayer and is not emptied by TearDown; its lifetime is what matters, not
    // its count.
    std::vector<std::vector<std::uint8_t>> missions;
};

// ---- the area layout ----

TEST_F(RosterSetupTest, BuildAreaLayoutMergesTheLayersDefinitionsIntoRecords) {
    // In the third case layer 1's (5, 5) has no group 5 to join. Group 2 is missing too, so it
    // takes group 3, which is record 2, although records 0 and 1 are also free for that layer. In
    // the fourth, layer 1's (1, 0) matches flagged record 0 and so borrows from record 1.
    const struct {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::vector<SDefinition>>> layers;
        std::vector<SRecord> records;
    } cases[] = {
        {"one group and number in two layers shares a record",
         {{0, {{1, 0}, {1, 1}}}, {2, {{1, 1}}}},
         {{1, 0, {{0, 0}}}, {1, 1, {{0, 1}, {2, 0}}}}},
        {"without geometry and without a match: by group, borrowing",
         {{0, {{1, 0}, {2, 0}}}, {1, {{2, 5, false, false}}}},
         {{1, 0, {{0, 0}}}, {2, 0, {{0, 1}, {1, 0, 1}}}}},
        {"without geometry nor group: the first free record of group 2, 3, 4, 0, 1",
         {{0, {{0, 0}, {4, 0}, {3, 0}}}, {1, {{5, 5, false, false}}}},
         {{0, 0, {{0, 0}}}, {4, 0, {{0, 1}}}, {3, 0, {{0, 2}, {1, 0, 1}}}}},
        {"a match whose record holds a flagged definition falls through to its group",
         {{0, {{1, 0, true}, {1, 1}}}, {1, {{1, 0}}}},
         {{1, 0, {{0, 0, 0, 1}}}, {1, 1, {{0, 1}, {1, 0, 1}}}}},
        {"a flagged match with no free record of its group takes the fallback groups",
         {{0, {{1, 0, true}, {2, 0}}}, {1, {{1, 0}}}},
         {{1, 0, {{0, 0, 0, 1}}}, {2, 0, {{0, 1}, {1, 0, 1}}}}},
        {"a definition that finds no record is not used",
         {{0, {{1, 0, true}}}, {1, {{1, 0}}}},
         {{1, 0, {{0, 0, 0, 1}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteContent();
        if (HasFatalFailure()) return;
        // The cases name their layers in ascending order; layers not named stay unloaded, and
        // their per-layer entries must hold the empty values.
        for (const auto& [layer, definitions] : c.layers) LoadAreas(layer, definitions);
        roster->BuildAreaLayout();
        // Runs over the whole table rather than just the expected records, so a surplus record
        // fails the case as well.
        for (std::uint32_t k = 0; k < CBattleRoster::kAreaCount; ++k) {
            const AreaLayoutRecord& record = roster->areaLayout[k];
            if (k >= c.records.size()) {
                EXPECT_EQ(record.group, AreaLayoutRecord::kUnused) << k;
                EXPECT_EQ(record.definitionCount, 0) << k;
                continue;
            }
            const SRecord& want = c.records[k];
            EXPECT_EQ(record.group, want.group) << k;
            EXPECT_EQ(record.number, want.number) << k;
            EXPECT_EQ(record.definitionCount, want.placements.size()) << k;
            for (std::uint32_t layer = 0; layer < kStageSetupSlots; ++layer) {
                // No placement for a layer means the record must hold kNoDefinition and zero flags
                // there, so stray entries from other layers are caught.
                const auto found = std::find_if(want.placements.begin(), want.placements.end(),
                                                [layer](const SPlacement& p) { return p.layer == layer; });
                const bool placed = found != want.placements.end();
                EXPECT_EQ(record.definition[layer], placed ? found->key : AreaLayoutRecord::kNoDefinition)
                    << k << " layer " << layer;
                EXPECT_EQ(record.borrowsGeometry[layer], placed ? found->borrowed : 0) << k << " layer " << layer;
                EXPECT_EQ(record.flagBit12[layer], placed ? found->flag : 0) << k << " layer " << layer;
            }
        }
        // Each case needs a fresh roster and empty slots. The final SetUp leaves a live fixture
        // for the TearDown that the framework runs itself.
        TearDown();
        SetUp();
    }
}

TEST_F(RosterSetupTest, CreateAreasTakesTheHighestLayerAndBorrowsGeometry) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    // Slots are filled in the order 0, 2, 1, so the result must follow the layer number and not
    // the order of loading.
    LoadAreas(0, {{1, 0}, {2, 0}});
    CStageSetup& top = LoadAreas(2, {{1, 0}});
    CStageSetup& borrower = LoadAreas(1, {{2, 6, false, false}});
    ASSERT_EQ(roster->CreateAreas(), 1);
    // Four definitions make two areas: both (1, 0) definitions share the first record, and layer
    // 1's (2, 6) joins layer 0's (2, 0) in the second.
    ASSERT_EQ(roster->areaTable.count, 2);
    const auto* first = static_cast<CBattleArea*>(roster->areaTable.items[0]);
    const auto* second = static_cast<CBattleArea*>(roster->areaTable.items[1]);
    // The owner is the layer marker from LoadAreas (2 % 3 = 2), so it shows which layer's
    // definition won.
    EXPECT_EQ(first->owner, 2) << "layer 2's definition supplies the area";
    EXPECT_EQ(top.areas[0]->key, 1);
    // The borrowed definition takes the record's group and number and the donor's cells (group 2, number 0).
    EXPECT_EQ(second->owner, 1);
    // CreateAreas writes into the loaded set-up: the definition came in as (2, 6) and now reads
    // (2, 0), with the donor's cell.
    EXPECT_EQ(borrower.areas[0]->key, 2);
    EXPECT_EQ(borrower.areas[0]->subKey, 0);
    EXPECT_EQ(borrower.areas[0]->cells[0][0], 2);
    EXPECT_EQ(borrower.areas[0]->cells[0][1], 0);
    EXPECT_EQ(second->cells[0][0], 2);
    EXPECT_EQ(second->cells[0][1], 0);
    // CreateAreas has to go through several layers and must leave the selection as it found it.
    EXPECT_EQ(GetStageSetupSlot(), 0u);
}

// ---- the officers of the layers ----

TEST_F(RosterSetupTest, CreateOfficersMakesLayerZeroOfficersTheirSquadsAndThePlayers) {
    WriteContent(true);
    ASSERT_FALSE(HasFatalFailure());
    // The second player's flag is set before the roster runs, because the record with raw side 1
    // is expected to become the second player's officer.
    progress->battle.progressFlags |= kProgressFlagSecondPlayer;
    content::SMissionSetupContent base;
    // Raw sides 0 and 1 are the two player officers and ask for no squads; the three others ask
    // for 2, 1 and 1.
    base.officers = {Officer(3, 0, 0, 0), Officer(4, 1, 0, 0), Officer(5, 3, 2, 2), Officer(6, 4, 0, 1),
                     Officer(7, 3, 3, 1)};
    for (auto& officer : base.officers) officer.key = officer.subKey = 0;
    LoadLayer(0, base);
    content::SMissionSetupContent extra;
    extra.officers = {Officer(8, 3, 0, 3), Officer(9, 0, 0, 0)};
    LoadLayer(1, extra);
    // Layers 1 and 14 hold valid officers, so the count of five shows they were passed over and
    // not that they were empty.
    LoadLayer(14, extra);

    ASSERT_EQ(roster->CreateOfficers(), 1);
    ASSERT_EQ(roster->officerTable.count, 5) << "without the extra-layer switch only layer 0's";
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(OfficerAt(i)->ownIndex, static_cast<std::uint32_t>(i));
        EXPECT_EQ(OfficerAt(i)->setupLayer, 0);
    }
    // The players' officers: team 0, no squads of their own but the one a player leads, not withdrawn.
    for (std::int32_t p = 0; p < 2; ++p) {
        const COfficer* officer = OfficerAt(p);
        EXPECT_EQ(officer->team, 0);
        EXPECT_NE(officer->state & COfficer::kStatePlayerSide, 0u);
        EXPECT_EQ(officer->state & COfficer::kStateWithdrawn, 0u);
        // The record asked for 0 squads, so this single squad is the one made for the player.
        ASSERT_EQ(officer->GetSquadCount(), 1u);
        EXPECT_NE(officer->GetSquad(0)->flags & CSquad::kPadControlled, 0u);
    }
    ASSERT_EQ(roster->playerTable.count, 2);
    for (std::int32_t p = 0; p < 2; ++p) {
        const auto* player = static_cast<CBattlePlayer*>(roster->playerTable.items[p]);
        EXPECT_EQ(player->officer, OfficerAt(p));
        EXPECT_EQ(player->squad, OfficerAt(p)->GetSquad(0));
    }
    // Squad counts: two as the record says; one for a kind-0 officer with one; one for a kind-3 officer with
    // one; none of them pad-controlled.
    EXPECT_EQ(OfficerAt(2)->GetSquadCount(), 2u);
    EXPECT_EQ(OfficerAt(3)->GetSquadCount(), 1u);
    EXPECT_EQ(OfficerAt(4)->GetSquadCount(), 1u);
    // 2 + 1 + 1 squads for officers 2 to 4; flags 0 makes this a plain count with a leader check.
    EXPECT_EQ(CountSquads(2, 5, 0), 4);
    EXPECT_EQ(OfficerAt(2)->GetSquad(0)->flags & CSquad::kPadControlled, 0u);
    // The four squads above plus one for each of the two players.
    EXPECT_EQ(roster->squadTable.count, 6);
    // A squad's own index must equal its table position, whichever officer it was made for.
    for (std::int32_t s = 0; s < roster->squadTable.count; ++s) EXPECT_EQ(SquadAt(s)->ownIndex, s);
    EXPECT_EQ(GetStageSetupSlot(), 0u);
}

TEST_F(RosterSetupTest, FurtherLayersAddOfficersOnlyWithTheExtraLayerSwitchAndNeverLayer14) {
    WriteContent(true);
    ASSERT_FALSE(HasFatalFailure());
    content::SMissionSetupContent base;
    base.officers = {Officer(5, 3, 2, 1)};
    LoadLayer(0, base);
    content::SMissionSetupContent extra;
    extra.officers = {Officer(8, 3, 2, 3), Officer(9, 0, 0, 0)};
    // Layers 3 and 14 get the same records, so only the layer number can explain a different
    // treatment.
    LoadLayer(3, extra);
    LoadLayer(14, extra);
    progress->extraLayers = 1;

    ASSERT_EQ(roster->CreateOfficers(), 1);
    // One officer from layer 0 and two from layer 3; had layer 14 been used as well, there would
    // be five.
    ASSERT_EQ(roster->officerTable.count, 3);
    EXPECT_EQ(OfficerAt(1)->setupLayer, 3);
    EXPECT_EQ(OfficerAt(1)->GetSquadCount(), 3u);
    // A player's officer of a further layer stays off the field and is no player.
    const COfficer* player = OfficerAt(2);
    EXPECT_EQ(player->setupLayer, 3);
    EXPECT_NE(player->state & COfficer::kStateWithdrawn, 0u);
    EXPECT_NE(player->state & COfficer::kStatePlayerSide, 0u);
    EXPECT_EQ(roster->playerTable.count, 0);
}

TEST_F(RosterSetupTest, MoreThan800SquadsAnswersZeroKeepingWhatWasMade) {
    // These officers are not players, so the sample databases are not needed.
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    content::SMissionSetupContent base;
    // Four times 250 makes 1000. Three officers reach 750, and the fourth would pass the limit of
    // 800.
    base.officers = {Officer(5, 3, 2, 250), Officer(5, 3, 2, 250), Officer(5, 3, 2, 250), Officer(5, 3, 2, 250)};
    LoadLayer(0, base);
    EXPECT_EQ(roster->CreateOfficers(), 0);
    EXPECT_EQ(roster->officerTable.count, 4);
    // The fourth officer's squads are refused as a whole: the table stays at 750 instead of
    // filling up to 800, while the officer itself remains in the table with no squads.
    EXPECT_EQ(roster->squadTable.count, 750);
    EXPECT_EQ(OfficerAt(3)->GetSquadCount(), 0u);
}

TEST_F(RosterSetupTest, CreateOfficersWithoutLayerZeroAnswersZero) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    content::SMissionSetupContent extra;
    extra.officers = {Officer(5, 3, 2, 1)};
    LoadLayer(1, extra);
    // The switch is on so that layer 1 would otherwise qualify; the missing layer 0 alone must
    // stop the step.
    progress->extraLayers = 1;
    EXPECT_EQ(roster->CreateOfficers(), 0);
    EXPECT_EQ(roster->officerTable.count, 0);
}

// ---- the roster's own officers ----

TEST_F(RosterSetupTest, StandbyGroupsTakeTheTeamsGenericCharacterAndSkipATeamWithout) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    // Row 1 holds the generic character of each team, indexed by team. Only teams 0 and 1 get one
    // here; the rest keep the empty value from SetUp, so the expected counts cover those two teams
    // alone.
    auto& generic = progress->battle.setup.sideRows[1];
    generic[0] = 11;
    generic[1] = 12;
    // Officers of team 0 and of team 1 in each group.
    const std::int32_t perTeam[3][2] = {{6, 9}, {4, 4}, {6, 9}};
    // Maps the loop index to the three steps, which are run one after another on the same roster.
    const auto step = [this](std::uint32_t group) {
        return group == 0 ? roster->CreateStandbyGroup1()
                          : group == 1 ? roster->CreateStandbyGroup2() : roster->CreateStandbyGroup3();
    };
    const std::uint64_t states[] = {COfficer::kStateStandby1, COfficer::kStateStandby2, COfficer::kStateStandby3};
    const std::uint8_t behaviours[] = {7, 8, 9};
    // First table index of the current group. The groups hold 15, 8 and 15 officers, so it moves
    // from 0 to 15 to 23 and the table ends at 38.
    std::int32_t first = 0;
    for (std::uint32_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        ASSERT_EQ(step(g), 1);
        const std::int32_t count = perTeam[g][0] + perTeam[g][1];
        ASSERT_EQ(roster->officerTable.count, first + count);
        for (std::int32_t i = first; i < roster->officerTable.count; ++i) {
            const COfficer* officer = OfficerAt(i);
            // Team 0's officers come first within a group: in the first group offsets 0 to 5 are
            // team 0 and 6 to 14 are team 1.
            const std::uint8_t team = i - first < perTeam[g][0] ? 0 : 1;
            EXPECT_EQ(officer->team, team) << i;
            EXPECT_EQ(officer->characterId, generic[team]) << i;
            EXPECT_EQ(officer->ownIndex, static_cast<std::uint32_t>(i));
            EXPECT_EQ(officer->behaviour, behaviours[g]);
            EXPECT_EQ(officer->nameIndex, 250 + g);
            EXPECT_NE(officer->state & states[g], 0u);
            EXPECT_NE(officer->state & COfficer::kStateWithdrawn, 0u);
        }
        // The count of squads equals the count of officers; flags 0 demands no particular flag.
        EXPECT_EQ(CountSquads(first, roster->officerTable.count, 0), count);
        first = roster->officerTable.count;
    }
}

TEST_F(RosterSetupTest, ReserveOfficersTakeTheEighteenHandOverRecords) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    // No mission layer is loaded and no side row is filled, so the step must manage without
    // either.
    ASSERT_EQ(roster->CreateReserveOfficers(), 1);
    ASSERT_EQ(roster->officerTable.count, 18);
    ASSERT_EQ(roster->handoverTable.count, 18);
    for (std::int32_t i = 0; i < 18; ++i) {
        const COfficer* reserve = OfficerAt(i);
        const auto* record = static_cast<COfficerHandover*>(roster->handoverTable.items[i]);
        EXPECT_EQ(record->slot, i);
        // Six records per team: slots 0 to 5 belong to team 0, 6 to 11 to team 1 and 12 to 17 to
        // team 2.
        EXPECT_EQ(record->team, i / 6);
        EXPECT_EQ(record->officerA, COfficerHandover::kNoOfficer);
        // Before any hand-over side A is empty and side B names the reserve officer by table
        // index, which equals the slot because the table started empty.
        EXPECT_EQ(record->officerB, i);
        EXPECT_EQ(reserve->team, i / 6);
        EXPECT_EQ(reserve->handoverSlot, i);
        EXPECT_NE(reserve->state & COfficer::kStateReserve, 0u);
        EXPECT_NE(reserve->state & COfficer::kStateWithdrawn, 0u);
        EXPECT_EQ(reserve->GetSquadCount(), i < 6 ? 2u : 3u);
    }
    // 12 squads for team 0 and 36 for the other two teams, 48 in total, and each must carry the
    // leader-lost flag.
    EXPECT_EQ(CountSquads(0, 18, CSquad::kLeaderLost), 6 * 2 + 12 * 3);
}

TEST_F(RosterSetupTest, AreaCaptainsGateOfficersAndModeGuards) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    progress->battle.setup.sideRows[1][1] = 21;  // team 1's generic officer
    progress->battle.setup.sideRows[2][1] = 22;  // team 1's gate officer
    progress->battle.setup.sideRows[2][0] = 23;
    // The area is built by hand instead of through CreateAreas, which keeps owner, anchor and
    // captain under the test's control. It comes from the roster's allocator because it goes into
    // the roster's own table.
    auto* area = NewGameObject<CBattleArea>(roster->allocator);
    // Id 4 differs from the area's table position 0, so the homeArea check below shows that
    // officers store the id.
    area->Init(4);
    area->owner = 1;
    area->anchor[0] = 4;
    area->anchor[1] = 6;
    // Captains are looked up by team; only the entry of owning team 1 is filled.
    area->captainIds[1] = 77;
    ASSERT_TRUE(roster->areaTable.PushBack(area));
    ASSERT_EQ(roster->CreateAreaCaptains(), 1);
    ASSERT_EQ(roster->officerTable.count, 2);
    const COfficer* garrison = OfficerAt(0);
    EXPECT_EQ(area->garrisonOfficer, garrison);
    EXPECT_EQ(garrison->characterId, 21);
    EXPECT_EQ(garrison->team, 1);
    EXPECT_EQ(garrison->homeArea, 4);
    // The anchor cell is scaled by 500: 4 becomes 2000 and 6 becomes 3000.
    EXPECT_EQ(garrison->pos[0], 2000.0f);
    EXPECT_EQ(garrison->pos[1], 3000.0f);
    EXPECT_EQ(garrison->state & COfficer::kStateWithdrawn, 0u);
    EXPECT_NE(garrison->state & COfficer::kStateAreaBound, 0u);
    // The garrison officer leads eight squads placed at the gate, whereas the captain, checked
    // below, has one.
    EXPECT_EQ(CountSquads(0, 1, CSquad::kAtGate), 8);
    const COfficer* captain = OfficerAt(1);
    EXPECT_EQ(area->captain, captain);
    EXPECT_EQ(captain->characterId, 77);
    EXPECT_EQ(captain->nameIndex, 146);
    EXPECT_NE(captain->state & COfficer::kStateGarrison, 0u);
    EXPECT_EQ(CountSquads(1, 2, 0), 1);

    // Gates: a team-1 gate's keeper takes its gate character, a neutral gate's team 0's and stays out.
    for (std::uint32_t team : {1u, 3u}) {
        auto* gate = NewGameObject<CAreaGate>(roster->allocator);
        // The gate's index is its position in the table, 0 and then 1, and each keeper's squad
        // must carry it as gateIndex.
        gate->Init(static_cast<std::uint32_t>(roster->gateTable.count));
        gate->team = team;
        gate->direction = 2;
        gate->cellX[0] = 3;
        gate->cellZ[0] = 8;
        ASSERT_TRUE(roster->gateTable.PushBack(gate));
    }
    ASSERT_EQ(roster->CreateGateOfficers(), 1);
    ASSERT_EQ(roster->officerTable.count, 4);
    // Gate 0 is team 1's and gate 1 the neutral one with team 3; their keepers follow the garrison
    // officer and the captain in the table.
    for (std::int32_t g = 0; g < 2; ++g) {
        const auto* gate = static_cast<CAreaGate*>(roster->gateTable.items[g]);
        const COfficer* keeper = OfficerAt(2 + g);
        EXPECT_EQ(gate->keeper, keeper);
        EXPECT_EQ(keeper->characterId, g == 0 ? 22 : 23);
        EXPECT_EQ(keeper->team, g == 0 ? 1 : 0);
        // Only the neutral gate's keeper is withdrawn, although it is given team 0 and that team's
        // gate character.
        EXPECT_EQ((keeper->state & COfficer::kStateWithdrawn) != 0, g == 1);
        EXPECT_EQ(keeper->nameIndex, 147);
        EXPECT_EQ(keeper->behaviour, 3);
        EXPECT_EQ(keeper->facing8, 2);
        // Cell 3 at 500 per cell, the same scale as the area anchor.
        EXPECT_EQ(keeper->pos[0], 1500.0f);
        // The mask is written as a shift because the bit lies in the upper half of the 64-bit
        // field: 0x800 << 32 is bit 43.
        EXPECT_NE(keeper->extA & (std::uint64_t{0x800} << 32), 0u);
        ASSERT_EQ(keeper->GetSquadCount(), 1u);
        EXPECT_EQ(keeper->GetSquad(0)->gateIndex, g);
    }

    ASSERT_EQ(roster->CreateModeGuards(), 1);
    ASSERT_EQ(roster->officerTable.count, 6);
    for (std::int32_t i = 4; i < 6; ++i) EXPECT_NE(OfficerAt(i)->state & COfficer::kStatePlayerEscort, 0u);
    // Eight squads at the gate between the two guards.
    EXPECT_EQ(CountSquads(4, 6, CSquad::kAtGate), 8);
}

TEST_F(RosterSetupTest, LinkedOfficersMarkEachOther) {
    WriteContent(true);
    ASSERT_FALSE(HasFatalFailure());
    content::SMissionSetupContent base;
    // One ordinary officer and one player officer, since a player's partner gets a different
    // behaviour.
    base.officers = {Officer(2, 3, 2, 1), Officer(3, 0, 0, 0)};
    LoadLayer(0, base);
    ASSERT_EQ(roster->CreateOfficers(), 1);
    // With nobody linked the step still answers 1 and adds nothing. It can therefore be run again
    // below on the same roster.
    ASSERT_EQ(roster->CreateLinkedOfficers(), 1);
    EXPECT_EQ(roster->officerTable.count, 2) << "the sample's entry rows link nobody";

    // The officers' entry row now names kind row 3, whose linked character is 1; character 1 has an entry
    // row of its own, which links nobody.
    CParamDatabase* database = GetParamDatabase();
    // Not the sample officers' own entry row.
    constexpr std::uint16_t kPartnerEntry = 6;
    static_assert(kPartnerEntry != content::kSampleUnitEntryRow);
    // Gives character 1 a row apart from the officers' row. If it shared theirs, the change to
    // value4 below would link the partner onward as well.
    database->file12850Table1[1].entryRow = kPartnerEntry;
    for (std::int32_t i = 0; i < 2; ++i) {
        // Guards the set-up: editing the officers' row must not touch the partner's.
        ASSERT_NE(OfficerAt(i)->entryRow, kPartnerEntry);
        database->entryRows[OfficerAt(i)->entryRow].value4 = 3;
    }
    // The getter hands out a read-only row; the test writes through it to change the loaded table
    // in place, which lasts until the database is released.
    auto* kindRow = const_cast<std::uint8_t*>(GetGameDatabase()->GetKindRow(3));
    ASSERT_NE(kindRow, nullptr);
    // The linked character id takes two bytes, low byte first: 1 + 0 * 256 = 1.
    kindRow[26] = 1;
    kindRow[27] = 0;
    ASSERT_EQ(roster->CreateLinkedOfficers(), 1);
    ASSERT_EQ(roster->officerTable.count, 4);
    for (std::int32_t i = 0; i < 2; ++i) {
        const COfficer* officer = OfficerAt(i);
        // Partners are appended in the order of their officers, so officers 0 and 1 pair with 2
        // and 3, and each side stores the other's table index.
        const COfficer* partner = OfficerAt(2 + i);
        EXPECT_NE(officer->state & COfficer::kStateChainHead, 0u);
        EXPECT_NE(partner->state & COfficer::kStateChainPaired, 0u);
        EXPECT_EQ(officer->linkedOfficer, 2 + i);
        EXPECT_EQ(partner->linkedOfficer, i);
        EXPECT_EQ(partner->characterId, 1);
        EXPECT_EQ(partner->team, officer->team);
        EXPECT_EQ(partner->behaviour, i == 1 ? 11 : 0) << "a player's partner";
    }
    // Eight reserve squads for the two partners together.
    EXPECT_EQ(CountSquads(2, 4, CSquad::kReserve), 8);
}

// ---- gates and sites ----

TEST_F(RosterSetupTest, AGateWithoutItsBaseGoesBackToTheAllocator) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    content::SMissionSetupContent base;
    base.teamObjects = {{0, 0, 1, {kNoKind, kNoKind, kNoKind, kNoKind}}};
    LoadLayer(0, base);
    // Taken after loading, so the difference measures CreateGates alone.
    const std::int64_t before = roster->allocator->BytesInUse();
    // No stage: no owned base stands at the gate's point.
    EXPECT_EQ(roster->CreateGates(), 1);
    EXPECT_EQ(roster->gateTable.count, 0);
    // Equal byte counts show that a gate which was not kept leaves no memory behind; the empty
    // table alone would not prove that.
    EXPECT_EQ(roster->allocator->BytesInUse(), before);
}

TEST_F(RosterSetupTest, SitesJoinTheAreaOfTheirLinkCellAndTheStageSlotsTakeThem) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    content::SMissionSetupContent base;
    // The two areas become table entries 0 and 1: (1, 0) holds the first site's link cell and (4,
    // 2) lies beside the second's.
    for (const auto& [group, number] : {std::pair{1, 0}, std::pair{4, 2}}) {
        content::SMissionAreaContent area;
        area.key = static_cast<std::uint16_t>(group);
        area.subKey = static_cast<std::uint16_t>(number);
        area.kinds = {kNoKind, kNoKind, kNoKind, kNoKind};
        base.areas.push_back(area);
    }
    // The third definition is not present.
    base.gates = {{0, 0, 2, 1}, {0, 1, 1, 1}, {0, 2, 1, 0}};
    LoadLayer(0, base);
    // Areas have to exist before CreateSites, which attaches each site to one of them.
    ASSERT_EQ(roster->CreateAreas(), 1);
    ASSERT_EQ(roster->CreateSites(), 1);
    // Three definitions, but the third has a last value of 0 and makes no site.
    ASSERT_EQ(roster->siteTable.count, 2);
    const auto* first = static_cast<CAreaSite*>(roster->siteTable.items[0]);
    const auto* second = static_cast<CAreaSite*>(roster->siteTable.items[1]);
    EXPECT_EQ(first->index, 0u);
    EXPECT_EQ(first->noGateState, 0u);
    // The 2 comes from the mission's gate record, while the link cell comes from the layout's site
    // definition.
    EXPECT_EQ(first->gateStateKind, 2u);
    EXPECT_EQ(first->linkCell[0], 1);
    EXPECT_EQ(first->linkCell[1], 0);
    EXPECT_EQ(second->noGateState, 1u);
    EXPECT_EQ(second->direction, 0u);
    auto* inLink = static_cast<CBattleArea*>(roster->areaTable.items[0]);
    auto* beside = static_cast<CBattleArea*>(roster->areaTable.items[1]);
    ASSERT_EQ(inLink->siteCount, 1);
    EXPECT_EQ(inLink->sites[0], first);
    // No area has cell (3, 2) itself, so the site goes to the neighbour with one more in the first
    // coordinate, (4, 2).
    ASSERT_EQ(beside->siteCount, 1) << "the cell east of (3, 2)";
    EXPECT_EQ(beside->sites[0], second);

    CStageManager stage;
    CStageAreaData data(roster->allocator);
    stage.areaData = &data;
    // The roster reaches the stage through a global pointer, so the local manager is installed for
    // this one call.
    SetStageManager(&stage);
    roster->CreateAreaStageObjects();
    SetStageManager(nullptr);
    // `data` is declared after `stage` and so is destroyed first; clearing the link keeps the
    // manager from holding a dead pointer.
    stage.areaData = nullptr;
    for (const CBattleArea* area : {inLink, beside}) {
        EXPECT_EQ(data.gimmicks[area->id].active, 1) << int{area->id};
        EXPECT_EQ(data.gimmicks[area->id].kind, 0);
    }
    // The stage slot is chosen by area id; with only two areas, slot 2 must stay untouched.
    EXPECT_EQ(data.gimmicks[2].active, 0);
}

// ---- bad input ----

TEST_F(RosterSetupTest, BadSetUpRecordsAreSkippedOrClamped) {
    WriteContent();
    ASSERT_FALSE(HasFatalFailure());
    // A definition claiming more than nine cells, with cells outside any grid, keeps nine.
    CStageSetup& layer = LoadAreas(0, {{1, 0}});
    // Claims 200 cells after loading, and the next line gives the ninth cell a coordinate of 255.
    // CreateAreas must clamp the count to nine and cope with that cell.
    layer.areas[0]->layoutByte12 = 200;
    layer.areas[0]->cells[8][0] = 255;
    // Counts past the tables' data are not followed.
    layer.areaCount = CStageSetup::kMaxAreas + 5;
    content::SMissionSetupContent base;
    base.officers = {Officer(1999, 3, 2, 1)};  // a character id without rows
    CStageSetup& officers = LoadLayer(1, base);
    ASSERT_EQ(roster->CreateAreas(), 1);
    // The true count goes back in before the layer is used again and before TearDown releases it.
    layer.areaCount = 1;
    ASSERT_EQ(roster->areaTable.count, 1);
    EXPECT_EQ(static_cast<CBattleArea*>(roster->areaTable.items[0])->cellCount, 9);
    officers.officerCount = CStageSetup::kMaxOfficers + 3;
    // The officer is in layer 1, which counts only with this switch on; layer 0 is loaded too,
    // without officers, since CreateOfficers answers 0 when it is missing.
    progress->extraLayers = 1;
    EXPECT_EQ(roster->CreateOfficers(), 1);
    officers.officerCount = 1;
    // The inflated count must yield just the one real record.
    ASSERT_EQ(roster->officerTable.count, 1);
    EXPECT_EQ(OfficerAt(0)->characterId, 1999);
    // An id without rows is kept as it is, and the officer falls back to entry row 0.
    EXPECT_EQ(OfficerAt(0)->entryRow, 0);
}

}  // namespace
