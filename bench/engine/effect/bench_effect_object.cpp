// Loading a 64 KB effect (read, checked by the image validator, bound) against copying the same bytes through
// a byte-array stream into one block, and cloning that effect against copying its image and allocating one
// block per emitter.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/particle_effect.h"
#include "tools/content/effect_file_writer.h"
#include "tools/content/effect_image_builder.h"

namespace {

// Both copy baselines pass this one descriptor to each block they take from the heap.
constexpr zuno::S_ALLOCATION_INFO kTag = {9, 0};

// One container, one particle emitter whose table image holds 120 emitter records: 64 KB.
const std::vector<std::uint8_t>& File() {
    // The image is built on the first call and kept, so the writer's work stays out of the timed
    // loops. The index cycles through 0 to 11, which gives ten records of each of the twelve
    // values.
    static const std::vector<std::uint8_t> file = [] {
        content::EffectImageBuilder image;
        for (int i = 0; i < 120; ++i) image.Record(static_cast<std::uint32_t>(i % 12), {});
        return content::EffectFileWriter()
            .Container(content::EffectIdentity(), {})
            .Emitter(image.Build())
            .Build();
    }();
    return file;
}

// All four benchmarks draw on this 8 MB arena, so each iteration has to give back what it takes:
// at 64 KB a time, 128 leaked blocks would use it up. The buffer is declared before the heap and
// therefore outlives it at exit.
zuno::CMemoryAllocator& Heap() {
    static std::vector<std::uint8_t> buffer(8 << 20);
    static zuno::CMemoryAllocator heap;
    if (!heap.IsSet()) heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);
    return heap;
}

void BM_Load_Effect64K(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = File();
    zuno::CMemoryAllocator& heap = Heap();
    for (auto _ : state) {
        // A fresh stream per iteration starts the read at the file's first byte instead of where
        // the last load stopped.
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        zuno::CEffectObject* object = zuno::CEffectObject::Load(&stream, &heap, nullptr);
        if (object == nullptr) {
            // SkipWithError does not leave the loop by itself; the break keeps Destroy from being
            // called through a null pointer.
            state.SkipWithError("the effect did not load");
            break;
        }
        benchmark::DoNotOptimize(object);
        // Teardown is inside the timed region, and the copy benchmark likewise times its Free.
        object->Destroy();
    }
}
BENCHMARK(BM_Load_Effect64K)->Apply(FastestOfFive);

void BM_Load_CopyThroughStream(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = File();
    zuno::CMemoryAllocator& heap = Heap();
    for (auto _ : state) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        void* block = heap.Allocate(static_cast<std::int32_t>(file.size()), &kTag);
        stream.Read(block, 0, static_cast<std::uint32_t>(file.size()));
        benchmark::DoNotOptimize(block);
        heap.Free(block);
    }
}
BENCHMARK(BM_Load_CopyThroughStream)->Apply(FastestOfFive);

// One effect is loaded on first use and shared by both clone benchmarks. It stays in the heap
// until the process ends, so both of them read the same source images.
zuno::CEffectObject* Loaded() {
    static zuno::CEffectObject* object = [] {
        zuno::CByteArrayInputStream stream;
        stream.SetData(File().data(), static_cast<std::uint32_t>(File().size()));
        return zuno::CEffectObject::Load(&stream, &Heap(), nullptr);
    }();
    return object;
}

void BM_Clone_Effect64K(benchmark::State& state) {
    zuno::CEffectObject* object = Loaded();
    for (auto _ : state) {
        zuno::CEffectObject* clone = object->Clone(&Heap(), nullptr);
        benchmark::DoNotOptimize(clone);
        clone->Destroy();
    }
}
BENCHMARK(BM_Clone_Effect64K)->Apply(FastestOfFive);

void BM_Clone_CopyImages(benchmark::State& state) {
    zuno::CEffectObject* object = Loaded();
    // The list is gathered before timing starts. The static_cast holds because the only emitter
    // File() writes is a particle one.
    std::vector<const zuno::CParticleEffect*> effects;
    for (std::uint32_t c = 0; c < object->GetContainerCount(); ++c) {
        const zuno::CEffectContainer* container = object->GetContainer(c);
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) {
            effects.push_back(static_cast<const zuno::CParticleEffect*>(container->emitters[e]));
        }
    }
    // Sized ahead of the loop, so that only the engine heap is exercised while the clock runs.
    std::vector<void*> blocks(effects.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < effects.size(); ++i) {
            const std::uint32_t size = effects[i]->GetTableSize();
            blocks[i] = Heap().Allocate(static_cast<std::int32_t>(size), &kTag);
            std::memcpy(blocks[i], effects[i]->GetTable(), size);
        }
        benchmark::DoNotOptimize(blocks.data());
        // Blocks are freed only after all the copies exist, so the images are held together as a
        // clone holds its emitters.
        for (void* block : blocks) Heap().Free(block);
    }
}
BENCHMARK(BM_Clone_CopyImages)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // In each pair the baseline comes first, and both names must match the registered benchmarks
    // plus their repeat suffix. A limit of 0.25 lets a load take up to four times as long as the
    // copy; 0.5 lets a clone take twice as long.
    return RunWithRatios(
        argc, argv,
        {{"load of a 64 KB effect with the validator throughput / copying it through a stream (want >= 0.25)",
          "BM_Load_CopyThroughStream/repeats:5", "BM_Load_Effect64K/repeats:5"},
         {"clone of that effect throughput / copying its images with one allocation per emitter (want >= "
          "0.5)",
          "BM_Clone_CopyImages/repeats:5", "BM_Clone_Effect64K/repeats:5"}});
}
