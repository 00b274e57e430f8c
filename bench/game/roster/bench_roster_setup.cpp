// The roster's fresh set-up (CreateAreas .. CreateLinkedOfficers, in the order the mission runs them) of
// 300 officers and 800 squads on a freshly prepared roster, against allocating and constructing the same
// objects alone on the same allocator: 300 officers, 800 squads with their AI records and the 18 hand-over
// records. The officers come from two set-up layers (222 officers with 3 or 4 squads), the 18 reserve
// officers (48 squads) and the three standby groups (60 officers of one squad). Making the roster again
// between runs is not timed, nor is freeing the baseline's objects; the baseline starts from a freshly
// prepared roster as well.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/stage_layout_writer.h"

namespace {

constexpr std::uint32_t kLayoutId = kStageLayoutResourceBase + 6;
constexpr int kBattlePool = 5;
constexpr std::int32_t kOfficers = 300;
constexpr std::int32_t kSquads = 800;
constexpr std::int32_t kHandovers = 18;
// The set-up layers' officers: kFourSquadOfficers with four squads, the rest with three.
constexpr std::uint32_t kLayerOfficers[] = {128, 94};
constexpr std::uint32_t kFourSquadOfficers = 26;
// A character of the sample parameter database, for the layers and the teams' generic pick.
constexpr std::uint16_t kCharacter = 5;
// Raw side codes 2, 3 and 4 are teams 0, 1 and 2; kind 2 keeps the record's squad count.
constexpr std::uint8_t kFirstSideCode = 2;
constexpr std::uint8_t kKind = 2;
constexpr std::uint32_t kPickGeneric = 1;

class CSetupRig {
public:
    bool Start() {
        content::SStageLayoutContent layout;
        layout.officers = {{0, 0, 10, 20, 3}};
        content::ArchiveContent files;
        files[kLayoutId] = {content::WriteStageLayout(layout)};
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        content::AddSampleGameDatabase(files);
        if (!rig.Start(files) || CProgressRecord::Create(GetPool(1)) != 1) return false;
        if (CreateParamDatabase(GetPool(1)) != 1) return false;
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        if (database == nullptr || database->LoadTable0() != 1) return false;

        CProgressRecord* progress = GetProgressRecord();
        progress->extraLayers = 1;
        for (auto& row : progress->battle.setup.sideRows)
            for (std::uint16_t& character : row) character = COfficer::kNoCharacter;
        for (std::uint16_t& character : progress->battle.setup.sideRows[kPickGeneric]) character = kCharacter;

        std::uint32_t made = 0;
        for (std::uint32_t layer = 0; layer < std::size(kLayerOfficers); ++layer) {
            content::SMissionFileContent mission;
            for (std::uint32_t i = 0; i < kLayerOfficers[layer]; ++i, ++made) {
                content::SMissionOfficerContent officer;
                officer.character = kCharacter;
                officer.byte6 = static_cast<std::uint8_t>(kFirstSideCode + made % 3);
                officer.side = kKind;
                officer.bytes[0] = made < kFourSquadOfficers ? 4 : 3;
                officer.value54 = COfficer::kNoCharacter;
                officer.value52 = CBattleRoster::kNoArea;
                mission.setup.officers.push_back(officer);
            }
            missions.push_back(content::WriteMissionFile(mission));
            SelectStageSetupSlot(layer);
            const std::vector<std::uint8_t>& data = missions.back();
            const bool loaded =
                LoadStageSetup(data.data(), kLayoutId, 0, static_cast<std::uint32_t>(data.size())) != nullptr;
            SelectStageSetupSlot(0);
            if (!loaded) return false;
        }
        if (!MakeRoster() || !SetUp()) return false;
        const CBattleRoster* roster = GetBattleRoster();
        if (roster->officerTable.count != kOfficers || roster->squadTable.count != kSquads) {
            std::fprintf(stderr, "the set-up made %d officers and %d squads\n", roster->officerTable.count,
                         roster->squadTable.count);
            return false;
        }
        allocator = roster->allocator;
        return true;
    }

    void Stop() {
        FreeAlone();
        ReleaseBattleRoster();
        for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
            SelectStageSetupSlot(slot);
            ReleaseStageSetup();
        }
        SelectStageSetupSlot(0);
        ReleaseGameDatabase();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        rig.Stop();
    }

