/*
 * Runs a first-fit heap inside a caller's buffer, and a bump arena for zlib. Setup puts a table of
 * free-list heads before the heap and Reset makes the heap one free block. Allocations search the
 * highest non-empty bin and cut a block through Carve; Free joins a block with its free neighbours
 * and files the result. Blocks tile the heap: a header leads to the next by its payload and to the
 * previous by offset, so changing a block's extent means mending the header after it.
 */
#include "engine/core/memory_allocator.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <sanitizer/asan_interface.h>

// In the sanitizer build a heap keeps everything but the bytes handed out unaddressable: its bin table,
// block headers, free space and the padding of each block past the size asked for. An overrun into the
// next block is then reported as it would be between separate allocations. The heap's own code reads
// its headers through this attribute; both are nothing in other builds.
#define ZUNO_HEAP_INTERNAL __attribute__((no_sanitize_address))

namespace zuno {

namespace {

// No offset can equal this, since Setup refuses heaps above 0x7FFFFFF0 bytes. Zero would not do,
// being the first block's offset.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A request's payload: a multiple of the granule, one granule for 0.
std::int32_t RoundedPayload(std::int32_t size) {
    // 0 and 1 give 16, 17 gives 32. A live payload is thus never 0, a size that IsFree takes for a
    // free block.
    return (std::max(size, 1) + CMemoryAllocator::kGranule - 1) & ~(CMemoryAllocator::kGranule - 1);
}

std::uintptr_t AlignUp(std::uintptr_t value, std::uintptr_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

const S_ALLOCATION_INFO kNoInfo = {0, 0};

std::atomic<std::uint64_t> g_allocationsMade{0};

}  // namespace

// A live block's size is its negated payload; the two words after it hold the allocation info.
// A free block keeps a positive payload and its free-list neighbours there instead.
struct CMemoryAllocator::SBlock {
    // Offset of the block just before this one in the heap, free or live, unlike the list links
    // below; kNone in the first block.
    std::uint32_t previous;
    std::int32_t size;
    // Both uses share the same 8 bytes, so a block must leave its free list before its info is
    // written.
    union {
        struct {
            std::uint32_t previousFree;
            std::uint32_t nextFree;
        } links;
        S_ALLOCATION_INFO info;
    };

    ZUNO_HEAP_INTERNAL bool IsFree() const { return size >= 0; }
    ZUNO_HEAP_INTERNAL std::int32_t Payload() const { return size >= 0 ? size : -size; }
    std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this) + kHeaderSize; }
};

void* IMemoryAllocator::AllocateZeroed(std::int32_t size, const S_ALLOCATION_INFO* info) {
    void* pointer = Allocate(size, info);
    if (pointer != nullptr && size > 0) std::memset(pointer, 0, static_cast<std::size_t>(size));
    return pointer;
}

void* IMemoryAllocator::AllocateAlignedZeroed(std::int32_t size, std::int32_t alignment,
                                              const S_ALLOCATION_INFO* info) {
    void* pointer = AllocateAligned(size, alignment, info);
    if (pointer != nullptr && size > 0) std::memset(pointer, 0, static_cast<std::size_t>(size));
    return pointer;
}

// Unset runs first, so a refused buffer leaves the heap unset even if it was set before. For 1000
// bytes at 0x1000 with 10 bins, the table takes 40 bytes, the heap starts at 0x1030, the 952 bytes
// left round down to 944, and the first payload is 928. The buffer must be aligned for 32-bit
// words, as the table lies at its start.
ZUNO_HEAP_INTERNAL void CMemoryAllocator::Setup(void* buffer, std::int64_t bufferSize, std::int32_t bins_) {
    static_assert(sizeof(SBlock) == kHeaderSize);
    Unset();
    if (buffer == nullptr || bins_ < 1 || bufferSize <= 0) return;
    auto* base = static_cast<std::uint8_t*>(buffer);
    const std::uintptr_t start = AlignUp(reinterpret_cast<std::uintptr_t>(base) + 4u * bins_, 16);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(bufferSize);
    if (end < start + 2 * kHeaderSize) return;
    const std::uint64_t size = (end - start) & ~std::uint64_t{15};
    // Sizes are signed and a live block negates its own, so the heap must fit in 31 bits; the
    // bound also leaves room for the 15 that RoundedPayload adds.
    if (size > 0x7FFFFFF0u) return;

    bins = reinterpret_cast<std::uint32_t*>(base);
    binCount = bins_;
    heapStart = reinterpret_cast<std::uint8_t*>(start);
    heapSize = static_cast<std::int32_t>(size);
    heapEnd = heapStart + heapSize;
    bufferBase = base;
    bytesInUse = 0;
    peakBytesInUse = 0;
    ASAN_POISON_MEMORY_REGION(base, heapStart - base);
    Reset();
}

