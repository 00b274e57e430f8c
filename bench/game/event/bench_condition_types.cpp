// Every condition type 0 to 84 evaluated once over a battle of 300 officers (each with its own squad led by a
// member controller with a unit, two players, keyed areas, a running mission with one event group, the
// progress record and the sample parameter database), against as many conditions that each make one virtual
// call reading one officer field. A second pair leaves out the three types that walk every officer of a team
// (9, 68, 69). The program also counts the allocations the evaluations make (want none) and prints the
// costliest types.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/ptr_array.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/event/event_condition.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr std::int32_t kOfficers = 300;
constexpr std::uint16_t kTypes = 85;
// The officers of the conditions' block; index kBlockOfficers is the player placeholder.
constexpr std::uint32_t kBlockOfficers = 8;
constexpr std::int32_t kAreas = 4;

// The baseline: one virtual call that reads the team of one officer of the roster.
class COfficerFieldCondition final : public CEventCondition {
public:
    // Keeps the index and not the officer's address, so the roster lookup is paid on every
    // evaluation.
    explicit COfficerFieldCondition(std::uint32_t officer) : officer(officer) {}
    // The baselines are constructed directly and never read an entry; this only satisfies the
    // interface.
    int Init(const std::uint8_t* /*entry*/) override { return 1; }
    int Evaluate() override {
        const COfficer* record = GetBattleRoster()->GetOfficer(officer);
        // A missing officer counts as not met, and the call still returns 1. Storing the outcome
        // gives the field read a visible effect.
        result = record != nullptr && record->team == 0 ? kMet : kNotMet;
        return 1;
    }

private:
    std::uint32_t officer;
};

// Parameters that put each type on its main path: officer 1 of the block, small values, a rectangle of
// blocks (0, 0) to (10, 10) where a type takes one, and operator 3 (>=) where it compares.
std::vector<std::uint16_t> ParamsOf(std::uint16_t type) {
    // The values are listed in the order they go into the entry, from byte 2 on. A list may be
    // shorter than the entry, since Start leaves the other bytes zero.
    switch (type) {
        case 0:
        case 8:
        case 40:
        case 78:
            return {1, 0, 0, 10, 10, 1, 1};
        case 68:
            return {0, 0, 0, 0, 0, 50, 3, 1};
        case 2:
            return {2, 0, 1, 3};
        default:
            return {1, 1, 3, 1, 1, 1, 1, 1, 1};
    }
}

// The types whose one evaluation walks every officer of a team.
bool IsTeamWalk(std::uint16_t type) {
    // Taking these three out of the 85 leaves the 82 conditions of the second pair.
    return type == 9 || type == 68 || type == 69;
}

// Owns a whole battle whose parts point at one another. The roster, the mission and the event
// group hold plain pointers to objects stored here, so the rig must not move after Start, and Stop
// has to detach those pointers before it destroys their holders. Stop is not called by a
// destructor: main calls it, after a failed Start too.
class CConditionRig {
public:
    bool Start() {
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        if (!archives.Start(files) || CreateParamDatabase(GetPool(1)) != 1) return false;
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr || CProgressRecord::Create(GetPool(1)) != 1) return false;
        mission = CreateBattleMission(GetPool(5), GetPool(6));
        if (mission == nullptr) return false;
        // Each officer sits in its own heap block, so the addresses of its squad, controller and
        // unit, handed out below, stay fixed.
        officers.resize(kOfficers);
        for (std::int32_t i = 0; i < kOfficers; ++i) {
            officers[i] = std::make_unique<SOfficer>();
            SOfficer& entry = *officers[i];
            COfficer& officer = entry.officer;
            // Spreads the officers over a field of 20000 by 20000: officer 30 stands at x = 21000
            // - 20000 = 1000 and z = 39000 - 20000 = 19000. The pattern repeats after 200, so
            // officers 0 and 200 share a spot.
            const float x = static_cast<float>((i * 700) % 20000);
            const float z = static_cast<float>((i * 1300) % 20000);
            officer.ownIndex = static_cast<std::uint32_t>(i);
            // Gives each of the three teams 100 officers, which is what a team walk has to get
            // through.
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.kind = static_cast<std::uint8_t>(i % 6);
            // Every seventh officer, from 0 to 294, is also withdrawn: 43 of the 300, among them
            // officer 0, whom the first player uses.
            officer.state = COfficer::kStateExists | (i % 7 == 0 ? COfficer::kStateWithdrawn : 0);
            officer.SetPosition(x, z);
            // With every slot marked free, no officer has followers.
            for (std::uint16_t& slot : officer.followers) slot = COfficer::kFreeSlot;
            entry.squad.flags = CSquad::kActive;
            entry.squad.leader = &officer;
            entry.squad.PlaceAt(x, z);
            entry.squad.leaderMax = 100;
            entry.squad.leaderStrength = 60;
            entry.controller.unit = &entry.unit;
            // Officer, squad and controller all get the same x and z, so a condition finds the
            // same place whichever of them it reads.
            entry.controller.position = {x, 0.0f, z, 1.0f};
            entry.squad.members[0] = &entry.controller;
            officer.ownSquad = &entry.squad;
            // Officers are pushed in index order, so an officer's place in the table matches its
            // ownIndex. The roster receives pointers only; the rig goes on owning the officers.
            if (!officer.squads.PushBack(&entry.squad) || !roster->officerTable.PushBack(&officer)) return false;
        }
        for (std::uint32_t p = 0; p < 2; ++p) {
            // Players 0 and 1 take officers 0 and 1, who belong to teams 0 and 1.
            players[p].officer = &officers[p]->officer;
            if (!roster->playerTable.PushBack(&players[p])) return false;
        }
        for (std::int32_t a = 0; a < kAreas; ++a) {
            areas[a].Init(0);
            // Set after Init, so that Init cannot overwrite it. Ids count from 0 while the
            // layout's first byte counts from 1: area 3 has id 3 and definition byte 4.
            areas[a].id = static_cast<std::uint8_t>(a);
            roster->areaLayout[a].definition[0] = static_cast<std::uint8_t>(a + 1);
            if (!roster->areaTable.PushBack(&areas[a])) return false;
        }
        for (std::uint32_t i = 0; i < 2; ++i) {
            group.timers[i] = &timers[i];
            group.counters[i] = &counters[i];
            eventSlots[i] = &events[i];
        }
        group.timerCount = 2;
        group.counterCount = 2;
        group.events = eventSlots;
        group.eventCount = 2;
        groupSlot = &group;
        // The mission expects an array of group pointers; the address of this single pointer
        // serves as an array of one.
        mission->eventGroups = &groupSlot;
        mission->eventGroupCount = 1;

