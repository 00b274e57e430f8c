/*
 * Finds which map instances a view can see, in two jobs. BuildGridSpans clips the grid rows
 * against the view's planes and writes the range of cells each may show; BuildInstanceList walks
 * those cells' static entries and dynamic links, tests an instance at most once against flags,
 * planes and distance, and fills the view's list. When the second job is given the first one's
 * spans, the first must have finished. Both pack the planes with GroupPlanes and keep scratch data
 * in their work record, so two running jobs must not share one.
 */
#include "game/stage/stage_visibility_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"

namespace {

// Below this |a| a plane does not limit a row along x; it only empties the rows it lies wholly in front of.
constexpr float kSmallA = 1.1920929e-5f;
// Map cells per navigation cell along each axis.
constexpr std::int32_t kNavCellSpan = 5;
// A position times this gives its navigation cell, one per 2500 units: x = 6000 gives 2.4 and
// falls in cell 2.
constexpr float kNavCellScale = 0.0004f;
constexpr std::uint32_t kKindFiltered = CMapObject::kKindFilterBit;

// Packs the planes whose flag bit 0 is set into groups of four lanes, closing the gaps left by the
// others. A volume with no such plane gives no groups, and then nothing is culled by planes.
void GroupPlanes(const StageCullingVolume& volume, StagePlaneGroups* out) {
    std::int32_t used = 0;
    const std::uint32_t planes = std::min<std::uint32_t>(volume.planeCount, StageCullingVolume::kMaxPlanes);
    // Only the view test is made: the stage's volumes carry no light.
    for (std::uint32_t p = 0; p < planes; ++p) {
        if ((volume.planeFlags[p] & 1) == 0) continue;
        StagePlaneGroups::Group& group = out->groups[used / 4];
        const std::int32_t lane = used % 4;
        group.a[lane] = volume.planes[p][0];
        group.b[lane] = volume.planes[p][1];
        group.c[lane] = volume.planes[p][2];
        group.d[lane] = volume.planes[p][3];
        group.inverseA[lane] = std::fabs(group.a[lane]) >= kSmallA ? 1.0f / group.a[lane] : 0.0f;
        ++used;
    }
    out->groupCount = (used + 3) / 4;
    // Unused lanes get a plane whose value is 1 everywhere, so they reject nothing: five planes
    // make two groups with three such lanes.
    for (; used < out->groupCount * 4; ++used) {
        StagePlaneGroups::Group& group = out->groups[used / 4];
        const std::int32_t lane = used % 4;
        group.a[lane] = group.b[lane] = group.c[lane] = group.inverseA[lane] = 0.0f;
        group.d[lane] = 1.0f;
    }
}

// One pass of the instance list job over its input's buckets.
class CInstanceWalk {
public:
    CInstanceWalk(const StageInstanceListJobInput& input, StageInstanceListJobWork& work)
        : input(input), work(work), buckets(input.buckets) {}

    void Run();

private:
    bool Passes(std::int32_t column, std::int32_t navRow) const;
    void TestInstance(std::uint32_t index);
    // The static per-cell entries of cells [first, end) of the row.
    void TestCellRange(std::int32_t row, std::int32_t first, std::int32_t end);
    void TestNavCellRange(std::int32_t column, std::int32_t navRow);
    void WalkLinks(const MapObjectDynamicNode* link);
    void WalkCellLinks(std::int32_t row, std::int32_t column);
    void WalkNavCellLinks(std::int32_t column, std::int32_t navRow);
    void WalkGroup(std::int32_t navRow);
    void WalkRemainder(std::int32_t navRow, std::int32_t firstRow, std::int32_t rows);
    void Emit(const StageInstanceEntry& entry);
    void Finish();

