/*
 * Simulates a repeating patch of wind-driven water and writes it as a displaced vertex grid with
 * skirts. Creation lays object and arrays out in one block, draws the random numbers, builds the
 * triangle strips for the level-of-detail combinations and starts the workers. BeginStep waits for
 * the previous step, latches the owner's values, computes the phases and wakes the workers. Each
 * worker handles a band of rows, then a band of columns, then rows again, with barriers where it
 * reads what others wrote. WaitForVertices hands out the grid once all are idle, and it stays
 * valid until the next BeginStep.
 */
#include "engine/scene/choppy_water_tile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kTileInfo = {CChoppyWaterTileCommon::kAllocationTag, 0};
constexpr float kTwoPi = 6.2831855f;
constexpr float kFloatMax = 3.4028235e38f;
constexpr char kWorkerName[] = "CChoppyWaterTile";

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
std::uint64_t Align16(std::uint64_t bytes) {
    return (bytes + 15) & ~std::uint64_t{15};
}

// Inside out on purpose: the maximum starts at the lowest float and the minimum at the highest, so
// the first point widened in sets both.
S_WATER_BOX EmptyBox() {
    return {{-kFloatMax, -kFloatMax, -kFloatMax, 0.0f}, {kFloatMax, kFloatMax, kFloatMax, 0.0f}};
}

void Widen(S_WATER_BOX* box, const S_WATER_VERTEX& v) {
    box->maximum.x = std::max(box->maximum.x, v.x);
    box->maximum.y = std::max(box->maximum.y, v.y);
    box->maximum.z = std::max(box->maximum.z, v.z);
    box->minimum.x = std::min(box->minimum.x, v.x);
    box->minimum.y = std::min(box->minimum.y, v.y);
    box->minimum.z = std::min(box->minimum.z, v.z);
}

// Merging an empty box changes nothing in x, y and z, so the order in which the workers merge does
// not matter.
void Merge(S_WATER_BOX* into, const S_WATER_BOX& box) {
    into->maximum.x = std::max(into->maximum.x, box.maximum.x);
    into->maximum.y = std::max(into->maximum.y, box.maximum.y);
    into->maximum.z = std::max(into->maximum.z, box.maximum.z);
    into->maximum.w = std::max(into->maximum.w, box.maximum.w);
    into->minimum.x = std::min(into->minimum.x, box.minimum.x);
    into->minimum.y = std::min(into->minimum.y, box.minimum.y);
    into->minimum.z = std::min(into->minimum.z, box.minimum.z);
    into->minimum.w = std::min(into->minimum.w, box.minimum.w);
}

// The process-wide spare of the polar Box-Muller pairs; tiles are made on the main thread only.
struct S_GAUSSIAN_SPARE {
    float value;
    bool held;
};
S_GAUSSIAN_SPARE gaussianSpare = {0.0f, false};

// Each accepted point (u1, u2) in the unit circle yields two independent normal values; one is
// returned and the other kept for the next call, which then leaves the state alone.
float NextGaussian(std::uint32_t* state) {
    if (gaussianSpare.held) {
        gaussianSpare.held = false;
        return gaussianSpare.value;
    }
    std::uint32_t s = *state;
    float u1 = 0.0f;
    float u2 = 0.0f;
    float q = 0.0f;
    do {
        const std::uint32_t s1 = s * 69069u + 1u;
        // Two steps of the same generator computed from one state: 475559465 is 69069 squared
        // modulo 2^32, and 69070 is 69069 + 1. The high 16 bits are used and mapped to -1 to 1.
        const std::uint32_t s2 = s * 475559465u + 69070u;
        u1 = static_cast<float>(s1 >> 16) / 65535.0f * 2.0f - 1.0f;
        u2 = static_cast<float>(s2 >> 16) / 65535.0f * 2.0f - 1.0f;
        q = u1 * u1 + u2 * u2;
        // The state moves on even for a rejected point, otherwise the loop would try the same
        // point for ever. A q of zero is rejected because the logarithm and the division below
        // need it positive.
        s = s2;
    } while (q >= 1.0f || q == 0.0f);
    *state = s;
    const float f = std::sqrt(-2.0f * std::log(q) / q);
    gaussianSpare = {f * u2, true};
    return f * u1;
}

// One is refused along with zero: the transforms need at least one butterfly stage, and their
// cosine and sine tables hold half the size in entries.
bool IsPowerOfTwo(std::uint32_t value) {
    return value >= 2 && std::has_single_bit(value);
}

// ---- index strips
// --------------------------------------------------------------------------------------------

// Writes (or, without an output, only counts) one triangle strip made of segments joined by degenerate
// triangles: a segment ends by repeating its last index and the next begins by repeating its first.
class CStripWriter {
public:
    // The position is absolute in the shared index buffer, while the emitted count starts at zero
    // for each writer, so the first segment of a combination gets no joining indices.
    CStripWriter(void* out, bool wide, std::uint32_t at, std::uint32_t stride)
        : out(out), wide(wide), position(at), stride(stride) {}

    // Index in the padded grid, where row 0 and column 0 are skirts.
    std::uint32_t Vertex(std::uint32_t row, std::uint32_t column) const { return row * stride + column; }
    // Grid point (row, column) of the simulation: one padded row and column in.
    std::uint32_t Grid(std::uint32_t row, std::uint32_t column) const { return Vertex(row + 1, column + 1); }

    // Writes nothing yet: the join needs the new segment's first index, so Emit adds it when that
    // arrives.
    void BeginSegment() { segmentOpen = false; }
    void Emit(std::uint32_t index) {
        if (!segmentOpen) {
            // After a segment ending in 7, a new one starting at 20 writes 7, 20, 20. The strip
            // then reads 7, 7, 20, 20, and the triangles across the gap have no area.
            if (emitted != 0) {
                Put(last);
                Put(index);
            }
            segmentOpen = true;
        }
        Put(index);
    }
    std::uint32_t Last() const { return last; }
    std::uint32_t Count() const { return emitted; }

private:
    // Counts, advances and remembers the index even without an output, so the counting pass and
    // the writing pass make the same decisions and agree on every position.
    void Put(std::uint32_t index) {
        if (out != nullptr) {
            if (wide) {
                static_cast<std::uint32_t*>(out)[position] = index;
            } else {
                static_cast<std::uint16_t*>(out)[position] = static_cast<std::uint16_t>(index);
            }
        }
        ++position;
        ++emitted;
        last = index;
    }

