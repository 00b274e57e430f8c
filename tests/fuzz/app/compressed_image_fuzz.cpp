// Compressed file images: the input inflated through the decompressing stream, read to its end in
// pieces of varying size and with skips, as the loaders read them.
#include "app/decompress_input_stream.h"
#include "app/memory_pools.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/compressed_image_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (const std::size_t size : {0u, 1u, 1000u, 32768u, 70000u}) {
        fuzz::Bytes plain(size);
        for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
        seeds.push_back(content::WriteCompressedImage(plain));
    }
    return seeds;
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::CByteArrayInputStream source;
    source.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    CDecompressInputStream stream;
    if (!stream.Open(GetPool(6))) return;
    if (stream.Attach(&source)) {
        static std::uint8_t buffer[40000];
        std::uint32_t step = 1;
        for (int reads = 0; reads < 4096; ++reads) {
            const std::uint32_t got = reads % 3 == 2 ? stream.Skip(step) : stream.Read(buffer, 0, step);
            if (got == 0 && stream.Read(buffer, 0, 1) == 0) break;
            step = step * 5 % (sizeof(buffer) - 1) + 1;
        }
        stream.Close();
    }
    stream.Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(compressed_image, Seeds, Run)
