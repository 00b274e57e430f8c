// Motion objects as the resource pools create them from a loaded motion pack (engine/scene/motion_format.h):
// "_A1G" motions keep their image, expose its header and sample its cubic curves, "_A2G" motions lay out
// their channel table, curve area and keys in one block whose three positions tell the pools how large the
// motion's working set is. Both are reference counted; the last release frees the object through the
// allocator it came from.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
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
    float values[11];          // scale 0-2, rotation 3-6, translation 7-10 (w 1)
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

// A second-format motion: channel words, curve headers with their key times, and 20-bit quantised cubic
// keys. Every curve is checked at load, so sampling reads inside the block. A channel's curves are taken
// in the order rotation (a rotation vector), translation, scale; parts without a curve take bind values
// (or, for SampleInto and BlendInto, stay as the record has them).
class CMotionData2 : public CMotionResource {
public:
    // Null for a short, foreign or inconsistent motion, or when an allocation fails (allocator null: the
    // engine's default allocator).
    static CMotionData2* Create(IInputStream* stream, IMemoryAllocator* allocator);
    void Destroy() override;

    float GetFrameRate() const { return frameRate; }
    std::uint16_t GetLength() const { return length; }
    std::uint16_t GetChannelCount() const { return channelCount; }
    std::uint16_t GetMapFlag() const { return mapFlag; }
    std::uint32_t GetMapMode() const { return mapMode; }
    std::uint16_t GetFlags() const { return flags; }
    std::uint32_t GetHeaderWord() const { return headerWord; }
    // Byte positions, from the block start, of the channel table, the curve area and the keys.
    std::uint32_t GetChannelPosition() const { return channelPosition; }
    std::uint32_t GetCurvePosition() const { return curvePosition; }
    std::uint32_t GetKeyPosition() const { return keyPosition; }
    // The channel's bone: a global id with the map flag set, else a local index.
    std::uint32_t GetChannelBone(std::uint32_t channel) const;

    // The 16.16 frame time of a time: rate x time in frames, held at the length.
    std::int32_t GetFrameTime(float time) const;
    // The curve's x, y, z at the frame time; the curve header comes from this motion.
    void EvaluateCurve(float* out, const std::uint8_t* curve, std::int32_t time16) const;
    // The segment of the frame time: the key i with key[i] <= frame < key[i + 1] (0 before the first key
    // and for a curve without keys).
    std::uint32_t FindSegment(const std::uint8_t* curve, std::int32_t time16) const;
    // The cubic of the segment at the frame time, over [key i, key i + 1], or [key i, length] for the last
    // key and [0, length] without keys; a segment past the curve's keys is its last.
    void EvaluateSegment(float* out, const std::uint8_t* curve, std::uint32_t segment,
                         std::int32_t time16) const;

    // A channel's curve headers by kind, in the order rotation, translation, scale; null where it has none.
    struct SCurves {
        const std::uint8_t* rotation = nullptr;
        const std::uint8_t* translation = nullptr;
        const std::uint8_t* scale = nullptr;
    };
    SCurves FindCurves(std::uint32_t channel) const;

    void SampleMatrix(S_MATRIX44* out, std::uint32_t channel, std::int32_t time16,
                      const S_SKELETON_BONE* bind) const;
    void SamplePose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16,
                    const S_SKELETON_BONE* bind) const;
    void BlendPose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16, float weight,
                   const S_SKELETON_BONE* bind) const;
    void SampleRotationVectorPose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16,
                                  const S_SKELETON_BONE* bind) const;
    void BlendRotationVectorPose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16,
                                 float weight, const S_SKELETON_BONE* bind) const;
    // Without a rotation curve the rotation becomes the sentinel (1, 1, 1, 0) that callers interpret.
    void SampleInto(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16) const;
    void BlendInto(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16, float weight) const;

    static S_VECTOR4* RotationVectorToQuaternion(S_VECTOR4* out, const S_VECTOR4* vector);
    // The fourth word of the vector is 0.
    static S_VECTOR4* QuaternionToRotationVector(S_VECTOR4* out, const S_VECTOR4* quaternion);

private:
    explicit CMotionData2(IMemoryAllocator* owner) : CMotionResource(owner) {}
    ~CMotionData2() override = default;

    // Every channel's curves lie in the curve area, are of known kinds and name keys the motion has.
    bool CheckCurves(std::uint32_t curveBytes, std::uint32_t keyCount) const;
    // The curve's value at the frame time with the fourth word.
    S_VECTOR4 Evaluate(const std::uint8_t* curve, std::int32_t time16, float w) const;

    std::uint32_t headerWord = 0;
    float frameRate = 0.0f;
    std::uint16_t length = 0;
    std::uint16_t mapFlag = 0;
    std::uint16_t channelCount = 0;
    std::uint32_t mapMode = 0;
    std::uint16_t flags = 0;
    std::uint32_t channelPosition = 0;
    std::uint32_t curvePosition = 0;
    std::uint32_t keyPosition = 0;
    std::uint8_t* block = nullptr;
};

// The motion of the bytes (size of them readable), or null when they do not hold one.
CMotionData* LoadMotionDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);
CMotionData2* LoadMotionData2FromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);

}  // namespace zuno
