// Height-field images ("HVPN"): what loads answers height and normal queries inside, on and beyond its
// borders, and is released again.
#include <cstdlib>
#include <memory>

#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/scene/height_field.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/height_field_writer.h"

namespace {

// Feeds arbitrary bytes to the height-field loader through an in-memory stream and queries any
// field that comes back at five points. The heights and normals are thrown away, since the queries
// only have to run without a fault. The heap is made on the first call and shared by later runs,
// so a field left unreleased would still hold memory when the next input is loaded.
zuno::IMemoryAllocator* Heap() {
    static zuno::IMemoryAllocator* heap = [] {
        constexpr std::int64_t kArena = 16 << 20;
        static std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
        if (system == nullptr) std::abort();
        return system->GetAllocator();
    }();
    return heap;
}

std::vector<fuzz::Bytes> Seeds() {
    content::SHeightFieldImage ridge;
    ridge.cellsX = 3;
    ridge.cellsZ = 2;
    ridge.minHeight = -10.0f;
    ridge.maxHeight = 500.0f;
    // One value for each cell corner: 3 by 2 cells have 4 * 3 = 12 corners.
    ridge.heights = {0, 900000, 0, 5, 400000, 8000000, 0, 70, 16777215, 1, 2, 3};
    ridge.flags = {1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0};
    return {content::WriteHeightField({}), content::WriteHeightField(ridge)};
}

void Run(fuzz::Input input) {
    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    zuno::CHeightField* field = zuno::LoadHeightField(&stream, Heap());
    if (field == nullptr) return;
    const float extentX = field->GetExtentX();
    const float extentZ = field->GetExtentZ();
    // With extents of 100 by 200 the last three points are (37, 122), (-50, 500) and (300, -1), so
    // each axis is left on both sides.
    const float points[][2] = {{0, 0},
                               {extentX, extentZ},
                               {extentX * 0.37f, extentZ * 0.61f},
                               {-extentX * 0.5f, extentZ * 2.5f},
                               {extentX * 3.0f, -1.0f}};
    for (const auto& point : points) {
        float normal[4];
        field->GetHeight(point[0], point[1]);
        field->GetHeightAndNormal(point[0], point[1], normal);
    }
    field->Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(height_field, Seeds, Run)
