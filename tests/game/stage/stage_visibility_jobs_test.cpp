/*
 * Checks the grid-span and instance-list jobs by calling them directly on small hand-made stages
 * and comparing the results with slow, simple reference passes or with tabled answers. A camera
 * becomes a culling volume, the span job turns that volume into a run of columns per grid row, and
 * the list job walks the buckets in those spans to collect instances. The two jobs must get the
 * same volume and row count, which the bucket stage's Run takes care of. The last test goes
 * through the scene builder and its worker threads instead, so it has to wait for the lists before
 * reading them.
 */
#include "game/stage/stage_visibility_jobs.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/cloth_math.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"

namespace {

// The height range is shared by the span job's input and the reference boxes of the cells. If the
// two differed, the expected and computed spans would no longer describe the same boxes.
constexpr float kLowY = -50.0f;
constexpr float kHighY = 450.0f;
// With cells of 500 units the grid is 10000 units on a side, so x 5250 falls in column 10 and z
// 3250 in row 6. The tests place their objects by this division.
constexpr std::uint32_t kGridCells = 20;

// A level camera at the eye looking along (dx, 0, dz) (unit length), with the given half-width and
// half-height slopes, near and far distances; row vectors, clip w = the distance along the view.
zuno::S_CAMERA LevelCamera(zuno::S_VECTOR4 eye, float dx, float dz, float slopeX, float slopeY, float nearZ,
                           float farZ) {
    // Right is forward turned a quarter about y: looking along (0, 0, 1) gives (1, 0, 0). It has
    // unit length only if (dx, dz) has, and the slopes would be scaled wrongly otherwise.
    const float right[3] = {dz, 0.0f, -dx};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const float forward[3] = {dx, 0.0f, dz};
    const float at[3] = {eye.x, eye.y, eye.z};
    zuno::S_MATRIX44 view{};
    for (int r = 0; r < 3; ++r) {
        view.m[r][0] = right[r];
        view.m[r][1] = up[r];
        view.m[r][2] = forward[r];
        // The last row gathers minus the dot product of the eye with each axis over the three
        // passes, so the eye itself lands on the origin of view space.
        view.m[3][0] -= at[r] * right[r];
        view.m[3][1] -= at[r] * up[r];
        view.m[3][2] -= at[r] * forward[r];
    }
    view.m[3][3] = 1.0f;
    // Depth runs from 0 at the near plane to 1 at the far one: after the division by w it is q *
    // (z - nearZ) / z. For 64 and 5500, q is about 1.0118, which gives 0 at z 64 and 1 at z 5500.
    const float q = farZ / (farZ - nearZ);
    zuno::S_MATRIX44 projection{};
    // A point at x = slopeX * z gets clip x equal to w, which is the edge of the view. A larger
    // slope therefore means a wider view.
    projection.m[0][0] = 1.0f / slopeX;
    projection.m[1][1] = 1.0f / slopeY;
    projection.m[2][2] = q;
    projection.m[3][2] = -nearZ * q;
    projection.m[2][3] = 1.0f;
    zuno::S_CAMERA camera{};
    camera.eye = eye;
    camera.target = {eye.x + dx, eye.y, eye.z + dz, 1.0f};
    camera.viewProjection = zuno::MultiplyMatrix(view, projection);
    return camera;
}

// Whether no plane has all eight corners of the box outside it.
bool BoxTouchesVolume(const StageCullingVolume& volume, const float lo[3], const float hi[3]) {
    // Planes point inwards, so a negative value is outside. The test is conservative: a box near
    // an edge of the volume can be outside it and still have a corner inside each plane taken
    // singly. The jobs are held to this same answer, not to an exact intersection.
    for (std::uint32_t p = 0; p < volume.planeCount; ++p) {
        const float* plane = volume.planes[p];
        float best = -INFINITY;
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of the corner number choose high or low for x, y and z; corner 5 is
            // high x, low y, high z.
            const float x = (corner & 1) != 0 ? hi[0] : lo[0];
            const float y = (corner & 2) != 0 ? hi[1] : lo[1];
            const float z = (corner & 4) != 0 ? hi[2] : lo[2];
            best = std::max(best, plane[0] * x + plane[1] * y + plane[2] * z + plane[3]);
        }
        // A box that just touches a plane has a best value of 0 and still counts as inside.
        if (best < 0.0f) return false;
    }
    return true;
}

