/*
 * Runs the grid side of a swept collision and sets the order in which walls and map objects are
 * tested. An Init call loads the record, CollectCells gathers the cells near the motion, and each
 * wall test that meets a contact passes it to RecordHit, whose stored fraction the later tests
 * compare against. Run ends by checking a slide response with nested sweeps, while the mover,
 * probe, path and camera entries run shorter sequences on the same record. An Init call must come
 * first, and CollectCells before the wall tests, because they read only the collected cells.
 */
#include "game/stage/sweep_query.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "game/stage/field_grid.h"
#include "game/stage/field_grid_flags.h"
#include "game/stage/stage_shape_library.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

// The reciprocal of kCellUnits; the two must change together, since positions are divided into
// cells with one and rebuilt from cells with the other.
constexpr float kCellScale = 0.002f;
constexpr float kCellUnits = 500.0f;
constexpr float kStaticLimit = 0.01f;
constexpr float kCollectMargin = 3.0f;
constexpr float kWallWidening = 3.1f;
// One cell edge plus kPlaneSlack at both ends: FaceTest measures its lateral value from 0.1 before
// the edge, so 500 + 2 x 0.1 is the far limit.
constexpr float kWallSpan = 500.2f;
constexpr float kPlaneSlack = 0.1f;
constexpr float kInsideDepth = -0.2f;
constexpr float kTiny = 0.0000119f;
constexpr float kDiagonal = 0.70710677f;
// One over 1,250, the longest segment SweepPath may use.
constexpr float kSegmentFactor = 0.0008f;
constexpr float kPathRaise = 50.0f;
constexpr float kCameraScaleGrowth = 10.0f;
constexpr std::uint8_t kRestricted = 1;
constexpr std::uint8_t kCellFlagStartBit = 0x4;
constexpr std::uint8_t kCellFlagWallBit = 0x8;

// Direction k's outward normal in x and z.
constexpr float kNormals[8][2] = {{1.0f, 0.0f},        {kDiagonal, -kDiagonal}, {0.0f, -1.0f},
                                  {-kDiagonal, -kDiagonal}, {-1.0f, 0.0f},       {-kDiagonal, kDiagonal},
                                  {0.0f, 1.0f},        {kDiagonal, kDiagonal}};

// Box layout: minX, minY, minZ, spare, maxX, maxY, maxZ, spare.
enum : int { kMinX = 0, kMinZ = 2, kMaxX = 4, kMaxZ = 6 };

// floor(coordinate x 0.002) as a cell coordinate; -1 (outside) for what lies on no cell.
std::int32_t FloorCell(float coordinate) {
    const float cell = std::floor(coordinate * kCellScale);
    // Both comparisons fail for NaN, so it also becomes -1, and the cast sees only values that
    // fit. A coordinate of 1249 gives 2.498 and cell 2; a coordinate of -1 floors to cell -1.
    return cell >= -1.0f && cell <= 65536.0f ? static_cast<std::int32_t>(cell) : -1;
}

bool IsFinite(const zuno::S_VECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Clamps before the cast so that a huge coordinate cannot overflow the integer, then clamps into
// the grid. Unlike FloorCell it moves an outside position onto the border cell. The size must be
// at least 1, or the upper bound falls below the lower one.
std::int32_t CellIndex(float coordinate, std::int32_t size) {
    return std::clamp(static_cast<std::int32_t>(std::clamp(coordinate * kCellScale, -1.0f, 65536.0f)), 0, size - 1);
}

}  // namespace

// ---- set-up ----

void SweepQuery::Init(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to) {
    start = *from;
    end = *to;
    // The record keeps the caller's pointers beside its own copies, so both points must outlive
    // it. Later changes to the caller's points do not reach start and end, a difference SweepPath
    // relies on.
    startSource = from;
    endSource = to;
    radius = sweepRadius;
    height = 0.0f;
    unit = nullptr;
    mover = nullptr;
    ignoredObject = nullptr;
    extra = 0;
    passFlagged = 0;
    visitedBits = nullptr;
    mode = 0;
    spanX = spanZ = 0.0f;
    box = expandedBox = nullptr;
    cellCount = 0;
    cellRect[0] = cellRect[1] = cellRect[2] = cellRect[3] = 0;
    // The outputs, and delta from the points.
    ClearOutputs();
}

