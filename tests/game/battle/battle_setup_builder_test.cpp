/*
 * Runs the battle set-up builder against a small made-up archive and hand-filled parameter tables,
 * and checks what it picks, how far it steps the random generator and what it leaves in the
 * progress record. The fixture writes the archives, creates the file reader, database and progress
 * record on top of them, fills the table rows and then makes a builder. A test changes a few rows
 * or override values, calls Build with a seeded request, and reads the builder's fields, its
 * record blocks and the set-up area. The generator state, the override record and lists and the
 * created managers are global, so the fixture resets the overrides before each test and releases
 * the managers after it, and tests that count steps store a known state first.
 */
#include "game/battle/battle_setup_builder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/game_session_param.h"
#include "app/memory_pools.h"
#include "game/battle/battle_setup_override.h"
#include "game/battle/gi_override_table.h"
#include "game/battle/gi_table_format.h"
#include "game/battle/mission_file.h"
#include "game/data/param_database.h"
#include "game/data/progress_mission_files.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/event/mission_file_format.h"
#include "game/seams/seam_log.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/gi_table_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/scenario_package_writer.h"

namespace {

using content::SMissionFileContent;
using content::SMissionOfficerContent;

// The one stage for which SetUp writes a GI file; a request for another stage has no GI tables to
// load.
constexpr std::uint32_t kStage = 0;
// SetUp writes no mission file under this number, so forcing this scenario exercises a failed
// load.
constexpr std::uint32_t kMissingScenario = 2;
constexpr std::uint32_t kCutScenario = 3;
constexpr std::uint16_t kPlaceholder = kPlaceholderOfficer;
// Officer row 10 + c names character c (0 to 19); rows 100 and 101 the generic characters.
constexpr std::uint16_t kGenericRow = 100;
constexpr std::uint16_t kGeneric34Row = 101;
constexpr std::uint16_t RowOf(std::uint32_t character) {
    return static_cast<std::uint16_t>(10 + character);
}

// Rows are plain byte arrays and a field may sit at any offset, so the value is copied in with
// memcpy rather than through a cast pointer, which could be misaligned.
void PutU16(std::uint8_t* at, std::uint16_t value) {
    std::memcpy(at, &value, sizeof(value));
}
void PutU32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// The officer argument is a row of the officer table, not a character number, although it is
// stored in the field named character. Use RowOf(c) to name character c, or kPlaceholder for a
// record the builder must fill by its slot.
SMissionOfficerContent Officer(std::uint16_t subKey, std::uint16_t officer, std::uint16_t slot) {
    SMissionOfficerContent record;
    record.subKey = subKey;
    record.character = officer;
    record.side = slot;
    return record;
}

// Only the officer list is set; the rest of the mission keeps its default content, so a block read
// from such a file differs from another only in its officers.
std::vector<std::uint8_t> MissionOf(std::vector<SMissionOfficerContent> officers) {
    SMissionFileContent mission;
    mission.setup.officers = std::move(officers);
    return content::WriteMissionFile(mission);
}

// The scenario 0 mission: one ordinary officer of character 0, a leader slot of side 0, placeholders of
// category 0 (side 1), 5 (side 2) and 3 (side 0), and one whose slot 9 takes the category of officer row
// 1615's character (3).
std::vector<SMissionOfficerContent> ScenarioZeroOfficers() {
    // The order matters: tests compare the whole list by position and read index 1 as the leader
    // slot.
    return {Officer(2, RowOf(0), 0),        Officer(0, kPlaceholder, 12), Officer(3, kPlaceholder, 0),
            Officer(4, kPlaceholder, 5),    Officer(0, kPlaceholder, 3),  Officer(0, kPlaceholder, 9)};
}

// Steps of the game generator from one state to another; -1 past a million.
std::int64_t StepsBetween(std::uint32_t from, std::uint32_t to) {
    std::uint32_t x = from;
    // The comparison comes before the step, so equal states give 0, meaning nothing was drawn.
    // From state 0, one step gives 12345, so StepsBetween(0, 12345) is 1.
    for (std::int64_t n = 0; n < 1000000; ++n) {
        if (x == to) return n;
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The two constants
        // must match the game's generator, or the counts turn into -1 or meaningless numbers.
        x = x * 1103515245u + 12345u;
    }
    return -1;
}

class BattleSetupBuilderTest : public CArchiveFixture {
protected:
    BattleSetupBuilderTest() : CArchiveFixture("setup_builder_") {}

