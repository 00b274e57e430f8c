// The struck units' step: 100 units each take a hit a frame through their hit reactions (damage, ailments,
// the reaction choice) and tick their ailments, combo counters and defeat fade, against a loop that reads
// the same events, attack rows and gauges. And the reaction choice of one hit against a plain lookup of the
// same action ids in the reaction tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/unit/hit_reactions.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"

namespace {

using Layout = STable30Layout;

constexpr int kUnits = 100;
constexpr int kRows = 8;
constexpr float kStep = 1.0f / 60.0f;

// Copies the value's bytes, so the offset needs no alignment. T fixes how many bytes are written,
// which is why callers name it; the caller keeps offset plus size inside the buffer.
template <class T>
void Put(std::uint8_t* bytes, std::uint32_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// Struck units with a spread of attack rows and attackers around them, the same every run, and action
// tables that hold every reaction the rows can choose.
struct SStruck {
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kUnits);
    std::unique_ptr<CUnit> attacker = std::make_unique<CUnit>();
    std::vector<std::uint8_t> rows = std::vector<std::uint8_t>(kRows * Layout::kBytes);
    // Both action tables are a 16-byte header followed by zeroed records. The 200 and 430 here
    // must agree with the counts written into the headers and those handed to the units and the
    // context.
    std::vector<std::uint8_t> own = std::vector<std::uint8_t>(16 + 200 * SActionRecordLayout::kBytes);
    std::vector<std::uint8_t> common = std::vector<std::uint8_t>(16 + 430 * SActionRecordLayout::kBytes);
    UnitActionTuning tuning = DefaultUnitActionTuning();

    SStruck() {
        // A fixed seed makes every run draw the same sequence. Each draw is 0 to 32767; the first
        // is 21468, and 21468 % 3 is 0, so unit 0 gets class 2. Adding or moving a draw changes
        // all values after it.
        std::uint32_t state = 12345;
        const auto draw = [&state] {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7FFFu;
        };
        Put<std::uint32_t>(own.data(), 0, 200);
        Put<std::uint32_t>(common.data(), 0, 430);
        // Spreads the rows over different cases: rows 0, 3 and 6 launch, rows 1 and 5 knock back,
        // and the rest do neither. Row 5, for example, has power 70, speed 35, knock-back 300 and
        // variant 0.
        for (int r = 0; r < kRows; ++r) {
            std::uint8_t* row = &rows[static_cast<std::size_t>(r) * Layout::kBytes];
            Put<std::uint16_t>(row, Layout::kPower, static_cast<std::uint16_t>(20 + 10 * r));
            Put<float>(row, Layout::kKnockBackSpeed, 10.0f + 5.0f * static_cast<float>(r));
            Put<float>(row, Layout::kGroundLaunch, r % 3 == 0 ? 12.0f : 0.0f);
            Put<float>(row, Layout::kKnockBack, r % 4 == 1 ? 300.0f : 0.0f);
            Put<float>(row, Layout::kReactionMotionScale, 1.0f);
            Put<std::uint16_t>(row, Layout::kReactionVariant, static_cast<std::uint16_t>(r % 5));
            // The buffer starts zeroed, so the absence of a reaction row has to be written
            // explicitly as kNoRow.
            Put<std::uint16_t>(row, Layout::kGroundReaction, Layout::kNoRow);
            Put<std::uint16_t>(row, Layout::kAirReaction, Layout::kNoRow);
            Put<std::int16_t>(row, Layout::kReactionSound, -55);
        }
        attacker->status.side = 1;
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = units[i];
            u.status.statusFlags.words[0] |= CUnitStatus::kActive;
            u.status.side = 2;
            u.status.unitClass = static_cast<std::uint8_t>(2 + draw() % 3);
            // Current health is not set here; Rearm copies this maximum into it before each hit.
            u.status.maxHealth = 100000;
            u.status.gauge1 = {100, 100, 100.0f};
            u.status.gauge2 = {100, 100, 100.0f};
            u.status.gauge3 = {100, 100, 100.0f};
            u.identity.playerIndex = CUnitIdentity::kNoPlayer;
            u.actionTable = own.data();
            u.actionTableCount = 200;
            u.randomA = static_cast<std::int32_t>(draw());
            u.position = {static_cast<float>(draw() % 2000), 0.0f, static_cast<float>(draw() % 2000), 1.0f};
            // Gives 0 to 6.27 radians, just short of a full turn, so hits come from all around the
            // unit.
            const float angle = static_cast<float>(draw() % 628) * 0.01f;
            HitEvent& e = u.hitEvents[0];
            // Points into the rows vector, as actionTable points into own, so neither vector may
            // be resized once the units are set up.
            e.row = &rows[static_cast<std::size_t>(draw() % kRows) * Layout::kBytes];
            e.attacker = attacker.get();
            e.attackerTeam = 1;
            e.attackerPlayer = 2;
            e.hitEffectId = static_cast<std::uint16_t>(draw() % 4 == 0 ? 0xFFFF : 60);
            e.powerPercent = 100;
            // The source lies 100 units from the struck unit and the direction points back from
            // it. At angle 0 the source is at +100 in z and the direction is (0, 0, -1).
            e.sourcePoint = {u.position.x + 100.0f * std::sin(angle), 0.0f,
                             u.position.z + 100.0f * std::cos(angle), 1.0f};
            e.hitDirection = {-std::sin(angle), 0.0f, -std::cos(angle), 0.0f};
            e.aimPoint = u.position;
            e.attackerBase = e.sourcePoint;
        }
    }

