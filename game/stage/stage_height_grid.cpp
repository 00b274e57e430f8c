/*
 * Checks a nested section image and wraps it as a grid that points into the caller's bytes instead
 * of copying them. CreateStageHeightGrid makes its shape checks before it allocates, so a rejected
 * section leaves nothing to free. The record holds its allocator, and Release hands the memory
 * back through it.
 */
#include "game/stage/stage_height_grid.h"

#include <algorithm>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_main_data_format.h"

CStageHeightGrid* CreateStageHeightGrid(const std::uint8_t* section, std::uint32_t size,
                                        zuno::IMemoryAllocator* allocator) {
    using Layout = SStageHeightGridLayout;
    CStageImageSectionTable outer;
    if (allocator == nullptr || !outer.Read(section, size) || outer.GetCount() != Layout::kOuterCount) return nullptr;
    std::uint32_t innerSize = 0;
    const std::uint8_t* innerStart = outer.GetSection(0, &innerSize);
    CStageImageSectionTable inner;
    if (!inner.Read(innerStart, innerSize) || inner.GetCount() != Layout::kInnerCount) return nullptr;
    std::uint32_t headerSize = 0;
    std::uint32_t heightsSize = 0;
    std::uint32_t blockSize = 0;
    const std::uint8_t* header = inner.GetSection(Layout::kHeaderSection, &headerSize);
    const std::uint8_t* heights = inner.GetSection(Layout::kHeightsSection, &heightsSize);
    const std::uint8_t* block = inner.GetSection(Layout::kBlockSection, &blockSize);
    // Only the two sizes are required; the flags byte may lie past the end, which HeaderFlag tests
    // for itself.
    if (header == nullptr || headerSize < Layout::kHeightOffset + 2) return nullptr;
    const std::uint16_t width = zuno::LoadU16(header + Layout::kWidthOffset);
    const std::uint16_t height = zuno::LoadU16(header + Layout::kHeightOffset);
    // Widened to 64 bits because sizes of 65535 give 65536 x 65536 entries, one more than the
    // largest 32-bit value. A grid of 2 x 1 cells has 3 x 2 = 6 heights and needs 12 bytes.
    const std::uint64_t entries = (std::uint64_t{width} + 1) * (std::uint64_t{height} + 1);
    if (heights == nullptr || entries * 2 > heightsSize) return nullptr;
    static constexpr zuno::S_ALLOCATION_INFO kTag = {CStageHeightGrid::kAllocationTag, 0};
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageHeightGrid)), &kTag);
    if (memory == nullptr) return nullptr;
    auto* grid = ::new (memory) CStageHeightGrid();
    grid->allocator = allocator;
    grid->header = header;
    grid->headerSize = headerSize;
    grid->heights = heights;
    grid->block = blockSize != 0 ? block : nullptr;
    grid->width = width;
    grid->height = height;
    // The limits start reversed so that the first height sets both; even a 0 x 0 grid has one.
    std::int16_t low = 32767;
    std::int16_t high = -32768;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const auto value = static_cast<std::int16_t>(zuno::LoadU16(heights + 2 * i));
        low = std::min(low, value);
        high = std::max(high, value);
    }
    grid->minimumHeight = low;
    grid->maximumHeight = high;
    return grid;
}

void CStageHeightGrid::Release() {
    // Copied out first, since the member is gone once the destructor has run.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CStageHeightGrid();
    owner->Free(this);
}

bool CStageHeightGrid::HeaderFlag() const {
    return headerSize > SStageHeightGridLayout::kFlagsByte &&
           (header[SStageHeightGridLayout::kFlagsByte] & 1) != 0;
}
