#include "engine/scene/motion_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "app/math/byte_reader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/motion_format.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kMotionAllocInfo = {7, 0};
constexpr float kShortestLength = 1.1920929e-5f;
// The "_A2G" block begins where the object's own fields lay in the file's original layout.
constexpr std::uint32_t kHeadBytes = SMotionA2Layout::kBlockHeadBytes;
constexpr std::uint32_t kBlockAlignment = SMotionA2Layout::kKeyAlignment;

IMemoryAllocator* DefaultAllocator() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

void StoreF32(std::uint8_t* at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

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

CMotionData* CMotionData::Create(IInputStream* stream, IMemoryAllocator* allocator) {
    using Header = SMotionA1Layout;
    if (allocator == nullptr) allocator = DefaultAllocator();
    if (stream == nullptr || allocator == nullptr) return nullptr;
    std::uint8_t header[Header::kHeaderBytes];
    if (stream->Read(header, 0, Header::kHeaderBytes) != Header::kHeaderBytes) return nullptr;
    const std::uint32_t version = LoadU32(header + Header::kVersion);
    if (LoadU32(header + Header::kMagic) != kMotionA1Magic || version < kMotionA1FirstVersion ||
        version > kMotionA1LastVersion) {
        return nullptr;
    }
    const float length = LoadF32(header + Header::kLength) - kShortestLength;
    if (!(length >= 0.0f)) return nullptr;
    const std::uint64_t imageSize = std::uint64_t{LoadU32(header + Header::kSizeUnits)} * Header::kSizeUnit;
    // An image smaller than its own header would read a negative body.
    if (imageSize < Header::kHeaderBytes || imageSize - Header::kHeaderBytes > stream->GetRemaining())
        return nullptr;
    if (imageSize + sizeof(CMotionData) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;

    // The image comes first in the block; its size is a multiple of 16, which keeps the object aligned.
    auto* block = static_cast<std::uint8_t*>(AllocateMotion(allocator, imageSize + sizeof(CMotionData)));
    if (block == nullptr) return nullptr;
    auto* motion =
        ::new (block + imageSize) CMotionData(allocator, block, static_cast<std::uint32_t>(imageSize));
    std::memcpy(block, header, Header::kHeaderBytes);
    StoreF32(block + Header::kLength, length);
    const auto body = static_cast<std::uint32_t>(imageSize - Header::kHeaderBytes);
    if (stream->Read(block, Header::kHeaderBytes, body) != body) {
        motion->Destroy();
        return nullptr;
    }
    return motion;
}

void CMotionData::Destroy() {
    IMemoryAllocator* owner = allocator;
    std::uint8_t* block = image;
    this->~CMotionData();
    owner->Free(block);
}

float CMotionData::GetLength() const {
    return LoadF32(image + SMotionA1Layout::kLength);
}

std::uint16_t CMotionData::GetSizeValue() const {
    return LoadU16(image + SMotionA1Layout::kSizeValue);
}

std::uint32_t CMotionData::GetTrackChannelCount(std::uint32_t track) const {
    using Layout = SMotionA1Layout;
    const std::uint8_t* entry = At(Layout::kTrackTable + std::uint64_t{Layout::kTimeBytes} * track, 4);
    if (entry == nullptr) return 0;
    const std::uint8_t* head =
        At(Layout::kTrackTable + std::uint64_t{LoadU32(entry)} * Layout::kUnit, Layout::kTrackHeadBytes);
    return head != nullptr ? LoadU16(head) : 0;
}

const std::uint8_t* CMotionData::GetChannel(std::uint32_t track, std::uint32_t index,
                                            std::uint32_t* boneId) const {
    using Layout = SMotionA1Layout;
    if (index >= GetTrackChannelCount(track)) return nullptr;
    const std::uint64_t trackAt =
        Layout::kTrackTable +
        std::uint64_t{LoadU32(image + Layout::kTrackTable + 4 * std::uint64_t{track})} * Layout::kUnit;
    const std::uint8_t* entry =
        At(trackAt + Layout::kTrackHeadBytes + std::uint64_t{Layout::kChannelEntryBytes} * index,
           Layout::kChannelEntryBytes);
    if (entry == nullptr) return nullptr;
    const std::uint8_t* channel = At(trackAt + std::uint64_t{LoadU32(entry + 4)} * Layout::kUnit, 4);
    if (channel == nullptr) return nullptr;
    if (boneId != nullptr) *boneId = LoadU32(entry);
    return channel;
}

std::uint32_t CMotionData::GetChannelKind(const std::uint8_t* channel) const {
    return LoadU32(channel);
}

float CMotionData::EvaluateCurve(const std::uint8_t* channel, std::uint32_t curve, float time) const {
    using Layout = SMotionA1Layout;
    const auto channelAt = static_cast<std::uint64_t>(channel - image);
    const std::uint8_t* entry = At(channelAt + 4 + std::uint64_t{Layout::kCurveEntryBytes} * curve, 8);
    if (entry == nullptr) return 0.0f;
    const std::uint32_t count = LoadU32(entry);
    const std::uint64_t keysAt = channelAt + std::uint64_t{LoadU32(entry + 4)} * Layout::kUnit;
    const std::uint8_t* keys = At(keysAt, std::uint64_t{count} * (Layout::kKeyBytes + Layout::kTimeBytes));
    if (keys == nullptr || count == 0) return 0.0f;
    const std::uint8_t* times = keys + std::uint64_t{count} * Layout::kKeyBytes;
    const auto timeAt = [times](std::uint32_t i) { return LoadF32(times + 4 * std::uint64_t{i}); };

    // The upper bound of the time among the end times.
    std::uint32_t first = 0;
    std::uint32_t span = count;
    while (span > 0) {
        const std::uint32_t half = span / 2;
        if (!(time < timeAt(first + half))) {
            first += half + 1;
            span -= half + 1;
        } else {
            span = half;
        }
    }
    // A time past the last end time (an unclamped camera time) keeps the last segment.
    const std::uint32_t segment = std::min(first, count - 1);
    const float x = segment > 0 ? (time - timeAt(segment - 1)) / (timeAt(segment) - timeAt(segment - 1))
                                : time / timeAt(0);
    const std::uint8_t* key = keys + std::uint64_t{segment} * Layout::kKeyBytes;
    return ((LoadF32(key) * x + LoadF32(key + 4)) * x + LoadF32(key + 8)) * x + LoadF32(key + 12);
}

bool CMotionData::SampleChannel(S_MOTION_SAMPLE* sample, const std::uint8_t* channel,
                                const S_SKELETON_BONE* bone, float time) const {
    const std::uint32_t kind = GetChannelKind(channel);
    if (kind > kMotionA1LastBoneKind) return true;
    // Kinds 5 to 8 carry scale, 3 to 6 translation; even kinds rotate by quaternion.
    const bool hasScale = kind >= 5;
    const bool hasTranslation = kind >= 3 && kind <= 6;
    const bool quaternion = kind % 2 == 0;
    sample->scale = bone->scale;
    sample->rotation = &bone->rotation.x;
    sample->translation = &bone->translation.x;
    std::uint32_t curve = 0;
    if (hasScale) {
        for (std::uint32_t i = 0; i < 3; ++i) sample->values[i] = EvaluateCurve(channel, curve++, time);
        sample->scale = sample->values;
    }
    if (kind != 0) {
        float* rotation = sample->values + 3;
        const std::uint32_t parts = quaternion ? 4 : 3;
        for (std::uint32_t i = 0; i < parts; ++i) rotation[i] = EvaluateCurve(channel, curve++, time);
        if (quaternion) {
            const double length =
                std::sqrt(double{rotation[0]} * rotation[0] + double{rotation[1]} * rotation[1] +
                          double{rotation[2]} * rotation[2] + double{rotation[3]} * rotation[3]);
            for (std::uint32_t i = 0; i < 4; ++i) rotation[i] = static_cast<float>(rotation[i] / length);
        } else {
            rotation[3] = 0.0f;
        }
        sample->rotation = rotation;
    }
    if (hasTranslation) {
        for (std::uint32_t i = 0; i < 3; ++i) sample->values[7 + i] = EvaluateCurve(channel, curve++, time);
        sample->translation = sample->values + 7;
    }
    return quaternion;
}

void CMotionData::SampleCameraMotion(S_VECTOR4* eye, S_VECTOR4* target, float* roll, float* fieldOfView,
                                     float* extra, float time) const {
    const std::uint8_t* channel = GetChannel(0, 0, nullptr);
    if (channel == nullptr) return;
    const std::uint32_t kind = GetChannelKind(channel);
    if (kind != kMotionA1CameraKind && kind != kMotionA1CameraExtraKind) return;
    eye->x = EvaluateCurve(channel, 0, time);
    eye->y = EvaluateCurve(channel, 1, time);
    eye->z = EvaluateCurve(channel, 2, time);
    target->x = EvaluateCurve(channel, 3, time);
    target->y = EvaluateCurve(channel, 4, time);
    target->z = EvaluateCurve(channel, 5, time);
    *roll = EvaluateCurve(channel, 6, time);
    *fieldOfView = EvaluateCurve(channel, 7, time);
    if (kind == kMotionA1CameraExtraKind) *extra = EvaluateCurve(channel, 8, time);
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
    CByteArrayInputStream stream;
    stream.SetData(bytes, size);
    return CMotionData::Create(&stream, allocator);
}

CMotionData2* LoadMotionData2FromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    return CMotionData2::Create(bytes, size, allocator);
}

}  // namespace zuno