void SweepQuery::InitBasic(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to) {
    Init(sweepRadius, from, to);
}

void SweepQuery::InitUnit(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to,
                          float sweepHeight, CUnit* sweepUnit, std::uint8_t passFlaggedParts) {
    // Init zeroes height, unit and passFlagged, so the specific fields have to be set after it.
    // The same holds for the other Init variants.
    Init(sweepRadius, from, to);
    height = sweepHeight;
    unit = sweepUnit;
    passFlagged = passFlaggedParts;
}

void SweepQuery::InitMover(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to,
                           float sweepHeight, CAttackInstance* sweepMover) {
    Init(sweepRadius, from, to);
    height = sweepHeight;
    mover = sweepMover;
}

void SweepQuery::InitObject(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to,
                            CMapObject* movingObject) {
    Init(sweepRadius, from, to);
    height = sweepRadius;
    ignoredObject = movingObject;
}

// Prepares the record for another sweep of the same points. Mode, extra, the collected cells and
// visitedBits are left alone, so callers set those themselves. A fraction of 1 stands for a motion
// with no contact yet.
void SweepQuery::ClearOutputs() {
    result = 0;
    ceilingY = 0.0f;
    response = {};
    responseNormal = {};
    hitObject = nullptr;
    hitPart = 0;
    contactObject = nullptr;
    fraction = 1.0f;
    delta = {end.x - start.x, end.y - start.y, end.z - start.z, end.w - start.w};
    deltaLength2 = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
}

bool SweepQuery::HasFiniteInput() const {
    return IsFinite(start) && IsFinite(end) && std::isfinite(radius) && std::isfinite(height);
}

// Compares the squared horizontal length, so anything shorter than 0.1 units counts as static. A
// purely vertical motion is static too, whatever its height.
bool SweepQuery::IsStatic() const {
    return delta.x * delta.x + delta.z * delta.z < kStaticLimit;
}

// ---- cells ----

void SweepQuery::CollectCells() {
    cellCount = 0;
    const FieldGrid* grid = GetFieldGrid();
    // An empty grid has no cell to clamp into.
    if (grid->cells == nullptr || grid->width == 0 || grid->height == 0) return;
    // The rectangle around both end points grows by the radius and a margin, so walls of
    // neighbouring cells within reach are collected as well.
    const float margin = radius + kCollectMargin;
    const std::int32_t x0 = CellIndex(std::min(start.x, end.x) - margin, grid->width);
    const std::int32_t x1 = CellIndex(std::max(start.x, end.x) + margin, grid->width);
    const std::int32_t z0 = CellIndex(std::min(start.z, end.z) - margin, grid->height);
    const std::int32_t z1 = CellIndex(std::max(start.z, end.z) + margin, grid->height);
    cellRect[0] = static_cast<std::uint8_t>(x0);
    cellRect[1] = static_cast<std::uint8_t>(z0);
    cellRect[2] = static_cast<std::uint8_t>(x1);
    cellRect[3] = static_cast<std::uint8_t>(z1);
    // These start flags are added to mode, so callers must assign mode before collecting; an
    // assignment afterwards would drop them.
    if (unit != nullptr && !unit->IsPlayerControlled()) {
        if (const std::uint8_t* cell = grid->CellAt(FloorCell(start.x), FloorCell(start.z))) {
            // Only a restricted cell has a blocked part.
            if (cell[3] == kRestricted && IsPointBlockedInCell(start) != 0) mode |= kModeStartBlocked;
            if ((cell[1] & kCellFlagStartBit) != 0) mode |= kModeStartFlaggedCell;
        }
    }
    for (std::int32_t z = z0; z <= z1; ++z) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            const std::uint8_t* cell = grid->CellAt(x, z);
            // Only these four bytes decide whether a cell is kept; the byte copied into wallsC
            // does not keep a cell by itself.
            if (cell == nullptr || (cell[4] | cell[5] | cell[6] | cell[7]) == 0) continue;
            if (cellCount == kMaxCells) return;
            SweepCell& entry = cells[cellCount++];
            entry = {cell[4], cell[5], cell[6], cell[7], static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z),
                     cell[1], cell[2], {}};
            // A unit allowed through a restricted cell loses three wall sets here, while
            // staticObjects and wallsC stay. The entry is kept, so later steps still see the cell
            // as collected.
            if (unit != nullptr && cell[3] == kRestricted && CanUnitPassCellWalls(cell[3], unit) != 0) {
                entry.wallsA = 0;
                entry.shapeBits = 0;
                entry.wallsB = 0;
            }
        }
    }
}