std::vector<StageGridSpan> RunGridSpans(const StageCullingVolume& volume, std::uint16_t rows) {
    // The filling has a large count, so a row the job failed to write cannot pass for an empty one
    // in the comparisons.
    std::vector<StageGridSpan> spans(rows, StageGridSpan{0xEEEE, 0xEEEE});
    StageGridSpanJobInput input{};
    // The volume is copied into the input, while the spans are written through a pointer to the
    // local vector, which is sized to the row count given to the job.
    input.volume = volume;
    input.gridWidth = kGridCells;
    input.gridRows = rows;
    input.cellSize = 500.0f;
    input.lowestY = kLowY;
    input.highestY = kHighY;
    input.spans = spans.data();
    auto work = std::make_unique<StageGridSpanJobWork>();
    BuildGridSpans(&input, work.get());
    return spans;
}

// The direction must have unit length, as LevelCamera uses it unscaled: 0.34 and 0.9404254 have
// squares that add up to 1.
struct SSpanCamera {
    const char* name;
    zuno::S_VECTOR4 eye;
    float dx;
    float dz;
};

// The turned camera makes the volume's sides cross the rows at a slant, so the first column and
// the count change from row to row in a way the straight view does not show.
TEST(StageGridSpans, EachRowSpansExactlyTheCellsTheVolumeTouches) {
    const SSpanCamera cameras[] = {
        {"along +z", {5130.0f, 300.0f, 2610.0f, 1.0f}, 0.0f, 1.0f},
        {"turned", {3070.0f, 700.0f, 1290.0f, 1.0f}, 0.34f, 0.9404254f},
    };
    for (const SSpanCamera& c : cameras) {
        SCOPED_TRACE(c.name);
        const zuno::S_CAMERA camera = LevelCamera(c.eye, c.dx, c.dz, 0.7f, 0.45f, 64.0f, 5500.0f);
        const StageCullingVolume volume = MakeStageCullingVolume(camera.viewProjection, 0);
        const std::vector<StageGridSpan> spans = RunGridSpans(volume, kGridCells);
        std::int32_t visibleRows = 0;
        for (std::uint32_t row = 0; row < kGridCells; ++row) {
            std::set<std::uint32_t> expected;
            for (std::uint32_t column = 0; column < kGridCells; ++column) {
                // The reference box of a cell reaches over the full height range, because the span
                // answers for whatever may stand in the cell and not just for its floor.
                const float lo[3] = {500.0f * column, kLowY, 500.0f * row};
                const float hi[3] = {500.0f * (column + 1), kHighY, 500.0f * (row + 1)};
                if (BoxTouchesVolume(volume, lo, hi)) expected.insert(column);
            }
            std::set<std::uint32_t> spanned;
            // A count of 0 gives the empty set whatever the first column holds. Comparing sets
            // catches a span that is too wide as well as one that is too narrow.
            for (std::uint32_t k = 0; k < spans[row].count; ++k) spanned.insert(spans[row].first + k);
            EXPECT_EQ(spanned, expected) << "row " << row;
            visibleRows += spans[row].count != 0 ? 1 : 0;
        }
        // These bounds keep the comparison from passing on a trivial view: at least 6 rows must be
        // seen and at least 3 of the 20 must not.
        EXPECT_GT(visibleRows, 5);
        EXPECT_LT(visibleRows, 18);
    }
}

TEST(StageGridSpans, RowsBehindTheEyeOrBeyondTheFarPlaneAreEmpty) {
    const zuno::S_CAMERA camera = LevelCamera({5130.0f, 300.0f, 2610.0f, 1.0f}, 0.0f, 1.0f, 0.7f, 0.45f, 64.0f, 5500.0f);
    const std::vector<StageGridSpan> spans = RunGridSpans(MakeStageCullingVolume(camera.viewProjection, 0), kGridCells);
    // The near plane lies at z 2674 and the far one at 8110.
    for (std::uint32_t row : {0u, 1u, 4u, 17u, 19u}) EXPECT_EQ(spans[row].count, 0) << row;
    // Rows 5 and 16 are the ones cut by the two planes: they cover z 2500 to 3000 and 8000 to
    // 8500. Their neighbours 4 and 17 end at 2500 and begin at 8500, so an error of one row at
    // either end shows.
    for (std::uint32_t row : {5u, 10u, 16u}) EXPECT_NE(spans[row].count, 0) << row;
}

