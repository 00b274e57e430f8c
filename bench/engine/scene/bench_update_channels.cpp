// The model and cloth update channels against doing the same work on the calling thread. Skinning: 400
// model jobs of command 10 a frame through the model channel, the main thread's share (writing the jobs
// and flipping, its own CPU time: waiting for the worker costs it none) against running the same
// skinning inline. Cloth: the sample character's cloth set on 8 instances stepped through a cloth channel
// with 2 workers, against stepping the 8 sets one after another on one thread; the channel's frames must
// not allocate after the first.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_channel.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/model_object.h"
#include "engine/scene/model_object_channel.h"
#include "engine/scene/ponytail_object.h"
#include "engine/scene/skinned_cloth_object.h"
#include "engine/scene/verlet_cloth_object.h"
#include "platform/win32/win32_sync.h"
#include "tools/content/model_writer.h"

namespace {

// Runs two pairs of benchmarks on one generated character. LoadCharacter builds and loads it, and
// each SInstance adds its own matrices and skinning output to the shared model. The skinning pair
// does the same work inline or as channel jobs; the cloth pair shares RunClothFrames, where a flag
// chooses between stepping the sets in turn and handing them to workers. The cloth frames on the
// channel end by waiting until a job counter is back at zero, so each measured frame is complete.
// Skinning is compared by the calling thread's CPU time, cloth by elapsed time.
constexpr float kStep = 1.0f / 60.0f;
constexpr int kModels = 400;
constexpr int kSets = 8;
constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The sample character with a 19-item skinning palette, its grid and Verlet cloth 16 x 16 nodes as a game
// character's skirt is (skinned through a palette of their own), both drawn by its first bone set so that
// both simulate.
std::vector<std::uint8_t> CharacterModel() {
    content::SModelFile file = content::SampleClothModelFile();
    content::SClothGrid grid;
    grid.columns = 16;
    grid.rows = 16;
    grid.collisionGroups = {0};
    grid.palette = 1;
    content::SPonytail ponytail;
    ponytail.baseBone = 2;
    ponytail.bones = {3, 4, 5, 6};
    ponytail.sphereFlags = 0x04;
    content::SModelGeometry geometry = content::SampleModelContent().geometry;
    // The cloth skins its pinned row through the sample's own palette, now the second.
    geometry.palettes.push_back(geometry.palettes[0]);
    // Has to follow the copy above, or the cloth's palette would grow too. The 16 added items, b =
    // 3 to 18, reuse bones 0, 1 and 2 in turn.
    for (std::uint32_t b = 3; b < 19; ++b) geometry.palettes[0].push_back({b % 3, 0, b % 3});
    geometry.groups[0].firstKind.push_back({"ObjectSTD", 1, 0, 0, 0, {0}});
    geometry.groups[0].firstKind.push_back({"ObjectSTD", 1, 0, 0, zuno::S_CLOTH_SET::kVerletMeshIdOffset, {0}});
    // Chunks are replaced where they stand, so the file keeps its chunk order and the rest of the
    // sample's content.
    for (content::SModelChunk& chunk : file.chunks) {
        if (chunk.magic == zuno::model_format::kGeometry) chunk = content::WriteGeometryChunk(geometry);
        if (chunk.magic == zuno::model_format::kCloth)
            chunk = content::WriteClothChunk(0x30303234, {content::GridClothRecord(grid)},
                                             {content::PonytailRecord(ponytail)});
        if (chunk.magic == zuno::model_format::kVerlet) chunk = content::WriteVerletChunk({content::GridVerletRecord(grid)});
    }
    return content::WriteModel(file);
}

// Returns null without a device or when loading fails. The caller owns the model and releases it
// after all that uses it.
zuno::CModelData* LoadCharacter(const CEngineRig& rig) {
    const std::vector<std::uint8_t> bytes = CharacterModel();
    zuno::CByteArrayInputStream stream;
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return rig.Device() != nullptr ? zuno::CModelData::CreateModelData(&stream, rig.Device(), nullptr, nullptr)
                                   : nullptr;
}

// A model instance: its bone matrices (root first) and skinning output.
struct SInstance {
    // boneMatrices points at the second of the 65 entries, so the root is found at index -1 and
    // the 64 bones at 0 to 63.
    explicit SInstance(zuno::CModelData* model) : matrices(65, kIdentity), skinning(64) {
        object.record.modelData = model;
        object.record.boneMatrices = matrices.data() + 1;
    }
    // The record points into this instance's own vector, so a copy would still refer to the old
    // one. The benchmarks use a deque because emplace_back builds in place and leaves earlier
    // elements where they are.
    SInstance(const SInstance&) = delete;
    SInstance& operator=(const SInstance&) = delete;
    // Starts at 1 and so leaves the root as identity. The index shifts the phase, so instances
    // take different poses in the same frame; the bones of one instance share a turn and lie 0.5
    // apart in z.
    void Move(int frame, int index) {
        const float angle = 0.4f * std::sin(0.11f * static_cast<float>(frame) + static_cast<float>(index));
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        for (std::size_t b = 1; b < matrices.size(); ++b)
            matrices[b] = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {30.0f * s, 90.0f, 0.5f * b, 1}}};
    }

    zuno::CModelObject object;
    std::vector<zuno::S_MATRIX44> matrices;
    std::vector<zuno::S_MATRIX44> skinning;
};

