// The engine sound device the sound/engine harnesses load through, made once over its own heap with a core
// that never starts, and a stream that does not know its length.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace fuzz {

constexpr std::int64_t kHeapBytes = 1 << 22;

struct SRig {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kHeapBytes);
    zuno::CSafeMemoryAllocator heap;
    // Never started: the loads need no sound thread.
    CPavoDeviceCore core;
    zuno::CSoundDevice* device = nullptr;
};

inline SRig& Rig() {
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

// A stream without a known length, so a declared size is only found short by reading.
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

}  // namespace fuzz
