// Writing and reading the progress image of a full record holding a snapshot of the largest size, against
// memcpy of the same number of bytes. Saves and loads run on the save workers, so they should cost little
// more than the copy they are; the ratios are their times over memcpy's.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tools/content/archive_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

// The largest possible snapshot added to the fixed base. The buffers, the memcpy and the size
// given to the read all use this one number, so each ratio compares equal byte counts.
constexpr std::uint32_t kImageSize = kSaveImageBaseSize + kSnapshotLengthLimit;

struct SRecordRig {
    CArchiveRig rig;
    // Start fills this once, and it is then only read, by memcpy and by the load. The writes under
    // test go to the copy below, so every load sees the same bytes.
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kImageSize);
    std::vector<std::uint8_t> copy = std::vector<std::uint8_t>(kImageSize);

    bool Start() {
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        if (!rig.Start(files) || CreateParamDatabase(GetPool(1)) != 1) return false;
        if (CProgressRecord::Create(GetPool(1)) != 1) return false;
        CProgressRecord* record = GetProgressRecord();
        // The fill loop below writes straight through this pointer, so a record without a buffer
        // ends the start here.
        if (record->snapshotBuffer == nullptr) return false;
        // A held snapshot of the largest length, its parts at multiples of 16.
        record->snapshot.head.valid = 1;
        record->snapshot.head.length = kSnapshotLengthLimit;
        for (std::uint32_t part = 0; part < kSnapshotPartCount; ++part) {
            // Offsets count from 16, not 0: part 0 lies at 16, part 1 at 32, part 2 at 48.
            record->snapshot.head.partOffsets[part] = 16 * (part + 1);
        }
        record->snapshot.holdsSnapshot = 1;
        for (std::uint32_t i = 0; i < kSnapshotLengthLimit; ++i)
            record->snapshotBuffer[i] = static_cast<std::uint8_t>(i);
        std::uint8_t* cursor = image.data();
        // The write moves the cursor past its last byte. Ending exactly at the image's end shows
        // that the whole snapshot went in; a shorter image would make the ratios compare different
        // amounts of work.
        return record->WriteSaveImage(&cursor) == 1 && cursor == image.data() + kImageSize;
    }

    void Stop() {
        // Start may have stopped before the record existed, hence the test. The teardown runs
        // against the order of Start, with the archives last.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        rig.Stop();
    }
};

// Benchmark functions receive only the state, so they reach the rig through this pointer, whose
// address main hands to RunWithRig.
SRecordRig* g_rig = nullptr;

void BM_MemcpyImage(benchmark::State& state) {
    for (auto _ : state) {
        std::memcpy(g_rig->copy.data(), g_rig->image.data(), kImageSize);
        // Nothing reads the copy afterwards. Letting its address escape and then clobbering memory
        // keeps the compiler from dropping the memcpy.
        benchmark::DoNotOptimize(g_rig->copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_WriteSaveImage(benchmark::State& state) {
    CProgressRecord* record = GetProgressRecord();
    for (auto _ : state) {
        // The write advances the cursor, so each iteration needs a new one at the buffer's start;
        // a kept one would run past the end on the second pass.
        std::uint8_t* cursor = g_rig->copy.data();
        if (record->WriteSaveImage(&cursor) != 1) {
            state.SkipWithError("the image was not written");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_WriteSaveImage)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_ReadSaveImage(benchmark::State& state) {
    CProgressRecord* record = GetProgressRecord();
    for (auto _ : state) {
        const std::uint8_t* cursor = g_rig->image.data();
        if (record->ReadSaveImage(&cursor, kImageSize) != 1) {
            state.SkipWithError("the image was rejected");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
}
BENCHMARK(BM_ReadSaveImage)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SRecordRig>(
        argc, argv, "the record could not be made",
        {{"WriteSaveImage / memcpy (want <= 2)", "BM_WriteSaveImage/repeats:5/real_time",
          "BM_MemcpyImage/repeats:5/real_time"},
         {"ReadSaveImage / memcpy (want <= 2)", "BM_ReadSaveImage/repeats:5/real_time",
          "BM_MemcpyImage/repeats:5/real_time"}},
        &g_rig);
}
