// The stage's paths for the gimmick path tracks (archive file 3213 + stage index): at most 16 paths of at
// most 15 points, each point straight or the start of a quadratic curve. Loaded after the controllers and
// released with the stage.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CGimmickPathTable {
public:
    static constexpr std::uint32_t kMaxPaths = 16;
    static constexpr std::uint32_t kMaxPoints = 15;
    static constexpr std::uint32_t kCurveChords = 100;

    struct Point {
        const std::uint8_t* record = nullptr;
        // The curve block of a curved point, else null.
        const std::uint8_t* curve = nullptr;
    };
    struct Path {
        std::uint32_t pointCount = 0;
        Point points[kMaxPoints];
    };

    // Replaces the table with the stage's path file; without the file, or with one that does not hold
    // together, no table exists. The table or null.
    static CGimmickPathTable* Create(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex);
    // Reads an image the table takes (owned: freed on release); null, with the image freed when owned, when
    // a path, a point record or a curve block lies outside it or a curve has fewer than three points.
    static CGimmickPathTable* CreateFrom(zuno::IMemoryAllocator* allocator, std::uint8_t* image, std::uint32_t size,
                                         bool owned);
    // Frees the table and its file.
    static void Destroy();

    CGimmickPathTable() = default;
    CGimmickPathTable(const CGimmickPathTable&) = delete;
    CGimmickPathTable& operator=(const CGimmickPathTable&) = delete;

    // The point's world position (kinds above 1: the origin); 0 outside the table.
    int PathPointPosition(std::uint32_t path, std::uint32_t point, float out[3]) const;
    // Segment i runs from point i - 1 to point i: straight from a straight point, else the curve of point
    // i - 1's first three control points.
    bool IsCurved(std::uint32_t path, std::uint32_t segment) const;
    float PathSegmentLength(std::uint32_t path, std::uint32_t segment) const;
    void PathSegmentPoint(std::uint32_t path, std::uint32_t segment, float t, float out[3]) const;
    // The unit tangent (zero for a segment of no length).
    void PathSegmentTangent(std::uint32_t path, std::uint32_t segment, float t, float out[3]) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint32_t pathCount = 0;
    Path paths[kMaxPaths];
    std::uint8_t* file = nullptr;
    bool owned = false;

private:
    void ControlPoints(std::uint32_t path, std::uint32_t segment, float p[3][3]) const;
};

CGimmickPathTable* GetGimmickPathTable();