// An instance seen in every view mode, its box of half size `half` centred at (x, y, z).
MapObjectInstance ShownInstance(float x, float y, float z, float half) {
    MapObjectInstance instance;
    instance.partMask = 0xFF;
    // View mode n needs bit n of the part mask and its own bit of the state flags. Setting them
    // all leaves position and distance as the grounds for dropping the instance.
    instance.stateFlags = CMapObject::kViewBits;
    for (int k = 0; k < 3; ++k) instance.boxHalfExtents[k] = half;
    // The matrix has no rotation or scale and keeps its translation in elements 12 to 14. The
    // reference pass relies on this when it takes the box as centre plus and minus the half size.
    instance.worldMatrix[0] = instance.worldMatrix[5] = instance.worldMatrix[10] = instance.worldMatrix[15] = 1.0f;
    instance.worldMatrix[12] = x;
    instance.worldMatrix[13] = y;
    instance.worldMatrix[14] = z;
    return instance;
}

// A stage of 20 x 20 map cells and 4 x 4 navigation cells with its buckets made by hand, so that each test
// says where its instances are listed.
class CBucketStage {
public:
    // The shifts give the stride of a row in the flat cell arrays: 32 slots for the map cells and
    // 4 for the navigation cells. Map cell (10, 6) is slot 10 + 6 * 32 = 202, and slots for
    // columns 20 to 31 stay empty.
    static constexpr std::uint32_t kFineShift = 5;
    static constexpr std::uint32_t kCoarseShift = 2;
    static constexpr std::uint32_t kFineCells = kGridCells << kFineShift;
    static constexpr std::uint32_t kCoarseCells = 4 << kCoarseShift;

    CBucketStage() : fineCells(kFineCells), coarseCells(kCoarseCells), fineHeads(kFineCells), coarseHeads(kCoarseCells) {
        // The link lists hold raw pointers into the pool, so it must not reallocate. A test may
        // link at most 4096 nodes in one stage; the random test needs no more than 400.
        pool.reserve(4096);
        // One mask per navigation cell. Zero stands for no area, so cells are not hidden by area
        // unless a test sets masks.
        masks.assign(16, 0);
    }

    std::uint16_t Add(float x, float y, float z, float half = 60.0f) {
        instances.push_back(ShownInstance(x, y, z, half));
        return static_cast<std::uint16_t>(instances.size() - 1);
    }
    // Static lists of the map cell, of the navigation cell.
    void InCell(std::uint16_t index, std::uint32_t column, std::uint32_t row) {
        // The index is not checked against the instances, which lets a test list one that does not
        // exist.
        fineCells[column + (row << kFineShift)].push_back(index);
    }
    void InNavCell(std::uint16_t index, std::uint32_t column, std::uint32_t row) {
        coarseCells[column + (row << kCoarseShift)].push_back(index);
    }
    // Link lists of the map cell, of the navigation cell, and the global one.
    void LinkCell(std::uint32_t index, std::uint32_t column, std::uint32_t row) {
        Push(&fineHeads[column + (row << kFineShift)], index);
    }
    void LinkNavCell(std::uint32_t index, std::uint32_t column, std::uint32_t row) {
        Push(&coarseHeads[column + (row << kCoarseShift)], index);
    }
    void LinkGlobal(std::uint32_t index) { Push(&overflow, index); }
    // The footprint a map object table gives an object covering the map cells [x0, x1) x [z0, z1).
    void Register(std::uint16_t index, std::uint32_t x0, std::uint32_t z0, std::uint32_t x1, std::uint32_t z1) {
        for (std::uint32_t z = z0; z < z1; ++z)
            for (std::uint32_t x = x0; x < x1; ++x) InCell(index, x, z);
        // A navigation cell is 5 x 5 map cells. The start is rounded down and the end up, so map
        // columns [4, 6) give 4 / 5 = 0 and (6 + 4) / 5 = 2, that is navigation columns 0 and 1.
        for (std::uint32_t z = z0 / 5; z < (z1 + 4) / 5; ++z)
            for (std::uint32_t x = x0 / 5; x < (x1 + 4) / 5; ++x) InNavCell(index, x, z);
    }
    void SetAreaMask(std::uint32_t column, std::uint32_t row, std::uint16_t mask) { masks[column + 4 * row] = mask; }

