// CBattleSetupBuilder::Build of a full game-mode-2 request (a scenario that takes 13 entries out of 20
// candidates, each entry's mission file with its placeholders, 20 characters for them) against a baseline
// that reads the parameter files whose tables the build consults (the fields, scenarios and entries, the
// officer rows, the character rows, the stage rows and the exclusion rows) once, each freed at once. Both
// read through the file read manager with the archive in the page cache. The build runs once per battle,
// before loading. A second baseline reads the build's own 14 mission files once.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/file_read_manager.h"
#include "app/game_session_param.h"
#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/battle_setup_override.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/event/mission_file_format.h"
#include "tools/content/archive_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr std::uint32_t kStage = 0;
constexpr std::uint32_t kScenario = 0;
constexpr std::uint32_t kFirstEntry = 3;
// Candidates are entries 3 to 22; FillTables and SBuild::Start both run over this range, so each
// candidate row has its mission file.
constexpr std::uint32_t kEntryCandidates = 20;
constexpr std::uint32_t kCharacters = 20;
// Officer row of a character: 0 gives row 10 and 19 gives row 29. The range stays below rows 100
// and 101, which FillTables uses for the two generic officers.
constexpr std::uint16_t RowOf(std::uint32_t character) {
    return static_cast<std::uint16_t>(10 + character);
}
// The parameter files that hold the tables the build reads.
const std::vector<std::uint32_t> kTableFiles = {12861, 12863, 12850, 12852, 12862, 12864};