    // The order is a chain: archives on disk, then the file reader, then the database and progress
    // record, and only then the table rows, because FillTables writes through db. The builder
    // comes last.
    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked here before going on.
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        files[kGiArchiveBase + kStage] = {content::WriteGiTableFile({})};
        const std::uint32_t base = kMissionFileLanguageBases[0];
        files[base + 0] = {MissionOf(ScenarioZeroOfficers())};
        files[base + 1] = {MissionOf({Officer(0, kPlaceholder, 2)})};
        // Scenario 3's section 0 runs past its file.
        std::vector<std::uint8_t> cut = MissionOf({Officer(0, kPlaceholder, 2)});
        PutU32(cut.data() + SMissionFileLayout::kSectionTable + 4, static_cast<std::uint32_t>(cut.size()));
        files[base + kCutScenario] = {cut};
        // Sub-mission files are numbered by the entry row's id. EnableEntry gives row e the id e,
        // so entries 3 to 6 find their files here; a test that changes an id also changes the file
        // it points to.
        for (std::uint32_t entry = 3; entry <= 6; ++entry)
            files[kSubMissionFileLanguageBases[0] + entry] = {MissionOf({Officer(3, kPlaceholder, 0)})};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        db = GetParamDatabase();
        record = GetProgressRecord();
        // In another mode the builder lists no entries and leaves placeholders unfilled, so most
        // of what is tested here needs mode 2.
        record->setup.gameMode = 2;
        // The overrides are globals that outlive a test; a forced scenario or an exclusion left by
        // an earlier test would change the picks of the next.
        ResetGiOverrideRecord();
        ResetGiOverrideLists();
        FillTables();
        builder = std::make_unique<CBattleSetupBuilder>();
        TakeSeamCalls();
    }

    // Runs even when SetUp stopped at a failed ASSERT, which is why the progress record is tested
    // for null. Release goes from the users down: builders first, then the tables and database,
    // and the file reader after them.
    void TearDown() override {
        builder.reset();
        // Releases the global builder that CreateBattleSetupBuilder may have left behind; the
        // fixture's own builder, reset above, is a separate object.
        ReleaseBattleSetupBuilder();
        ReleaseGiTables();
        if (CProgressRecord* progress = GetProgressRecord()) progress->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        ReleaseDlcRegistry();
        ReleaseFileReadManager();
        TakeSeamCalls();
        CArchiveFixture::TearDown();
        ResetApplication();
    }

    // These three return pointers into the live tables, so what a test writes through them is seen
    // by the next pick or Build without reloading anything.
    std::uint8_t* Field(std::uint32_t f) { return db->file12861Table1[f].data(); }
    std::uint8_t* Scenario(std::uint32_t s) { return db->file12863Table1[s].data(); }
    std::uint8_t* Entry(std::uint32_t e) { return db->file12863Table2[e].data(); }

    // Both bytes are set to make a field drawable; clearing byte 0 alone is enough to take it out
    // again.
    void EnableField(std::uint32_t f) { Field(f)[0] = Field(f)[1] = 1; }

    // Makes a scenario that can be drawn, with room for one to three entries. The 99 and 999
    // values leave its filters, kinds and characters empty. With weight 2, and entries of weight
    // 2, a full list sums to 2 + 3 * 2 = 8, below the limit of 12, so weight does not limit the
    // default tables.
    void EnableScenario(std::uint32_t s) {
        std::uint8_t* row = Scenario(s);
        row[SScenarioRowLayout::kEnabled] = 1;
        row[SScenarioRowLayout::kRepeatable] = 1;
        row[SScenarioRowLayout::kMinEntries] = 1;
        row[SScenarioRowLayout::kMaxEntries] = 3;
        for (std::uint32_t i = 0; i < 4; ++i) {
            PutU32(row + SScenarioRowLayout::kFilters + 4 * i, 99);
            PutU32(row + SScenarioRowLayout::kKinds + 4 * i, 99);
        }
        for (std::uint32_t i = 0; i < 8; ++i) PutU32(row + SScenarioRowLayout::kCharacters + 4 * i, 999);
        for (std::uint32_t side = 0; side < 3; ++side) row[SScenarioRowLayout::kSideCapacities + side] = 5;
        row[SScenarioRowLayout::kWeight] = 2;
    }

