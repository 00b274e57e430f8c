/*
 * Turns a list of switch bytes into a counted file of fixed-size records, with a shortcut for the
 * case where all are on.
 */
#include "tools/content/type_switch_writer.h"

#include "game/event/type_switch_format.h"

namespace content {

std::vector<std::uint8_t> WriteTypeSwitchFile(std::span<const std::uint8_t> switches) {
    using Layout = STypeSwitchFileLayout;
    const auto count = static_cast<std::uint32_t>(switches.size());
    std::vector<std::uint8_t> file(Layout::kRecords + count * Layout::kRecordBytes, 0);
    for (std::uint32_t i = 0; i < 4; ++i)
        file[Layout::kCount + i] = static_cast<std::uint8_t>(count >> (8 * i));
    // The type number is the record's position and is not stored, so the order of the input
    // decides which type a switch belongs to.
    for (std::uint32_t type = 0; type < count; ++type)
        file[Layout::kRecords + type * Layout::kRecordBytes + Layout::kSwitch] = switches[type];
    return file;
}

std::vector<std::uint8_t> WriteAllOnTypeSwitchFile(std::uint32_t types) {
    const std::vector<std::uint8_t> switches(types, STypeSwitchFileLayout::kOn);
    return WriteTypeSwitchFile(switches);
}

}  // namespace content