// ---- walls ----

zuno::S_VECTOR4 SweepQuery::DirectionNormal(std::uint32_t g) {
    return {kNormals[g & 7][0], 0.0f, kNormals[g & 7][1], 0.0f};
}

// Stores a contact and the stopping point for it, overwriting any former one. It does not compare
// fractions itself: the caller must already have rejected a contact later than the stored one.
void SweepQuery::RecordHit(float contactFraction, std::uint32_t normalIndex) {
    result |= kContact;
    responseNormal = DirectionNormal(normalIndex);
    const float nx = responseNormal.x;
    const float nz = responseNormal.z;
    if (deltaLength2 <= kStaticLimit) deltaLength2 = 1.0f;
    const float s = delta.x * nx + delta.z * nz;
    // s is the motion along the outward normal, negative when approaching. Adding 0.1 / s pulls
    // the stop back 0.1 units from the plane: with a motion of 100 units straight at a face and a
    // contact at 0.5, s is -100 and c becomes 0.499. If nothing positive is left, the shape stays
    // at its start with fraction 0.
    const float c = s < -kTiny ? contactFraction + kPlaneSlack / s : 0.0f;
    if (s < -kTiny && c > 0.0f) {
        fraction = std::min(c, 1.0f);
        response = {start.x + delta.x * c, start.y + delta.y * c, start.z + delta.z * c, start.w};
        // The point stops short of the plane, never outside the motion.
        response.x = std::clamp(response.x, std::min(start.x, end.x), std::max(start.x, end.x));
        response.z = std::clamp(response.z, std::min(start.z, end.z), std::max(start.z, end.z));
        return;
    }
    fraction = 0.0f;
    response = start;
}

// Tests one axis-aligned face, moved outward by r so that the shape can be treated as a point.
// spanX and spanZ must hold the face lengths plus the slack before the call. The negated
// comparisons also reject NaN.
bool SweepQuery::FaceTest(std::uint32_t k, const float* b, const float* e, float r) {
    const float sx = start.x;
    const float sz = start.z;
    const float dx = delta.x;
    const float dz = delta.z;
    float q = 0.0f;
    float c = 0.0f;
    float lateral = 0.0f;
    float span = 0.0f;
    bool inside = false;
    switch (k) {
        case 0:
            // q is the signed distance from the start to the widened plane. For cell 0 with r =
            // 33.1 the plane is at 533.1; from x = 600 with dx = -100, q is -66.9 and c is 0.669,
            // and RecordHit then stops at 533.2. A start between the widened and the real face
            // gives a negative quotient, raised to 0.
            q = e[kMaxX] - sx;
            if (!(dx < 0.0f) || !(dx - kPlaneSlack <= q)) return false;
            c = std::max(0.0f, q / dx);
            lateral = sz + dz * c - (b[kMinZ] - kPlaneSlack);
            span = spanZ;
            inside = q > r;
            break;
        case 4:
            q = e[kMinX] - sx;
            if (!(dx > 0.0f) || !(q <= dx + kPlaneSlack)) return false;
            c = std::max(0.0f, q / dx);
            lateral = sz + dz * c - (b[kMinZ] - kPlaneSlack);
            span = spanZ;
            inside = q < -r;
            break;
        case 6:
            q = e[kMaxZ] - sz;
            if (!(dz < 0.0f) || !(dz - kPlaneSlack <= q)) return false;
            c = std::max(0.0f, q / dz);
            lateral = sx + dx * c - (b[kMinX] - kPlaneSlack);
            span = spanX;
            inside = q > r;
            break;
        default:  // 2
            q = e[kMinZ] - sz;
            if (!(dz > 0.0f) || !(q <= dz + kPlaneSlack)) return false;
            c = std::max(0.0f, q / dz);
            lateral = sx + dx * c - (b[kMinX] - kPlaneSlack);
            span = spanX;
            inside = q < -r;
            break;
    }
    if (!(lateral >= 0.0f && lateral <= span)) return false;
    // A start more than r behind the widened plane lies behind the real face. It is flagged but
    // not stopped, as a contact there would hold the shape inside.
    if (inside) {
        result |= kStartInside;
        return false;
    }
    // With no contact so far, c may slightly exceed 1, because the reach check above allows 0.1
    // units of slack. After that, only a contact at least as early replaces the stored one.
    if (!(fraction >= 1.0f || c <= fraction)) return false;
    RecordHit(c, k);
    return true;
}

