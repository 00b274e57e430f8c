// One 100 MiB read through the engine file system (queued on the local-disk device, cut into its
// 512 KiB chunks) against plain pread calls of the same bytes from a warm page cache.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "platform/win32/win32_path.h"

namespace {

// Times a read of one whole file through the engine file system and through a loop of pread calls,
// then prints the ratio of the two times. Main creates the file before either benchmark starts, so
// writing it is never part of a measured time. Both benchmarks read into the same static buffer,
// so they share the destination memory as well as the source bytes. Each reports its fastest
// repetition under a name ending in real_time, and main looks the times up by those names.
constexpr std::uint64_t kFileSize = 100ull << 20;
constexpr std::int64_t kArenaSize = 4 << 20;

// The test file, written once and removed at exit.
class CBenchFile {
public:
    // The process id in the folder name keeps two runs at the same time from overwriting or
    // deleting each other's file.
    CBenchFile() {
        folder = std::filesystem::temp_directory_path() / ("varnholt-bench-fs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        std::ofstream out(Path(), std::ios::binary);
        // The size is a whole number of 1 MiB blocks, so 100 writes end exactly at kFileSize.
        for (std::uint64_t written = 0; written < kFileSize; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~CBenchFile() {
        // The error_code overload reports failure without throwing; an exception leaving this
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Folder() const { return folder.string(); }
    std::string Path() const { return (folder / "big.bin").string(); }

private:
    std::filesystem::path folder;
};

// The static is built on the first call and destroyed at normal exit, which is when the folder is
// removed.
const CBenchFile& BenchFile() {
    static const CBenchFile file;
    return file;
}

std::vector<std::uint8_t>& Buffer() {
    // The vector zeroes its bytes when built, so the pages are already touched before a timed loop
    // uses them.
    static std::vector<std::uint8_t> buffer(kFileSize);
    return buffer;
}

void BM_RawPread(benchmark::State& state) {
    const int descriptor = ::open(BenchFile().Path().c_str(), O_RDONLY);
    std::uint8_t* buffer = Buffer().data();
    for (auto _ : state) {
        std::uint64_t done = 0;
        // A single pread may return fewer bytes than asked for, so the loop goes on from the bytes
        // done so far. The explicit offset makes each iteration start at 0 without a seek.
        while (done < kFileSize) {
            const ssize_t moved =
                ::pread(descriptor, buffer + done, kFileSize - done, static_cast<off_t>(done));
            // Zero means end of file and -1 an error; without this exit, done would stop growing
            // and the loop would not end.
            if (moved <= 0) {
                state.SkipWithError("pread failed");
                break;
            }
            done += static_cast<std::uint64_t>(moved);
        }
        benchmark::DoNotOptimize(buffer);
    }
    ::close(descriptor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_RawPread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", CRatioReporter::Fastest);

void BM_FileSystemRead(benchmark::State& state) {
    // The system works in this memory, so the arena must outlive it: it is freed at scope end,
    // after the Release on either path.
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArenaSize]);
    const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 8, 1, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
    zuno::CFileSystem* fileSystem = system != nullptr ? system->GetFileSystem() : nullptr;
    std::uint64_t handle = 0;
    // The tests run left to right and stop at the first failure. The mount has to come before the
    // open, because the opened path starts with the mounted name.
    if (fileSystem == nullptr ||
        fileSystem->Mount(win32::ToDriveForm(BenchFile().Folder()).c_str(), "DATA:") != 0 ||
        fileSystem->Open("DATA:/big.bin", zuno::kFileAccessRead, 2, &handle, false) != 0) {
        state.SkipWithError("the file system did not open the file");
        if (system != nullptr) system->Release();
        return;
    }
    std::uint8_t* buffer = Buffer().data();
    for (auto _ : state) {
        std::uint64_t count = 0;
        // The count is checked as well as the result, so a short read can't pass for a full one.
        if (fileSystem->ReadAt(handle, 0, buffer, kFileSize, &count) != 0 || count != kFileSize) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    fileSystem->Close(&handle);
    system->Release();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_FileSystemRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", CRatioReporter::Fastest);

}  // namespace

int main(int argc, char** argv) {
    BenchFile();
    // Throughput ratio: the baseline's time over ours.
    return RunWithRatios(argc, argv,
                         {{"CFileSystem::Read throughput / raw pread", "BM_RawPread/real_time",
                           "BM_FileSystemRead/real_time"}});
}
