// The display list of a five-level terrain (341 nodes, leaves 100 wide over 1,600 x 1,600) seen from a
// corner, against a plain recursive walk over the same boxes with the same frustum test, distances and
// refinement. Building the list must allocate nothing.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/math_types.h"
#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/terrain.h"
#include "engine/scene/terrain_format.h"
#include "platform/d3d9/d3dx9_math.h"
#include "tools/content/terrain_writer.h"

namespace {

// Times the engine's display list against a hand-written walk of the same quadtree. FiveLevels
// describes the tree once; one benchmark writes it to bytes and loads it as a terrain, the other
// copies its nodes into plain records. Both use the same camera and detail value, and PlainPlanes
// turns that camera into world-space planes and a ground distance for the walk. Each benchmark
// reports its entry count as "listed", so the two results can be compared for equal work.
constexpr int kLevels = 5;
constexpr float kFinest = 100.0f;
constexpr float kDetail = 0.3f;
// More than the 1 + 4 + 16 + 64 + 256 = 341 nodes of the tree, so even a list of every node would
// fit.
constexpr int kCapacity = 512;

// Nodes level by level; node (i, j) of level l, l's first node at (4^l - 1) / 3, has its children at
// level l + 1 in the order (-x, -z), (+x, -z), (-x, +z), (+x, +z).
content::STerrainImage FiveLevels() {
    content::STerrainImage image;
    image.levels = kLevels;
    image.finestPatchSize = kFinest;
    image.vertexStride = 12;
    image.elements = {{0, 0, 2, 0, 0, 0}};
    image.layerSets.resize(1);
    image.batches.resize(1);
    image.vertexData.resize(12);
    image.indexData.resize(2);
    // 100 * 16 * 0.5 = 800, so the terrain runs from -800 to 800 in x and z.
    const float half = kFinest * static_cast<float>(1 << (kLevels - 1)) * 0.5f;
    int first = 0;
    for (int level = 0; level < kLevels; ++level) {
        const int side = 1 << level;
        // Half the width of a node: 800 at the root, 400 one level down and 50 at the leaves,
        // whose boxes are therefore 100 wide.
        const float extent = half / static_cast<float>(side);
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                content::STerrainNode node;
                // Centres lie at odd multiples of the half width from the low edge. On level 1
                // that is -800 + 400 = -400 and -800 + 1200 = 400.
                node.centre = {-half + extent * static_cast<float>(2 * i + 1), 0.0f,
                               -half + extent * static_cast<float>(2 * j + 1), 1.0f};
                node.halfExtents = {extent, 50.0f, extent};
                // Taken before the patch is added below, so node k always refers to patch k.
                node.patch = static_cast<std::uint32_t>(image.patches.size());
                if (level + 1 < kLevels) {
                    node.flags = zuno::STerrainNodeLayout::kFlagInner;
                    // The next level starts right after this level's side * side nodes: level 1
                    // starts at 1 and has 4 nodes, so level 2 starts at 5.
                    const int next = first + side * side;
                    for (int c = 0; c < 4; ++c) {
                        // The low bit of c steps in x and the high bit in z. For node (1, 0) of
                        // level 1 and c = 3 this gives column 3, row 1 of a level 4 wide, which is
                        // index 5 + 4 + 3 = 12.
                        const int ci = 2 * i + (c & 1);
                        const int cj = 2 * j + (c >> 1);
                        node.children[static_cast<std::size_t>(c)] = next + cj * 2 * side + ci;
                    }
                }
                image.nodes.push_back(node);
                content::STerrainPatch patch;
                patch.level = static_cast<std::uint8_t>(level);
                image.patches.push_back(patch);
            }
        }
        first += side * side;
    }
    return image;
}