bool SweepQuery::SlantTest(float v, float d, float lateral, float limit, std::uint32_t normalIndex) {
    // The lateral check first: it needs no division, and most walls of a cell fail it.
    if (!(v > 0.0f) || !(lateral >= 0.0f && lateral <= limit * v)) return false;
    // Both d and v are sums or differences of x and z, so both are the true distances times the
    // square root of 2 and the factor cancels in c. The kInsideDepth limit below is on that same
    // scale.
    const float c = d / v;
    if (!(c <= 1.0f)) return false;
    if (d < kInsideDepth) {
        result |= kStartInside;
        return false;
    }
    if (!(c <= fraction)) return false;
    RecordHit(c, normalIndex);
    return true;
}

// Tests a wall across the cell's diagonal, moved outward by r. p and q are offsets from one end of
// the moved wall, and the 0.1 slack cancels in the depth, so it only lengthens the wall at its
// ends.
bool SweepQuery::DiagonalTest(std::uint32_t k, const float* b, const float* e, float r) {
    const float sx = start.x;
    const float sz = start.z;
    const float dx = delta.x;
    const float dz = delta.z;
    const float w = spanX + r;
    float p = 0.0f;
    float q = 0.0f;
    switch (k) {
        case 1:
            p = sx - b[kMinX] + kPlaneSlack;
            q = sz - e[kMinZ] + kPlaneSlack;
            // At contact p and q have become equal, and lateral / v is the x position along the
            // wall. From (400, 100) moving (-200, 200) in cell 0 with r = 33.1, p is 400.1, q is
            // 133.2, d is 266.9 and v is 400; c is 0.667 and lateral / v is 266.65, inside w =
            // 533.3.
            return SlantTest(dz - dx, p - q, dz * p - dx * q, w, 1);
        case 3:
            p = sx - e[kMinX] + kPlaneSlack;
            q = sz - b[kMaxZ] - kPlaneSlack;
            return SlantTest(dx + dz, -p - q, dz * p - dx * q, w, 3);
        case 5:
            p = sz - e[kMaxZ] - kPlaneSlack;
            q = sx - b[kMaxX] - kPlaneSlack;
            return SlantTest(dx - dz, p - q, dz * q - dx * p, w, 5);
        default:  // 7
            p = sz - b[kMinZ] + kPlaneSlack;
            q = sx - e[kMaxX] - kPlaneSlack;
            return SlantTest(-dx - dz, p + q, dz * q - dx * p, w, 7);
    }
}

