// Effect mesh files ("ME1G"): whatever bytes come are loaded as a mesh container onto the headless device
// from a byte-array stream, every part's range is read back against its geometry's streams, and the container
// is released. Nothing may read outside the file or the streams, and the heap must end where it began.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_mesh_container.h"
#include "tests/fuzz/support/fuzz_engine.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/effect_mesh_writer.h"
#include "tools/content/sample_effect_mesh.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    using namespace content;
    const EffectMeshGeometry triangle = PositionMeshGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    EffectMeshGeometry wide = triangle;
    wide.indexFormat = 2;
    wide.indexCount = 1;
    wide.indices = {2, 0, 0, 0, 1, 0, 0, 0};  // two 32-bit indices, one stated
    EffectMeshPart strip = WholeMeshPart(0, triangle);
    strip.primitiveType = 4;
    strip.lowestVertex = 1;
    strip.vertexCount = 2;
    strip.firstIndex = 1;
    strip.indexCount = 2;
    return {
        BuildSampleEffectMesh(),
        EffectMeshWriter().Build(),
        EffectMeshWriter().Geometry(triangle).Geometry(wide).Part(strip).Part(WholeMeshPart(1, wide)).Build(),
    };
}

void Run(fuzz::Input input) {
    static std::vector<std::uint8_t> buffer(8 << 20);
    static zuno::CMemoryAllocator heap;
    heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);
    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    zuno::CEffectMeshContainer* container =
        zuno::CEffectMeshContainer::CreateEffectMeshContainer(fuzz::EngineDevice(), &stream, &heap);
    if (container != nullptr) {
        for (std::uint32_t i = 0; i < container->GetPartCount(); ++i) {
            const zuno::S_EFFECT_MESH_PART* part = container->GetPart(i);
            const zuno::S_EFFECT_MESH_GEOMETRY* g = part->geometry;
            if (std::uint64_t{part->lowestVertex} + part->vertexCount >
                    g->vertexStream->GetSize() / g->stride ||
                std::uint64_t{part->firstIndex} + part->indexCount > g->indexStream->GetIndexCount())
                std::abort();
        }
        container->Release();
    }
    if (heap.BytesInUse() != 0) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(effect_mesh, Seeds, Run)
