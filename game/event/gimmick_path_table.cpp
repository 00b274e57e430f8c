/*
 * Turns a stage's path file into a table of points that point straight into the file image, then
 * answers geometry queries on it. One table exists at a time behind a file-level pointer, and
 * building a new one first destroys the old. Coordinates are not copied: each query decodes them
 * from the image, so the image must live as long as the table. Segment s runs from point s - 1 to
 * point s, so a path of 4 points has segments 1 to 3. A segment is curved when its starting point
 * carries a curve block.
 */
#include "game/event/gimmick_path_table.h"

#include <cmath>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "game/event/gimmick_format.h"
#include "math/byte_reader.h"

namespace {

using Layout = SGimmickPathLayout;

CGimmickPathTable* g_paths = nullptr;

// The words are converted as unsigned integers, so the sign bit is not honoured: 0xFFFFFFFF
// becomes about 4.29e9, not -1.
void ReadPoint3(const std::uint8_t* at, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(zuno::LoadU32(at + 4 * k));
}

float Length3(const float a[3], const float b[3]) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    const float dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Quadratic curve: it starts at p[0], ends at p[2] and is only pulled towards p[1]. At t = 0.5 the
// weights are 0.25, 0.5 and 0.25.
void Bezier(const float p[3][3], float t, float out[3]) {
    const float u = 1.0f - t;
    for (int k = 0; k < 3; ++k) out[k] = u * u * p[0][k] + 2.0f * u * t * p[1][k] + t * t * p[2][k];
}

void Normalise(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of being divided by zero, so coinciding points give a zero
    // tangent.
    if (length <= 0.0f) return;
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

}  // namespace

CGimmickPathTable* GetGimmickPathTable() {
    return g_paths;
}

CGimmickPathTable* CGimmickPathTable::Create(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex) {
    Destroy();
    if (allocator == nullptr) return nullptr;
    // A stage outside 0 to 31 falls back to the first file: stage 5 loads 3218, stage 32 loads
    // 3213.
    const std::int32_t stage = stageIndex >= 0 && stageIndex < Layout::kStageLimit ? stageIndex : 0;
    std::uint32_t size = 0;
    void* image = LoadFileById(Layout::kFileId + static_cast<std::uint32_t>(stage), allocator, &size);
    if (image == nullptr) return nullptr;
    // Ownership of the image passes on here; CreateFrom frees it itself when it refuses.
    return CreateFrom(allocator, static_cast<std::uint8_t*>(image), size, true);
}

CGimmickPathTable* CGimmickPathTable::CreateFrom(zuno::IMemoryAllocator* allocator, std::uint8_t* image,
                                                 std::uint32_t size, bool owned) {
    Destroy();
    // Shared failure exit: an owned image is freed, a borrowed one is left to the caller.
    auto refuse = [&]() -> CGimmickPathTable* {
        if (owned && allocator != nullptr && image != nullptr) allocator->Free(image);
        return nullptr;
    };
    if (allocator == nullptr || image == nullptr) return refuse();
    CGimmickPathTable* table = NewGameObject<CGimmickPathTable>(allocator);
    if (table == nullptr) return refuse();
    table->allocator = allocator;
    // Every record and curve block is checked against the file: the counts are not trusted.
    zuno::CByteReader reader(image, size);
    const std::uint32_t paths = reader.ReadU32();
    reader.Skip(Layout::kHeaderBytes - 4);
    bool sound = !reader.HasError();
    for (std::uint32_t p = 0; sound && p < paths && p < kMaxPaths; ++p) {
        const std::uint32_t points = reader.ReadU32();
        reader.Skip(Layout::kPathHeaderBytes - 4);
        Path& path = table->paths[p];
        for (std::uint32_t i = 0; i < points && !reader.HasError(); ++i) {
            const std::uint32_t at = reader.GetOffset();
            reader.Skip(Layout::kPointKind);
            const std::uint32_t kind = reader.ReadU32();
            reader.Skip(Layout::kPointBytes - Layout::kPointKind - 4);
            if (reader.HasError()) break;
            Point point;
            point.record = image + at;
            if (kind == Layout::kCurved) {
                const std::uint32_t curveAt = reader.GetOffset();
                const std::uint32_t n = reader.ReadU32();
                reader.Skip(Layout::kCurveHeaderBytes - 4);
                // Dividing the bytes left, rather than multiplying n, keeps a huge n from
                // overflowing the check. With 50 bytes left, at most 3 control points pass.
                if (reader.HasError() || n < Layout::kMinControlPoints ||
                    n > (size - reader.GetOffset()) / Layout::kControlPointBytes) {
                    sound = false;
                    break;
                }
                reader.Skip(n * Layout::kControlPointBytes);
                point.curve = image + curveAt;
            }
            // Points past kMaxPoints are dropped but still parsed, because the next path begins
            // right after the last record.
            if (i < kMaxPoints) path.points[path.pointCount++] = point;
        }
        sound = sound && !reader.HasError();
        table->pathCount = p + 1;
    }
    if (!sound) {
        DeleteGameObject(table, allocator);
        return refuse();
    }
    table->file = image;
    table->owned = owned;
    // Published only once the whole parse has succeeded, so a failed load leaves no table behind.
    g_paths = table;
    return table;
}

void CGimmickPathTable::Destroy() {
    if (g_paths == nullptr) return;
    CGimmickPathTable* table = g_paths;
    g_paths = nullptr;
    // Read out first, since the allocator is a member of the table about to be deleted.
    zuno::IMemoryAllocator* allocator = table->allocator;
    if (table->owned && table->file != nullptr) allocator->Free(table->file);
    DeleteGameObject(table, allocator);
}

int CGimmickPathTable::PathPointPosition(std::uint32_t path, std::uint32_t point, float out[3]) const {
    out[0] = out[1] = out[2] = 0.0f;
    if (path >= pathCount || point >= paths[path].pointCount) return 0;
    const std::uint8_t* record = paths[path].points[point].record;
    // A point of a kind above 1 reports the origin, yet still returns 1; 0 means only that the
    // indices are out of range.
    if (zuno::LoadU32(record + Layout::kPointKind) <= Layout::kCurved) ReadPoint3(record, out);
    return 1;
}

bool CGimmickPathTable::IsCurved(std::uint32_t path, std::uint32_t segment) const {
    // Segment 0 is refused before segment - 1 can wrap around.
    if (path >= pathCount || segment == 0 || segment >= paths[path].pointCount) return false;
    return paths[path].points[segment - 1].curve != nullptr;
}

// Needs a segment for which IsCurved is true, as nothing is checked here. Only the first three
// control points are used, however many the block holds.
void CGimmickPathTable::ControlPoints(std::uint32_t path, std::uint32_t segment, float p[3][3]) const {
    const std::uint8_t* curve = paths[path].points[segment - 1].curve;
    for (std::uint32_t i = 0; i < 3; ++i)
        ReadPoint3(curve + Layout::kCurveHeaderBytes + i * Layout::kControlPointBytes, p[i]);
}

float CGimmickPathTable::PathSegmentLength(std::uint32_t path, std::uint32_t segment) const {
    if (path >= pathCount || segment == 0 || segment >= paths[path].pointCount) return 0.0f;
    if (!IsCurved(path, segment)) {
        float a[3];
        float b[3];
        PathPointPosition(path, segment - 1, a);
        PathPointPosition(path, segment, b);
        return Length3(a, b);
    }
    float p[3][3];
    ControlPoints(path, segment, p);
    float length = 0.0f;
    float previous[3];
    Bezier(p, 0.0f, previous);
    // Sums straight chords between evenly spaced t, so the result is at most the true arc length
    // and closer with more chords.
    for (std::uint32_t i = 1; i <= kCurveChords; ++i) {
        float at[3];
        Bezier(p, static_cast<float>(i) / static_cast<float>(kCurveChords), at);
        length += Length3(previous, at);
        for (int k = 0; k < 3; ++k) previous[k] = at[k];
    }
    return length;
}

// t is not clamped, and on a curve it is not a share of the length: equal steps of t can cover
// unequal distances.
void CGimmickPathTable::PathSegmentPoint(std::uint32_t path, std::uint32_t segment, float t, float out[3]) const {
    out[0] = out[1] = out[2] = 0.0f;
    if (path >= pathCount || segment == 0 || segment >= paths[path].pointCount) return;
    if (IsCurved(path, segment)) {
        float p[3][3];
        ControlPoints(path, segment, p);
        Bezier(p, t, out);
        return;
    }
    float a[3];
    float b[3];
    PathPointPosition(path, segment - 1, a);
    PathPointPosition(path, segment, b);
    for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
}

void CGimmickPathTable::PathSegmentTangent(std::uint32_t path, std::uint32_t segment, float t, float out[3]) const {
    out[0] = out[1] = out[2] = 0.0f;
    if (path >= pathCount || segment == 0 || segment >= paths[path].pointCount) return;
    if (IsCurved(path, segment)) {
        float p[3][3];
        ControlPoints(path, segment, p);
        // Derivative of the quadratic: it points along p[1] - p[0] at t = 0 and along p[2] - p[1]
        // at t = 1.
        for (int k = 0; k < 3; ++k)
            out[k] = 2.0f * (1.0f - t) * (p[1][k] - p[0][k]) + 2.0f * t * (p[2][k] - p[1][k]);
    } else {
        float a[3];
        PathPointPosition(path, segment - 1, a);
        PathPointPosition(path, segment, out);
        // out holds the end point, so subtracting the start leaves the direction, the same for
        // every t.
        for (int k = 0; k < 3; ++k) out[k] -= a[k];
    }
    Normalise(out);
}