    // The result points into this object's own vectors. Adding instances, entries or links, or
    // exporting again, can make an earlier export stale, so Run makes a fresh one for its job.
    MapObjectGridExport Export() {
        auto flatten = [](const std::vector<std::vector<std::uint16_t>>& cells, std::vector<std::uint16_t>* entries,
                          std::vector<const std::uint16_t*>* starts) {
            entries->clear();
            for (const auto& cell : cells) entries->insert(entries->end(), cell.begin(), cell.end());
            // The extra entry keeps the array from being empty, so its data pointer is usable even
            // when no cell lists anything. It lies behind the last start and belongs to no cell.
            entries->push_back(0);
            starts->clear();
            std::size_t at = 0;
            for (const auto& cell : cells) {
                // Starts are taken after the entries are complete, since growth would move them.
                // Cells of 2, 0 and 1 entries start at 0, 2 and 2, and the closing start is 3; a
                // cell's list ends where the next begins.
                starts->push_back(entries->data() + at);
                at += cell.size();
            }
            starts->push_back(entries->data() + at);
        };
        flatten(fineCells, &fineEntries, &fineStarts);
        flatten(coarseCells, &coarseEntries, &coarseStarts);
        MapObjectGridExport out;
        out.fineCellStart = fineStarts.data();
        out.fineEntries = fineEntries.data();
        out.coarseCellStart = coarseStarts.data();
        out.coarseEntries = coarseEntries.data();
        out.fineDynamicHeads = fineHeads.data();
        out.coarseDynamicHeads = coarseHeads.data();
        out.overflowHead = overflow;
        out.nodePool = pool.data();
        // This is the number of nodes in use, not the reserved 4096, so a link that points
        // elsewhere can be told from a real one.
        out.nodeCapacity = static_cast<std::uint32_t>(pool.size());
        out.coarseWidth = 4;
        out.coarseHeight = 4;
        out.coarseShift = kCoarseShift;
        out.fineShift = kFineShift;
        out.viewRange = fadeOffset;
        out.fineCellCount = kFineCells;
        out.coarseCellCount = kCoarseCells;
        out.instances = instances.data();
        out.instanceCount = static_cast<std::uint32_t>(instances.size());
        return out;
    }

    // The instance list of a view from the camera over the first `rows` rows; `count` takes the list's count.
    std::vector<StageInstanceEntry> Run(const zuno::S_CAMERA& camera, std::int32_t* count = nullptr,
                                        std::int32_t capacity = 4096, std::uint16_t rows = kGridCells) {
        const StageCullingVolume volume = MakeStageCullingVolume(camera.viewProjection, 0);
        const std::vector<StageGridSpan> spans = RunGridSpans(volume, rows);
        std::vector<StageInstanceEntry> entries(static_cast<std::size_t>(capacity));
        StageJobList list = {capacity, -1, nullptr, entries.data()};
        // The published count is directed at the list's own count, which is what is read once the
        // job returns.
        list.publishedCount = &list.count;
        auto input = std::make_unique<StageInstanceListJobInput>();
        input->viewProjection = camera.viewProjection;
        input->eye = camera.eye;
        input->buckets = Export();
        input->gridRows = rows;
        input->viewMode = viewMode;
        input->areaMasks = masks.data();
        input->areaMaskWidth = 4;
        input->areaMaskHeight = 4;
        input->instanceList = &list;
        input->spans = spans.data();
        input->volume = volume;
        input->distanceScale = 1.0f;
        input->distanceBias = distanceBias;
        auto work = std::make_unique<StageInstanceListJobWork>();
        BuildInstanceList(input.get(), work.get());
        if (count != nullptr) *count = list.count;
        // The count goes on past the capacity when the list is full, so the smaller of the two is
        // the number of entries that were stored.
        entries.resize(static_cast<std::size_t>(std::min(list.count, capacity)));
        return entries;
    }

    std::vector<MapObjectInstance> instances;
    std::vector<std::uint16_t> masks;
    std::vector<MapObjectDynamicNode> pool;
    MapObjectDynamicNode* overflow = nullptr;
    std::uint8_t viewMode = 0;
    float fadeOffset = 0.0f;
    float distanceBias = 0.0f;

private:
    void Push(MapObjectDynamicNode** head, std::uint32_t index) {
        // The new node takes the old head before the head moves on to it, so a list is walked from
        // the newest link to the oldest.
        pool.push_back({*head, index});
        *head = &pool.back();
    }