void CMemoryAllocator::Unset() {
    // Must come before bufferBase is cleared, as both IsSet and the region depend on it.
    if (IsSet()) ASAN_UNPOISON_MEMORY_REGION(bufferBase, heapEnd - bufferBase);
    bufferBase = nullptr;
}

ZUNO_HEAP_INTERNAL void CMemoryAllocator::Reset() {
    if (!IsSet()) return;
    bytesInUse = 0;
    peakBytesInUse = 0;
    // Written here rather than by std::fill: the table is unaddressable outside the heap's own code.
    for (std::int32_t bin = 0; bin < binCount; ++bin) bins[bin] = kNone;
    SBlock* first = BlockAt(0);
    first->previous = kNone;
    first->size = heapSize - kHeaderSize;
    Link(first, 0);
    topBin = BinOf(first->size);
    ASAN_POISON_MEMORY_REGION(heapStart, heapSize);
}

// Payloads are multiples of 16, so each bin but the last holds a single size; the last also takes
// everything larger. With 10 bins, 48 goes to bin 3 and 928 to bin 9.
std::int32_t CMemoryAllocator::BinOf(std::int32_t payload) const {
    const std::int32_t bin = std::max((payload >> kBinShift) + 1, 1);
    return std::min(bin, binCount) - 1;
}

std::int32_t CMemoryAllocator::BinOfFree(std::int32_t payload) const {
    return std::min(payload >> kBinShift, binCount - 1);
}

CMemoryAllocator::SBlock* CMemoryAllocator::BlockAt(std::uint32_t offset) const {
    return reinterpret_cast<SBlock*>(heapStart + offset);
}

std::uint32_t CMemoryAllocator::OffsetOf(const SBlock* block) const {
    return static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(block) - heapStart);
}

ZUNO_HEAP_INTERNAL CMemoryAllocator::SBlock* CMemoryAllocator::Next(const SBlock* block) const {
    std::uint8_t* next = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(block)) + kHeaderSize +
                         block->Payload();
    return next < heapEnd ? reinterpret_cast<SBlock*>(next) : nullptr;
}

ZUNO_HEAP_INTERNAL CMemoryAllocator::SBlock* CMemoryAllocator::Previous(const SBlock* block) const {
    return block->previous == kNone ? nullptr : BlockAt(block->previous);
}

// The size must already be the final positive payload, because it picks the bin here and again in
// Unlink. The links overwrite the allocation info.
ZUNO_HEAP_INTERNAL std::int32_t CMemoryAllocator::Link(SBlock* block, std::uint32_t offset) {
    const std::int32_t bin = BinOfFree(block->size);
    const std::uint32_t head = bins[bin];
    block->links.previousFree = kNone;
    block->links.nextFree = head;
    if (head != kNone) BlockAt(head)->links.previousFree = offset;
    bins[bin] = offset;
    return bin;
}

// The size must still be the one Link saw: when the block heads its list, the size alone tells
// which bin head to move on.
ZUNO_HEAP_INTERNAL void CMemoryAllocator::Unlink(SBlock* block) {
    const std::uint32_t before = block->links.previousFree;
    const std::uint32_t after = block->links.nextFree;
    if (before != kNone) {
        BlockAt(before)->links.nextFree = after;
    } else {
        bins[BinOfFree(block->size)] = after;
    }
    if (after != kNone) BlockAt(after)->links.previousFree = before;
}

// Lowers topBin to the highest non-empty bin. Allocations leave only smaller free blocks, and Free
// and Reset do the raising, so no bin above topBin has an entry.
ZUNO_HEAP_INTERNAL bool CMemoryAllocator::FindTopBin() {
    while (bins[topBin] == kNone) {
        if (--topBin < 0) {
            topBin = 0;
            return false;
        }
    }
    return true;
}

