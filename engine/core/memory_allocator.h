// The engine's one allocation interface and its heap over a caller's buffer.
#pragma once

#include <cstdint>

namespace zuno {

// Stored with every live block; totals per tag compare the low 16 bits of the tag.
struct S_ALLOCATION_INFO {
    std::uint32_t tag;
    std::uint32_t reserved;
};
static_assert(sizeof(S_ALLOCATION_INFO) == 8);

// Sizes and counts are signed 32-bit byte counts.
class IMemoryAllocator {
public:
    virtual ~IMemoryAllocator() = default;

    virtual std::int32_t LargestFreeBlock() = 0;
    virtual std::int32_t BytesInUseByTag(std::uint32_t tag) = 0;
    virtual std::int32_t BytesInUse() = 0;
    virtual std::int32_t TotalSize() = 0;
    virtual void* Allocate(std::int32_t size, const S_ALLOCATION_INFO* info) = 0;
    virtual void* AllocateZeroed(std::int32_t size, const S_ALLOCATION_INFO* info);
    virtual void* AllocateAligned(std::int32_t size, std::int32_t alignment, const S_ALLOCATION_INFO* info) = 0;
    virtual void* AllocateAlignedZeroed(std::int32_t size, std::int32_t alignment, const S_ALLOCATION_INFO* info);
    virtual void* Reallocate(void* pointer, std::int32_t size, const S_ALLOCATION_INFO* info) = 0;
    virtual void* ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                                    const S_ALLOCATION_INFO* info) = 0;
    virtual void Free(void* pointer) = 0;
    virtual std::int32_t CountUsedBlocks() = 0;
    virtual std::int32_t PeakBytesInUse() = 0;
    virtual void ResetPeak() = 0;
    virtual std::int32_t BlockSize(const void* pointer) = 0;
    virtual bool IsThreadSafe() = 0;
    virtual S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) = 0;
    virtual IMemoryAllocator* GetBaseAllocator() { return nullptr; }
};

// A heap of 16-byte headers over a caller's buffer, with segregated free lists ("bins") of first fit.
// Links are 32-bit offsets from the heap start, so headers stay 16 bytes on 64-bit hosts; every heap
// is smaller than 2 GiB. Not thread-safe: shared heaps are CSafeMemoryAllocator.
class CMemoryAllocator : public IMemoryAllocator {
public:
    static constexpr std::int32_t kGranule = 16;
    static constexpr std::int32_t kHeaderSize = 16;
    static constexpr std::int32_t kBinShift = 4;

    CMemoryAllocator() = default;

    // Lays the bin table (binCount 32-bit heads) at the buffer's start and the heap behind it, then
    // resets. A buffer too small for one block leaves the heap unset.
    void Setup(void* buffer, std::int64_t bufferSize, std::int32_t binCount);
    void Reset();
    // Makes the heap unset: every allocation answers null and every free does nothing.
    void Unset();
    bool IsSet() const { return bufferBase != nullptr; }

    std::uint8_t* GetHeapStart() const { return heapStart; }
    std::uint8_t* GetHeapEnd() const { return heapEnd; }
    std::int32_t GetBinCount() const { return binCount; }
    std::int32_t GetTopBin() const { return topBin; }

    std::int32_t LargestFreeBlock() override;
    std::int32_t BytesInUseByTag(std::uint32_t tag) override;
    std::int32_t BytesInUse() override;
    std::int32_t TotalSize() override;
    void* Allocate(std::int32_t size, const S_ALLOCATION_INFO* info) override;
    void* AllocateAligned(std::int32_t size, std::int32_t alignment, const S_ALLOCATION_INFO* info) override;
    void* Reallocate(void* pointer, std::int32_t size, const S_ALLOCATION_INFO* info) override;
    void* ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                            const S_ALLOCATION_INFO* info) override;
    void Free(void* pointer) override;
    std::int32_t CountUsedBlocks() override;
    std::int32_t PeakBytesInUse() override;
    void ResetPeak() override;
    std::int32_t BlockSize(const void* pointer) override;
    bool IsThreadSafe() override { return false; }
    S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) override;
    IMemoryAllocator* GetBaseAllocator() override { return this; }

    // Bin of a free block of this payload size.
    std::int32_t BinOf(std::int32_t payload) const;

    // Allocations made by every heap of the process since it started, from any thread: a steady frame
    // adds none, and a test holds it to that.
    static std::uint64_t CountAllocationsMade();

