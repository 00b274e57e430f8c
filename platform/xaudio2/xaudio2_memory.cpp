// The mixer's allocator. FAudio allocates and frees blocks whenever a voice or an effect is made or
// destroyed and for every buffer a source voice queues; a stream restarts its source voice at every lap
// of a looping track. Freed blocks of up to 4 KiB are kept, by size class, and handed out again, so that a
// graph that has reached its steady shape takes nothing more from the system allocator on any thread.
#include "platform/xaudio2/xaudio2_local.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VARNHOLT_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define VARNHOLT_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define VARNHOLT_POISON(block, size) ((void)(block), (void)(size))
#define VARNHOLT_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace xaudio2 {

namespace {

constexpr std::size_t kSmallestClass = 16;
constexpr std::uint32_t kClassCount = 9;  // 16 bytes to 4 KiB
constexpr std::uint32_t kLarge = kClassCount;
// Blocks kept per class: far above what a menu's or a battle's graph frees and makes again.
constexpr std::uint32_t kKeptPerClass = 256;
// Blocks each class holds ready from the first engine on (4 KiB of each small class, at least 32 blocks):
// the first sounds of a game, made together while it plays (the engine keeps 16 voices for them), and the
// changes queued under an operation set until it is committed find their blocks there.
constexpr std::size_t kReservedBytesPerClass = 4096;
constexpr std::uint32_t kLeastReservedPerClass = 32;

// In front of every block; keeps the block's payload at malloc's alignment.
struct alignas(alignof(std::max_align_t)) SBlockHead {
    std::uint32_t sizeClass;  // kLarge: straight from and back to the system
    std::size_t bytes;        // the payload's room
    SBlockHead* next;         // while kept
};

struct SKept {
    std::mutex lock;
    SBlockHead* first[kClassCount] = {};
    std::uint32_t count[kClassCount] = {};
};

// Never destroyed: FAudio may free blocks while the process exits.
SKept& Kept() {
    static SKept* const kept = new SKept;
    return *kept;
}

std::atomic<UINT64> systemBlocks{0};

std::uint32_t ClassOf(std::size_t size) {
    std::uint32_t sizeClass = 0;
    for (std::size_t room = kSmallestClass; room < size && sizeClass < kLarge; room <<= 1) ++sizeClass;
    return sizeClass;
}

void* Payload(SBlockHead* head) {
    return head + 1;
}

SBlockHead* HeadOf(void* block) {
    return static_cast<SBlockHead*>(block) - 1;
}

}  // namespace

void* MixerMalloc(size_t size) {
    const std::uint32_t sizeClass = ClassOf(size);
    if (sizeClass != kLarge) {
        SKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.lock);
        if (SBlockHead* head = kept.first[sizeClass]) {
            kept.first[sizeClass] = head->next;
            --kept.count[sizeClass];
            VARNHOLT_UNPOISON(Payload(head), head->bytes);
            return Payload(head);
        }
    }
    const std::size_t bytes = sizeClass != kLarge ? kSmallestClass << sizeClass : std::max<std::size_t>(size, 1);
    auto* head = static_cast<SBlockHead*>(std::malloc(sizeof(SBlockHead) + bytes));
    if (head == nullptr) return nullptr;
    systemBlocks.fetch_add(1, std::memory_order_relaxed);
    head->sizeClass = sizeClass;
    head->bytes = bytes;
    head->next = nullptr;
    return Payload(head);
}

void MixerFree(void* block) {
    if (block == nullptr) return;
    SBlockHead* head = HeadOf(block);
    if (head->sizeClass != kLarge) {
        SKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.count[head->sizeClass] < kKeptPerClass) {
            VARNHOLT_POISON(block, head->bytes);
            head->next = kept.first[head->sizeClass];
            kept.first[head->sizeClass] = head;
            ++kept.count[head->sizeClass];
            return;
        }
    }
    std::free(head);
}

void* MixerRealloc(void* block, size_t size) {
    if (block == nullptr) return MixerMalloc(size);
    const SBlockHead* head = HeadOf(block);
    if (size <= head->bytes) return block;
    void* moved = MixerMalloc(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(size, head->bytes));
    MixerFree(block);
    return moved;
}

void ReserveMixerBlocks() {
    SKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    for (std::uint32_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass) {
        const std::size_t bytes = kSmallestClass << sizeClass;
        const auto reserved =
            std::max(kLeastReservedPerClass, static_cast<std::uint32_t>(kReservedBytesPerClass / bytes));
        while (kept.count[sizeClass] < reserved) {
            auto* head = static_cast<SBlockHead*>(std::malloc(sizeof(SBlockHead) + bytes));
            if (head == nullptr) return;
            systemBlocks.fetch_add(1, std::memory_order_relaxed);
            head->sizeClass = sizeClass;
            head->bytes = bytes;
            head->next = kept.first[sizeClass];
            VARNHOLT_POISON(Payload(head), bytes);
            kept.first[sizeClass] = head;
            ++kept.count[sizeClass];
        }
    }
}

UINT64 CountMixerAllocations() {
    return systemBlocks.load(std::memory_order_relaxed);
}

}  // namespace xaudio2
