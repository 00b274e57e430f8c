#include "engine/scene/motion_data.h"

#include <cstring>
#include <limits>
#include <new>

#include "app/math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/motion_format.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kMotionAllocInfo = {7, 0};
constexpr float kShortestLength = 1.1920929e-5f;
// The "_A2G" block begins where the object's own fields lay in the file's original layout.
constexpr std::uint32_t kHeadBytes = SMotionA2Layout::kBlockHeadBytes;
constexpr std::uint32_t kBlockAlignment = SMotionA2Layout::kKeyAlignment;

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
    using Header = SMotionA1Layout;
    CByteReader reader(bytes, size);
    if (!reader.Skip(Header::kLength + 4)) return nullptr;
    const auto* header = static_cast<const std::uint8_t*>(bytes);
    const std::uint32_t magic = LoadU32(header + Header::kMagic);
    const std::uint32_t version = LoadU32(header + Header::kVersion);
    const std::uint64_t imageSize = std::uint64_t{LoadU32(header + Header::kSizeUnits)} * Header::kSizeUnit;
    const float length = LoadF32(header + Header::kLength);
    if (magic != kMotionA1Magic || version < kMotionA1FirstVersion || version > kMotionA1LastVersion)
        return nullptr;
    if (imageSize < Header::kHeaderBytes || imageSize > size || !(length >= kShortestLength)) return nullptr;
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
    return LoadF32(image + SMotionA1Layout::kLength);
}

std::uint16_t CMotionData::GetSizeValue() const {
    return LoadU16(image + SMotionA1Layout::kSizeValue);
}

// ---- "_A2G" -----------------------------------------------------------------------------------------------

CMotionData2* CMotionData2::Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    using Header = SMotionA2Layout;
    CByteReader reader(bytes, size);
    const std::uint32_t magic = reader.ReadU32();
    const std::uint32_t version = reader.ReadU32();
    if (reader.HasError() || magic != kMotionA2Magic) return nullptr;
    if (version != kMotionA2Version0100 && version != kMotionA2Version0200 &&
        version != kMotionA2Version0300 && version != kMotionA2Version0400) {
        return nullptr;
    }
    if (!reader.Skip((version == kMotionA2Version0400 ? Header::kLongHeaderBytes : Header::kHeaderBytes) -
                     reader.GetOffset())) {
        return nullptr;
    }
    const auto* header = static_cast<const std::uint8_t*>(bytes);
    const float rate = LoadF32(header + Header::kFrameRate);
    const std::uint16_t length = LoadU16(header + Header::kLength);
    const std::uint16_t stored = LoadU16(header + Header::kChannelWord);
    const std::uint32_t curveBytes = LoadU32(header + Header::kCurveBytes);
    const std::uint32_t keyCount = LoadU32(header + Header::kKeyCount);
    // The two oldest versions store the channel count alone.
    const std::uint32_t channelWord = version == kMotionA2Version0100 || version == kMotionA2Version0200
                                          ? std::uint32_t{stored} << Header::kChannelShift
                                          : stored;
    const std::uint32_t channels = (channelWord >> Header::kChannelShift) & Header::kChannelMask;

    // The file lays the channel table, the curve area, the padding and the keys as the block holds them.
    const std::uint64_t curvePosition = kHeadBytes + std::uint64_t{channels} * Header::kChannelBytes;
    const std::uint64_t keyPosition =
        (curvePosition + curveBytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    const std::uint64_t blockSize = keyPosition + std::uint64_t{keyCount} * Header::kKeyBytes;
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
