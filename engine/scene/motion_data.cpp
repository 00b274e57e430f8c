/*
 * Loads two motion formats, "_A1G" and "_A2G", from a stream into memory blocks the motion objects
 * own, and evaluates their keyed curves at a time into bone scale, rotation and translation, or
 * into camera values. In both formats a track or channel table leads to curves, and a curve is a
 * run of cubic segments: the time picks the segment, is rescaled to its extent and goes through
 * the polynomial. "_A1G" offsets are bounds-checked on each read, while "_A2G" curves are checked
 * once at load, which the sampling code relies on. "_A2G" sampling starts with GetFrameTime, whose
 * 16.16 result the sample and blend methods take.
 */
#include "engine/scene/motion_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "math/trigonometry.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/motion_format.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kMotionAllocInfo = {7, 0};
// Serves two purposes: the amount taken off an "_A1G" length at load, and the length below which a
// rotation vector or a quaternion's vector part is too short to divide by.
constexpr float kShortestLength = 1.1920929e-5f;
// The "_A2G" block begins where the object's own fields lay in the file's original layout.
constexpr std::uint32_t kHeadBytes = SMotionA2Layout::kBlockHeadBytes;
// Applies both to the block's address and to the key area's offset within it, so the keys
// themselves end up aligned.
constexpr std::uint32_t kBlockAlignment = SMotionA2Layout::kKeyAlignment;

// Gives null while no system exists; both Create methods then fail instead of allocating.
IMemoryAllocator* DefaultAllocator() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

// Writes the lowest byte first whatever the host's byte order: 1.0f, bits 0x3F800000, is stored as
// 00 00 80 3F.
void StoreF32(std::uint8_t* at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The size is narrowed to a signed 32-bit value here, so callers must have limited larger sizes
// beforehand.
void* AllocateMotion(IMemoryAllocator* allocator, std::uint64_t bytes) {
    return allocator->Allocate(static_cast<std::int32_t>(bytes), &kMotionAllocInfo);
}

}  // namespace

// The count is kept in a local because Destroy frees the memory the object lives in; after an
// answer of 0 the pointer is dead.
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
    // The header is read on its own first, since the size of the block to allocate stands in it.
    if (stream->Read(header, 0, Header::kHeaderBytes) != Header::kHeaderBytes) return nullptr;
    const std::uint32_t version = LoadU32(header + Header::kVersion);
    if (LoadU32(header + Header::kMagic) != kMotionA1Magic || version < kMotionA1FirstVersion ||
        version > kMotionA1LastVersion) {
        return nullptr;
    }
    // The length is shortened slightly, so a stored 1.0 becomes about 0.999988. Writing the test
    // as a negated >= also turns away NaN, which a plain "less than 0" would let through.
    const float length = LoadF32(header + Header::kLength) - kShortestLength;
    if (!(length >= 0.0f)) return nullptr;
    // The product is taken in 64 bits so that a large unit count cannot wrap to a small size and
    // pass the checks below.
    const std::uint64_t imageSize = std::uint64_t{LoadU32(header + Header::kSizeUnits)} * Header::kSizeUnit;
    // An image smaller than its own header would read a negative body.
    if (imageSize < Header::kHeaderBytes || imageSize - Header::kHeaderBytes > stream->GetRemaining())
        return nullptr;
    // Image and object share one allocation, so their sum has to fit the allocator's signed 32-bit
    // size.
    if (imageSize + sizeof(CMotionData) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;

    // The image comes first in the block; its size is a multiple of 16, which keeps the object aligned.
    auto* block = static_cast<std::uint8_t*>(AllocateMotion(allocator, imageSize + sizeof(CMotionData)));
    if (block == nullptr) return nullptr;
    // The object sits behind its image, so the address to free is the block's, not the object's.
    auto* motion =
        ::new (block + imageSize) CMotionData(allocator, block, static_cast<std::uint32_t>(imageSize));
    // The stream is already past the header, so it is copied in from the local buffer. This keeps
    // offsets in the image equal to offsets in the file.
    std::memcpy(block, header, Header::kHeaderBytes);
    // Overwrites the stored length with the shortened one, which is what GetLength then reads.
    StoreF32(block + Header::kLength, length);
    const auto body = static_cast<std::uint32_t>(imageSize - Header::kHeaderBytes);
    // On a short read the object already exists and knows its block, so Destroy can release both
    // together.
    if (stream->Read(block, Header::kHeaderBytes, body) != body) {
        motion->Destroy();
        return nullptr;
    }
    return motion;
}

