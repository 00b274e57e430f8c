// SampleMotion of a first-format motion with 128 quaternion channels (four curves of 8 segments each) into
// a 128-bone model, against a plain loop over the same curves held in arrays: std::upper_bound over the end
// times, the same cubics, the normalised quaternion and its matrix built with math.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/matrix_math.h"
#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/scene/motion_sampling.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"

namespace {

constexpr int kBones = 128;
constexpr int kCurves = 4;
constexpr int kSegments = 8;
// Segments are 10 / 8 = 1.25 long, so 5.3 falls into the fifth, from 5 to 6.25, at the fraction
// 0.3 / 1.25 = 0.24. It must stay below 10, the last end time, because the plain loop does not
// check for running off the end.
constexpr float kTime = 5.3f;

// Every bone but the first hangs directly from bone 0. The bind matrices and the palette carry no
// real content, which does not matter here because neither benchmark runs skinning.
content::SModelContent FlatModel() {
    content::SModelContent model = content::SampleModelContent();
    content::SModelSkeleton& skeleton = model.skeletons[0];
    skeleton.idMap.clear();
    skeleton.bones.assign(kBones, {});
    for (int i = 0; i < kBones; ++i) {
        skeleton.idMap.push_back(static_cast<std::uint16_t>(i));
        skeleton.bones[i].parent = i == 0 ? -1 : 0;
    }
    skeleton.layerTable = {kBones - 1};
    model.bindMatrices.assign(kBones, content::SModelMatrix{});
    model.geometry.palettes = {{}};
    return model;
}

// Each segment has one key of four cubic coefficients, highest power first, and one end time. A
// segment starts where the one before it ends, and the first starts at 0.
content::SMotionA1Curve CurveOf(int bone, int curve) {
    content::SMotionA1Curve out;
    for (int s = 0; s < kSegments; ++s) {
        const float base = 0.01f * static_cast<float>(bone + curve + s);
        // The fourth curve has the constant term 1, and its other terms add nothing negative for
        // fractions from 0 to 1. So w is at least 1 and the quaternion's length can never be zero
        // when it is divided out.
        out.keys.push_back({base, -base, 0.5f * base, curve == 3 ? 1.0f : base});
        // End times run 1.25, 2.5 and so on up to 10, which matches the 10.0f given to
        // MotionA1Head.
        out.times.push_back(static_cast<float>(s + 1) * 10.0f / kSegments);
    }
    return out;
}

// One track with one channel per bone, each holding four curves for x, y, z and w. Both benchmarks
// build their input from it, one as arrays and the other as a written file image.
content::SMotionA1 Motion() {
    content::SMotionA1 motion = content::MotionA1Head(10.0f, 0);
    motion.flags = zuno::kMotionA1AllQuaternions;
    motion.tracks.emplace_back();
    for (int bone = 0; bone < kBones; ++bone) {
        content::SMotionA1Channel channel{static_cast<std::uint32_t>(bone), 2, {}};
        for (int curve = 0; curve < kCurves; ++curve) channel.curves.push_back(CurveOf(bone, curve));
        motion.tracks[0].push_back(channel);
    }
    return motion;
}

void BM_PlainCurveLoop(benchmark::State& state) {
    const content::SMotionA1 motion = Motion();
    std::vector<zuno::S_MATRIX44> matrices(kBones);
    // Scale and translation are fixed at one and zero, so only the rotation differs between bones.
    const zuno::S_VECTOR4 unit = {1, 1, 1, 1};
    const zuno::S_VECTOR4 origin = {0, 0, 0, 1};
    for (auto _ : state) {
        for (int bone = 0; bone < kBones; ++bone) {
            const content::SMotionA1Channel& channel = motion.tracks[0][bone];
            float q[4];
            for (int c = 0; c < kCurves; ++c) {
                const content::SMotionA1Curve& curve = channel.curves[c];
                // Finds the first end time greater than kTime, so a time exactly on a boundary
                // belongs to the next segment. For 5.3 the result is index 4.
                const auto found = std::upper_bound(curve.times.begin(), curve.times.end(), kTime);
                const auto s = static_cast<std::size_t>(found - curve.times.begin());
                // Turns the time into a fraction of the segment. The first segment has no earlier
                // end time to subtract, so it is measured from 0.
                const float x = s > 0 ? (kTime - curve.times[s - 1]) / (curve.times[s] - curve.times[s - 1])
                                      : kTime / curve.times[0];
                const std::array<float, 4>& k = curve.keys[s];
                // Evaluates the cubic by nested multiplication. Bone 0, curve 0 has the key 0.04,
                // -0.04, 0.02, 0.04 in segment 4, which at x = 0.24 gives about 0.043.
                q[c] = ((k[0] * x + k[1]) * x + k[2]) * x + k[3];
            }
            // The squares are summed in double, and the normalised components are rounded to float
            // only after the division.
            const double length = std::sqrt(double{q[0]} * q[0] + double{q[1]} * q[1] + double{q[2]} * q[2] +
                                            double{q[3]} * q[3]);
            const zuno::S_VECTOR4 rotation = {
                static_cast<float>(q[0] / length), static_cast<float>(q[1] / length),
                static_cast<float>(q[2] / length), static_cast<float>(q[3] / length)};
            MakeMatrixFromScaleQuatTranslation(&matrices[bone], &unit, &rotation, &origin);
        }
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainCurveLoop)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_SampleMotion(benchmark::State& state) {
    // Has to exist before the motion is loaded, since that load takes its memory from the
    // allocator set up here. Being the first local, it also outlives the model and the motion
    // released below.
    const CEngineRig rig(640, 480, 1);
    const std::vector<std::uint8_t> file = content::WriteModel(content::ModelFileOf(FlatModel()));
    zuno::CByteArrayInputStream stream;
    stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    zuno::CModelData* model = rig.Device() != nullptr
                                  ? zuno::CModelData::CreateModelData(&stream, rig.Device(), nullptr, nullptr)
                                  : nullptr;
    const std::vector<std::uint8_t> image = content::WriteMotionA1(Motion());
    // The engine system's allocator, which the rig set up.
    zuno::CMotionData* motion =
        zuno::LoadMotionDataFromMemory(image.data(), static_cast<std::uint32_t>(image.size()), nullptr);
    if (model == nullptr || motion == nullptr) state.SkipWithError("no model or motion");
    // The extra matrix in front leaves valid storage at index -1 once boneMatrices points at the
    // second element.
    std::vector<zuno::S_MATRIX44> matrices(kBones + 1);
    zuno::S_MODEL_OBJECT object;
    object.modelData = model;
    object.boneMatrices = matrices.data() + 1;
    for (auto _ : state) {
        // The run is already marked as failed if either load gave null, but execution goes on to
        // here, so both pointers are tested before SampleMotion uses them.
        if (model == nullptr || motion == nullptr) break;
        zuno::SampleMotion(&object, motion, kTime, 0);
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
    // Tested separately, because one of the two may have loaded although the other failed.
    if (motion != nullptr) motion->Release();
    if (model != nullptr) model->Release();
}
BENCHMARK(BM_SampleMotion)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Speed ratio: the plain loop's time over SampleMotion's (at least 0.5 is the goal).
    return RunWithRatios(argc, argv,
                         {{"SampleMotion speed / plain curve loop (want >= 0.5)",
                           "BM_PlainCurveLoop/repeats:5/real_time", "BM_SampleMotion/repeats:5/real_time"}});
}
