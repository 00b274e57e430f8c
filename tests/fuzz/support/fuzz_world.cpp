/*
 * Builds the process-wide surroundings of the game's readers and swaps archive content under them.
 * StartArchives enters the world itself, writes the archives and only then creates the reader;
 * StopArchives releases the reader but leaves the system, heap and pools for the next run.
 * ReplaceSelectedFile and SelectedFileSeeds are two ends of one input format, a selector byte
 * followed by file bytes.
 */
#include "tests/fuzz/support/fuzz_world.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"

namespace fuzz {

namespace {

constexpr std::int64_t kSystemArena = 16 << 20;

}  // namespace

void EnterGameWorld() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    namespace fs = std::filesystem;
    const char* home = std::getenv("VARNHOLT_HOME");
    std::string pattern =
        (fs::path(home != nullptr ? home : fs::temp_directory_path().c_str()) / "work-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    // From here on relative paths resolve inside the fresh folder, so processes running side by
    // side do not share files.
    fs::current_path(pattern);
    // Kept for the process: the readers' objects live in them between runs.
    static std::unique_ptr<std::uint8_t[]> systemArena(new std::uint8_t[kSystemArena]);
    static std::unique_ptr<std::uint8_t[]> masterArena(new std::uint8_t[kMasterArenaSize]);
    const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 64, 1, 1, 0, 0, nullptr};
    if (zuno::CDX9System::Create(systemArena.get(), &description, kSystemArena) == nullptr ||
        InitMasterHeap(masterArena.get()) != 1 || CarveMemoryPools() != 1) {
        std::fprintf(stderr, "fuzz world: the engine system or the pools cannot be made\n");
        std::abort();
    }
}

bool StartArchives(const content::ArchiveContent& archives) {
    // Comes before the atexit registration below so that the static arenas are constructed first;
    // exit undoes things in reverse order, and the reader stops while its pool memory still
    // exists.
    EnterGameWorld();
    if (!content::WriteArchives(kArchiveFolder, archives)) return false;
    // Harnesses that start the reader once leave it running: it is stopped before the pools go at exit, or
    // its thread, late to start on a busy machine, would read the freed manager.
    static const bool stopsAtExit = std::atexit(StopArchives) == 0;
    if (!stopsAtExit) return false;
    return CreateFileReadManager(GetPool(1)) != nullptr;
}

void StopArchives() {
    ReleaseFileReadManager();
}

std::uint32_t ReplaceSelectedFile(Input input, std::span<const std::uint32_t> ids,
                                  content::ArchiveContent* archives) {
    if (input.empty() || ids.empty()) return 0;
    // The modulo makes every byte a valid choice: with three ids, 7 picks ids[1]. A one-byte input
    // replaces that file with an empty one.
    const std::uint32_t id = ids[input[0] % ids.size()];
    (*archives)[id] = {Bytes(input.begin() + 1, input.end()), false};
    return id;
}

std::vector<Bytes> SelectedFileSeeds(const content::ArchiveContent& archives,
                                     std::span<const std::uint32_t> ids) {
    std::vector<Bytes> seeds;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The index survives the cast and the modulo in ReplaceSelectedFile for up to 256 ids. An
        // id absent from the archives leaves just this byte, which stands for an empty file.
        Bytes seed{static_cast<std::uint8_t>(i)};
        const auto found = archives.find(ids[i]);
        if (found != archives.end())
            seed.insert(seed.end(), found->second.bytes.begin(), found->second.bytes.end());
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

}  // namespace fuzz
