// A bank header's cue table: the input's parts are the header payload and the list of cue ids to keep;
// every cue's priority is read, then the table is reduced in place against a data payload of 4 KiB.
#include <cstdint>
#include <vector>

#include "game/sound/music/bank_cue_table.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/se_bank_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::SSeBankContent bank;
    for (std::uint32_t i = 0; i < 4; ++i) {
        content::SSeCueContent cue;
        cue.priority = static_cast<std::uint8_t>(i * 10);
        content::SSeTrackContent track;
        track.dataOffset = i * 64;
        track.dataSize = 40 + i;
        cue.tracks = {track, track};
        if (i == 2) {
            cue.flags = kSeCueTrackLayout | kSeCueSelectTracks;
            cue.tracks[1].dataOffset = 8;
        }
        bank.cues.push_back(cue);
    }
    content::SSeCueContent absent;
    absent.present = false;
    bank.cues.push_back(absent);
    return {fuzz::JoinParts({content::WriteSeBank(bank).header, {0, 2, 3, 4, 200}})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    // Exactly the input's bytes, so that a read past them is caught.
    std::vector<std::uint8_t> header(parts[0].begin(), parts[0].end());
    const std::vector<std::uint8_t> ids(parts[1].begin(), parts[1].end());
    const auto size = static_cast<std::uint32_t>(header.size());
    for (std::uint32_t cue = 0; cue < 130; ++cue) GetCuePriority(header.data(), size, cue);
    SBankCopyRecord records[kMaxBankCopyRecords];
    std::uint32_t packed = 0;
    const int count = SelectBankCues(static_cast<std::int32_t>(ids.size()), ids.data(), header.data(), size,
                                     4096, records, &packed);
    if (count > kMaxBankCopyRecords) __builtin_trap();
    for (int i = 0; i < count; ++i) {
        if (records[i].packedPosition + std::uint64_t{records[i].size} > packed ||
            records[i].sourcePosition + std::uint64_t{records[i].size} > 4096)
            __builtin_trap();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(bank_cue_table, Seeds, Run)
