// The stage motion block: the input is the base file's motion part, read into a set of the count it names.
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/scene/motion_data.h"
#include "game/stage/stage_motion_set.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/stage_records_writer.h"

namespace {

// Written once at the end of a run. The volatile store keeps the compiler from discarding the
// reads that feed the sum.
volatile float g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    const std::vector<std::uint8_t> clip = content::WriteMotionA1(content::SampleBoneMotionA1());
    // One block holds a single clip. The other holds three with the middle one empty, so a slot
    // without motion data is in the corpus from the start.
    return {content::WriteStageMotionBlock({clip}), content::WriteStageMotionBlock({clip, {}, clip})};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    const auto size = static_cast<std::uint32_t>(input.size());
    // The count is the input's first word, reduced to 0 to 4095 so that hostile values cannot ask
    // for a huge set: 5000 becomes 904 and 4096 becomes 0. Inputs under four bytes have no word to
    // load and use 0.
    const std::uint32_t count = size >= 4 ? zuno::LoadU32(input.data()) % 4096 : 0;
    CStageMotionSet* set = CStageMotionSet::Create(input.data(), count, GetPool(1));
    if (set == nullptr) return;
    float sum = 0.0f;
    // Clips are read only after a successful load, but the set is released either way.
    if (set->LoadClips(input.data(), size) != 0) {
        for (std::uint32_t i = 0; i < set->motionCount; ++i)
            if (const zuno::CMotionData* clip = set->GetClip(i)) sum += clip->GetLength();
    }
    set->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_motion_block, Seeds, Run)
