/*
 * Keeps the table of motions that models can have, runs a clock for each motion record, and
 * computes the offset, spin or swing of a record at a given time. LoadMotionTable checks the
 * block, copies its records and pairs each with a clock in one global table, which the finders and
 * StepMotionClocks then use. The samplers take a record and a time in seconds and read no clock
 * themselves, while the clocks count in frames. UpdatePerFrameObjects is separate from the table
 * and updates the objects of one category list.
 */
#include "game/stage/map_object_motion_table.h"

#include <cmath>
#include <cstring>

#include "app/application.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using Table = SMapObjectMotionTableLayout;
using Record = SMapObjectMotionRecordLayout;

constexpr float kStill = 1.1920929e-5f;
constexpr float kFramesPerSecond = 60.0f;
constexpr float kHalfRateFramesPerSecond = 30.0f;
constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
constexpr std::int32_t kAllocationTag = 43;

// Owns a single allocation holding the clocks followed by the records. The index table is not
// copied and points into the source data, so that data must stay alive until the table is
// released.
MapObjectMotionTable g_table;

struct SSpan {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// Section i of a sectioned block; false when the block does not hold it whole.
bool GetSection(const std::uint8_t* data, std::uint32_t size, std::uint32_t i, SSpan* out) {
    // The block starts with a count and that many 32-bit offsets, and a section ends where the
    // next begins or at the end of the block. With size 100 and offsets 16, 40 and 72, section 1
    // is 32 bytes from 40 and section 2 is 28 bytes from 72. The count is widened to 64 bits so
    // that a huge value cannot wrap past the size check.
    zuno::CByteReader reader(data, size);
    const std::uint32_t count = reader.ReadU32();
    if (reader.HasError() || i >= count || std::uint64_t{count} * 4 + 4 > size) return false;
    const std::uint32_t start = zuno::LoadU32(data + 4 + 4 * i);
    const std::uint32_t end = i + 1 < count ? zuno::LoadU32(data + 8 + 4 * i) : size;
    if (start > end || end > size) return false;
    *out = {start, end - start};
    return true;
}

bool IsStill(float value) {
    // Written as a negated comparison so that NaN also counts as still.
    return !(std::fabs(value) > kStill);
}

// Tests each float from kVelocity up to, but not including, kSwingYaw, so it depends on the order
// of the record's fields. A record without a usable duration gets no flags, which means kSwings
// also guarantees a nonzero divisor in SampleSwing.
std::uint8_t ComputeFlags(const std::uint8_t* record) {
    bool moves = false;
    for (std::uint32_t at = Record::kVelocity; at < Record::kSwingYaw; at += 4)
        moves = moves || !IsStill(zuno::LoadF32(record + at));
    if (!moves || IsStill(zuno::LoadF32(record + Record::kDuration))) return 0;
    return IsStill(zuno::LoadF32(record + Record::kSwingAmplitude)) ? Record::kMoves
                                                                    : Record::kMoves | Record::kSwings;
}

// Into (-pi, pi].
float WrapAngle(float angle) {
    // An angle of 1.5 pi gives ceil(0.25) = 1 and becomes -0.5 pi; pi itself gives 0 and stays,
    // while -pi becomes pi.
    return angle - 2.0f * kPi * std::ceil((angle - kPi) / (2.0f * kPi));
}

bool IsPingPong(const std::uint8_t* record) {
    return record[Record::kPingPong] != 0;
}

// The time into the cycle, or false outside it.
bool CycleTime(float seconds, const std::uint8_t* record, float* out) {
    const float duration = zuno::LoadF32(record + Record::kDuration);
    float t = seconds;
    float length = duration;
    // Only ping-pong records repeat here; for others a time past the duration is outside the
    // cycle. With duration 2 and pause 1 the whole cycle is 5 seconds: 11.5 folds to 1.5, while
    // 9.5 folds to 4.5, which lies in the pause and is refused.
    if (IsPingPong(record)) {
        length = 2.0f * duration;
        const float whole = zuno::LoadF32(record + Record::kPause) + length;
        if (whole != 0.0f) t = std::fmod(t, whole);
    }
    // The negated form also refuses NaN. Negative times fail too, as fmod keeps their sign.
    if (!(t >= 0.0f && t <= length)) return false;
    *out = t;
    return true;
}

// The spin and swing time: a ping-pong record's second half counts from its turn.
bool TurnTime(float seconds, const std::uint8_t* record, float* out) {
    if (!CycleTime(seconds, record, out)) return false;
    const float duration = zuno::LoadF32(record + Record::kDuration);
    // With duration 2, a time of 3 becomes 1, so the second half repeats the first instead of
    // running backwards as the translation does.
    if (IsPingPong(record) && *out > duration) *out -= duration;
    return true;
}

void Identity(float out[16]) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

}  // namespace