// Allocator and block address are copied out first: the members end with the destructor, and the
// object's own memory lies inside the block being freed.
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

// The track table holds one 32-bit offset per track, in units counted from the table's start,
// leading to a head that begins with the channel count. Answers 0 when the entry or the head does
// not lie in the image, which makes GetChannel refuse that track as well.
std::uint32_t CMotionData::GetTrackChannelCount(std::uint32_t track) const {
    using Layout = SMotionA1Layout;
    const std::uint8_t* entry = At(Layout::kTrackTable + std::uint64_t{Layout::kTimeBytes} * track, 4);
    if (entry == nullptr) return 0;
    const std::uint8_t* head =
        At(Layout::kTrackTable + std::uint64_t{LoadU32(entry)} * Layout::kUnit, Layout::kTrackHeadBytes);
    return head != nullptr ? LoadU16(head) : 0;
}

// Finds a channel by its position in a track and reports the bone it drives. Null means the index
// or an offset is out of range, and then boneId is left unwritten; boneId may be null when the
// caller has no use for it.
const std::uint8_t* CMotionData::GetChannel(std::uint32_t track, std::uint32_t index,
                                            std::uint32_t* boneId) const {
    using Layout = SMotionA1Layout;
    if (index >= GetTrackChannelCount(track)) return nullptr;
    // A count above the index has shown that the track's entry is readable, so it is loaded
    // directly. Offsets inside the track count from this position, not from the track table.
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

// The kind is the channel's first word, which GetChannel has checked; the pointer must come from
// there, as no check is made here.
std::uint32_t CMotionData::GetChannelKind(const std::uint8_t* channel) const {
    return LoadU32(channel);
}

// Evaluates one curve of a channel, numbered in the order the channel stores them. The curve table
// follows the kind word, giving a key count and an offset from the channel's start. A curve that
// is empty or reaches outside the image yields 0.
float CMotionData::EvaluateCurve(const std::uint8_t* channel, std::uint32_t curve, float time) const {
    using Layout = SMotionA1Layout;
    const auto channelAt = static_cast<std::uint64_t>(channel - image);
    const std::uint8_t* entry = At(channelAt + 4 + std::uint64_t{Layout::kCurveEntryBytes} * curve, 8);
    if (entry == nullptr) return 0.0f;
    const std::uint32_t count = LoadU32(entry);
    const std::uint64_t keysAt = channelAt + std::uint64_t{LoadU32(entry + 4)} * Layout::kUnit;
    const std::uint8_t* keys = At(keysAt, std::uint64_t{count} * (Layout::kKeyBytes + Layout::kTimeBytes));
    if (keys == nullptr || count == 0) return 0.0f;
    // The end times of the segments follow the whole run of keys, one float per key.
    const std::uint8_t* times = keys + std::uint64_t{count} * Layout::kKeyBytes;
    const auto timeAt = [times](std::uint32_t i) { return LoadF32(times + 4 * std::uint64_t{i}); };

    // The upper bound of the time among the end times.
    std::uint32_t first = 0;
    // With end times 1, 2 and 4 and a time of 2, the search ends at index 2: a time equal to an
    // end time already belongs to the next segment, at its start.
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
    // Times are stored as segment ends, so a segment starts where the one before it ends and the
    // first one starts at 0.
    const float start = segment > 0 ? timeAt(segment - 1) : 0.0f;
    const float extent = timeAt(segment) - start;
    // A segment of no length holds its start value.
    const float x = extent != 0.0f ? (time - start) / extent : 0.0f;
    const std::uint8_t* key = keys + std::uint64_t{segment} * Layout::kKeyBytes;
    // The coefficients run from the cube down to the constant, the reverse of "_A2G" keys. For a
    // key of 2, 0, 1, 5 and x = 0.5 this gives ((2 * 0.5 + 0) * 0.5 + 1) * 0.5 + 5 = 5.75.
    return ((LoadF32(key) * x + LoadF32(key + 4)) * x + LoadF32(key + 8)) * x + LoadF32(key + 12);
}

// Points the sample's scale, rotation and translation either at its own values (0 to 2 scale, 3 to
// 6 rotation, 7 to 10 translation) or at the bind bone. The bone must therefore outlive the
// sample, and a plain copy of the sample would still point into the first one. The answer tells
// how to read the rotation: true for a quaternion, false for three separate values.
bool CMotionData::SampleChannel(S_MOTION_SAMPLE* sample, const std::uint8_t* channel,
                                const S_SKELETON_BONE* bone, float time) const {
    const std::uint32_t kind = GetChannelKind(channel);
    // For a kind beyond the bone kinds the sample stays as the caller passed it, pointers
    // included.
    if (kind > kMotionA1LastBoneKind) return true;
    // Kinds 5 to 8 carry scale, 3 to 6 translation; even kinds rotate by quaternion.
    const bool hasScale = kind >= 5;
    const bool hasTranslation = kind >= 3 && kind <= 6;
    const bool quaternion = kind % 2 == 0;
    sample->scale = bone->scale;
    sample->rotation = &bone->rotation.x;
    sample->translation = &bone->translation.x;
    // Curves are numbered without gaps for parts the kind lacks, so the order of the three blocks
    // below matters. Kind 6 uses curves 0 to 2 for scale, 3 to 6 for the quaternion and 7 to 9 for
    // translation; kind 3 uses 0 to 2 for rotation and 3 to 5 for translation.
    std::uint32_t curve = 0;
    if (hasScale) {
        for (std::uint32_t i = 0; i < 3; ++i) sample->values[i] = EvaluateCurve(channel, curve++, time);
        sample->scale = sample->values;
    }
    if (kind != 0) {
        float* rotation = sample->values + 3;
        const std::uint32_t parts = quaternion ? 4 : 3;
        for (std::uint32_t i = 0; i < parts; ++i) rotation[i] = EvaluateCurve(channel, curve++, time);
        sample->rotation = rotation;
        if (quaternion) {
            // The four components are interpolated separately, so the result drifts off unit
            // length and has to be normalized. Doubles keep the squares of large floats from
            // overflowing.
            const double length =
                std::sqrt(double{rotation[0]} * rotation[0] + double{rotation[1]} * rotation[1] +
                          double{rotation[2]} * rotation[2] + double{rotation[3]} * rotation[3]);
            if (length > 0.0 && std::isfinite(length)) {
                for (std::uint32_t i = 0; i < 4; ++i) rotation[i] = static_cast<float>(rotation[i] / length);
            } else {
                // No direction to keep (curves that could not be read, or keys of no length or not finite).
                sample->rotation = &bone->rotation.x;
            }
        } else {
            rotation[3] = 0.0f;
        }
    }
    if (hasTranslation) {
        for (std::uint32_t i = 0; i < 3; ++i) sample->values[7 + i] = EvaluateCurve(channel, curve++, time);
        sample->values[10] = 1.0f;
        sample->translation = sample->values + 7;
    }
    return quaternion;
}

// Reads the camera from the first channel of track 0. Without such a channel, or when it is of
// another kind, the outputs stay untouched, so callers should preset them; the w of eye and target
// is not written in any case.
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
    // The ninth curve exists in this kind alone; for the plain camera kind extra keeps the
    // caller's value.
    if (kind == kMotionA1CameraExtraKind) *extra = EvaluateCurve(channel, 8, time);
}

