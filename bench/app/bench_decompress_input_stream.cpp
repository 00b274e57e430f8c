// The decompressing stream against a plain zlib loop on the same 4 MiB image: the stream inflates each
// chunk on its worker thread into its own buffer and copies it out; the loop inflates every chunk
// straight into the destination on the calling thread.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "app/compressed_image_format.h"
#include "app/decompress_input_stream.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "tools/content/compressed_image_writer.h"

namespace {

constexpr std::size_t kPayloadBytes = 4 << 20;
constexpr std::int64_t kArenaSize = 8 << 20;

// Text-like bytes: words from a small vocabulary in a varying order, which deflate packs about 4:1.
const std::vector<std::uint8_t>& Payload() {
    static const std::vector<std::uint8_t> payload = [] {
        static const char* const kWords[] = {"unit ",   "stage ",  "officer ", "battle ",
                                             "camera ", "motion ", "texture ", "sound ",
                                             "effect ", "record ", "table ",   "mission "};
        std::vector<std::uint8_t> bytes;
        std::uint32_t state = 12345;
        while (bytes.size() < kPayloadBytes) {
            state = state * 1103515245u + 12345u;
            const char* word = kWords[(state >> 16) % 12];
            bytes.insert(bytes.end(), word, word + std::strlen(word));
        }
        bytes.resize(kPayloadBytes);
        return bytes;
    }();
    return payload;
}

// The stream's bytes: the image without the four bytes that the reader passes over.
const std::vector<std::uint8_t>& Image() {
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes = content::WriteCompressedImage(Payload());
        return std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end());
    }();
    return image;
}

void BM_PlainZlibLoop(benchmark::State& state) {
    const std::vector<std::uint8_t>& image = Image();
    std::vector<std::uint8_t> out(kPayloadBytes);
    for (auto _ : state) {
        std::size_t at = 0;
        std::size_t produced = 0;
        for (;;) {
            std::uint32_t size = 0;
            std::memcpy(&size, image.data() + at, 4);
            at += 4;
            if (size == 0) break;
            z_stream z{};
            z.next_in = const_cast<Bytef*>(image.data() + at);
            z.avail_in = size;
            z.next_out = out.data() + produced;
            z.avail_out = kCompressedChunkBytes;
            inflateInit(&z);
            inflate(&z, Z_FINISH);
            produced += z.total_out;
            inflateEnd(&z);
            at += size;
        }
        benchmark::DoNotOptimize(out.data());
        if (produced != kPayloadBytes) state.SkipWithError("short inflate");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPayloadBytes);
}
BENCHMARK(BM_PlainZlibLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecompressInputStream(benchmark::State& state) {
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArenaSize]);
    const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
    zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
    const std::vector<std::uint8_t>& image = Image();
    std::vector<std::uint8_t> out(kPayloadBytes);
    {
        CDecompressInputStream stream;
        stream.Open(nullptr, nullptr);
        for (auto _ : state) {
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
BENCHMARK(BM_DecompressInputStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
