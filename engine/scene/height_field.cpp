#include "engine/scene/height_field.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/height_field_format.h"

HeightFieldLoaderFunction HeightFieldLoaderHook = nullptr;

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kHeightFieldAllocInfo = {CHeightField::kAllocationTag, 0};
constexpr double kRowTolerance = 0.0011920929;
// Slightly below 1/sqrt(2), as the diagonal's direction has always been.
constexpr double kDiagonal = 0.70710677;

enum ETriangle { kT0, kT1, kT2, kT3 };

struct SCorner {
    std::int32_t x;
    std::int32_t z;
};
// Right-angle corner A, its neighbour X along x and Z along z, of each triangle, within the cell.
struct STriangleCorners {
    SCorner a;
    SCorner x;
    SCorner z;
};
constexpr STriangleCorners kTriangles[4] = {
    {{0, 0}, {1, 0}, {0, 1}},
    {{1, 1}, {0, 1}, {1, 0}},
    {{0, 1}, {1, 1}, {0, 0}},
    {{1, 0}, {0, 0}, {1, 1}},
};

struct SVector {
    double x;
    double y;
    double z;
};

SVector Add(const SVector& a, const SVector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector Subtract(const SVector& a, const SVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const SVector& a, const SVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
SVector Cross(const SVector& a, const SVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
SVector Unit(const SVector& v) {
    const double length = std::sqrt(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Where a coordinate falls along one axis: its cell, clamped to the grid, and fmod(p, cellSize).
struct SAxisPlace {
    std::int32_t cell;
    double remainder;
};

// The remainder is exact: while the quotient stays below 2^29 the product of the whole quotient and a float
// cell size has at most 53 bits, so the subtraction is exact, and a quotient that the multiplication by
// the inverse put across an integer is stepped back; library fmod answers the rest. The cell follows the
// exact quotient; NaN and negatives take cell 0.
inline SAxisPlace PlaceOnAxis(float p, float cellSize, double inverseCellSize, std::int32_t cells) {
    const double dividend = p;
    const double divisor = cellSize;
    const double quotient = dividend * inverseCellSize;
    double whole = std::trunc(quotient);
    SAxisPlace place;
    if (!(std::fabs(whole) < 536870912.0)) {
        place.remainder = std::fmod(dividend, divisor);
        place.cell = !(quotient >= 0.0) ? 0 : cells - 1;
        return place;
    }
    double remainder = dividend - whole * divisor;
    if (dividend >= 0.0) {
        if (remainder < 0.0) {
            remainder += divisor;
            whole -= 1.0;
        } else if (remainder >= divisor) {
            remainder -= divisor;
            whole += 1.0;
        }
    } else if (remainder > 0.0) {
        remainder -= divisor;
    } else if (remainder <= -divisor) {
        remainder += divisor;
    }
    place.remainder = remainder;
    place.cell = dividend >= 0.0 ? Clamp(static_cast<std::int32_t>(whole), 0, cells - 1) : 0;
    return place;
}

// The triangle of the cell under (u, v); points on the diagonal take T1 or T2. Selects rather than branches:
// which half a random point falls in is a coin toss.
ETriangle ChooseTriangle(bool flagged, float u, float v, float cellSize) {
    const ETriangle plain = u + v < cellSize ? kT0 : kT1;
    const ETriangle cut = (cellSize - u) + v < cellSize ? kT3 : kT2;
    return flagged ? cut : plain;
}

// Where the point lies in its cell: (u, v) from the cell's lowest corner, its triangle, and (a, b) from the
// triangle's right-angle corner.
struct SCellPlace {
    float u;
    float v;
    ETriangle triangle;
    float a;
    float b;
};

SCellPlace PlaceInCell(float px, float pz, const SAxisPlace& alongX, const SAxisPlace& alongZ, bool flagged,
                       float cellSize) {
    // The remainder keeps the dividend's sign: left of the grid the first column's planes continue. On the
    // grid's far border the point belongs to the last cell's far edge.
    float u = static_cast<float>(alongX.remainder);
    float v = static_cast<float>(alongZ.remainder);
    if (alongX.remainder == 0.0 && px > static_cast<double>(alongX.cell) * cellSize) u = cellSize;
    if (alongZ.remainder == 0.0 && pz > static_cast<double>(alongZ.cell) * cellSize) v = cellSize;
    const ETriangle triangle = ChooseTriangle(flagged, u, v, cellSize);
    const float a = (triangle & 1) != 0 ? cellSize - u : u;
    const float b = triangle == kT1 || triangle == kT2 ? cellSize - v : v;
    return {u, v, triangle, a, b};
}

}  // namespace

// The 4 x 4 vertices around the query's cell (vertex (cx - 1 + i, cz - 1 + j) at [j][i]) and the
// diagonal flags of the 3 x 3 cells they close.
struct CHeightField::SPatch {
    std::int32_t cx;
    std::int32_t cz;
    double fx;
    double fz;
    SCellPlace place;
    float heights[4][4];
    std::uint8_t flags[3][3];
};

CHeightField::CHeightField(IMemoryAllocator* owner) : allocator(owner) {}

void* CHeightField::CreateFromStream(IInputStream* stream, IMemoryAllocator* allocator,
                                     std::uint32_t prefixSize) {
    using L = SHeightFieldLayout;
    if (stream == nullptr || allocator == nullptr) return nullptr;
    std::uint8_t header[L::kHeaderBytes];
    if (stream->Read(header, 0, L::kHeaderBytes) != L::kHeaderBytes) return nullptr;
    CByteReader reader(header, L::kHeaderBytes);
    const std::uint32_t magic = reader.ReadU32();
    const std::uint32_t version = reader.ReadU32();
    reader.Skip(4);
    const std::uint32_t imageSize = reader.ReadU32();
    const std::uint16_t cellsX = reader.ReadU16();
    const std::uint16_t cellsZ = reader.ReadU16();
    const float cellSize = reader.ReadF32();
    if (magic != kHeightFieldMagic || version != kHeightFieldVersion) return nullptr;
    // A grid without cells or a cell without a finite size answers no query.
    if (cellsX == 0 || cellsZ == 0 || !(cellSize > 0.0f) || !std::isfinite(cellSize)) return nullptr;
    if (imageSize != HeightFieldImageSize(cellsX, cellsZ)) return nullptr;
    const std::uint64_t blockBytes = std::uint64_t{prefixSize} + imageSize;
    if (blockBytes > INT_MAX) return nullptr;
    const std::uint32_t sampleBytes = imageSize - L::kHeaderBytes;
    if (stream->GetRemaining() < sampleBytes) return nullptr;

    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateAligned(static_cast<std::int32_t>(blockBytes), 16, &kHeightFieldAllocInfo));
    if (block == nullptr) return nullptr;
    std::memcpy(block + prefixSize, header, L::kHeaderBytes);
    if (stream->Read(block + prefixSize, L::kHeaderBytes, sampleBytes) != sampleBytes) {
        allocator->Free(block);
        return nullptr;
    }
    return block;
}

CHeightField* CHeightField::Initialize(void* block, IMemoryAllocator* allocator) {
    auto* field = new (block) CHeightField(allocator);
    field->UpdateDerivedValues();
    return field;
}

void CHeightField::Destroy() {
    IMemoryAllocator* owner = allocator;
    this->~CHeightField();
    owner->Free(this);
}

const std::uint8_t* CHeightField::Image() const {
    return reinterpret_cast<const std::uint8_t*>(this) + sizeof(CHeightField);
}

S_HEIGHT_FIELD_HEADER CHeightField::GetHeader() const {
    using L = SHeightFieldLayout;
    const std::uint8_t* image = Image();
    return {LoadU32(image + L::kMagic),     LoadU32(image + L::kVersion),   LoadU32(image + L::kReserved),
            LoadU32(image + L::kImageSize), LoadU16(image + L::kCellsX),    LoadU16(image + L::kCellsZ),
            LoadF32(image + L::kCellSize),  LoadF32(image + L::kMinHeight), LoadF32(image + L::kMaxHeight)};
}

void CHeightField::UpdateDerivedValues() {
    const S_HEIGHT_FIELD_HEADER header = GetHeader();
    heightRange = header.maxHeight - header.minHeight;
    heightQuantum = heightRange * kHeightFieldQuantumScale;
    extentX = static_cast<float>(header.cellsX) * header.cellSize;
    extentZ = static_cast<float>(header.cellsZ) * header.cellSize;
    cellsX = header.cellsX;
    cellsZ = header.cellsZ;
    cellSize = header.cellSize;
    inverseCellSize = 1.0 / header.cellSize;
    baseHeight = header.minHeight;
}

float CHeightField::VertexHeight(std::int32_t x, std::int32_t z) const {
    using L = SHeightFieldLayout;
    const std::uint8_t* sample =
        Image() + L::kHeaderBytes + (std::size_t(cellsX + 1) * z + x) * L::kSampleBytes;
    const std::uint32_t quantised = LoadU32(sample) >> L::kHeightShift;
    return static_cast<float>(quantised) * heightQuantum + (baseHeight - offsetY);
}

std::uint8_t CHeightField::VertexFlag(std::int32_t x, std::int32_t z) const {
    using L = SHeightFieldLayout;
    return Image()[L::kHeaderBytes + (std::size_t(cellsX + 1) * z + x) * L::kSampleBytes];
}

void CHeightField::Locate(float x, float z, SPatch* patch) const {
    const float px = x + offsetX;
    const float pz = z + offsetZ;
    const SAxisPlace alongX = PlaceOnAxis(px, cellSize, inverseCellSize, cellsX);
    const SAxisPlace alongZ = PlaceOnAxis(pz, cellSize, inverseCellSize, cellsZ);
    const std::int32_t cx = alongX.cell;
    const std::int32_t cz = alongZ.cell;
    patch->cx = cx;
    patch->cz = cz;
    for (std::int32_t j = 0; j <= 3; ++j) {
        const std::int32_t vz = Clamp(cz - 1 + j, 0, cellsZ);
        for (std::int32_t i = 0; i <= 3; ++i) {
            const std::int32_t vx = Clamp(cx - 1 + i, 0, cellsX);
            patch->heights[j][i] = VertexHeight(vx, vz);
            if (i < 3 && j < 3) patch->flags[j][i] = VertexFlag(vx, vz);
        }
    }
    patch->fx = alongX.remainder;
    patch->fz = alongZ.remainder;
    patch->place = PlaceInCell(px, pz, alongX, alongZ, patch->flags[1][1] != 0, cellSize);
}

namespace {

// Height on the query's triangle of the patch's centre cell.
float PatchHeight(const float (&heights)[4][4], ETriangle triangle, float a, float b, float cellSize) {
    const STriangleCorners& t = kTriangles[triangle];
    const float ha = heights[1 + t.a.z][1 + t.a.x];
    const float hx = heights[1 + t.x.z][1 + t.x.x];
    const float hz = heights[1 + t.z.z][1 + t.z.x];
    const float inverse = 1.0f / cellSize;
    return ha + (a * inverse) * (hx - ha) + (b * inverse) * (hz - ha);
}

// The upward unit normal of a triangle of patch cell (ci, cj), 0 to 2.
SVector FaceNormal(const float (&heights)[4][4], std::int32_t ci, std::int32_t cj, ETriangle triangle,
                   float cellSize) {
    const STriangleCorners& t = kTriangles[triangle];
    const double ha = heights[cj + t.a.z][ci + t.a.x];
    const double slopeX = (heights[cj + t.x.z][ci + t.x.x] - ha) / ((t.x.x - t.a.x) * double{cellSize});
    const double slopeZ = (heights[cj + t.z.z][ci + t.z.x] - ha) / ((t.z.z - t.a.z) * double{cellSize});
    return Unit({-slopeX, 1.0, -slopeZ});
}

SVector PatchVertex(const float (&heights)[4][4], std::int32_t i, std::int32_t j, float cellSize) {
    return {(i - 1) * double{cellSize}, heights[j][i], (j - 1) * double{cellSize}};
}

// The normal of patch vertex (i, j), 1 or 2: the x and z tangents average the neighbouring slopes, and lie
// flat over a peak or a pit, so the normal is the same from each of the four cells that share the vertex.
SVector VertexNormal(const float (&heights)[4][4], std::int32_t i, std::int32_t j, float cellSize) {
    const SVector here = PatchVertex(heights, i, j, cellSize);
    const SVector left = Unit(Subtract(here, PatchVertex(heights, i - 1, j, cellSize)));
    const SVector right = Unit(Subtract(PatchVertex(heights, i + 1, j, cellSize), here));
    const SVector down = Unit(Subtract(here, PatchVertex(heights, i, j - 1, cellSize)));
    const SVector up = Unit(Subtract(PatchVertex(heights, i, j + 1, cellSize), here));
    const SVector tangentX = left.y * right.y < 0.0 ? SVector{1.0, 0.0, 0.0} : Unit(Add(left, right));
    const SVector tangentZ = down.y * up.y < 0.0 ? SVector{0.0, 0.0, 1.0} : Unit(Add(down, up));
    return Cross(tangentZ, tangentX);
}

// Across the edge from patch vertex p to q: perpendicular to the edge over a ridge or a valley, else the
// mean of the two faces.
SVector EdgeNormal(const float (&heights)[4][4], SCorner p, SCorner q, const SVector& direction,
                   const SVector& queryFace, const SVector& otherFace, float cellSize) {
    if (Dot(direction, otherFace) * Dot(direction, queryFace) < 0.0) {
        const SVector edge =
            Subtract(PatchVertex(heights, q.x, q.z, cellSize), PatchVertex(heights, p.x, p.z, cellSize));
        return Cross(direction, Unit(edge));
    }
    return Unit(Add(queryFace, otherFace));
}

}  // namespace

float CHeightField::GetHeight(float x, float z) const {
    using L = SHeightFieldLayout;
    // The lean path of Locate and PatchHeight: only the cell's own four corners are read.
    const float px = x + offsetX;
    const float pz = z + offsetZ;
    const SAxisPlace alongX = PlaceOnAxis(px, cellSize, inverseCellSize, cellsX);
    const SAxisPlace alongZ = PlaceOnAxis(pz, cellSize, inverseCellSize, cellsZ);
    const std::size_t rowBytes = std::size_t(cellsX + 1) * L::kSampleBytes;
    const std::uint8_t* row =
        Image() + L::kHeaderBytes + alongZ.cell * rowBytes + alongX.cell * L::kSampleBytes;
    const std::uint32_t corner00 = LoadU32(row);
    const float base = baseHeight - offsetY;
    float heights[4][4];
    heights[1][1] = static_cast<float>(corner00 >> L::kHeightShift) * heightQuantum + base;
    heights[1][2] =
        static_cast<float>(LoadU32(row + L::kSampleBytes) >> L::kHeightShift) * heightQuantum + base;
    heights[2][1] = static_cast<float>(LoadU32(row + rowBytes) >> L::kHeightShift) * heightQuantum + base;
    heights[2][2] =
        static_cast<float>(LoadU32(row + rowBytes + L::kSampleBytes) >> L::kHeightShift) * heightQuantum +
        base;
    const SCellPlace place = PlaceInCell(px, pz, alongX, alongZ, (corner00 & L::kFlagMask) != 0, cellSize);
    return PatchHeight(heights, place.triangle, place.a, place.b, cellSize);
}

float CHeightField::GetHeightAndNormal(float x, float z, float* normalOut) const {
    SPatch patch;
    Locate(x, z, &patch);
    const float height =
        PatchHeight(patch.heights, patch.place.triangle, patch.place.a, patch.place.b, cellSize);

    const double near = 0.05 * cellSize;
    const double far = cellSize - near;
    const float(&h)[4][4] = patch.heights;
    const ETriangle triangle = patch.place.triangle;
    const SVector queryFace = FaceNormal(h, 1, 1, triangle, cellSize);
    SVector normal;
    // Corners are judged on the plain remainders, before the far-border adjustment.
    if (near > patch.fx && near > patch.fz) {
        normal = VertexNormal(h, 1, 1, cellSize);
    } else if (near > patch.fx && patch.fz > far) {
        normal = VertexNormal(h, 1, 2, cellSize);
    } else if (patch.fx > far && near > patch.fz) {
        normal = VertexNormal(h, 2, 1, cellSize);
    } else if (patch.fx > far && patch.fz > far) {
        normal = VertexNormal(h, 2, 2, cellSize);
    } else if (patch.place.a + patch.place.b > far) {
        const bool flagged = patch.flags[1][1] != 0;
        const ETriangle other =
            triangle == kT0 ? kT1 : (triangle == kT1 ? kT0 : (triangle == kT2 ? kT3 : kT2));
        const SVector direction =
            flagged ? SVector{-kDiagonal, 0.0, kDiagonal} : SVector{kDiagonal, 0.0, kDiagonal};
        const SCorner p = flagged ? SCorner{1, 1} : SCorner{1, 2};
        const SCorner q = flagged ? SCorner{2, 2} : SCorner{2, 1};
        normal = EdgeNormal(h, p, q, direction, queryFace, FaceNormal(h, 1, 1, other, cellSize), cellSize);
    } else if (near > patch.place.a) {
        // The leg along z through A: the cell's -x edge for T0 and T2, its +x edge for T1 and T3.
        const SVector direction{-1.0, 0.0, 0.0};
        SVector otherFace;
        std::int32_t column;
        if (triangle == kT0 || triangle == kT2) {
            column = 1;
            otherFace = FaceNormal(h, 0, 1, patch.flags[1][0] == 0 ? kT1 : kT3, cellSize);
        } else {
            column = 2;
            otherFace = FaceNormal(h, 2, 1, patch.flags[1][2] == 0 ? kT0 : kT2, cellSize);
        }
        normal = EdgeNormal(h, {column, 1}, {column, 2}, direction, queryFace, otherFace, cellSize);
    } else if (near > patch.place.b) {
        // The leg along x through A: the cell's -z edge when A lies on its first row, else its +z edge.
        const SVector direction{0.0, 0.0, 1.0};
        SVector otherFace;
        std::int32_t row;
        if (std::fabs(patch.place.b - patch.fz) <= kRowTolerance) {
            row = 1;
            otherFace = FaceNormal(h, 1, 0, patch.flags[0][1] != 0 ? kT2 : kT1, cellSize);
        } else {
            row = 2;
            otherFace = FaceNormal(h, 1, 2, patch.flags[2][1] == 1 ? kT3 : kT0, cellSize);
        }
        normal = EdgeNormal(h, {1, row}, {2, row}, direction, queryFace, otherFace, cellSize);
    } else {
        normal = queryFace;
    }
    normal = Unit(normal);
    normalOut[0] = static_cast<float>(normal.x);
    normalOut[1] = static_cast<float>(normal.y);
    normalOut[2] = static_cast<float>(normal.z);
    normalOut[3] = 0.0f;
    return height;
}

CHeightField* LoadHeightField(IInputStream* stream, IMemoryAllocator* allocator) {
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        if (system == nullptr) return nullptr;
        allocator = system->GetAllocator();
    }
    void* block = CHeightField::CreateFromStream(stream, allocator, sizeof(CHeightField));
    return block != nullptr ? CHeightField::Initialize(block, allocator) : nullptr;
}

}  // namespace zuno
