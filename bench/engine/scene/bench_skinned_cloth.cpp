// One frame of a 64-point skinned sheet (8 x 8, every point skinned to its own bone, the first row driven,
// four constraint iterations) through CSkinnedClothObject::Step, against its driven-point pass alone
// (SkinDrivenPoints over the same 64 skin records). The sheet's frames must not allocate.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_attachment.h"
#include "engine/scene/model_data.h"
#include "engine/scene/skinned_cloth_object.h"
#include "tools/content/model_writer.h"

namespace {

// Builds a model file in memory, loads it through the engine's own loader and times two calls on
// the cloth object made from it. SheetModel writes the bytes, CSheetRig turns them into a model, a
// set and a cloth, and CSwingingSheet supplies the bone matrices. Both benchmarks move the base
// bone before each timed call, so no iteration repeats the pose before it. The frame benchmark
// also adds to a shared allocation total, which main prints after the runs have finished.
constexpr float kStep = 1.0f / 60.0f;
constexpr std::uint32_t kSide = 8;
// Point i hangs from bone id 16 + i, so the 64 points take ids 16 to 79. SheetModel lays out the
// id map by this number and GetMatrix subtracts it again; the two must agree.
constexpr std::uint32_t kFirstPointBone = 16;

content::SSkinnedClothGrid Sheet() {
    content::SSkinnedClothGrid sheet;
    sheet.columns = kSide;
    sheet.rows = kSide;
    sheet.origin = {-35.0f, 0.0f, 0.0f};
    sheet.skinEveryPoint = true;
    return sheet;
}

// Bone 0 swings; every point bone hangs from it at its sheet point.
class CSwingingSheet : public zuno::IModelAttachment {
public:
    CSwingingSheet() : rest(kSide * kSide) {
        const content::SSkinnedClothGrid sheet = Sheet();
        // Points run row by row: i = 10 is column 2, row 1, so it lies two spacings right of the
        // origin and one below it.
        for (std::uint32_t i = 0; i < rest.size(); ++i) {
            rest[i] = {sheet.origin[0] + static_cast<float>(i % kSide) * sheet.spacing,
                       sheet.origin[1] - static_cast<float>(i / kSide) * sheet.spacing, 0.0f, 1.0f};
        }
    }

    void GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override {
        *out = base;
        // Ids outside 16 to 79 get the base matrix unchanged.
        if (index < kFirstPointBone || index - kFirstPointBone >= rest.size()) return;
        const zuno::S_VECTOR4& p = rest[index - kFirstPointBone];
        // Vectors are rows here, so the rest point goes through the base's turn and is added to
        // the move already copied from base. The point bone keeps the base's turn.
        for (int c = 0; c < 3; ++c) out->m[3][c] += p.x * base.m[0][c] + p.y * base.m[1][c] + p.z * base.m[2][c];
    }
    void GetInverseMatrix(std::uint32_t, zuno::S_MATRIX44* out) override {
        // The base only turns about y and moves: the inverse is the transposed turn and the turned-back move.
        *out = kIdentity;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out->m[r][c] = base.m[c][r];
        // Reads the transposed turn back from out, so it must follow the loop above. With no turn
        // and a move of (30, 100, 0) the result is (-30, -100, 0).
        for (int c = 0; c < 3; ++c) {
            out->m[3][c] = -(base.m[3][0] * out->m[0][c] + base.m[3][1] * out->m[1][c] + base.m[3][2] * out->m[2][c]);
        }
    }
    void MultiplyMatrix(std::uint32_t, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override { *out = *in; }
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t, zuno::S_MATRIX44* out) override {
        *out = kIdentity;
        return out;
    }
    // Only the base is stored. Point bones are worked out on each GetMatrix call, so there is no
    // address to give for them.
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t index) override { return index == 0 ? &base : nullptr; }

    // The pose depends on the frame number alone, and both benchmarks count from 1, so they go
    // through the same poses. The turn stays within 0.6 radians either way and the sideways move
    // within 30.
    void Swing(int frame) {
        const float a = 0.6f * std::sin(0.1f * static_cast<float>(frame));
        base = {{{std::cos(a), 0, -std::sin(a), 0}, {0, 1, 0, 0}, {std::sin(a), 0, std::cos(a), 0},
                 {30.0f * std::sin(0.05f * static_cast<float>(frame)), 100.0f, 0, 1}}};
    }

    static constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    zuno::S_MATRIX44 base = kIdentity;
    std::vector<zuno::S_VECTOR4> rest;
};