// The eye is 200 outside the corner at (-800, -800) on both axes, 150 up, and looks at the middle.
// The view is right-handed, so visible points have negative view z, which sets the signs of the
// planes in PlainPlanes.
zuno::S_CAMERA CornerCamera() {
    zuno::S_CAMERA camera{};
    camera.eye = {-1000.0f, 150.0f, -1000.0f, 1.0f};
    const d3d9::D3DXVECTOR3 eye{camera.eye.x, camera.eye.y, camera.eye.z};
    const d3d9::D3DXVECTOR3 target{0.0f, 0.0f, 0.0f};
    const d3d9::D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
    d3d9::D3DXMatrixLookAtRH(reinterpret_cast<d3d9::D3DXMATRIX*>(&camera.view), &eye, &target, &up);
    camera.nearClip = 1.0f;
    camera.farClip = 20000.0f;
    camera.fieldOfView = 1.0f;
    camera.aspect = 16.0f / 9.0f;
    return camera;
}

const zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// ---- the baseline: the same tree as plain records, walked recursively ----

struct SPlainNode {
    float centre[3];
    // Half sizes, measured from the centre.
    float extent[3];
    int children[4];  // -1 for none
};

struct SPlainWalk {
    std::vector<SPlainNode> nodes;
    // Normals point into the frustum: a point is inside a plane when its signed distance is
    // positive.
    float planes[6][4];
    // A unit direction along the ground and an offset. Together they give the distance ahead of
    // the eye, ignoring height.
    float view[4];
    const void* listed[kCapacity];
    int count;

    // Tests the box corner lying furthest along each plane's normal; if even that is not in front,
    // the whole box is out. For the plane x > 0, a box centred at -100 with half size 50 reaches
    // -50 and is dropped. A box just past a frustum edge can still be kept.
    bool Outside(const SPlainNode& node) const {
        for (const auto& p : planes) {
            const float d = p[0] * node.centre[0] + p[1] * node.centre[1] + p[2] * node.centre[2] + p[3] +
                            std::fabs(p[0]) * node.extent[0] + std::fabs(p[1]) * node.extent[1] +
                            std::fabs(p[2]) * node.extent[2];
            if (d <= 0.0f) return true;
        }
        return false;
    }

    // Lists a node when it is a leaf or far enough away, and otherwise tries its children with
    // half the threshold, because their patches are half as wide. The root's threshold is about
    // 4881 with this camera, a leaf's about 305.
    void Walk(int index, float threshold) {
        const SPlainNode& node = nodes[static_cast<std::size_t>(index)];
        if (Outside(node)) return;
        const float centre = view[0] * node.centre[0] + view[2] * node.centre[2] + view[3];
        // The centre's distance less the box's reach along the view direction, which is the
        // distance of its nearest corner. It is negative when the box extends behind the eye.
        const float nearDistance =
            centre - (std::fabs(view[0]) * node.extent[0] + std::fabs(view[2]) * node.extent[2]);
        // Testing the first child is enough, since a node here has either four children or none.
        if (node.children[0] < 0 || threshold <= nearDistance) {
            if (count < kCapacity) listed[count++] = &node;
            return;
        }
        for (const int child : node.children) {
            if (child >= 0) Walk(child, threshold * 0.5f);
        }
    }
};

// The terrain's own frustum for the baseline: built once, as a caller keeping its planes would.
void PlainPlanes(SPlainWalk& walk, const zuno::S_CAMERA& camera) {
    // Tangents of the half angles, about 0.546 vertically and 0.971 horizontally for this camera.
    // Dividing by a and b gives the side planes unit normals.
    const float t = std::tan(camera.fieldOfView * 0.5f);
    const float s = camera.aspect * t;
    const float a = std::sqrt(s * s + 1.0f);
    const float b = std::sqrt(t * t + 1.0f);
    const float view[6][4] = {{1 / a, 0, -s / a, 0},     {-1 / a, 0, -s / a, 0},
                              {0, 1 / b, -t / b, 0},     {0, -1 / b, -t / b, 0},
                              {0, 0, 1, camera.farClip}, {0, 0, -1, -camera.nearClip}};
    for (int i = 0; i < 6; ++i) {
        for (int r = 0; r < 4; ++r) {
            // A row vector times the view matrix gives the view-space point, so the matrix times a
            // view-space plane gives the same plane in world space. No inverse is needed.
            walk.planes[i][r] = camera.view.m[r][0] * view[i][0] + camera.view.m[r][1] * view[i][1] +
                                camera.view.m[r][2] * view[i][2] + camera.view.m[r][3] * view[i][3];
        }
    }
    // Plane 5 is the near plane, whose normal is the view direction. Its ground part is scaled
    // back to unit length, which needs a camera that does not look straight up or down.
    const float x = walk.planes[5][0];
    const float z = walk.planes[5][2];
    const float length = std::sqrt(x * x + z * z);
    walk.view[0] = x / length;
    walk.view[1] = 0.0f;
    walk.view[2] = z / length;
    // Makes the distance 0 at the eye itself.
    walk.view[3] = -(camera.eye.x * walk.view[0] + camera.eye.z * walk.view[2]);
}

