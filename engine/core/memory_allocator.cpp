#include "engine/core/memory_allocator.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zuno {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A request's payload: a multiple of the granule, one granule for 0.
std::int32_t RoundedPayload(std::int32_t size) {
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
    std::uint32_t previous;
    std::int32_t size;
    union {
        struct {
            std::uint32_t previousFree;
            std::uint32_t nextFree;
        } links;
        S_ALLOCATION_INFO info;
    };

    bool IsFree() const { return size >= 0; }
    std::int32_t Payload() const { return size >= 0 ? size : -size; }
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

void CMemoryAllocator::Setup(void* buffer, std::int64_t bufferSize, std::int32_t bins_) {
    static_assert(sizeof(SBlock) == kHeaderSize);
    bufferBase = nullptr;
    if (buffer == nullptr || bins_ < 1 || bufferSize <= 0) return;
    auto* base = static_cast<std::uint8_t*>(buffer);
    const std::uintptr_t start = AlignUp(reinterpret_cast<std::uintptr_t>(base) + 4u * bins_, 16);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(bufferSize);
    if (end < start + 2 * kHeaderSize) return;
    const std::uint64_t size = (end - start) & ~std::uint64_t{15};
    if (size > 0x7FFFFFF0u) return;

    bins = reinterpret_cast<std::uint32_t*>(base);
    binCount = bins_;
    heapStart = reinterpret_cast<std::uint8_t*>(start);
    heapSize = static_cast<std::int32_t>(size);
    heapEnd = heapStart + heapSize;
    bufferBase = base;
    bytesInUse = 0;
    peakBytesInUse = 0;
    Reset();
}

void CMemoryAllocator::Reset() {
    if (!IsSet()) return;
    bytesInUse = 0;
    peakBytesInUse = 0;
    std::fill(bins, bins + binCount, kNone);
    SBlock* first = BlockAt(0);
    first->previous = kNone;
    first->size = heapSize - kHeaderSize;
    Link(first, 0);
    topBin = BinOf(first->size);
}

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

CMemoryAllocator::SBlock* CMemoryAllocator::Next(const SBlock* block) const {
    std::uint8_t* next = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(block)) + kHeaderSize +
                         block->Payload();
    return next < heapEnd ? reinterpret_cast<SBlock*>(next) : nullptr;
}

CMemoryAllocator::SBlock* CMemoryAllocator::Previous(const SBlock* block) const {
    return block->previous == kNone ? nullptr : BlockAt(block->previous);
}

std::int32_t CMemoryAllocator::Link(SBlock* block, std::uint32_t offset) {
    const std::int32_t bin = BinOfFree(block->size);
    const std::uint32_t head = bins[bin];
    block->links.previousFree = kNone;
    block->links.nextFree = head;
    if (head != kNone) BlockAt(head)->links.previousFree = offset;
    bins[bin] = offset;
    return bin;
}

void CMemoryAllocator::Unlink(SBlock* block) {
    const std::uint32_t before = block->links.previousFree;
    const std::uint32_t after = block->links.nextFree;
    if (before != kNone) {
        BlockAt(before)->links.nextFree = after;
    } else {
        bins[BinOfFree(block->size)] = after;
    }
    if (after != kNone) BlockAt(after)->links.previousFree = before;
}

bool CMemoryAllocator::FindTopBin() {
    while (bins[topBin] == kNone) {
        if (--topBin < 0) {
            topBin = 0;
            return false;
        }
    }
    return true;
}

inline void* CMemoryAllocator::Carve(SBlock* block, std::int32_t rounded, bool linked,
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

void* CMemoryAllocator::Allocate(std::int32_t size, const S_ALLOCATION_INFO* info) {
    if (!IsSet() || size < 0 || size > heapSize) return nullptr;
    const std::int32_t rounded = RoundedPayload(size);
    if (!FindTopBin()) return nullptr;
    for (std::uint32_t at = bins[topBin]; at != kNone; at = BlockAt(at)->links.nextFree) {
        SBlock* block = BlockAt(at);
        if (block->size >= rounded) return Carve(block, rounded, true, info);
    }
    return nullptr;
}

void* CMemoryAllocator::AllocateAligned(std::int32_t size, std::int32_t alignment, const S_ALLOCATION_INFO* info) {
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
        if (gap == 0) return Carve(block, rounded, true, info);

        // The gap before the aligned payload stays a free block of its own.
        SBlock* carved = reinterpret_cast<SBlock*>(aligned - kHeaderSize);
        carved->previous = OffsetOf(block);
        carved->size = block->size - static_cast<std::int32_t>(gap);
        if (SBlock* after = Next(carved)) after->previous = OffsetOf(carved);
        Unlink(block);
        block->size = static_cast<std::int32_t>(gap) - kHeaderSize;
        Link(block, OffsetOf(block));
        return Carve(carved, rounded, false, info);
    }
    return nullptr;
}