    // An entry without characters, kinds, required field or exclusion rows; standIn makes it a stand-in.
    void EnableEntry(std::uint32_t e, bool standIn = false) {
        std::uint8_t* row = Entry(e);
        // The id equals the row index by default, so that the entry lists and the sub-mission
        // files agree on one number.
        PutU32(row + SEntryTableRowLayout::kId, e);
        row[SEntryTableRowLayout::kEnabled] = 1;
        row[SEntryTableRowLayout::kStandIn] = standIn ? 1 : 0;
        row[SEntryTableRowLayout::kDrawable] = 1;
        PutU16(row + SEntryTableRowLayout::kRequiredField, 0xFFFF);
        for (std::uint32_t i = 0; i < 8; ++i) PutU32(row + SEntryTableRowLayout::kKinds + 4 * i, 99);
        // One place on each side against a scenario capacity of 5 per side: three entries use 3,
        // so capacity does not turn an entry away either.
        for (std::uint32_t side = 0; side < 3; ++side) row[SEntryTableRowLayout::kSideCounts + side] = 1;
        for (std::uint32_t i = 0; i < 2; ++i) PutU32(row + SEntryTableRowLayout::kRequiredCharacters + 4 * i, 999);
        for (std::uint32_t i = 0; i < 15; ++i) PutU32(row + SEntryTableRowLayout::kSlots + 4 * i, 999);
        for (std::uint32_t side = 0; side < 3; ++side)
            PutU32(row + SEntryTableRowLayout::kExclusionRows + 4 * side, 999);
        for (std::uint32_t i = 0; i < 3; ++i) row[SEntryTableRowLayout::kUnlockBytes + i] = 2;
        PutU32(row + SEntryTableRowLayout::kCharacter, 999);
        row[SEntryTableRowLayout::kWeight] = 2;
    }

    // Fields 2, 5 and 7 (field 5 with variants 3 and 4); scenarios 0 and 1; entries 3, 4 and 5 and the
    // stand-in 6; characters 0 to 9 of category 0, 10 to 13 of 5, 14 and 15 of 2, 16 and 17 of 3, 18 and 19
    // of 4, each with officer row 10 + c; stage 0's default rows 10 to 18.
    void FillTables() {
        for (auto& row : db->file12861Table1) {
            row.fill(0);
            // 0xFFFF marks an unused variant slot. Field 5 fills two of its eight below, which
            // gives PickVariant two to draw from; fields 2 and 7 list none.
            for (std::uint32_t i = 0; i < 8; ++i) PutU16(row.data() + SFieldRowLayout::kVariants + 2 * i, 0xFFFF);
        }
        for (std::uint32_t f : {2u, 5u, 7u}) EnableField(f);
        PutU16(Field(5) + SFieldRowLayout::kVariants, 3);
        PutU16(Field(5) + SFieldRowLayout::kVariants + 2, 4);
        for (auto& row : db->file12863Table1) row.fill(0);
        EnableScenario(0);
        EnableScenario(1);
        for (auto& row : db->file12863Table2) row.fill(0);
        for (std::uint32_t e = 3; e <= 5; ++e) EnableEntry(e);
        EnableEntry(6, true);
        for (std::uint32_t c = 0; c < kSetupCharacters; ++c) {
            EntryRow& row = db->entryRows[c];
            row.key = static_cast<std::uint16_t>(100 + c);
            row.character = 999;
            // 0xFF is no category. The first 20 characters get a real one below; the two generic
            // characters keep 0xFF and so fit any slot in the global pass.
            row.byte14 = 0xFF;
            // Zeroed bytes put every character in tier 0, so leader slots have no preference until
            // a test raises some of them.
            std::memset(row.bytes50, 0, sizeof(row.bytes50));
        }
        const std::uint8_t categories[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 2, 2, 3, 3, 4, 4};
        for (std::uint32_t c = 0; c < 20; ++c) db->entryRows[c].byte14 = categories[c];
        // Cleared first, so that only rows named below lead to a character. A character without an
        // officer row cannot end up in a placeholder.
        for (auto& officer : db->file12850Table1) {
            officer.entryRow = 999;
            officer.byte14 = 0;
        }
        for (std::uint32_t c = 0; c < 20; ++c) db->file12850Table1[RowOf(c)] = {};
        for (std::uint32_t c = 0; c < 20; ++c) {
            db->file12850Table1[RowOf(c)].entryRow = static_cast<std::uint16_t>(c);
            db->file12850Table1[RowOf(c)].byte14 = 1;
        }
        db->file12850Table1[kGenericRow] = {kGenericCharacter, 0, 0, 0, 0, 0, 0, 1, 0};
        db->file12850Table1[kGeneric34Row] = {kGenericCategory34Character, 0, 0, 0, 0, 0, 0, 1, 0};
        // The placeholder's own row leads to character 16, whose category is 3. That is where the
        // leader slot and slot 9 of scenario 0 get their category from.
        db->file12850Table1[kPlaceholder].entryRow = 16;
        for (auto& row : db->file12864Table2) row.fill(0);
        // The nine defaults are 10 to 18, all different, so a row found in the set-up can be
        // traced back to its position: 13 is value 3, and 16 to 18 are values 6 to 8.
        for (std::int16_t k = 0; k < 9; ++k) db->battleRows[kStage].values[k] = static_cast<std::int16_t>(10 + k);
    }