// Closes the gap between two neighbouring widened faces, whose lateral ranges end at the cell's
// corner. The bevel joins their ends, so its extent along one axis is r. Index i matches
// kCornerMasks: 0 is the max x, min z corner with normal 1.
bool SweepQuery::CornerTest(std::uint32_t i, const float* b, const float* e, float r) {
    const float sx = start.x;
    const float sz = start.z;
    const float dx = delta.x;
    const float dz = delta.z;
    float p = 0.0f;
    float q = 0.0f;
    switch (i) {
        case 0:
            p = sx - b[kMaxX];
            q = sz - e[kMinZ];
            return SlantTest(dz - dx, p - q, dz * p - dx * q, r, 1);
        case 1:
            p = sx - e[kMinX];
            q = sz - b[kMinZ];
            return SlantTest(dx + dz, -p - q, dz * p - dx * q, r, 3);
        case 2:
            p = sz - e[kMaxZ];
            q = sx - b[kMinX];
            return SlantTest(dx - dz, p - q, dz * q - dx * p, r, 5);
        default:  // 3
            p = sz - b[kMaxZ];
            q = sx - e[kMaxX];
            return SlantTest(-dx - dz, p + q, dz * q - dx * p, r, 7);
    }
}

// Widens radius and sets the spans on the record itself, because FaceTest and DiagonalTest read
// spanX and spanZ from there. The former values must be put back before returning, since the
// object walks share these fields.
std::int32_t SweepQuery::TestWalls(std::uint32_t set, bool corners) {
    // Each mask holds the two faces that meet at a corner: 0x05 is bits 0 and 2, the +x and -z
    // faces. A bevel is tested only when both of them are walls.
    static constexpr std::uint8_t kCornerMasks[4] = {0x05, 0x14, 0x50, 0x41};
    const float savedRadius = radius;
    const float savedSpanX = spanX;
    const float savedSpanZ = spanZ;
    radius += kWallWidening;
    spanX = spanZ = kWallSpan;
    const float r = radius;
    std::int32_t any = 0;
    for (std::uint32_t n = 0; n < cellCount; ++n) {
        const SweepCell& cell = cells[n];
        const std::uint8_t bits = set == 0 ? cell.wallsA : set == 1 ? cell.shapeBits : set == 2 ? cell.wallsB : cell.wallsC;
        if (bits == 0) continue;
        const float b[8] = {cell.x * kCellUnits, 0.0f, cell.z * kCellUnits, 0.0f,
                            (cell.x + 1) * kCellUnits, 0.0f, (cell.z + 1) * kCellUnits, 0.0f};
        const float e[8] = {b[kMinX] - r, 0.0f, b[kMinZ] - r, 0.0f, b[kMaxX] + r, 0.0f, b[kMaxZ] + r, 0.0f};
        box = b;
        expandedBox = e;
        bool met = false;
        // Each round handles the lowest set bit and clears it: 0x05 gives k = 0, then 2. Even
        // directions are faces and odd ones diagonals. The test stands left of the ||, so it runs
        // even when a wall was already met and can still find an earlier contact.
        for (std::uint32_t rest = bits; rest != 0; rest &= rest - 1) {
            const auto k = static_cast<std::uint32_t>(std::countr_zero(rest));
            met = ((k & 1) == 0 ? FaceTest(k, b, e, r) : DiagonalTest(k, b, e, r)) || met;
        }
        if (corners) {
            for (std::uint32_t i = 0; i < 4; ++i)
                if ((bits & kCornerMasks[i]) == kCornerMasks[i]) met = CornerTest(i, b, e, r) || met;
            if (met && (cell.cellFlags & kCellFlagWallBit) != 0) result |= kFlaggedCellWall;
        }
        // b and e live for one round of the loop, so the pointers must not outlast it.
        box = expandedBox = nullptr;
        if (met) any = 1;
    }
    radius = savedRadius;
    spanX = savedSpanX;
    spanZ = savedSpanZ;
    return any;
}

std::int32_t SweepQuery::TestCellWalls(std::uint32_t set) {
    return TestWalls(set, true);
}

// Tests the wallsC byte for units in one of the two extra-wall states. It skips the corner bevels,
// and with them the kFlaggedCellWall result.
std::int32_t SweepQuery::TestUnitExtraWalls() {
    constexpr std::uint32_t kWallsCSet = 3;
    if (unit == nullptr || !(unit->HasExtraWallState() || unit->HasExtraWallStatus())) return 0;
    return TestWalls(kWallsCSet, false);
}

