// The motion table's frame: 500 moving objects on 50 motion records, their clocks stepped and every object
// sampled and its matrices rebuilt by the per-frame pass, against computing the same 500 world and part
// matrices from translations worked out up front.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "app/memory_pools.h"
#include "bench/support/counting_heap.h"
#include "bench/support/ratio_reporter.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_motion_table.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/support/map_object_table_rig.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

constexpr std::uint32_t kGridCells = 60;
// With 50 models this gives ten objects for each motion record.
constexpr std::uint32_t kObjects = 500;
constexpr std::uint32_t kModels = 50;
constexpr float kFrame = 1.0f / 60.0f;

// 500 moving objects (type 12) over 50 models, each model a slide with acceleration, ping-pong or not, on a
// turned placement.
struct SRig {
    SRig() {
        // The fixed seed repeats the same motions and placements on every run. Adding or removing
        // a draw anywhere below shifts all the values drawn after it.
        std::mt19937 random(127);
        // Keeps placements between 1,000 and 29,000, a margin of two cells inside the 30,000 wide
        // grid.
        std::uniform_real_distribution<float> place(1000.0f, kGridCells * 500.0f - 1000.0f);
        std::uniform_real_distribution<float> speed(-200.0f, 200.0f);
        std::uniform_real_distribution<float> turn(-1.0f, 1.0f);
        content::SStageModelBlockFile model;
        model.types = {{12, 0}};
        model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
        model.materialClasses = {{0, 0, 0, 0}};
        content::SStageObjectListsFile file;
        content::SMapObjectMotionTable motion;
        for (std::uint32_t m = 0; m < kModels; ++m) {
            // Each model gets its own node, group, mesh and motion record, all under the same
            // index m, so the lists have to grow together.
            file.nodes.push_back({static_cast<std::uint16_t>(m), 0, 0});
            file.groups.push_back({static_cast<std::int32_t>(m), 1, {0, 0, 0}, {100.0f, 50.0f, 100.0f}});
            file.meshes.push_back({});
            content::SMapObjectMotionRecord record;
            record.pingPong = (m & 1) != 0;
            // Durations run from 2 to 6 in a cycle of five while odd models go back and forth:
            // model 7 is a ping-pong one with a duration of 4. The mixture keeps the records from
            // all turning around on the same frame.
            record.duration = 2.0f + static_cast<float>(m % 5);
            record.pause = 0.5f;
            // Braced lists are evaluated from left to right, so x is drawn before z whatever the
            // compiler, and the seed gives one fixed result.
            record.velocity = {speed(random), 0.0f, speed(random)};
            record.acceleration = {speed(random) * 0.1f, 0.0f, 0.0f};
            // Model m uses record m, so all 50 records are in use.
            motion.modelRecords.push_back(static_cast<std::int32_t>(m));
            motion.records.push_back(record);
        }
        file.nodeMotion = content::WriteMapObjectMotionTable(motion);
        content::SMapObjectBlock block;
        for (std::uint32_t i = 0; i < kObjects; ++i) {
            const float yaw = turn(random);
            // The remainder deals the models out in turn: objects 3, 53 and 103 share model 3.
            // Sine and cosine of one angle make a unit quaternion about Y, which turns by twice
            // that angle, so placements are turned by up to 2 radians either way.
            block.placements.push_back({static_cast<std::uint16_t>(i % kModels),
                                        {place(random), 0.0f, place(random)},
                                        {0.0f, std::sin(yaw), 0.0f, std::cos(yaw)}});
        }
        file.mapObjectBlock = content::WriteMapObjectBlock(block);
        file.modelEntriesA = {{}};
        file.fixtures = {{}};
        section = content::WriteStageObjectLists(file);
        const std::vector<std::uint8_t> modelBytes = content::WriteStageModelBlock(model);

        // The heap has to be set up before Build, which is given it to allocate from.
        heap.Setup(buffer.get(), kHeapBytes, 64);
        parts.Build(section, modelBytes, &manager, kGridCells, &heap);
        table = parts.table;
        modelBlock = parts.modelBlock;
        fragments = parts.fragments;
    }
    ~SRig() {
        // Releases the parts before the members they depend on are destroyed.
        parts.Release();
    }

    static constexpr std::int64_t kHeapBytes = 16 << 20;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    CStageManager manager;
    std::vector<std::uint8_t> section;
    SMapObjectTableRig parts;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    CMapObjectTable* table = nullptr;
};

SRig& Rig() {
    static SRig rig;
    return rig;
}

