// One frame of a 16 x 16 grid cloth (256 nodes, two sub-steps, four colliders) through CClothObject::Step,
// against a plain loop that integrates 512 node positions under the same gravity; one frame of an 8-node
// ponytail with two limit spheres (two sub-steps) through CPonytailObject::Step, against integrating the
// same 8 nodes' positions and velocities without constraints; and GradientNoise3 against a reference of
// the same noise that hashes its lattice corners instead of reading a table. The cloth frames must not
// allocate.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_attachment.h"
#include "engine/scene/model_data.h"
#include "engine/scene/ponytail_object.h"
#include "tools/content/model_writer.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// Bone 0 swings; every other bone stays at the identity.
class CSwingingBones : public zuno::IModelAttachment {
public:
    void GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override { *out = index == 0 ? base : kIdentity; }
    void GetInverseMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override {
        *out = kIdentity;
        if (index == 0) {
            // base is a pure translation, so negating its last row is its exact inverse. A base
            // with rotation or scale would need a real inverse here and a full product in
            // MultiplyMatrix.
            out->m[3][0] = -base.m[3][0];
            out->m[3][1] = -base.m[3][1];
            out->m[3][2] = -base.m[3][2];
        }
    }
    void MultiplyMatrix(std::uint32_t index, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override {
        *out = *in;
        if (index != 0) return;
        // For an affine input, multiplying by a translation just adds the offset to the last row.
        for (int c = 0; c < 3; ++c) out->m[3][c] += base.m[3][c];
    }
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t, zuno::S_MATRIX44* out) override {
        *out = kIdentity;
        return out;
    }
    // Bone 0 is the one bone with storage of its own; for other indices the answer is null.
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t index) override { return index == 0 ? &base : nullptr; }

    // The bone swings 30 units to either side along x and takes about 63 frames for a full cycle.
    // Frame 1 puts it at about 3.
    void Swing(int frame) { base.m[3][0] = 30.0f * std::sin(0.1f * static_cast<float>(frame)); }

    static constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    zuno::S_MATRIX44 base = kIdentity;
};

std::vector<std::uint8_t> GridModel() {
    content::SModelFile file = content::ModelFileOf(content::SampleModelContent());
    std::vector<content::SModelCollisionShape> shapes(4);
    // Four shapes stand 40 units apart along x, from 0 to 120, at y = -80 and z = 10. The last has
    // a different type from the first three. Elements 12 to 14 are the translation row of the
    // local matrix.
    for (int s = 0; s < 4; ++s) {
        shapes[s].type = s == 3 ? 1 : 0;
        shapes[s].extents = {12.0f, 12.0f, 12.0f};
        shapes[s].local[12] = 40.0f * static_cast<float>(s);
        shapes[s].local[13] = -80.0f;
        shapes[s].local[14] = 10.0f;
    }
    file.chunks.push_back(content::WriteCollisionChunk({{1, shapes}}));
    content::SClothGrid grid;
    // 16 columns by 16 rows make the 256 nodes. One pass over the 512 nodes in BM_PlainIntegration
    // therefore equals two sub-steps of this grid in node updates.
    grid.columns = 16;
    grid.rows = 16;
    grid.collisionGroups = {0};
    file.chunks.push_back(content::WriteClothChunk(0x30303234, {content::GridClothRecord(grid)}, {}));
    return content::WriteModel(file);
}

