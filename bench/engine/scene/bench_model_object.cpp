// World matrices and mode-0 skinning of a 128-bone model (a binary tree of bones, one skinning matrix per
// bone with its bind matrix) through UpdateWorldMatrices and UpdateSkinning, against a plain loop of the
// same 4x4 products: 128 bone-by-parent products, then 128 bind-by-bone products written as 3x4 rows.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/scene/model_object.h"
#include "tools/content/model_writer.h"

namespace {

constexpr int kBones = 128;

// Numbers the tree like a binary heap: bones 1 and 2 hang from bone 0, and bone 127 from bone 63.
// A parent's index is always below its child's, which lets BM_PlainLoop finish the matrices in one
// forward pass.
std::int32_t ParentOf(int bone) {
    return bone == 0 ? -1 : (bone - 1) / 2;
}

// The quaternion (0, sin a, 0, cos a) has unit length and turns by 2a about the y axis. Seed 7
// gives a turn of 0.14 radians and the translation (7, 2, 3.5).
zuno::S_MATRIX44 Rigid(int seed) {
    const float angle = 0.01f * static_cast<float>(seed);
    const zuno::S_VECTOR4 q = {0, std::sin(angle), 0, std::cos(angle)};
    const zuno::S_VECTOR4 t = {1.0f * seed, 2.0f, 0.5f * seed, 1};
    zuno::S_MATRIX44 m;
    zuno::MakeMatrixFromQuatTranslation(&m, &q, &t);
    return m;
}

content::SModelContent TreeModel() {
    content::SModelContent model = content::SampleModelContent();
    content::SModelSkeleton& skeleton = model.skeletons[0];
    skeleton.idMap.clear();
    skeleton.bones.assign(kBones, {});
    for (int i = 0; i < kBones; ++i) {
        skeleton.idMap.push_back(static_cast<std::uint16_t>(i));
        skeleton.bones[i].parent = ParentOf(i);
    }
    skeleton.layerTable = {kBones - 1};
    model.bindMatrices.clear();
    model.geometry.palettes = {{}};
    for (int i = 0; i < kBones; ++i) {
        // The seed i + 7 must match the one in SBones, so that both benchmarks multiply by the
        // same bind matrices.
        const zuno::S_MATRIX44 bind = Rigid(i + 7);
        content::SModelMatrix written;
        std::memcpy(written.data(), &bind, sizeof(bind));
        model.bindMatrices.push_back(written);
        model.geometry.palettes[0].push_back(
            {static_cast<std::uint32_t>(i), 0xFFFF, static_cast<std::uint32_t>(i)});
    }
    return model;
}

// The product is built in a local matrix because BM_PlainLoop passes the same matrix as out and a.
// Writing straight to out would change a row while its remaining columns still need the old
// values.
void Multiply(zuno::S_MATRIX44* out, const zuno::S_MATRIX44& a, const zuno::S_MATRIX44& b) {
    zuno::S_MATRIX44 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    *out = r;
}

// Inputs and work buffers for either benchmark. The locals stay untouched as the source for each
// iteration, while matrices and palette are overwritten. The palette has three vectors per bone,
// 384 in all.
struct SBones {
    std::vector<zuno::S_MATRIX44> locals;
    std::vector<zuno::S_MATRIX44> binds;
    // One matrix more than there are bones. Both benchmarks place bone 0 at element 1, which
    // leaves a valid matrix at index -1 in front of it.
    std::vector<zuno::S_MATRIX44> matrices = std::vector<zuno::S_MATRIX44>(kBones + 1);
    std::vector<zuno::S_VECTOR4> palette = std::vector<zuno::S_VECTOR4>(3 * kBones);
    zuno::S_MATRIX44 root = Rigid(3);

    SBones() {
        for (int i = 0; i < kBones; ++i) {
            locals.push_back(Rigid(i));
            binds.push_back(Rigid(i + 7));
        }
    }
};

void BM_PlainLoop(benchmark::State& state) {
    SBones bones;
    zuno::S_MATRIX44* m = bones.matrices.data() + 1;
    for (auto _ : state) {
        // World matrices replace the locals in place, so the locals are copied back every
        // iteration. Otherwise each round would multiply the last round's results again. The other
        // benchmark pays for the same copy.
        std::memcpy(m, bones.locals.data(), sizeof(zuno::S_MATRIX44) * kBones);
        // Forward order matters: bone 5 multiplies by m[2], which must already be a world matrix.
        // Bone 0 has no parent and takes the root instead.
        for (int k = 0; k < kBones; ++k) Multiply(&m[k], m[k], k == 0 ? bones.root : m[ParentOf(k)]);
        for (int k = 0; k < kBones; ++k) {
            zuno::S_MATRIX44 p;
            Multiply(&p, bones.binds[k], m[k]);
            for (int c = 0; c < 3; ++c)
                bones.palette[3 * k + c] = {p.m[0][c], p.m[1][c], p.m[2][c], p.m[3][c]};
        }
        benchmark::DoNotOptimize(bones.palette.data());
        // Makes the compiler treat the palette as read elsewhere, so the writes of each iteration
        // have to happen.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_UpdateWorldMatricesAndSkinning(benchmark::State& state) {
    // As the first local it is destroyed last, so the device is still there when the model is
    // released.
    const CEngineRig rig(640, 480, 1);
    const std::vector<std::uint8_t> file = content::WriteModel(content::ModelFileOf(TreeModel()));
    zuno::CByteArrayInputStream stream;
    stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    zuno::CModelData* model = rig.Device() != nullptr
                                  ? zuno::CModelData::CreateModelData(&stream, rig.Device(), nullptr, nullptr)
                                  : nullptr;
    if (model == nullptr) state.SkipWithError("no model");
    SBones bones;
    zuno::S_MODEL_OBJECT object;
    object.modelData = model;
    // The object works directly in the vectors of bones, which therefore have to outlive the loop.
    object.boneMatrices = bones.matrices.data() + 1;
    object.skinningOutput = bones.palette.data();
    for (auto _ : state) {
        if (model == nullptr) break;
        std::memcpy(object.boneMatrices, bones.locals.data(), sizeof(zuno::S_MATRIX44) * kBones);
        object.UpdateWorldMatrices(&bones.root);
        // Runs after UpdateWorldMatrices because skinning needs the finished world matrices, the
        // same order as in the plain loop.
        object.UpdateSkinning();
        benchmark::DoNotOptimize(bones.palette.data());
        benchmark::ClobberMemory();
    }
    if (model != nullptr) model->Release();
}
BENCHMARK(BM_UpdateWorldMatricesAndSkinning)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Speed ratio: the plain loop's time over the model object's (at least 0.5 is the goal).
    return RunWithRatios(
        argc, argv,
        {{"UpdateWorldMatrices + UpdateSkinning speed / plain loop", "BM_PlainLoop/repeats:5/real_time",
          "BM_UpdateWorldMatricesAndSkinning/repeats:5/real_time"}});
}