    // Sets only the stage and the seed; the previous field, previous scenario and exclusion words
    // stay as Reset leaves them. Build takes its seed from here, not from the current generator
    // state.
    static CGameSessionParam Request(std::uint32_t seed) {
        CGameSessionParam request;
        request.Reset();
        request.words[CGameSessionParam::kRequestStage] = kStage;
        request.words[CGameSessionParam::kRequestSeed] = seed;
        return request;
    }

    // The officer ids of block b's officer records.
    std::vector<std::uint16_t> Officers(std::uint32_t b) const {
        std::vector<std::uint16_t> ids;
        const StageRecordBlock* block = builder->GetRecordBlock(b);
        // An absent block gives the same empty list as a block with no officers. A test that must
        // tell them apart has to check GetRecordBlock itself.
        if (block == nullptr) return ids;
        for (std::uint32_t i = 0; i < block->counts[0]; ++i) {
            std::uint16_t id;
            std::memcpy(&id, block->GetRecord(0, i) + SMissionOfficerRecord::kCharacter, sizeof(id));
            ids.push_back(id);
        }
        return ids;
    }

    // The database and the progress record are not owned here; both point at global objects that
    // TearDown releases. Only the builder belongs to the fixture.
    CParamDatabase* db = nullptr;
    CProgressRecord* record = nullptr;
    std::unique_ptr<CBattleSetupBuilder> builder;
};

// One fixture and seed, pick by pick: how far each step moves the generator, and what the build decided.
TEST_F(BattleSetupBuilderTest, GoldenBuildOfTheFixture) {
    constexpr std::uint32_t kSeed = 0x2468;
    ASSERT_EQ(builder->Build(Request(kSeed)), 1);
    const std::uint32_t field = builder->field;
    const std::uint32_t scenario = builder->scenario;
    const std::vector<std::uint16_t> scenarioOfficers = Officers(0);

    // The same steps once more, one by one.
    builder->ResetPlan();
    RandomState.store(kSeed);
    std::vector<std::int64_t> steps;
    std::uint32_t before = kSeed;
    // Counts the generator steps since the last call and moves the mark, so each number belongs to
    // one pick alone.
    auto note = [&]() {
        steps.push_back(StepsBetween(before, RandomState.load()));
        before = RandomState.load();
    };
    builder->PickField();
    note();
    builder->PickScenario();
    note();
    builder->PickVariant();
    note();
    builder->BuildEntryList();
    note();
    builder->ResolvePlaceholders();
    note();
    // The replay must land on the same results as Build, which shows that the step counts below
    // describe the real build.
    EXPECT_EQ(builder->field, field);
    EXPECT_EQ(builder->scenario, scenario);
    EXPECT_EQ(Officers(0), scenarioOfficers);

    // One draw among three fields, one between two scenarios, none for the variant because field 2
    // lists none, then 3 for the entry list and 573 for filling the placeholders. An added or
    // dropped draw anywhere shifts the later results too.
    EXPECT_EQ(steps, (std::vector<std::int64_t>{1, 1, 0, 3, 573}));
    EXPECT_EQ(field, 2u);
    EXPECT_EQ(scenario, 1u);
    EXPECT_EQ(builder->variant, 0u);
    EXPECT_EQ(builder->entryCount, 3u);
    EXPECT_EQ(std::vector<std::uint32_t>(builder->entries, builder->entries + builder->entryCount),
              (std::vector<std::uint32_t>{3, 5, 4}));
    // One block for the scenario, then one per entry: 1 + 3.
    EXPECT_EQ(builder->blockCount, 4u);
    // Characters 74 and 94 have no category of their own: the global pass may take them for any slot.
    EXPECT_EQ(scenarioOfficers, (std::vector<std::uint16_t>{kGenericRow}));
    // The mission of each entry holds a single placeholder of category 0, so these three blocks
    // have one officer each.
    EXPECT_EQ(Officers(1), (std::vector<std::uint16_t>{RowOf(5)}));
    EXPECT_EQ(Officers(2), (std::vector<std::uint16_t>{kGeneric34Row}));
    EXPECT_EQ(Officers(3), (std::vector<std::uint16_t>{RowOf(0)}));
    // The battle set-up as the progress record holds it.
    const SBattleSetupArea& setup = record->setup;
    EXPECT_EQ(setup.byte37, 2);
    // The member stageId holds the scenario number, here 1, although the requested stage is 0.
    EXPECT_EQ(setup.stageId, 1);
    EXPECT_EQ(setup.value8, 0);
    EXPECT_EQ(setup.entryCount, 3);
    // The slot after the last entry holds 499, the mark for an unused place.
    EXPECT_EQ(std::vector<std::uint16_t>(setup.entries, setup.entries + 4), (std::vector<std::uint16_t>{3, 5, 4, 499}));
    std::vector<std::uint16_t> sideRows;
    for (const auto& array : setup.sideRows) sideRows.insert(sideRows.end(), std::begin(array), std::end(array));
    // The values 16, 17 and 18 are the stage's defaults 6 to 8, left untouched in the third array.
    // The others lie outside 10 to 18, so they were chosen by the build.
    EXPECT_EQ(sideRows, (std::vector<std::uint16_t>{25, 25, 25, 29, 26, 29, 16, 17, 18, 29, 26, 29}));
}

