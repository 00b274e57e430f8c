// The roster's block of the mid-battle image for a full roster (300 officers, 800 squads, 400 controllers in
// play, 25 areas, 18 hand-over records, two players): writing it, and reading it over a freshly created
// roster, each beside a plain copy of the same number of bytes. The program also counts the allocations of a
// write and of a read beyond the objects the read makes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/game_object.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"

namespace {

// The rig builds a linked roster and writes it once into an image, trimmed to the bytes used. That
// image is the source for every read and every plain copy, while a second buffer of equal size
// takes the output of writes and copies. The write benchmark works on whichever roster is current,
// and each read gets a new one from Fresh. Once the timings are done, main has one more read and
// write counted for allocations and the two images compared.
constexpr std::uint32_t kOfficers = CBattleRoster::kOfficerCapacity;
constexpr std::uint32_t kSquads = CBattleRoster::kSquadCapacity;

// Adds the engine allocator's count to that of operator new. Only differences between two calls
// matter, so whatever was allocated earlier cancels out.
std::uint64_t Allocations() {
    return zuno::CMemoryAllocator::CountAllocationsMade() + CountNewCalls();
}

// Owns the pools and both buffers but not the roster, which is reached through
// CBattleRoster::Create, GetBattleRoster and ReleaseBattleRoster.
class CSnapshotRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        CBattleRoster* roster = Fresh();
        if (roster == nullptr || !Fill(*roster)) return false;
        // 1,048,576 bytes is only an upper limit for the first write; a null end pointer counts as
        // failure, and the next resize cuts the buffer to the real length.
        image.resize(1 << 20);
        std::uint8_t* end = roster->WriteSnapshot(image.data(), image.data() + image.size());
        if (end == nullptr) return false;
        image.resize(static_cast<std::size_t>(end - image.data()));
        // The equal size lets a later write fit exactly and keeps the plain copy and the
        // comparison within both buffers.
        copy.resize(image.size());
        return true;
    }
    // The roster's objects come from the pools, so it is released first. main calls this after a
    // failed Start too.
    void Stop() {
        ReleaseBattleRoster();
        pools.Stop();
    }

    // The pools must be running first. Callers use the pointer returned here rather than one
    // obtained before the call.
    static CBattleRoster* Fresh() {
        CBattleRoster::Create(GetPool(5));
        return GetBattleRoster();
    }

    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> copy;

private:
    // Tests for null before storing, so a failed creation never enters a table, and a failed
    // creation and a failed PushBack both come back as false.
    template <class T>
    static bool Keep(CPtrArray& table, T* object) {
        return object != nullptr && table.PushBack(object);
    }

    // The order of the blocks matters: squads look up officers and areas by index, controllers
    // take their officer from their squad's leader, and players copy both from controllers already
    // in play.
    static bool Fill(CBattleRoster& roster) {
        zuno::IMemoryAllocator* allocator = roster.allocator;
        for (std::uint32_t i = 0; i < CBattleRoster::kAreaCount; ++i) {
            auto* area = NewGameObject<CBattleArea>(allocator);
            // The object is stored before Init because Keep also holds the null check.
            if (!Keep(roster.areaTable, area)) return false;
            area->Init(i);
        }
        for (std::uint32_t i = 0; i < kOfficers; ++i) {
            COfficer* officer = COfficer::Create(allocator);
            if (!Keep(roster.officerTable, officer)) return false;
            officer->ownIndex = i;
            officer->team = static_cast<std::uint8_t>(i % 3);
        }
        for (std::uint32_t i = 0; i < kSquads; ++i) {
            CSquad* squad = CSquad::Create(allocator);
            if (!Keep(roster.squadTable, squad)) return false;
            // The remainder deals the squads round the officers: with 800 squads and 300 officers,
            // officers 0 to 199 lead three each and the other 100 lead two.
            auto* officer = static_cast<COfficer*>(roster.officerTable.items[i % kOfficers]);
            squad->ownIndex = i;
            squad->id = static_cast<std::uint16_t>(i);
            squad->leader = officer;
            squad->officerIndex = static_cast<std::int16_t>(officer->ownIndex);
            officer->AddSquad(squad);
            auto* area = static_cast<CBattleArea*>(roster.areaTable.items[i % CBattleRoster::kAreaCount]);
            // The remainder picks the area and the quotient the slot, so with 25 areas squad 52
            // goes to area 2, slot 2. Squads whose slot would reach kMaxSquads are left out of the
            // area's list.
            if (i / CBattleRoster::kAreaCount < CBattleArea::kMaxSquads) area->squads[i / CBattleRoster::kAreaCount] = squad;
        }
        for (std::uint8_t i = 0; i < CBattleRoster::kHandoverCount; ++i) {
            if (!Keep(roster.handoverTable, NewGameObject<COfficerHandover>(allocator, i))) return false;
        }
        // Every controller leads or joins a squad: the squads' first and second slots.
        for (std::uint32_t i = 0; i < CBattleRoster::kControllerCount; ++i) {
            CUnitController* controller = roster.TakeController(i);
            if (controller == nullptr) return false;
            auto* squad = static_cast<CSquad*>(roster.squadTable.items[i % kSquads]);
            controller->squad = squad;
            controller->officer = squad->leader;
            // With 400 controllers and 800 squads the quotient is 0 throughout, so the first 400
            // squads get one controller each, in members[0].
            squad->members[i / kSquads] = controller;
        }
        for (std::uint32_t p = 0; p < CBattleRoster::kPlayerCapacity; ++p) {
            auto* player = NewGameObject<CBattlePlayer>(allocator);
            if (!Keep(roster.playerTable, player)) return false;
            player->Init();
            // Relies on the controller loop having filled activeControllers; player p gets entry
            // p.
            player->controller = static_cast<CUnitController*>(roster.activeControllers.items[p]);
            player->squad = player->controller->squad;
            player->officer = player->controller->officer;
        }
        return true;
    }

    CGamePools pools{96 << 20};
};

