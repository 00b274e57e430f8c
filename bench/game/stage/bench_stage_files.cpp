// The stage's file reading against its baselines in the same run, with the archive in the page cache:
// - inflating the three 4 MB chunks of a "BTSC" image through the stage reader (448 KB reads through the
//   file read manager, zlib over the reader's own inflate heap) against plain zlib inflating the same chunks
//   from memory;
// - reading a 20 MB entry whole through the stage reader's 1 MB windows against LoadFileById of it.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/stage/stage_file_reader.h"
#include "tools/content/archive_writer.h"
#include "tools/content/stage_file_writer.h"

namespace {

constexpr std::uint32_t kPlainFileId = 3026;
constexpr std::uint32_t kCompressedFileId = 3027;
constexpr std::uint32_t kPlainBytes = 20u << 20;
constexpr std::uint32_t kChunks = 3;

// Bytes that deflate to about a third: runs of a slowly changing pattern with noise.
std::vector<std::uint8_t> StageLikeBytes(std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>((i >> 6) + ((state >> 16) & 0x0F));
    }
    return bytes;
}

struct SStageRig {
    CArchiveRig rig{64 << 20};
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kStageBufferBytes);

    bool Start() {
        content::ArchiveContent entries;
        entries[kPlainFileId] = {StageLikeBytes(kPlainBytes), false};
        const std::vector<std::uint8_t> image = StageLikeBytes(kChunks * SStageCompressedLayout::kChunkBytes);
        compressed = content::WriteStageCompressedImage(image);
        entries[kCompressedFileId] = {compressed, false};
        return !compressed.empty() && rig.Start(entries);
    }
    void Stop() { rig.Stop(); }
};

SStageRig* g_rig = nullptr;

std::uint32_t ChunkOffset(const std::vector<std::uint8_t>& file, std::uint32_t chunk) {
    std::uint32_t offset = 0;
    std::memcpy(&offset, file.data() + SStageCompressedLayout::kChunkOffsetsOffset + 4 * chunk, 4);
    return offset;
}

void BM_PlainZlibInflate(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = g_rig->compressed;
    std::uint8_t* out = g_rig->window.data();
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < kChunks; ++k) {
            const std::uint32_t start = ChunkOffset(file, k) + SStageCompressedLayout::kChunkPrefixBytes;
            const std::uint32_t end =
                k + 1 < kChunks ? ChunkOffset(file, k + 1) : static_cast<std::uint32_t>(file.size());
            uLongf size = SStageCompressedLayout::kChunkBytes;
            if (uncompress(out, &size, file.data() + start, end - start) != Z_OK) {
                state.SkipWithError("zlib failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunks *
                            SStageCompressedLayout::kChunkBytes);
}
BENCHMARK(BM_PlainZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

void BM_StageChunkInflate(benchmark::State& state) {
    CStageFileReader reader;
    if (!reader.Open(kCompressedFileId, g_rig->window.data(), kStageBufferBytes, kStageBufferBytes,
                     GetPool(6))) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        // Touching each chunk's first byte inflates it: the window always holds another chunk by then.
        for (std::uint32_t k = 0; k < kChunks; ++k) {
            std::uint8_t byte = 0;
            if (reader.Read(&byte, k * SStageCompressedLayout::kChunkBytes, 1) != 1) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(byte);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunks *
                            SStageCompressedLayout::kChunkBytes);
}
BENCHMARK(BM_StageChunkInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

void BM_LoadFileById(benchmark::State& state) {
    for (auto _ : state) {
        std::uint32_t size = 0;
        void* buffer = LoadFileById(kPlainFileId, GetPool(6), &size);
        benchmark::DoNotOptimize(buffer);
        if (buffer == nullptr || size != kPlainBytes) {
            state.SkipWithError("load failed");
            return;
        }
        GetPool(6)->Free(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPlainBytes);
}
BENCHMARK(BM_LoadFileById)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

// As the loader reads the main data: a buffer of the file's size from the pool, filled through the window.
void BM_StageWindowedRead(benchmark::State& state) {
    CStageFileReader reader;
    if (!reader.Open(kPlainFileId, g_rig->window.data(), kStageBufferBytes, kStageMainDataWindowBytes,
                     GetPool(6))) {
        state.SkipWithError("open failed");
        return;
    }
    const zuno::S_ALLOCATION_INFO info = {44, 0};
    for (auto _ : state) {
        void* buffer = GetPool(6)->AllocateAligned(static_cast<std::int32_t>(reader.GetSize()), 16, &info);
        if (buffer == nullptr || reader.Read(buffer, 0, reader.GetSize()) != kPlainBytes) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(buffer);
        GetPool(6)->Free(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPlainBytes);
}
BENCHMARK(BM_StageWindowedRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Speed ratios: the baseline's time over ours.
    return RunWithRig<SStageRig>(
        argc, argv, "the archive or the file read manager could not start",
        {{"stage chunk inflation speed / plain zlib (want >= 0.8)", "BM_PlainZlibInflate/repeats:5/real_time",
          "BM_StageChunkInflate/repeats:5/real_time"},
         {"stage windowed read speed / LoadFileById (want >= 0.9)", "BM_LoadFileById/repeats:5/real_time",
          "BM_StageWindowedRead/repeats:5/real_time"}},
        &g_rig);
}