    const StageInstanceListJobInput& input;
    StageInstanceListJobWork& work;
    const MapObjectGridExport& buckets;
    std::int32_t rows = 0;
    std::int32_t capacity = 0;
    StageInstanceEntry* listEntries = nullptr;
};

void CInstanceWalk::Run() {
    GroupPlanes(input.volume, &work.planes);
    work.flushed = work.stored = work.total = work.currentBlock = 0;
    std::memset(work.visited, 0, sizeof(work.visited));
    listEntries = static_cast<StageInstanceEntry*>(input.instanceList->entries);
    // Without an entry array the room is 0: nothing is stored, but visible instances are still
    // counted.
    capacity = listEntries != nullptr ? std::max(input.instanceList->capacity, 0) : 0;
    rows = input.spans != nullptr ? std::min<std::int32_t>(input.gridRows, StageViewGrid::kMaxRows) : 0;
    std::copy_n(input.spans, rows, work.spans);

    // Cells the input masks do not cover stay 0, which Passes lets through.
    std::memset(work.areaMasks, 0, sizeof(work.areaMasks));
    const std::uint32_t navShift = std::min<std::uint32_t>(buckets.coarseShift, 31);
    for (std::uint32_t z = 0; input.areaMasks != nullptr && z < buckets.coarseHeight; ++z) {
        for (std::uint32_t x = 0; x < buckets.coarseWidth; ++x) {
            const std::uint64_t at = (std::uint64_t{z} << navShift) + x;
            if (at >= StageInstanceListJobWork::kMaxAreaCells) break;
            if (x < input.areaMaskWidth && z < input.areaMaskHeight)
                work.areaMasks[at] = input.areaMasks[z * input.areaMaskWidth + x];
        }
    }
    // The eye's navigation cell, kept on the grid; a NaN lands on cell 0.
    const auto eyeCell = [](float position, std::int32_t cells) {
        const float cell = std::floor(position * kNavCellScale);
        const std::int32_t last = std::max(cells - 1, 0);
        return cell > 0.0f ? (cell < static_cast<float>(last) ? static_cast<std::int32_t>(cell) : last) : 0;
    };
    const std::int32_t ex = eyeCell(input.eye.x, buckets.coarseWidth);
    const std::int32_t ez = eyeCell(input.eye.z, buckets.coarseHeight);
    const std::uint64_t eyeAt = (std::uint64_t(ez) << navShift) + std::uint64_t(ex);
    // The eye sees the areas in both bytes of its cell's mask, while a cell is matched by its low
    // byte alone. Mask 0x0402 gives 0x0406, so a cell with low byte 4 passes and one with 1 does
    // not.
    const std::uint16_t mask = eyeAt < StageInstanceListJobWork::kMaxAreaCells ? work.areaMasks[eyeAt] : 0;
    work.eyeMask = static_cast<std::uint16_t>(mask | (mask >> 8));

    // Rows go in fives, one navigation row each: 23 rows make four groups and a remainder of three
    // starting at row 20.
    const std::int32_t groups = rows / kNavCellSpan;
    for (std::int32_t g = 0; g < groups; ++g) WalkGroup(g);
    if (rows % kNavCellSpan != 0) WalkRemainder(groups, groups * kNavCellSpan, rows % kNavCellSpan);
    WalkLinks(buckets.overflowHead);
    Finish();
}

bool CInstanceWalk::Passes(std::int32_t column, std::int32_t navRow) const {
    const std::uint64_t at = (std::uint64_t(navRow) << std::min<std::uint32_t>(buckets.coarseShift, 31)) +
                             std::uint64_t(column);
    // Mask 0, also taken for a cell past the table, means no area limit.
    const std::uint16_t own = at < StageInstanceListJobWork::kMaxAreaCells ? (work.areaMasks[at] & 0xFF) : 0;
    return own == 0 || (own & work.eyeMask) != 0;
}

// Handles five map rows that form one navigation row. u0 to u1 joins their spans, and i0 to i1 is
// the part all five share. Static entries of navigation columns wholly inside the shared part are
// read as one range each, the rest cell by cell, while links are walked per map cell and then per
// navigation cell.
void CInstanceWalk::WalkGroup(std::int32_t g) {
    const StageGridSpan* spans = work.spans + g * kNavCellSpan;
    std::int32_t u0 = 0x7FFFFFFF;
    std::int32_t u1 = 0;
    std::int32_t i0 = 0;
    std::int32_t i1 = 0x7FFFFFFF;
    for (std::int32_t k = 0; k < kNavCellSpan; ++k) {
        const std::int32_t first = spans[k].first;
        const std::int32_t end = first + spans[k].count;
        for (std::int32_t c = first; spans[k].count != 0 && c < end; ++c) {
            if (Passes(c / kNavCellSpan, g)) WalkCellLinks(g * kNavCellSpan + k, c);
        }
        if (spans[k].count == 0) {
            i1 = 0;
            continue;
        }
        u0 = std::min(u0, first);
        u1 = std::max(u1, end);
        i0 = std::max(i0, first);
        i1 = std::min(i1, end);
    }
    if (u1 <= u0) return;
    // The navigation columns every row's span covers whole are taken as the navigation cells' ranges.
    const std::int32_t m = (i0 + kNavCellSpan - 1) / kNavCellSpan;
    // m rounds up and n rounds down: with i0 = 3 and i1 = 17, m is 1 and n is 3, so columns 1 and
    // 2, cells 5 to 14, are taken whole. An empty row has set i1 to 0, which leaves no whole
    // column.
    const std::int32_t n = i1 > i0 ? i1 / kNavCellSpan : 0;
    for (std::int32_t k = 0; k < kNavCellSpan; ++k) {
        const std::int32_t row = g * kNavCellSpan + k;
        const std::int32_t first = spans[k].first;
        const std::int32_t end = first + spans[k].count;
        if (m < n) {
            TestCellRange(row, first, std::min(end, kNavCellSpan * m));
            TestCellRange(row, std::max(first, kNavCellSpan * n), end);
        } else {
            TestCellRange(row, first, end);
        }
    }
    for (std::int32_t column = m; column < n; ++column) {
        if (Passes(column, g)) TestNavCellRange(column, g);
    }
    // A column touched by even one row counts here. u1 is one past the last cell, hence the minus
    // one: u0 = 3 and u1 = 17 give columns 0 to 3.
    for (std::int32_t column = u0 / kNavCellSpan; column <= (u1 - 1) / kNavCellSpan; ++column) {
        if (Passes(column, g)) WalkNavCellLinks(column, g);
    }
}

// The last one to four rows do not fill a navigation row, so their static entries are read by
// cell. If every span is empty, u1 stays below u0 and the link loop does not run.
void CInstanceWalk::WalkRemainder(std::int32_t g, std::int32_t firstRow, std::int32_t count) {
    std::int32_t u0 = 0x7FFFFFFF;
    std::int32_t u1 = 0;
    for (std::int32_t row = firstRow; row < firstRow + count; ++row) {
        const StageGridSpan& span = work.spans[row];
        if (span.count == 0) continue;
        const std::int32_t end = span.first + span.count;
        TestCellRange(row, span.first, end);
        for (std::int32_t c = span.first; c < end; ++c) WalkCellLinks(row, c);
        u0 = std::min<std::int32_t>(u0, span.first);
        u1 = std::max(u1, end);
    }
    for (std::int32_t column = u0 / kNavCellSpan; u1 > u0 && column <= (u1 - 1) / kNavCellSpan; ++column) {
        if (Passes(column, g)) WalkNavCellLinks(column, g);
    }
}

void CInstanceWalk::TestCellRange(std::int32_t row, std::int32_t first, std::int32_t end) {
    if (buckets.fineCellStart == nullptr || buckets.fineShift > 31) return;
    // A row's cells never run into the next row's.
    end = std::min<std::int64_t>(end, std::int64_t{1} << buckets.fineShift);
    if (first >= end) return;
    const std::uint64_t base = std::uint64_t(row) << buckets.fineShift;
    if (base + std::uint64_t(end) > buckets.fineCellCount) return;
    // A cell's entries run from its own start to the next cell's, so the table needs one pointer
    // more than fineCellCount. With shift 6, row 2 and cells 3 and 4, base is 128 and the entries
    // lie between starts 131 and 133.
    const std::uint16_t* const stop = buckets.fineCellStart[base + end];
    for (const std::uint16_t* at = buckets.fineCellStart[base + first]; at < stop; ++at) TestInstance(*at);
}

void CInstanceWalk::TestNavCellRange(std::int32_t column, std::int32_t g) {
    if (buckets.coarseCellStart == nullptr || buckets.coarseShift > 31) return;
    const std::uint64_t slot = (std::uint64_t(g) << buckets.coarseShift) + std::uint64_t(column);
    if (slot >= buckets.coarseCellCount) return;
    const std::uint16_t* const stop = buckets.coarseCellStart[slot + 1];
    for (const std::uint16_t* at = buckets.coarseCellStart[slot]; at < stop; ++at) TestInstance(*at);
}

void CInstanceWalk::WalkCellLinks(std::int32_t row, std::int32_t column) {
    if (buckets.fineDynamicHeads == nullptr || buckets.fineShift > 31) return;
    if (column >= (std::int64_t{1} << buckets.fineShift)) return;
    const std::uint64_t cell = (std::uint64_t(row) << buckets.fineShift) + std::uint64_t(column);
    if (cell < buckets.fineCellCount) WalkLinks(buckets.fineDynamicHeads[cell]);
}

void CInstanceWalk::WalkNavCellLinks(std::int32_t column, std::int32_t g) {
    if (buckets.coarseDynamicHeads == nullptr || buckets.coarseShift > 31) return;
    const std::uint64_t slot = (std::uint64_t(g) << buckets.coarseShift) + std::uint64_t(column);
    if (slot < buckets.coarseCellCount) WalkLinks(buckets.coarseDynamicHeads[slot]);
}

void CInstanceWalk::WalkLinks(const MapObjectDynamicNode* link) {
    // A link may point anywhere inside a node: the walk takes the pool's node that holds the address, and
    // stops at one outside the pool.
    const auto pool = reinterpret_cast<std::uintptr_t>(buckets.nodePool);
    const std::uintptr_t poolBytes = std::uintptr_t{buckets.nodeCapacity} * sizeof(MapObjectDynamicNode);
    while (link != nullptr) {
        // The subtraction is unsigned, so an address below the pool wraps to a huge offset and
        // fails the same test as one past its end.
        const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(link) - pool;
        if (buckets.nodePool == nullptr || offset >= poolBytes) return;
        const MapObjectDynamicNode& node = buckets.nodePool[offset / sizeof(MapObjectDynamicNode)];
        TestInstance(node.objectIndex);
        link = node.next;
    }
}

void CInstanceWalk::TestInstance(std::uint32_t index) {
    if (index >= StageInstanceListJobWork::kMaxInstances || index >= buckets.instanceCount) return;
    // Marked before the tests, so an instance reached through several lists is tested and listed
    // at most once, even if rejected. Index 70 is word 2, bit 6.
    std::uint32_t& word = work.visited[index / 32];
    const std::uint32_t bit = 1u << (index % 32);
    if ((word & bit) != 0) return;
    word |= bit;

    const MapObjectInstance& instance = buckets.instances[index];
    const std::uint32_t mode = input.viewMode;
    // Mode 2 needs bit 2 of partMask and bit 6 of stateFlags; the check against 8 comes first and
    // keeps the shifts in range.
    if (mode >= 8 || ((instance.partMask >> mode) & 1) == 0) return;
    if (((instance.stateFlags >> (4 + mode)) & 1) == 0 || (instance.stateFlags & kKindFiltered) != 0) return;

    // The box in world space: its centre, and its three half axes (the world matrix's rows scaled).
    const float* w = instance.worldMatrix;
    const float* c = instance.boxCenter;
    float centre[3];
    float axes[3][3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = c[0] * w[k] + c[1] * w[4 + k] + c[2] * w[8 + k] + w[12 + k];
        for (int r = 0; r < 3; ++r) axes[r][k] = w[4 * r + k] * instance.boxHalfExtents[r];
    }
    const StagePlaneGroups& planes = work.planes;
    for (std::int32_t g = 0; g < planes.groupCount; ++g) {
        const StagePlaneGroups::Group& group = planes.groups[g];
        bool outside = false;
        for (int lane = 0; lane < 4; ++lane) {
            // The centre's plane value plus the box's reach along the normal is the largest value
            // the plane takes over the box. Below 0 the whole box is outside: centre -3 with reach
            // 2 gives -1, while reach 4 gives 1 and the box stays. A box outside the volume but
            // not wholly outside any single plane is kept.
            float value = group.a[lane] * centre[0] + group.b[lane] * centre[1] + group.c[lane] * centre[2] +
                          group.d[lane];
            for (int r = 0; r < 3; ++r)
                value += std::fabs(group.a[lane] * axes[r][0] + group.b[lane] * axes[r][1] +
                                   group.c[lane] * axes[r][2]);
            outside = outside || value < 0.0f;
        }
        if (outside) return;
    }

    const float(&vp)[4][4] = input.viewProjection.m;
    const float clipW = centre[0] * vp[0][3] + centre[1] * vp[1][3] + centre[2] * vp[2][3] + vp[3][3];
    const float distance = input.distanceScale * clipW + input.distanceBias;
    const float fadeStart = instance.rangeA;
    const float fadeEnd = instance.rangeB;
    const float offset = buckets.viewRange;
    float alpha = 1.0f;
    // A zero rangeB switches the distance fade off. With rangeA 100, rangeB 200 and viewRange 50,
    // distance 175 gives alpha 0.75 and 250 gives 0. Testing the far end first also keeps equal
    // ranges from dividing by zero.
    if (fadeEnd != 0.0f) {
        if (distance >= offset + fadeEnd)
            alpha = 0.0f;
        else if (distance >= fadeStart + offset)
            alpha = 1.0f - (distance - fadeStart - offset) / (fadeEnd - fadeStart);
    }
    // Written as a negation so that a NaN alpha is dropped too.
    if (!(alpha > 0.0f)) return;
    StageInstanceEntry entry = {};
    entry.colour[0] = entry.colour[1] = entry.colour[2] = 1.0f;
    entry.alpha = alpha;
    entry.distance = distance;
    entry.weight = alpha;
    entry.instanceIndex = static_cast<std::uint16_t>(index);
    Emit(entry);
}

void CInstanceWalk::Emit(const StageInstanceEntry& entry) {
    // Counted before the room check, so total includes instances that found no place in the list.
    ++work.total;
    if (work.stored >= capacity) return;
    work.blocks[work.currentBlock][work.stored - work.flushed] = entry;
    ++work.stored;
    // A full block is copied to its place in the list, then the other block takes over; stored
    // minus flushed is the fill of the current one.
    if (work.stored - work.flushed == StageInstanceListJobWork::kBlockEntries) {
        std::copy_n(work.blocks[work.currentBlock], StageInstanceListJobWork::kBlockEntries,
                    listEntries + work.flushed);
        work.flushed = work.stored;
        work.currentBlock ^= 1;
    }
}

void CInstanceWalk::Finish() {
    std::copy_n(work.blocks[work.currentBlock], work.stored - work.flushed, listEntries + work.flushed);
    work.flushed = work.stored;
    // The list counts every visible instance; the step's completion lowers it to the room.
    StageJobList* list = input.instanceList;
    list->count = work.total;
    if (list->publishedCount != nullptr) *list->publishedCount = work.total;
}

}  // namespace