void BM_PlainWalk(benchmark::State& state) {
    const content::STerrainImage image = FiveLevels();
    static SPlainWalk walk;
    // The walk is static and outlives one run, while the library calls this function several
    // times; without the clear the nodes would pile up.
    walk.nodes.clear();
    for (const content::STerrainNode& node : image.nodes) {
        SPlainNode plain{{node.centre[0], node.centre[1], node.centre[2]},
                         {node.halfExtents[0], node.halfExtents[1], node.halfExtents[2]},
                         {-1, -1, -1, -1}};
        if ((node.flags & zuno::STerrainNodeLayout::kFlagInner) != 0) {
            for (int c = 0; c < 4; ++c) plain.children[c] = node.children[static_cast<std::size_t>(c)];
        }
        walk.nodes.push_back(plain);
    }
    const zuno::S_CAMERA camera = CornerCamera();
    PlainPlanes(walk, camera);
    // The root patch is 100 * 2^4 = 1600 wide, and 1600 / (0.546 * 2 * 0.3) is about 4881.
    const float threshold =
        std::ldexp(kFinest, kLevels - 1) / (std::tan(camera.fieldOfView * 0.5f) * 2.0f * kDetail);
    for (auto _ : state) {
        // Walk only appends, so the count has to start from zero each time.
        walk.count = 0;
        walk.Walk(0, threshold);
        benchmark::DoNotOptimize(walk.count);
    }
    state.counters["listed"] = walk.count;
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_BuildDisplayList(benchmark::State& state) {
    // Static, so the device is made on the first run and kept for the later ones.
    static CEngineRig rig(640, 480, 1);
    if (rig.Device() == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<std::uint8_t> bytes = content::WriteTerrain(FiveLevels());
    constexpr std::int64_t kHeap = 1 << 20;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kHeap]);
    // The terrain and the list are both built in this local buffer, so they must be released
    // before the function returns.
    zuno::CMemoryAllocator heap;
    heap.Setup(buffer.get(), kHeap, 16);
    zuno::CByteArrayInputStream stream;
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    zuno::CBlendMapTerrain* terrain = zuno::CBlendMapTerrain::CreateFromStream(&stream, rig.Device(), &heap);
    zuno::CTerrainDisplayList* list = zuno::CTerrainDisplayList::Create(kCapacity, &heap);
    if (terrain == nullptr || list == nullptr) {
        state.SkipWithError("the terrain did not load");
        return;
    }
    const zuno::S_CAMERA camera = CornerCamera();
    // Read after the terrain and the list exist, so that only BuildDisplayList can change the
    // count.
    const std::uint64_t allocations = zuno::CMemoryAllocator::CountAllocationsMade();
    for (auto _ : state) {
        terrain->BuildDisplayList(list, &camera, &kIdentity, kDetail);
        benchmark::DoNotOptimize(list->GetCount());
    }
    if (zuno::CMemoryAllocator::CountAllocationsMade() != allocations)
        state.SkipWithError("building allocated");
    state.counters["listed"] = list->GetCount();
    list->Release();
    terrain->Release();
}
BENCHMARK(BM_BuildDisplayList)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

// The plain walk's time comes first because speed is the inverse of time: a ratio of 0.5 means the
// list takes twice as long as the walk.
int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"BuildDisplayList speed / plain recursive walk (want >= 0.5)",
                           "BM_PlainWalk/repeats:5/real_time", "BM_BuildDisplayList/repeats:5/real_time"}});
}
