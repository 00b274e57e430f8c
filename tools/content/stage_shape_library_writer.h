// Writes the shape library of a stage's section 5 (its entry 4).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace content {

// A box as the file stores it: {x0, y0, z0} and {x1, y1, z1} (the reader mirrors y and z).
struct SStageShapeBox {
    std::uint8_t kind = 4;
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

struct SStageShapeListFile {
    std::vector<SStageShapeBox> shapes;
    // A single shape written without a header (its kind is then flat top).
    bool bare = false;
};

struct SStageShapeLibraryFile {
    std::array<std::vector<SStageShapeListFile>, 2> layers;
};

std::vector<std::uint8_t> WriteStageShapeLibrary(const SStageShapeLibraryFile& file);

}  // namespace content