void* CMemoryAllocator::Reallocate(void* pointer, std::int32_t size, const S_ALLOCATION_INFO* info) {
    if (pointer == nullptr) return Allocate(size, info);
    if (!IsSet()) return nullptr;
    SBlock* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    if (block->Payload() >= size) {
        block->info = info != nullptr ? *info : kNoInfo;
        return pointer;
    }
    void* moved = Allocate(size, info);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, pointer, static_cast<std::size_t>(block->Payload()));
    Free(pointer);
    return moved;
}

void* CMemoryAllocator::ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                                          const S_ALLOCATION_INFO* info) {
    if (pointer == nullptr) return AllocateAligned(size, alignment, info);
    if (!IsSet()) return nullptr;
    SBlock* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    const bool aligned = alignment <= 0 || (reinterpret_cast<std::uintptr_t>(pointer) &
                                            static_cast<std::uintptr_t>(alignment - 1)) == 0;
    if (aligned && block->Payload() >= size) {
        block->info = info != nullptr ? *info : kNoInfo;
        return pointer;
    }
    void* moved = AllocateAligned(size, alignment, info);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, pointer, static_cast<std::size_t>(std::min(block->Payload(), std::max(size, 0))));
    Free(pointer);
    return moved;
}

void CMemoryAllocator::Free(void* pointer) {
    if (pointer == nullptr || !IsSet()) return;
    SBlock* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    const std::int32_t payload = block->Payload();
    bytesInUse -= payload;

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
    topBin = std::max(topBin, Link(block, offset));
}

std::int32_t CMemoryAllocator::LargestFreeBlock() {
    if (!IsSet()) return 0;
    for (std::int32_t bin = topBin; bin >= 0; --bin) {
        if (bins[bin] == kNone) continue;
        std::int32_t largest = 0;
        for (std::uint32_t at = bins[bin]; at != kNone; at = BlockAt(at)->links.nextFree) {
            largest = std::max(largest, BlockAt(at)->size);
        }
        return largest;
    }
    return 0;
}

std::int32_t CMemoryAllocator::BytesInUseByTag(std::uint32_t tag) {
    if (!IsSet()) return 0;
    std::int32_t total = 0;
    for (SBlock* block = BlockAt(0); block != nullptr; block = Next(block)) {
        if (!block->IsFree() && (block->info.tag & 0xFFFFu) == (tag & 0xFFFFu)) total += block->Payload();
    }
    return total;
}

std::int32_t CMemoryAllocator::BytesInUse() { return IsSet() ? bytesInUse : 0; }

std::int32_t CMemoryAllocator::TotalSize() { return IsSet() ? heapSize : 0; }

std::int32_t CMemoryAllocator::CountUsedBlocks() {
    if (!IsSet()) return -1;
    std::int32_t count = 0;
    for (SBlock* block = BlockAt(0); block != nullptr; block = Next(block)) count += block->IsFree() ? 0 : 1;
    return count;
}

std::int32_t CMemoryAllocator::PeakBytesInUse() { return peakBytesInUse; }

void CMemoryAllocator::ResetPeak() { peakBytesInUse = bytesInUse; }

std::int32_t CMemoryAllocator::BlockSize(const void* pointer) {
    const auto* block = reinterpret_cast<const SBlock*>(static_cast<const std::uint8_t*>(pointer) - kHeaderSize);
    return block->Payload();
}

S_ALLOCATION_INFO* CMemoryAllocator::GetAllocationInfo(void* pointer) {
    auto* block = reinterpret_cast<SBlock*>(static_cast<std::uint8_t*>(pointer) - kHeaderSize);
    return &block->info;
}

void* InflateArenaAlloc(void* arena, unsigned items, unsigned size) {
    auto* record = static_cast<S_INFLATE_ARENA*>(arena);
    const std::uint64_t bytes = std::uint64_t{items} * size;
    if (record == nullptr || record->used + bytes > record->capacity) return nullptr;
    std::uint8_t* answer = record->base + record->used;
    record->used += static_cast<std::uint32_t>(bytes);
    std::memset(answer, 0, static_cast<std::size_t>(bytes));
    return answer;
}

void InflateArenaFree(void* /*arena*/, void* /*address*/) {}

}  // namespace zuno