// Turns a free block of at least the rounded payload into a live one; `linked` says whether it
// still sits in a free list. A payload of 928 cut for 48 needs 64 with the new header and leaves
// 864 free. A payload of exactly 64 goes out whole, since the rest would be a bare header, and all
// 64 bytes count as in use.
ZUNO_HEAP_INTERNAL inline void* CMemoryAllocator::Carve(SBlock* block, std::int32_t rounded, bool linked,
                                                        const S_ALLOCATION_INFO* info) {
    const std::int32_t need = kHeaderSize + rounded;
    const std::int32_t payload = block->size;
    if (linked) Unlink(block);
    if (need < payload) {
        const std::uint32_t offset = OffsetOf(block);
        const std::uint32_t restOffset = offset + static_cast<std::uint32_t>(need);
        SBlock* rest = BlockAt(restOffset);
        rest->previous = offset;
        rest->size = payload - need;
        block->size = -rounded;
        const std::uint32_t end = offset + static_cast<std::uint32_t>(kHeaderSize + payload);
        if (end < static_cast<std::uint32_t>(heapSize)) BlockAt(end)->previous = restOffset;
        // The bin answered can be ignored: the rest is smaller than a free block that was filed at
        // or below topBin.
        Link(rest, restOffset);
        bytesInUse += rounded;
    } else {
        block->size = -payload;
        bytesInUse += payload;
    }
    peakBytesInUse = std::max(peakBytesInUse, bytesInUse);
    block->info = info != nullptr ? *info : kNoInfo;
    g_allocationsMade.fetch_add(1, std::memory_order_relaxed);
    return block->Data();
}

std::uint64_t CMemoryAllocator::CountAllocationsMade() {
    return g_allocationsMade.load(std::memory_order_relaxed);
}

// Only the top bin is searched: lower bins hold smaller blocks, so if nothing here fits, nothing
// in the heap does.
ZUNO_HEAP_INTERNAL void* CMemoryAllocator::Allocate(std::int32_t size, const S_ALLOCATION_INFO* info) {
    if (!IsSet() || size < 0 || size > heapSize) return nullptr;
    const std::int32_t rounded = RoundedPayload(size);
    if (!FindTopBin()) return nullptr;
    for (std::uint32_t at = bins[topBin]; at != kNone; at = BlockAt(at)->links.nextFree) {
        SBlock* block = BlockAt(at);
        if (block->size >= rounded) return HandOut(Carve(block, rounded, true, info), size);
    }
    return nullptr;
}

// An alignment above 16 must be a power of two, else the answer is null. With a payload at 0x1010
// and alignment 64, the aligned address is 0x1040 and the gap 48: the carved header goes to 0x1030
// and the front block keeps 48 - 16 = 32 bytes.
ZUNO_HEAP_INTERNAL void* CMemoryAllocator::AllocateAligned(std::int32_t size, std::int32_t alignment,
                                                           const S_ALLOCATION_INFO* info) {
    if (alignment <= kGranule) return Allocate(size, info);
    if (!IsSet() || size < 0 || size > heapSize || (alignment & (alignment - 1)) != 0) return nullptr;
    const std::int32_t rounded = RoundedPayload(size);
    const std::int32_t need = kHeaderSize + rounded;
    if (!FindTopBin()) return nullptr;
    for (std::uint32_t at = bins[topBin]; at != kNone; at = BlockAt(at)->links.nextFree) {
        SBlock* block = BlockAt(at);
        if (block->size < rounded) continue;
        const std::uintptr_t natural = reinterpret_cast<std::uintptr_t>(block->Data());
        std::uintptr_t aligned = AlignUp(natural, static_cast<std::uintptr_t>(alignment));
        if (aligned - natural > 0 && aligned - natural < static_cast<std::uintptr_t>(kHeaderSize)) {
            aligned = AlignUp(natural + kHeaderSize, static_cast<std::uintptr_t>(alignment));
        }
        const std::int64_t gap = static_cast<std::int64_t>(aligned - natural);
        if (need > block->size - gap) continue;
        if (gap == 0) return HandOut(Carve(block, rounded, true, info), size);

        // The gap before the aligned payload stays a free block of its own.
        SBlock* carved = reinterpret_cast<SBlock*>(aligned - kHeaderSize);
        carved->previous = OffsetOf(block);
        carved->size = block->size - static_cast<std::int32_t>(gap);
        if (SBlock* after = Next(carved)) after->previous = OffsetOf(carved);
        // Comes before the size shrinks, or Unlink could pick the wrong bin head.
        Unlink(block);
        block->size = static_cast<std::int32_t>(gap) - kHeaderSize;
        Link(block, OffsetOf(block));
        return HandOut(Carve(carved, rounded, false, info), size);
    }
    return nullptr;
}