TEST_F(BattleSetupBuilderTest, OneRequestAndSeedGiveOneBattle) {
    ASSERT_EQ(builder->Build(Request(77)), 1);
    const std::uint32_t first[] = {builder->field, builder->scenario, builder->variant, builder->entryCount};
    std::vector<std::vector<std::uint16_t>> officers;
    for (std::uint32_t b = 0; b < builder->blockCount; ++b) officers.push_back(Officers(b));
    // Copied by value, because the second build writes over the same set-up area.
    const SBattleSetupArea setup = record->setup;
    const std::uint32_t after = RandomState.load();

    // The state is disturbed on purpose: the second build can match the first only if it reseeds
    // from the request.
    RandomState.store(5);
    ASSERT_EQ(builder->Build(Request(77)), 1);
    const std::uint32_t second[] = {builder->field, builder->scenario, builder->variant, builder->entryCount};
    EXPECT_TRUE(std::equal(std::begin(first), std::end(first), std::begin(second)));
    for (std::uint32_t b = 0; b < builder->blockCount; ++b) EXPECT_EQ(Officers(b), officers[b]) << b;
    EXPECT_EQ(std::memcmp(&setup, &record->setup, sizeof(setup)), 0);
    EXPECT_EQ(RandomState.load(), after);
}

// GI values replace the draws and step nothing; without them each pick among two or more steps once, a pick
// among one steps nothing.
TEST_F(BattleSetupBuilderTest, PicksDrawOnceAmongTwoOrMoreAndNotWhenForced) {
    // One row per pick. A null forced member means no override, and then only the step count is
    // checked; result names the builder field in which the pick leaves its value.
    struct SCase {
        const char* name;
        void (*pick)(CBattleSetupBuilder&);
        std::uint16_t SGiOverrideRecord::*forced;
        std::uint16_t forcedValue;
        std::uint32_t CBattleSetupBuilder::*result;
        std::int64_t steps;
    };
    auto field = [](CBattleSetupBuilder& b) { b.PickField(); };
    auto variant = [](CBattleSetupBuilder& b) {
        // PickVariant reads the field chosen before it, and field 5 is the one with variants.
        b.field = 5;
        b.PickVariant();
    };
    // The forced variant 9 is not among field 5's variants 3 and 4, which shows that a forced
    // value is taken as it is and not matched against the list.
    const SCase cases[] = {
        {"three fields", field, nullptr, 0, &CBattleSetupBuilder::field, 1},
        {"forced field 7", field, &SGiOverrideRecord::forcedField, 7, &CBattleSetupBuilder::field, 0},
        {"two variants", variant, nullptr, 0, &CBattleSetupBuilder::variant, 1},
        {"forced variant 9", variant, &SGiOverrideRecord::forcedVariant, 9, &CBattleSetupBuilder::variant, 0},
    };
    for (const SCase& c : cases) {
        ResetGiOverrideRecord();
        if (c.forced != nullptr) GiOverrideRecord.*c.forced = c.forcedValue;
        RandomState.store(42);
        c.pick(*builder);
        EXPECT_EQ(StepsBetween(42, RandomState.load()), c.steps) << c.name;
        if (c.forced != nullptr) {
            EXPECT_EQ((*builder).*c.result, c.forcedValue) << c.name;
        }
    }
    // One field left: taken without a draw; none left: the previous field.
    ResetGiOverrideRecord();
    Field(2)[0] = Field(7)[0] = 0;
    // PickField is called directly here, without Build, so the request it reads has to be put in
    // place by hand.
    builder->request = Request(0);
    RandomState.store(42);
    builder->PickField();
    EXPECT_EQ(builder->field, 5u);
    EXPECT_EQ(RandomState.load(), 42u);
    // Field 5 is still enabled; naming it as the previous field is what leaves no candidate.
    builder->request.words[CGameSessionParam::kRequestPreviousField] = 5;
    builder->PickField();
    EXPECT_EQ(builder->field, 5u) << "the previous field is the fallback";
}

