// The effect display list's hot paths against baselines in the same run:
// - 4,096 quads of one texture list registered with their depths and built back to front, against a
//   std::sort of the same commands by depth followed by the same builds;
// - 40,960 commands registered by four threads at once, against one thread registering them all (the lock
//   must not turn into a convoy);
// - 100,000 camera-facing sprites stepped and registered through the emitter type table, against a
//   hand-written loop doing the same ageing, frame rectangle, view test and depth.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counting_heap.h"
#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/sprite_emitter.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_display_list.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/scene/camera.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace {

namespace em = zuno::effect_format::emitter;
namespace sp = zuno::sprite_particle;

constexpr std::uint32_t kQuads = 4096;
constexpr std::uint32_t kThreads = 4;
// Divides evenly among the four threads, 10,240 commands each, and fits within the kEntries given
// to the list.
constexpr std::uint32_t kThreadedCommands = 40960;
constexpr std::uint32_t kEntries = 65536;
constexpr int kSprites = 100000;
constexpr std::uint32_t kSpriteStride = 112;
constexpr float kStep = 1.0f / 60.0f;

template <class T>
void Set(std::uint8_t* p, std::uint32_t at, const T& v) {
    std::memcpy(p + at, &v, sizeof(v));
}

// Looking down -z from 10 m back, 1 to 100 m of depth.
zuno::S_CAMERA ViewCamera() {
    // The result is a copy of the camera's plain data, so it outlives the local object.
    zuno::CCamera camera;
    const zuno::S_VECTOR4 eye = {0.0f, 0.0f, 10.0f, 1.0f};
    const zuno::S_VECTOR4 target = {0.0f, 0.0f, 0.0f, 1.0f};
    const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    camera.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 1.0f, 100.0f, 4.0f / 3.0f, 0.0f);
    return camera.camera;
}

// Sums what is registered, so that registering costs what an emitter pays for the call.
class CSummingEngine : public zuno::IEffectEngine {
public:
    // Ignores the command and uses only the depth, which leaves the emitter's own work as the main
    // cost. The count also lets main compare the two sprite paths.
    void Register(const zuno::S_EFFECT_DRAW_COMMAND*, float depth) override {
        sum += depth;
        ++count;
    }
    double sum = 0.0;
    std::uint32_t count = 0;
};

// Holds everything the benchmarks work on. Start has to succeed before the other methods are used,
// and Stop also cleans up after a Start that gave up partway, with checks for what was never made.
class CDisplayListRig {
public:
    bool Start() {
        heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);
        device = engine.Device();
        if (device == nullptr) return false;
        context.Init();
        if (!context.CreateResources(device)) return false;
        list = zuno::CDX9EffectDisplayList::Create(device, kEntries, 4 * kEntries, &heap);
        if (list == nullptr) return false;
        camera = ViewCamera();

        for (std::uint32_t i = 0; i < kThreadedCommands; ++i) {
            zuno::S_EFFECT_QUAD_COMMAND& c = commands[i];
            c.head.opcode = 0;
            c.head.blendMode = 1;
            c.head.colour = 0x80FFFFFFu;
            c.head.width = 0.5f;
            c.head.height = 0.5f;
            c.head.ub = 1.0f;
            c.head.vb = 1.0f;
            c.position = {0.01f * static_cast<float>(i % 97), 0.01f * static_cast<float>(i % 89),
                          -static_cast<float>(i % 83), 1.0f};
            // Spread over the whole range, the far-normalised depth from just past the near plane on.
            depths[i] = 0.0105f + 0.98f * static_cast<float>((i * 2654435761u) % 65536u) / 65536.0f;
        }
        frame.vertices = frameVertices.data();
        frame.primitives = framePrimitives.data();
        frame.primitiveCapacity = kQuads;
        frame.camera = camera;
        zuno::ComputeEffectViewBasis(&frame.basis, camera.view);