    std::vector<std::vector<std::uint16_t>> fineCells;
    std::vector<std::vector<std::uint16_t>> coarseCells;
    std::vector<MapObjectDynamicNode*> fineHeads;
    std::vector<MapObjectDynamicNode*> coarseHeads;
    std::vector<std::uint16_t> fineEntries;
    std::vector<std::uint16_t> coarseEntries;
    std::vector<const std::uint16_t*> fineStarts;
    std::vector<const std::uint16_t*> coarseStarts;
};

std::vector<std::uint16_t> Indices(const std::vector<StageInstanceEntry>& entries) {
    std::vector<std::uint16_t> out;
    for (const StageInstanceEntry& entry : entries) out.push_back(entry.instanceIndex);
    return out;
}

// Eye over the middle of the grid's near half, looking along +z at a wide angle.
zuno::S_CAMERA WideCamera() {
    return LevelCamera({5130.0f, 300.0f, 1210.0f, 1.0f}, 0.0f, 1.0f, 1.1f, 0.6f, 64.0f, 6500.0f);
}

TEST(StageInstanceList, TheListHoldsEveryInstanceABruteForcePassSees) {
    // Rows 20 walk four whole groups of five; rows 17 leave two rows for the remainder.
    for (const std::uint16_t rows : {std::uint16_t{20}, std::uint16_t{17}}) {
        SCOPED_TRACE(rows);
        CBucketStage stage;
        // Seeding with the row count gives each of the two runs its own fixed scene, so a failure
        // can be repeated.
        std::mt19937 random(rows);
        // The margin of 300 exceeds the largest half size of 240, so boxes stay within the grid
        // and the cell numbers below are never taken from negative positions.
        std::uniform_real_distribution<float> across(300.0f, 500.0f * kGridCells - 300.0f);
        std::uniform_real_distribution<float> along(300.0f, 500.0f * rows - 300.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int k = 0; k < 400; ++k) {
            const float x = across(random);
            const float z = along(random);
            // Boxes stay inside the map objects' height range, as the stage's do.
            const float half = k % 3 == 0 ? 240.0f : 60.0f;
            // A half size of 240 leaves y between 190 and 210, one of 60 between 10 and 390. A box
            // outside the range could be seen by the reference pass while its cells, tested at the
            // range's height, are not spanned.
            const float y = kLowY + half + unit(random) * (kHighY - kLowY - 2.0f * half);
            const std::uint16_t index = stage.Add(x, y, z, half);
            const auto cell = [](float at) { return static_cast<std::uint32_t>(at / 500.0f); };
            const std::uint32_t x0 = cell(x - half);
            const std::uint32_t z0 = cell(z - half);
            // Ends are exclusive: x 980 with half size 60 reaches from 920 to 1040, cells 1 and 2,
            // so the range is [1, 3).
            const std::uint32_t x1 = cell(x + half) + 1;
            const std::uint32_t z1 = std::min<std::uint32_t>(cell(z + half) + 1, rows);
            // Footprints in the static lists; every fourth object is loose, in the cells' link lists.
            if (k % 4 != 0) {
                stage.Register(index, x0, z0, x1, z1);
            } else {
                for (std::uint32_t zc = z0; zc < z1; ++zc)
                    for (std::uint32_t xc = x0; xc < x1; ++xc) stage.LinkCell(index, xc, zc);
            }
        }
        const zuno::S_CAMERA camera = WideCamera();
        const StageCullingVolume volume = MakeStageCullingVolume(camera.viewProjection, 0);
        std::set<std::uint16_t> expected;
        for (std::size_t i = 0; i < stage.instances.size(); ++i) {
            const float* at = stage.instances[i].worldMatrix + 12;
            const float half = stage.instances[i].boxHalfExtents[0];
            const float lo[3] = {at[0] - half, at[1] - half, at[2] - half};
            const float hi[3] = {at[0] + half, at[1] + half, at[2] + half};
            // The reference pass ignores the buckets altogether, so an object missed because of a
            // wrong cell or group walk shows up as a difference.
            if (BoxTouchesVolume(volume, lo, hi)) expected.insert(static_cast<std::uint16_t>(i));
        }
        std::int32_t count = 0;
        const std::vector<std::uint16_t> listed = Indices(stage.Run(camera, &count, 4096, rows));
        EXPECT_EQ(static_cast<std::size_t>(count), listed.size());
        EXPECT_EQ(std::set<std::uint16_t>(listed.begin(), listed.end()).size(), listed.size()) << "listed twice";
        EXPECT_EQ(std::set<std::uint16_t>(listed.begin(), listed.end()), expected);
        // Of the 400 instances a fair share must be seen and a fair share culled, or the equality
        // above would prove little.
        EXPECT_GT(expected.size(), 40u);
        EXPECT_LT(expected.size(), 300u);
    }
}

