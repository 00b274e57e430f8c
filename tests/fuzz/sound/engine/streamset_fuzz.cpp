// Stream-set images as the engine's sound device loads them: the input is read as a set that plays from its
// own copy and as one over a caller's block (the input again), each through a stream that knows its length
// and one that does not; every stream range the set answers is read through its file.
#include <cstdlib>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_streamset.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/streamset_writer.h"

namespace {

constexpr std::int64_t kHeapBytes = 1 << 22;

struct SRig {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kHeapBytes);
    zuno::CSafeMemoryAllocator heap;
    // Never started: the loads need no sound thread.
    CPavoDeviceCore core;
    zuno::CSoundDevice* device = nullptr;
};

SRig& Rig() {
    static SRig* rig = [] {
        auto* made = new SRig();
        made->heap.Inner().Setup(made->buffer.data(), kHeapBytes, 32);
        const zuno::SoundDeviceDesc desc{&made->core, 0, 0, 2, 0, nullptr};
        made->device = zuno::CSoundDevice::Create(&desc, &made->heap);
        if (made->device == nullptr) std::abort();
        std::atexit([] {
            rig->device->Release();
            delete rig;
        });
        return made;
    }();
    return *rig;
}

class CUnknownLengthStream : public zuno::IInputStream {
public:
    explicit CUnknownLengthStream(fuzz::Input input) : bytes(input) {}
    std::int32_t ReadByte(std::uint8_t* out) override {
        if (position >= bytes.size()) return 0;
        *out = bytes[position++];
        return 1;
    }

private:
    fuzz::Input bytes;
    std::size_t position = 0;
};

std::vector<fuzz::Bytes> Seeds() {
    const std::vector<std::vector<std::uint8_t>> streams = {{1, 2, 3, 4, 5}, {6, 7}, {}};
    const std::uint32_t starts[] = {0};
    return {content::WriteStreamset(streams), content::WriteStreamsetHead({28, 28, 0, 1}, starts)};
}

void Touch(zuno::CSoundStreamset* set) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < set->GetStreamCount(); ++i) {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        if (!set->GetStreamRange(i, &start, &size) || size > (1u << 16)) continue;
        bytes.resize(size);
        set->GetFile()->Read(bytes.data(), size, start, nullptr);
    }
}

void Run(fuzz::Input input) {
    SRig& rig = Rig();
    for (int known = 0; known < 2; ++known) {
        for (int overBlock = 0; overBlock < 2; ++overBlock) {
            zuno::CByteArrayInputStream sized;
            sized.SetData(input.data(), static_cast<std::uint32_t>(input.size()));
            CUnknownLengthStream unsized(input);
            zuno::IInputStream* stream = known != 0 ? static_cast<zuno::IInputStream*>(&sized) : &unsized;
            const void* block = overBlock != 0 ? input.data() : nullptr;
            if (zuno::CSoundStreamset* set = rig.device->CreateStreamset(
                    stream, nullptr, block, static_cast<std::uint32_t>(input.size()))) {
                Touch(set);
                set->Release();
            }
        }
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(streamset, Seeds, Run)