void BM_InlineSkinning(benchmark::State& state) {
    const CEngineRig rig(640, 480, 1);
    zuno::CModelData* model = LoadCharacter(rig);
    if (model == nullptr) {
        state.SkipWithError("no model");
        return;
    }
    std::deque<SInstance> instances;
    // Move is not called in either skinning benchmark, so both work on identity matrices and
    // differ only in who does the skinning.
    for (int i = 0; i < kModels; ++i) instances.emplace_back(model);
    for (auto _ : state) {
        for (SInstance& instance : instances) {
            // The instance's own buffer, the same one the channel benchmark names in its command.
            instance.object.record.skinningOutput = instance.skinning.data();
            instance.object.record.skinningMode = 0;
            instance.object.record.UpdateSkinning();
        }
        benchmark::ClobberMemory();
    }
    model->Release();
}
// Without UseRealTime the library goes by CPU time, and the benchmark's name has no real-time
// suffix; main has to look it up in that form.
BENCHMARK(BM_InlineSkinning)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ChannelSkinning(benchmark::State& state) {
    const CEngineRig rig(640, 480, 1);
    zuno::CModelData* model = LoadCharacter(rig);
    // The last value, at index 10, allows for the one command 10 that each of the 400 jobs adds
    // below. A change to kModels carries through to both entries.
    const zuno::S_MODEL_CHANNEL_BUDGET budget = {{kModels, 0, 0, 0, 0, 0, 0, 0, 0, 0, kModels}};
    const zuno::S_MODEL_CHANNEL_DESC desc = {nullptr, 0, 3, 1, 128};
    // A failed load also leaves the channel null, so the one test below covers both cases, and the
    // model is released only if it exists.
    zuno::CModelObjectChannel* channel =
        model != nullptr ? zuno::CreateModelObjectChannel(&budget, nullptr, &desc, nullptr) : nullptr;
    if (channel == nullptr) {
        state.SkipWithError("no channel");
        if (model != nullptr) model->Release();
        return;
    }
    std::deque<SInstance> instances;
    for (int i = 0; i < kModels; ++i) instances.emplace_back(model);
    for (auto _ : state) {
        for (SInstance& instance : instances) {
            // Each job is opened, given its command and closed before the next one starts. The
            // flip comes once, after all 400 are written.
            channel->BeginJob(&instance.object.record);
            channel->AddCommand(10, zuno::S_CMD_SKINNING{instance.skinning.data(), 0, 0});
            channel->CloseJob();
        }
        channel->Flip();
    }
    // Released before the model and the instances, since the jobs refer to the model's data and
    // write into the instances' buffers.
    channel->Release();
    model->Release();
}
BENCHMARK(BM_ChannelSkinning)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Summed over all runs of the channel benchmark, leaving out the first frame of each.
std::uint64_t g_clothFrameAllocations = 0;

template <class TObject>
void CaptureList(TObject** list, std::uint32_t count, const zuno::S_MODEL_OBJECT* record) {
    // Entries of a set's lists may be null and are passed over. The template serves all four kinds
    // of cloth object.
    for (std::uint32_t i = 0; i < count; ++i)
        if (list[i] != nullptr) list[i]->CapturePose(record);
}