// A block that is large enough stays put and is not split, so shrinking gives no memory back and
// size 0 frees nothing. On failure the answer is null and the old block stays valid.
ZUNO_HEAP_INTERNAL void* CMemoryAllocator::Reallocate(void* pointer, std::int32_t size,
                                                      const S_ALLOCATION_INFO* info) {
    if (pointer == nullptr) return Allocate(size, info);
    if (!IsSet()) return nullptr;
    SBlock* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    if (block->Payload() >= size) {
        block->info = info != nullptr ? *info : kNoInfo;
        ASAN_POISON_MEMORY_REGION(pointer, block->Payload());
        return HandOut(pointer, std::max(size, 0));
    }
    // A free block right after this one lets it grow where it lies: growing arrays then copy nothing.
    const std::int32_t rounded = RoundedPayload(size);
    SBlock* next = Next(block);
    // For example 32 bytes growing to 100, rounded to 112, with 96 free behind: the joined payload
    // is 32 + 16 + 96 = 144, and Carve leaves 16 free. The new header lands past the old 32 bytes,
    // so the contents survive.
    if (size <= heapSize && next != nullptr && next->IsFree() &&
        block->Payload() + kHeaderSize + next->size >= rounded) {
        const std::int32_t old = block->Payload();
        Unlink(next);
        block->size = old + kHeaderSize + next->size;
        if (SBlock* after = Next(block)) after->previous = OffsetOf(block);
        // Carve adds the whole new payload; without this the old bytes would count twice, in the
        // peak as well.
        bytesInUse -= old;
        ASAN_POISON_MEMORY_REGION(pointer, block->size);
        return HandOut(Carve(block, rounded, false, info), size);
    }
    void* moved = Allocate(size, info);
    if (moved == nullptr) return nullptr;
    // The old block goes whole; its padding is copied along but never read.
    ASAN_UNPOISON_MEMORY_REGION(pointer, block->Payload());
    std::memcpy(moved, pointer, static_cast<std::size_t>(block->Payload()));
    Free(pointer);
    return moved;
}

// Unlike Reallocate, this does not try to grow in place: a block too small or off the alignment is
// moved. An alignment of 0 or less accepts any address.
ZUNO_HEAP_INTERNAL void* CMemoryAllocator::ReallocateAligned(void* pointer, std::int32_t size,
                                                             std::int32_t alignment,
                                                             const S_ALLOCATION_INFO* info) {
    if (pointer == nullptr) return AllocateAligned(size, alignment, info);
    if (!IsSet()) return nullptr;
    SBlock* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    const bool aligned = alignment <= 0 || (reinterpret_cast<std::uintptr_t>(pointer) &
                                            static_cast<std::uintptr_t>(alignment - 1)) == 0;
    if (aligned && block->Payload() >= size) {
        block->info = info != nullptr ? *info : kNoInfo;
        ASAN_POISON_MEMORY_REGION(pointer, block->Payload());
        return HandOut(pointer, std::max(size, 0));
    }
    void* moved = AllocateAligned(size, alignment, info);
    if (moved == nullptr) return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(pointer, block->Payload());
    // A move made for alignment may also shrink: going from a payload of 256 to a size of 100,
    // copying all 256 could run past the new block.
    std::memcpy(moved, pointer, static_cast<std::size_t>(std::min(block->Payload(), std::max(size, 0))));
    Free(pointer);
    return moved;
}

// No two free blocks lie side by side between calls, so one look each way is enough. Freeing 64
// bytes at offset 48, between a free 32 at offset 0 and a free 16 at 128, gives 64 + 48 + 32 = 144
// at offset 0, ending at 160. The pointer must be a live payload of this heap, as its header is
// read unchecked.
ZUNO_HEAP_INTERNAL void CMemoryAllocator::Free(void* pointer) {
    if (pointer == nullptr || !IsSet()) return;
    SBlock* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    const std::int32_t payload = block->Payload();
    bytesInUse -= payload;
    ASAN_POISON_MEMORY_REGION(pointer, payload);

    // Offsets rather than pointers: the joined block's start, and the header after it (the heap size
    // when it ends the heap).
    std::uint32_t offset = OffsetOf(block);
    std::uint32_t end = offset + static_cast<std::uint32_t>(kHeaderSize + payload);
    std::int32_t joined = payload;
    if (block->previous != kNone) {
        SBlock* before = BlockAt(block->previous);
        if (before->IsFree()) {
            Unlink(before);
            joined += kHeaderSize + before->size;
            offset = block->previous;
            block = before;
        }
    }
    const auto heapBytes = static_cast<std::uint32_t>(heapSize);
    if (end < heapBytes) {
        SBlock* after = BlockAt(end);
        if (after->IsFree()) {
            Unlink(after);
            joined += kHeaderSize + after->size;
            end += static_cast<std::uint32_t>(kHeaderSize + after->size);
        }
    }
    block->size = joined;
    if (end < heapBytes) BlockAt(end)->previous = offset;
    // Joining can make a block larger than any filed so far, so topBin may have to rise.
    topBin = std::max(topBin, Link(block, offset));
}

