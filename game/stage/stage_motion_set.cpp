/*
 * Holds a stage's motion clips as an array of pointers indexed by clip id, next to an empty model.
 * Create allocates the set and lets Setup size the array from the clip count. LoadClips then fills
 * it from a block whose own count must match, and Release drops the contents and the object
 * itself. A clip with an empty span stays null, so users of GetClip have to expect null even for
 * an id in range.
 */
#include "game/stage/stage_motion_set.h"

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/motion_data.h"
#include "game/stage/stage_records.h"
#include "game/stage/stage_records_format.h"

CStageMotionSet* CStageMotionSet::Create(const std::uint8_t* data, std::uint32_t count,
                                         zuno::IMemoryAllocator* allocator) {
    CStageMotionSet* set = NewGameObject<CStageMotionSet>(allocator);
    if (set == nullptr) return nullptr;
    set->allocator = allocator;
    if (set->Setup(data, count) == 0) {
        set->Release();
        return nullptr;
    }
    return set;
}

int CStageMotionSet::Setup(const std::uint8_t* block, std::uint32_t count) {
    data = block;
    motionCount = count;
    if (count != 0) {
        // The product is formed in 64 bits because the allocator takes a signed 32-bit size. With
        // 8-byte pointers, a count of 0x10000000 gives 0x80000000 bytes and is refused.
        const std::uint64_t bytes = std::uint64_t{count} * sizeof(zuno::CMotionData*);
        if (bytes > static_cast<std::uint64_t>(INT32_MAX)) return 0;
        // The zeroed entries mean "not loaded", which LoadClips tests before it stores a clip.
        motions = static_cast<zuno::CMotionData**>(
            allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
        if (motions == nullptr) return 0;
    }
    model = zuno::CModelData::CreateEmpty(allocator);
    return model != nullptr ? 1 : 0;
}

int CStageMotionSet::LoadClips(const std::uint8_t* block, std::uint32_t totalSize) {
    using Layout = SStageMotionBlockLayout;
    zuno::CByteReader reader(block, totalSize);
    const std::uint32_t count = reader.ReadU32();
    if (block == nullptr || reader.HasError() || count != motionCount) return 0;
    if (std::uint64_t{count} * Layout::kOffsetBytes > reader.GetRemaining()) return 0;
    // Every span is checked before any clip loads.
    const std::uint32_t first = count != 0 ? zuno::LoadU32(block + Layout::kOffsets) : totalSize;
    if (first < Layout::kOffsets + count * Layout::kOffsetBytes) return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t start = zuno::LoadU32(block + Layout::kOffsets + 4 * i);
        // A clip ends where the next one starts, and the last ends at totalSize: offsets 16 and 48
        // in a block of 100 bytes give spans of 32 and 52 bytes.
        const std::uint32_t end = i + 1 < count ? zuno::LoadU32(block + Layout::kOffsets + 4 * (i + 1)) : totalSize;
        if (start > end || end > totalSize) return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t start = zuno::LoadU32(block + Layout::kOffsets + 4 * i);
        const std::uint32_t end = i + 1 < count ? zuno::LoadU32(block + Layout::kOffsets + 4 * (i + 1)) : totalSize;
        if (start == end) continue;
        // Overwriting a loaded clip would lose its pointer. Clips stored before a failure stay in
        // the set until Release.
        if (motions[i] != nullptr) return 0;
        zuno::CByteArrayInputStream stream;
        stream.SetData(block + start, end - start);
        motions[i] = zuno::CMotionData::Create(&stream, allocator);
        if (motions[i] == nullptr) return 0;
    }
    return 1;
}

void CStageMotionSet::Release() {
    if (model != nullptr) model->Release();
    model = nullptr;
    ReleaseResourceArray(motions, motionCount, allocator);
    motions = nullptr;
    DeleteGameObject(this, allocator);
}

zuno::CMotionData* CStageMotionSet::GetClip(std::uint32_t id) const {
    return id < motionCount && motions != nullptr ? motions[id] : nullptr;
}