std::vector<std::uint8_t> SheetModel() {
    content::SModelContent model = content::SampleModelContent();
    content::SModelSkeleton& skeleton = model.skeletons[0];
    // Makes the map exactly 16 entries long, so the first push_back below lands at id 16. Entries
    // added here hold 0xFFFF.
    skeleton.idMap.resize(kFirstPointBone, 0xFFFF);
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
        content::SModelBone bone;
        bone.parent = 0;
        // The size is read before the bone is added, which makes it the index that bone is about
        // to get.
        skeleton.idMap.push_back(static_cast<std::uint16_t>(skeleton.bones.size()));
        skeleton.bones.push_back(bone);
        model.bindMatrices.push_back(content::IdentityMatrix());
    }
    content::SModelFile file = content::ModelFileOf(model);
    file.chunks.push_back(content::WriteSkinnedChunk({content::SkinnedClothRecord(Sheet())}));
    return content::WriteModel(file);
}

// The sheet of one benchmark: its model, set, arena and object, released with it.
class CSheetRig {
public:
    // On a missing device or a failed load, cloth stays null, and each benchmark tests for that
    // before its loop. The set and the arena borrow the model's allocator.
    explicit CSheetRig(const CEngineRig& rig) {
        const std::vector<std::uint8_t> file = SheetModel();
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        model = rig.Device() != nullptr ? zuno::CModelData::CreateModelData(&stream, rig.Device(), nullptr, nullptr)
                                        : nullptr;
        if (model == nullptr) return;
        arena.allocator = model->allocator;
        set.allocator = model->allocator;
        set.arena = &arena;
        cloth = zuno::CSkinnedClothObject::Create(&set, &(*model->skinnedCloths)[0], model, &bones, nullptr);
        // Taken here so that the first step's extra work falls outside the timed loop and before
        // the allocation count is read.
        if (cloth != nullptr) cloth->Step(kStep, nullptr);  // the rebuild
    }
    // The model goes last because the arena's buffer is returned to the model's allocator. Each
    // pointer is tested, as the constructor may have stopped early.
    ~CSheetRig() {
        if (cloth != nullptr) cloth->Release();
        if (arena.buffer != nullptr) arena.allocator->Free(arena.buffer);
        if (model != nullptr) model->Release();
    }

    zuno::CModelData* model = nullptr;
    zuno::S_CLOTH_ARENA arena{};
    zuno::S_CLOTH_SET set{};
    CSwingingSheet bones;
    zuno::CSkinnedClothObject* cloth = nullptr;
};

void BM_DrivenPointPass(benchmark::State& state) {
    const CEngineRig rig(640, 480, 1);
    CSheetRig sheet(rig);
    if (sheet.cloth == nullptr) {
        state.SkipWithError("no sheet");
        return;
    }
    std::vector<zuno::S_VECTOR4> positions(kSide * kSide);
    std::vector<zuno::S_VECTOR4> directions(kSide * kSide);
    int frame = 0;
    for (auto _ : state) {
        sheet.bones.Swing(++frame);
        sheet.cloth->SkinDrivenPoints(positions.data(), directions.data(), nullptr);
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrivenPointPass)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// Summed over every run of the benchmark, repeats included, so an allocation in any one of them
// shows in the total.
std::uint64_t g_frameAllocations = 0;

void BM_SkinnedClothFrame(benchmark::State& state) {
    const CEngineRig rig(640, 480, 1);
    CSheetRig sheet(rig);
    if (sheet.cloth == nullptr) {
        state.SkipWithError("no sheet");
        return;
    }
    int frame = 0;
    // Read once the rig is complete, so loading the model and the first step are not counted.
    const std::uint64_t before = zuno::CMemoryAllocator::CountAllocationsMade();
    for (auto _ : state) {
        sheet.bones.Swing(++frame);
        sheet.cloth->Step(kStep, nullptr);
        benchmark::DoNotOptimize(sheet.cloth->current);
        benchmark::ClobberMemory();
    }
    g_frameAllocations += zuno::CMemoryAllocator::CountAllocationsMade() - before;
}
BENCHMARK(BM_SkinnedClothFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered benchmarks with their repeat and real-time suffixes. The
    // allocation total is printed afterwards because it is gathered during these runs.
    RunAndPrintRatios({{"skinned cloth frame (64 points, 4 iterations) / its driven-point pass alone (want <= 3)",
                        "BM_SkinnedClothFrame/repeats:5/real_time", "BM_DrivenPointPass/repeats:5/real_time"}});
    std::printf("allocations while stepping the skinned cloth (want 0): %llu\n",
                static_cast<unsigned long long>(g_frameAllocations));
    benchmark::Shutdown();
    return 0;
}