// ---- running ----

void SweepQuery::Run() {
    if (!HasFiniteInput()) {
        result |= kUnresolved;
        return;
    }
    mode |= kModeRun;
    CollectCells();
    if (IsStatic()) {
        TestCellWalls(0);
        TestUnitExtraWalls();
        WalkStaticObjects();
    } else if (cellCount == 0) {
        WalkMovingObjects();
        WalkStaticObjects();
    } else {
        TestCellWalls(0);
        TestUnitExtraWalls();
        WalkMovingObjects();
        if (TestCellWalls(2) != 0) result |= kWallsBContact;
        WalkStaticObjects();
        // A motion that begins in a blocked part of its cell and ends in an unblocked one is
        // refused. The start flag is set only for units that are not player controlled.
        if ((mode & kModeStartBlocked) != 0 && IsPointBlockedInCell(end) == 0) result |= kUnresolved;
    }
    if ((result & kSlide) == 0) return;
    VerifySlide();
}

// Proves that the slide target can be reached from the start, using nested sweeps with the same
// unit and size. It keeps the target, replaces it with a corrected one, or sets kUnresolved.
void SweepQuery::VerifySlide() {
    // A nested sweep that wants to slide again is reported as unresolved instead of being verified
    // in turn, which ends the recursion after one level.
    if ((mode & kModeVerify) != 0) {
        result |= kUnresolved;
        return;
    }
    const zuno::S_VECTOR4 from = start;
    zuno::S_VECTOR4 target = response;
    SweepQuery check;
    check.InitUnit(radius, &from, &target, height, unit, passFlagged);
    // The verifying sweeps mark objects in this sweep's bits: a worker channel's sweep never shares the table's.
    check.visitedBits = visitedBits;
    check.Restart(1, 0, 0);
    if (!check.IsBlocked()) {
        if ((check.result & kUnresolved) != 0) result |= kUnresolved;
        return;
    }
    // The direct way was blocked, so its stopping point is tried once in each slide mode. If a try
    // fails, it is repeated without a slide mode, towards the try's own stopping point when it was
    // blocked. The first target reached without contact wins.
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
        target = check.response;
        zuno::S_VECTOR4 targetNormal = check.responseNormal;
        SweepQuery trial;
        trial.InitUnit(radius, &from, &target, height, unit, passFlagged);
        trial.visitedBits = visitedBits;
        trial.Restart(1, extra, pass == 0 ? kModeSlideX : kModeSlideZ);
        bool ok = !trial.IsBlocked() && (trial.result & kUnresolved) == 0;
        if (!ok) {
            if (trial.IsBlocked()) {
                target = trial.response;
                targetNormal = trial.responseNormal;
            }
            // InitUnit stores the address of its end point, so the retry gets a copy that stays
            // fixed for the whole sweep.
            const zuno::S_VECTOR4 retry = target;
            trial.InitUnit(radius, &from, &retry, height, unit, passFlagged);
            trial.visitedBits = visitedBits;
            trial.Restart(1, extra, 0);
            ok = !trial.IsBlocked() && (trial.result & kUnresolved) == 0;
        }
        if (ok) {
            response = target;
            responseNormal = targetNormal;
            return;
        }
    }
    result |= kUnresolved;
}

// Reruns the loaded sweep with a fresh mode, dropping the start flags of an earlier run;
// CollectCells finds them again.
void SweepQuery::Restart(std::int32_t verify, std::uint32_t extraValue, std::uint32_t modeValue) {
    ClearOutputs();
    mode = modeValue | (verify != 0 ? kModeVerify : 0);
    extra = extraValue;
    Run();
}

std::int32_t SweepQuery::ProbePushOut(zuno::S_VECTOR4* out) {
    ClearOutputs();
    // ClearOutputs has just derived delta from the points, so zeroing it must follow. The probe
    // tests the start as a resting shape, although the cells are still collected around both
    // points.
    delta = {};
    deltaLength2 = 0.0f;
    mode = 0;
    if (!HasFiniteInput()) {
        result |= kUnresolved;
        return 0;
    }
    CollectCells();
    WalkGateObjects();
    if ((result & kSlide) == 0) return 0;
    *out = {response.x - start.x, response.y - start.y, response.z - start.z, response.w - start.w};
    return 1;
}

