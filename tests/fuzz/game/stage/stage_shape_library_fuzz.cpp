// Stage shape library: the input is section 5's entry 4; every list, header and shape the load keeps is read
// whole.
#include "app/memory_pools.h"
#include "game/stage/stage_shape_library.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_shape_library_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile float g_checksum;

// The first seed uses both layers, with layer 0 holding a one-shape list, a two-shape list and an
// empty one. The second fills layer 0 alone and leaves layer 1 at its default.
std::vector<fuzz::Bytes> Seeds() {
    content::SStageShapeLibraryFile file;
    const content::SStageShapeBox slope{2, {0, 0, 0}, {10, 5, 10}};
    const content::SStageShapeBox top{4, {-5, 0, -5}, {5, 20, 5}};
    file.layers[0] = {{{top}, true}, {{slope, top}, false}, {}};
    file.layers[1] = {{{slope}, false}};
    content::SStageShapeLibraryFile oneLayer;
    oneLayer.layers[0] = {{{top, top, top}, false}};
    return {content::WriteStageShapeLibrary(file), content::WriteStageShapeLibrary(oneLayer)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    CStageShapeLibrary* library =
        CStageShapeLibrary::Create(input.data(), static_cast<std::uint32_t>(input.size()), GetPool(1));
    if (library == nullptr) return;
    float sum = 0.0f;
    for (std::uint32_t layer = 0; layer < CStageShapeLibrary::kLayers; ++layer) {
        // The bound is inclusive, so a count of 3 asks for ids 0, 1, 2 and 3. GetList may answer
        // null for an id, and such ids are skipped rather than ending the layer.
        for (std::uint32_t id = 0; id <= library->counts[layer]; ++id) {
            const StageShapeList* list = library->GetList(layer, static_cast<std::uint16_t>(id));
            if (list == nullptr) continue;
            // Element 0 of the header is the number of shapes and bounds the next loop. Elements 1
            // to 15 are only summed, which is why k starts at 1.
            for (std::uint32_t k = 1; k < 16; ++k) sum += list->header[k];
            for (std::uint32_t s = 0; s < list->header[0]; ++s)
                sum += list->shapes[s].y1 - list->shapes[s].z0;
        }
    }
    library->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_shape_library, Seeds, Run)