// Returns 0 only when the allocation fails. Missing or malformed data returns 1 and leaves the
// table empty, so the finders then answer null.
int LoadMotionTable(zuno::IMemoryAllocator* allocator, const std::uint8_t* data, std::uint32_t size) {
    if (g_table.allocator != nullptr) ReleaseMotionTable(g_table.source);
    g_table = {};
    if (data == nullptr || size < Table::kHeaderBytes) return 1;
    // The plain form binds no record to a clock: nothing moves, so it is kept as a table without motion.
    if (zuno::LoadU16(data + Table::kRecordCount) != 0) return 1;
    SSpan header;
    SSpan index;
    SSpan records;
    if (!GetSection(data, size, Table::kHeaderSection, &header) ||
        !GetSection(data, size, Table::kIndexSection, &index) ||
        !GetSection(data, size, Table::kRecordSection, &records) || header.size < Table::kHeaderBytes)
        return 1;
    const std::uint32_t modelCount = zuno::LoadU16(data + header.start + Table::kModelCount);
    const std::uint32_t recordCount = zuno::LoadU16(data + header.start + Table::kRecordCount);
    // Both sections must hold as many entries as the header claims, since the finders check
    // indices only against these counts.
    if (std::uint64_t{modelCount} * Table::kIndexBytes > index.size ||
        std::uint64_t{recordCount} * Record::kBytes > records.size || recordCount == 0)
        return 1;

    const zuno::S_ALLOCATION_INFO info = {kAllocationTag, 0};
    // One block serves both arrays, with the clocks first so that they get the 16-byte alignment;
    // the records start right after the last clock.
    const std::size_t bytes = std::size_t{recordCount} * (Record::kBytes + sizeof(MotionClock));
    void* block = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(bytes), 16, &info);
    if (block == nullptr) return 0;
    g_table.allocator = allocator;
    g_table.source = data;
    g_table.modelCount = modelCount;
    g_table.recordCount = recordCount;
    g_table.indexTable = data + index.start;
    g_table.clocks = static_cast<MotionClock*>(block);
    g_table.records = static_cast<std::uint8_t*>(block) + std::size_t{recordCount} * sizeof(MotionClock);
    // The records are copied because their flags byte is rewritten below and the source is
    // read-only.
    std::memcpy(g_table.records, data + records.start, std::size_t{recordCount} * Record::kBytes);
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        std::uint8_t* record = g_table.records + std::size_t{i} * Record::kBytes;
        record[Record::kFlags] = ComputeFlags(record);
        g_table.clocks[i] = MotionClock{};
        // Clock i belongs to record i. FindMotionClock relies on this pairing.
        g_table.clocks[i].record = record;
    }
    return 1;
}

void ReleaseMotionTable(const std::uint8_t* source) {
    // A release for data other than the loaded block does nothing, so a late release of an older
    // block cannot drop a newer table.
    if (g_table.allocator == nullptr || g_table.source != source) return;
    // The clocks pointer is the start of the shared block, so this frees the records as well.
    g_table.allocator->Free(g_table.clocks);
    g_table = {};
}

const MapObjectMotionTable& GetMotionTable() {
    return g_table;
}

const std::uint8_t* FindMotion(std::uint32_t modelId) {
    if (g_table.records == nullptr || modelId >= g_table.modelCount) return nullptr;
    const std::int32_t index = zuno::LoadS32(g_table.indexTable + std::size_t{modelId} * Table::kIndexBytes);
    // A negative index means the model has no motion. The pointer returned below goes into the
    // table's own copy and is valid only until the table is released or loaded again.
    if (index < 0 || static_cast<std::uint32_t>(index) >= g_table.recordCount) return nullptr;
    return g_table.records + std::size_t(index) * Record::kBytes;
}

const MotionClock* FindMotionClock(const std::uint8_t* record) {
    if (g_table.records == nullptr || record < g_table.records) return nullptr;
    const std::size_t offset = static_cast<std::size_t>(record - g_table.records);
    // Accepts only the exact start of a record in the table's copy; a pointer into the source data
    // or into the middle of a record finds no clock.
    if (offset % Record::kBytes != 0 || offset / Record::kBytes >= g_table.recordCount) return nullptr;
    return &g_table.clocks[offset / Record::kBytes];
}

void StepMotionClocks(float seconds) {
    const float rate =
        GetApplication().frameRateMode == CApplication::kFrameRate30 ? kHalfRateFramesPerSecond : kFramesPerSecond;
    // Fractions of a frame are dropped, not carried over: 0.04 seconds at 60 frames per second
    // counts as 2.
    const float frames = std::floor(rate * seconds);
    for (std::uint32_t i = 0; i < g_table.recordCount; ++i) {
        MotionClock& clock = g_table.clocks[i];
        // While the pause runs, the clock's time stands still. The countdown may end below zero,
        // and the excess is not added to the next cycle.
        if (clock.pauseCountdown > 0.0f) {
            clock.pauseCountdown -= frames;
            continue;
        }
        if (clock.record == nullptr) continue;
        clock.previousTime = clock.time;
        clock.time += frames;
        const float cycle = zuno::LoadF32(clock.record + Record::kDuration) * kFramesPerSecond *
                            (IsPingPong(clock.record) ? 2.0f : 1.0f);
        // Truncated as the clock counts whole frames; a period beyond the counter's range never completes.
        if (!(cycle >= 1.0f && cycle < 2147483648.0f)) continue;
        const auto period = static_cast<std::int64_t>(cycle);
        const auto now = static_cast<std::int64_t>(clock.time);
        const auto before = static_cast<std::int64_t>(clock.previousTime);
        // The remainder falls when the clock crosses the end of a period. With period 120, a step
        // from 118 to 121 compares 1 with 118, so the pause starts and the time returns to 0,
        // dropping the extra frame.
        if (now % period < before % period) {
            clock.pauseCountdown = zuno::LoadF32(clock.record + Record::kPause) * kFramesPerSecond;
            clock.time = 0.0f;
        }
    }
}

