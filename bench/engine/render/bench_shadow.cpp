// The shadow mapper's hot paths against plain baselines in the same run:
// - the directional caster test over 5,000 boxes, against transforming each box's 8 corners by one matrix;
// - IntersectVolumes of a view frustum and a box, against clipping the box's edges against the frustum's
//   six planes by hand;
// and a count: a shadow pass of 5,000 casters of two models drawn through the mesh draw helpers binds
// geometry only where a reference walk over the same casters sees it change.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/render/mesh_draw_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_geometry.h"
#include "engine/render/shadow_mapper.h"
#include "engine/scene/model_data.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/model_writer.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr int kBoxes = 5000;

S_MATRIX44 Box(float half, float x, float y, float z) {
    // The first three rows are the box's half axes and the last row is its centre, so a half of
    // 0.5 gives a box one unit wide.
    return {{{half, 0, 0, 0}, {0, half, 0, 0}, {0, 0, half, 0}, {x, y, z, 1}}};
}

// Boxes over a 100 x 50 grid across the receivers, every fourth one far outside them.
std::vector<S_MATRIX44> CasterBoxes() {
    std::vector<S_MATRIX44> boxes;
    boxes.reserve(kBoxes);
    for (int i = 0; i < kBoxes; ++i) {
        // The low part of i picks one of 100 columns, x from -20 to 19.6, and i / 100 one of 50
        // rows, z from 0 to 39.2. Box 103 starts at x = -18.8, z = 0.8; as 103 % 4 is 3, it moves
        // to x = 481.2.
        const float x = static_cast<float>(i % 100) * 0.4f - 20.0f;
        const float z = static_cast<float>(i / 100) * 0.8f;
        boxes.push_back(Box(0.5f, i % 4 == 3 ? x + 500.0f : x, 2.0f, z));
    }
    return boxes;
}

// A viewer at (0, 10, -50) looking along +z over a 40 x 40 ground, a light straight down, focused.
bool Focus(zuno::CShadowMapper* mapper) {
    // The mapper keeps a pointer to this box after the function returns, so it has to be static.
    // Its half axes of 20, 1 and 20 around (0, -1, 20) put the top face at y = 0 and span z from 0
    // to 40.
    static const S_MATRIX44 ground = {{{20, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 20, 0}, {0, -1, 20, 1}}};
    zuno::S_CAMERA& camera = mapper->lightCamera;
    camera.eye = {0, 10, -50, 1};
    camera.target = {0, 10, 0, 1};
    camera.up = {0, 1, 0, 0};
    camera.nearClip = 1.0f;
    camera.farClip = 200.0f;
    camera.fieldOfView = 1.0471976f;
    camera.aspect = 16.0f / 9.0f;
    camera.view = zuno::IdentityMatrix44();
    camera.view.m[3][2] = 50.0f;
    mapper->lightType = 1;
    mapper->lightVector1 = {0, -1, 0, 0};
    mapper->receiverBoxes = &ground;
    mapper->receiverBoxCount = 1;
    // The light, camera and receivers are set before this point because ComputeFocusRegion works
    // from the mapper's state and takes no arguments. A false result is what BM_CasterTest reports
    // as having no receivers.
    mapper->ResetBounds();
    return mapper->ComputeFocusRegion();
}

void BM_TransformBoxCorners(benchmark::State& state) {
    const std::vector<S_MATRIX44> boxes = CasterBoxes();
    zuno::CShadowMapper mapper;
    Focus(&mapper);
    // The light matrix is read after Focus has run and copied once, so the loop times one matrix
    // product and eight corners for each box.
    const S_MATRIX44 light = mapper.lightView;
    S_VECTOR4 corners[8];
    for (auto _ : state) {
        for (const S_MATRIX44& box : boxes) {
            zuno::ComputeBoxCorners(zuno::ProductMatrix44(box, light), corners);
            // The next box overwrites corners, so the result is marked as used for each box;
            // otherwise the compiler could drop the work for all but the last.
            benchmark::DoNotOptimize(corners);
        }
    }
}
BENCHMARK(BM_TransformBoxCorners)->Apply(FastestOfFive);

