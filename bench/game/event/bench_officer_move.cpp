// The officer movement actions' hot paths. The 25-place shuffle of the random areas (24 swaps drawn from the
// game's generator) against the same swaps on a plain array with a plain generator word; and the squad
// regroup of a 64 x 64 block rectangle over 300 officers against one pass over the officer table that tests
// each officer's squad against the rectangle.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/ptr_array.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/event/event_action.h"
#include "game/event/event_action_officer_move.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"

namespace {

// Two unrelated measurements share this program. The shuffle pair needs no rig: both sides keep
// permuting a local array of places. The rectangle pair needs the roster, officers, squads and
// action that CRectRig builds, and reaches them through g_rig and the global roster. For that
// reason main runs the benchmarks only after a successful Start, and calls Stop whether or not
// Start succeeded.
constexpr std::int32_t kOfficers = 300;
constexpr std::int32_t kRectBlocks = 64;

// Owns the officers and squads itself, while the roster's table and each officer's squad array
// hold plain pointers to them. The roster and the action are made with pool 5, so the pools have
// to stop last.
class CRectRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        officers.resize(kOfficers);
        squads.resize(kOfficers);
        for (std::int32_t i = 0; i < kOfficers; ++i) {
            officers[i] = std::make_unique<COfficer>();
            squads[i] = std::make_unique<CSquad>();
            COfficer& officer = *officers[i];
            CSquad& squad = *squads[i];
            officer.ownIndex = static_cast<std::uint32_t>(i);
            // Teams 0, 1 and 2 take turns, so 100 of the 300 officers belong to team 1, the one
            // the action is aimed at.
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.state = COfficer::kStateExists;
            squad.flags = CSquad::kActive;
            squad.leader = &officer;
            // Spread over 80 x 80 blocks: most inside the rectangle, some past it.
            squad.routeCell[0] = (i * 7) % 80;
            // Officer 3 gets cell (21, 39), inside the rectangle, while officer 10 gets (70, 50),
            // past its edge at 63.
            squad.routeCell[1] = (i * 13) % 80;
            // Either push can fail, and the rig is then given up, because a shorter table would
            // change the work measured.
            if (!officer.squads.PushBack(&squad) || !roster->officerTable.PushBack(&officer)) return false;
        }
        // Team 1, blocks (0, 0) to (63, 63).
        std::uint8_t entry[CEventAction::kEntryBytes] = {207, 0, 1, 0, 0, 0, 0, 0, kRectBlocks - 1, 0, kRectBlocks - 1, 0};
        action = CreateEventAction(GetPool(5), entry, 0, 0, 0, 0, 0);
        return action != nullptr;
    }
    // Copes with a Start that stopped halfway: action may still be null, and so may the officers
    // that resize created but the loop did not reach.
    void Stop() {
        if (action != nullptr) DestroyEventAction(GetPool(5), action);
        // Empties the table before the roster is released, so the release finds no pointers to
        // officers that this rig owns.
        if (CBattleRoster* roster = GetBattleRoster()) roster->officerTable.count = 0;
        for (auto& officer : officers) {
            // The array storage is given back while the pools still run and before the officers
            // themselves are deleted.
            if (officer != nullptr) ReleaseArrayStorage(&officer->squads);
        }
        ReleaseBattleRoster();
        officers.clear();
        squads.clear();
        pools.Stop();
    }

    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CSquad>> squads;
    CEventAction* action = nullptr;

private:
    CGamePools pools{8 << 20};
};

CRectRig* g_rig = nullptr;

void BM_ShufflePlaces(benchmark::State& state) {
    std::uint8_t places[officer_move::kAreaPlaces];
    // Filled once with 0 to 24 and not refilled. Each shuffle starts from the last one's order,
    // which is still a permutation and takes the same number of swaps.
    std::iota(std::begin(places), std::end(places), std::uint8_t{0});
    for (auto _ : state) {
        officer_move::ShufflePlaces(places);
        benchmark::DoNotOptimize(places);
    }
}
BENCHMARK(BM_ShufflePlaces)->Apply(FastestOfFive);

void BM_PlainSwaps(benchmark::State& state) {
    std::uint8_t places[officer_move::kAreaPlaces];
    std::iota(std::begin(places), std::end(places), std::uint8_t{0});
    std::uint32_t x = kRandomStart;
    for (auto _ : state) {
        // Stops one short of the end, as the last place has nothing left to swap with: 25 places
        // make 24 swaps.
        for (std::uint32_t i = 0; i + 1 < officer_move::kAreaPlaces; ++i) {
            x = x * 1103515245u + 12345u;
            // Picks a partner from place i to the last one: at i = 23 the remainder is 0 or 1, so
            // place 23 stays or swaps with 24. The upper half of x is used because the low bits of
            // such a generator repeat after short periods.
            std::swap(places[i], places[i + (x >> 16) % (officer_move::kAreaPlaces - i)]);
        }
        benchmark::DoNotOptimize(places);
    }
}
BENCHMARK(BM_PlainSwaps)->Apply(FastestOfFive);

void BM_OrderSquadsInRect(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_rig->action->Execute(1));
}
BENCHMARK(BM_OrderSquadsInRect)->Apply(FastestOfFive);

void BM_PlainRectPass(benchmark::State& state) {
    const CPtrArray& table = GetBattleRoster()->officerTable;
    for (auto _ : state) {
        std::uint32_t n = 0;
        for (std::int32_t i = 0; i < table.count; ++i) {
            const auto* officer = static_cast<const COfficer*>(table.items[i]);
            // Looks only at the officer's first squad, the one Start pushed; empty table entries
            // and officers without a squad are passed over.
            const auto* squad = officer != nullptr ? officer->GetSquad(0) : nullptr;
            if (squad == nullptr) continue;
            // The upper bound is exclusive, so cells 0 to 63 count. The team is not tested here,
            // so officers of all three teams can be counted.
            n += squad->routeCell[0] >= 0 && squad->routeCell[0] < kRectBlocks && squad->routeCell[1] >= 0 &&
                         squad->routeCell[1] < kRectBlocks
                     ? 1
                     : 0;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PlainRectPass)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRectRig rig;
    // Kept for the exit code, since the rig is stopped before main returns.
    const bool started = rig.Start();
    if (started) {
        g_rig = &rig;
        RunAndPrintRatios({{"25-place shuffle of 24 swaps / the same swaps on a plain array (want <= 2)",
                            "BM_ShufflePlaces/repeats:5", "BM_PlainSwaps/repeats:5"},
                           {"OrderSquadsInRect over 300 officers / one rectangle pass over the officer table (want <= 3)",
                            "BM_OrderSquadsInRect/repeats:5", "BM_PlainRectPass/repeats:5"}});
        g_rig = nullptr;
    } else {
        std::fprintf(stderr, "the officers and their roster could not be made\n");
    }
    rig.Stop();
    benchmark::Shutdown();
    return started ? 0 : 1;
}
