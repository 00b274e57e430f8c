// Size tables: the input read as a size table, each entry from before the first to past the count read back.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/size_table_writer.h"
#include "draw2d/canvas_2d.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteSizeTable({{48, 40}, {40, 48}, {8, 64}}), content::WriteSizeTable({})};
}

void Run(fuzz::Input input) {
    const auto size = static_cast<std::uint32_t>(input.size());
    for (std::int32_t index = -1; index < 8; ++index) {
        SSizeEntry entry{};
        const bool read = ReadSizeEntry(input.data(), size, index, &entry);
        if (!read && (entry.width != 0 || entry.height != 0)) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(size_table, Seeds, Run)
