// A stage's ambient sound file as the sound-effect manager reads it into its data resource.
#include <cstdlib>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/ambient_set_data.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/ambient_set_writer.h"

namespace {

// The input is loaded through a byte array stream, its payload read to the last byte, and the
// resource released. All runs share one 4 MiB heap that is made on first use and kept, so a block
// left behind by any run shows as bytes in use.
constexpr std::int64_t kHeapBytes = 1 << 22;

zuno::CSafeMemoryAllocator& Heap() {
    static std::vector<std::uint8_t>* buffer = new std::vector<std::uint8_t>(kHeapBytes);
    static zuno::CSafeMemoryAllocator* heap = [] {
        auto* made = new zuno::CSafeMemoryAllocator();
        made->Inner().Setup(buffer->data(), kHeapBytes, 32);
        return made;
    }();
    return *heap;
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<std::uint8_t> longer = content::WriteEmptyAmbientPayload();
    longer.resize(96, 0);
    return {content::WriteAmbientSetFile(content::WriteEmptyAmbientPayload()),
            content::WriteAmbientSetFile(longer)};
}

void Run(fuzz::Input input) {
    zuno::CByteArrayInputStream stream;
    stream.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
    if (CAmbientSetData* data = LoadAmbientSetData(&stream, &Heap())) {
        // The volatile sum keeps the payload reads from being optimised away, so a payload size
        // larger than the block is noticed.
        volatile std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < data->GetPayloadSize(); ++i)
            sum = static_cast<std::uint8_t>(sum + data->GetPayload()[i]);
        data->Release();
    }
    // Checked after refused files too: a load that returns null must have given back whatever it
    // allocated on the way.
    if (Heap().BytesInUse() != 0) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ambient_set, Seeds, Run)