    void* out;
    bool wide;
    std::uint32_t position;
    std::uint32_t stride;
    std::uint32_t emitted = 0;
    std::uint32_t last = 0;
    bool segmentOpen = false;
};

// A chain of vertices with a position along the band for each.
struct S_CHAIN {
    std::vector<std::uint32_t> index;
    std::vector<float> at;

    void Clear() {
        index.clear();
        at.clear();
    }
    void Add(std::uint32_t vertex, float position) {
        index.push_back(vertex);
        at.push_back(position);
    }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(index.size()); }
};

// Scratch of the strip builder, made once per build at creation time.
struct S_STRIP_SCRATCH {
    S_CHAIN inner;
    S_CHAIN outer;
    std::vector<std::uint32_t> lineA;
    std::vector<std::uint32_t> lineB;
};

// One strip segment between two chains: each step adds the triangle that advances the chain whose next edge
// has the nearer midpoint, so the finer chain's vertices fan to the nearest vertex of the coarser one.
void Zip(CStripWriter* strip, const S_CHAIN& inner, const S_CHAIN& outer) {
    const std::uint32_t innerCount = inner.Count();
    const std::uint32_t outerCount = outer.Count();
    // Fewer than three vertices make no triangle.
    if (innerCount + outerCount < 3) return;
    std::uint32_t i = 0;
    std::uint32_t o = 0;
    // Comparing the sums compares the midpoints without halving. With inner step 1 and outer step
    // 2 the first test is 0 + 1 <= 0 + 2, so the inner chain advances; then 1 + 2 <= 2 fails and
    // the outer one follows. A chain that has run out leaves the move to the other.
    const auto advanceInner = [&]() {
        if (o + 1 >= outerCount) return true;
        if (i + 1 >= innerCount) return false;
        return inner.at[i] + inner.at[i + 1] <= outer.at[o] + outer.at[o + 1];
    };
    // The strip's last two vertices are always the two current ones, the pivot last: a pivot that is not
    // last is repeated (a degenerate triangle) before the next vertex.
    strip->BeginSegment();
    // The chain that will not move first is emitted last, so it already stands as the pivot for
    // the first triangle.
    if (advanceInner()) {
        strip->Emit(inner.index[0]);
        strip->Emit(outer.index[0]);
    } else {
        strip->Emit(outer.index[0]);
        strip->Emit(inner.index[0]);
    }
    while (i + 1 < innerCount || o + 1 < outerCount) {
        if (advanceInner()) {
            if (strip->Last() != outer.index[o]) strip->Emit(outer.index[o]);
            strip->Emit(inner.index[++i]);
        } else {
            if (strip->Last() != inner.index[i]) strip->Emit(inner.index[i]);
            strip->Emit(outer.index[++o]);
        }
    }
}

// A segment between two parallel lines of the same step (the interior bands and the skirts).
void Ladder(CStripWriter* strip, const std::vector<std::uint32_t>& first,
            const std::vector<std::uint32_t>& second) {
    if (first.size() < 2) return;
    strip->BeginSegment();
    for (std::size_t i = 0; i < first.size(); ++i) {
        strip->Emit(first[i]);
        strip->Emit(second[i]);
    }
}

std::uint32_t LevelStep(std::uint32_t level, std::uint32_t columns, std::uint32_t rows) {
    // A level coarser than the grid draws the grid's corners only.
    const std::uint32_t limit = std::min(columns, rows);
    // On a 64 by 64 grid levels 0 to 6 give steps 1 to 64 and higher levels stay at 64. The test
    // for 31 keeps the shift inside the 32-bit range.
    return level >= 31 ? limit : std::min(std::uint32_t{1} << level, limit);
}

// Emits every segment of the combination (a, b, c) and answers its index count.
std::uint32_t BuildCombination(CStripWriter* strip, S_STRIP_SCRATCH* scratch, std::uint32_t n,
                               std::uint32_t m, std::uint32_t sa, std::uint32_t sb, std::uint32_t sc) {
    S_CHAIN& inner = scratch->inner;
    S_CHAIN& outer = scratch->outer;
    std::vector<std::uint32_t>& lineA = scratch->lineA;
    std::vector<std::uint32_t>& lineB = scratch->lineB;
    // sa is the tile's own step, sb the step used along the +x edge and sc the one along +z. An
    // edge with a different step gives up the interior's last strip of cells to a stitching band;
    // an edge with the same step needs none.
    const bool xEdge = sb != sa;
    const bool zEdge = sc != sa;
    // Cannot go below zero, since LevelStep caps a step at the smaller grid side.
    const std::uint32_t lastColumn = xEdge ? n - sa : n;
    const std::uint32_t lastRow = zEdge ? m - sa : m;

    // Interior bands, top to bottom.
    for (std::uint32_t r = 0; r + sa <= lastRow; r += sa) {
        lineA.clear();
        lineB.clear();
        for (std::uint32_t c = 0; c <= lastColumn; c += sa) {
            lineA.push_back(strip->Grid(r, c));
            lineB.push_back(strip->Grid(r + sa, c));
        }
        Ladder(strip, lineA, lineB);
    }
    // The +x edge band: the interior's last column against the neighbour's step on column N.
    if (xEdge) {
        // With both bands present each stops one own step short of the corner, which the fan below
        // fills.
        const std::uint32_t end = zEdge ? m - sa : m;
        inner.Clear();
        outer.Clear();
        for (std::uint32_t r = 0; r <= end; r += sa) inner.Add(strip->Grid(r, n - sa), static_cast<float>(r));
        // The outer line stops at the last multiple of sb that does not pass the end. With m 8, sa
        // 1, sb 4 and both bands present the end is 7, so it holds rows 0 and 4.
        for (std::uint32_t r = 0; r <= end; r += sb) outer.Add(strip->Grid(r, n), static_cast<float>(r));
        Zip(strip, inner, outer);
    }
    // The +z edge band: the interior's last row against the neighbour's step on row M.
    if (zEdge) {
        const std::uint32_t end = xEdge ? n - sa : n;
        inner.Clear();
        outer.Clear();
        for (std::uint32_t c = 0; c <= end; c += sa) inner.Add(strip->Grid(m - sa, c), static_cast<float>(c));
        for (std::uint32_t c = 0; c <= end; c += sc) outer.Add(strip->Grid(m, c), static_cast<float>(c));
        Zip(strip, inner, outer);
    }
    // The corner between the two bands: a fan from the interior's corner down column N and back along row
    // M, from where each band's outer line stopped.
    if (xEdge && zEdge) {
        inner.Clear();
        outer.Clear();
        // All positions are zero because they are never compared: with a single inner vertex Zip
        // can only advance the outer chain, which makes the fan.
        inner.Add(strip->Grid(m - sa, n - sa), 0.0f);
        // With m and n 8, sa 1, sb 4 and sc 2 the fan runs through rows 4 and 8 of the last
        // column, then back to column 6 of the last row. Those are the vertices where the two
        // bands ended, so no gap is left.
        for (std::uint32_t r = (m - sa) / sb * sb; r <= m; r += sb) outer.Add(strip->Grid(r, n), 0.0f);
        const std::int64_t columnEnd = (n - sa) / sc * sc;
        // Signed 64-bit, because with sc equal to n the end is column 0 and the next step goes
        // negative; an unsigned counter would wrap round and never finish. It starts one step
        // before n, as the corner point is already in the chain.
        for (std::int64_t c = std::int64_t{n} - sc; c >= columnEnd; c -= sc) {
            outer.Add(strip->Grid(m, static_cast<std::uint32_t>(c)), 0.0f);
        }
        Zip(strip, inner, outer);
    }
    // Skirts: top and left at the tile's own step, bottom and right at the neighbours'.
    const auto skirtRows = [&](std::uint32_t skirtRow, std::uint32_t edgeRow, std::uint32_t step) {
        lineA.clear();
        lineB.clear();
        // Reaches n exactly, as the steps are powers of two no larger than the smaller side. The
        // added 1 skips the padding column.
        for (std::uint32_t c = 0; c <= n; c += step) {
            lineA.push_back(strip->Vertex(skirtRow, c + 1));
            lineB.push_back(strip->Vertex(edgeRow, c + 1));
        }
        Ladder(strip, lineA, lineB);
    };
    const auto skirtColumns = [&](std::uint32_t skirtColumn, std::uint32_t edgeColumn, std::uint32_t step) {
        lineA.clear();
        lineB.clear();
        for (std::uint32_t r = 0; r <= m; r += step) {
            lineA.push_back(strip->Vertex(r + 1, edgeColumn));
            lineB.push_back(strip->Vertex(r + 1, skirtColumn));
        }
        Ladder(strip, lineA, lineB);
    };
    // In padded numbering the surface covers rows 1 to m + 1 and columns 1 to n + 1, and the
    // skirts are rows 0 and m + 2 and columns 0 and n + 2. WriteVertices and WriteBorderRows fill
    // the same layout.
    skirtRows(0, 1, sa);
    skirtRows(m + 1, m + 2, sc);
    skirtColumns(0, 1, sa);
    skirtColumns(n + 2, n + 1, sb);
    return strip->Count();
}