// ---- "_A2G" -----------------------------------------------------------------------------------------------

CMotionData2* CMotionData2::Create(IInputStream* stream, IMemoryAllocator* allocator) {
    using Header = SMotionA2Layout;
    if (allocator == nullptr) allocator = DefaultAllocator();
    if (stream == nullptr || allocator == nullptr) return nullptr;
    std::uint8_t header[Header::kLongHeaderBytes] = {};
    // The first read stops after the fields up to the version, because the version decides how
    // long the rest of the header is.
    if (stream->Read(header, 0, Header::kWord0) != Header::kWord0) return nullptr;
    const std::uint32_t version = LoadU32(header + Header::kVersion);
    if (LoadU32(header + Header::kMagic) != kMotionA2Magic) return nullptr;
    if (version != kMotionA2Version0100 && version != kMotionA2Version0200 &&
        version != kMotionA2Version0300 && version != kMotionA2Version0400) {
        return nullptr;
    }
    const std::uint32_t headerBytes =
        (version == kMotionA2Version0400 ? Header::kLongHeaderBytes : Header::kHeaderBytes) - Header::kWord0;
    if (stream->Read(header, Header::kWord0, headerBytes) != headerBytes) return nullptr;
    // The channel word is brought to the newer form here, so the shift and masks below serve all
    // four versions.
    const std::uint16_t stored = LoadU16(header + Header::kChannelWord);
    // The two oldest versions store the channel count alone.
    const std::uint32_t channelWord = version == kMotionA2Version0100 || version == kMotionA2Version0200
                                          ? std::uint32_t{stored} << Header::kChannelShift
                                          : stored;
    const std::uint32_t channels = (channelWord >> Header::kChannelShift) & Header::kChannelMask;
    const std::uint32_t curveBytes = LoadU32(header + Header::kCurveBytes);
    const std::uint32_t keyCount = LoadU32(header + Header::kKeyCount);

    // The block keeps the 44-byte head of the file's own layout before the channel table.
    const std::uint64_t curvePosition = kHeadBytes + std::uint64_t{channels} * Header::kChannelBytes;
    // Rounds the end of the curve area up to the next key boundary. The file carries the same
    // padding, which is skipped during the load.
    const std::uint64_t keyPosition =
        (curvePosition + curveBytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    const std::uint64_t blockSize = keyPosition + std::uint64_t{keyCount} * Header::kKeyBytes;
    // The head is taken off because the file's remaining bytes do not contain it; the padding
    // stays counted because they do.
    if (blockSize - kHeadBytes > stream->GetRemaining()) return nullptr;
    if (blockSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;

    // Object and block are separate allocations, unlike "_A1G", so a failure of the second must
    // give back the first, and Destroy frees two pieces.
    void* memory = AllocateMotion(allocator, sizeof(CMotionData2));
    if (memory == nullptr) return nullptr;
    // The block must start out zeroed: the load writes neither the head nor the padding before the
    // keys.
    auto* block = static_cast<std::uint8_t*>(allocator->AllocateAlignedZeroed(
        static_cast<std::int32_t>(blockSize), kBlockAlignment, &kMotionAllocInfo));
    if (block == nullptr) {
        allocator->Free(memory);
        return nullptr;
    }
    CMotionData2* motion = ::new (memory) CMotionData2(allocator);
    motion->headerWord = LoadU32(header + Header::kWord0);
    motion->frameRate = LoadF32(header + Header::kFrameRate);
    motion->length = LoadU16(header + Header::kLength);
    motion->mapFlag = static_cast<std::uint16_t>(channelWord & Header::kMapFlagMask);
    motion->channelCount = static_cast<std::uint16_t>(channels);
    motion->mapMode = motion->mapFlag != 0 ? 0x7FFFFFFF : 0;
    motion->flags = version == kMotionA2Version0400 ? header[Header::kFlags] : 0;
    motion->channelPosition = kHeadBytes;
    motion->curvePosition = static_cast<std::uint32_t>(curvePosition);
    motion->keyPosition = static_cast<std::uint32_t>(keyPosition);
    // Set before the reads, so that Destroy releases the block when one of them fails.
    motion->block = block;
    // Channel table and curve area lie back to back in the file and in the block, so a single read
    // covers both.
    const auto tables = static_cast<std::uint32_t>(curvePosition + curveBytes - kHeadBytes);
    const auto padding = static_cast<std::uint32_t>(keyPosition - curvePosition - curveBytes);
    const auto keys = static_cast<std::uint32_t>(blockSize - keyPosition);
    // The order follows the stream: tables, padding, keys. CheckCurves comes last because it reads
    // the tables just loaded.
    if (stream->Read(block, kHeadBytes, tables) != tables || stream->Skip(padding) != padding ||
        stream->Read(block, motion->keyPosition, keys) != keys ||
        !motion->CheckCurves(curveBytes, keyCount)) {
        motion->Destroy();
        return nullptr;
    }
    return motion;
}

// The allocator is copied out since the member is gone after the destructor, and the block is
// freed while its pointer is still valid.
void CMotionData2::Destroy() {
    IMemoryAllocator* owner = allocator;
    owner->Free(block);
    this->~CMotionData2();
    owner->Free(this);
}

// Walks the curves as FindCurves does and refuses any whose head, times or keys leave their area.
// FindCurves, FindSegment and EvaluateSegment follow the stored offsets without checks of their
// own, so a change to the layout has to be made here too.
bool CMotionData2::CheckCurves(std::uint32_t curveBytes, std::uint32_t keyCount) const {
    using Layout = SMotionA2Layout;
    const std::uint8_t* area = block + curvePosition;
    for (std::uint32_t i = 0; i < channelCount; ++i) {
        const std::uint32_t word = LoadU32(block + channelPosition + 4 * i);
        const std::uint32_t count = word & Layout::kCurveCountMask;
        if (count > Layout::kMaxCurves) return false;
        // A channel word holds the curve count in its low bits and, above the shift, the first
        // curve's offset in 4-byte words from the start of the curve area.
        std::uint64_t at = std::uint64_t{word >> Layout::kCurveOffsetShift} * 4;
        for (std::uint32_t c = 0; c < count; ++c) {
            if (at + Layout::kCurveHeadBytes > curveBytes) return false;
            const std::uint16_t kind = LoadU16(area + at);
            const std::uint16_t keys = LoadU16(area + at + 2);
            const std::uint32_t first = LoadU32(area + at + 4);
            // A curve without times still reads its first key.
            if (kind > kMotionA2ScaleCurve ||
                std::uint64_t{first} + std::max<std::uint16_t>(keys, 1) > keyCount)
                return false;
            // Key times are 16-bit and padded to 4 bytes: 5 keys take 10 bytes of times and
            // advance by (10 + 3) / 4 * 4 = 12.
            at += Layout::kCurveHeadBytes + (std::uint64_t{keys} * 2 + 3) / 4 * 4;
            if (at > curveBytes) return false;
        }
    }
    return true;
}

// Makes no range check, unlike FindCurves; the channel must be below channelCount.
std::uint32_t CMotionData2::GetChannelBone(std::uint32_t channel) const {
    return (LoadU32(block + channelPosition + 4 * channel) >> SMotionA2Layout::kBoneShift) &
           SMotionA2Layout::kBoneMask;
}

// Turns a time into frames in 16.16 fixed point, capped at the motion's length. At 30 frames per
// second a time of 0.25 is 7.5 frames, or 491,520. Negative times stay negative and are not raised
// to 0.
std::int32_t CMotionData2::GetFrameTime(float time) const {
    const double end = static_cast<double>(length) * 65536.0;
    const double frames = std::trunc(double{frameRate} * time * 65536.0);
    // NaN, times far before the start and ends of lengths past 32,767 frames would not convert.
    if (std::isnan(frames)) return 0;
    if (frames <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(
        std::min({end, frames, static_cast<double>(std::numeric_limits<std::int32_t>::max())}));
}

// Collects a channel's curves by kind, leaving null where there is none; a channel out of range
// gives none at all. The callers take null as the sign to use their fallback.
CMotionData2::SCurves CMotionData2::FindCurves(std::uint32_t channel) const {
    using Layout = SMotionA2Layout;
    if (channel >= channelCount) return {};
    const std::uint32_t word = LoadU32(block + channelPosition + 4 * channel);
    std::uint32_t left = word & Layout::kCurveCountMask;
    const std::uint8_t* curve = block + curvePosition + std::uint64_t{word >> Layout::kCurveOffsetShift} * 4;
    SCurves curves;
    const std::uint8_t** slots[] = {&curves.rotation, &curves.translation, &curves.scale};
    // One pass suffices because curves are expected in rising order of kind. A curve out of that
    // order is not found, nor are those stored behind it.
    for (std::uint16_t kind = kMotionA2RotationCurve; kind <= kMotionA2ScaleCurve && left > 0; ++kind) {
        if (LoadU16(curve) != kind) continue;
        *slots[kind] = curve;
        curve += Layout::kCurveHeadBytes + (std::uint32_t{LoadU16(curve + 2)} * 2 + 3) / 4 * 4;
        --left;
    }
    return curves;
}

std::uint32_t CMotionData2::FindSegment(const std::uint8_t* curve, std::int32_t time16) const {
    const std::uint16_t count = LoadU16(curve + 2);
    const std::uint8_t* times = curve + SMotionA2Layout::kCurveHeadBytes;
    // The shift rounds down, so half a frame before the start becomes -1 and picks the first key.
    // Key times are whole frames, so the dropped fraction cannot change the choice.
    const std::int32_t frame = time16 >> 16;
    // Bisection for the last key whose time is not after the frame (the first key for earlier frames).
    std::uint32_t i = 0;
    std::uint32_t n = count;
    while (n > 1) {
        const std::uint32_t h = n / 2;
        if (frame >= std::int32_t{LoadU16(times + 2 * (i + h))}) {
            i += h;
            // This is n - h, the part from the new i onward. With times 0, 10, 20 and frame 12,
            // the first step moves i to 1 with n = 2, the second finds 12 below 20, and the answer
            // is 1. With fewer than two keys no time is read.
            n = (n + 1) / 2;
        } else {
            n = h;
        }
    }
    return i;
}

void CMotionData2::EvaluateCurve(float* out, const std::uint8_t* curve, std::int32_t time16) const {
    EvaluateSegment(out, curve, FindSegment(curve, time16), time16);
}

// Evaluates the three components of a named segment at a time that need not lie inside it;
// outside, the cubic is simply extended.
void CMotionData2::EvaluateSegment(float* out, const std::uint8_t* curve, std::uint32_t segment,
                                   std::int32_t time16) const {
    using Layout = SMotionA2Layout;
    const std::uint16_t count = LoadU16(curve + 2);
    const std::uint8_t* times = curve + Layout::kCurveHeadBytes;
    // The load checked the curve's keys, not a segment a caller names.
    segment = std::min<std::uint32_t>(segment, std::max<std::uint32_t>(count, 1) - 1);
    // A segment runs from its key's time to the next key's, the last one to the motion's length. A
    // curve without times has one key spanning the whole motion. Between keys at 10 and 20, a time
    // of 12.5 frames gives u = 0.25.
    const std::int32_t start = segment < count ? LoadU16(times + 2 * segment) : 0;
    const std::int32_t end = segment + 1 < count ? LoadU16(times + 2 * (segment + 1)) : length;
    // A segment of no length (the last key at the motion's end, or a motion of length 0) holds its start
    // value.
    const float u =
        end != start
            ? static_cast<float>(static_cast<double>(time16) - static_cast<double>(start) * 65536.0) /
                  static_cast<float>(static_cast<double>(end - start) * 65536.0)
            : 0.0f;
    const std::uint8_t* key =
        block + keyPosition + std::uint64_t{LoadU32(curve + 4) + segment} * Layout::kKeyBytes;
    // A key is four 64-bit words, one per power of u, each packing the x, y and z coefficients
    // with a shared exponent.
    float c[4][3];
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint64_t word = 0;
        std::memcpy(&word, key + 8 * i, 8);
        // The top 4 bits are the exponent; below them come three signed 20-bit values, with x
        // highest and z lowest.
        const auto exponent = static_cast<std::int32_t>(word >> 60);
        // 2^(E - 15) built from its bits: E is 0 to 15, so the power is a normal float and the product exact.
        const float unit =
            std::bit_cast<float>(static_cast<std::uint32_t>(127 + exponent - Layout::kExponentBias) << 23);
        for (std::uint32_t j = 0; j < 3; ++j) {
            const auto bits =
                static_cast<std::uint32_t>((word >> (Layout::kComponentBits * (2 - j))) & 0xFFFFF);
            // Moving the 20-bit value to the top and shifting back copies its sign bit down:
            // 0xFFFFF becomes -1 and 0x80000 becomes -524,288. With an exponent of 14 the unit is
            // 0.5, so a stored 3 reads as 1.5.
            const std::int32_t value = static_cast<std::int32_t>(bits << 12) >> 12;
            c[i][j] = static_cast<float>(value) * unit;
        }
    }
    for (std::uint32_t j = 0; j < 3; ++j)
        out[j] = c[0][j] + c[1][j] * u + c[2][j] * u * u + c[3][j] * u * u * u;
}

// Curves carry three components, so the caller chooses w, which the evaluation leaves alone.
S_VECTOR4 CMotionData2::Evaluate(const std::uint8_t* curve, std::int32_t time16, float w) const {
    S_VECTOR4 value{0.0f, 0.0f, 0.0f, w};
    EvaluateCurve(&value.x, curve, time16);
    return value;
}

// The vector's direction is the rotation axis and its length the angle in radians. (0, 0, pi) has
// a half-angle sine of 1, so the factor is 1 / pi and the result (0, 0, 1, 0).
S_VECTOR4* CMotionData2::RotationVectorToQuaternion(S_VECTOR4* out, const S_VECTOR4* vector) {
    const S_VECTOR4 v = *vector;
    const auto angle =
        static_cast<float>(std::sqrt(double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z));
    float sine = 0.0f;
    float cosine = 0.0f;
    SinCos(angle * 0.5f, &sine, &cosine);
    // Near a zero angle sin(angle / 2) / angle tends to 0.5, which stands in for the division by
    // almost nothing.
    const float factor = angle > kShortestLength ? sine / angle : 0.5f;
    *out = {v.x * factor, v.y * factor, v.z * factor, cosine};
    return out;
}

// The inverse conversion: (0, 0, 1, 0) has atan2(1, 0) = pi / 2, a factor of pi, and gives (0, 0,
// pi). Near zero length the factor tends to 2 for a positive w. Input is copied first, so out may
// be the same vector.
S_VECTOR4* CMotionData2::QuaternionToRotationVector(S_VECTOR4* out, const S_VECTOR4* quaternion) {
    const S_VECTOR4 q = *quaternion;
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const float factor = l > kShortestLength ? 2.0f * std::atan2(l, q.w) / l : 2.0f;
    *out = {q.x * factor, q.y * factor, q.z * factor, 0.0f};
    return out;
}

namespace {

// The w of a bind scale carries the bits of the parent index, not a number.
S_VECTOR4 BindScale(const S_SKELETON_BONE* bind) {
    return {bind->scale[0], bind->scale[1], bind->scale[2], std::bit_cast<float>(bind->parent)};
}

// Blends x, y and z and passes on the w of a; callers that need another w set it afterwards.
S_VECTOR4 Lerp(const S_VECTOR4& a, const S_VECTOR4& b, float w) {
    return {a.x * (1.0f - w) + b.x * w, a.y * (1.0f - w) + b.y * w, a.z * (1.0f - w) + b.z * w, a.w};
}

constexpr S_VECTOR4 kNoRotation = {1.0f, 1.0f, 1.0f, 0.0f};

}  // namespace

// Scale, rotation and translation fall back to the bind bone separately, so a channel may animate
// just some of them. Rotation curves hold rotation vectors, which have to become quaternions
// before the matrix is built.
void CMotionData2::SampleMatrix(S_MATRIX44* out, std::uint32_t channel, std::int32_t time16,
                                const S_SKELETON_BONE* bind) const {
    const SCurves curves = FindCurves(channel);
    S_VECTOR4 rotation = bind->rotation;
    if (curves.rotation != nullptr) {
        const S_VECTOR4 vector = Evaluate(curves.rotation, time16, 0.0f);
        RotationVectorToQuaternion(&rotation, &vector);
    }
    const S_VECTOR4 translation =
        curves.translation != nullptr ? Evaluate(curves.translation, time16, 1.0f) : bind->translation;
    const S_VECTOR4 scale = curves.scale != nullptr ? Evaluate(curves.scale, time16, 1.0f) : BindScale(bind);
    MakeMatrixFromScaleQuatTranslation(out, &scale, &rotation, &translation);
}

void CMotionData2::SamplePose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16,
                              const S_SKELETON_BONE* bind) const {
    const SCurves curves = FindCurves(channel);
    if (curves.rotation != nullptr) {
        const S_VECTOR4 vector = Evaluate(curves.rotation, time16, 0.0f);
        RotationVectorToQuaternion(&record->rotation, &vector);
    } else {
        record->rotation = bind->rotation;
    }
    record->translation =
        curves.translation != nullptr ? Evaluate(curves.translation, time16, 1.0f) : bind->translation;
    // With a scale curve the record's own w is carried through, so it must hold a value before the
    // call; without one it is set from the bind bone.
    record->scale =
        curves.scale != nullptr ? Evaluate(curves.scale, time16, record->scale.w) : BindScale(bind);
}

// The record is both the pose so far and the result, so it must already be filled, for example by
// SamplePose. For translation and scale, weight 0 keeps the record and weight 1 takes this motion.
// A part without a curve is set to the bind bone whatever the weight.
void CMotionData2::BlendPose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16, float weight,
                             const S_SKELETON_BONE* bind) const {
    const SCurves curves = FindCurves(channel);
    if (curves.rotation != nullptr) {
        const S_VECTOR4 vector = Evaluate(curves.rotation, time16, 0.0f);
        S_VECTOR4 quaternion;
        RotationVectorToQuaternion(&quaternion, &vector);
        QuaternionSlerpApprox(&record->rotation, &record->rotation, &quaternion, weight);
    } else {
        record->rotation = bind->rotation;
    }
    if (curves.translation != nullptr) {
        record->translation = Lerp(record->translation, Evaluate(curves.translation, time16, 1.0f), weight);
        record->translation.w = 1.0f;
    } else {
        record->translation = bind->translation;
    }
    if (curves.scale != nullptr) {
        record->scale = Lerp(record->scale, Evaluate(curves.scale, time16, 0.0f), weight);
        record->scale.w *= 1.0f - weight;
    } else {
        record->scale = BindScale(bind);
    }
}

