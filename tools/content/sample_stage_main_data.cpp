#include "tools/content/sample_stage.h"

#include "tools/content/stage_main_data_writer.h"

namespace content {

// A 2 x 2 navigation grid (5,000 units a side) of plain ground: the map cells are of region 1 with
// attribute 1 on the left half and region 2 with attribute 2 on the right; a flat height grid of 0.
std::vector<std::uint8_t> SampleStageMainData() {
    constexpr std::uint8_t kNavigationCells = 2;
    constexpr std::uint32_t kCellsPerNavigationCell = 5;
    constexpr std::uint32_t kCells = kNavigationCells * kCellsPerNavigationCell;
    constexpr std::uint32_t kObjectSubsections = 5;
    SStageMainData data;
    data.navigationWidth = kNavigationCells;
    data.navigationHeight = kNavigationCells;
    data.cells.resize(kCells * kCells);
    for (std::uint32_t z = 0; z < kCells; ++z) {
        for (std::uint32_t x = 0; x < kCells; ++x) {
            const auto half = static_cast<std::uint8_t>(x < kCells / 2 ? 1 : 2);
            data.cells[z * kCells + x] = {half, half, 0, 0};
        }
    }
    data.fieldWidth = static_cast<std::uint8_t>(kCells);
    data.fieldHeight = static_cast<std::uint8_t>(kCells);
    data.fieldCells.assign(kCells * kCells, 0);
    data.objectSubsections.resize(kObjectSubsections);
    data.hasHeightGrid = true;
    data.heightGrid.width = static_cast<std::uint16_t>(kCells);
    data.heightGrid.height = static_cast<std::uint16_t>(kCells);
    data.heightGrid.heights.assign((kCells + 1) * (kCells + 1), 0);
    return WriteStageMainData(data);
}

}  // namespace content
