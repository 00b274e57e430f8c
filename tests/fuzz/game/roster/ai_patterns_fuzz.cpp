// The AI surround patterns: the file read into the pattern list and walked in list order.
#include "tests/fuzz/game/roster/ai_reaction_harness.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

// The input is linked into a fresh container, then fields of each pattern in the resulting list
// are added up, so a pattern lying outside valid memory is touched and noticed. The sum ends in a
// volatile, which keeps the compiler from dropping the work as unused.
volatile std::uint32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    content::SAiSurroundPattern ring;
    ring.maxOrders = 4;
    ring.spreadCount = 3;
    ring.minDistance = 200;
    ring.rules[0] = {4, 60, 0};
    ring.rules[1] = {1, 40, 90};
    return {content::WriteAiSurroundPatterns({ring, content::SAiSurroundPattern()}),
            content::WriteAiSurroundPatterns({ring}, 3)};
}

void Run(fuzz::Input input) {
    const auto tables = roster_fuzz::MakeTables();
    std::uint32_t sum = static_cast<std::uint32_t>(tables->LinkSurroundPatterns(input));
    for (const SAiSurroundPattern& pattern : tables->GetSurroundPatterns()) {
        // Rule 7 is read although the seeds set only rules 0 and 1, so the walk also reaches rules
        // left at their defaults.
        sum += pattern.number + pattern.maxOrders + static_cast<std::uint32_t>(pattern.chaseLimit) +
               pattern.rules[7].weight;
    }
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ai_patterns, Seeds, Run)
