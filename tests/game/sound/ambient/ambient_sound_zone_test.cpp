/*
 * Follows an ambient sound zone and its shared set data through their lifetimes on a small heap.
 * The data is loaded from a generated file, the zone takes its own reference, and start and stop
 * switch a status bit. The byte count after each release shows who still owns what.
 */
#include "game/sound/ambient/ambient_sound_zone.h"

#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/ambient_set_data.h"
#include "tools/content/ambient_set_writer.h"

namespace {

TEST(AmbientSoundZoneTest, HoldsItsDataUntilDestroyedAndKeepsItsStartedState) {
    std::vector<std::uint8_t> arena(1 << 16);
    zuno::CSafeMemoryAllocator heap;
    heap.Inner().Setup(arena.data(), static_cast<std::int64_t>(arena.size()), 32);
    const std::vector<std::uint8_t> file = content::WriteAmbientSetFile(content::WriteEmptyAmbientPayload());
    zuno::CByteArrayInputStream stream;
    stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    CAmbientSetData* data = LoadAmbientSetData(&stream, &heap);
    ASSERT_NE(data, nullptr);
    const std::int32_t emptyHeap = heap.BytesInUse();

    void* block = heap.Allocate(sizeof(CAmbientSoundZone), nullptr);
    auto* set = new (block) CAmbientSoundZone(&heap, nullptr, nullptr, data);
    // One reference is the loader's, passed on to the test, and the other the zone's.
    EXPECT_EQ(data->GetRefCount(), 2);
    set->Start(300);
    EXPECT_EQ(set->GetStatus() & CAmbientSoundZone::kStatusStarted, CAmbientSoundZone::kStatusStarted);
    set->Stop(500);
    EXPECT_EQ(set->GetStatus() & CAmbientSoundZone::kStatusStarted, 0u);

    // The last reference to the zone: its block returns to the heap it was placed in, and the
    // count falls back to the data alone.
    set->Release();
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(heap.BytesInUse(), emptyHeap);
    data->Release();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

}  // namespace