void BM_SampleMovingObjects(benchmark::State& state) {
    SRig& rig = Rig();
    // A motion table without all 50 records would mean less sampling per frame than the label
    // promises, so the count is checked along with the table.
    if (rig.table == nullptr || GetMotionTable().recordCount != kModels) {
        state.SkipWithError("no table");
        return;
    }
    for (auto _ : state) {
        // The clocks are stepped first, so that the pass after it samples the motion at this
        // frame's time.
        StepMotionClocks(kFrame);
        UpdatePerFrameObjects(rig.modelBlock, kFrame, rig.table);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SampleMovingObjects)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// The same world and part matrices: each object's placement rotation and position read up front with its
// offset for the frame, then the world matrix (rotation, turned offset added to the position) and its part's
// matrix written.
void BM_SameMatricesFromTranslations(benchmark::State& state) {
    SRig& rig = Rig();
    if (rig.table == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    // Everything the timed loop reads is gathered here by value. World and part point into the
    // live object, so the results go to the same memory that the per-frame pass writes.
    struct SObject {
        zuno::S_MATRIX44 rotation;
        float position[3];
        float offset[4];
        float local[16];
        float* world;
        float* part;
    };
    std::vector<SObject> objects;
    for (std::uint32_t i = 0; i < rig.table->objectCount; ++i) {
        CMapObject* object = rig.table->objectsByIndex[i];
        SObject o{};
        // Entry i of the placement data is taken to belong to objectsByIndex[i]. The code reads a
        // position from the first 12 bytes and the quaternion's x, y, z and w from the 16 after
        // them.
        const std::uint8_t* placement = rig.table->placements + std::size_t{i} * SMapObjectPlacementLayout::kBytes;
        const zuno::S_VECTOR4 q = {zuno::LoadF32(placement + 12), zuno::LoadF32(placement + 16),
                                   zuno::LoadF32(placement + 20), zuno::LoadF32(placement + 24)};
        MatrixFromQuaternion(&o.rotation, &q);
        for (int k = 0; k < 3; ++k) o.position[k] = zuno::LoadF32(placement + 4 * k);
        // The object's model group, read from its node, is the key to its motion record, so the
        // ten objects of one model find the same record.
        const std::uint8_t* record = FindMotion(zuno::LoadU16(object->node + SStageNodeLayout::kModelGroup));
        // Sampled once at a fixed time for all objects. The loop below thus pays for the matrices
        // alone and not for finding the translation.
        SampleTranslation(0.75f, record, o.offset);
        for (int k = 0; k < 16; ++k) o.local[k] = zuno::LoadF32(object->partDefs + SStageMeshLayout::kMatrix + 4 * k);
        o.world = object->instance->worldMatrix;
        o.part = object->parts[0].partWorldMatrix;
        objects.push_back(o);
    }
    for (auto _ : state) {
        for (SObject& o : objects) {
            float* w = o.world;
            // Copies all 16 floats, including the last row, so the translation has to be written
            // after it.
            std::memcpy(w, o.rotation.m, sizeof(o.rotation.m));
            // The offset is in the placement's own axes and is turned by the rotation before it is
            // added: an offset of (10, 0, 0) adds ten times the rotation's first row to the
            // position.
            for (int k = 0; k < 3; ++k)
                w[12 + k] = o.position[k] + o.offset[0] * o.rotation.m[0][k] + o.offset[1] * o.rotation.m[1][k] +
                            o.offset[2] * o.rotation.m[2][k];
            w[15] = 1.0f;
            // Local times world, which needs the finished world matrix, translation included.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    o.part[r * 4 + c] = o.local[r * 4] * w[c] + o.local[r * 4 + 1] * w[4 + c] +
                                        o.local[r * 4 + 2] * w[8 + c] + o.local[r * 4 + 3] * w[12 + c];
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SameMatricesFromTranslations)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// 600 frames of the motion step: the allocator's requests.
void CountAllocationsPerFrame() {
    SRig& rig = Rig();
    if (rig.table == nullptr) return;
    // Read once the rig is built. Only requests to the rig's heap are counted here, not calls of
    // operator new.
    const std::uint64_t requests = rig.heap.requests;
    for (int frame = 0; frame < 600; ++frame) {
        StepMotionClocks(kFrame);
        UpdatePerFrameObjects(rig.modelBlock, kFrame, rig.table);
    }
    std::printf("allocations over 600 frames of StepMotionClocks and UpdatePerFrameObjects (want 0): %llu\n",
                static_cast<unsigned long long>(rig.heap.requests - requests));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The one ratio divides the per-frame pass by the loop with ready translations. Both names
    // carry the suffixes of their registration and must follow any change to it.
    RunAndPrintRatios({{"500 moving objects sampled / the same matrices from precomputed translations (want <= 2)",
                        "BM_SampleMovingObjects/repeats:5/real_time",
                        "BM_SameMatricesFromTranslations/repeats:5/real_time"}});
    CountAllocationsPerFrame();
    benchmark::Shutdown();
    return 0;
}
