// Loading a 64 KB effect mesh file (head, geometry records with their declarations and streams made and
// filled on the stand-in device, parts checked) against creating the same vertex and index streams on the
// device straight from the same bytes.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/effect/effect_mesh_container.h"
#include "tools/content/effect_mesh_writer.h"

namespace {

// Times the loading of a generated effect mesh file against creating just its vertex and index
// streams from the same data. The geometries are made once; the file is written from them and the
// baseline reads them directly, so both sides hand the device equal bytes. Both also share one
// static device, which main checks before any benchmark runs. Creation and release are timed
// together on both sides, and main prints the baseline's time over the load's.
constexpr std::uint32_t kGeometries = 2;
constexpr std::uint32_t kVertices = 1400;  // of 20 bytes: position and texture coordinate
constexpr std::uint32_t kIndices = 2100;   // 16-bit
constexpr std::uint32_t kPartsPerGeometry = 4;

std::vector<content::EffectMeshGeometry>& Geometries() {
    static std::vector<content::EffectMeshGeometry> geometries = [] {
        std::vector<content::EffectMeshGeometry> made;
        for (std::uint32_t g = 0; g < kGeometries; ++g) {
            content::EffectMeshGeometry geometry;
            // The second element starts at byte 12, after the position, and its 8 bytes complete
            // the 20-byte vertex.
            geometry.elements = {{0, 2, 0, 0, 0}, {12, 1, 0, 5, 0}};
            geometry.vertexCount = kVertices;
            geometry.vertexSize = 20;
            // Each geometry has 28,000 vertex bytes and 4,200 index bytes, so the two hold 64,400
            // bytes, which makes up nearly all of the file.
            geometry.vertices.resize(kVertices * 20);
            for (std::size_t i = 0; i < geometry.vertices.size(); ++i)
                geometry.vertices[i] = static_cast<std::uint8_t>(i * 7 + g);
            geometry.indexCount = kIndices;
            geometry.indices.resize(kIndices * 2);
            for (std::uint32_t i = 0; i < kIndices; ++i) {
                // The remainder keeps each index below the vertex count: i = 107 gives 1391, and i
                // = 108 wraps from 1404 to 4.
                const std::uint32_t v = (i * 13) % kVertices;
                // Indices are stored low byte first: 1391 is 0x056F, stored as 6F and then 05.
                geometry.indices[2 * i] = static_cast<std::uint8_t>(v);
                geometry.indices[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            made.push_back(geometry);
        }
        return made;
    }();
    return geometries;
}

const std::vector<std::uint8_t>& File() {
    static const std::vector<std::uint8_t> file = [] {
        content::EffectMeshWriter writer;
        for (const content::EffectMeshGeometry& geometry : Geometries()) writer.Geometry(geometry);
        // Parts are written after the geometries and refer to them by number, in the order in
        // which they were added.
        for (std::uint32_t g = 0; g < kGeometries; ++g) {
            for (std::uint32_t p = 0; p < kPartsPerGeometry; ++p) {
                content::EffectMeshPart part;
                part.geometry = g;
                part.vertexCount = kVertices;
                // Multiplying before dividing gives starts of 0, 525, 1050 and 1575. Each part has
                // 525 indices, a whole 175 triangles, and together they cover all 2,100.
                part.firstIndex = static_cast<std::uint16_t>(p * kIndices / kPartsPerGeometry);
                part.indexCount = kIndices / kPartsPerGeometry;
                writer.Part(part);
            }
        }
        return writer.Build();
    }();
    return file;
}

// Main makes the first call, so the device is created outside the timed loops.
CEngineRig& Rig() {
    static CEngineRig rig(64, 64, 1);
    return rig;
}

void BM_Load_EffectMesh64K(benchmark::State& state) {
    zuno::CDX9GraphicsDevice* device = Rig().Device();
    const std::vector<std::uint8_t>& file = File();
    for (auto _ : state) {
        // A new stream in each pass starts reading at the beginning of the file; the bytes stay in
        // the static vector.
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        zuno::CEffectMeshContainer* container =
            zuno::CEffectMeshContainer::CreateEffectMeshContainer(device, &stream, nullptr);
        // With no container there is nothing to release, so the loop can be left directly.
        if (container == nullptr) {
            state.SkipWithError("the mesh did not load");
            break;
        }
        benchmark::DoNotOptimize(container);
        // The release is inside the loop, so its cost is part of the load, and containers don't
        // pile up over the iterations.
        container->Release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Load_EffectMesh64K)->Apply(FastestOfFive);

void BM_Load_CopyIntoStreams(benchmark::State& state) {
    zuno::CDX9GraphicsDevice* device = Rig().Device();
    const std::vector<content::EffectMeshGeometry>& geometries = Geometries();
    for (auto _ : state) {
        for (const content::EffectMeshGeometry& geometry : geometries) {
            zuno::CDX9VertexStream* vertices = device->CreateVertexStream(
                geometry.vertices.data(), static_cast<std::uint32_t>(geometry.vertices.size()), 0);
            zuno::CDX9IndexStream* indices = device->CreateIndexStream(
                geometry.indices.data(), static_cast<std::uint32_t>(geometry.indices.size()), 1, 0, 0);
            if (vertices == nullptr || indices == nullptr) {
                state.SkipWithError("no streams");
                break;
            }
            benchmark::DoNotOptimize(vertices);
            benchmark::DoNotOptimize(indices);
            // Released in each pass, as the load does with its container, so both times include
            // giving the streams back.
            vertices->Release();
            indices->Release();
        }
    }
    // Uses the size of the whole file, like the load, so the two rates are based on the same
    // number of bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * File().size()));
}
BENCHMARK(BM_Load_CopyIntoStreams)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Neither benchmark tests the device for null, so the program stops here when there is none.
    if (Rig().Device() == nullptr) return 1;
    return RunWithRatios(
        argc, argv,
        {{"load of a 64 KB effect mesh throughput / creating its streams from the same bytes "
          "(want >= 0.5)",
          "BM_Load_CopyIntoStreams/repeats:5", "BM_Load_EffectMesh64K/repeats:5"}});
}
