// A battle's pose work: 400 units of 100 bones sample one shared "_A2G" motion (rotation, translation and
// scale curves of four keys per bone) at their own frames, build the local matrices and compose them down
// the skeleton. The baseline evaluates the same cubics from coefficients decoded beforehand and builds and
// multiplies the same matrices with the shared maths directly: what sampling costs beyond the arithmetic is
// the key search and the decoding of the quantised keys.
#include <cmath>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_motion.h"
#include "bench/support/ratio_reporter.h"
#include "math/matrix_math.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_data.h"
#include "game/render/motion_sampling.h"
#include "platform/d3d9/d3dx9_math.h"
#include "tools/content/pool_file_writer.h"

namespace {

// Measures what sampling a quantised motion costs over evaluating the same curves from ready
// coefficients. Each benchmark builds its own rig, which holds the loaded motion, a skeleton
// shared by the units, and a separate block of poses and matrices per unit. The sampled path goes
// from motion to pose, from pose to local matrices, then down the parent links; the baseline goes
// straight from cubics to matrices and leaves the poses alone. Both rely on the same frame numbers
// and on parents preceding their children.
constexpr int kUnits = 400;
constexpr int kBones = 100;
constexpr std::uint16_t kLength = 90;

using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;
using zuno::S_VECTOR4;

struct SRig {
    static constexpr std::int64_t kHeap = 1 << 20;
    std::unique_ptr<std::uint8_t[]> buffer = std::make_unique<std::uint8_t[]>(kHeap);
    zuno::CMemoryAllocator heap;
    // Null when loading fails. The rig holds a reference that its destructor gives back before the
    // heap and buffer below it are destroyed.
    zuno::CMotionData2* motion = nullptr;
    std::vector<std::int16_t> boneMap;
    std::vector<std::int16_t> parents;
    std::vector<S_POSE_BONE> poses;
    std::vector<S_MATRIX44> matrices;
    // The baseline's decoded cubics: [bone][curve][coefficient][component], per key segment.
    std::vector<std::array<std::array<std::array<float, 3>, 4>, 3>> cubics;
    float frames[kUnits];

    SRig() {
        heap.Setup(buffer.get(), kHeap, 16);
        const std::vector<std::uint8_t> bytes = WriteBenchMotion(kBones, kLength);
        motion =
            zuno::LoadMotionData2FromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        boneMap.resize(kBones);
        parents.resize(kBones);
        for (int b = 0; b < kBones; ++b) {
            boneMap[b] = static_cast<std::int16_t>(b);
            // Bone 0 is the root with parent -1; bone 5 hangs from bone 2 and bone 99 from bone
            // 49. A parent's index is lower than its child's, so one forward pass can compose the
            // whole tree.
            parents[b] = static_cast<std::int16_t>(b == 0 ? -1 : (b - 1) / 2);
        }
        poses.assign(static_cast<std::size_t>(kUnits) * kBones,
                     S_POSE_BONE{{1, 1, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}});
        matrices.resize(static_cast<std::size_t>(kUnits) * kBones);
        // The segment the baseline's frames fall in (20 to 45) decoded once.
        cubics.resize(kBones);
        for (int b = 0; b < kBones; ++b)
            for (int k = 0; k < 3; ++k) cubics[b][k] = BenchMotionCubic(b, k, 1);
        // Unit 0 gets frame 20, unit 200 frame 32 and unit 399 about 43.94. Staying under 45 keeps
        // every unit inside the one decoded segment; a wider spread would push the baseline's
        // cubics beyond their range.
        for (int u = 0; u < kUnits; ++u) frames[u] = 20.0f + 24.0f * static_cast<float>(u) / kUnits;
    }
    ~SRig() {
        if (motion != nullptr) motion->Release();
    }