        for (std::uint16_t type = 0; type < kTypes; ++type) {
            // Byte 0 holds the type, which fits because the highest is 84. The remaining bytes
            // start at zero.
            std::uint8_t entry[CEventCondition::kEntryBytes] = {static_cast<std::uint8_t>(type)};
            std::uint32_t at = 2;
            for (const std::uint16_t p : ParamsOf(type)) {
                // Each value is stored low byte first: 50 becomes the bytes 50 and 0. Value k goes
                // to bytes 2 + 2k and 3 + 2k, so the nine default values fill bytes 2 to 19.
                entry[at] = static_cast<std::uint8_t>(p);
                entry[at + 1] = static_cast<std::uint8_t>(p >> 8);
                at += 2;
            }
            // Taken from pool 5, the pool that Stop gives it back to.
            CEventCondition* condition = CreateEventCondition(GetPool(5), entry, 0, 0, kBlockOfficers);
            if (condition == nullptr) {
                std::fprintf(stderr, "condition type %u could not be made\n", static_cast<unsigned>(type));
                return false;
            }
            // Pushed in type order with no gaps, since a failure ends Start. PrintCostliestTypes
            // relies on that when it uses the type as an index.
            conditions.push_back(condition);
            // Type t reads officer 3t, up to 252 for type 84, so the index stays within the
            // roster. Teams follow the index modulo 3, so all these officers are in team 0 and
            // every baseline comes out as met.
            baselines.push_back(std::make_unique<COfficerFieldCondition>(static_cast<std::uint32_t>(type * 3 % kOfficers)));
            baselineSlots.push_back(baselines.back().get());
            if (!IsTeamWalk(type)) {
                // Both lists grow together, so the second ratio also sets equal numbers of
                // conditions against each other. They share the objects of the full lists and own
                // nothing.
                perOfficerConditions.push_back(condition);
                perOfficerBaselines.push_back(baselines.back().get());
            }
        }
        return true;
    }
    void Stop() {
        // The conditions go first, while the battle they were made for still stands.
        for (CEventCondition* condition : conditions) DestroyEventCondition(GetPool(5), condition);
        conditions.clear();
        if (mission != nullptr) {
            // The group, its timers, counters and events are members of the rig. Clearing the
            // pointers and counts keeps the mission and the group from reaching them during their
            // own teardown.
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        group.events = nullptr;
        group.eventCount = 0;
        group.timerCount = 0;
        group.counterCount = 0;
        for (CGroupTimer*& timer : group.timers) timer = nullptr;
        for (CGroupCounter*& counter : group.counters) counter = nullptr;
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        if (CBattleRoster* roster = GetBattleRoster()) {
            // The tables point at officers, players and areas that the rig owns. With the counts
            // at zero, releasing the roster finds no entries to walk.
            roster->officerTable.count = 0;
            roster->playerTable.count = 0;
            roster->areaTable.count = 0;
        }
        ReleaseBattleRoster();
        // Only now, with no roster left that could refer to them, are the officers freed, and this
        // comes before the archives stop because each one still has array storage to release.
        officers.clear();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        archives.Stop();
    }

    std::vector<CEventCondition*> conditions;
    std::vector<CEventCondition*> baselineSlots;
    // The same without the team walks, and as many baseline conditions.
    std::vector<CEventCondition*> perOfficerConditions;
    std::vector<CEventCondition*> perOfficerBaselines;

private:
    struct SOfficer {
        // PushBack in Start gave the squads array its storage. The body of a destructor runs
        // before the members are destroyed, so the array is still there to be released.
        ~SOfficer() { ReleaseArrayStorage(&officer.squads); }
        COfficer officer;
        CSquad squad;
        CUnitController controller;
        CUnit unit;
    };

    CArchiveRig archives;
    CBattleMission* mission = nullptr;
    std::vector<std::unique_ptr<SOfficer>> officers;
    CBattlePlayer players[2];
    CBattleArea areas[kAreas];
    CMissionEventGroup group;
    CMissionEventGroup* groupSlot = nullptr;
    CGroupTimer timers[2];
    CGroupCounter counters[2];
    CMissionEvent events[2];
    CMissionEvent* eventSlots[2] = {};
    std::vector<std::unique_ptr<COfficerFieldCondition>> baselines;
};