        // The threads start once the list and the commands are ready, then wait at the start
        // barrier. They hold this, so the rig must stay at its address until Stop has joined them.
        for (std::uint32_t t = 0; t < kThreads; ++t) workers.emplace_back([this, t] { Work(t); });
        return StartSprites();
    }

    void Stop() {
        // With no workers nobody else would arrive at the barrier, and waiting there would block
        // for good. Otherwise quit is set before arriving, so each worker sees it on waking and
        // returns without going to the done barrier.
        if (!workers.empty()) {
            quit = true;
            start.arrive_and_wait();
            for (std::thread& worker : workers) worker.join();
            workers.clear();
        }
        // The emitter gives its blocks back before the pool they came from is destroyed. The list
        // and the context's resources go while the device still exists, since the engine member is
        // destroyed later.
        if (spriteRecord != nullptr) zuno::EmitterTypeTable::ReleasePool(spriteRecord, &heap);
        if (pool != nullptr) zuno::EffectBuddyPool::Destroy(pool);
        if (list != nullptr) list->Release();
        list = nullptr;
        context.ReleaseResources();
    }

    // Registration order is unsorted, so the ordering by depth happens within the list, and its
    // cost is part of what is measured along with the builds.
    void RegisterAndBuild() {
        list->BeginFrame(&camera, nullptr, nullptr);
        zuno::IEffectEngine* target = list->GetRegister();
        for (std::uint32_t i = 0; i < kQuads; ++i) target->Register(&commands[i].head, depths[i]);
        list->EndFrame(&context);
    }

    void SortAndBuild() {
        // Clearing keeps the vector's capacity, so after the first call the sort runs without
        // growing it.
        order.clear();
        for (std::uint32_t i = 0; i < kQuads; ++i) order.emplace_back(depths[i], i);
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        context.BindFrame(&frame, 4 * kQuads);
        for (const auto& [depth, i] : order) context.BuildCommand(commands[i].head, nullptr);
        // The display list builds through the same context, so the hand-made frame is unbound
        // again once the builds are done.
        context.frame = nullptr;
    }

    // The seconds that registering kThreadedCommands took on `threads` threads.
    double RegisterThreaded(std::uint32_t threads) {
        // Opening and closing the frame stay outside the measured time. Any count other than 1
        // wakes all four workers, whatever number was passed.
        list->BeginFrame(&camera, nullptr, nullptr);
        const auto begin = std::chrono::steady_clock::now();
        if (threads == 1) {
            zuno::IEffectEngine* target = list->GetRegister();
            for (std::uint32_t i = 0; i < kThreadedCommands; ++i)
                target->Register(&commands[i].head, depths[i]);
        } else {
            // The caller is the fifth participant of both barriers: the first releases the
            // workers, the second returns when the last of them has finished. The time measured
            // therefore includes waking them.
            start.arrive_and_wait();
            done.arrive_and_wait();
        }
        const double seconds = SecondsSince(begin);
        list->EndFrame(nullptr);
        return seconds;
    }

    void StepAndRegisterSprites() {
        zuno::EmitterTypeTable::Row(0).update(spriteRecord, kStep, 0);
        zuno::EmitterTypeTable::Register(spriteRecord, &sink, &effectCamera);
    }

    // The same work written out for this layout: age, the one frame's rectangle, the view test, the depth.
    void HandSprites() {
        // Half the camera scale, so that multiplying by a sprite's width or height gives its half
        // extent in the units the projected centre is tested in.
        const zuno::S_MATRIX44& m = effectCamera.farViewProjection;
        const float hx = std::fabs(effectCamera.scaleX * 0.5f);
        const float hy = std::fabs(effectCamera.scaleY * 0.5f);
        zuno::EmitterTypeTable::ForEachLive(spriteRecord, [&](std::uint8_t* p, zuno::S_PARTICLE_BLOCK*) {
            float age;
            std::memcpy(&age, p + sp::kFrameState + 12, 4);
            age += kStep;
            std::memcpy(p + sp::kFrameState + 12, &age, 4);
            std::memcpy(p + sp::kTextureRect, kFrameRect, sizeof(kFrameRect));
            float q[4];
            float size[2];
            std::memcpy(q, p + sp::kPosition, sizeof(q));
            std::memcpy(size, p + sp::kWidth, sizeof(size));
            // The position is a row vector, so each result takes one column of the matrix.
            const float x = q[0] * m.m[0][0] + q[1] * m.m[1][0] + q[2] * m.m[2][0] + q[3] * m.m[3][0];
            const float y = q[0] * m.m[0][1] + q[1] * m.m[1][1] + q[2] * m.m[2][1] + q[3] * m.m[3][1];
            const float z = q[0] * m.m[0][2] + q[1] * m.m[1][2] + q[2] * m.m[2][2] + q[3] * m.m[3][2];
            const float w =
                std::fabs(q[0] * m.m[0][3] + q[1] * m.m[1][3] + q[2] * m.m[2][3] + q[3] * m.m[3][3]);
            const float ex = std::fabs(hx * size[0]);
            const float ey = std::fabs(hy * size[1]);
            // Depth is tested at the centre only, while the sides are widened by the half extents.
            // With w at 20, a centre at x = -20.3 and an extent of 0.5 still counts as visible,
            // because its edge reaches -19.8. The value registered as depth is w.
            if (-w < z && z < w && x + ex > -w && x - ex < w && y + ey > -w && y - ey < w)
                handSink.Register(reinterpret_cast<const zuno::S_EFFECT_DRAW_COMMAND*>(p + sp::kCommand), w);
        });
    }

    CSummingEngine sink;
    CSummingEngine handSink;
    int sprites = 0;