void SweepQuery::RunMover(std::int32_t unitMode) {
    ClearOutputs();
    if (!HasFiniteInput()) {
        result |= kUnresolved;
        return;
    }
    // Assigned before CollectCells, which may add its own bits.
    mode = kModeRun | (IsStatic() ? kModeStatic : 0) | (unitMode != 0 ? kModeUnitObjects : 0);
    CollectCells();
    if (unitMode != 0) PushOutOfCellShape();
    WalkUnitObjects();
}

// Works in cell units, where the cell covers 0 to 1 in u and v. If the end point lies in the solid
// part of its cell, it is moved back along the mover's velocity to the plane it came in through.
void SweepQuery::PushOutOfCellShape() {
    struct SPlane {
        float nx, nz, w;
    };
    struct SShape {
        std::uint8_t bits;
        std::uint32_t count;
        SPlane planes[4];
    };
    // One entry per diagonal bit, then the full square. A point is inside while nx * u + nz * v +
    // w is at most 0 for every plane of its entry.
    static constexpr SShape kShapes[] = {
        {0x02, 3, {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, -1.0f}, {0.7071068f, -0.7071068f, 0.0f}}},
        {0x08, 3, {{1.0f, 0.0f, -1.0f}, {0.0f, 1.0f, -1.0f}, {-0.7071068f, -0.7071068f, 0.7071068f}}},
        {0x20, 3, {{1.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}, {-0.7071068f, 0.7071068f, 0.0f}}},
        {0x80, 3, {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.7071068f, 0.7071068f, -0.7071068f}}},
        {0x00, 4, {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, -1.0f}, {0.0f, 1.0f, -1.0f}}},
    };
    for (std::uint32_t n = 0; n < cellCount; ++n) {
        const SweepCell& cell = cells[n];
        float u = end.x * kCellScale - cell.x;
        float v = end.z * kCellScale - cell.z;
        if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) continue;
        // Only the first cell holding the end point counts.
        const std::uint8_t diagonal = cell.shapeBits & 0xAA;
        const SShape* shape = nullptr;
        bool solid = false;
        // The odd bits pick one triangle; a point on the diagonal counts as solid. Without a
        // diagonal, any face bit makes the whole cell solid. Two or more diagonals match no case,
        // and nothing is pushed.
        switch (diagonal) {
            case 0x02: shape = &kShapes[0]; solid = v >= u; break;
            case 0x08: shape = &kShapes[1]; solid = u + v >= 1.0f; break;
            case 0x20: shape = &kShapes[2]; solid = u >= v; break;
            case 0x80: shape = &kShapes[3]; solid = u + v <= 1.0f; break;
            case 0x00:
                shape = &kShapes[4];
                solid = (cell.shapeBits & 0x55) != 0;
                break;
            default: break;
        }
        if (shape == nullptr || !solid) return;
        const float dx = mover != nullptr ? mover->velocity.x : 0.0f;
        const float dz = mover != nullptr ? mover->velocity.z : 0.0f;
        const SPlane* best = nullptr;
        float bestC = 0.0f;
        if (dx * dx + dz * dz > kTiny) {
            for (std::uint32_t p = 0; p < shape->count; ++p) {
                const SPlane& plane = shape->planes[p];
                const float along = plane.nx * dx + plane.nz * dz;
                if (!(along < -kTiny)) continue;
                // Only planes the velocity crosses inward are considered, so c is zero or
                // negative, and the largest c is the shortest way back. At u = 0.1 with velocity
                // (10, 0) in a full cell, the plane at u = 0 has along = -10 and c = -0.01, which
                // returns u to 0.
                const float c = -(plane.nx * u + plane.nz * v + plane.w) / along;
                if (best == nullptr || c > bestC) {
                    best = &plane;
                    bestC = c;
                }
            }
        }
        result |= kPushedOut;
        // Without a usable velocity, or without a plane it enters through, the response falls back
        // to the start. The normal is then the reversed velocity, not scaled to unit length.
        if (best == nullptr) {
            response = start;
            responseNormal = {-dx, 0.0f, -dz, 0.0f};
            return;
        }
        u += bestC * dx;
        v += bestC * dz;
        response = {(u + cell.x) * kCellUnits, start.y, (v + cell.z) * kCellUnits, 1.0f};
        responseNormal = {best->nx, 0.0f, best->nz, 0.0f};
        return;
    }
}