// Fills the LOD table (and, with an output, the indices); answers the total index count.
std::uint32_t BuildStrips(void* out, S_WATER_INDEX_RANGE* table, std::uint32_t n, std::uint32_t m,
                          std::uint32_t lodCount, std::uint32_t maxDifference) {
    // Indices are 32 bits wide once the padded grid passes 65535 vertices: 128 by 128 has 131 *
    // 131 = 17161 and uses 16 bits, 256 by 256 has 67081 and uses 32. Whoever draws the strips
    // must pick the same width.
    const bool wide = std::uint64_t{n + 3} * (m + 3) > 65535;
    // Shared by all combinations so the vectors keep their capacity between them.
    S_STRIP_SCRATCH scratch;
    std::uint32_t position = 0;
    for (std::uint32_t a = 0; a < lodCount; ++a) {
        for (std::uint32_t b = 0; b < lodCount; ++b) {
            for (std::uint32_t c = 0; c < lodCount; ++c) {
                S_WATER_INDEX_RANGE range = {0, 0};
                const std::uint32_t db = a > b ? a - b : b - a;
                const std::uint32_t dc = a > c ? a - c : c - a;
                // Combinations whose levels lie too far apart get no strip; their table entry
                // stays at position 0 with count 0.
                if (db <= maxDifference && dc <= maxDifference) {
                    CStripWriter strip(out, wide, position, n + 3);
                    const std::uint32_t count = BuildCombination(&strip, &scratch, n, m, LevelStep(a, n, m),
                                                                 LevelStep(b, n, m), LevelStep(c, n, m));
                    range = {position, count};
                    position += count;
                }
                // With four levels, a 1, b 2 and c 0 land in entry (1 * 4 + 2) * 4 + 0 = 24.
                if (table != nullptr) table[(a * lodCount + b) * lodCount + c] = range;
            }
        }
    }
    return position;
}

// ---- transforms
// ----------------------------------------------------------------------------------------------

std::uint32_t ReverseBits(std::uint32_t value, std::uint32_t bits) {
    std::uint32_t result = 0;
    for (std::uint32_t b = 0; b < bits; ++b) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}

}  // namespace

// ---- half floats
// ---------------------------------------------------------------------------------------------

std::uint16_t FloatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    // Moves the exponent from a bias of 127 to one of 15. For 1.0 it is 127 - 112 = 15, which
    // gives 0x3C00.
    const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFFu) - 112;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Too large for a half: 65536 and above become infinity, and so does a NaN, whose exponent
    // bits are also all ones.
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exponent >= 1) return static_cast<std::uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
    // Subnormal halves have no implied leading one, so it is added to the mantissa before
    // shifting. For 2^-15 the exponent is 0 and 0x800000 >> 14 gives 512 units of 2^-24.
    if (exponent >= -10)
        return static_cast<std::uint16_t>(sign | ((mantissa + 0x800000u) >> (14 - exponent)));
    // Anything smaller becomes zero with its sign kept.
    return sign;
}

// ---- transforms
// ----------------------------------------------------------------------------------------------

