// A battle's pose and skinning jobs: 400 units of 100 bones each play one shared "_A2G" motion (rotation,
// translation and scale curves of four keys per bone) at their own frames through UpdateUnitPose and
// SkinUnitJob. The baseline runs the unit-model routines alone on the same poses: the motion sampled into the
// pose, the local matrices and their composition. What the jobs cost beyond it is keeping the pose from
// frame to frame, blending into it and the bookkeeping of the instance's bone map.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_motion.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_data.h"
#include "game/camera/unit_pose.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"
#include "game/render/motion_sampling.h"
#include "game/unit/unit.h"
#include "tools/content/pool_file_writer.h"

namespace {

constexpr int kUnits = 400;
constexpr int kBones = 100;
constexpr std::uint16_t kLength = 90;

using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;

constexpr S_MATRIX44 kRoot = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 10, 1}}};

// One unit's model: its instance with a bone map of the 128-bone pool and its two pose blocks, and the
// matrix block its skinning writes.
struct SUnitModelRig {
    CModelInstance instance;
    CBonePalette palette;
    std::array<S_POSE_BONE, kBones> working;
    std::array<S_POSE_BONE, kBones> saved;
    std::array<S_MATRIX44, kBones> matrices;
};

struct SRig {
    static constexpr std::int64_t kHeap = 1 << 20;
    std::unique_ptr<std::uint8_t[]> buffer = std::make_unique<std::uint8_t[]>(kHeap);
    zuno::CMemoryAllocator heap;
    zuno::CMotionData2* motion = nullptr;
    std::vector<std::uint32_t> skeletonWords;
    std::vector<zuno::S_SKELETON_BONE> bind;
    std::vector<std::int16_t> parents;
    std::vector<std::unique_ptr<SUnitModelRig>> models;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();

    SRig() {
        heap.Setup(buffer.get(), kHeap, 16);
        const std::vector<std::uint8_t> bytes = WriteBenchMotion(kBones, kLength);
        motion = zuno::LoadMotionData2FromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);

        // The skeleton with its id map (id b is bone b), a binary tree of bones.
        skeletonWords.assign(sizeof(zuno::S_MODEL_SKELETON) / 4 + kBones / 2 + 1, 0);
        auto* skeleton = reinterpret_cast<zuno::S_MODEL_SKELETON*>(skeletonWords.data());
        skeleton->boneCount = kBones;
        skeleton->idMapLength = kBones;
        skeleton->poseBoneCount = kBones;
        auto* ids = reinterpret_cast<std::uint16_t*>(skeleton + 1);
        bind.resize(kBones);
        parents.resize(kBones);
        for (int b = 0; b < kBones; ++b) {
            ids[b] = static_cast<std::uint16_t>(b);
            parents[b] = static_cast<std::int16_t>(b == 0 ? -1 : (b - 1) / 2);
            bind[b] = {{1, 1, 1}, parents[b], {0, 0, 0, 1}, {0, 5.0f, 0, 1}};
        }
        for (int u = 0; u < kUnits; ++u) {
            auto model = std::make_unique<SUnitModelRig>();
            model->palette.poolIndex = 1;
            std::memcpy(model->palette.boneStates, parents.data(), parents.size() * sizeof(std::int16_t));
            model->palette.matrices[0] = reinterpret_cast<float*>(model->working.data());
            model->palette.matrices[1] = reinterpret_cast<float*>(model->saved.data());
            std::memcpy(model->saved.data(), bind.data(), sizeof(model->saved));
            CModelInstance& instance = model->instance;
            instance.ResetForUse();
            instance.boneMap = &model->palette;
            instance.binding.skeleton = skeleton;
            instance.binding.bones = bind.data();
            instance.binding.boneCount = kBones;
            instance.binding.current = model->matrices.data();
            instance.JobHalf().matrices[0] = kRoot;
            instance.motion.primary = motion;
            instance.motion.weight = 1.0f;
            instance.motion.primaryFrame = 20.0f + 24.0f * static_cast<float>(u) / kUnits;
            models.push_back(std::move(model));
        }
        unit->rootScale = 1.0f;
    }
    ~SRig() {
        if (motion != nullptr) motion->Release();
    }
};

void BM_PoseAndSkinJobs(benchmark::State& state) {
    SRig rig;
    if (rig.motion == nullptr) {
        state.SkipWithError("the motion did not load");
        return;
    }
    for (auto _ : state) {
        for (auto& model : rig.models) {
            UpdateUnitPose(model->instance, *rig.unit);
            SkinUnitJob(model->instance);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PoseAndSkinJobs)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_RoutinesAlone(benchmark::State& state) {
    SRig rig;
    if (rig.motion == nullptr) {
        state.SkipWithError("the motion did not load");
        return;
    }
    for (auto _ : state) {
        for (auto& model : rig.models) {
            SSkeletonBinding binding;
            binding.boneCount = kBones;
            binding.boneMap = reinterpret_cast<const std::int16_t*>(
                reinterpret_cast<const zuno::S_MODEL_SKELETON*>(rig.skeletonWords.data()) + 1);
            binding.boneMapLength = kBones;
            binding.parents = rig.parents.data();
            binding.pose = model->working.data();
            binding.matrices = model->matrices.data();
            SampleMotionIntoPose({rig.motion, model->instance.motion.primaryFrame}, binding);
            ComposeLocalBoneMatrices(binding);
            ComposeBoneMatrices(binding, kRoot);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RoutinesAlone)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"pose and skin jobs, 400 units x 100 bones / the unit-model routines alone (want <= 1.5)",
                           "BM_PoseAndSkinJobs/repeats:5", "BM_RoutinesAlone/repeats:5"}});
}