    // A freshly prepared roster, as the battle's load makes it before the set-up.
    static bool MakeRoster() {
        CBattleRoster::Create(GetPool(kBattlePool));
        return GetBattleRoster() != nullptr;
    }

    // The mission's fresh set-up, steps 1 to 8 (no mode guards outside their game mode).
    static bool SetUp() {
        CBattleRoster& roster = *GetBattleRoster();
        int ok = roster.CreateAreas();
        ok &= roster.CreateOfficers();
        ok &= roster.CreateAreaCaptains();
        ok &= roster.CreateReserveOfficers();
        ok &= roster.CreateGates();
        ok &= roster.CreateGateOfficers();
        ok &= roster.CreateStandbyGroup1();
        ok &= roster.CreateStandbyGroup2();
        ok &= roster.CreateStandbyGroup3();
        ok &= roster.CreateLinkedOfficers();
        return ok == 1;
    }

    // The same objects made alone: allocated and constructed on the roster's allocator.
    bool MakeAlone() {
        for (std::int32_t i = 0; i < kOfficers; ++i) {
            COfficer* officer = COfficer::Create(allocator);
            if (officer == nullptr) return false;
            officers.push_back(officer);
        }
        for (std::int32_t i = 0; i < kSquads; ++i) {
            CSquad* squad = CSquad::Create(allocator);
            if (squad == nullptr) return false;
            squads.push_back(squad);
            auto* brain = NewGameObject<CSquadAi>(allocator);
            if (brain == nullptr) return false;
            brains.push_back(brain);
        }
        for (std::int32_t i = 0; i < kHandovers; ++i) {
            auto* record = NewGameObject<COfficerHandover>(allocator, static_cast<std::uint8_t>(i),
                                                           static_cast<std::int8_t>(i / 6));
            if (record == nullptr) return false;
            handovers.push_back(record);
        }
        return true;
    }

    void FreeAlone() {
        for (COfficer* officer : officers) {
            officer->Release();
            DeleteGameObject(officer, allocator);
        }
        for (CSquad* squad : squads) CSquad::Destroy(squad, allocator);
        for (CSquadAi* brain : brains) DeleteGameObject(brain, allocator);
        for (COfficerHandover* record : handovers) DeleteGameObject(record, allocator);
        officers.clear();
        squads.clear();
        brains.clear();
        handovers.clear();
    }

    void ReserveAlone() {
        officers.reserve(kOfficers);
        squads.reserve(kSquads);
        brains.reserve(kSquads);
        handovers.reserve(kHandovers);
    }

private:
    CArchiveRig rig{64 << 20};
    std::vector<std::vector<std::uint8_t>> missions;
    zuno::IMemoryAllocator* allocator = nullptr;
    std::vector<COfficer*> officers;
    std::vector<CSquad*> squads;
    std::vector<CSquadAi*> brains;
    std::vector<COfficerHandover*> handovers;
};

CSetupRig* g_rig = nullptr;

void BM_FreshSetUp(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const bool made = CSetupRig::MakeRoster();
        state.ResumeTiming();
        if (!made || !CSetupRig::SetUp()) {
            state.SkipWithError("the set-up failed");
            return;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FreshSetUp)->Apply(FastestOfFive);

void BM_AllocateAndConstructAlone(benchmark::State& state) {
    // The allocator as the set-up finds it: a freshly prepared roster and nothing else.
    if (!CSetupRig::MakeRoster()) {
        state.SkipWithError("the roster could not be made");
        return;
    }
    g_rig->ReserveAlone();
    for (auto _ : state) {
        state.PauseTiming();
        g_rig->FreeAlone();
        state.ResumeTiming();
        if (!g_rig->MakeAlone()) {
            state.SkipWithError("an object could not be made");
            return;
        }
        benchmark::ClobberMemory();
    }
    g_rig->FreeAlone();
}
BENCHMARK(BM_AllocateAndConstructAlone)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<CSetupRig>(argc, argv, "the set-up content could not be made",
                                 {{"fresh set-up of 300 officers and 800 squads / allocating and constructing them alone "
                                   "(want <= 2)",
                                   "BM_FreshSetUp/repeats:5", "BM_AllocateAndConstructAlone/repeats:5"}},
                                 &g_rig);
}
