// Hit resolution of one frame: a unit's 200 live piercing attacks, each with 32 units in its hit list (400
// units in all, so most are struck by several attacks and the later hits meet a full event pair), against a
// baseline that walks the same lists and reads the same row fields. Both set the lists and the units' event
// counts back before each frame. The program also counts the allocations ten frames make (want none).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/byte_reader.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/data/game_database_format.h"
#include "game/render/model_instance.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

using Layout = STable30Layout;

constexpr int kAttacks = 200;
constexpr int kTargets = 400;
constexpr int kListed = CAttackInstance::kHitListSize;

void MakeActive(CUnit& unit, std::int32_t key, std::uint8_t side, CModelInstance* model) {
    unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
    unit.status.side = side;
    unit.status.maxHealth = unit.status.health = 1000;
    unit.status.statScales[0] = 1000;
    unit.status.stats[0] = 100;
    unit.identity.key = key;
    unit.identity.scale = 1.0f;
    unit.identity.playerIndex = CUnitIdentity::kNoPlayer;
    unit.identity.ownerPlayer = CUnitIdentity::kNoPlayer;
    unit.model.instance = model;
}

struct SFrame {
    std::unique_ptr<CUnit> attacker = std::make_unique<CUnit>();
    std::unique_ptr<CUnit[]> targets = std::make_unique<CUnit[]>(kTargets);
    std::vector<CAttackInstance> attacks = std::vector<CAttackInstance>(kAttacks);
    std::uint8_t row[Layout::kBytes] = {};
    // Every unit needs a model to be struck; one stand-in serves them all.
    CModelInstance modelStandIn;

    SFrame() {
        // A piercing row that strikes once a second.
        const std::uint32_t pierces = 0x1;
        const float rehit = 1.0f;
        const float windowEnd = 10.0f;
        std::memcpy(row + Layout::kKindFlags, &pierces, sizeof pierces);
        std::memcpy(row + Layout::kRehitInterval, &rehit, sizeof rehit);
        std::memcpy(row + Layout::kHitWindowEnd, &windowEnd, sizeof windowEnd);
        const std::uint16_t power = 100;
        std::memcpy(row + Layout::kPower, &power, sizeof power);
        MakeActive(*attacker, 1, 0, &modelStandIn);
        for (int i = 0; i < kTargets; ++i) MakeActive(targets[i], 100 + i, 1, &modelStandIn);
        CAttackInstance* older = nullptr;
        for (int a = 0; a < kAttacks; ++a) {
            CAttackInstance& attack = attacks[static_cast<std::size_t>(a)];
            attack.flags = CAttackInstance::kFlagLive;
            attack.slot = CAttackInstance::kSlotPooled;
            attack.row = attack.hitRow = row;
            attack.owner = attack.parameterUnit = attacker.get();
            attack.attackId = 1000 + a;
            attack.olderLink = older;
            if (older != nullptr) older->newerLink = &attack;
            older = &attack;
            for (int i = 0; i < kListed; ++i) {
                attack.hitUnits[i] = &targets[(a * 7 + i * 13) % kTargets];
                attack.hitParts[i] = 0;
            }
        }
        attacker->attackListFirst = &attacks.front();
        attacker->attackListLast = &attacks.back();
    }

    // What a frame's search leaves: every list full, no unit struck yet.
    void Refill() {
        for (CAttackInstance& attack : attacks) {
            attack.hitCount = kListed;
            attack.rehitTimerA = attack.rehitTimerB = 0.0f;
            attack.flags &= ~0x400u;
        }
        for (int i = 0; i < kTargets; ++i) targets[i].hitEventCount = 0;
    }

    void Resolve() {
        Refill();
        attacker->ResolveAttackHits(1.0f / 60.0f);
    }

    // The floor: the same walk reading the listed units and the row's flags, power and interval.
    std::uint32_t Walk() {
        Refill();
        std::uint32_t sum = 0;
        for (CAttackInstance* attack = attacker->attackListFirst; attack != nullptr;
             attack = attack->newerLink) {
            const std::uint8_t* hit = attack->hitRow;
            for (int i = 0; i < attack->hitCount; ++i) {
                const CUnit* unit = attack->hitUnits[i];
                if (unit == nullptr || unit->model.instance == nullptr) continue;
                sum += zuno::LoadU32(hit + Layout::kHitFlagsA) ^ zuno::LoadU32(hit + Layout::kHitFlagsB) ^
                       zuno::LoadU32(attack->row + Layout::kKindFlags) ^ zuno::LoadU16(hit + Layout::kPower) ^
                       static_cast<std::uint32_t>(zuno::LoadF32(hit + Layout::kRehitInterval)) ^
                       unit->hitEventCount;
            }
            attack->hitCount = 0;
        }
        return sum;
    }
};

SFrame& Frame() {
    static SFrame frame;
    return frame;
}

void BM_ResolveAttackHits(benchmark::State& state) {
    SFrame& frame = Frame();
    for (auto _ : state) {
        frame.Resolve();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAttacks * kListed);
}
BENCHMARK(BM_ResolveAttackHits)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_WalkHitLists(benchmark::State& state) {
    SFrame& frame = Frame();
    for (auto _ : state) benchmark::DoNotOptimize(frame.Walk());
    state.SetItemsProcessed(state.iterations() * kAttacks * kListed);
}
BENCHMARK(BM_WalkHitLists)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SFrame& frame = Frame();
    frame.Resolve();
    int events = 0;
    for (int i = 0; i < kTargets; ++i) events += frame.targets[i].hitEventCount;
    std::printf("hit events written by one frame: %d of %d listed hits\n", events, kAttacks * kListed);
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int pass = 0; pass < 10; ++pass) frame.Resolve();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    RunAndPrintRatios({{"ResolveAttackHits, 200 attacks x 32 listed / walk of the same lists (want <= 3)",
                        "BM_ResolveAttackHits/repeats:5", "BM_WalkHitLists/repeats:5"}});
    std::printf("ResolveAttackHits: allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
