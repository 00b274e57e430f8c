#include "engine/scene/motion_data.h"

#include <cstring>
#include <limits>
#include <new>

#include "app/math/byte_reader.h"
#include "engine/core/memory_allocator.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kMotionAllocInfo = {7, 0};
constexpr std::uint32_t kFirstVersion1 = 0x30303432;  // "2400"
constexpr std::uint32_t kLastVersion1 = 0x30303435;   // "5400"
constexpr std::uint32_t kSizeUnit = 16;
constexpr float kShortestLength = 1.1920929e-5f;
constexpr std::uint32_t kVersion0100 = 0x30303130;
constexpr std::uint32_t kVersion0200 = 0x30303230;
constexpr std::uint32_t kVersion0300 = 0x30303330;
constexpr std::uint32_t kVersion0400 = 0x30303430;
constexpr std::uint32_t kBlockAlignment = 32;

void* AllocateMotion(IMemoryAllocator* allocator, std::uint64_t bytes) {
    return allocator->Allocate(static_cast<std::int32_t>(bytes), &kMotionAllocInfo);
}

}  // namespace

std::int32_t CMotionResource::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

// ---- "_A1G" -----------------------------------------------------------------------------------------------

CMotionData* CMotionData::Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    CByteReader reader(bytes, size);
    const std::uint32_t magic = reader.ReadU32();
    const std::uint32_t version = reader.ReadU32();
    const std::uint64_t imageSize = std::uint64_t{reader.ReadU32()} * kSizeUnit;
    reader.Skip(4);
    const float length = reader.ReadF32();
    if (reader.HasError() || magic != kMagic || version < kFirstVersion1 || version > kLastVersion1)
        return nullptr;
    if (imageSize < kHeaderBytes || imageSize > size || !(length >= kShortestLength)) return nullptr;
    if (imageSize + sizeof(CMotionData) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return nullptr;
    }
    // The image follows the object in its allocation.
    void* memory = AllocateMotion(allocator, sizeof(CMotionData) + imageSize);
    if (memory == nullptr) return nullptr;
    std::uint8_t* copy = static_cast<std::uint8_t*>(memory) + sizeof(CMotionData);
    std::memcpy(copy, bytes, static_cast<std::size_t>(imageSize));
    return ::new (memory) CMotionData(allocator, copy);
}

void CMotionData::Destroy() {
    IMemoryAllocator* owner = allocator;
    this->~CMotionData();
    owner->Free(this);
}

float CMotionData::GetLength() const {
    float value;
    std::memcpy(&value, image + 16, sizeof(value));
    return value;
}

std::uint16_t CMotionData::GetSizeValue() const {
    return static_cast<std::uint16_t>(image[20] | (image[21] << 8));
}

// ---- "_A2G" -----------------------------------------------------------------------------------------------

CMotionData2* CMotionData2::Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    CByteReader reader(bytes, size);
    const std::uint32_t magic = reader.ReadU32();
    const std::uint32_t version = reader.ReadU32();
    if (reader.HasError() || magic != kMagic) return nullptr;
    if (version != kVersion0100 && version != kVersion0200 && version != kVersion0300 &&
        version != kVersion0400) {
        return nullptr;
    }
    reader.Skip(4);
    const float rate = reader.ReadF32();
    const std::uint16_t length = reader.ReadU16();
    const std::uint16_t stored = reader.ReadU16();
    const std::uint32_t curveBytes = reader.ReadU32();
    const std::uint32_t keyCount = reader.ReadU32();
    if (version == kVersion0400) reader.Skip(4);
    if (reader.HasError()) return nullptr;
    // The two oldest versions store the channel count alone.
    const std::uint32_t channelWord =
        version == kVersion0100 || version == kVersion0200 ? std::uint32_t{stored} << 4 : stored;
    const std::uint32_t channels = (channelWord >> 4) & 0xFFF;

    // The file lays the channel table, the curve area, the padding and the keys as the block holds them.
    const std::uint64_t curvePosition = kHeadBytes + std::uint64_t{channels} * 4;
    const std::uint64_t keyPosition =
        (curvePosition + curveBytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    const std::uint64_t blockSize = keyPosition + std::uint64_t{keyCount} * kKeyBytes;
    if (blockSize - kHeadBytes > reader.GetRemaining()) return nullptr;
    if (blockSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;

    void* memory = AllocateMotion(allocator, sizeof(CMotionData2));
    if (memory == nullptr) return nullptr;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateAligned(static_cast<std::int32_t>(blockSize), kBlockAlignment, &kMotionAllocInfo));
    if (block == nullptr) {
        allocator->Free(memory);
        return nullptr;
    }
    std::memset(block, 0, kHeadBytes);
    reader.ReadBytes(block + kHeadBytes, static_cast<std::uint32_t>(blockSize - kHeadBytes));
    CMotionData2* motion = ::new (memory) CMotionData2(allocator);
    motion->frameRate = rate;
    motion->length = length;
    motion->channelCount = static_cast<std::uint16_t>(channels);
    motion->channelPosition = kHeadBytes;
    motion->curvePosition = static_cast<std::uint32_t>(curvePosition);
    motion->keyPosition = static_cast<std::uint32_t>(keyPosition);
    motion->block = block;
    return motion;
}

void CMotionData2::Destroy() {
    IMemoryAllocator* owner = allocator;
    owner->Free(block);
    this->~CMotionData2();
    owner->Free(this);
}

CMotionData* LoadMotionDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    return CMotionData::Create(bytes, size, allocator);
}

CMotionData2* LoadMotionData2FromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    return CMotionData2::Create(bytes, size, allocator);
}

}  // namespace zuno
