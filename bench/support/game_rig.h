// The game's start-up that the application and game-data benchmarks share: an engine system, the master
// heap and the game's pools; for the loaders, their archives written into a fresh folder that is the
// working directory while the benchmarks run, and the file read manager reading them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "tools/content/archive_writer.h"

// An engine system on an arena of its own, with the master heap and the game's pools carved from it.
class CGamePools {
public:
    explicit CGamePools(std::int64_t arenaSize = 16 << 20) : arenaSize(arenaSize) {}
    CGamePools(const CGamePools&) = delete;
    CGamePools& operator=(const CGamePools&) = delete;

    bool Start(const zuno::S_SYSTEM_DESC& description) {
        system = zuno::CDX9System::Create(arena.get(), &description, arenaSize);
        return system != nullptr && InitMasterHeap(master.get()) == 1 && CarveMemoryPools() == 1;
    }

    // Also after a start that failed half-way.
    void Stop() {
        FreeMemoryPools();
        ReleaseMasterHeap();
        if (system != nullptr) system->Release();
        system = nullptr;
    }

    zuno::CDX9System* System() const { return system; }

private:
    std::int64_t arenaSize;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[arenaSize]};
    std::unique_ptr<std::uint8_t[]> master{new std::uint8_t[kMasterArenaSize]};
    zuno::CDX9System* system = nullptr;
};

// Archives in a fresh folder under `parent` (the temporary folder unless named), the working directory
// while the rig runs, read through a hard-disk engine system, the game's pools and the file read manager.
class CArchiveRig {
public:
    explicit CArchiveRig(std::int64_t arenaSize = 16 << 20) : pools(arenaSize) {}

    bool Start(const content::ArchiveContent& archives,
               const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "varnholt-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        folder = pattern;
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        if (!content::WriteArchives(kArchiveFolder, archives)) return false;
        const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 64, 1, 1, 0, 0, nullptr};
        return pools.Start(description) && CreateFileReadManager(GetPool(1)) != nullptr;
    }

    // Also after a start that failed half-way; what the benchmark built on top is released before.
    void Stop() {
        ReleaseFileReadManager();
        pools.Stop();
        if (!previousFolder.empty()) std::filesystem::current_path(previousFolder);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    const std::filesystem::path& Folder() const { return folder; }
    zuno::CDX9System* System() const { return pools.System(); }

private:
    CGamePools pools;
    std::filesystem::path folder;
    std::filesystem::path previousFolder;
};

// The baseline of a loader: LoadFileById of each of its files in its order, each freed at once on the pool
// `poolOf(id)` that the loader would use.
template <class TPoolOf>
void LoadFilesAlone(benchmark::State& state, const std::vector<std::uint32_t>& ids, TPoolOf poolOf) {
    for (auto _ : state) {
        for (const std::uint32_t id : ids) {
            zuno::IMemoryAllocator* pool = poolOf(id);
            void* image = LoadFileById(id, pool);
            if (image == nullptr) {
                state.SkipWithError("a file did not load");
                return;
            }
            benchmark::DoNotOptimize(image);
            pool->Free(image);
        }
    }
}
