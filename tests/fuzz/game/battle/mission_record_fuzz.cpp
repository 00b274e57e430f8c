// A mission data file over any bytes, read as the battle set-up builder reads its officer records into a
// record block, then resolved and searched as the builder does: no record count passes its list's capacity.
#include <cstdlib>
#include <memory>

#include "game/battle/battle_setup_builder.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/mission_file_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::SMissionFileContent mission;
    content::SMissionOfficerContent leader;
    leader.character = kPlaceholderOfficer;
    leader.side = 12;
    content::SMissionOfficerContent other;
    other.subKey = 3;
    other.character = kPlaceholderOfficer;
    content::SMissionOfficerContent named;
    named.subKey = 2;
    named.character = 12;
    content::SMissionOfficerContent special;
    special.subKey = 4;
    special.character = kSideSpecialOfficer;
    mission.setup.officers = {leader, other, named, special};
    return {content::WriteMissionFile(mission), content::WriteMissionFile({}), fuzz::Bytes(6)};
}

void Run(fuzz::Input input) {
    fuzz::Bytes image(input.begin(), input.end());
    auto builder = std::make_unique<CBattleSetupBuilder>();
    builder->blockCount = 1;
    ReadMissionRecordBlock(builder->recordBlocks[0], image.data(), static_cast<std::uint32_t>(image.size()));
    const StageRecordBlock& block = builder->recordBlocks[0];
    for (std::uint32_t list = 0; list < StageRecordBlock::kLists; ++list)
        if (block.counts[list] > StageRecordBlock::kCapacities[list]) std::abort();
    builder->ResolvePlaceholders();
    builder->UsesCharacterEntry(0);
    for (std::uint32_t side = 0; side < CBattleSetupBuilder::kSides; ++side) builder->HasSpecialOfficer(side);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(mission_record, Seeds, Run)