private:
    static constexpr float kFrameRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

    // Each round is start, share, done. Thread t takes its own contiguous range, for example
    // 20,480 to 30,719 for t = 2, so no command is registered twice.
    void Work(std::uint32_t t) {
        for (;;) {
            start.arrive_and_wait();
            if (quit) return;
            zuno::IEffectEngine* target = list->GetRegister();
            const std::uint32_t share = kThreadedCommands / kThreads;
            for (std::uint32_t i = t * share; i < (t + 1) * share; ++i)
                target->Register(&commands[i].head, depths[i]);
            done.arrive_and_wait();
        }
    }

    // Uses the heap and the camera, so Start calls it after setting both up. A false return leaves
    // what was made so far for Stop to release.
    bool StartSprites() {
        std::vector<std::uint8_t> tpl(kSpriteStride, 0);
        Set(tpl.data(), 0, kSpriteStride);
        const std::vector<std::uint8_t> record =
            content::EmitterRecordWriter()
                .Flags(em::kFlagRunning | em::kFlagGrowPool)
                .Word(em::kCountA, 1024)
                .Word(em::kCountB, 1)
                .Template(tpl)
                .Animator(content::FrameAnimator(0, 0.0f, {{0.0f, 0.0f, 1.0f, 1.0f}}))
                .Build();
        image = content::EffectImageBuilder()
                    .SpriteRecord(0, record, content::SpriteCommand{0, 0, 1, 0, 0, 0})
                    .Build();
        // The first offset counts from the record table to its entry, the second from that entry
        // to the record. The result points into image, which must not be resized from here on.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + zuno::effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + zuno::effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        spriteRecord = entry + offset;
        pool = zuno::EffectBuddyPool::Create(&heap, 1u << 24);
        if (pool == nullptr) return false;
        zuno::EmitterTypeTable::ResetEmitter(spriteRecord);
        // AcquirePool is handed just the record and the heap, so the pool pointer must already be
        // stored in the record.
        std::memcpy(spriteRecord + zuno::effect_format::table::kRecordPoolField, &pool, sizeof(pool));
        zuno::EmitterTypeTable::AcquirePool(spriteRecord, &heap);
        // A 50 x 50 m wall of sprites 1 to 99 m away: some beyond the view, none dying.
        for (int i = 0; i < kSprites; ++i) {
            std::uint8_t* p = zuno::EmitterTypeTable::TakeSlot(spriteRecord);
            if (p == nullptr) return false;
            const zuno::S_VECTOR4 position = {static_cast<float>(i % 50) - 25.0f,
                                              static_cast<float>((i / 50) % 50) - 25.0f,
                                              9.0f - static_cast<float>(i % 98), 1.0f};
            Set(p, sp::kPosition, position);
            Set(p, sp::kWidth, 0.5f);
            Set(p, sp::kHeight, 0.25f);
            // A limit of 1e9 seconds, far beyond what the steps add to the age at + 12, keeps the
            // number of sprites constant through the run.
            Set(p, sp::kFrameState + 8, 1.0e9f);
            ++sprites;
        }
        effectCamera.SetFromCamera(camera);
        return sprites == kSprites;
    }

    // Declared first so that the device outlives everything made on it.
    CEngineRig engine{640, 480, 1};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{96} << 20);
    CCountingHeap heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::S_EFFECT_DRAW_CONTEXT context{};
    zuno::CDX9EffectDisplayList* list = nullptr;
    zuno::S_CAMERA camera{};
    std::vector<zuno::S_EFFECT_QUAD_COMMAND> commands =
        std::vector<zuno::S_EFFECT_QUAD_COMMAND>(kThreadedCommands);
    // The multiplier used to fill these is odd, so the product modulo 65,536 doesn't repeat for
    // indices below 65,536. The depths are thus distinct, scattered in index order, and lie
    // between 0.0105 and about 0.99.
    std::vector<float> depths = std::vector<float>(kThreadedCommands);
    std::vector<std::pair<float, std::uint32_t>> order;
    std::vector<zuno::S_EFFECT_VERTEX> frameVertices = std::vector<zuno::S_EFFECT_VERTEX>(4 * kQuads);
    std::vector<zuno::S_EFFECT_PRIMITIVE> framePrimitives = std::vector<zuno::S_EFFECT_PRIMITIVE>(kQuads);
    zuno::S_EFFECT_DISPLAY_FRAME frame{};
    // Counts the workers plus the calling thread, so both sides must arrive once per round or the
    // other one hangs.
    std::barrier<> start{kThreads + 1};
    std::barrier<> done{kThreads + 1};
    std::vector<std::thread> workers;
    // A plain bool is enough: it is written before the caller arrives at the start barrier and
    // read after the workers leave it, and the barrier orders the two.
    bool quit = false;
    std::vector<std::uint8_t> image;
    zuno::S_PARTICLE_BLOCK* pool = nullptr;
    std::uint8_t* spriteRecord = nullptr;
    zuno::CEffectCamera effectCamera;
};