void CChoppyWaterTileCommon::TransformLine(float* re, float* im, std::uint32_t n, const float* cosines,
                                           const float* negatedSines) {
    const std::uint32_t bits = static_cast<std::uint32_t>(std::countr_zero(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = ReverseBits(i, bits);
        // Swapping only when j is larger handles each pair once; a second swap would undo the
        // first.
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::uint32_t half = 1; half < n; half <<= 1) {
        // The tables are made for the full length, so shorter stages skip through them. With n 8
        // and half 2 the stride is 2, and m 1 reads entry 2, an angle of 90 degrees.
        const std::uint32_t twiddleStride = n / (half * 2);
        for (std::uint32_t m = 0; m < half; ++m) {
            const float wr = cosines[m * twiddleStride];
            // Negating the stored negative sine gives a positive exponent, the direction that goes
            // from spectrum to surface.
            const float wi = -negatedSines[m * twiddleStride];
            for (std::uint32_t top = m; top < n; top += half * 2) {
                const std::uint32_t bottom = top + half;
                const float tr = wr * re[bottom] - wi * im[bottom];
                const float ti = wr * im[bottom] + wi * re[bottom];
                re[bottom] = re[top] - tr;
                im[bottom] = im[top] - ti;
                re[top] += tr;
                im[top] += ti;
            }
        }
    }
}

// The same transform as TransformLine, down the columns from columnBegin up to but not including
// columnEnd. Workers can share the arrays because each touches only its own columns.
void CChoppyWaterTileCommon::TransformColumnBlock(float* re, float* im, std::uint32_t n, std::uint32_t stride,
                                                  std::uint32_t columnBegin, std::uint32_t columnEnd,
                                                  const float* cosines, const float* negatedSines) {
    // Every column of the block takes the same butterflies, so the inner loops run along a row.
    const std::uint32_t bits = static_cast<std::uint32_t>(std::countr_zero(n));
    const std::uint32_t width = columnEnd - columnBegin;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = ReverseBits(i, bits);
        if (j > i) {
            std::swap_ranges(re + i * stride + columnBegin, re + i * stride + columnEnd,
                             re + j * stride + columnBegin);
            std::swap_ranges(im + i * stride + columnBegin, im + i * stride + columnEnd,
                             im + j * stride + columnBegin);
        }
    }
    for (std::uint32_t half = 1; half < n; half <<= 1) {
        const std::uint32_t twiddleStride = n / (half * 2);
        for (std::uint32_t m = 0; m < half; ++m) {
            const float wr = cosines[m * twiddleStride];
            const float wi = -negatedSines[m * twiddleStride];
            for (std::uint32_t top = m; top < n; top += half * 2) {
                // The pointers may be declared restrict because top and bottom are different rows
                // and the real and imaginary parts lie in separate arrays.
                float* __restrict topRe = re + top * stride + columnBegin;
                float* __restrict topIm = im + top * stride + columnBegin;
                float* __restrict bottomRe = re + (top + half) * stride + columnBegin;
                float* __restrict bottomIm = im + (top + half) * stride + columnBegin;
                for (std::uint32_t c = 0; c < width; ++c) {
                    const float tr = wr * bottomRe[c] - wi * bottomIm[c];
                    const float ti = wr * bottomIm[c] + wi * bottomRe[c];
                    bottomRe[c] = topRe[c] - tr;
                    bottomIm[c] = topIm[c] - ti;
                    topRe[c] += tr;
                    topIm[c] += ti;
                }
            }
        }
    }
}

// ---- creation
// ------------------------------------------------------------------------------------------------

std::uint32_t CChoppyWaterTileCommon::CountIndices(std::uint32_t columns, std::uint32_t rows,
                                                   std::uint32_t lodCount, std::uint32_t maxLodDifference) {
    if (!IsPowerOfTwo(columns) || !IsPowerOfTwo(rows) || lodCount == 0) return 0;
    return BuildStrips(nullptr, nullptr, columns, rows, lodCount, maxLodDifference);
}

// Must add up the same arrays with the same rounding as the carving in Initialize; an array added
// to one and not to the other would run past the end of the block.
std::uint64_t CChoppyWaterTileCommon::BlockSize(const S_CHOPPY_WATER_TILE_DESC& desc,
                                                std::uint64_t objectSize) {
    const std::uint64_t cells = std::uint64_t{desc.columns} * desc.rows;
    std::uint64_t bytes = Align16(objectSize);
    // Sixteen arrays, one for each entry of the field list in Initialize.
    bytes += 16 * Align16(cells * sizeof(float));                                          // field arrays
    bytes += Align16(cells * sizeof(std::uint32_t)) + 3 * Align16(cells * sizeof(float));  // frequency tables
    // Three more columns and rows than the grid: a skirt on either side and the seam that repeats
    // the first line.
    bytes += Align16(std::uint64_t{desc.columns + 3} * (desc.rows + 3) * sizeof(S_WATER_VERTEX));
    bytes +=
        Align16(std::uint64_t{desc.lodCount} * desc.lodCount * desc.lodCount * sizeof(S_WATER_INDEX_RANGE));
    bytes += Align16(std::uint64_t{desc.workerCount} * sizeof(S_WATER_TILE_WORKER));
    // Half a turn of angles is enough, since a butterfly subtracts for the other half.
    bytes += 2 * Align16(desc.rows / 2 * sizeof(float)) + 2 * Align16(desc.columns / 2 * sizeof(float));
    return bytes;
}

// Answers null for unsuitable values, an index buffer that is too small, a missing allocator or
// system, or a failed start. On success the tile remembers its allocator and is freed through
// Destroy.
CDX9ChoppyWaterTile* CDX9ChoppyWaterTile::Create(IMemoryAllocator* allocator, void* indices,
                                                 const S_CHOPPY_WATER_TILE_DESC& desc) {
    CDX9System* system = CDX9System::GetSystem();
    if (allocator == nullptr && system != nullptr) allocator = system->GetAllocator();
    if (allocator == nullptr || system == nullptr || indices == nullptr) return nullptr;
    // The transforms and the strips index by these values: a grid they cannot split, or an index buffer
    // smaller than the strips, would be written out of bounds.
    const std::uint32_t w = desc.workerCount;
    // The divisibility tests give every worker an equal band of rows and of columns. The sizes are
    // tested as not greater than zero so that a NaN is refused as well.
    if (!IsPowerOfTwo(desc.columns) || !IsPowerOfTwo(desc.rows) || desc.lodCount == 0 || desc.lodCount > 16 ||
        w == 0 || desc.columns % w != 0 || desc.rows % w != 0 || desc.columns > 8192 || desc.rows > 8192 ||
        !(desc.sizeX > 0.0f) || !(desc.sizeZ > 0.0f) || !(desc.repeatPeriod > 0.0f)) {
        return nullptr;
    }
    if (desc.totalIndexCount < CountIndices(desc.columns, desc.rows, desc.lodCount, desc.maxLodDifference)) {
        return nullptr;
    }
    const std::uint64_t bytes = BlockSize(desc, sizeof(CDX9ChoppyWaterTile));
    // The allocator takes a signed 32-bit size.
    if (bytes > 0x7FFFFFFF) return nullptr;
    void* block = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(bytes), 16, &kTileInfo);
    if (block == nullptr) return nullptr;
    auto* tile = new (block) CDX9ChoppyWaterTile();
    if (!tile->Initialize(allocator, indices, desc)) {
        // Some workers may already be running, and their records live in this block, so they have
        // to end before it is freed.
        tile->Shutdown();
        tile->~CDX9ChoppyWaterTile();
        allocator->Free(block);
        return nullptr;
    }
    return tile;
}