// Only the last bin mixes sizes, so the first non-empty bin from the top holds the answer.
ZUNO_HEAP_INTERNAL std::int32_t CMemoryAllocator::LargestFreeBlock() {
    if (!IsSet()) return 0;
    for (std::int32_t bin = topBin; bin >= 0; --bin) {
        if (bins[bin] == kNone) continue;
        std::int32_t largest = 0;
        for (std::uint32_t at = bins[bin]; at != kNone; at = BlockAt(at)->links.nextFree) {
            // By value: std::max's reference would read the header outside the heap's own code.
            const std::int32_t size = BlockAt(at)->size;
            largest = std::max(largest, size);
        }
        return largest;
    }
    return 0;
}

ZUNO_HEAP_INTERNAL std::int32_t CMemoryAllocator::BytesInUseByTag(std::uint32_t tag) {
    if (!IsSet()) return 0;
    std::int32_t total = 0;
    for (SBlock* block = BlockAt(0); block != nullptr; block = Next(block)) {
        if (!block->IsFree() && (block->info.tag & 0xFFFFu) == (tag & 0xFFFFu)) total += block->Payload();
    }
    return total;
}

std::int32_t CMemoryAllocator::BytesInUse() { return IsSet() ? bytesInUse : 0; }

std::int32_t CMemoryAllocator::TotalSize() { return IsSet() ? heapSize : 0; }

ZUNO_HEAP_INTERNAL std::int32_t CMemoryAllocator::CountUsedBlocks() {
    // -1 tells an unset heap from an empty one, which answers 0.
    if (!IsSet()) return -1;
    std::int32_t count = 0;
    for (SBlock* block = BlockAt(0); block != nullptr; block = Next(block)) count += block->IsFree() ? 0 : 1;
    return count;
}

std::int32_t CMemoryAllocator::PeakBytesInUse() { return peakBytesInUse; }

void CMemoryAllocator::ResetPeak() { peakBytesInUse = bytesInUse; }

// Answers the payload held, not the size asked: 20 bytes give 32, or 48 when the block was not
// worth splitting.
ZUNO_HEAP_INTERNAL std::int32_t CMemoryAllocator::BlockSize(const void* pointer) {
    const auto* block = reinterpret_cast<const SBlock*>(static_cast<const std::uint8_t*>(pointer) - kHeaderSize);
    return block->Payload();
}

// Points into the block's own header, so a tag changed there moves the block's bytes to another
// total in BytesInUseByTag.
ZUNO_HEAP_INTERNAL S_ALLOCATION_INFO* CMemoryAllocator::GetAllocationInfo(void* pointer) {
    auto* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    // The caller reads the info in place; the block's free poisons it again.
    ASAN_UNPOISON_MEMORY_REGION(&block->info, sizeof(block->info));
    return &block->info;
}

void* CMemoryAllocator::HandOut(void* payload, std::int32_t size) {
    ASAN_UNPOISON_MEMORY_REGION(payload, size);
    return payload;
}

void* InflateArenaAlloc(void* arena, unsigned items, unsigned size) {
    auto* record = static_cast<S_INFLATE_ARENA*>(arena);
    // In 64 bits the product cannot wrap: 65536 items of 65536 bytes would give 0 in 32 bits and
    // pass the test below.
    const std::uint64_t bytes = std::uint64_t{items} * size;
    if (record == nullptr || record->used + bytes > record->capacity) return nullptr;
    std::uint8_t* answer = record->base + record->used;
    record->used += static_cast<std::uint32_t>(bytes);
    std::memset(answer, 0, static_cast<std::size_t>(bytes));
    return answer;
}

void InflateArenaFree(void* /*arena*/, void* /*address*/) {}

}  // namespace zuno