CConditionRig* g_rig = nullptr;

void EvaluateAll(const std::vector<CEventCondition*>& conditions) {
    // The return values are dropped; each condition keeps its outcome in its own result. Both
    // sides of a ratio run through this loop, so its cost falls on both.
    for (CEventCondition* condition : conditions) condition->Evaluate();
}

void BM_AllConditionTypes(benchmark::State& state) {
    for (auto _ : state) {
        EvaluateAll(g_rig->conditions);
        benchmark::ClobberMemory();
    }
    // Counts conditions and not passes, so the reported rate is evaluations per second.
    state.SetItemsProcessed(state.iterations() * kTypes);
}
BENCHMARK(BM_AllConditionTypes)->Apply(FastestOfFive);

void BM_OneOfficerFieldCall(benchmark::State& state) {
    for (auto _ : state) {
        EvaluateAll(g_rig->baselineSlots);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTypes);
}
BENCHMARK(BM_OneOfficerFieldCall)->Apply(FastestOfFive);

void BM_PerOfficerConditionTypes(benchmark::State& state) {
    for (auto _ : state) {
        EvaluateAll(g_rig->perOfficerConditions);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PerOfficerConditionTypes)->Apply(FastestOfFive);

void BM_PerOfficerBaseline(benchmark::State& state) {
    for (auto _ : state) {
        EvaluateAll(g_rig->perOfficerBaselines);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PerOfficerBaseline)->Apply(FastestOfFive);

// The five types whose single evaluation costs most, each timed by hand over many evaluations.
void PrintCostliestTypes(const CConditionRig& rig) {
    // Enough rounds that reading the clock twice hardly counts. A total of 0.002 seconds over
    // 20000 rounds comes out as 100 ns per evaluation.
    constexpr int kRounds = 20000;
    std::vector<std::pair<double, std::uint16_t>> costs;
    for (std::uint16_t type = 0; type < kTypes; ++type) {
        CEventCondition* condition = rig.conditions[type];
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            condition->Evaluate();
            benchmark::ClobberMemory();
        }
        costs.push_back({SecondsSince(start) * 1e9 / kRounds, type});
    }
    // Sorting through reverse iterators puts the highest cost first; equal costs are ordered by
    // the higher type.
    std::sort(costs.rbegin(), costs.rend());
    for (std::size_t i = 0; i < 5; ++i)
        std::printf("condition type %u: %.1f ns per evaluation\n", static_cast<unsigned>(costs[i].second), costs[i].first);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CConditionRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the battle and its conditions could not be made\n");
        // Start may have stopped halfway, so Stop tests the mission, the record and the roster
        // before it uses them.
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    // Runs before the benchmarks, so the library's own allocations stay out of the count. Ten
    // passes make 850 evaluations.
    for (int pass = 0; pass < 10; ++pass) EvaluateAll(rig.conditions);
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    RunAndPrintRatios({{"85 condition types over 300 officers / one virtual call reading one officer field each "
                        "(want <= 4)",
                        "BM_AllConditionTypes/repeats:5", "BM_OneOfficerFieldCall/repeats:5"},
                       {"82 condition types without the team walks / as many one-field calls",
                        "BM_PerOfficerConditionTypes/repeats:5", "BM_PerOfficerBaseline/repeats:5"}});
    std::printf("condition types: allocations over 10 passes (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    // Must come before Stop, which empties the list of conditions that this reads.
    PrintCostliestTypes(rig);
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