void BM_CasterTest(benchmark::State& state) {
    const std::vector<S_MATRIX44> boxes = CasterBoxes();
    zuno::CShadowMapper mapper;
    if (!Focus(&mapper)) {
        state.SkipWithError("no receivers");
        return;
    }
    // The test function is fetched once, outside the timing. The loop then pays for an indirect
    // call per box, as a caller that holds on to the function would.
    const zuno::ShadowObjectTest caster = mapper.GetCasterTest(1, nullptr, kBoxes);
    for (auto _ : state) {
        // Summing the answers gives every call a result that is used, so none can be optimised
        // away.
        std::int32_t found = 0;
        for (const S_MATRIX44& box : boxes) found += caster(&mapper, &box);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CasterTest)->Apply(FastestOfFive);

zuno::S_CONVEX_VOLUME Frustum() {
    zuno::S_CONVEX_VOLUME volume{};
    // The three axes are passed as forward, up and right, and the last two values keep the 16:9
    // ratio of the camera in Focus (0.8 / 0.45).
    zuno::BuildFrustumVolume(&volume, {0, 10, -50, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1.0f, 200.0f,
                             0.8f, 0.45f);
    return volume;
}

// A box crossing the frustum's left and near planes.
const S_MATRIX44 kCrossingBox = Box(15.0f, -20.0f, 10.0f, -45.0f);

void BM_ClipEdgesByHand(benchmark::State& state) {
    const zuno::S_CONVEX_VOLUME frustum = Frustum();
    S_VECTOR4 corners[8];
    zuno::ComputeBoxCorners(kCrossingBox, corners);
    // The two corners of an edge differ in one bit of their index: bit 0 for the first four edges,
    // bit 1 for the next four, bit 2 for the rest. This depends on the order in which
    // ComputeBoxCorners writes the corners.
    static constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (auto _ : state) {
        zuno::S_POINT_SET out;
        out.count = 0;
        for (const auto& edge : kEdges) {
            const S_VECTOR4& a = corners[edge[0]];
            const S_VECTOR4& b = corners[edge[1]];
            // The part of the edge still inside runs from t0 to t1. Each plane can raise t0 or
            // lower t1, and the edge is gone once t0 passes t1.
            float t0 = 0.0f;
            float t1 = 1.0f;
            for (const S_VECTOR4& p : frustum.planes) {
                const float da = p.x * a.x + p.y * a.y + p.z * a.z + p.w;
                const float db = p.x * b.x + p.y * b.y + p.z * b.z + p.w;
                if (da < 0 && db < 0) {
                    // Both ends are behind this plane. A t0 of 2 is beyond any t1, which is at
                    // most 1, so the test after the loop drops the edge.
                    t0 = 2.0f;
                    break;
                }
                // The crossing point of edge and plane: da = -1 and db = 3 give t = 0.25, which
                // raises t0. When neither end is behind the plane t is not used, so equal
                // distances, which divide by zero, do no harm.
                const float t = da / (da - db);
                if (da < 0) t0 = t > t0 ? t : t0;
                if (db < 0) t1 = t < t1 ? t : t1;
            }
            // Room for both end points is checked before either is written. Points aren't merged,
            // so a box corner inside the frustum is written once for each of its three edges.
            if (t0 > t1 || out.count + 2 > zuno::S_POINT_SET::kCapacity) continue;
            for (const float t : {t0, t1}) {
                out.points[out.count++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                           1.0f};
            }
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ClipEdgesByHand)->Apply(FastestOfFive);

void BM_IntersectVolumes(benchmark::State& state) {
    const zuno::S_CONVEX_VOLUME frustum = Frustum();
    zuno::S_CONVEX_VOLUME box{};
    // Both volumes are built before the loop, as the corners are in BM_ClipEdgesByHand, so each
    // side times just the intersection.
    zuno::BuildBoxVolume(&box, kCrossingBox);
    for (auto _ : state) {
        zuno::S_POINT_SET out;
        zuno::IntersectVolumes(frustum, box, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IntersectVolumes)->Apply(FastestOfFive);

// ---- the redundant-call count ----

bool IsGeometryBind(const std::string& call) {
    // rfind with position 0 tests for a prefix. The bracket after SetStreamSource keeps
    // SetStreamSourceFreq calls out of the count.
    return call.rfind("SetVertexDeclaration", 0) == 0 || call.rfind("SetIndices", 0) == 0 ||
           call.rfind("SetStreamSource(", 0) == 0;
}

// The declaration, index buffer and stream of a set's first submesh.
struct SGeometry {
    const void* objects[3];
};
SGeometry GeometryOf(const zuno::S_MESH_SET& set) {
    const zuno::S_SUBMESH& submesh = *(*set.model->submeshes)[0];
    const zuno::S_VERTEX_LAYOUT& layout = *(*set.model->vertexLayouts)[submesh.layoutIndex];
    return {{layout.declaration, (*set.model->indexBuffers)[submesh.indexBufferIndex].stream,
             (*set.model->vertexBuffers)[layout.Buffers()[0]].stream}};
}

// Draws 5,000 casters, in runs of 1 to 7 of one of two models, and answers the geometry binds that reached
// the device beyond the changes a reference walk over the same casters counts; -1 when the rig does not
// come up.
long RedundantGeometryBinds() {
    CEngineRig engine{64, 64, 1};
    zuno::CDX9GraphicsDevice* device = engine.Device();
    if (device == nullptr) return -1;
    zuno::CShaderStateManager* manager =
        zuno::CShaderStateManager::CreateInstance(device, zuno::CDX9System::GetSystem()->GetAllocator());
    zuno::CShader shader;
    if (manager == nullptr ||
        !shader.Setup(device, zuno::CDX9System::GetSystem()->GetAllocator(), nullptr, nullptr, nullptr, 0,
                      nullptr, nullptr, nullptr, nullptr)) {
        return -1;
    }
    const std::vector<std::uint8_t> image = content::WriteSampleModel();
    zuno::CModelData* models[2] = {};
    // The same image is loaded twice to get two separate models. The reference walk compares
    // pointers, so anything the two happen to share counts as unchanged.
    for (zuno::CModelData*& model : models) {
        model = zuno::LoadModelDataFromMemory(image.data(), static_cast<std::uint32_t>(image.size()), nullptr);
        if (model == nullptr) return -1;
    }
    const zuno::S_MESH_MATERIAL material{};
    zuno::S_MESH_SET sets[2];
    for (int m = 0; m < 2; ++m) sets[m] = {models[m], &material, 1, nullptr, 0, nullptr, 0};
    long reference = 0;
    long binds = 0;
    {
        // The inner block ends the context's life before the models it draws are released.
        zuno::CMeshDrawContext context;
        const std::uint32_t submesh = 0;
        context.submeshes = &submesh;
        context.submeshCount = 1;
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        // Logging starts before the first draw and the reference starts from null pointers, so the
        // first binds are counted on both sides.
        d3d9::EnableCallLog(d3d, true);
        int current = -1;
        std::uint32_t random = 12345;
        SGeometry bound = {};
        for (int drawn = 0; drawn < kBoxes;) {
            // A fixed seed and unsigned wrap-around give the same runs every time. The first step
            // gives 3554416254; shifted right by 16 it is 54236, a multiple of 7, so the first run
            // is one caster long.
            random = random * 1103515245u + 12345u;
            // The first run uses model 0 and later runs alternate, so every new run changes the
            // model and the draws within a run share one.
            const int model = current < 0 ? 0 : 1 - current;
            const int run = 1 + static_cast<int>((random >> 16) % 7);
            current = model;
            const SGeometry next = GeometryOf(sets[model]);
            for (int k = 0; k < 3; ++k) reference += next.objects[k] != bound.objects[k] ? 1 : 0;
            bound = next;
            context.primarySet = context.secondarySet = &sets[model];
            // The inner loop also advances drawn and stops at kBoxes, which cuts the last run
            // short if needed.
            for (int i = 0; i < run && drawn < kBoxes; ++i, ++drawn) context.DrawWithShader(nullptr, &shader);
        }
        d3d9::EnableCallLog(d3d, false);
        for (const std::string& call : d3d9::TakeCallLog(d3d)) binds += IsGeometryBind(call) ? 1 : 0;
    }
    for (zuno::CModelData* model : models) model->Release();
    // These calls clear what the last draw left bound. The log is already off, so they aren't
    // counted as binds.
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    manager->Release();
    return binds - reference;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The tested code is named first here, so these ratios are its time over the baseline's and
    // lower is better.
    RunAndPrintRatios({{"caster test of 5,000 boxes / transforming their 8 corners by one matrix each (want <= 3)",
                        "BM_CasterTest/repeats:5", "BM_TransformBoxCorners/repeats:5"},
                       {"IntersectVolumes of a frustum and a box / clipping the box by hand (want <= 4)",
                        "BM_IntersectVolumes/repeats:5", "BM_ClipEdgesByHand/repeats:5"}});
    // The count runs after the benchmarks and outside their timing.
    std::printf("redundant geometry binds in a 5,000-caster shadow pass (want 0): %ld\n", RedundantGeometryBinds());
    benchmark::Shutdown();
    return 0;
}
