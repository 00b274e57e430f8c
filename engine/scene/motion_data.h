// Motion objects as the resource pools create them from a loaded motion pack (engine/scene/motion_format.h):
// "_A1G" motions keep their
// image and expose its header, "_A2G" motions lay out their channel table, curve area and keys in one
// block whose three positions tell the pools how large the motion's working set is. Both are reference
// counted; the last release frees the object through the allocator it came from.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class IMemoryAllocator;

class CMotionResource : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    // Destroys the object when the count reaches 0; answers the count left.
    std::int32_t Release();
    std::int32_t GetRefCount() const { return refCount; }

protected:
    explicit CMotionResource(IMemoryAllocator* owner) : allocator(owner) {}
    ~CMotionResource() override = default;

    std::int32_t refCount = 1;
    IMemoryAllocator* allocator;
};

class CMotionData : public CMotionResource {
public:
    // A copy of the motion's file image (its size word counts 16-byte units); null for a bad image.
    static CMotionData* Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);
    void Destroy() override;

    const std::uint8_t* GetHeader() const { return image; }
    float GetLength() const;
    std::uint16_t GetSizeValue() const;

private:
    CMotionData(IMemoryAllocator* owner, std::uint8_t* copy) : CMotionResource(owner), image(copy) {}
    ~CMotionData() override = default;

    std::uint8_t* image;
};

class CMotionData2 : public CMotionResource {
public:
    // The motion's channel table, curve area and keys in one block; null for a bad image.
    static CMotionData2* Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);
    void Destroy() override;

    float GetFrameRate() const { return frameRate; }
    std::uint16_t GetLength() const { return length; }
    std::uint16_t GetChannelCount() const { return channelCount; }
    // Byte positions, from the block start, of the channel table, the curve area and the keys.
    std::uint32_t GetChannelPosition() const { return channelPosition; }
    std::uint32_t GetCurvePosition() const { return curvePosition; }
    std::uint32_t GetKeyPosition() const { return keyPosition; }

private:
    explicit CMotionData2(IMemoryAllocator* owner) : CMotionResource(owner) {}
    ~CMotionData2() override = default;

    float frameRate = 0.0f;
    std::uint16_t length = 0;
    std::uint16_t channelCount = 0;
    std::uint32_t channelPosition = 0;
    std::uint32_t curvePosition = 0;
    std::uint32_t keyPosition = 0;
    std::uint8_t* block = nullptr;
};

// The motion of the bytes (size of them readable), or null when they do not hold one.
CMotionData* LoadMotionDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);
CMotionData2* LoadMotionData2FromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);

}  // namespace zuno
