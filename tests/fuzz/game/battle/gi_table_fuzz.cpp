// A stage's GI table file over any bytes, read both as a container of table resources and as one resource;
// every table that parses is applied, and the lists' counts never pass their capacity.
#include <cstdlib>

#include "game/battle/battle_setup_override.h"
#include "game/battle/gi_override_table.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/gi_table_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    using content::GiRecord;
    content::SGiTable first;
    first.identity = GiRecord(0, {1, 2});
    first.sections[3] = {GiRecord(kGiForcedField, {1}), GiRecord(kGiForcedEntry, {4}),
                         GiRecord(kGiSkipRandomEntries, {}), GiRecord(kGiScenarioFilter, {3})};
    first.sections[4] = {GiRecord(kGiForcedCharacter, {10, 1, 1}), GiRecord(kGiExcludedCharacter, {12, 0}),
                         GiRecord(kGiSideFlag, {1}), GiRecord(kGiExclusionRow, {5, 2})};
    content::SGiTable second;
    second.sections[3] = {GiRecord(kGiForcedScenario, {70})};
    return {content::WriteGiTableFile({first, second}), content::WriteGiTableResource(first), fuzz::Bytes(3)};
}

void Run(fuzz::Input input) {
    for (bool single : {false, true}) {
        fuzz::Bytes image(input.begin(), input.end());
        CGiOverrideTable set;
        ReadGiTableImage(set, image.data(), static_cast<std::uint32_t>(image.size()), single);
        if (GiOverrideLists.forcedCount > SGiOverrideLists::kListCapacity ||
            GiOverrideLists.excludedCount > SGiOverrideLists::kListCapacity)
            std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(gi_table, Seeds, Run)
