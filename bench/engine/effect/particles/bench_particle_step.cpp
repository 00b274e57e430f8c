// One step of 100,000 sprite particles with two life curves and a gravity modifier, through the emitter
// type table, against a hand-written loop over the same particles doing the same ageing, curves and
// integration; and the sample fountain stepped steadily, counting the blocks it gives back.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counting_heap.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"

#include "engine/core/input_stream.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/emission_controller.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"
#include "tools/content/sample_effects.h"

namespace {

namespace em = zuno::effect_format::emitter;
namespace fountain = content::sample_fountain;
using Bytes = std::vector<std::uint8_t>;

constexpr int kParticles = 100000;
constexpr float kStep = 1.0f / 60.0f;

// Goes through memcpy, so the field may sit at any byte offset of the raw particle without
// alignment or aliasing trouble.
template <class T>
T Get(const std::uint8_t* p, std::int32_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof(v));
    return v;
}
template <class T>
void Set(std::uint8_t* p, std::int32_t at, T v) {
    std::memcpy(p + at, &v, sizeof(v));
}

// The fountain's particle layout: alpha and size follow the age by two curves, a kind-0 modifier integrates
// gravity. Particles never die here, so every step walks the same 100,000.
struct StepRig {
    // The steps depend on each other: the record is built into the image, located there, given its
    // pool, and only then filled with particles. The record pointer points into the image, so that
    // vector must not be resized afterwards.
    StepRig() {
        Bytes tpl(fountain::kStride, 0);
        Set(tpl.data(), 0, fountain::kStride);
        Set(tpl.data(), fountain::kLife, 1.0e9f);
        Set(tpl.data(), fountain::kMass, 1.0f);
        using Module = content::ParticleModuleWriter;
        using Modifier = content::ParticleModifierWriter;
        // The slot table maps attribute numbers to byte offsets in the particle, which is how the
        // table code finds position, velocity, mass, size and alpha. The curve modules name their
        // target and the age by offset directly.
        const Bytes record =
            content::EmitterRecordWriter()
                .Flags(em::kFlagRunning | em::kFlagGrowPool)
                .Word(em::kCountA, 1024)
                .Word(em::kCountB, 1)
                .Slot(9, fountain::kPosition)
                .Slot(10, fountain::kVelocity)
                .Slot(28, fountain::kMass)
                .Slot(33, fountain::kSize)
                .Slot(39, fountain::kAlpha)
                .Template(tpl)
                .Modifier(Modifier::Forces({Modifier::Force(0, {0.0f, fountain::kGravity, 0.0f, 0.0f})}))
                .Module(Module::Curve(0, fountain::kAlpha, fountain::kAge, 0, 0,
                                      content::LifeCurve(0, {0.0f, 0.5f, 1.0f, -1.0f})))
                .Module(Module::Curve(0, fountain::kSize, fountain::kAge, 0, 0,
                                      content::LifeCurve(0, {0.0f, 0.5f, 1.0f, 1.0f})))
                .Build();
        image = content::EffectImageBuilder().Record(0, record).Build();
        // Two relative offsets are followed: the first counts from the start of the record table
        // to the entry, the second from that entry to the record itself.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + zuno::effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + zuno::effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        this->record = entry + offset;

        // The heap hands out memory from the 40 MiB buffer, out of which the pool asks for 1 <<
        // 25, or 33,554,432. Both members are declared ahead of the pool and exist before this
        // body runs.
        heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);
        pool = zuno::EffectBuddyPool::Create(&heap, 1u << 25);
        zuno::EmitterTypeTable::ResetEmitter(this->record);
        // AcquirePool receives only the record and the heap, so the pool pointer has to be in the
        // record before that call.
        std::memcpy(this->record + zuno::effect_format::table::kRecordPoolField, &pool, sizeof(pool));
        zuno::EmitterTypeTable::AcquirePool(this->record, &heap);
        // A null slot ends the filling early. The shortfall shows in taken, which the table
        // benchmark compares with kParticles.
        for (int i = 0; i < kParticles; ++i) {
            std::uint8_t* p = zuno::EmitterTypeTable::TakeSlot(this->record);
            if (p == nullptr) break;
            ++taken;
            Set(p, fountain::kLife, 1.0e9f);
            Set(p, fountain::kMass, 1.0f);
            // Ages are staggered from 0 to just under 3 seconds. The curves level off at 2
            // seconds, so about a third of the particles start on the flat part, and after 120
            // steps the youngest has reached it too.
            Set(p, fountain::kAge, 0.00003f * static_cast<float>(i));
            const float v[4] = {0.0f, 2.0f, 0.0f, 0.0f};
            std::memcpy(p + fountain::kVelocity, v, sizeof(v));
        }
    }
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{40} << 20);
    CCountingHeap heap;
    zuno::S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    std::uint8_t* record = nullptr;
    int taken = 0;
};

// Built on the first call, which both benchmarks make before their timed loop. They share the
// particles, so each one carries on from the ages, velocities and positions the other left.
StepRig& Rig() {
    static StepRig rig;
    return rig;
}