void CDX9ChoppyWaterTile::Destroy() {
    Shutdown();
    // Read before the destructor runs, because the member lies inside the block being torn down.
    IMemoryAllocator* from = allocator;
    this->~CDX9ChoppyWaterTile();
    from->Free(this);
}

bool CChoppyWaterTileCommon::Initialize(IMemoryAllocator* from, void* indices,
                                        const S_CHOPPY_WATER_TILE_DESC& desc) {
    CDX9System* system = CDX9System::GetSystem();
    allocator = from;
    columns = desc.columns;
    rows = desc.rows;
    sizeX = desc.sizeX;
    sizeZ = desc.sizeZ;
    repeatPeriod = desc.repeatPeriod;
    lodCount = desc.lodCount;
    totalIndexCount = desc.totalIndexCount;
    workerCount = desc.workerCount;
    // Seeded from the timer, so the waves are not repeatable from one creation to the next.
    randomState = static_cast<std::uint32_t>(system->ReadTimer());

    const std::uint64_t cells = std::uint64_t{columns} * rows;
    // The arrays start right after the complete object, so this must be the block's own address:
    // the common part has to lie at the start of the derived object.
    auto* cursor = reinterpret_cast<std::uint8_t*>(this) + Align16(sizeof(CDX9ChoppyWaterTile));
    const auto take = [&cursor](std::uint64_t bytes) {
        std::uint8_t* at = cursor;
        cursor += Align16(bytes);
        return at;
    };
    float** fields[] = {&h0Re,      &h0Im,      &heightRe,    &heightIm,    &slopeXRe,    &slopeXIm,
                        &slopeZRe,  &slopeZIm,  &displaceXRe, &displaceXIm, &displaceZRe, &displaceZIm,
                        &gaussian0, &gaussian1, &mirrorRe,    &mirrorIm};
    // The order of the carving is free, but the number and sizes of the arrays must match
    // BlockSize.
    for (float** field : fields) *field = reinterpret_cast<float*>(take(cells * sizeof(float)));
    frequencyIndex = reinterpret_cast<std::uint32_t*>(take(cells * sizeof(std::uint32_t)));
    frequencies = reinterpret_cast<float*>(take(cells * sizeof(float)));
    phaseCos = reinterpret_cast<float*>(take(cells * sizeof(float)));
    phaseSin = reinterpret_cast<float*>(take(cells * sizeof(float)));
    vertices = reinterpret_cast<S_WATER_VERTEX*>(
        take(std::uint64_t{columns + 3} * (rows + 3) * sizeof(S_WATER_VERTEX)));
    indexRanges = reinterpret_cast<S_WATER_INDEX_RANGE*>(
        take(std::uint64_t{lodCount} * lodCount * lodCount * sizeof(S_WATER_INDEX_RANGE)));
    workers = reinterpret_cast<S_WATER_TILE_WORKER*>(
        take(std::uint64_t{workerCount} * sizeof(S_WATER_TILE_WORKER)));
    twiddleCosM = reinterpret_cast<float*>(take(rows / 2 * sizeof(float)));
    twiddleSinM = reinterpret_cast<float*>(take(rows / 2 * sizeof(float)));
    twiddleCosN = reinterpret_cast<float*>(take(columns / 2 * sizeof(float)));
    twiddleSinN = reinterpret_cast<float*>(take(columns / 2 * sizeof(float)));

    lock = system->CreateCriticalSection();
    // Manual reset, so a wait does not use the signal up: WaitForVertices and the next BeginStep
    // can both pass on the same one. It starts unsignalled and is first set by the workers'
    // MarkIdle.
    allIdle = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    // Create cleans up through Shutdown, which copes with either of the two being null.
    if (lock == nullptr || allIdle == nullptr) return false;

    // The tables must be complete before the workers start, as these read them without a lock.
    // BeginStep comes last because its wait is ended only by running workers; step zero gives the
    // owner vertices to wait for straight away.
    FillGaussians();
    BuildStrips(indices, indexRanges, columns, rows, lodCount, desc.maxLodDifference);
    FillTwiddles();
    FillFrequencies();
    if (!StartWorkers(desc.priorityLevel)) return false;
    BeginStep(0.0f);
    return true;
}

// Two numbers per cell use up one Box-Muller pair, so no spare is left behind. They are drawn once
// and kept: a new wind reshapes the same noise instead of replacing it.
void CChoppyWaterTileCommon::FillGaussians() {
    const std::uint32_t cells = columns * rows;
    for (std::uint32_t i = 0; i < cells; ++i) {
        gaussian0[i] = NextGaussian(&randomState);
        gaussian1[i] = NextGaussian(&randomState);
    }
}

void CChoppyWaterTileCommon::FillTwiddles() {
    for (std::uint32_t m = 0; m < rows / 2; ++m) {
        const float angle = kTwoPi * static_cast<float>(m) / static_cast<float>(rows);
        // Tables ending in M serve the column transforms of length rows, those ending in N the row
        // transforms of length columns.
        twiddleCosM[m] = std::cos(angle);
        twiddleSinM[m] = -std::sin(angle);
    }
    for (std::uint32_t m = 0; m < columns / 2; ++m) {
        const float angle = kTwoPi * static_cast<float>(m) / static_cast<float>(columns);
        twiddleCosN[m] = std::cos(angle);
        twiddleSinN[m] = -std::sin(angle);
    }
}

// Zero lies at the middle column: with 64 columns over a size of 100, column 32 gives 0, column 33
// gives 0.0628 and column 0 gives -2.01. Both terms become floats before the subtraction, since
// unsigned values would wrap for the lower half.
float CChoppyWaterTileCommon::WaveNumberX(std::uint32_t column) const {
    return (static_cast<float>(column) - static_cast<float>(columns / 2)) * kTwoPi / sizeX;
}

float CChoppyWaterTileCommon::WaveNumberZ(std::uint32_t row) const {
    return (static_cast<float>(row) - static_cast<float>(rows / 2)) * kTwoPi / sizeZ;
}