TEST_F(BattleSetupBuilderTest, WhenNoScenarioPassesThePreviousReturnsOnlyWhenRepeatable) {
    const struct {
        const char* name;
        std::uint8_t previousRepeatable;
        std::uint8_t lastResort4;
        std::uint32_t scenario;
        std::uint32_t blocks;
    } cases[] = {
        {"the previous scenario", 1, 0, 1, 1},
        {"the first last resort", 0, 1, 4, 1},
        {"none: no block", 0, 0, kSetupNoRow, 0},
    };
    for (const auto& c : cases) {
        // Scenario 0 is switched off and scenario 1 is the previous one, so neither passes the
        // normal draw. All three bytes are written in each round because the rows keep their
        // values from the round before.
        Scenario(0)[SScenarioRowLayout::kEnabled] = 0;
        Scenario(1)[SScenarioRowLayout::kRepeatable] = c.previousRepeatable;
        Scenario(4)[SScenarioRowLayout::kLastResort] = c.lastResort4;
        CGameSessionParam request = Request(3);
        request.words[CGameSessionParam::kRequestPreviousScenario] = 1;
        ASSERT_EQ(builder->Build(request), 1);
        EXPECT_EQ(builder->scenario, c.scenario) << c.name;
        // Scenario 4 has no mission file, yet its block is counted: a chosen scenario gives a
        // block even when its records cannot be read. Only kSetupNoRow gives none.
        EXPECT_EQ(builder->blockCount, c.blocks + builder->entryCount) << c.name;
    }
}

TEST_F(BattleSetupBuilderTest, OutsideGameModeTwoNoEntriesAndNoCharacters) {
    record->setup.gameMode = 0;
    // A value that is not a stage default, so that finding 13 afterwards proves that the defaults
    // were written.
    std::fill(std::begin(record->setup.sideRows[0]), std::end(record->setup.sideRows[0]), 7);
    builder->request = Request(0);
    ASSERT_EQ(builder->Build(Request(9)), 1);
    EXPECT_EQ(builder->entryCount, 0u);
    EXPECT_EQ(builder->blockCount, 1u);
    // Without characters the placeholders stay in the records. Either scenario may be drawn: the
    // first holds one ordinary officer and placeholders, the second a single placeholder.
    for (const std::uint16_t id : Officers(0)) EXPECT_TRUE(id == kPlaceholder || id == RowOf(0)) << id;
    EXPECT_EQ(record->setup.entryCount, 0);
    EXPECT_EQ(record->setup.sideRows[0][0], 13) << "the stage default, nothing chosen over it";
}

// The weight test: the scenario's 2, the candidate's and the listed entries' weights must stay below 12.
TEST_F(BattleSetupBuilderTest, AWeightSumOfTwelveRejectsTheCandidate) {
    for (std::uint32_t e = 4; e <= 6; ++e) Entry(e)[SEntryTableRowLayout::kEnabled] = 0;
    // A minimum of 0 in both drawable scenarios makes an empty list an allowed result, whichever
    // of them the seed picks.
    Scenario(0)[SScenarioRowLayout::kMinEntries] = 0;
    Scenario(1)[SScenarioRowLayout::kMinEntries] = 0;
    // 2 + 9 = 11 stays below 12 and the entry is listed; 2 + 10 = 12 reaches the limit and it is
    // not.
    const struct {
        std::uint8_t weight;
        std::uint32_t entries;
    } cases[] = {{9, 1}, {10, 0}};
    for (const auto& c : cases) {
        Entry(3)[SEntryTableRowLayout::kWeight] = c.weight;
        ASSERT_EQ(builder->Build(Request(1)), 1);
        EXPECT_EQ(builder->entryCount, c.entries) << int{c.weight};
    }
}

TEST_F(BattleSetupBuilderTest, ASideFlagRejectsEntriesWithACharacterOfThatSide) {
    for (std::uint32_t e = 4; e <= 6; ++e) Entry(e)[SEntryTableRowLayout::kEnabled] = 0;
    // Slot 5 is the first of side 1's group.
    PutU32(Entry(3) + SEntryTableRowLayout::kSlots + 4 * 5, 19);
    // Only the flag of side 1, where character 19 sits, rejects the entry. The scenario still asks
    // for at least one entry, so the minimum does not force a rejected one back in, and Build
    // succeeds with none.
    const struct {
        std::uint32_t side;
        std::uint32_t entries;
    } cases[] = {{1, 0}, {0, 1}, {2, 1}};
    for (const auto& c : cases) {
        // Clears the flag of the round before, so that each case has one side flagged.
        ResetGiOverrideLists();
        GiOverrideLists.sideFlags[c.side] = 1;
        ASSERT_EQ(builder->Build(Request(1)), 1);
        EXPECT_EQ(builder->entryCount, c.entries) << c.side;
    }
}

