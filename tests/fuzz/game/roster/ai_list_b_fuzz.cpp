// An AI reaction list-B set: the input holds a shared file and the row's own file, linked into one row and
// searched.
#include <memory>

#include "game/roster/ai_reaction_tables.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

volatile std::uint32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    content::SAiListBEntry keyed;
    keyed.reactionKind = 2;
    keyed.minDistance = 10;
    keyed.maxDistance = 500;
    keyed.requiredBits = 0x01;
    const content::SAiListBEntry wildcard;
    return {fuzz::JoinParts({content::WriteAiListB({wildcard}), content::WriteAiListB({keyed, wildcard})}),
            fuzz::JoinParts({{}, content::WriteAiListB({keyed})})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    const auto tables = std::make_unique<CAiReactionTables>();
    const std::span<const std::uint8_t> shared[] = {parts[0]};
    const std::size_t sharedCount = parts[0].empty() ? 0 : 1;
    std::uint32_t sum = static_cast<std::uint32_t>(tables->LinkListB(0, {shared, sharedCount}, parts[1]));
    SAiSituationB situation;
    for (std::int32_t distance : {0, 100, 100000}) {
        situation.distance = distance;
        situation.bits = static_cast<std::uint32_t>(distance);
        if (const auto* found = tables->FindB(0, situation)) sum += found->number + found->choices[0].param;
    }
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ai_list_b, Seeds, Run)