void CChoppyWaterTileCommon::FillFrequencies() {
    // Wave vectors of one length share one angular frequency; each step needs one cosine and sine per
    // distinct frequency, not one per grid point. The per-step sine table serves as scratch here.
    const std::uint32_t cells = columns * rows;
    float* quantised = phaseSin;
    for (std::uint32_t j = 0; j < rows; ++j) {
        const float kz = WaveNumberZ(j);
        for (std::uint32_t k = 0; k < columns; ++k) {
            const float kx = WaveNumberX(k);
            // The deep-water relation: angular frequency is the square root of gravity times wave
            // number.
            const float omega = std::sqrt(gravity * std::sqrt(kx * kx + kz * kz));
            // Rounds down to a multiple of 2 pi / T, so that each wave completes whole cycles in
            // T. With T 10, a frequency of 2 makes 3.18 cycles, is cut to 3 and becomes 1.885.
            // Waves slower than one cycle in T get zero and stand still.
            quantised[j * columns + k] = std::floor(omega * repeatPeriod / kTwoPi) * kTwoPi / repeatPeriod;
        }
    }
    std::copy(quantised, quantised + cells, frequencies);
    std::sort(frequencies, frequencies + cells);
    distinctFrequencies =
        static_cast<std::uint32_t>(std::unique(frequencies, frequencies + cells) - frequencies);
    for (std::uint32_t i = 0; i < cells; ++i) {
        // Finds an exact match, because the sorted table was copied from these same values.
        frequencyIndex[i] = static_cast<std::uint32_t>(
            std::lower_bound(frequencies, frequencies + distinctFrequencies, quantised[i]) - frequencies);
    }
}

bool CChoppyWaterTileCommon::StartWorkers(std::int32_t priorityLevel) {
    CDX9System* system = CDX9System::GetSystem();
    for (std::uint32_t i = 0; i < workerCount; ++i) {
        S_WATER_TILE_WORKER& worker = workers[i];
        // Fresh values, including a cleared stop flag, before the thread can read the record.
        new (&worker) S_WATER_TILE_WORKER{};
        worker.tile = this;
        worker.index = i;
        worker.box = EmptyBox();
        worker.thread = system->CreateThread(&ThreadMain, &worker, kWorkerStack, priorityLevel, kWorkerName);
        // A step waits for every worker: a tile short of one would wait for ever, so it is not made.
        if (worker.thread == nullptr) return false;
        {
            CDX9CriticalSectionLock held(lock);
            // Raised before the worker is signalled, so that its MarkIdle compares against a count
            // that includes it. The event is reset because earlier workers may already have set
            // it: worker 0 alone reaches 1 of 1, but with a second one the tile is idle only at 2.
            startedWorkers = i + 1;
            win32::ResetEvent(allIdle);
        }
        win32::SetEvent(worker.thread->GetStartEvent());
    }
    return true;
}

// Also ends a start that broke off half-way, since it goes by the number of workers started. The
// wait comes first because a worker inside a barrier waits on the same event and would take the
// stop signal for its release.
void CChoppyWaterTileCommon::Shutdown() {
    if (startedWorkers != 0) WaitUntilIdle();
    for (std::uint32_t i = 0; i < startedWorkers; ++i) {
        S_WATER_TILE_WORKER& worker = workers[i];
        // Written before the signal, as the worker looks at the flag when it wakes.
        worker.stop = 1;
        win32::SetEvent(worker.thread->GetStartEvent());
        // The record, the lock and the event may only go once the thread has ended.
        win32::WaitForSingleObject(worker.thread->GetHandle(), win32::INFINITE);
        worker.thread->Release();
        worker.thread = nullptr;
    }
    startedWorkers = 0;
    if (lock != nullptr) lock->Release();
    lock = nullptr;
    if (allIdle != nullptr) win32::CloseHandle(allIdle);
    allIdle = nullptr;
}

// ---- steps
// ---------------------------------------------------------------------------------------------------

void CChoppyWaterTileCommon::WaitUntilIdle() {
    win32::WaitForSingleObject(allIdle, win32::INFINITE);
}

// The last worker to go idle sets the event; counting under the lock ensures that exactly one sees
// the full number.
void CChoppyWaterTileCommon::MarkIdle() {
    CDX9CriticalSectionLock held(lock);
    if (++idleCount == startedWorkers) win32::SetEvent(allIdle);
}

const S_WATER_VERTEX* CChoppyWaterTileCommon::WaitForVertices() {
    WaitUntilIdle();
    return vertices;
}

// Returns as soon as the workers are woken. Until the wait at the top has passed, the workers may
// still be reading the shared values, so nothing is changed before it.
void CChoppyWaterTileCommon::BeginStep(float t) {
    WaitUntilIdle();
    // The box of the step just finished goes to the other slot, where the owner reads it.
    boxes[1 - currentSlot] = boxes[currentSlot];
    // The workers read these copies, so the owner may change its own values while a step is
    // running.
    step.amplitude = amplitude;
    step.wind = wind;
    step.choppiness = choppiness;
    step.cutoff = cutoff;
    step.directionalExponent = directionalExponent;
    // The phases repeat every T; reducing the time keeps the angles small and steps T apart identical.
    step.time = std::fmod(t, repeatPeriod);
    // Choppiness is left out because it only scales the displacement in WriteVertices and has no
    // part in the spectrum.
    const bool valuesChanged = !spectrumBuilt || step.amplitude != spectrumValues.amplitude ||
                               step.wind.x != spectrumValues.wind.x || step.wind.y != spectrumValues.wind.y ||
                               step.wind.z != spectrumValues.wind.z || step.cutoff != spectrumValues.cutoff ||
                               step.directionalExponent != spectrumValues.directionalExponent;
    // A spectrum built from the same values is the same spectrum: it is kept.
    spectrumDue = regenerate[currentSlot] != 0 && valuesChanged;
    if (spectrumDue) {
        spectrumValues = step;
        spectrumBuilt = true;
    }
    // Done here once for all workers, which then look the phases up through frequencyIndex.
    for (std::uint32_t d = 0; d < distinctFrequencies; ++d) {
        const float theta = frequencies[d] * step.time;
        phaseCos[d] = std::cos(theta);
        phaseSin[d] = std::sin(theta);
    }
    boxes[currentSlot] = EmptyBox();
    {
        CDX9CriticalSectionLock held(lock);
        // Each barrier is passed at most once a step, so clearing the counts here is enough. The
        // idle event is reset before any worker wakes, or a wait right after this call could
        // return the old step's state.
        barrierCount[0] = barrierCount[1] = barrierCount[2] = 0;
        finishedCount = 0;
        idleCount = 0;
        win32::ResetEvent(allIdle);
    }
    for (std::uint32_t i = 0; i < startedWorkers; ++i) win32::SetEvent(workers[i].thread->GetStartEvent());
}