TEST(StageInstanceList, AnInstanceInSeveralBucketsIsListedOnce) {
    CBucketStage stage;
    const std::uint16_t index = stage.Add(5250.0f, 100.0f, 3250.0f);
    // The object is put in six lists: two map cells, a navigation cell, one link list of either
    // kind and the global one. A count of 1 shows that repeats are dropped across kinds of list
    // and not just within one.
    stage.InCell(index, 10, 6);
    stage.InCell(index, 11, 6);
    stage.InNavCell(index, 2, 1);
    stage.LinkCell(index, 10, 6);
    stage.LinkNavCell(index, 2, 1);
    stage.LinkGlobal(index);
    std::int32_t count = 0;
    const std::vector<StageInstanceEntry> entries = stage.Run(WideCamera(), &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Indices(entries), std::vector<std::uint16_t>{index});
}

struct SAreaCase {
    const char* name;
    std::uint16_t eyeCellMask;
    std::uint16_t objectCellMask;
    bool listed;
};

// The eye's mask also counts with its high byte: 0x0401 sees an object cell of 0x0004 through the
// 0x04 there, though its low byte shares no bit with it. An object cell with mask 0 is seen from
// anywhere.
TEST(StageInstanceList, NavigationCellsWhoseAreaTheEyesCellCannotSeeAreSkipped) {
    const SAreaCase cases[] = {
        {"no area", 0x0001, 0x0000, true},
        {"another area", 0x0001, 0x0004, false},
        {"the same area", 0x0004, 0x0004, true},
        {"a further area of the eye's cell", 0x0401, 0x0004, true},
        {"a further area of the object's cell counts not", 0x0001, 0x0404, false},
    };
    for (const SAreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBucketStage stage;
        // The eye at x -100 stands in navigation column 0.
        const zuno::S_CAMERA camera = LevelCamera({-100.0f, 300.0f, 1210.0f, 1.0f}, 0.0f, 1.0f, 0.8f, 0.6f, 64.0f, 6500.0f);
        stage.SetAreaMask(0, 0, c.eyeCellMask);
        // The neighbouring cell would see the object's area. If the eye's position left of the
        // grid were resolved to column 1, the case of another area would wrongly list both
        // objects.
        stage.SetAreaMask(1, 0, 0x00FF);
        stage.SetAreaMask(0, 1, c.objectCellMask);
        const std::uint16_t inCellList = stage.Add(750.0f, 100.0f, 3250.0f);
        // Map cell (1, 6) lies in navigation cell (0, 1), the one the second object is linked to.
        // The one mask therefore decides over both kinds of list, and the two objects appear or
        // vanish together.
        stage.LinkCell(inCellList, 1, 6);
        const std::uint16_t inNavList = stage.Add(1250.0f, 100.0f, 4250.0f);
        stage.LinkNavCell(inNavList, 0, 1);
        const std::vector<std::uint16_t> listed = Indices(stage.Run(camera));
        EXPECT_EQ(listed.size(), c.listed ? 2u : 0u);
    }
}

struct SFadeCase {
    float fadeStart;
    float fadeEnd;
    float offset;
    float distance;
    float alpha;  // 0: not listed
};

