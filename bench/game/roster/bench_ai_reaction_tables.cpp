// FindA over a row block of 64 list-A entries, against a plain loop over the same entries (as loaded, in the
// same order) comparing the same keys by hand. Every entry but the last one visited fails on its distance,
// so both walk all 64. The ratio is FindA's time over the loop's.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counting_heap.h"
#include "bench/support/ratio_reporter.h"
#include "game/roster/ai_reaction_tables.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

// main builds one SRig on its stack, lets Start link the entries and check that a match is found,
// then hands the rig to the benchmark functions through g_rig, which must be set before they run.
// Both sides read the same situation: BM_FindA goes through the tables' own lookup, BM_ScanByHand
// walks copies of the entries. The reporter then pairs the two runs by name.
constexpr std::uint32_t kEntries = 64;
constexpr std::uint32_t kRow = 3;

// Members are destroyed in reverse order, so the tables go before the heap and the buffer behind
// them.
struct SRig {
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[1 << 20]};
    CCountingHeap heap;
    std::unique_ptr<CAiReactionTables> tables = std::make_unique<CAiReactionTables>();
    // The entries in list order: the file's last first.
    std::vector<SAiReactionEntryA> byHand;
    SAiSituationA situation;

    bool Start() {
        heap.Setup(buffer.get(), 1 << 20, 64);
        tables->allocator = &heap;
        std::vector<content::SAiListAEntry> entries(kEntries);
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            content::SAiListAEntry& e = entries[i];
            e.stance = 2;
            e.reactionKind = 1;
            e.ownState = 5;
            e.situationBit = 3;
            e.variant = 0;
            e.minGrade = 1;
            e.requiredBits = 0x01;
            // Only the file's first entry takes the situation's distance.
            e.minDistance = static_cast<std::uint16_t>(i == 0 ? 0 : 1000 + i);
            // The situation's distance is 300: entry 0 takes 0 to 500, while entry 1 takes 1001 to
            // 2001 and the later ones start higher still, so only entry 0 can match.
            e.maxDistance = static_cast<std::uint16_t>(i == 0 ? 500 : 2000 + i);
        }
        if (tables->LinkListA(kRow, {}, content::WriteAiListA(entries)) != 1) return false;
        const SAiReactionSetA& set = *tables->GetListA(kRow);
        // Follows the chain by entry number from the head to the end mark. The copies lie side by
        // side, so the hand scan needs no lookup by number.
        for (std::uint16_t n = set.head; n != SAiReactionSetA::kEndOfChain;) {
            const SAiReactionEntryA* e = tables->GetListA(kRow)->FindByNumber(n);
            byHand.push_back(*e);
            n = e->nextNumber;
        }
        situation.situationMask = 1u << 3;
        situation.stance = 2;
        situation.reactionKind = 1;
        situation.grade = 2;
        situation.ownState = 5;
        situation.targetState = 7;
        situation.distance = 300;
        situation.variant = 0;
        situation.bits = 0x01;
        // A short chain or a situation without a match would make the comparison meaningless, so
        // either one fails the start.
        return byHand.size() == kEntries && tables->FindA(kRow, situation) != nullptr;
    }
};

SRig* g_rig = nullptr;

// An entry's key of -1 matches every value; any other key must be equal, so 2 takes only 2.
bool Key(std::int16_t key, std::int16_t value) {
    return key == -1 || key == value;
}

const SAiReactionEntryA* ScanByHand(const std::vector<SAiReactionEntryA>& entries, const SAiSituationA& s) {
    for (const SAiReactionEntryA& e : entries) {
        if (!s.reactionDone && (e.requiredBits & 0x01) == 0) continue;
        // The range is tested before the shift, since shifting a 32-bit 1 by 32 or more is
        // undefined. Here bit 3 meets a mask of 8 and passes.
        if (e.situationBit != -1 &&
            (e.situationBit < 0 || e.situationBit > 31 || (s.situationMask & (1u << e.situationBit)) == 0))
            continue;
        if ((s.bits & e.requiredBits) == e.requiredBits && Key(e.stance, s.stance) &&
            Key(e.reactionKind, s.reactionKind) && (e.minGrade == 0xFFFF || s.grade >= e.minGrade) &&
            Key(e.ownState, s.ownState) && Key(e.targetState, s.targetState) && Key(e.variant, s.variant) &&
            e.minDistance <= s.distance && s.distance <= e.maxDistance)
            return &e;
    }
    return nullptr;
}

void BM_FindA(benchmark::State& state) {
    CAiReactionTables& tables = *g_rig->tables;
    const SAiSituationA& situation = g_rig->situation;
    for (auto _ : state) benchmark::DoNotOptimize(tables.FindA(kRow, situation));
}
BENCHMARK(BM_FindA)->Apply(FastestOfFive);

void BM_ScanByHand(benchmark::State& state) {
    const std::vector<SAiReactionEntryA>& entries = g_rig->byHand;
    const SAiSituationA& situation = g_rig->situation;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScanByHand(entries, situation));
        // Makes the compiler assume the entries may have changed, so it cannot reuse one scan's
        // result for the next iteration.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScanByHand)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the 64-entry row block could not be linked\n");
        return 1;
    }
    g_rig = &rig;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_rig = nullptr;
    reporter.PrintRatio("FindA over 64 entries / the same keys compared by hand (want <= 2)",
                        "BM_FindA/repeats:5", "BM_ScanByHand/repeats:5");
    benchmark::Shutdown();
    return 0;
}
