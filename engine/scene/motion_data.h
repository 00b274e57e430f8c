// Motion objects as the resource pools create them from a loaded motion pack (engine/scene/motion_format.h):
// "_A1G" motions keep their image, expose its header and sample its cubic curves, "_A2G" motions lay out
// their channel table, curve area and keys in one block whose three positions tell the pools how large the
// motion's working set is. Both are reference counted; the last release frees the object through the
// allocator it came from.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"
#include "engine/core/resource.h"
#include "engine/scene/model_data.h"
#include "engine/scene/motion_format.h"

namespace zuno {

class IInputStream;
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

// One channel's sample: each part points at the sample's own values or at the bone's bind values.
struct S_MOTION_SAMPLE {
    const float* scale;        // x, y, z
    const float* rotation;     // Euler x, y, z, or a quaternion x, y, z, w
    const float* translation;  // x, y, z (and w when it is the bind translation)
    float values[10];
};

// A first-format motion: its file image, used in place. Channels and curves whose offsets or key counts
// leave the image read as absent: bind values, or 0 for a curve.
class CMotionData : public CMotionResource {
public:
    // Reads the image from the stream (allocator null: the engine's default allocator); null for a short,
    // foreign or too short motion, or when the allocation fails.
    static CMotionData* Create(IInputStream* stream, IMemoryAllocator* allocator);
    void Destroy() override;

    const std::uint8_t* GetHeader() const { return image; }
    // The stored length: the file's less 1.1920929e-5, so that sampling at it stays in the last segment.
    float GetLength() const;
    std::uint16_t GetSizeValue() const;
    std::uint8_t GetFlags() const { return image[SMotionA1Layout::kFlags]; }

    // The track's channel count; 0 for a track outside the image.
    std::uint32_t GetTrackChannelCount(std::uint32_t track) const;
    // Channel index of the track with its global bone id; null outside the image.
    const std::uint8_t* GetChannel(std::uint32_t track, std::uint32_t index, std::uint32_t* boneId) const;
    std::uint32_t GetChannelKind(const std::uint8_t* channel) const;

    // Fills the sample from the channel's curves at the time, the parts its kind lacks from the bind bone;
    // true when the rotation is a quaternion (also for kinds that write nothing).
    bool SampleChannel(S_MOTION_SAMPLE* sample, const std::uint8_t* channel, const S_SKELETON_BONE* bone,
                       float time) const;
    // The cubic of the segment holding the time; past the last end time the last segment.
    float EvaluateCurve(const std::uint8_t* channel, std::uint32_t curve, float time) const;
    // Eye, target, roll and field of view (and for kind 102 the extra value) of track 0's first channel at
    // the unclamped time; nothing is written for another kind.
    void SampleCameraMotion(S_VECTOR4* eye, S_VECTOR4* target, float* roll, float* fieldOfView, float* extra,
                            float time) const;

private:
    CMotionData(IMemoryAllocator* owner, std::uint8_t* copy, std::uint32_t bytes)
        : CMotionResource(owner), image(copy), imageSize(bytes) {}
    ~CMotionData() override = default;

    // The image position of the bytes at, or null when they do not lie in it.
    const std::uint8_t* At(std::uint64_t at, std::uint64_t bytes) const {
        return at + bytes <= imageSize ? image + at : nullptr;
    }

    std::uint8_t* image;
    std::uint32_t imageSize;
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