private:
    struct SBlock;

    SBlock* BlockAt(std::uint32_t offset) const;
    std::uint32_t OffsetOf(const SBlock* block) const;
    SBlock* Next(const SBlock* block) const;
    SBlock* Previous(const SBlock* block) const;
    // BinOf for a payload that is not negative, as every free block's is.
    std::int32_t BinOfFree(std::int32_t payload) const;
    // Files a free block at the head of its bin and answers the bin.
    std::int32_t Link(SBlock* block, std::uint32_t offset);
    void Unlink(SBlock* block);
    bool FindTopBin();
    void* Carve(SBlock* block, std::int32_t rounded, bool linked, const S_ALLOCATION_INFO* info);
    // The payload made addressable for the size asked (sanitizer build), answered.
    static void* HandOut(void* payload, std::int32_t size);

    std::int32_t heapSize = 0;
    std::uint8_t* bufferBase = nullptr;
    std::uint8_t* heapStart = nullptr;
    std::uint8_t* heapEnd = nullptr;
    std::uint32_t* bins = nullptr;
    std::int32_t binCount = 0;
    std::int32_t topBin = 0;
    std::int32_t peakBytesInUse = 0;
    std::int32_t bytesInUse = 0;
};

// The bump arena given to the zlib inflater: zeroed bytes from base + used; never freed one by one.
struct S_INFLATE_ARENA {
    std::uint8_t* base;
    std::uint32_t used;
    std::uint32_t capacity;
};

// zlib's allocation callback over an S_INFLATE_ARENA; null, with the arena unchanged, once it is full.
void* InflateArenaAlloc(void* arena, unsigned items, unsigned size);
// zlib's matching free callback: the arena is dropped whole with the inflater.
void InflateArenaFree(void* arena, void* address);

}  // namespace zuno

namespace zuno {

// A heap whose every operation runs under the engine system's one allocator lock, so any thread may use
// it. The inner heap stays unset until its owner sets it up (under the same lock).
class CSafeMemoryAllocator : public IMemoryAllocator {
public:
    CMemoryAllocator& Inner() { return inner; }

    std::int32_t LargestFreeBlock() override;
    std::int32_t BytesInUseByTag(std::uint32_t tag) override;
    std::int32_t BytesInUse() override;
    std::int32_t TotalSize() override;
    void* Allocate(std::int32_t size, const S_ALLOCATION_INFO* info) override;
    void* AllocateZeroed(std::int32_t size, const S_ALLOCATION_INFO* info) override;
    void* AllocateAligned(std::int32_t size, std::int32_t alignment, const S_ALLOCATION_INFO* info) override;
    void* AllocateAlignedZeroed(std::int32_t size, std::int32_t alignment, const S_ALLOCATION_INFO* info) override;
    void* Reallocate(void* pointer, std::int32_t size, const S_ALLOCATION_INFO* info) override;
    void* ReallocateAligned(void* pointer, std::int32_t size, std::int32_t alignment,
                            const S_ALLOCATION_INFO* info) override;
    void Free(void* pointer) override;
    std::int32_t CountUsedBlocks() override;
    std::int32_t PeakBytesInUse() override;
    void ResetPeak() override;
    std::int32_t BlockSize(const void* pointer) override;
    bool IsThreadSafe() override { return true; }
    S_ALLOCATION_INFO* GetAllocationInfo(void* pointer) override;
    IMemoryAllocator* GetBaseAllocator() override { return &inner; }

private:
    CMemoryAllocator inner;
};

}  // namespace zuno
