// The display part tables over any file image: a whole image indexes every record it holds, a short one
// finds nothing, and no lookup reads outside the image.
#include <cstdlib>
#include <memory>

#include "game/render/display_part_tables.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/display_part_table_writer.h"

namespace {

using Layout = SDisplayPartTableLayout;

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteDisplayPartTables(content::SampleDisplayPartTables()),
            content::WriteDisplayPartTables({}), fuzz::Bytes(15)};
}

void Run(fuzz::Input input) {
    const fuzz::Bytes image(input.begin(), input.end());
    auto tables = std::make_unique<CDisplayPartTables>();
    const int read = tables->Parse(image.data(), static_cast<std::uint32_t>(image.size()));
    SDisplayPartTable table;
    for (std::int32_t id = -1; id <= Layout::kModelIdLimit; ++id) {
        const bool found = tables->Find(id, &table);
        if (found && (read == 0 || id < 0 || id >= Layout::kModelIdLimit)) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(display_part_tables, Seeds, Run)
