// The UI colour table: the input read as a colour table file, then every colour read back.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/ui_color_table_writer.h"
#include "draw2d/text/ui_color_table.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteUiColorTable(content::SampleUiColors()),
            content::WriteUiColorTable({{1, 2, 3, 4}, {5, 6, 7, 8}})};
}

void Run(fuzz::Input input) {
    ReadUiColorTable(input.data(), static_cast<std::uint32_t>(input.size()));
    unsigned sum = 0;
    for (const auto& colour : UiColorTable) sum += colour[0] + colour[1] + colour[2] + colour[3];
    if (sum > kUiColorTableBytes * 255u) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ui_color_table, Seeds, Run)
