// The voice index (file 12913): the input's parts are the index and the voice archive it places voices in;
// every id the index may name is looked up, and each voice found must lie inside the archive.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/sound/voice_index_format.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/voice_archive_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    const std::vector<fuzz::Bytes> payloads = {{1, 2, 3}, {}, {4, 5, 6, 7, 8}};
    const content::SVoiceArchiveFiles files = content::WriteVoiceArchive(payloads);
    return {fuzz::JoinParts({files.index, files.archive})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    const std::uint64_t archiveBytes = parts[1].size();
    const std::int32_t last = static_cast<std::int32_t>(GetVoiceCount(parts[0])) + 1;
    for (std::int32_t id = -1; id <= last; ++id) {
        SVoiceFileEntry entry;
        if (GetVoiceFileEntry(parts[0], id, archiveBytes, &entry) &&
            std::uint64_t{entry.offset} + entry.size > archiveBytes)
            std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(voice_index, Seeds, Run)