int SampleTranslation(float seconds, const std::uint8_t* record, float out[4]) {
    std::memset(out, 0, 4 * sizeof(float));
    float t = 0.0f;
    if (!CycleTime(seconds, record, &t)) return 0;
    if (IsPingPong(record)) {
        const float duration = zuno::LoadF32(record + Record::kDuration);
        // The second half runs the path backwards: with duration 2, time 3 gives the position of
        // time 1.
        t = t < duration ? t : 2.0f * duration - t;
    }
    for (int k = 0; k < 3; ++k) {
        const float velocity = zuno::LoadF32(record + Record::kVelocity + 4 * k);
        const float acceleration = zuno::LoadF32(record + Record::kAcceleration + 4 * k);
        // Constant acceleration from rest position: velocity 4, acceleration 2 and t 3 give 12 + 9
        // = 21.
        out[k] = velocity * t + acceleration * t * t * 0.5f;
    }
    // The fourth component carries the folded path time, not a coordinate.
    out[3] = t;
    return 1;
}

int SampleSpin(float seconds, const std::uint8_t* record, float out[3]) {
    std::memset(out, 0, 3 * sizeof(float));
    float t = 0.0f;
    if (!TurnTime(seconds, record, &t)) return 0;
    // The spin is in degrees per second and the result in radians: 90 over 3 seconds is 270
    // degrees, wrapped to -90 degrees.
    for (int k = 0; k < 3; ++k) out[k] = WrapAngle(zuno::LoadF32(record + Record::kSpin + 4 * k) * t * kDegrees);
    return 1;
}

int SampleSwing(float seconds, const std::uint8_t* record, float out[16]) {
    Identity(out);
    float t = 0.0f;
    // The flag is set by ComputeFlags on the loaded copies, so the record should come from
    // FindMotion. On failure the caller is left with the identity matrix.
    if ((record[Record::kFlags] & Record::kSwings) == 0 || !TurnTime(seconds, record, &t)) return 0;
    const float duration = zuno::LoadF32(record + Record::kDuration);
    const float amplitude = zuno::LoadF32(record + Record::kSwingAmplitude);
    // The amplitude is the full width of the swing, and one sine period fills the duration. With
    // amplitude 60 and duration 2, time 0.5 gives the peak of 30 degrees.
    const float angle = WrapAngle(amplitude * 0.5f * std::sin(2.0f * kPi * t / duration) * kDegrees);
    const float yaw = zuno::LoadF32(record + Record::kSwingYaw) * kDegrees;
    const float pivot = zuno::LoadF32(record + Record::kPivotHeight);
    // The axis lies flat in the XZ plane; yaw 0 swings about Z.
    const d3d9::D3DXVECTOR3 axis(std::sin(yaw), 0.0f, std::cos(yaw));
    d3d9::D3DXMATRIX rotation;
    d3d9::D3DXMatrixRotationAxis(&rotation, &axis, angle);
    // D3DX matrices act on row vectors, so the translation sits in the last row and the product
    // applies from left to right: pivot height down to the origin, rotate, then back up.
    d3d9::D3DXMATRIX down(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -pivot, 0, 1);
    d3d9::D3DXMATRIX up(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, pivot, 0, 1);
    d3d9::D3DXMATRIX result;
    d3d9::D3DXMatrixMultiply(&result, &down, &rotation);
    d3d9::D3DXMatrixMultiply(&result, &result, &up);
    std::memcpy(out, &result, 16 * sizeof(float));
    return 1;
}

void UpdatePerFrameObjects(const CStageModelBlock* model, float seconds, CMapObjectTable* table) {
    if (table == nullptr || table->categoryLists[0][0] == nullptr) return;
    // The list is a begin and end pair of 16-bit indices into objectsByIndex. The end is read
    // again on each pass, the start only once.
    for (const std::uint16_t* at = table->categoryLists[0][0]; at != table->categoryLists[0][1]; ++at) {
        CMapObject* object = table->objectsByIndex[*at];
        if (object == nullptr || (object->StateFlags() & CMapObject::kUpdateWanted) == 0) continue;
        // Update comes first so that the shapes are rebuilt after the object's step for this
        // frame.
        object->Update(model, seconds);
        object->RebuildShapes();
    }
}