// ---- path and camera sweeps ----

std::int32_t SweepPath(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius, float lift) {
    if (!IsFinite(from) || !IsFinite(to) || !std::isfinite(radius) || !std::isfinite(lift)) return 0;
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float dz = to.z - from.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance < 0.1f) return 1;
    // Truncation plus one keeps each segment within the limit: 3,000 units give 2.4, so three
    // segments of 1,000.
    const auto segments = 1 + static_cast<std::int32_t>(distance * kSegmentFactor);
    zuno::S_VECTOR4 previous = from;
    for (std::int32_t k = 1; k <= segments; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(segments);
        const zuno::S_VECTOR4 next = {from.x + dx * t, from.y + dy * t, from.z + dz * t, from.w + (to.w - from.w) * t};
        zuno::S_VECTOR4 a = {previous.x, previous.y + lift, previous.z, previous.w};
        zuno::S_VECTOR4 b = {next.x, next.y + lift, next.z, next.w};
        previous = next;
        SweepQuery query;
        query.InitBasic(radius, &a, &b);
        // The segments share the same step, so a nearly vertical first one means the whole path is
        // nearly vertical, and it is reported as clear.
        if (query.delta.x * query.delta.x + query.delta.z * query.delta.z < kStaticLimit) return 1;
        query.CollectCells();
        // Tests in a part's own space read the sources: from here on they see the raised points.
        a.y += kPathRaise;
        // The record's own start and end keep the lower height, so the cell walls and the contact
        // point are unaffected by this raise.
        b.y += kPathRaise;
        if (query.cellCount != 0) {
            query.TestCellWalls(0);
            query.WalkPathObjects();
            if (query.TestCellWalls(2) != 0) query.result |= SweepQuery::kWallsBContact;
        } else {
            query.WalkPathObjects();
        }
        if (query.IsBlocked()) return 0;
    }
    return 1;
}

std::uint32_t SweepCamera(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                          zuno::S_VECTOR4* out, float* scale) {
    SweepQuery query;
    query.InitBasic(radius, &from, &to);
    if (!IsFinite(from) || !IsFinite(to) || !std::isfinite(radius)) return 0;
    // Set after InitBasic, which clears mode, and before CollectCells.
    query.mode = SweepQuery::kModeUnitObjects;
    query.CollectCells();
    if (query.cellCount != 0) {
        query.TestCellWalls(1);
        query.WalkCameraObjects();
    }
    const std::uint32_t blocking = query.result & SweepQuery::kBlocking;
    if (blocking == 0) return 0;
    // A clear sweep returned earlier, so out and scale keep the caller's values in that case. Of
    // out, w is left as it was.
    if (out != nullptr) {
        out->x = query.response.x;
        out->y = query.response.y;
        out->z = query.response.z;
    }
    if ((query.result & SweepQuery::kCameraKind7) != 0 && scale != nullptr) *scale *= kCameraScaleGrowth;
    return blocking;
}

std::int32_t PointInShapeXZ(const StageShape& box, const float* point) {
    constexpr float kMargin = 0.1f;
    // Both bounds are exclusive and the height in point[1] is ignored. With x0 = 0 and x1 = 10, an
    // x of 10.05 is inside and 10.2 is not.
    return box.x0 - kMargin < point[0] && point[0] < box.x1 + kMargin && box.z0 - kMargin < point[2] &&
                   point[2] < box.z1 + kMargin
               ? 1
               : 0;
}