    // What a frame takes back from each unit before its hit: health, the slots and lists a hit fills.
    static void Rearm(CUnit& u) {
        // The event itself is written once by the constructor; setting the count back to 1
        // presents it again. Gauges and ailments are not reset, so they carry over from one pass
        // to the next.
        u.hitEventCount = 1;
        u.receivedHitCount = 0;
        u.effectRequests.count = 0;
        u.voice.pendingCueCount = 0;
        u.status.health = u.status.maxHealth;
        u.stateFlags.words[1] &= ~CUnit::kState1Defeated;
    }

    // Clears the whole context before filling it, so nothing from an earlier use remains. It only
    // borrows pointers to the unit and to this object, and commonActions starts past the 16-byte
    // header, at the first record.
    void Context(UnitActionContext& ctx, CUnit& u) const {
        ctx = UnitActionContext{};
        ctx.tuning = &tuning;
        ctx.currentAction = u.actionRecord;
        ctx.model = &u.model;
        ctx.commonActions = common.data() + 16;
        ctx.commonActionCount = 430;
    }
};

// Built on first use and shared by every benchmark here, so unit state that Rearm leaves alone
// passes from one benchmark to the next. Callers fetch it before their timed loop to keep the
// construction out of the measurement.
SStruck& Struck() {
    static SStruck struck;
    return struck;
}

void BM_ReadHitsBaseline(benchmark::State& state) {
    SStruck& s = Struck();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = s.units[i];
            // The measured step rearms its units too, so this cost is on both sides of the ratio.
            SStruck::Rearm(u);
            const HitEvent& e = u.hitEvents[0];
            const std::uint8_t* row = e.row;
            sum += zuno::LoadF32(row + Layout::kKnockBackSpeed) + zuno::LoadF32(row + Layout::kGroundLaunch) +
                   static_cast<float>(zuno::LoadU16(row + Layout::kPower)) + e.sourcePoint.x +
                   e.hitDirection.z +
                   static_cast<float>(u.status.gauge1.value + u.status.gauge2.value + u.status.gauge3.value +
                                      u.status.health);
            // Marks the event as taken; the next pass's Rearm sets the count back to 1.
            u.hitEventCount = 0;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadHitsBaseline)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Calls of operator new inside the struck units' step, over every run; -1 until it ran.
std::int64_t stepAllocations = -1;