void BM_PlainIntegration(benchmark::State& state) {
    std::vector<zuno::S_VECTOR4> positions(512, zuno::S_VECTOR4{0, 0, 0, 1});
    std::vector<zuno::S_VECTOR4> velocities(512, zuno::S_VECTOR4{});
    for (auto _ : state) {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // Velocity is updated before position, so a node already moves in the first pass: from
            // rest, y falls by 980 / 60 / 60, about 0.27.
            velocities[i].y -= 980.0f * kStep;
            positions[i].x += velocities[i].x * kStep;
            positions[i].y += velocities[i].y * kStep;
            positions[i].z += velocities[i].z * kStep;
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainIntegration)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The cloth and ponytail benchmarks both add to this, over all their runs and repetitions, so the
// zero that main hopes to print covers both.
std::uint64_t g_frameAllocations = 0;

// Frames of the first object of a kind in a model file, its bones swinging: one step per iteration after the
// rebuild, with the allocations counted.
template <class TObject, class TRecord>
void RunObjectFrames(benchmark::State& state, const std::vector<std::uint8_t>& file,
                     zuno::TModelTable<TRecord>* zuno::CModelData::*records) {
    // The rig is created first so that the device is destroyed after everything below that was
    // made with it.
    const CEngineRig rig(640, 480, 1);
    zuno::CByteArrayInputStream stream;
    stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    zuno::CModelData* model =
        rig.Device() != nullptr ? zuno::CModelData::CreateModelData(&stream, rig.Device(), nullptr, nullptr) : nullptr;
    // A missing model is tested first, as the second test reads through it. The member pointer
    // chooses the table, clothObjects or ponytails, so one function serves both kinds of object.
    if (model == nullptr || model->*records == nullptr) {
        state.SkipWithError("no model");
        if (model != nullptr) model->Release();
        return;
    }
    // The arena starts empty and is owned by this function: whatever buffer the object has it
    // allocate is freed by hand at the end.
    zuno::S_CLOTH_ARENA arena{};
    arena.allocator = model->allocator;
    zuno::S_CLOTH_SET set{};
    set.allocator = model->allocator;
    set.arena = &arena;
    CSwingingBones bones;
    TObject* object = TObject::Create(&set, &(*(model->*records))[0], model, &bones, nullptr);
    if (object == nullptr) {
        state.SkipWithError("no object");
        model->Release();
        return;
    }
    object->Step(kStep, nullptr);  // the rebuild
    int frame = 0;
    // The count is read after creation and the first step, so allocations made while setting up
    // are left out and the difference covers just the frames in the loop.
    const std::uint64_t before = zuno::CMemoryAllocator::CountAllocationsMade();
    for (auto _ : state) {
        // The bone moves before every step, so the object has new motion to follow and doesn't
        // settle into a resting state that could be cheaper.
        bones.Swing(++frame);
        object->Step(kStep, nullptr);
        benchmark::ClobberMemory();
    }
    g_frameAllocations += zuno::CMemoryAllocator::CountAllocationsMade() - before;
    // The object goes first, because it was created on the set, arena, model and bones. The model
    // goes last, since its allocator frees the arena's buffer.
    object->Release();
    if (arena.buffer != nullptr) arena.allocator->Free(arena.buffer);
    model->Release();
}

void BM_ClothFrame(benchmark::State& state) {
    RunObjectFrames<zuno::CClothObject>(state, GridModel(), &zuno::CModelData::clothObjects);
}
BENCHMARK(BM_ClothFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

std::vector<std::uint8_t> PonytailModel() {
    content::SModelContent model = content::SampleModelContent();
    content::SPonytail ponytail;
    // The eight bones are added before the content is turned into a file below, otherwise the
    // written skeleton would lack them. The call returns the index of the first, and the rest
    // follow in sequence.
    const std::int32_t first = content::AddChainBones(&model.skeletons[0], 0, 8, 6.0f, -5.0f);
    for (std::int32_t k = 0; k < 8; ++k) ponytail.bones.push_back(first + k);
    ponytail.length = 6.0f;
    // Two bits are set, one for each of the two limit spheres.
    ponytail.sphereFlags = 0x03;
    content::SModelFile file = content::ModelFileOf(model);
    file.chunks.push_back(content::WriteClothChunk(0x30303234, {}, {content::PonytailRecord(ponytail)}));
    return content::WriteModel(file);
}

// The ponytail's two sub-steps of 1/120 s for its 8 nodes, as bare integration.
void BM_PlainPonytailIntegration(benchmark::State& state) {
    std::vector<zuno::S_VECTOR4> positions(8, zuno::S_VECTOR4{0, 0, 0, 1});
    std::vector<zuno::S_VECTOR4> velocities(8, zuno::S_VECTOR4{});
    // Two steps of 1/120 s add up to the 1/60 s of kStep, so both sides of the ratio advance by
    // the same time.
    constexpr float h = 1.0f / 120.0f;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            for (std::size_t i = 0; i < positions.size(); ++i) {
                velocities[i].y -= 980.0f * h;
                positions[i].x += velocities[i].x * h;
                positions[i].y += velocities[i].y * h;
                positions[i].z += velocities[i].z * h;
            }
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainPonytailIntegration)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_PonytailFrame(benchmark::State& state) {
    RunObjectFrames<zuno::CPonytailObject>(state, PonytailModel(), &zuno::CModelData::ponytails);
}
BENCHMARK(BM_PonytailFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The same noise with each lattice corner's gradient picked by an integer hash in place of the table.
float HashedNoise(float x, float y, float z) {
    const auto hash = [](int a, int b, int c) {
        // Masking with 255 repeats the lattice every 256 cells and also works for negative
        // coordinates: -1 becomes 255.
        std::uint32_t h = static_cast<std::uint32_t>(a & 255) * 73856093u ^ static_cast<std::uint32_t>(b & 255) * 19349663u ^
                          static_cast<std::uint32_t>(c & 255) * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return static_cast<int>((h ^ (h >> 15)) & 255);
    };
    // A smooth curve from 0 to 1 that is flat at both ends, so neighbouring cells join without a
    // crease; 0.5 maps to 0.5.
    const auto fade = [](float t) { return ((6.0f * t - 15.0f) * t + 10.0f) * t * t * t; };
    const auto lerp = [](float t, float a, float b) { return a + t * (b - a); };
    const auto gradient = [](int h, float gx, float gy, float gz) {
        // k / 4 chooses the pair of axes (x and y, x and z, or y and z) and the two low bits
        // choose the signs. For h = 21, k is 9, which gives -y + z.
        const int k = h % 12;
        float first = k / 4 == 2 ? gy : gx;
        float second = k / 4 == 0 ? gy : gz;
        if ((k & 1) != 0) first = -first;
        if ((k & 2) != 0) second = -second;
        return first + second;
    };
    // floor is used because a plain cast rounds towards zero: x = -0.25 has to fall in cell -1
    // with a fraction of 0.75.
    const float fx0 = std::floor(x), fy0 = std::floor(y), fz0 = std::floor(z);
    const int X = static_cast<int>(fx0), Y = static_cast<int>(fy0), Z = static_cast<int>(fz0);
    const float fx = x - fx0, fy = y - fy0, fz = z - fz0;
    const float u = fade(fx), v = fade(fy), w = fade(fz);
    // The eight corners are blended along x first, then y, then z. A corner one cell further on
    // gets its offset less 1, so each gradient sees the distance from its own corner.
    return lerp(w,
                lerp(v, lerp(u, gradient(hash(X, Y, Z), fx, fy, fz), gradient(hash(X + 1, Y, Z), fx - 1, fy, fz)),
                     lerp(u, gradient(hash(X, Y + 1, Z), fx, fy - 1, fz),
                          gradient(hash(X + 1, Y + 1, Z), fx - 1, fy - 1, fz))),
                lerp(v,
                     lerp(u, gradient(hash(X, Y, Z + 1), fx, fy, fz - 1),
                          gradient(hash(X + 1, Y, Z + 1), fx - 1, fy, fz - 1)),
                     lerp(u, gradient(hash(X, Y + 1, Z + 1), fx, fy - 1, fz - 1),
                          gradient(hash(X + 1, Y + 1, Z + 1), fx - 1, fy - 1, fz - 1))));
}

template <float (*Noise)(float, float, float)>
void BM_Noise(benchmark::State& state) {
    float sum = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            // t runs from 0 to about 177, and the third coordinate falls from 5.3 to about -14, so
            // negative cells are sampled too.
            const float t = 0.173f * static_cast<float>(i);
            sum += Noise(t, 0.37f * t + 1.1f, 5.3f - 0.11f * t);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK_TEMPLATE(BM_Noise, HashedNoise)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);
BENCHMARK_TEMPLATE(BM_Noise, zuno::GradientNoise3)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The first two ratios divide the frame's time by the baseline's, so lower is better. The
    // noise ratio names the reference first, which makes it a speed where higher is better. The
    // real_time suffix comes from UseRealTime and has to be part of the names.
    RunAndPrintRatios(
        {{"cloth frame (256 nodes, 2 sub-steps, 4 colliders) / plain 512-node integration (want <= 3)",
          "BM_ClothFrame/repeats:5/real_time", "BM_PlainIntegration/repeats:5/real_time"},
         {"ponytail frame (8 nodes, 2 limit spheres, 2 sub-steps) / plain 8-node integration (want <= 4)",
          "BM_PonytailFrame/repeats:5/real_time", "BM_PlainPonytailIntegration/repeats:5/real_time"},
         {"GradientNoise3 speed / hashed reference (want >= 0.8)", "BM_Noise<HashedNoise>/repeats:5/real_time",
          "BM_Noise<zuno::GradientNoise3>/repeats:5/real_time"}});
    // This must come after the benchmarks have run, because they fill the counter.
    std::printf("allocations while stepping the cloth and the ponytail (want 0): %llu\n",
                static_cast<unsigned long long>(g_frameAllocations));
    benchmark::Shutdown();
    return 0;
}
