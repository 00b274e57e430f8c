// An AI reaction list-B set: a shared file and the row's own file, linked into one row and searched.
#include "tests/fuzz/game/roster/ai_reaction_harness.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return roster_fuzz::ListSeeds<content::SAiListBEntry>(
        [](const std::vector<content::SAiListBEntry>& entries) { return content::WriteAiListB(entries); });
}

void Run(fuzz::Input input) {
    roster_fuzz::LinkAndSearch(input, &CAiReactionTables::LinkListB, &CAiReactionTables::FindB);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ai_list_b, Seeds, Run)
