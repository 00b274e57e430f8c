// The type switch reader over any file image, into a condition-sized and an action-sized table: an accepted
// image holds every record it counts, a refused one leaves its table all off.
#include <cstdlib>

#include "game/event/event_type_table.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/type_switch_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteAllOnTypeSwitchFile(85), content::WriteAllOnTypeSwitchFile(215),
            content::WriteTypeSwitchFile(fuzz::Bytes{1, 0, 2}), fuzz::Bytes(3)};
}

void Run(fuzz::Input input) {
    const fuzz::Bytes image(input.begin(), input.end());
    for (const std::uint32_t types :
         {STypeSwitchFileLayout::kConditionTypes, STypeSwitchFileLayout::kActionTypes}) {
        fuzz::Bytes table(types, 0xEE);
        const int loaded =
            ReadTypeSwitches(image.data(), static_cast<std::uint32_t>(image.size()), table.data(), types);
        for (const std::uint8_t value : table) {
            if (loaded == 0 && value != 0) std::abort();
        }
        if (loaded != 0 && image.size() < STypeSwitchFileLayout::kRecords) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(type_switch, Seeds, Run)