    // The bone map and parents are shared, while pose and matrices point at the unit's own run of
    // 100 elements: unit 3 starts at element 300. These are pointers into the rig's vectors, so
    // resizing a vector would leave the binding dangling.
    SSkeletonBinding Binding(int unit) {
        SSkeletonBinding binding;
        binding.boneCount = kBones;
        binding.boneMap = boneMap.data();
        binding.boneMapLength = kBones;
        binding.parents = parents.data();
        binding.pose = &poses[static_cast<std::size_t>(unit) * kBones];
        binding.matrices = &matrices[static_cast<std::size_t>(unit) * kBones];
        return binding;
    }
};

// Coefficients run from the constant term up to the cube. For 1, 2, 4 and 8 at u = 0.5 a component
// comes to 1 + 1 + 1 + 1 = 4. The w argument passes through unchanged.
S_VECTOR4 EvaluateCubic(const std::array<std::array<float, 3>, 4>& c, float u, float w) {
    S_VECTOR4 out{0, 0, 0, w};
    float* v = &out.x;
    for (int j = 0; j < 3; ++j) v[j] = c[0][j] + c[1][j] * u + c[2][j] * u * u + c[3][j] * u * u * u;
    return out;
}

void BM_SampleAndCompose(benchmark::State& state) {
    SRig rig;
    if (rig.motion == nullptr) {
        state.SkipWithError("the motion did not load");
        return;
    }
    const S_MATRIX44 root = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 10, 1}}};
    for (auto _ : state) {
        for (int u = 0; u < kUnits; ++u) {
            const SSkeletonBinding binding = rig.Binding(u);
            // The three calls must stay in this order: each one reads what the one before it
            // wrote, first the pose, then the local matrices.
            SampleMotionIntoPose({rig.motion, rig.frames[u]}, binding);
            ComposeLocalBoneMatrices(binding);
            ComposeBoneMatrices(binding, root);
        }
        benchmark::DoNotOptimize(rig.matrices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SampleAndCompose)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Needs no check for a loaded motion, because it reads only the decoded cubics, frames and
// parents.
void BM_DirectCubicsAndProducts(benchmark::State& state) {
    SRig rig;
    const S_MATRIX44 root = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 10, 1}}};
    for (auto _ : state) {
        for (int u = 0; u < kUnits; ++u) {
            // Position within the segment from frame 20 to 45: frame 32 gives 12 / 25 = 0.48.
            const float local = (rig.frames[u] - 20.0f) / 25.0f;
            S_MATRIX44* bones = &rig.matrices[static_cast<std::size_t>(u) * kBones];
            for (int b = 0; b < kBones; ++b) {
                const S_VECTOR4 vector = EvaluateCubic(rig.cubics[b][0], local, 0.0f);
                const S_VECTOR4 translation = EvaluateCubic(rig.cubics[b][1], local, 1.0f);
                const S_VECTOR4 scale = EvaluateCubic(rig.cubics[b][2], local, 0.0f);
                S_VECTOR4 rotation;
                // The rotation curve holds a rotation vector, so it is interpolated in that form
                // and turned into a quaternion afterwards.
                zuno::CMotionData2::RotationVectorToQuaternion(&rotation, &vector);
                MakeMatrixFromScaleQuatTranslation(&bones[b], &scale, &rotation, &translation);
                // The test for bone 0 keeps its parent index of -1 from being used as a subscript.
                // For other bones the parent's entry has already been composed in this loop.
                const S_MATRIX44& parent = b == 0 ? root : bones[rig.parents[b]];
                // Multiplies in place, local matrix on the left and parent on the right.
                // Translation sits in the last row, so this order applies the bone's own transform
                // before its parent's.
                d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(&bones[b]),
                                         reinterpret_cast<const d3d9::D3DXMATRIX*>(&bones[b]),
                                         reinterpret_cast<const d3d9::D3DXMATRIX*>(&parent));
            }
        }
        benchmark::DoNotOptimize(rig.matrices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectCubicsAndProducts)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Benchmarks are matched by name, so renaming a function means changing its string here too.
    return RunWithRatios(
        argc, argv,
        {{"sample and compose, 400 units x 100 bones / direct cubics and products (want <= 1.5)",
          "BM_SampleAndCompose/repeats:5", "BM_DirectCubicsAndProducts/repeats:5"}});
}