// Leaves the record's rotation as a rotation vector instead of a quaternion. Further motions then
// have to go through BlendRotationVectorPose, since BlendPose would read the vector as a
// quaternion.
void CMotionData2::SampleRotationVectorPose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16,
                                            const S_SKELETON_BONE* bind) const {
    SamplePose(record, channel, time16, bind);
    const SCurves curves = FindCurves(channel);
    if (curves.rotation != nullptr) {
        // Replaces the quaternion SamplePose has just written with the curve's value as stored,
        // which already is a rotation vector.
        record->rotation = Evaluate(curves.rotation, time16, 0.0f);
    } else {
        QuaternionToRotationVector(&record->rotation, &bind->rotation);
    }
}

void CMotionData2::BlendRotationVectorPose(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16,
                                           float weight, const S_SKELETON_BONE* bind) const {
    const SCurves curves = FindCurves(channel);
    if (curves.rotation != nullptr) {
        const S_VECTOR4 vector = Evaluate(curves.rotation, time16, 0.0f);
        S_VECTOR4 from;
        S_VECTOR4 to;
        // Both rotation vectors are turned into quaternions for the interpolation and the result
        // is turned back, so the record keeps its form from one blend to the next.
        RotationVectorToQuaternion(&from, &record->rotation);
        RotationVectorToQuaternion(&to, &vector);
        QuaternionSlerpApprox(&from, &from, &to, weight);
        QuaternionToRotationVector(&record->rotation, &from);
    } else {
        QuaternionToRotationVector(&record->rotation, &bind->rotation);
    }
    if (curves.translation != nullptr) {
        // Here w is blended toward 1 instead of being set to it: a w of 0 with weight 0.25 becomes
        // 0.25, while a w of 1 stays 1.
        const float w = record->translation.w * (1.0f - weight) + weight;
        record->translation = Lerp(record->translation, Evaluate(curves.translation, time16, 0.0f), weight);
        record->translation.w = w;
    } else {
        record->translation = bind->translation;
    }
    if (curves.scale != nullptr) {
        record->scale = Lerp(record->scale, Evaluate(curves.scale, time16, 0.0f), weight);
        record->scale.w *= 1.0f - weight;
    } else {
        record->scale = BindScale(bind);
    }
}