std::uint32_t CChoppyWaterTileCommon::ThreadMain(CDX9SimpleThread* thread, void* data) {
    auto* worker = static_cast<S_WATER_TILE_WORKER*>(data);
    CChoppyWaterTileCommon* tile = worker->tile;
    for (;;) {
        // Reported before the first wait too, so a newly started worker counts as idle without
        // having run a step.
        tile->MarkIdle();
        win32::WaitForSingleObject(thread->GetStartEvent(), win32::INFINITE);
        if (worker->stop != 0) break;
        tile->RunStep(worker);
    }
    return 0;
}

// The last worker to arrive signals everyone, itself included, and each then waits on its own
// event. This is the event BeginStep uses as well; the two do not mix, because BeginStep signals
// only when all workers are idle.
void CChoppyWaterTileCommon::Barrier(S_WATER_TILE_WORKER* worker, std::uint32_t which) {
    {
        CDX9CriticalSectionLock held(lock);
        if (++barrierCount[which] == workerCount) {
            for (std::uint32_t i = 0; i < workerCount; ++i)
                win32::SetEvent(workers[i].thread->GetStartEvent());
        }
    }
    win32::WaitForSingleObject(worker->thread->GetStartEvent(), win32::INFINITE);
}

void CChoppyWaterTileCommon::RunStep(S_WATER_TILE_WORKER* worker) {
    const std::uint32_t i = worker->index;
    // Divides exactly, as Create requires: 64 rows and 4 workers give worker 1 rows 16 to 31.
    const std::uint32_t rowBegin = i * rows / workerCount;
    const std::uint32_t rowEnd = (i + 1) * rows / workerCount;
    if (spectrumDue) {
        BuildSpectrum(rowBegin, rowEnd);
        // Mirroring row j reads row rows - j, which usually belongs to another worker, so the
        // whole spectrum must be written first.
        Barrier(worker, 0);
        MirrorSpectrum(rowBegin, rowEnd);
    }
    AdvanceTime(rowBegin, rowEnd);
    TransformRows(rowBegin, rowEnd);
    // A column crosses the rows of all workers, so every row transform must be finished.
    Barrier(worker, 1);
    TransformColumns(i * columns / workerCount, (i + 1) * columns / workerCount);
    // The vertex rows read columns that other workers transformed.
    Barrier(worker, 2);
    WriteVertices(worker, rowBegin, rowEnd);
    // Needs no further barrier: it copies the first grid row, which worker 0 has just written
    // itself. It has to come before the merge because it widens this worker's box.
    if (i == 0) WriteBorderRows(worker);
    CDX9CriticalSectionLock held(lock);
    Merge(&boxes[currentSlot], worker->box);
    ++finishedCount;
}

void CChoppyWaterTileCommon::BuildSpectrum(std::uint32_t rowBegin, std::uint32_t rowEnd) {
    const S_VECTOR4& w = spectrumValues.wind;
    const float windSquared = w.x * w.x + w.y * w.y + w.z * w.z;
    // Despite its name this is the square of the length V * V / g, ready for the exponent below,
    // which needs the square.
    const float largestWave = windSquared * windSquared / (gravity * gravity);
    const float cutoffSquared = spectrumValues.cutoff * spectrumValues.cutoff;
    const float halfExponent = spectrumValues.directionalExponent / 2.0f;
    for (std::uint32_t j = rowBegin; j < rowEnd; ++j) {
        const float kz = WaveNumberZ(j);
        for (std::uint32_t k = 0; k < columns; ++k) {
            const float kx = WaveNumberX(k);
            const float kSquared = kx * kx + kz * kz;
            float p = 0.0f;
            // Still air gives flat water. The wave vector of zero length, at the middle of the
            // grid, is skipped because the formula divides by its length.
            if (windSquared != 0.0f && kSquared != 0.0f) {
                const float along = kx * w.x + kz * w.z;
                // The squared cosine between wave and wind, capped at 1 against rounding. Raising
                // it to half the exponent gives the cosine to the full exponent: at 60 degrees and
                // exponent 2 it is 0.25 to the power 1. Waves running with and against the wind
                // are weighted alike.
                const float c = std::min(along * along / (kSquared * windSquared), 1.0f);
                // The Phillips spectrum, with the last factor damping waves short against the
                // cutoff. Its root, divided by the square root of 2, scales both parts of the
                // random amplitude.
                p = std::sqrt(spectrumValues.amplitude * std::exp(-1.0f / (kSquared * largestWave)) /
                              (kSquared * kSquared) * std::pow(c, halfExponent) *
                              std::exp(-kSquared * cutoffSquared)) *
                    0.70710677f;
            }
            const std::uint32_t at = j * columns + k;
            h0Re[at] = gaussian0[at] * p;
            h0Im[at] = gaussian1[at] * p;
        }
    }
}

void CChoppyWaterTileCommon::MirrorSpectrum(std::uint32_t rowBegin, std::uint32_t rowEnd) {
    for (std::uint32_t j = rowBegin; j < rowEnd; ++j) {
        // Index 0 is its own mirror, since rows - 0 would lie outside the grid. Otherwise with 8
        // rows, row 3 (wave -1) pairs with row 5 (wave +1). AdvanceTime then finds the partner's
        // value at its own index.
        const std::uint32_t mirrorRow = j == 0 ? 0 : rows - j;
        for (std::uint32_t k = 0; k < columns; ++k) {
            const std::uint32_t mirror = mirrorRow * columns + (k == 0 ? 0 : columns - k);
            mirrorRe[j * columns + k] = h0Re[mirror];
            mirrorIm[j * columns + k] = h0Im[mirror];
        }
    }
}

