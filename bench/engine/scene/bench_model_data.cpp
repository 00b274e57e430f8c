// A 20 MB model, 16 MB of vertex data and 4 MB of indices, read from memory by CreateModelData (its block,
// buffer creation, the copies into the locked buffers and the release) against creating the same two
// buffers on the stand-in device and copying the bytes into them locked.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/scene/model_data.h"
#include "platform/d3d9/d3d9.h"
#include "tools/content/model_writer.h"

namespace {

constexpr std::uint32_t kStride = 32;
constexpr std::uint32_t kVertices = 1u << 19;  // 16 MB
constexpr std::uint32_t kIndices = 1u << 20;   // 4 MB of 32-bit indices

// Starts from the sample model and swaps in large buffers. The layout, index width and draw range
// are replaced with them so that they describe the new data. It is built once, as filling 20 MB is
// slow, and both benchmarks read the same bytes.
const content::SModelContent& BigModel() {
    static const content::SModelContent model = [] {
        content::SModelContent content = content::SampleModelContent();
        content::SModelVertexBuffer& vertices = content.geometry.vertexBuffers[0];
        vertices.stride = kStride;
        vertices.data.resize(std::size_t{kStride} * kVertices);
        for (std::size_t i = 0; i < vertices.data.size(); ++i)
            vertices.data[i] = static_cast<std::uint8_t>(i * 7);
        content.geometry.layouts[0].elements = {{0, 0, 3, 0, 0}, {0, 16, 3, 3, 0}};
        content::SModelIndexBuffer& indices = content.geometry.indexBuffers[0];
        indices.bitsPerIndex = 32;
        indices.indices.resize(kIndices);
        // Wraps so that no index reaches kVertices: index 524,288 becomes 0 again. With twice as
        // many indices as vertices, each vertex is used exactly twice.
        for (std::uint32_t i = 0; i < kIndices; ++i) indices.indices[i] = i % kVertices;
        // Carries the vertex and index counts, so it must change together with the buffer sizes.
        content.geometry.submeshes[0].drawRanges[0] = {3, 0, kVertices, 0, kIndices};
        return content;
    }();
    return model;
}

void BM_MemcpyIntoLockedBuffers(benchmark::State& state) {
    const content::SModelContent& model = BigModel();
    const std::vector<std::uint8_t>& vertices = model.geometry.vertexBuffers[0].data;
    const std::vector<std::uint32_t>& indices = model.geometry.indexBuffers[0].indices;
    const CEngineRig rig(640, 480, 1);
    zuno::CDX9GraphicsDevice* device = rig.Device();
    // SkipWithError marks the run as failed but does not leave the function, so the loop tests the
    // pointer again before using it.
    if (device == nullptr) state.SkipWithError("no device");
    for (auto _ : state) {
        if (device == nullptr) break;
        // Creation and release are part of the timed work, because CreateModelData and its model's
        // release do the same on the other side.
        zuno::CDX9VertexStream* vertexStream =
            device->CreateVertexStream(nullptr, static_cast<std::uint32_t>(vertices.size()), 0);
        zuno::CDX9IndexStream* indexStream = device->CreateIndexStream(nullptr, kIndices * 4, 2, 0, 0);
        void* data = nullptr;
        vertexStream->Lock(&data, 1);
        std::memcpy(data, vertices.data(), vertices.size());
        vertexStream->GetBuffer()->Unlock();
        // The same pointer variable now receives the index buffer's address, so the vertex copy
        // has to be finished before this call.
        indexStream->Lock(&data, 0);
        std::memcpy(data, indices.data(), std::size_t{kIndices} * 4);
        indexStream->GetBuffer()->Unlock();
        vertexStream->Release();
        indexStream->Release();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * (vertices.size() + kIndices * 4ull)));
}
BENCHMARK(BM_MemcpyIntoLockedBuffers)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

void BM_CreateModelData(benchmark::State& state) {
    // The file image is written once, outside the timed loop, so only reading it is measured.
    const std::vector<std::uint8_t> file = content::WriteModel(content::ModelFileOf(BigModel()));
    const CEngineRig rig(640, 480, 1);
    zuno::CDX9GraphicsDevice* device = rig.Device();
    if (device == nullptr) state.SkipWithError("no device");
    for (auto _ : state) {
        if (device == nullptr) break;
        // A new stream for each iteration starts reading at the first byte again.
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        zuno::CModelData* model = zuno::CModelData::CreateModelData(&stream, device, nullptr, nullptr);
        if (model == nullptr) {
            state.SkipWithError("load failed");
            break;
        }
        // Releasing inside the loop puts the cost into the measured time and lets go of each model
        // before the next is created.
        model->Release();
    }
    // Counts the whole file, which holds more than the two buffers, so the byte rates of the two
    // benchmarks do not cover quite the same data.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_CreateModelData)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Speed ratio: the copies' time over the load's (at least 0.75 is the goal).
    return RunWithRatios(
        argc, argv,
        {{"CreateModelData speed / memcpy into locked buffers",
          "BM_MemcpyIntoLockedBuffers/repeats:5/real_time", "BM_CreateModelData/repeats:5/real_time"}});
}
