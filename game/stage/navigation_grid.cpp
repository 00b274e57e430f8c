#include "game/stage/navigation_grid.h"

#include <cstring>

#include "app/game_object.h"
#include "app/math/byte_reader.h"
#include "game/seams/seam_log.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_main_data_format.h"

CNavigationGrid* CNavigationGrid::Create(const std::uint8_t* section, std::uint32_t size,
                                         CStageManager* /*manager*/, zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CNavigationGrid::Create");
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    if (section != nullptr) {
        CStageImageSectionTable table;
        std::uint32_t headerSize = 0;
        const std::uint8_t* header = table.Read(section, size) ? table.GetSection(0, &headerSize) : nullptr;
        if (header == nullptr || headerSize < SStageNavigationHeaderLayout::kBytes) return nullptr;
        const std::uint8_t x0 = header[SStageNavigationHeaderLayout::kX0Byte];
        const std::uint8_t z0 = header[SStageNavigationHeaderLayout::kZ0Byte];
        const std::uint8_t x1 = header[SStageNavigationHeaderLayout::kX1Byte];
        const std::uint8_t z1 = header[SStageNavigationHeaderLayout::kZ1Byte];
        if (x1 < x0 || z1 < z0) return nullptr;
        width = static_cast<std::uint8_t>(x1 - x0);
        height = static_cast<std::uint8_t>(z1 - z0);
    }
    CNavigationGrid* grid = NewGameObject<CNavigationGrid>(allocator);
    if (grid == nullptr) return nullptr;
    grid->allocator = allocator;
    grid->width = width;
    grid->height = height;
    return grid;
}

void CNavigationGrid::Release() {
    DeleteGameObject(this, allocator);
}

void CNavigationGrid::UpdateGates() {
    RecordSeamCall("CNavigationGrid::UpdateGates");
}

void CNavigationGrid::Clear() {
    gateWord = 0;
}

std::uint8_t* CNavigationGrid::SaveState(std::uint8_t* buffer) const {
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, &gateWord, sizeof(gateWord));
    return buffer + sizeof(gateWord);
}

const std::uint8_t* CNavigationGrid::RestoreState(const std::uint8_t* buffer, const std::uint8_t* end) {
    if (buffer == nullptr || end < buffer || end - buffer < 4) return nullptr;
    gateWord = zuno::LoadU32(buffer);
    return buffer + 4;
}

std::uint16_t CNavigationGrid::GetAreaMask(std::uint32_t x, std::uint32_t z) const {
    if (areaMasks == nullptr || x >= width || z >= height) return 0;
    return areaMasks[z * width + x];
}