// The offset moves both distances outwards, and alpha falls evenly between them: 1000 and 3000
// with offset 10000 become 11000 and 13000, so 12000 gives 0.5. An end of 0 means no fading, and
// an instance whose alpha reaches 0 is left out.
TEST(StageInstanceList, InstancesFadeOutBetweenTheirTwoDistances) {
    const SFadeCase cases[] = {
        {1000.0f, 3000.0f, 0.0f, 2000.0f, 0.5f},   {1000.0f, 3000.0f, 0.0f, 500.0f, 1.0f},
        {1000.0f, 3000.0f, 0.0f, 2999.0f, 0.0005f}, {1000.0f, 3000.0f, 0.0f, 3000.0f, 0.0f},
        {1000.0f, 0.0f, 0.0f, 90000.0f, 1.0f},     {5000.0f, 20000.0f, 70000.0f, 60000.0f, 1.0f},
        {1000.0f, 3000.0f, 10000.0f, 12000.0f, 0.5f},
    };
    for (const SFadeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fadeStart << " " << c.fadeEnd << " " << c.offset << " " << c.distance);
        CBucketStage stage;
        stage.fadeOffset = c.offset;
        // The instance stands 1000 ahead of the eye; the bias makes up the rest of the distance.
        stage.distanceBias = c.distance - 1000.0f;
        // The distance is measured along the view and not straight to the object, which also
        // stands 120 to the side and 200 below the eye: the straight line would be about 1027, and
        // the exact comparison below would fail.
        const std::uint16_t index = stage.Add(5250.0f, 100.0f, 2210.0f);
        stage.instances[index].rangeA = c.fadeStart;
        stage.instances[index].rangeB = c.fadeEnd;
        stage.Register(index, 10, 4, 11, 5);
        const std::vector<StageInstanceEntry> entries = stage.Run(WideCamera());
        if (c.alpha == 0.0f) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NEAR(entries[0].alpha, c.alpha, 1e-6f);
        EXPECT_EQ(entries[0].weight, entries[0].alpha);
        EXPECT_EQ(entries[0].distance, c.distance);
        EXPECT_EQ(entries[0].colour[0], 1.0f);
        EXPECT_EQ(entries[0].shadowCaster, 0);
    }
}

struct SModeCase {
    const char* name;
    std::uint8_t viewMode;
    std::uint8_t partMask;
    std::uint32_t stateFlags;
    bool listed;
};

// Mode n takes bit n of the part mask and bit n + 4 of the state flags. Mode 2 fails with mask
// 0xFB, which lacks 0x04, and mode 1 with flags 0xD0, which lack 0x20. The kind filter bit hides
// an instance that passes both.
TEST(StageInstanceList, OnlyInstancesShownInTheViewModeAreListed) {
    const SModeCase cases[] = {
        {"mode 0", 0, 0x01, 0x10, true},
        {"mode 2", 2, 0x04, 0x40, true},
        {"mode not enabled", 2, 0xFB, 0xF0, false},
        {"not visible in the mode", 1, 0xFF, 0xD0, false},
        {"kind filtered", 0, 0xFF, 0x10 | CMapObject::kKindFilterBit, false},
    };
    for (const SModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBucketStage stage;
        stage.viewMode = c.viewMode;
        const std::uint16_t index = stage.Add(5250.0f, 100.0f, 3250.0f);
        stage.instances[index].partMask = c.partMask;
        stage.instances[index].stateFlags = c.stateFlags;
        stage.Register(index, 10, 6, 11, 7);
        EXPECT_EQ(stage.Run(WideCamera()).size(), c.listed ? 1u : 0u);
    }
}

TEST(StageInstanceList, IndicesAndLinksBeyondTheTablesAreSkipped) {
    CBucketStage stage;
    const std::uint16_t good = stage.Add(5250.0f, 100.0f, 3250.0f);
    stage.Register(good, 10, 6, 11, 7);
    // Two instances exist when the job runs, so 7 is just past the table and 40000 far past it.
    // The valid index in the same cell must still be listed.
    stage.Register(7, 10, 6, 11, 7);
    stage.Register(40000, 10, 6, 11, 7);
    stage.LinkCell(20000, 10, 6);
    stage.LinkGlobal(good);
    // A link outside the node pool ends its list.
    const std::uint16_t onlyStray = stage.Add(5250.0f, 100.0f, 3750.0f);
    MapObjectDynamicNode stray = {nullptr, onlyStray};
    // This replaces the global list's head, so the node linked just before is no longer reached.
    // The stray node's instance is in view and in no other list, and would appear if the link were
    // followed.
    stage.overflow = &stray;
    std::int32_t count = 0;
    EXPECT_EQ(Indices(stage.Run(WideCamera(), &count)), std::vector<std::uint16_t>{good});
    EXPECT_EQ(count, 1);
}

TEST(StageInstanceList, AFullListKeepsTheFirstInstancesAndCountsThemAll) {
    CBucketStage stage;
    // Spread over the instance blocks: more than one block is flushed before the list is full.
    for (int k = 0; k < 5000; ++k) stage.Register(stage.Add(5250.0f, 100.0f, 3250.0f, 10.0f), 10, 6, 11, 7);
    std::int32_t count = 0;
    const std::vector<StageInstanceEntry> entries = stage.Run(WideCamera(), &count, 4500);
    // The count tells how many instances were seen, so the 500 that did not fit can be noticed.
    EXPECT_EQ(count, 5000);
    ASSERT_EQ(entries.size(), 4500u);
    for (std::uint16_t k = 0; k < 4500; ++k) ASSERT_EQ(entries[k].instanceIndex, k);
}