// Works without a bind bone: where there is no translation or scale curve, the record keeps what
// it held, so the caller must have filled it.
void CMotionData2::SampleInto(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16) const {
    const SCurves curves = FindCurves(channel);
    if (curves.rotation != nullptr) {
        const S_VECTOR4 vector = Evaluate(curves.rotation, time16, 0.0f);
        RotationVectorToQuaternion(&record->rotation, &vector);
    } else {
        record->rotation = kNoRotation;
    }
    if (curves.translation != nullptr) record->translation = Evaluate(curves.translation, time16, 1.0f);
    if (curves.scale != nullptr) record->scale = Evaluate(curves.scale, time16, record->scale.w);
}

// The blending counterpart of SampleInto, under the same rule: translation and scale without a
// curve pass through unchanged.
void CMotionData2::BlendInto(S_POSE_BONE* record, std::uint32_t channel, std::int32_t time16,
                             float weight) const {
    const SCurves curves = FindCurves(channel);
    if (curves.rotation != nullptr) {
        const S_VECTOR4 vector = Evaluate(curves.rotation, time16, 0.0f);
        S_VECTOR4 quaternion;
        RotationVectorToQuaternion(&quaternion, &vector);
        QuaternionSlerpApprox(&record->rotation, &record->rotation, &quaternion, weight);
    } else {
        record->rotation = kNoRotation;
    }
    if (curves.translation != nullptr) {
        record->translation = Lerp(record->translation, Evaluate(curves.translation, time16, 0.0f), weight);
        record->translation.w = 1.0f;
    }
    if (curves.scale != nullptr) {
        record->scale = Lerp(record->scale, Evaluate(curves.scale, time16, 0.0f), weight);
        record->scale.w *= 1.0f - weight;
    }
}

// The stream lives just for this call. Create copies what it needs into the motion's own block, so
// the caller may release the bytes afterwards.
CMotionData* LoadMotionDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    CByteArrayInputStream stream;
    stream.SetData(bytes, size);
    return CMotionData::Create(&stream, allocator);
}

CMotionData2* LoadMotionData2FromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    CByteArrayInputStream stream;
    stream.SetData(bytes, size);
    return CMotionData2::Create(&stream, allocator);
}

}  // namespace zuno
