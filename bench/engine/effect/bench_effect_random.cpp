// A float draw of the effect random generator under the effect lock, against the same generator behind a
// std::mutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/core/dx9_system.h"
#include "engine/effect/effect_lock.h"
#include "engine/effect/effect_random.h"

namespace {

void BM_EffectRandom_Unsigned(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zuno::EffectRandom::Unsigned());
}
BENCHMARK(BM_EffectRandom_Unsigned)->Apply(FastestOfFive);

class CMutexRandom {
public:
    float Unsigned() {
        std::lock_guard<std::mutex> lock(mutex);
        seed = seed * 69069u + 1u;
        return static_cast<float>(seed >> 16) / 65535.0f;
    }

private:
    std::mutex mutex;
    std::uint32_t seed = 1;
};

void BM_MutexRandom_Unsigned(benchmark::State& state) {
    static CMutexRandom random;
    for (auto _ : state) benchmark::DoNotOptimize(random.Unsigned());
}
BENCHMARK(BM_MutexRandom_Unsigned)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    constexpr std::int64_t kArena = 4 << 20;
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
    const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
    if (system == nullptr || !zuno::EffectLock::Acquire()) return 1;
    // The game runs many threads; glibc's mutex skips its atomic operations while a process has only one,
    // so the baseline is measured as the game would see it, after a thread has run.
    std::thread([] {}).join();
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"locked effect random draw throughput / the same behind a std::mutex (want >= 0.8)",
                        "BM_MutexRandom_Unsigned/repeats:5", "BM_EffectRandom_Unsigned/repeats:5"}});
    benchmark::Shutdown();
    zuno::EffectLock::Release();
    system->Release();
    return 0;
}