// The step-4 start over a map object table and a view grid, run by the stage's own job system.
class StageVisibilityStepTest : public CEngineFixture {};

// Covers the path the direct tests leave out: the builder makes the jobs' inputs from the context,
// the table and the camera, and the list arrives in the material queue.
TEST_F(StageVisibilityStepTest, TheBuilderListsTheTablesVisibleInstances) {
    CFailingAllocator heap{4 << 20};
    CAreaGrid cells;
    cells.width = kGridCells;
    cells.height = kGridCells;
    CStageManager manager;
    manager.areaGrid = &cells;
    manager.mapObjectHeightRange[0] = kLowY;
    manager.mapObjectHeightRange[1] = kHighY;
    CMapObject seen;
    CMapObject behind;
    CMapObjectTable* table = CreateTestMapObjectTable(&heap, {&seen, &behind});
    ASSERT_NE(table, nullptr);
    // The first ahead of the eye, the second behind it.
    std::vector<MapObjectInstance> instances = {ShownInstance(5250.0f, 100.0f, 3250.0f, 50.0f),
                                                ShownInstance(5250.0f, 100.0f, 250.0f, 50.0f)};
    table->instances = instances.data();
    STestFineGrid fine;
    BuildTestFineGrid(table, 5, kGridCells, {{10, 6, 10, 6}, {10, 0, 10, 0}}, &fine);
    // The navigation cells' lists: object 0 in cell (2, 1), object 1 in cell (2, 0).
    std::uint16_t coarseEntries[2] = {1, 0};
    std::uint16_t* coarseStarts[17];
    // Seventeen starts bound sixteen cells. Slot 2, cell (2, 0), spans entry 0 and so holds object
    // 1; slot 6, cell (2, 1), spans entry 1 and holds object 0. In the other slots start and end
    // are equal.
    for (int slot = 0; slot <= 16; ++slot) coarseStarts[slot] = coarseEntries + (slot > 2) + (slot > 6);
    table->coarseCellStart = coarseStarts;
    table->coarseEntries = coarseEntries;
    table->coarseWidth = table->coarseHeight = 4;
    table->coarseShift = 2;
    table->coarseCellCount = 16;

    StageRenderContext context;
    context.jobSystem = CStageJobSystem::Create(&heap);
    context.viewGrid = StageViewGrid::Create(&heap, &manager);
    context.materialQueue = CStageMaterialQueue::Create(64, 64, 64, &heap);
    context.mapObjectTable = table;
    CStageSceneBuilder* builder = CStageSceneBuilder::Create(&heap);
    ASSERT_NE(context.jobSystem, nullptr);
    ASSERT_NE(context.viewGrid, nullptr);
    ASSERT_NE(context.materialQueue, nullptr);
    ASSERT_NE(builder, nullptr);
    // The frame is kicked before its camera and light are known. They have to be set before the
    // inputs are declared complete, and the list may be read only after the wait, as workers fill
    // it.
    ASSERT_EQ(builder->Kick(&context, 1), 1);
    builder->SetViewCamera(0, WideCamera());
    builder->SetViewLight(0, StageViewLight{});
    builder->SetFrameInputsComplete();
    builder->WaitForDrawLists();
    builder->FinishFrame();
    const StageJobList& list = context.materialQueue->instanceList;
    // The second object, at z 250, is behind the eye at z 1210, which leaves object 0.
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(context.materialQueue->Instances()[0].instanceIndex, 0);

    // The builder goes first, as it was kicked with the context that points to the others, and the
    // job system goes last.
    CStageSceneBuilder::Destroy(builder);
    context.materialQueue->Release();
    context.viewGrid->Release();
    context.jobSystem->Release();
    // The instances and the navigation cell arrays are locals of this test, so the table must let
    // go of them before it is released.
    table->instances = nullptr;
    table->fineCellStart = nullptr;
    table->coarseCellStart = nullptr;
    table->coarseEntries = nullptr;
    ReleaseTestMapObjectTable(table);
    // The grid is a local too, and is detached before the manager is destroyed.
    manager.areaGrid = nullptr;
}

}  // namespace