float Clamp01(float x) {
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// After SkipWithError the timed loop runs no iterations, but the code below it still executes.
// Both counts are taken after Rig() has returned, so building the rig doesn't show up as
// allocations of the step.
void BM_Step_Table100K(benchmark::State& state) {
    StepRig& rig = Rig();
    if (rig.taken != kParticles) state.SkipWithError("the pool did not hold 100,000 particles");
    const std::uint64_t before = CountNewCalls();
    const std::uint64_t requests = rig.heap.requests;
    for (auto _ : state) {
        zuno::EmitterTypeTable::EmitterTick(rig.record, kStep, 0);
        benchmark::ClobberMemory();
    }
    // Adds the operator new calls and the requests to the rig's heap, so an allocation by either
    // route raises the figure. It covers the whole run and isn't divided by the iterations.
    state.counters["allocations"] =
        static_cast<double>(CountNewCalls() - before + (rig.heap.requests - requests));
    if (zuno::EmitterTypeTable::CountParticles(rig.record) != kParticles)
        state.SkipWithError("particles died");
}
BENCHMARK(BM_Step_Table100K)->Apply(FastestOfFive);

// The same ageing, curves and integration written out for this one layout, over the same live lists.
void BM_Step_Cpp100K(benchmark::State& state) {
    StepRig& rig = Rig();
    const float gravity = fountain::kGravity;
    for (auto _ : state) {
        zuno::EmitterTypeTable::ForEachLive(rig.record, [&](std::uint8_t* p, zuno::S_PARTICLE_BLOCK*) {
            // The curves read the age after it has advanced. At an age of 1 second r is 0.5,
            // giving alpha 0.5 and size 1.5; from 2 seconds on r stays 1, giving alpha 0 and size
            // 2.
            const float age = Get<float>(p, fountain::kAge) + kStep;
            Set(p, fountain::kAge, age);
            const float r = Clamp01(0.5f * age);
            Set(p, fountain::kAlpha, -1.0f * r + 1.0f);
            Set(p, fountain::kSize, r + 1.0f);
            float v[4];
            float x[4];
            std::memcpy(v, p + fountain::kVelocity, sizeof(v));
            std::memcpy(x, p + fountain::kPosition, sizeof(x));
            const float inverseMass = 1.0f / Get<float>(p, fountain::kMass);
            // Velocity is advanced first and the new value moves the position, so swapping the two
            // lines would change the result. The fourth component of both is copied back
            // untouched.
            v[1] += gravity * inverseMass * kStep;
            for (int i = 0; i < 3; ++i) x[i] += v[i] * kStep;
            std::memcpy(p + fountain::kVelocity, v, sizeof(v));
            std::memcpy(p + fountain::kPosition, x, sizeof(x));
        });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Step_Cpp100K)->Apply(FastestOfFive);

// The sample fountain after ten seconds of warm-up: one emission controller tick and one emitter tick per
// step, counting the blocks each emitter tick gives back to the pool.
int CountBlocks(std::uint8_t* record) {
    int n = 0;
    for (zuno::S_PARTICLE_BLOCK* b = zuno::EmitterTypeTable::FirstBlock(record); b != nullptr;
         b = zuno::EmitterTypeTable::NextBlock(b)) {
        ++n;
    }
    return n;
}

void BM_Steady_Fountain(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(std::size_t{4} << 20);
    zuno::CMemoryAllocator heap;
    heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);
    zuno::S_PARTICLE_BLOCK* pool = zuno::EffectBuddyPool::Create(&heap, 1 << 20);
    // The sample is copied out of the temporary list, so its file bytes stay alive while the
    // stream reads them.
    const content::SampleEffect sample = content::BuildSampleEffects().front();
    zuno::CByteArrayInputStream stream;
    stream.SetData(sample.file.data(), static_cast<std::uint32_t>(sample.file.size()));
    zuno::CEffectObject* object = zuno::CEffectObject::Load(&stream, &heap, nullptr);
    zuno::CEffectObject* clone = object != nullptr ? object->Clone(&heap, pool) : nullptr;
    if (clone == nullptr) {
        state.SkipWithError("the sample fountain did not load");
        return;
    }
    auto* effect = static_cast<zuno::CParticleEffect*>(clone->GetContainer(0)->emitters[0]);
    std::uint8_t* record = effect->Item(zuno::CParticleEffect::kRecords, 0);
    std::uint8_t* controller = effect->Item(zuno::CParticleEffect::kControllers, 0);
    std::uint64_t released = 0;
    // The second count is taken before the emission controller runs, so blocks added by new
    // particles don't offset those the emitter tick gave back.
    const auto step = [&] {
        const int blocks = CountBlocks(record);
        zuno::EmitterTypeTable::EmitterTick(record, kStep, 0);
        released += static_cast<std::uint64_t>(blocks - CountBlocks(record));
        zuno::EmissionController::Tick(controller, kStep);
    };
    // 600 steps of 1/60 second make the ten seconds. The lambda adds to released by reference, so
    // the sum is cleared afterwards to leave the warm-up out.
    for (int i = 0; i < 600; ++i) step();
    released = 0;
    const std::uint64_t before = CountNewCalls();
    std::int64_t steps = 0;
    for (auto _ : state) {
        step();
        ++steps;
    }
    // Read before the counters' own insertions allocate.
    const std::uint64_t allocations = CountNewCalls() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["released_per_tick"] = static_cast<double>(released) / static_cast<double>(steps);
    state.counters["live"] = zuno::EmitterTypeTable::CountParticles(record);
    // The clone was made with the pool, so it goes before the pool does.
    clone->Destroy();
    object->Destroy();
    zuno::EffectBuddyPool::Destroy(pool);
}
BENCHMARK(BM_Steady_Fountain)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Explicit repetitions add "/repeats:5" to a benchmark's name, and these strings must match it
    // exactly. The hand loop's time over the table's is the table's relative throughput, so 0.33
    // allows it about three times the time.
    return RunWithRatios(
        argc, argv,
        {{"step of 100,000 particles, 2 curves and gravity throughput / by hand (want >= 0.33)",
          "BM_Step_Cpp100K/repeats:5", "BM_Step_Table100K/repeats:5"}});
}