// Eight instances with their cloth sets; through names the cloth channel that steps them, or none.
void RunClothFrames(benchmark::State& state, bool throughChannel) {
    const CEngineRig rig(640, 480, 1);
    zuno::CModelData* model = LoadCharacter(rig);
    if (model == nullptr) {
        state.SkipWithError("no model");
        return;
    }
    const zuno::S_CLOTH_CHANNEL_DESC desc = {3, 2, {2, 0}, 65536};
    zuno::CClothChannel* cloth = throughChannel ? zuno::CreateClothChannel(nullptr, nullptr, &desc) : nullptr;
    std::deque<SInstance> instances;
    for (int i = 0; i < kSets; ++i) instances.emplace_back(model);
    std::vector<zuno::S_CLOTH_SET*> sets;
    // Sized once and never grown, because Submit is given the address of each element.
    std::vector<zuno::S_MODEL_JOB> heads(kSets);
    for (int i = 0; i < kSets; ++i) {
        sets.push_back(zuno::S_CLOTH_SET::Create(&instances[i].object.record, &instances[i].object, nullptr));
        heads[i].modelData = model;
        heads[i].boneMatrices = instances[i].object.record.boneMatrices;
        heads[i].linkIndex = -1;
    }
    // Counts the jobs still to be finished. The event resets itself when a wait ends and starts
    // unsignalled.
    zuno::S_CLOTH_JOB_COUNTER pending;
    pending.drained = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    int frame = 0;
    const auto step = [&] {
        ++frame;
        for (int i = 0; i < kSets; ++i) instances[i].Move(frame, i);
        // Without a channel each set is stepped to the end here, one after another, with no
        // capture or counter involved.
        if (cloth == nullptr) {
            for (zuno::S_CLOTH_SET* set : sets) set->Step(kStep);
            return;
        }
        for (int i = 0; i < kSets; ++i) {
            zuno::S_CLOTH_SET* set = sets[i];
            const zuno::S_MODEL_OBJECT* record = &instances[i].object.record;
            // The swap and the captures come before Submit, because from then on a worker may
            // already be stepping this set. The pose is thus taken on the calling thread.
            set->SwapOutputBuffers();
            CaptureList(set->cloths, set->clothCount, record);
            CaptureList(set->ponytails, set->ponytailCount, record);
            CaptureList(set->verlets, set->verletCount, record);
            CaptureList(set->skinned, set->skinnedCount, record);
            // Raised before Submit, or a quick worker could finish a job that was not yet counted.
            // The count may still touch zero between two submits and signal early, which is why
            // the wait below tests it again after each wake.
            ++pending.count;
            cloth->Submit({set, kStep, &pending, &heads[i], nullptr});
        }
        while (pending.count.load() != 0) win32::WaitForSingleObject(pending.drained, win32::INFINITE);
    };
    step();  // the rebuilds, and the workers' arenas
    // Read after one whole frame, so what the first step sets up is not charged to the later ones.
    const std::uint64_t before = zuno::CMemoryAllocator::CountAllocationsMade();
    for (auto _ : state) step();
    if (cloth != nullptr) g_clothFrameAllocations += zuno::CMemoryAllocator::CountAllocationsMade() - before;
    // No job is running here, as step returns only once the count is zero. The sets go before the
    // model they were made from, and the event is closed only after the channel is gone.
    for (zuno::S_CLOTH_SET* set : sets) set->Release();
    if (cloth != nullptr) cloth->Release();
    win32::CloseHandle(pending.drained);
    model->Release();
}

void BM_ClothSetsOnOneThread(benchmark::State& state) {
    RunClothFrames(state, false);
}
// Elapsed time is needed for this pair: with the channel the stepping happens on other threads,
// and the caller's CPU time would miss it.
BENCHMARK(BM_ClothSetsOnOneThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ClothSetsThroughTheChannel(benchmark::State& state) {
    RunClothFrames(state, true);
}
BENCHMARK(BM_ClothSetsThroughTheChannel)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Collects the results during the run, so the ratios can be printed only after
    // RunSpecifiedBenchmarks returns.
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintCpuRatio("main thread's share of 400 skinning jobs through the model channel / inline (want <= 0.3)",
                           "BM_ChannelSkinning/repeats:5", "BM_InlineSkinning/repeats:5");
    // One-thread time over channel time. Two workers sharing the work evenly would give 2, so 1.6
    // asks for four fifths of that.
    reporter.PrintRatio("8 cloth sets on one thread / through the cloth channel with 2 workers (want >= 1.6)",
                        "BM_ClothSetsOnOneThread/repeats:5/real_time",
                        "BM_ClothSetsThroughTheChannel/repeats:5/real_time");
    std::printf("allocations per cloth channel frame after the first (want 0): %llu\n",
                static_cast<unsigned long long>(g_clothFrameAllocations));
    benchmark::Shutdown();
    return 0;
}