// Both jobs run on a stage pool worker and write only their work record and their view's spans or list.
void BuildGridSpans(void* input, void* work) {
    const auto* job = static_cast<const StageGridSpanJobInput*>(input);
    auto* state = static_cast<StageGridSpanJobWork*>(work);
    state->input = job;
    const std::int32_t rows = std::min<std::int32_t>(job->gridRows, StageViewGrid::kMaxRows);
    if (rows == 0 || job->spans == nullptr) return;
    GroupPlanes(job->volume, &state->planes);
    const float halfCell = job->cellSize * 0.5f;
    const float middleY = (job->lowestY + job->highestY) * 0.5f;
    const float halfHeight = (job->highestY - job->lowestY) * 0.5f;
    const float width = job->cellSize * static_cast<float>(job->gridWidth);
    for (std::int32_t r = 0; r < rows; ++r) {
        const float middleZ = job->cellSize * static_cast<float>(r) + halfCell;
        float lo = 0.0f;
        float hi = width;
        for (std::int32_t g = 0; g < state->planes.groupCount; ++g) {
            const StagePlaneGroups::Group& group = state->planes.groups[g];
            for (int lane = 0; lane < 4; ++lane) {
                // The largest value of the plane over the row's slab at x = 0.
                const float reach = std::fabs(group.c[lane] * halfCell) + std::fabs(group.b[lane] * halfHeight);
                const float s = group.b[lane] * middleY + group.c[lane] * middleZ + group.d[lane] + reach;
                // s below 0 means even the slab's best point is outside, so the row is emptied.
                // Later planes only raise lo or lower hi, so it cannot open again.
                if (group.inverseA[lane] == 0.0f) {
                    if (s < 0.0f) lo = hi;
                    continue;
                }
                // The plane allows a * x + s >= 0: with a = 0.5 and s = -100, x must be at least
                // 200; a negative a gives an upper limit instead.
                const float x0 = -s * group.inverseA[lane];
                if (group.a[lane] > 0.0f)
                    lo = std::max(lo, x0);
                else
                    hi = std::min(hi, x0);
            }
        }
        StageGridSpan& span = state->rows[r];
        if (hi > lo) {
            // Rounds outwards so that partly covered cells count: cell size 100, lo 250 and hi 610
            // give first 2 and count 5, cells 2 to 6.
            const float first = std::floor(lo / job->cellSize);
            span.first = static_cast<std::uint16_t>(first);
            span.count = static_cast<std::uint16_t>(std::ceil(hi / job->cellSize) - first);
        } else {
            span.count = 0;
        }
    }
    std::copy_n(state->rows, rows, job->spans);
}

void BuildInstanceList(void* input, void* work) {
    const auto* job = static_cast<const StageInstanceListJobInput*>(input);
    auto* state = static_cast<StageInstanceListJobWork*>(work);
    state->input = job;
    // Without a list nothing is walked, and the work record's counters keep their earlier values.
    if (job->instanceList == nullptr) return;
    CInstanceWalk(*job, *state).Run();
}
