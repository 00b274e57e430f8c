// Panel-art layouts: the input read as the panel transition's layout, each entry from before the first to
// past the count read back.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/texture_set_layout_writer.h"
#include "ui/fx/screen_panel_transition.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::BuildTextureSetLayout({{0, 0, 160, 90, 0}, {0, 96, 148, 48, 0}, {0, 160, 236, 24, 0}},
                                           false),
            content::BuildTextureSetLayout({{1, 2, 3, 4, 5}}, true),
            content::BuildTextureSetLayout({}, false)};
}

void Run(fuzz::Input input) {
    const auto size = static_cast<std::uint32_t>(input.size());
    CheckPanelArtLayout(input.data(), size);
    for (std::int32_t index = -1; index < 8; ++index) {
        std::int32_t box[4] = {1, 1, 1, 1};
        const bool read = ReadPanelArtEntry(input.data(), size, index, box);
        if (!read && (box[0] != 0 || box[1] != 0 || box[2] != 0 || box[3] != 0)) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(panel_art, Seeds, Run)