void CChoppyWaterTileCommon::AdvanceTime(std::uint32_t rowBegin, std::uint32_t rowEnd) {
    for (std::uint32_t j = rowBegin; j < rowEnd; ++j) {
        const float kz = WaveNumberZ(j);
        for (std::uint32_t k = 0; k < columns; ++k) {
            const std::uint32_t at = j * columns + k;
            const float kx = WaveNumberX(k);
            const float length = std::sqrt(kx * kx + kz * kz);
            const float cosine = phaseCos[frequencyIndex[at]];
            const float sine = phaseSin[frequencyIndex[at]];
            const float a = h0Re[at];
            const float b = h0Im[at];
            const float c = mirrorRe[at];
            const float d = mirrorIm[at];
            // The wave turned forward by its phase plus the conjugate of its mirror turned
            // backward. This pairing makes the transformed height real, and the vertices read only
            // the real parts.
            const float hr = (a + c) * cosine - (b + d) * sine;
            const float hi = (a - c) * sine + (b - d) * cosine;
            heightRe[at] = hr;
            heightIm[at] = hi;
            // The slope is the height times i * kx, which swaps the real and imaginary parts and
            // negates one.
            slopeXRe[at] = -kx * hi;
            slopeXIm[at] = kx * hr;
            slopeZRe[at] = -kz * hi;
            slopeZIm[at] = kz * hr;
            // A wave of zero length has no direction, and the division below would be by zero.
            if (length == 0.0f) {
                displaceXRe[at] = displaceXIm[at] = displaceZRe[at] = displaceZIm[at] = 0.0f;
            } else {
                const float ux = kx / length;
                const float uz = kz / length;
                // The horizontal shift is the height times -i and the unit wave direction; it
                // draws points towards the crests and so sharpens them.
                displaceXRe[at] = ux * hi;
                displaceXIm[at] = -ux * hr;
                displaceZRe[at] = uz * hi;
                displaceZIm[at] = -uz * hr;
            }
        }
    }
}

// First half of the two-dimensional transform; the five fields are independent and each row lies
// in one piece.
void CChoppyWaterTileCommon::TransformRows(std::uint32_t rowBegin, std::uint32_t rowEnd) {
    float* const pairs[][2] = {{heightRe, heightIm},
                               {slopeXRe, slopeXIm},
                               {slopeZRe, slopeZIm},
                               {displaceXRe, displaceXIm},
                               {displaceZRe, displaceZIm}};
    for (const auto& field : pairs) {
        for (std::uint32_t j = rowBegin; j < rowEnd; ++j) {
            TransformLine(field[0] + j * columns, field[1] + j * columns, columns, twiddleCosN, twiddleSinN);
        }
    }
}

void CChoppyWaterTileCommon::TransformColumns(std::uint32_t columnBegin, std::uint32_t columnEnd) {
    float* const pairs[][2] = {{heightRe, heightIm},
                               {slopeXRe, slopeXIm},
                               {slopeZRe, slopeZIm},
                               {displaceXRe, displaceXIm},
                               {displaceZRe, displaceZIm}};
    for (const auto& field : pairs) {
        TransformColumnBlock(field[0], field[1], rows, columns, columnBegin, columnEnd, twiddleCosM,
                             twiddleSinM);
    }
}

void CChoppyWaterTileCommon::WriteVertices(S_WATER_TILE_WORKER* worker, std::uint32_t rowBegin,
                                           std::uint32_t rowEnd) {
    const float lambda = step.choppiness;
    const std::uint32_t stride = columns + 3;
    const float halfX = sizeX / 2.0f;
    const float halfZ = sizeZ / 2.0f;
    // Built in a local and stored once at the end; the other workers' boxes are merged later under
    // the lock.
    S_WATER_BOX box = EmptyBox();
    for (std::uint32_t j = rowBegin; j < rowEnd; ++j) {
        S_WATER_VERTEX* row = vertices + (j + 1) * stride;
        const float z = static_cast<float>(j) * sizeZ / static_cast<float>(rows) - halfZ;
        for (std::uint32_t k = 0; k < columns; ++k) {
            const std::uint32_t at = j * columns + k;
            // The transform leaves every other point's sign flipped: the spectrum is centred on N/2, M/2.
            float sign = 1.0f;
            float scale = lambda;
            if (((j + k) & 1u) != 0) {
                sign = -1.0f;
                scale = -lambda;
            }
            const float height = sign * heightRe[at];
            const float dx = scale * displaceXRe[at];
            const float dz = scale * displaceZRe[at];
            S_WATER_VERTEX& v = row[k + 1];
            // Columns start at minus half the size: for size 100 and 4 columns they lie at -50,
            // -25, 0 and 25 before displacement, and the seam lands on 50.
            v.x = static_cast<float>(k) * sizeX / static_cast<float>(columns) - halfX + dx;
            v.y = height;
            v.z = z + dz;
            v.slopeX = FloatToHalf(sign * slopeXRe[at]);
            v.slopeZ = FloatToHalf(sign * slopeZRe[at]);
            Widen(&box, v);
        }
        // Left skirt under column 1; the seam repeats column 1 one patch on, and its skirt hangs under it.
        row[0] = row[1];
        row[0].y -= kSkirtDrop;
        row[columns + 1] = row[1];
        row[columns + 1].x += sizeX;
        // The seam differs from column 1 in x only and lies further out, so only this limit can
        // grow. The skirts' drop is not counted in the box.
        box.maximum.x = std::max(box.maximum.x, row[columns + 1].x);
        row[columns + 2] = row[columns + 1];
        row[columns + 2].y -= kSkirtDrop;
    }
    worker->box = box;
}

void CChoppyWaterTileCommon::WriteBorderRows(S_WATER_TILE_WORKER* worker) {
    const std::uint32_t stride = columns + 3;
    // Padded row 1 is the first grid row, complete with its skirts and seam.
    S_WATER_VERTEX* first = vertices + stride;
    S_WATER_VERTEX* seam = vertices + (rows + 1) * stride;
    S_WATER_VERTEX* top = vertices;
    S_WATER_VERTEX* bottom = vertices + (rows + 2) * stride;
    for (std::uint32_t c = 0; c < stride; ++c) {
        seam[c] = first[c];
        // The surface repeats, so the first row moved on by one patch closes the grid without a
        // crack to the next tile.
        seam[c].z += sizeZ;
        worker->box.maximum.z = std::max(worker->box.maximum.z, seam[c].z);
    }
    for (std::uint32_t c = 0; c < stride; ++c) {
        // The corners copy the nearest column that is not itself a skirt, so they hang 10 units, not 20.
        const std::uint32_t from = c == 0 ? 1 : (c == columns + 2 ? columns + 1 : c);
        // Each skirt vertex copies its surface vertex before being lowered, so it hangs straight
        // below it and keeps its slopes.
        top[c] = first[from];
        top[c].y -= kSkirtDrop;
        bottom[c] = seam[from];
        bottom[c].y -= kSkirtDrop;
    }
}

}  // namespace zuno
