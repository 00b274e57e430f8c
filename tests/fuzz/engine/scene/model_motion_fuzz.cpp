// Model parts ("_M1G") and motions ("_A1G", "_A2G"): the input's first byte picks the reader, the rest
// is the image; what is made is released again.
#include <cstdlib>
#include <memory>

#include "engine/core/dx9_system.h"
#include "engine/scene/model_data.h"
#include "engine/scene/motion_data.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"

namespace {

zuno::IMemoryAllocator* Heap() {
    static zuno::IMemoryAllocator* heap = [] {
        constexpr std::int64_t kArena = 16 << 20;
        static std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kArena]);
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &noFiles, kArena);
        if (system == nullptr) std::abort();
        return system->GetAllocator();
    }();
    return heap;
}

fuzz::Bytes Prefixed(std::uint8_t reader, const fuzz::Bytes& image) {
    fuzz::Bytes bytes{reader};
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

std::vector<fuzz::Bytes> Seeds() {
    content::SMotionA2 motion{30.0f, 60, 3, 64, 4};
    return {Prefixed(0, content::WriteSampleModel()), Prefixed(1, content::WriteMotionA1(2.0f, 80)),
            Prefixed(2, content::WriteMotionA2(motion))};
}

void Run(fuzz::Input input) {
    if (input.empty()) return;
    const std::uint8_t* bytes = input.data() + 1;
    const auto size = static_cast<std::uint32_t>(input.size() - 1);
    switch (input[0] % 3) {
        case 0:
            if (zuno::CModelData* model = zuno::LoadModelDataFromMemory(bytes, size, Heap()))
                model->Release();
            break;
        case 1:
            if (zuno::CMotionData* motion = zuno::LoadMotionDataFromMemory(bytes, size, Heap()))
                motion->Release();
            break;
        default:
            if (zuno::CMotionData2* motion = zuno::LoadMotionData2FromMemory(bytes, size, Heap())) {
                motion->Release();
            }
            break;
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(model_motion, Seeds, Run)
