// Stream-set images as the engine's sound device loads them: the input is read as a set that plays from its
// own copy and as one over a caller's block (the input again), each through a stream that knows its length
// and one that does not; every stream range the set answers is read through its file.
#include <vector>

#include "engine/core/input_stream.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_streamset.h"
#include "tests/fuzz/sound/engine/sound_device_rig.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/streamset_writer.h"

namespace {

using fuzz::CUnknownLengthStream;
using fuzz::Rig;
using fuzz::SRig;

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