// Takes each unit through its whole step before the next one, with a fresh context each, so
// nothing written to a context reaches another unit. Filling the context is part of the measured
// time.
void BM_ProcessHitsAndTicks(benchmark::State& state) {
    SStruck& s = Struck();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = CountNewCalls();
        int reactions = 0;
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = s.units[i];
            SStruck::Rearm(u);
            UnitActionContext ctx;
            s.Context(ctx, u);
            u.TickAilments(kStep);
            reactions += u.ProcessHits(ctx, kStep);
            u.TickAilmentTimes(kStep);
            u.TickComboCounters(kStep, ctx);
            u.TickDefeatFade(kStep);
        }
        allocations += CountNewCalls() - before;
        benchmark::DoNotOptimize(reactions);
    }
    // Adds up over repeated calls, with the initial -1 raised to 0 before the first sum.
    stepAllocations = std::max<std::int64_t>(stepAllocations, 0) + static_cast<std::int64_t>(allocations);
}
BENCHMARK(BM_ProcessHitsAndTicks)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The reaction choice of every unit's hit, against the lookup of the ids it gives by their tables and
// columns.
struct SChoices {
    // Parallel arrays: index i in each belongs to unit i.
    std::vector<EReactionTable> tables;
    std::vector<int> columns;
    std::vector<zuno::S_VECTOR4> towards;
};

const SChoices& Choices() {
    static const SChoices choices = [] {
        SChoices c;
        SStruck& s = Struck();
        for (int i = 0; i < kUnits; ++i) {
            const CUnit& u = s.units[i];
            const HitEvent& e = u.hitEvents[0];
            zuno::S_VECTOR4 toward = {e.sourcePoint.x - u.position.x, 0.0f, e.sourcePoint.z - u.position.z,
                                      0.0f};
            // The constructor puts every source 100 units away, so the length is not zero and the
            // divisions below are defined.
            const float length = std::sqrt(toward.x * toward.x + toward.z * toward.z);
            toward.x /= length;
            toward.z /= length;
            c.towards.push_back(toward);
            // Six tables and five variants are cycled together, so their pairing repeats every 30
            // units and the 100 units cover all 30 pairs.
            c.tables.push_back(static_cast<EReactionTable>(i % 6));
            c.columns.push_back(
                ApplyReactionVariant(GetReactionSector(toward.x, toward.z, 0.0f, 1.0f), i % 5));
        }
        return c;
    }();
    return choices;
}

// The tables and columns are worked out before the loop, so only the lookup by GetReactionTableId
// is timed.
void BM_ReactionTableLookup(benchmark::State& state) {
    const SChoices& c = Choices();
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (int i = 0; i < kUnits; ++i) {
            sum += GetReactionTableId(c.tables[static_cast<std::size_t>(i)],
                                      c.columns[static_cast<std::size_t>(i)]);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReactionTableLookup)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

void BM_ChooseDirectionalReaction(benchmark::State& state) {
    SStruck& s = Struck();
    const SChoices& c = Choices();
    UnitActionContext ctx;
    // One context serves all units, which keeps its setup out of the timed loop; only
    // currentAction is changed for each unit. That record is whatever earlier benchmarks left in
    // the unit, so running this one alone can start from a different state.
    s.Context(ctx, s.units[0]);
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = s.units[i];
            ctx.currentAction = u.actionRecord;
            // Takes the same event and normalised direction that Choices used for this unit; the
            // last argument alternates between 0 and 1.
            sum += u.ChooseDirectionalReaction(ctx, u.hitEvents[0], c.towards[static_cast<std::size_t>(i)],
                                               -1.0f, 0, i % 2);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ChooseDirectionalReaction)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"ProcessHits and ticks / reading the events (time, want <= 3)",
                        "BM_ProcessHitsAndTicks/repeats:5", "BM_ReadHitsBaseline/repeats:5"},
                       {"reaction choice / table lookup (time, want <= 2)",
                        "BM_ChooseDirectionalReaction/repeats:5", "BM_ReactionTableLookup/repeats:5"}});
    // Has to follow RunAndPrintRatios, since the count is filled in while the benchmarks run; if
    // the step was filtered out, nothing is printed.
    if (stepAllocations >= 0)
        std::printf("allocations of ProcessHits and ticks over every run (want 0): %lld\n",
                    static_cast<long long>(stepAllocations));
    benchmark::Shutdown();
    return 0;
}
