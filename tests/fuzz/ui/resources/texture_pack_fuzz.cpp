// Texture packs: the input read as a pack, then every item it accepted read through to its last byte.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/texture_pack_writer.h"
#include "ui/resources/texture_pack.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteTexturePack({{1, 2, 3}, {4}}), content::WriteTexturePack({{7}}),
            content::WriteTexturePack({})};
}

void Run(fuzz::Input input) {
    CTexturePack pack;
    if (pack.Read(input.data(), static_cast<std::uint32_t>(input.size())) == 0) return;
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < pack.GetCount(); ++i) {
        const CTexturePack::SItem item = pack.GetItem(i);
        if (item.size == 0) std::abort();
        total += item.size + item.data[item.size - 1] * 0u;
    }
    if (total > input.size()) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(texture_pack, Seeds, Run)
