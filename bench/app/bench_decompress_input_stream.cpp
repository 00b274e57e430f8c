// The decompressing stream against a plain zlib loop and a plain libdeflate loop on the same 4 MiB
// images, all three inflating every chunk on the calling thread from the image straight into the
// destination. Three kinds of data: text-like, random (stored, not packed), and the files of the sample
// content tree. Real and process CPU times, fastest of five.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include "app/compressed_image_format.h"
#include "app/decompress_input_stream.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "tools/content/compressed_image_writer.h"
#include "tools/content/sample_content.h"

namespace {

// Every payload is cut or repeated to exactly this size, so each benchmark can detect a short
// result by comparing its byte count with it.
constexpr std::size_t kPayloadBytes = 4 << 20;
constexpr std::int64_t kArenaSize = 8 << 20;

// The value is the benchmark's argument and also the index into kDataNames and into the list in
// Image, so all three must keep the same order.
enum EData : int { kText, kRandom, kSample, kDataKinds };
const char* const kDataNames[kDataKinds] = {"text", "random", "sample content"};

// Text-like bytes: words from a small vocabulary in a varying order, which deflate packs about 4:1.
std::vector<std::uint8_t> TextPayload() {
    static const char* const kWords[] = {"unit ",    "stage ", "officer ", "battle ", "camera ", "motion ",
                                         "texture ", "sound ", "effect ",  "record ", "table ",  "mission "};
    std::vector<std::uint8_t> bytes;
    std::uint32_t state = 12345;
    while (bytes.size() < kPayloadBytes) {
        // A fixed start makes the text the same in every run. The word is chosen from the upper
        // bits because the low bits of such a generator repeat after a short period.
        state = state * 1103515245u + 12345u;
        const char* word = kWords[(state >> 16) % 12];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    // The last word may run past the size, so its tail is cut off.
    bytes.resize(kPayloadBytes);
    return bytes;
}

std::vector<std::uint8_t> RandomPayload() {
    std::vector<std::uint8_t> bytes(kPayloadBytes);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint8_t& byte : bytes) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The top byte is taken for the same reason as in TextPayload: the low bits of the state
        // vary least.
        byte = static_cast<std::uint8_t>(state >> 56);
    }
    return bytes;
}

// Every file of the sample content tree (archives and movie), one after another, repeated to the size.
std::vector<std::uint8_t> SamplePayload() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "varnholt-bench-inflate-sample";
    // The folder name is fixed, so files left there by an earlier run would otherwise end up in
    // the payload.
    fs::remove_all(folder);
    std::vector<std::uint8_t> files;
    if (content::WriteSampleContent(folder.string())) {
        std::vector<fs::path> paths;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) paths.push_back(entry.path());
        }
        // Directory iteration has no set order; sorting gives the same payload each time for the
        // same files.
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            std::ifstream in(path, std::ios::binary);
            files.insert(files.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    fs::remove_all(folder);
    std::vector<std::uint8_t> bytes(kPayloadBytes, 0);
    // The step is the size of all files together, so an empty list must not enter the loop: it
    // would never advance. The payload then stays all zeros. With 3 MiB of files, the first copy
    // is whole and the second is cut to 1 MiB.
    for (std::size_t at = 0; !files.empty() && at < bytes.size(); at += files.size())
        std::copy_n(files.begin(), std::min(files.size(), bytes.size() - at), bytes.begin() + at);
    return bytes;
}

// The stream's bytes of each kind: the image without the four bytes that the reader passes over.
const std::vector<std::uint8_t>& Image(int kind) {
    // Built once, on first use, and shared by the three benchmarks. Each calls Image before its
    // timed loop, so making and packing the data is not measured.
    static const std::vector<std::vector<std::uint8_t>> images = [] {
        std::vector<std::vector<std::uint8_t>> made;
        for (const std::vector<std::uint8_t>& payload : {TextPayload(), RandomPayload(), SamplePayload()}) {
            const std::vector<std::uint8_t> bytes = content::WriteCompressedImage(payload);
            // What remains starts with the first chunk's size field, where InflateEachChunk begins
            // to read.
            made.emplace_back(bytes.begin() + 4, bytes.end());
        }
        return made;
    }();
    return images[static_cast<std::size_t>(kind)];
}

// Calls inflate(input, stored size, output) for each chunk of the image; the bytes made in all.
template <class TInflate>
std::size_t InflateEachChunk(const std::vector<std::uint8_t>& image, std::uint8_t* out,
                             TInflate inflateChunk) {
    std::size_t at = 0;
    std::size_t produced = 0;
    for (;;) {
        std::uint32_t size = 0;
        // Copied rather than read through a pointer, because a chunk of odd length leaves the next
        // size field unaligned.
        std::memcpy(&size, image.data() + at, 4);
        at += 4;
        // A size of zero marks the end and is the only way out of the loop, so the image must
        // contain it.
        if (size == 0) return produced;
        // Each chunk is inflated separately, and its output goes right behind that of the chunks
        // before it.
        produced += inflateChunk(image.data() + at, size, out + produced);
        at += size;
    }
}

