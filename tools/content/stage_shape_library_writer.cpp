/*
 * Serialises a two-layer library of box shapes as a section file with one section per layer.
 * WriteLayer emits a list count, a table with one size per list, and then the lists themselves,
 * each an optional header followed by its boxes. The table is reserved first and filled in as each
 * list is finished, since a list's size is known only then.
 */
#include "tools/content/stage_shape_library_writer.h"

#include <cstring>

#include "game/stage/stage_object_lists_format.h"
#include "tools/content/stage_file_writer.h"

namespace content {

namespace {

using L = SStageShapeLibraryLayout;

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Stores both corners as four floats, the fourth being 1.0, which makes eight 32-bit values for
// one box.
void AppendBox(std::vector<std::uint8_t>& out, const SStageShapeBox& box) {
    const float values[8] = {box.min[0], box.min[1], box.min[2], 1.0f,
                             box.max[0], box.max[1], box.max[2], 1.0f};
    const std::size_t at = out.size();
    out.resize(at + L::kShapeBytes);
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof(bits));
        PutU32(out, at + 4 * i, bits);
    }
}

std::vector<std::uint8_t> WriteLayer(const std::vector<SStageShapeListFile>& lists) {
    const auto count = static_cast<std::uint32_t>(lists.size());
    std::vector<std::uint8_t> out(L::ListsStart(count), 0);
    PutU32(out, 0, count);
    for (std::uint32_t j = 0; j < count; ++j) {
        const SStageShapeListFile& list = lists[j];
        const std::size_t start = out.size();
        // The header is left out for an empty list and for a bare list of exactly one shape. A
        // list marked bare that holds two shapes still gets one, since the count and kinds are
        // needed there.
        if (!(list.bare && list.shapes.size() == 1) && !list.shapes.empty()) {
            out.resize(start + L::kHeaderBytes, 0);
            out[start] = static_cast<std::uint8_t>(list.shapes.size());
            for (std::size_t s = 0; s < list.shapes.size() && s < L::kMaxHeaderShapes; ++s)
                out[start + 1 + s] = list.shapes[s].kind;
        }
        for (const SStageShapeBox& box : list.shapes) AppendBox(out, box);
        // The table holds byte sizes, not offsets, so a list's position is the sum of the sizes
        // before it. An empty list records 0.
        PutU32(out, 4 + 4 * j, static_cast<std::uint32_t>(out.size() - start));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> WriteStageShapeLibrary(const SStageShapeLibraryFile& file) {
    return WriteSectionFile({WriteLayer(file.layers[0]), WriteLayer(file.layers[1])});
}

}  // namespace content
