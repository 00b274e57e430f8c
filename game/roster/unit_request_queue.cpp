#include "game/roster/unit_request_queue.h"

#include "app/game_object.h"

UnitRequestQueue* UnitRequestQueue::Create(zuno::IMemoryAllocator* allocator, std::uint32_t capacity) {
    UnitRequestQueue* queue = NewGameObject<UnitRequestQueue>(allocator);
    if (queue == nullptr) return nullptr;
    const auto bytes = static_cast<std::int32_t>(capacity * sizeof(Entry));
    queue->entries = static_cast<Entry*>(allocator->AllocateZeroed(bytes, &kGameAllocInfo));
    if (queue->entries == nullptr) {
        DeleteGameObject(queue, allocator);
        return nullptr;
    }
    queue->owner = allocator;
    queue->capacity = capacity;
    return queue;
}

void UnitRequestQueue::Destroy(UnitRequestQueue* queue) {
    if (queue == nullptr) return;
    zuno::IMemoryAllocator* allocator = queue->owner;
    allocator->Free(queue->entries);
    DeleteGameObject(queue, allocator);
}