// With every real candidate excluded the global and fallback passes find nothing: categories 3 and 4 take
// character 94, the others 74.
TEST_F(BattleSetupBuilderTest, UnfilledPlaceholdersTakeTheGenericCharacters) {
    // Forced so that the mission with six officers is used; otherwise the seed could pick scenario
    // 1, which has only one.
    GiOverrideRecord.forcedScenario = 0;
    // Excludes the 20 characters with a category, and after them the two generic ones, which the
    // global pass could otherwise draw by itself. No other character has an officer row, so just
    // the last step, which ignores the exclusions, can fill the slots.
    for (std::uint16_t c = 0; c < 20; ++c) GiOverrideLists.excludedCharacters[GiOverrideLists.excludedCount++] = {c, 0};
    for (std::uint16_t c : {kGenericCharacter, kGenericCategory34Character})
        GiOverrideLists.excludedCharacters[GiOverrideLists.excludedCount++] = {c, 0};
    ASSERT_EQ(builder->Build(Request(11)), 1);
    // The ordinary officer, the leader slot (its category that of row 1615's character: 3), categories 0, 5,
    // 3 and the slot of 9 (again row 1615's category).
    EXPECT_EQ(Officers(0), (std::vector<std::uint16_t>{RowOf(0), kGeneric34Row, kGenericRow, kGenericRow,
                                                       kGeneric34Row, kGeneric34Row}));
    EXPECT_EQ(builder->leaderFlags[0], 1u);
}

// A leader slot in the global pass takes a character of tier 0 while group 0 holds one.
TEST_F(BattleSetupBuilderTest, LeaderSlotsTryTierZeroFirst) {
    GiOverrideRecord.forcedScenario = 0;
    // The array starts at byte 50 of the row, so index 12 is byte 62, the tier. All characters go
    // to tier 1 and then character 7 alone back to tier 0, which leaves one possible leader.
    for (std::uint32_t c = 0; c < kSetupCharacters; ++c) db->entryRows[c].bytes50[62 - 50] = 1;
    db->entryRows[7].bytes50[62 - 50] = 0;
    ASSERT_EQ(builder->Build(Request(11)), 1);
    EXPECT_EQ(Officers(0)[1], RowOf(7));

    // The same seed again with character 7 excluded: the leader slot has to fall back to tier 1
    // rather than stay a placeholder.
    GiOverrideLists.excludedCharacters[GiOverrideLists.excludedCount++] = {7, 0};
    ASSERT_EQ(builder->Build(Request(11)), 1);
    const std::uint16_t leader = Officers(0)[1];
    EXPECT_NE(leader, RowOf(7));
    EXPECT_NE(leader, kPlaceholder) << "a tier-1 character when no tier-0 one is left";
}

// Bad request words and mission files: no stage row, exclusion rows past the table, a missing file and a
// section past its file leave the set-up whole, with empty blocks where the records could not be read.
TEST_F(BattleSetupBuilderTest, BadRequestWordsAndMissionFilesLeaveEmptyBlocks) {
    CGameSessionParam request = Request(1);
    request.words[CGameSessionParam::kRequestStage] = kSetupNoRow;
    // 70000 is more than 16 bits can hold, so the value must be checked at its full width before
    // it is used as a row.
    for (std::uint32_t s = 0; s < 3; ++s) request.words[CGameSessionParam::kRequestExclusionRows + s] = 70000;
    std::fill(std::begin(record->setup.sideRows[2]), std::end(record->setup.sideRows[2]), 7);
    ASSERT_EQ(builder->Build(request), 1);
    // No stage row: no defaults are written, and the third rows, which nothing chose, keep what they held.
    EXPECT_EQ(record->setup.sideRows[2][2], 7);
    // Only scenarios 0 and 1 are enabled at this point, so a normal draw still took place.
    EXPECT_LT(builder->scenario, 2u);

    for (const std::uint32_t scenario : {kMissingScenario, kCutScenario}) {
        EnableScenario(scenario);
        GiOverrideRecord.forcedScenario = static_cast<std::uint16_t>(scenario);
        ASSERT_EQ(builder->Build(Request(1)), 1);
        EXPECT_EQ(builder->scenario, scenario);
        // Checked directly because Officers would return an empty list for a missing block as
        // well, and the rule here is that the block exists and holds no records.
        ASSERT_NE(builder->GetRecordBlock(0), nullptr);
        EXPECT_EQ(builder->GetRecordBlock(0)->counts[0], 0u) << scenario;
        EXPECT_EQ(record->setup.stageId, scenario);
    }
}