// Benchmark functions receive nothing but their state, so they reach the rig through this pointer.
// It is valid only between a successful Start and the Stop in main.
CDisplayListRig* g_rig = nullptr;

void BM_SortAndBuild4096(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->SortAndBuild();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SortAndBuild4096)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_RegisterAndBuild4096(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->RegisterAndBuild();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RegisterAndBuild4096)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_RegisterOneThread(benchmark::State& state) {
    // The time comes from RegisterThreaded, not from the loop's own clock, so beginning and ending
    // the frame isn't charged to the registration.
    for (auto _ : state) state.SetIterationTime(g_rig->RegisterThreaded(1));
}
BENCHMARK(BM_RegisterOneThread)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_RegisterFourThreads(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->RegisterThreaded(kThreads));
}
BENCHMARK(BM_RegisterFourThreads)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_HandSprites100K(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->HandSprites();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HandSprites100K)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_SpriteStepAndRegister100K(benchmark::State& state) {
    for (auto _ : state) {
        // Steps the same sprites as the hand loop. Positions and sizes aren't changed by that
        // loop, so its view test gives the same outcome on each pass.
        g_rig->StepAndRegisterSprites();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpriteStepAndRegister100K)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CDisplayListRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the display list or the sprites could not be set up\n");
        // Start may have failed after the workers were launched, and destroying a thread that
        // hasn't been joined would end the program.
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    // Both sprite paths must register the same particles.
    rig.sink = {};
    rig.handSink = {};
    rig.StepAndRegisterSprites();
    rig.HandSprites();
    // Compares the number registered, and requires it to be above zero so that two empty results
    // don't pass as agreement.
    const bool sameSprites = rig.sink.count == rig.handSink.count && rig.sink.count > 0;
    // Saved now because the benchmarks keep adding to the same sink.
    const std::uint32_t visible = rig.sink.count;

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reporter has to receive the runs first, as the ratios are looked up by benchmark name.
    // Manual timing adds "/manual_time" after the repetition suffix, which the two thread names
    // below need.
    reporter.PrintRatio("4,096 quads: sort then build time / register and build time (want >= 1.0)",
                        "BM_SortAndBuild4096/repeats:5", "BM_RegisterAndBuild4096/repeats:5");
    reporter.PrintRatio("40,960 commands: four threads time / one thread time (want <= 2.0)",
                        "BM_RegisterFourThreads/repeats:5/manual_time",
                        "BM_RegisterOneThread/repeats:5/manual_time");
    reporter.PrintRatio("100,000 sprites: hand loop time / step and register time (want >= 0.33)",
                        "BM_HandSprites100K/repeats:5", "BM_SpriteStepAndRegister100K/repeats:5");
    std::printf("sprites registered by both paths alike (want 1): %d (%u visible of %d)\n",
                sameSprites ? 1 : 0, visible, rig.sprites);
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
