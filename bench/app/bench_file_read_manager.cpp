// LoadFileById of a plain 16 MiB archive entry against a raw pread of the same bytes, with the archive
// in the page cache for both. LoadFileById takes its buffer from pool 6 and frees it each time; the
// baseline reads into one buffer.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "tools/content/archive_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFileId = 100;
constexpr std::size_t kEntryBytes = 16 << 20;
constexpr std::int64_t kArenaSize = 16 << 20;

struct SGame {
    fs::path folder;
    fs::path previousFolder;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
    std::unique_ptr<std::uint8_t[]> master{new std::uint8_t[kMasterArenaSize]};
    zuno::CDX9System* system = nullptr;
    CFileReadManager* manager = nullptr;

    bool Start() {
        std::string pattern = (fs::temp_directory_path() / "varnholt-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        folder = pattern;
        previousFolder = fs::current_path();
        fs::current_path(folder);
        content::ArchiveContent entries;
        std::vector<std::uint8_t> bytes(kEntryBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
        entries[kFileId] = {std::move(bytes), false};
        if (!content::WriteArchives(content::kArchiveFolder, entries)) return false;
        const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 64, 1, 1, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
        if (system == nullptr || InitMasterHeap(master.get()) != 1 || CarveMemoryPools() != 1) return false;
        manager = CreateFileReadManager(GetPool(1));
        return manager != nullptr;
    }

    void Stop() {
        ReleaseFileReadManager();
        FreeMemoryPools();
        ReleaseMasterHeap();
        if (system != nullptr) system->Release();
        fs::current_path(previousFolder);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void BM_RawPread(benchmark::State& state) {
    const fs::path path = fs::path(content::kArchiveFolder) / content::kArchiveLayouts[0].fileName;
    const int file = ::open(path.c_str(), O_RDONLY);
    const off_t position = content::kArchiveLayouts[0].headerReadBytes;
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
    benchmark::Initialize(&argc, argv);
    SGame game;
    if (!game.Start()) {
        game.Stop();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    game.Stop();
    return 0;
}