// Copies bytes instead of writing through a cast pointer, because a field's offset in a byte row
// need not be aligned for its type. The value lands in the machine's own byte order.
void PutU16(std::uint8_t* at, std::uint16_t value) {
    std::memcpy(at, &value, sizeof(value));
}
void PutU32(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// Makes one officer record of a mission file. The slot number is stored in `side`, and the fields
// not named here keep the defaults of the content type.
content::SMissionOfficerContent Officer(std::uint16_t subKey, std::uint16_t officer, std::uint16_t slot) {
    content::SMissionOfficerContent record;
    record.subKey = subKey;
    record.character = officer;
    record.side = slot;
    return record;
}

// Builds a mission file that differs from the default content only in its officers. The list is
// taken by value and moved on, so callers can pass a braced list.
std::vector<std::uint8_t> MissionOf(std::vector<content::SMissionOfficerContent> officers) {
    content::SMissionFileContent mission;
    mission.setup.officers = std::move(officers);
    return content::WriteMissionFile(mission);
}

// The tables of a game-mode-2 battle: one field, scenario 0 with room for 13 entries, 20 drawable entries
// without weight, 20 characters over the six categories with an officer row each.
void FillTables(CParamDatabase& db) {
    // Clears every field row and then marks its eight 16-bit variants with 0xFFFF, since the zeros
    // left by the fill would read as variant 0.
    for (auto& row : db.file12861Table1) {
        row.fill(0);
        for (std::uint32_t i = 0; i < 8; ++i) PutU16(row.data() + SFieldRowLayout::kVariants + 2 * i, 0xFFFF);
    }
    // Row 2 is the one field that gets nonzero leading bytes; all other rows keep the zeros from
    // the loop above.
    db.file12861Table1[2][0] = db.file12861Table1[2][1] = 1;
    for (auto& row : db.file12863Table1) row.fill(0);
    std::uint8_t* scenario = db.file12863Table1[kScenario].data();
    scenario[SScenarioRowLayout::kEnabled] = 1;
    scenario[SScenarioRowLayout::kRepeatable] = 1;
    scenario[SScenarioRowLayout::kMinEntries] = 1;
    // The upper limit equals the builder's own, and BM_Build insists on reaching it. With a
    // smaller number here the benchmark would stop with an error.
    scenario[SScenarioRowLayout::kMaxEntries] = CBattleSetupBuilder::kMaxEntries;
    for (std::uint32_t i = 0; i < 4; ++i) {
        PutU32(scenario + SScenarioRowLayout::kFilters + 4 * i, 99);
        PutU32(scenario + SScenarioRowLayout::kKinds + 4 * i, 99);
    }
    for (std::uint32_t i = 0; i < 8; ++i) PutU32(scenario + SScenarioRowLayout::kCharacters + 4 * i, 999);
    for (std::uint32_t side = 0; side < 3; ++side) scenario[SScenarioRowLayout::kSideCapacities + side] = 5;
    // Rows outside the candidate range stay zero, so their enabled and drawable bytes are clear
    // and only the 20 prepared entries have them set.
    for (auto& row : db.file12863Table2) row.fill(0);
    for (std::uint32_t e = kFirstEntry; e < kFirstEntry + kEntryCandidates; ++e) {
        std::uint8_t* row = db.file12863Table2[e].data();
        PutU32(row + SEntryTableRowLayout::kId, e);
        row[SEntryTableRowLayout::kEnabled] = 1;
        row[SEntryTableRowLayout::kDrawable] = 1;
        PutU16(row + SEntryTableRowLayout::kRequiredField, 0xFFFF);
        for (std::uint32_t i = 0; i < 8; ++i) PutU32(row + SEntryTableRowLayout::kKinds + 4 * i, 99);
        for (std::uint32_t side = 0; side < 3; ++side) row[SEntryTableRowLayout::kSideCounts + side] = 1;
        for (std::uint32_t i = 0; i < 2; ++i) PutU32(row + SEntryTableRowLayout::kRequiredCharacters + 4 * i, 999);
        for (std::uint32_t i = 0; i < 15; ++i) PutU32(row + SEntryTableRowLayout::kSlots + 4 * i, 999);
        for (std::uint32_t side = 0; side < 3; ++side)
            PutU32(row + SEntryTableRowLayout::kExclusionRows + 4 * side, 999);
        for (std::uint32_t i = 0; i < 3; ++i) row[SEntryTableRowLayout::kUnlockBytes + i] = 2;
        PutU32(row + SEntryTableRowLayout::kCharacter, 999);
    }
    // All character rows get neutral values first, so nothing from the sample database remains in
    // the fields set here. The 20 characters in use get their category afterwards.
    for (std::uint32_t c = 0; c < kSetupCharacters; ++c) {
        EntryRow& row = db.entryRows[c];
        row.key = static_cast<std::uint16_t>(100 + c);
        row.character = 999;
        row.byte14 = 0xFF;
        std::memset(row.bytes50, 0, sizeof(row.bytes50));
    }
    // Deals the categories out in turn: character 0 gets 0, 5 gets 5 and 6 gets 0 again. Over 20
    // characters, categories 0 and 1 come up four times and the other four three times.
    for (std::uint32_t c = 0; c < kCharacters; ++c) db.entryRows[c].byte14 = static_cast<std::uint8_t>(c % 6);
    // Resets every officer row before some are filled below. This loop has to come first, or it
    // would wipe the rows of the 20 characters and the two generic ones.
    for (auto& officer : db.file12850Table1) {
        officer.entryRow = 999;
        officer.byte14 = 0;
    }
    for (std::uint32_t c = 0; c < kCharacters; ++c) {
        db.file12850Table1[RowOf(c)] = {};
        // Links the officer row back to its character row: row 15, for example, points to
        // character 5. The mission files name officers by these rows.
        db.file12850Table1[RowOf(c)].entryRow = static_cast<std::uint16_t>(c);
        db.file12850Table1[RowOf(c)].byte14 = 1;
    }
    db.file12850Table1[100] = {kGenericCharacter, 0, 0, 0, 0, 0, 0, 1, 0};
    db.file12850Table1[101] = {kGenericCategory34Character, 0, 0, 0, 0, 0, 0, 1, 0};
    for (auto& row : db.file12864Table2) row.fill(0);
    // Writes 10 to 18 into the nine values of the stage that the request names; they are the same
    // numbers as RowOf(0) to RowOf(8).
    for (std::int16_t k = 0; k < 9; ++k) db.battleRows[kStage].values[k] = static_cast<std::int16_t>(10 + k);
}

// Everything one build needs: the archives, a builder that is reused by all iterations, and the
// request passed to it. BM_Build reaches it through g_build.
struct SBuild {
    CArchiveRig rig;
    std::unique_ptr<CBattleSetupBuilder> builder;
    CGameSessionParam request = {};

    // Order matters here. The mission files must be in the content before the rig starts from it,
    // and the tables can only be overwritten once the database exists.
    bool Start() {
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        // The scenario: an ordinary officer, a leader slot and placeholders of four categories.
        files[kMissionFileLanguageBases[0] + kScenario] = {
            MissionOf({Officer(2, RowOf(0), 0), Officer(0, kPlaceholderOfficer, 12),
                       Officer(3, kPlaceholderOfficer, 0), Officer(4, kPlaceholderOfficer, 5),
                       Officer(0, kPlaceholderOfficer, 3), Officer(1, kPlaceholderOfficer, 1)})};
        // Every candidate gets a file, whichever 13 the build takes. The named officer follows the
        // entry number: entry 3 has row 13, entry 20 wraps to row 10 and entry 22 has row 12, so
        // no two candidates name the same one.
        for (std::uint32_t e = kFirstEntry; e < kFirstEntry + kEntryCandidates; ++e)
            files[kSubMissionFileLanguageBases[0] + e] = {
                MissionOf({Officer(3, kPlaceholderOfficer, 0), Officer(3, kPlaceholderOfficer, 1),
                           Officer(3, kPlaceholderOfficer, 2), Officer(2, RowOf(e % kCharacters), 0)})};
        if (!rig.Start(files) || CreateParamDatabase(GetPool(1)) != 1 || CProgressRecord::Create(GetPool(1)) != 1)
            return false;
        FillTables(*GetParamDatabase());
        GetProgressRecord()->setup.gameMode = 2;
        // Clears the override record and lists before the first build, so the build starts from
        // the request and the tables rather than from overrides set earlier.
        ResetGiOverrideRecord();
        ResetGiOverrideLists();
        builder = std::make_unique<CBattleSetupBuilder>();
        request.Reset();
        request.words[CGameSessionParam::kRequestStage] = kStage;
        // A fixed seed, so that every run measures the same request.
        request.words[CGameSessionParam::kRequestSeed] = 0x2468;
        return true;
    }

    // The builder goes before the database and the record. The record is looked up again and
    // tested, because a failed Start may not have made one.
    void Stop() {
        builder.reset();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        rig.Stop();
    }
};

SBuild* g_build = nullptr;

void BM_Build(benchmark::State& state) {
    CBattleSetupBuilder& builder = *g_build->builder;
    for (auto _ : state) {
        builder.Build(g_build->request);
        // A build that took fewer entries would read fewer mission files and look faster than it
        // is, so it ends the benchmark with an error instead of giving a ratio.
        if (builder.entryCount != CBattleSetupBuilder::kMaxEntries) {
            state.SkipWithError("the build did not take 13 entries");
            return;
        }
        benchmark::DoNotOptimize(builder.entries);
    }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ReadTheTablesOnce(benchmark::State& state) {
    // The callback chooses the allocator for each file; it ignores the file id and gives the file
    // read manager's default one each time.
    LoadFilesAlone(state, kTableFiles, [](std::uint32_t) { return GetFileReadManager()->GetDefaultAllocator(); });
}
BENCHMARK(BM_ReadTheTablesOnce)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The 14 mission files a full build reads (the scenario's and 13 entries'), each read once and freed: what
// the build costs beyond its own reads.
void BM_ReadTheMissionFilesOnce(benchmark::State& state) {
    // One scenario file plus entries 3 to 15 makes 14. These need not be the 13 entries the build
    // takes, but the candidates' files have the same number of officers and differ only in the
    // officer row of their last record.
    std::vector<std::uint32_t> ids = {kMissionFileLanguageBases[0] + kScenario};
    for (std::uint32_t e = kFirstEntry; e < kFirstEntry + CBattleSetupBuilder::kMaxEntries; ++e)
        ids.push_back(kSubMissionFileLanguageBases[0] + e);
    LoadFilesAlone(state, ids, [](std::uint32_t) { return GetPool(6); });
}
BENCHMARK(BM_ReadTheMissionFilesOnce)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Both ratios share BM_Build as their numerator. The first carries a limit; the second has
    // none and only informs. The names end in real_time because the benchmarks are registered with
    // UseRealTime.
    return RunWithRig<SBuild>(argc, argv, "the parameter archive could not be opened",
                              {{"Build of a full game-mode-2 request / reading the parameter tables it consults "
                                "once (want <= 0.5)",
                                "BM_Build/repeats:5/real_time", "BM_ReadTheTablesOnce/repeats:5/real_time"},
                               {"Build of a full game-mode-2 request / reading its 14 mission files once",
                                "BM_Build/repeats:5/real_time", "BM_ReadTheMissionFilesOnce/repeats:5/real_time"}},
                              &g_build);
}