CSnapshotRig* g_rig = nullptr;

void BM_WriteSnapshot(benchmark::State& state) {
    CBattleRoster* roster = GetBattleRoster();
    std::vector<std::uint8_t>& out = g_rig->copy;
    for (auto _ : state) {
        // The result goes through DoNotOptimize and the buffer through ClobberMemory, so the
        // compiler cannot drop the writes whose time is wanted.
        benchmark::DoNotOptimize(roster->WriteSnapshot(out.data(), out.data() + out.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteSnapshot)->Apply(FastestOfFive);

void BM_CopySameBytes(benchmark::State& state) {
    const std::vector<std::uint8_t>& in = g_rig->image;
    std::vector<std::uint8_t>& out = g_rig->copy;
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopySameBytes)->Apply(FastestOfFive);

// Each read starts from a roster that Create just made; making it is not timed.
void BM_ReadSnapshot(benchmark::State& state) {
    const std::vector<std::uint8_t>& in = g_rig->image;
    for (auto _ : state) {
        state.PauseTiming();
        CBattleRoster* roster = CSnapshotRig::Fresh();
        state.ResumeTiming();
        benchmark::DoNotOptimize(roster->ReadSnapshot(in.data(), in.data() + in.size()));
    }
}
BENCHMARK(BM_ReadSnapshot)->Apply(FastestOfFive);

// Allocations of one write, and of one read less those of the objects it makes (each squad and its AI
// handle; each officer, its two lists, its squad ring and its AI handle; the areas, hand-over records and
// players; and the area table's storage, which Create does not reserve).
void PrintAllocations() {
    // Made before the first count is taken, so the allocations of Create stay out of the read's
    // figure.
    CBattleRoster* roster = CSnapshotRig::Fresh();
    const std::vector<std::uint8_t>& in = g_rig->image;
    std::uint64_t before = Allocations();
    const bool read = roster != nullptr && roster->ReadSnapshot(in.data(), in.data() + in.size()) != nullptr;
    const std::uint64_t readAllocations = Allocations() - before;
    // For 300 officers and 800 squads this is 1600 + 1500 + 25 + 1 + 18 + 2 = 3146; the factor 5
    // is the officer, its two lists, its ring and its handle. If a read starts to make more or
    // fewer objects, this sum must change with it.
    const std::uint64_t objects = kSquads * 2 + kOfficers * 5 + CBattleRoster::kAreaCount + 1 +
                                  CBattleRoster::kHandoverCount + CBattleRoster::kPlayerCapacity;
    before = Allocations();
    std::vector<std::uint8_t>& out = g_rig->copy;
    // A failed read skips the write, so the single test of written below covers both.
    const bool written = read && roster->WriteSnapshot(out.data(), out.data() + out.size()) != nullptr;
    const std::uint64_t writeAllocations = Allocations() - before;
    if (!written) {
        std::printf("the snapshot could not be read back\n");
        return;
    }
    std::printf("WriteSnapshot: allocations (want 0): %llu\n", static_cast<unsigned long long>(writeAllocations));
    // The subtraction is signed so that a read with fewer allocations than expected shows as a
    // small negative number: 3140 against 3146 prints -6.
    std::printf("ReadSnapshot: allocations beyond the objects read (want 0): %lld\n",
                static_cast<long long>(readAllocations) - static_cast<long long>(objects));
    // Compares the whole round trip byte for byte, from the first image through the fresh roster
    // and back out.
    std::printf("ReadSnapshot: the image written back is the one read: %s\n",
                std::memcmp(out.data(), in.data(), in.size()) == 0 ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CSnapshotRig rig;
    const bool started = rig.Start();
    if (started) {
        g_rig = &rig;
        // The strings name the registered benchmarks with their repeat suffix, so renaming a
        // benchmark or changing its repeats means changing them here.
        RunAndPrintRatios({{"WriteSnapshot of a full roster / copying the same bytes (want <= 2)",
                            "BM_WriteSnapshot/repeats:5", "BM_CopySameBytes/repeats:5"},
                           {"ReadSnapshot of a full roster / copying the same bytes (want <= 4)",
                            "BM_ReadSnapshot/repeats:5", "BM_CopySameBytes/repeats:5"}});
        // Runs after the timings because it puts a new roster in place and overwrites the shared
        // output buffer.
        PrintAllocations();
        g_rig = nullptr;
    } else {
        std::fprintf(stderr, "the full roster could not be made\n");
    }
    // Reached on success and failure alike; started then decides the exit code.
    rig.Stop();
    benchmark::Shutdown();
    return started ? 0 : 1;
}
