// Model parts ("_M1G") and motions ("_A1G", "_A2G"): the input's first byte picks the reader, the rest
// is the image; motions are sampled, and what is made is released again.
#include <cstdlib>
#include <memory>

#include "engine/core/dx9_system.h"
#include "engine/scene/model_data.h"
#include "engine/scene/motion_data.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"

namespace {

// Sends each input to one of three loaders and exercises what it returns: a model is only loaded
// and released, while the two kinds of motion go through their own sampling function first. A
// loader that returns null ends the run quietly. Sampled values are not checked, so the calls only
// have to run without a fault. The three loaders share one heap, made on first use and kept for
// later runs, which is why each object is released before its case ends.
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

// Puts the selector byte in front, which Run strips off again before loading.
fuzz::Bytes Prefixed(std::uint8_t reader, const fuzz::Bytes& image) {
    fuzz::Bytes bytes{reader};
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

std::vector<fuzz::Bytes> Seeds() {
    content::SMotionA2 motion{30.0f, 60, 3, 64, 4};
    return {Prefixed(0, content::WriteSampleModel()),
            Prefixed(1, content::WriteMotionA1(content::SampleBoneMotionA1())),
            Prefixed(1, content::WriteMotionA1(content::SampleCameraMotionA1())),
            Prefixed(2, content::WriteMotionA2(motion)),
            Prefixed(2, content::WriteMotionA2Curves(content::SampleMotionA2()))};
}

// Samples every channel of the first tracks at times around the length, and the camera values.
void SampleMotionA1(const zuno::CMotionData& motion) {
    const zuno::S_SKELETON_BONE bind = {
        {1.0f, 1.0f, 1.0f}, -1, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    // For a length of 2 these are 0, 1, 2 and a time far past the end.
    const float times[] = {0.0f, motion.GetLength() * 0.5f, motion.GetLength(), 1.0e9f};
    for (std::uint32_t track = 0; track < 4; ++track) {
        const std::uint32_t count = motion.GetTrackChannelCount(track);
        // The cap bounds the work when an image yields a huge count: 4 tracks of 64 channels at 4
        // times make at most 1024 samples.
        for (std::uint32_t i = 0; i < count && i < 64; ++i) {
            const std::uint8_t* channel = motion.GetChannel(track, i, nullptr);
            if (channel == nullptr) continue;
            for (float time : times) {
                zuno::S_MOTION_SAMPLE sample;
                motion.SampleChannel(&sample, channel, &bind, time);
            }
        }
    }
    zuno::S_VECTOR4 eye{};
    zuno::S_VECTOR4 target{};
    float lens[3] = {};
    for (float time : times) motion.SampleCameraMotion(&eye, &target, &lens[0], &lens[1], &lens[2], time);
}

// Runs every channel operation of the first channels at times around the length.
void SampleMotionA2(const zuno::CMotionData2& motion) {
    const zuno::S_SKELETON_BONE bind = {
        {1.0f, 1.0f, 1.0f}, -1, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    const float times[] = {-1.0f, 0.5f, 1.0e9f};
    // Capped like the other sampler, at 64 channels by 3 times, or 192 rounds of the calls below.
    for (std::uint32_t channel = 0; channel < motion.GetChannelCount() && channel < 64; ++channel) {
        for (float time : times) {
            // The calls below take this converted integer time, not the float, so the conversion
            // is exercised with a negative and a very large time too.
            const std::int32_t time16 = motion.GetFrameTime(time);
            // Zeroed for each time because the calls below share it: the first blend at weight 0.5
            // is handed the record SamplePose was given, so the order of the calls matters.
            zuno::S_POSE_BONE record = {};
            zuno::S_MATRIX44 matrix;
            motion.SampleMatrix(&matrix, channel, time16, &bind);
            motion.SamplePose(&record, channel, time16, &bind);
            motion.BlendPose(&record, channel, time16, 0.5f, &bind);
            motion.SampleRotationVectorPose(&record, channel, time16, &bind);
            motion.BlendRotationVectorPose(&record, channel, time16, 0.5f, &bind);
            motion.SampleInto(&record, channel, time16);
            motion.BlendInto(&record, channel, time16, 0.5f);
        }
    }
}

void Run(fuzz::Input input) {
    if (input.empty()) return;
    const std::uint8_t* bytes = input.data() + 1;
    // The empty check above keeps this from wrapping below zero; a one-byte input gives the loader
    // an image of size 0.
    const auto size = static_cast<std::uint32_t>(input.size() - 1);
    // The remainder gives every byte value a reader: 0, 1 and 2 pick their own, and 7 picks 1, the
    // same as the A1 seeds.
    switch (input[0] % 3) {
        case 0:
            if (zuno::CModelData* model = zuno::LoadModelDataFromMemory(bytes, size, Heap()))
                model->Release();
            break;
        case 1:
            if (zuno::CMotionData* motion = zuno::LoadMotionDataFromMemory(bytes, size, Heap())) {
                SampleMotionA1(*motion);
                motion->Release();
            }
            break;
        default:
            if (zuno::CMotionData2* motion = zuno::LoadMotionData2FromMemory(bytes, size, Heap())) {
                SampleMotionA2(*motion);
                motion->Release();
            }
            break;
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(model_motion, Seeds, Run)
