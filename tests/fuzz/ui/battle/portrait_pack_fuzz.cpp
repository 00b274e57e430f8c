// The player panel's portrait pack: every image index the input's count names, and the ones past it, looked
// up; each image found must lie inside the input and be read through to its last byte.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/sample_hud.h"
#include "tools/content/texture_pack_writer.h"
#include "ui/battle/hud_player_panel.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::BuildPortraitPack(), content::WriteTexturePack({{1, 2}, {3}}),
            content::WriteTexturePack({})};
}

void Run(fuzz::Input input) {
    const auto size = static_cast<std::uint32_t>(input.size());
    const std::uint8_t* end = input.data() + input.size();
    std::uint32_t bytes = 0;
    for (std::int32_t k = -1; k < 40; ++k) {
        const CTexturePack::SItem image = FindPortraitImage(input.data(), size, k);
        if (image.data == nullptr) continue;
        if (k < 0 || image.size == 0 || image.data < input.data() || image.data + image.size > end)
            std::abort();
        bytes += image.data[image.size - 1];
    }
    if (bytes > 255u * 41u) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(portrait_pack, Seeds, Run)
