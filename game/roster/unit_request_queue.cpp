/*
 * Allocates, frees and sorts a fixed-capacity array of prioritised requests. The allocator given
 * at creation is kept in the queue, so destruction needs only the queue. Sorting works in place on
 * the first count entries: coarse partitioning, then one insertion pass over them all.
 */
#include "game/roster/unit_request_queue.h"

#include <utility>

#include "app/game_object.h"

namespace {

// Ranges this short are left to the final insertion pass.
constexpr std::int32_t kInsertionRange = 10;
// Each push at least halves the range in hand: 600 entries are down to 9 after 6 pushes.
constexpr std::int32_t kStackDepth = 16;

}  // namespace

UnitRequestQueue* UnitRequestQueue::Create(zuno::IMemoryAllocator* allocator, std::uint32_t capacity) {
    UnitRequestQueue* queue = NewGameObject<UnitRequestQueue>(allocator);
    if (queue == nullptr) return nullptr;
    const auto bytes = static_cast<std::int32_t>(capacity * sizeof(Entry));
    queue->entries = static_cast<Entry*>(allocator->AllocateZeroed(bytes, &kGameAllocInfo));
    if (queue->entries == nullptr) {
        DeleteGameObject(queue, allocator);
        return nullptr;
    }
    // Still null on the failure path above, which therefore passes the allocator itself instead of
    // calling Destroy.
    queue->owner = allocator;
    queue->capacity = capacity;
    return queue;
}

void UnitRequestQueue::Destroy(UnitRequestQueue* queue) {
    if (queue == nullptr) return;
    // Read first, because deleting the header ends the field's life.
    zuno::IMemoryAllocator* allocator = queue->owner;
    allocator->Free(queue->entries);
    DeleteGameObject(queue, allocator);
}

void UnitRequestQueue::Sort() {
    if (count < 2) return;
    // Quicksort down to short ranges: the smaller side first, the larger one kept on a bounded stack (a range
    // that finds it full is left to the insertion pass, which finishes whatever is left unsorted).
    struct Range {
        std::int32_t low;
        std::int32_t high;
    };
    Range stack[kStackDepth];
    std::int32_t depth = 0;
    Range range = {0, static_cast<std::int32_t>(count) - 1};
    for (;;) {
        if (range.high - range.low + 1 > kInsertionRange) {
            // Copied, since the swaps below can move the pivot's entry.
            const float pivot = entries[range.low + (range.high - range.low) / 2].priority;
            std::int32_t i = range.low;
            std::int32_t j = range.high;
            while (i <= j) {
                while (entries[i].priority < pivot) ++i;
                while (entries[j].priority > pivot) --j;
                // Equal priorities are swapped too, so both indexes advance and a range of equals
                // splits near its middle.
                if (i <= j) std::swap(entries[i++], entries[j--]);
            }
            Range low = {range.low, j};
            Range high = {i, range.high};
            if (low.high - low.low > high.high - high.low) std::swap(low, high);
            if (depth < kStackDepth) stack[depth++] = high;
            range = low;
            continue;
        }
        if (depth == 0) break;
        range = stack[--depth];
    }
    // Stopping at equal priorities avoids needless shifts.
    for (std::uint32_t i = 1; i < count; ++i) {
        const Entry entry = entries[i];
        std::uint32_t j = i;
        for (; j > 0 && entries[j - 1].priority > entry.priority; --j) entries[j] = entries[j - 1];
        entries[j] = entry;
    }
}
