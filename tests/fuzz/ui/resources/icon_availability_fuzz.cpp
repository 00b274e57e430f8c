// Icon availability files: the input read as the character icon table's availability; a read that succeeds
// never marks a variant past the seventh.
#include <cstdlib>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/icon_availability_writer.h"
#include "ui/resources/character_icon_table.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteIconAvailability({0x01, 0x7F, 0x00, 0x24}), content::WriteIconAvailability({}),
            content::WriteIconAvailability(std::vector<std::uint8_t>(152, 0x03))};
}

void Run(fuzz::Input input) {
    static CCharacterIconTable table;
    if (table.ReadAvailability(input.data(), static_cast<std::uint32_t>(input.size())) == 0) return;
    for (const std::uint8_t mask : table.available) {
        if ((mask & 0x80) != 0) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(icon_availability, Seeds, Run)