void BM_PlainZlibLoop(benchmark::State& state) {
    const std::vector<std::uint8_t>& image = Image(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out(kPayloadBytes);
    for (auto _ : state) {
        const std::size_t produced = InflateEachChunk(
            image, out.data(), [](const std::uint8_t* in, std::uint32_t size, std::uint8_t* to) {
                // Zeroed so that zlib uses its default allocation functions. The stream is set up
                // and ended for every chunk, and that cost is part of this baseline's time.
                z_stream z{};
                z.next_in = const_cast<Bytef*>(in);
                z.avail_in = size;
                z.next_out = to;
                z.avail_out = kCompressedChunkBytes;
                inflateInit(&z);
                // The whole input and the room for a whole chunk are there at once, so a single
                // call with Z_FINISH is enough.
                inflate(&z, Z_FINISH);
                const std::size_t made = z.total_out;
                inflateEnd(&z);
                return made;
            });
        benchmark::DoNotOptimize(out.data());
        // A chunk that stops early makes the total too small, which marks the run as an error
        // instead of reporting a speed for partial work.
        if (produced != kPayloadBytes) state.SkipWithError("short inflate");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPayloadBytes);
}

void BM_PlainLibdeflateLoop(benchmark::State& state) {
    const std::vector<std::uint8_t>& image = Image(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out(kPayloadBytes);
    // One decompressor serves all chunks and iterations and is allocated outside the timed loop,
    // unlike the zlib baseline with its setup for each chunk.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        const std::size_t produced = InflateEachChunk(
            image, out.data(), [decompressor](const std::uint8_t* in, std::uint32_t size, std::uint8_t* to) {
                std::size_t made = 0;
                // Because the produced size is asked for, libdeflate accepts a chunk that unpacks
                // to less than the room given; with a null pointer it would demand an exact fit.
                libdeflate_zlib_decompress(decompressor, in, size, to,
                                           kCompressedChunkBytes, &made);
                return made;
            });
        benchmark::DoNotOptimize(out.data());
        if (produced != kPayloadBytes) state.SkipWithError("short inflate");
    }
    libdeflate_free_decompressor(decompressor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPayloadBytes);
}

void BM_DecompressInputStream(benchmark::State& state) {
    // Passed to the system as its memory, so it must outlive it: system->Release() at the end runs
    // before this is freed.
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArenaSize]);
    const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
    const std::vector<std::uint8_t>& image = Image(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out(kPayloadBytes);
    {
        // The inner block destroys the stream before the system is released below.
        CDecompressInputStream stream;
        stream.Open(nullptr);
        for (auto _ : state) {
            // A new source starts again at the image's first byte. Open ran once outside the loop,
            // while attaching, reading and closing are timed in every pass.
            zuno::CByteArrayInputStream source;
            source.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
            stream.Attach(&source);
            const std::uint32_t got = stream.Read(out.data(), 0, kPayloadBytes);
            stream.Close();
            benchmark::DoNotOptimize(out.data());
            if (got != kPayloadBytes) state.SkipWithError("short read");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPayloadBytes);
    system->Release();
}

// The process's CPU time: work on any thread counts.
void Configure(benchmark::internal::Benchmark* run) {
    // DenseRange makes one run for each kind, 0 to 2. These options also become part of the run's
    // name, which RunName has to match.
    run->DenseRange(kText, kSample)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
    FastestOfFive(run);
}
BENCHMARK(BM_PlainZlibLoop)->Apply(Configure);
BENCHMARK(BM_PlainLibdeflateLoop)->Apply(Configure);
BENCHMARK(BM_DecompressInputStream)->Apply(Configure);

// Rebuilds the name the benchmark library gives a run, by which main finds its result; kind 1 of
// the zlib loop is "BM_PlainZlibLoop/1/repeats:5/process_time/real_time". Changing the repetitions
// or the timing options in Configure means changing this suffix too.
std::string RunName(const char* benchmark, int kind) {
    return std::string(benchmark) + "/" + std::to_string(kind) + "/repeats:5/process_time/real_time";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    // The ratios below need finished runs, so this has to come first, with the same reporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Speed ratios are the baseline's real time over the stream's; the CPU ratio is the stream's process
    // CPU time over the plain libdeflate loop's, both per the same bytes.
    for (int kind = kText; kind < kDataKinds; ++kind) {
        const std::string stream = RunName("BM_DecompressInputStream", kind);
        const std::string zlibLoop = RunName("BM_PlainZlibLoop", kind);
        const std::string libdeflateLoop = RunName("BM_PlainLibdeflateLoop", kind);
        const std::string name = kDataNames[kind];
        // The baseline goes first and the stream second, so higher is better: 6 ms against 3 ms
        // gives 2.
        reporter.PrintRatio((name + ": stream speed / plain zlib loop (want >= 1.5)").c_str(), zlibLoop,
                            stream);
        reporter.PrintRatio((name + ": stream speed / plain libdeflate loop (want >= 0.85)").c_str(),
                            libdeflateLoop, stream);
        // The order is turned round here, so lower is better: 6 ms of CPU time for the stream
        // against 5 ms for libdeflate gives 1.2, just at the limit.
        reporter.PrintCpuRatio((name + ": stream CPU per MB / plain libdeflate loop (want <= 1.2)").c_str(),
                               stream, libdeflateLoop);
    }
    benchmark::Shutdown();
    return 0;
}
