// An AI reaction list-A set: a shared file and the row's own file, linked into one row and searched.
#include "tests/fuzz/game/roster/ai_reaction_harness.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return roster_fuzz::ListSeeds<content::SAiListAEntry>(
        [](const std::vector<content::SAiListAEntry>& entries) { return content::WriteAiListA(entries); });
}

void Run(fuzz::Input input) {
    roster_fuzz::LinkAndSearch(input, &CAiReactionTables::LinkListA, &CAiReactionTables::FindA);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ai_list_a, Seeds, Run)
