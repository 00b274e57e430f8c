// LoadFileById of a plain 16 MiB archive entry against a raw pread of the same bytes, with the archive
// in the page cache for both. LoadFileById takes its buffer from pool 6 and frees it each time; the
// baseline reads into one buffer.
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/archive_format.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "tools/content/archive_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFileId = 100;
constexpr std::size_t kEntryBytes = 16 << 20;

struct SGame {
    CArchiveRig rig;

    bool Start() {
        content::ArchiveContent entries;
        std::vector<std::uint8_t> bytes(kEntryBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
        entries[kFileId] = {std::move(bytes), false};
        return rig.Start(entries);
    }

    void Stop() { rig.Stop(); }
};

void BM_RawPread(benchmark::State& state) {
    const fs::path path = fs::path(kArchiveFolder) / kArchiveLayouts[0].fileName;
    const int file = ::open(path.c_str(), O_RDONLY);
    const off_t position = kArchiveLayouts[0].headerReadBytes;
    std::vector<std::uint8_t> buffer(kEntryBytes);
    for (auto _ : state) {
        std::size_t done = 0;
        while (done < kEntryBytes) {
            const ssize_t got =
                ::pread(file, buffer.data() + done, kEntryBytes - done, position + static_cast<off_t>(done));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        benchmark::DoNotOptimize(buffer.data());
        if (done != kEntryBytes) state.SkipWithError("short pread");
    }
    ::close(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntryBytes);
}
BENCHMARK(BM_RawPread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pread into the very buffer LoadFileById gets from pool 6. The kernel copies from the page
// cache about 40% faster when the destination's offset within its page is below 64 bytes from the
// source's, as the vector's happens to be: this baseline leaves that accident out.
void BM_RawPreadIntoPoolBuffer(benchmark::State& state) {
    const fs::path path = fs::path(kArchiveFolder) / kArchiveLayouts[0].fileName;
    const int file = ::open(path.c_str(), O_RDONLY);
    const off_t position = kArchiveLayouts[0].headerReadBytes;
    const zuno::S_ALLOCATION_INFO info = {43, 0};
    for (auto _ : state) {
        auto* buffer = static_cast<std::uint8_t*>(GetPool(6)->AllocateAligned(kEntryBytes, 16, &info));
        std::size_t done = 0;
        while (buffer != nullptr && done < kEntryBytes) {
            const ssize_t got =
                ::pread(file, buffer + done, kEntryBytes - done, position + static_cast<off_t>(done));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        benchmark::DoNotOptimize(buffer);
        GetPool(6)->Free(buffer);
        if (done != kEntryBytes) state.SkipWithError("short pread");
    }
    ::close(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntryBytes);
}
BENCHMARK(BM_RawPreadIntoPoolBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFileById(benchmark::State& state) {
    for (auto _ : state) {
        std::uint32_t size = 0;
        void* buffer = LoadFileById(kFileId, GetPool(6), &size);
        benchmark::DoNotOptimize(buffer);
        if (buffer == nullptr || size != kEntryBytes) {
            state.SkipWithError("load failed");
            break;
        }
        GetPool(6)->Free(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntryBytes);
}
BENCHMARK(BM_LoadFileById)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Speed ratios: the baseline's time over ours.
    return RunWithRig<SGame>(
        argc, argv, "the archive or the file read manager could not start",
        {{"LoadFileById speed / pread (want >= 0.7)", "BM_RawPread/real_time", "BM_LoadFileById/real_time"},
         {"LoadFileById speed / pread into the same pool buffer", "BM_RawPreadIntoPoolBuffer/real_time",
          "BM_LoadFileById/real_time"}});
}