// The builder is made once; a stage without its GI file gets none, and nothing stays behind.
TEST_F(BattleSetupBuilderTest, CreateRefusesASecondBuilderAndKeepsNothingWhenItFails) {
    // The pool's use is measured before anything is created, so that a failed create and a later
    // release can both be compared with it.
    const std::int32_t workBytes = GetPool(6)->BytesInUse();
    CGameSessionParam request = Request(1);
    // SetUp writes no GI file for stage 3, so creation fails after it has begun.
    request.words[CGameSessionParam::kRequestStage] = 3;
    EXPECT_EQ(CreateBattleSetupBuilder(request), nullptr);
    EXPECT_EQ(GetGiTables(), nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), workBytes);

    // The fixture's builder was made directly and does not count as the global one, so this first
    // create succeeds.
    CBattleSetupBuilder* made = CreateBattleSetupBuilder(Request(1));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->request.words[CGameSessionParam::kRequestSeed], 1u);
    // Creating the builder also builds: the field is already in the progress record when the
    // pointer comes back.
    EXPECT_EQ(record->setup.byte37, made->field);
    // The refused second call must leave the first builder and its tables in place.
    EXPECT_EQ(CreateBattleSetupBuilder(Request(2)), nullptr);
    EXPECT_EQ(GetBattleSetupBuilder(), made);
    ReleaseBattleSetupBuilder();
    EXPECT_EQ(GetBattleSetupBuilder(), nullptr);
    EXPECT_EQ(GetGiTables(), nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), workBytes);
}

// The battle's mission files follow the set-up: the scenario's file, the stage's set-up resource and the
// entries' mission numbers.
TEST_F(BattleSetupBuilderTest, TheMissionFilesFollowTheBuiltSetUp) {
    // An id that differs from the row index shows which of the two becomes the mission number:
    // entry 4 gives 40, while entry 3 keeps its id 3.
    PutU32(Entry(4) + SEntryTableRowLayout::kId, 40);
    // The set-up is written by hand and the builder is not run, so the test covers just the step
    // from set-up to file numbers.
    SBattleSetupArea& setup = record->battle.setup;
    setup.stageId = 1;
    setup.stageEntry = 12;
    setup.entryCount = 2;
    setup.entries[0] = 4;
    setup.entries[1] = 3;
    const SMissionFileNumbers files = GetMissionFileNumbers();
    EXPECT_EQ(files.mission, 1);
    EXPECT_EQ(files.setup, 12);
    EXPECT_EQ(files.subMissionCount, 2);
    EXPECT_EQ(files.subMissions[0], 40);
    EXPECT_EQ(files.subMissions[1], 3);
}

// Scenarios 60 to 109 come from their installed scenario package, in the interface language; else, or when
// the package's resource cannot be read, from the archive.
TEST_F(BattleSetupBuilderTest, PackageScenariosReadTheirMissionFileFromThePackage) {
    // The second number of the package range, which goes with the package file ending in 001.
    constexpr std::uint32_t kPackageScenario = kMissionFirstPackageNumber + 1;
    // The two missions differ in officers and in their count, so comparing the bytes tells which
    // source was read.
    const std::vector<std::uint8_t> archived = MissionOf({Officer(0, RowOf(1), 0)});
    const std::vector<std::uint8_t> packaged = MissionOf({Officer(0, RowOf(2), 0), Officer(0, RowOf(3), 0)});
    content::SScenarioPackage source;
    source.missionFiles[0] = packaged;
    const std::vector<std::uint8_t> package = content::BuildScenarioPackage(source);
    std::vector<std::uint8_t> pastEnd = package;
    // Moves the resource's start to 8 bytes before the end of the package, too close to the end
    // for the mission to fit.
    PutU32(pastEnd.data() + kMissionPackageOffsetWord * 4, static_cast<std::uint32_t>(package.size() - 8));
    const std::string path = std::string(kContentPackageFolder) + "SCENARIO_DLC_001.bin";
    const struct {
        const char* name;
        std::vector<std::uint8_t> package;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"the package's file", package, packaged},
        {"a resource past the package: the archive's", pastEnd, archived},
        {"no package: the archive's", {}, archived},
    };
    for (const auto& c : cases) {
        // The managers from SetUp know the old archives, so both are released and made again once
        // the new ones are written, the registry first and the file reader after it.
        ReleaseDlcRegistry();
        ReleaseFileReadManager();
        content::ArchiveContent files;
        files[kMissionFileLanguageBases[0] + kPackageScenario] = {archived};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        // Nothing deletes the file written by the earlier cases, so in the last case it is the
        // missing AddPackage call, not a missing file, that sends the load to the archive.
        if (!c.package.empty()) {
            ASSERT_TRUE(content::WriteContentPackage(kContentPackageFolder, "SCENARIO_DLC_001.bin", c.package));
            ASSERT_EQ(GetDlcRegistry()->AddPackage(path.c_str()), 1);
        }
        std::uint32_t size = 0;
        std::uint8_t* file = LoadMissionFile(GetPool(6), kPackageScenario, &size);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(file, file + size), c.expected) << c.name;
        // The loaded file is a block of the pool passed in, and the caller has to give it back to
        // that same pool.
        GetPool(6)->Free(file);
    }
}

}  // namespace
