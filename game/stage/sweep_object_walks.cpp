/*
 * Sweeps a mover against the map objects listed in the cells it crosses and records what it meets.
 * A walk hands an object to its test at most once. The test filters by state and flags, and shapes
 * are then tried either part by part or as one box for the whole object. A turned part brings the
 * sweep into its own space, while other parts use ready world boxes; the shape rule then picks a
 * box, ramp, ceiling or slide check. Everything shares the query's members: start, end, radius,
 * height, result bits and response. Later checks read the bits earlier ones left, so the order of
 * calls matters.
 */
#include "game/stage/sweep_object_walks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/math_types.h"
#include "math/matrix_math.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"

namespace {

// Part flags and their union over an object's parts.
constexpr std::uint32_t kMovingSolid = 0x1;
constexpr std::uint32_t kCameraSolid = 0x4;
constexpr std::uint32_t kStepParts = 0x10;
constexpr std::uint32_t kHeadParts = 0x20;
constexpr std::uint32_t kStepFlag = 0x40;
constexpr std::uint32_t kPassFlaggedParts = 0x100;
constexpr std::uint32_t kGateParts = 0x200000;
// Two bits, one of them kMovingSolid. A mask test passes on either, so an object can be a
// candidate without being solid to the moving test.
constexpr std::uint32_t kSolidParts = 0x400001;
constexpr std::uint32_t kUnitParts = 0x400002;
constexpr std::uint32_t kPerPartShapes = 0x800000;
// Holds kGateParts and one further bit, so the gate walk also lets through objects that
// TestGateObject can accept only by their type.
constexpr std::uint32_t kGateWalkParts = 0x220000;
// State flags: bit 2 lets a unit sweep meet an object that is not enabled.
constexpr std::uint32_t kUnitSweepStates = 0x5;
// Object flag bit 9: its step-over parts count as plain boxes unless the mover started in a flagged cell.
constexpr std::uint16_t kSolidStepParts = 0x200;

// Shape kinds below this value are the four ramps, 0 to 3; the tests treat this one and those
// above as boxes.
constexpr std::uint32_t kFlatBox = 4;
// Directions run from 0 to 7, the even ones being sides and the odd ones corners, so 8 cannot be
// mistaken for a side.
constexpr std::uint32_t kNoFace = 8;
constexpr std::uint8_t kCameraNodeKind = 7;
constexpr std::uint8_t kGateRole = 5;
constexpr std::uint32_t kMeshRotationByte = 7;
constexpr float kUnitObjectSize = 5.0f;
constexpr float kSlack = 0.1f;
constexpr float kSpanSlack = 0.2f;
constexpr float kTiny = 0.0000119f;
constexpr float kDiagonal = 0.70710677f;
constexpr float kSlideFlagMargin = 2.1f;
constexpr float kRampInnerMargin = 1.9f;
constexpr std::uint32_t kAnyBox = 0x70;
// Contains all the kAnyBox bits: once a box contact is in the result, no slide is started.
constexpr std::uint32_t kSlideBlockers = 0xA077;

// Box layout: minX, minY, minZ, spare, maxX, maxY, maxZ, spare.
enum : int { kMinX = 0, kMinY = 1, kMinZ = 2, kMaxX = 4, kMaxY = 5, kMaxZ = 6 };

void Grow(const float* b, float xz, float y, float out[8]) {
    out[kMinX] = b[kMinX] - xz;
    out[kMinY] = b[kMinY] - y;
    out[kMinZ] = b[kMinZ] - xz;
    out[3] = 0.0f;
    out[kMaxX] = b[kMaxX] + xz;
    out[kMaxY] = b[kMaxY] + y;
    out[kMaxZ] = b[kMaxZ] + xz;
    out[7] = 0.0f;
}

// Strictly inside the box's X and Z extents widened by `w`.
bool InsideXZ(const float* b, float w, const zuno::S_VECTOR4& p) {
    // A negative w narrows the box: with -1.9, a box from 0 to 10 accepts only values between 1.9
    // and 8.1.
    return p.x > b[kMinX] - w && p.x < b[kMaxX] + w && p.z > b[kMinZ] - w && p.z < b[kMaxZ] + w;
}

// A part's state doubles as its layer, 0 or 1, and each layer has a 32-bit mask of active parts.
// That is why the part loops stop at 32. The object must have a parts array; TakesPart checks this
// for the callers.
bool IsPartActive(const CMapObject& object, std::uint32_t part) {
    const std::uint32_t layer = object.parts[part].partState;
    return part < 32 && layer < 2 && (object.activeParts[layer] & (1u << part)) != 0;
}

bool TakesPart(const CMapObject& object) {
    return object.parts != nullptr && object.GetPartCount() != 0 &&
           (object.activeParts[0] | object.activeParts[1]) != 0;
}

// Enabled, with an active part and a part-flag union with any of `need`.
bool IsCandidate(const CMapObject& object, std::uint32_t need) {
    return (object.instance->stateFlags & CMapObject::kEnabled) != 0 && TakesPart(object) &&
           (object.instance->partFlagsUnion & need) != 0;
}

const std::uint8_t* PartDefinition(const CMapObject& object, std::uint32_t part) {
    // Null means that the object has no definitions, which callers treat as a zero byte or as no
    // match.
    return object.partDefs != nullptr ? object.partDefs + std::size_t{part} * SStageMeshLayout::kBytes
                                      : nullptr;
}

// A part's break type: its mesh byte, else its node's.
std::uint8_t BreakType(const CMapObject& object, std::uint32_t part) {
    const std::uint8_t* def = PartDefinition(object, part);
    const std::uint8_t own = def != nullptr ? def[SStageMeshLayout::kBreakType] : 0;
    if (own != 0 || object.node == nullptr) return own;
    return object.node[SStageNodeLayout::kBreakType];
}

// The guard compares a squared length, so a vector shorter than about 0.00345 in x, y and z
// becomes straight up instead of being divided by almost nothing. The length includes w, so x, y
// and z alone have unit length only when w is 0.
zuno::S_VECTOR4 Normalised4(const zuno::S_VECTOR4& v) {
    if (v.x * v.x + v.y * v.y + v.z * v.z < kTiny) return {0.0f, 1.0f, 0.0f, 0.0f};
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    return {v.x / length, v.y / length, v.z / length, v.w / length};
}

// Points are row vectors with the translation in elements 12 to 14. The point's own w is not read
// and counts as 1.
zuno::S_VECTOR4 TransformPoint(const zuno::S_VECTOR4& p, const float* m) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14], 1.0f};
}

}  // namespace

// ---- walks ----

void SweepQuery::WalkObjects(ObjectTest test, std::uint32_t requiredUnion) {
    CMapObjectTable* table = GetCollisionTable();
    if (table == nullptr || table->objectsByIndex == nullptr || !HasFiniteInput()) return;
    // A buffer supplied with the query goes before the table's own. It needs at least one bit per
    // table object, rounded up to bytes. Sweeps that run at the same time need separate buffers,
    // because this one is cleared and written during the walk.
    std::uint8_t* visited = visitedBits != nullptr ? visitedBits : table->sweepVisited;
    if (visited == nullptr) return;
    // Rounds up: 13 objects take 2 bytes, which gives 16 usable bits.
    const std::uint32_t bytes = (table->objectCount + 7u) / 8u;
    std::memset(visited, 0, bytes);
    for (std::uint32_t n = 0; n < cellCount; ++n) {
        const SweepCell& cell = cells[n];
        if (cell.staticObjects == 0) continue;
        const CMapObjectTable::SCellObjects objects = table->GetCellObjects(cell.x, cell.z);
        for (const std::uint16_t* id = objects.first; id != nullptr && id != objects.end; ++id) {
            const std::uint32_t k = *id;
            // The first limit keeps the bit index within the cleared bytes, and the second keeps
            // the id within the instances. With 13 objects, the first limit alone would still let
            // ids 13 to 15 through.
            if (k >= bytes * 8u || k >= table->instanceCount) continue;
            const auto bit = static_cast<std::uint8_t>(1u << (k & 7));
            if ((visited[k >> 3] & bit) != 0) continue;
            CMapObject* object = table->objectsByIndex[k];
            if (object == nullptr || object == ignoredObject) continue;
            // Marked before the flag filter, so an object that is turned down is not looked at
            // again in the next cell that lists it. Without the mark, an object spanning several
            // cells would be tested once for each.
            visited[k >> 3] |= bit;
            // A required union of 0 switches this filter off and leaves the choice to the object
            // test.
            if (requiredUnion != 0 && (object->instance->partFlagsUnion & requiredUnion) == 0) continue;
            (this->*test)(*object);
        }
    }
}

void SweepQuery::WalkStaticObjects() {
    WalkObjects(&SweepQuery::TestStaticObject, 0);
}

void SweepQuery::WalkMovingObjects() {
    WalkObjects(&SweepQuery::TestMovingObject, 0);
}

void SweepQuery::WalkUnitObjects() {
    WalkObjects(&SweepQuery::TestUnitObject, 0);
}

void SweepQuery::WalkPathObjects() {
    WalkObjects(&SweepQuery::TestPathObject, 0);
}

void SweepQuery::WalkCameraObjects() {
    WalkObjects(&SweepQuery::TestCameraObject, 0);
}

// The only walk that filters by flags before the test. An object of the gate type still needs one
// of these bits in its union to reach TestGateObject.
void SweepQuery::WalkGateObjects() {
    WalkObjects(&SweepQuery::TestGateObject, kGateWalkParts);
}

// ---- spaces and contacts ----

void SweepQuery::ToObjectSpace(const float matrix[16], std::int32_t restore) {
    // When the sources are set, both directions start from them, so restoring copies the untouched
    // points rather than transforming back and gathering rounding error.
    const zuno::S_VECTOR4 from = startSource != nullptr ? *startSource : start;
    const zuno::S_VECTOR4 to = endSource != nullptr ? *endSource : end;
    start = restore == 0 ? TransformPoint(from, matrix) : from;
    end = restore == 0 ? TransformPoint(to, matrix) : to;
    // Recomputed in both directions, so that the delta and its squared length always belong to the
    // space start and end are in.
    delta = {end.x - start.x, end.y - start.y, end.z - start.z, end.w - start.w};
    deltaLength2 = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
    // A blocking contact from an earlier object travels into the part's space and back with the
    // sweep. Checks that read the response, such as TestCeiling, therefore see it in the same
    // space as the box.
    if ((result & kBlocking) == 0) return;
    response = TransformPoint(response, matrix);
    const zuno::S_VECTOR4 n = responseNormal;
    const float* m = matrix;
    // Only the 3x3 part is applied, since a direction has no position to translate; w passes
    // through unchanged.
    responseNormal = {n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
                      n.x * m[2] + n.y * m[6] + n.z * m[10], n.w};
}

void SweepQuery::RecordHitObject(CMapObject* object, std::uint32_t part) {
    // The first gimmick object met is kept for the rest of the sweep. Until then a later hit
    // replaces an earlier one: prop, gimmick, prop ends with the gimmick recorded.
    if ((result & kGimmickContact) != 0) return;
    hitPart = part;
    hitObject = contactObject = object;
    if (object != nullptr && object->gimmickId != CMapObject::kNone16) result |= kGimmickContact;
}

// ---- object tests ----

std::int32_t SweepQuery::TestForm(const CMapObject& object, ShapeRule rule, bool perPart,
                                  std::uint32_t keep) {
    // The single form tests part 0's shape with the flags of the whole object, while the per-part
    // form uses each part's own flags. In both, keep masks the flags that decide how a shape is
    // tested.
    const std::uint32_t u = object.instance->partFlagsUnion;
    return perPart ? TestParts(object, rule, keep) : TestPart(object, 0, rule, u & keep, true);
}

bool SweepQuery::NoteContact(CMapObject& object, std::int32_t met) {
    // Both conditions are needed. The box bits belong to the whole sweep and may have been set by
    // an earlier object; met ties the contact to this one.
    if (met == 0 || (result & kAnyBox) == 0) return false;
    contactObject = &object;
    return true;
}

std::int32_t SweepQuery::TestMovingObject(CMapObject& object) {
    const std::uint32_t u = object.instance->partFlagsUnion;
    if (!IsCandidate(object, kSolidParts) || ((u & kPassFlaggedParts) != 0 && passFlagged != 0)) return 0;
    const bool perPart = (u & kPerPartShapes) != 0;
    // The per-part form leaves this check to TakesPartIn. The single form has no such step, so an
    // object that passed on the other bit of kSolidParts must be turned away here.
    if (!perPart && (u & kMovingSolid) == 0) return 0;
    // With the step bit masked out, a part that could be walked over or climbed as a ramp falls
    // through to another test in TestShape. Parts are still chosen by their unmasked flags.
    const std::uint32_t keep =
        (object.objectFlags & kSolidStepParts) != 0 && (mode & kModeStartFlaggedCell) == 0 ? ~kStepParts
                                                                                           : ~0u;
    const std::int32_t met = TestForm(object, ShapeRule::Moving, perPart, keep);
    if (NoteContact(object, met)) {
        // Describes the latest contact only: meeting an unflagged object clears what a flagged one
        // set before.
        const bool flagged = (object.instance->stateFlags & CMapObject::kNodeFlag) != 0;
        result = flagged ? result | kFlaggedInstance : result & ~kFlaggedInstance;
    }
    return met;
}

std::int32_t SweepQuery::TestStaticObject(CMapObject& object) {
    if (!IsCandidate(object, kSolidParts)) return 0;
    const std::int32_t met =
        TestForm(object, ShapeRule::Static, (object.instance->partFlagsUnion & kPerPartShapes) != 0, ~0u);
    NoteContact(object, met);
    return met;
}

std::int32_t SweepQuery::TestPathObject(CMapObject& object) {
    if (!IsCandidate(object, kSolidParts)) return 0;
    // Each part gets the union of the whole object as its flags, so one step-over part is enough
    // to let a sweep pass above the top of any part's box.
    std::int32_t met = 0;
    // Every active part by its first box, whatever the object's form.
    for (std::uint32_t i = 0; i < object.GetPartCount() && i < 32; ++i)
        if (IsPartActive(object, i))
            met |= TestPart(object, i, ShapeRule::Path, object.instance->partFlagsUnion, true);
    NoteContact(object, met);
    return met;
}

std::int32_t SweepQuery::TestCameraObject(CMapObject& object) {
    if (!IsCandidate(object, kCameraSolid)) return 0;
    const std::int32_t met =
        TestForm(object, ShapeRule::Camera, (object.instance->partFlagsUnion & kPerPartShapes) != 0, ~0u);
    // Unlike kFlaggedInstance in the moving test, this bit is not cleared again when a later
    // object of another class is met.
    if (NoteContact(object, met) && object.node != nullptr &&
        object.node[SStageNodeLayout::kMaterialClass] == kCameraNodeKind)
        result |= kCameraKind7;
    return met;
}

std::int32_t SweepQuery::TestGateObject(CMapObject& object) {
    const std::uint32_t u = object.instance->partFlagsUnion;
    const bool gateType = object.type == CMapObject::kGateType;
    // For the gate type any nonzero union will do, because TakesPartIn can pick its parts by the
    // role byte instead of the flag.
    if (!IsCandidate(object, gateType ? ~0u : kGateParts)) return 0;
    if ((u & kPassFlaggedParts) != 0 && passFlagged != 0) return 0;
    // The single shape knows no ceiling: without step-over parts it is a slide box.
    const bool perPart = (u & kPerPartShapes) != 0 || gateType;
    const std::int32_t met = TestForm(object, ShapeRule::Gate, perPart, perPart ? ~0u : ~kHeadParts);
    NoteContact(object, met);
    return met;
}

std::int32_t SweepQuery::TestUnitObject(CMapObject& object) {
    const MapObjectInstance& entry = *object.instance;
    const std::uint32_t u = entry.partFlagsUnion;
    if ((entry.stateFlags & kUnitSweepStates) == 0 || !TakesPart(object) || mover == nullptr) return 0;
    if (object.IsSameTeam(mover) || (u & kUnitParts) == 0) return 0;
    const bool gimmick = object.gimmickId != CMapObject::kNone16;
    const bool breakable = (object.objectFlags & CMapObject::kBreakable) != 0;
    // The size may be replaced below, and it belongs to the whole sweep. Every exit after the
    // replacement must put the saved values back, or the next object would be tested at the prop
    // size.
    const float savedRadius = radius;
    const float savedHeight = height;
    if (!gimmick && !breakable) {
        // Plain props stop units only in unit mode, and then at a fixed size.
        if ((mode & kModeUnitObjects) == 0) return 0;
        radius = height = kUnitObjectSize;
    }
    // Runs only on a hit. It restores the size itself because the per-part loop returns straight
    // after it. The breakable bit is cleared first so that it describes this hit and not an
    // earlier one.
    auto record = [&](std::uint32_t part) {
        RecordHitObject(&object, part);
        result &= ~kBreakableContact;
        if (breakable && (mode & kModeRun) != 0) result |= kBreakableContact;
        radius = savedRadius;
        height = savedHeight;
    };
    if ((u & kPerPartShapes) != 0) {
        std::int32_t met = 0;
        // Pass 0: every part of a gimmick object, else the parts that break; pass 1: the rest of a plain one.
        for (std::uint32_t pass = 0; pass < 2; ++pass) {
            // Pass 0 skips no part of a gimmick object for its break type, so a second pass would
            // only repeat the same tests.
            if (pass == 1 && gimmick) break;
            for (std::uint32_t i = 0; i < object.GetPartCount() && i < 32; ++i) {
                const std::uint8_t breakType = BreakType(object, i);
                const bool breaks = breakType == 1 || breakType == 2;
                // For a plain object with break types 0, 2, 0, pass 0 tests part 1 and pass 1
                // tests parts 0 and 2. As the first hit ends the search, a part that breaks wins
                // over one that does not, whatever their order.
                if (!gimmick && breaks != (pass == 0)) continue;
                if (!TakesPartIn(object, i, ShapeRule::Unit)) continue;
                met |= TestPart(object, i, ShapeRule::Unit, object.parts[i].flags, false);
                if (met != 0 && (result & kAnyBox) != 0) {
                    record(i);
                    return met;
                }
            }
        }
        radius = savedRadius;
        height = savedHeight;
        return met;
    }
    const std::int32_t met = TestPart(object, 0, ShapeRule::Unit, u, true);
    if (met != 0 && (result & kAnyBox) != 0) record(0);
    radius = savedRadius;
    height = savedHeight;
    return met;
}

// ---- parts and shapes ----

bool SweepQuery::TakesPartIn(const CMapObject& object, std::uint32_t part, ShapeRule rule) const {
    // An inactive part is out under every rule; the rules below only narrow down the active ones.
    if (!IsPartActive(object, part)) return false;
    const MapObjectPart& record = object.parts[part];
    switch (rule) {
        case ShapeRule::Moving:
            return (record.flags & kMovingSolid) != 0;
        case ShapeRule::Static:
            return (record.flags & kSolidParts) != 0 &&
                   !((record.flags & kPassFlaggedParts) != 0 && passFlagged != 0);
        case ShapeRule::Camera:
            // The camera meets parts in layer 0 only; those in state 1 do not stop it.
            return (record.flags & kCameraSolid) != 0 && record.partState != 1;
        case ShapeRule::Gate: {
            const std::uint8_t* def = PartDefinition(object, part);
            // A part without the gate flag still counts if the object has the gate behaviour flag
            // and the part's definition has the gate role.
            return (record.flags & kGateParts) != 0 ||
                   ((object.objectFlags & CMapObject::kGateBehaviourFlag) != 0 && def != nullptr &&
                    def[SStageMeshLayout::kRole] == kGateRole);
        }
        case ShapeRule::Unit:
            return (record.flags & kUnitParts) != 0;
        case ShapeRule::Path:
            return true;
    }
    return false;
}

std::int32_t SweepQuery::TestParts(const CMapObject& object, ShapeRule rule, std::uint32_t keep) {
    std::int32_t met = 0;
    for (std::uint32_t i = 0; i < object.GetPartCount() && i < 32; ++i)
        if (TakesPartIn(object, i, rule))
            met |= TestPart(object, i, rule, object.parts[i].flags & keep, false);
    // The results are joined rather than returned at the first hit, so every chosen part gets its
    // turn and may add bits to the result.
    return met;
}

std::int32_t SweepQuery::TestPart(const CMapObject& object, std::uint32_t part, ShapeRule rule,
                                  std::uint32_t flags, bool firstOnly) {
    const MapObjectPart& record = object.parts[part];
    const std::uint32_t layer = record.partState;
    // The list's header holds the shape count first and then one kind per shape. A part with no
    // list or a count of 0 meets nothing, so the first shape can be relied on below.
    const StageShapeList* list = object.FindShapeList(layer, record.shapeId);
    if (list == nullptr || list->shapes == nullptr || list->header[0] == 0) return 0;
    const std::uint32_t count = firstOnly ? 1 : list->header[0];
    const std::uint8_t* def = PartDefinition(object, part);
    // Both turns are signed bytes, so 0xFF counts as -1: a mesh turn of 3 and a facing of -1 give
    // 2. Only the kinds of world shapes use the sum.
    const std::int32_t turn = (def != nullptr ? static_cast<std::int8_t>(def[kMeshRotationByte]) : 0) +
                              static_cast<std::int8_t>(object.facingB);
    // The single form knows boxes only; the world boxes of a part turn its ramps with it.
    const auto kindOf = [&](std::uint32_t s, bool world) -> std::uint32_t {
        const std::uint32_t kind = list->header[1 + s];
        if (firstOnly) return kFlatBox;
        return world && kind < kFlatBox ? TurnRampKind(kind, turn) : kind;
    };
    std::int32_t met = 0;
    if (part < 32 && (object.turnedParts & (1u << part)) != 0) {
        zuno::S_MATRIX44 world;
        zuno::S_MATRIX44 inverse = {};
        std::memcpy(&world, record.partWorldMatrix, sizeof(world));
        InvertAffineMatrix(&inverse, &world);
        // A singular matrix leaves the zeroed result, whose corner an affine inverse always sets to 1.
        if (inverse.m[3][3] != 1.0f) return 0;
        // For a turned part the sweep moves instead of the boxes, which lets them stay
        // axis-aligned. Ramp kinds are left unturned here for the same reason.
        ToObjectSpace(&inverse.m[0][0], 0);
        for (std::uint32_t s = 0; s < count; ++s) met |= TestShape(rule, &list->shapes[s].x0, kindOf(s, false), flags);
        // Has to run after the last shape and before the return. Otherwise the next part or object
        // would be swept with points in this part's space, and the contact would stay there too.
        ToObjectSpace(record.partWorldMatrix, 1);
        return met;
    }
    const StageShape* world = object.GetWorldShapes(part, layer, list->header[0]);
    if (world == nullptr) return 0;
    for (std::uint32_t s = 0; s < count; ++s) met |= TestShape(rule, &world[s].x0, kindOf(s, true), flags);
    return met;
}

std::int32_t SweepQuery::TestShape(ShapeRule rule, const float* b, std::uint32_t kind, std::uint32_t flags) {
    const bool ramp = kind < kFlatBox;
    // Both ends must be above the top. With a top of 10, a sweep from 12 down to 8 is not over it
    // and is tested.
    const bool overTop = start.y > b[kMaxY] && end.y > b[kMaxY];
    switch (rule) {
        case ShapeRule::Moving:
            // The step bit is looked at before the head bit, so a part carrying both is handled as
            // a step-over part.
            if ((flags & kStepParts) != 0)
                return ramp ? TestRamp(b, kind, 0.0f) : overTop ? 0 : TestFullBox(b);
            if ((flags & kHeadParts) != 0) return TestHeadBox(b);
            return TestFullBox(b);
        case ShapeRule::Static:
        case ShapeRule::Gate: {
            if ((flags & kStepParts) != 0)
                return ramp ? RampSlide(b, kind) : StepOrSlide(b, (flags & kStepFlag) != 0);
            if ((flags & kHeadParts) != 0) {
                const std::int32_t met = TestCeiling(b);
                // Gate parts of a static sweep leave the ceiling to the gate walk.
                if (rule == ShapeRule::Static && (flags & kGateParts) != 0) result &= ~kCeiling;
                return met;
            }
            // Under the static rule, a part with neither the step nor the head bit gives no
            // contact here.
            return rule == ShapeRule::Gate ? SlideBox(b, false) : 0;
        }
        case ShapeRule::Camera:
            return ramp ? TestRamp(b, kind, 0.0f) : TestBoxYRange(b, 0.0f);
        case ShapeRule::Unit: {
            if (ramp) return TestRamp(b, kind, height);
            // In static mode only the overlap at the start is checked. Otherwise the swept test
            // goes first, and the overlap test follows only while the sweep has no box contact.
            std::int32_t met = (mode & kModeStatic) == 0 ? TestBoxYRange(b, height) : 0;
            if ((result & kAnyBox) == 0) met |= TestOverlap(b, (mode & kModeStatic) != 0);
            return met;
        }
        case ShapeRule::Path:
            if ((flags & kStepParts) != 0 && overTop) return 0;
            return TestFullBox(b);
    }
    return 0;
}

// ---- box and ramp tests ----

std::int32_t SweepQuery::TestBoxFaces(const float* b, const float* e, float sx, float sz, bool corners) {
    // Side numbers: 0 is the maximum X side, 2 the minimum Z, 4 the minimum X and 6 the maximum Z.
    static constexpr std::uint32_t kFaces[4] = {0, 2, 4, 6};
    spanX = sx;
    spanZ = sz;
    box = b;
    expandedBox = e;
    bool met = false;
    // The first side that reports a hit ends the search, and corners are tried only if no side was
    // met.
    for (std::uint32_t k : kFaces)
        if (!met) met = FaceTest(k, b, e, radius);
    for (std::uint32_t i = 0; i < 4 && corners && !met; ++i) met = CornerTest(i, b, e, radius);
    // Cleared because both pointers may refer to arrays local to the caller, which are gone once
    // it returns.
    box = expandedBox = nullptr;
    if (!met) return 0;
    result |= kObjectBox;
    return 1;
}

std::int32_t SweepQuery::TestFullBox(const float* b) {
    float e[8];
    // Grown sideways by the radius only; the mover's height plays no part in this test.
    Grow(b, radius, 0.0f, e);
    return TestBoxFaces(b, e, b[kMaxX] - b[kMinX] + kSpanSlack, b[kMaxZ] - b[kMinZ] + kSpanSlack, true);
}

std::int32_t SweepQuery::TestBoxYRange(const float* b, float grow) {
    const float low = b[kMinY] - grow;
    const float high = b[kMaxY] + grow;
    // Drops a sweep whose ends are both above or both below the range. For 0 to 10, a sweep from
    // 12 to 11 is dropped, while 12 to 5 and -3 to 2 are tested.
    if (start.y >= low ? (start.y > high && end.y > high) : end.y < low) return 0;
    float e[8];
    Grow(b, radius, 0.0f, e);
    // The grown box also stands in for the plain one, so the spans match it: a width of 10 and a
    // radius of 5 give 20.2, the grown width of 20 plus 0.2 of slack.
    const float widen = 2.0f * (radius + kSlack);
    return TestBoxFaces(e, e, b[kMaxX] - b[kMinX] + widen, b[kMaxZ] - b[kMinZ] + widen, false);
}

std::int32_t SweepQuery::TestHeadBox(const float* b) {
    // The mover fits underneath at its end point. With the underside at 20 and a height of 15, an
    // end at 4 passes below and one at 6 is tested. The start is not considered.
    if (b[kMinY] - height > end.y) return 0;
    float e[8];
    Grow(b, radius, 0.0f, e);
    const float widen = 2.0f * (radius + kSlack);
    return TestBoxFaces(e, e, b[kMaxX] - b[kMinX] + widen, b[kMaxZ] - b[kMinZ] + widen, false);
}

std::uint32_t SweepQuery::ClassifyRamp(const float* b, std::uint32_t kind) const {
    const bool odd = (kind & 1) != 0;
    // A: the axis the ramp's sides face; Q: the axis it rises along.
    const auto along = [odd](const zuno::S_VECTOR4& v, bool q) { return (odd != q) ? v.x : v.z; };
    // Even kinds slope along X and odd ones along Z. Kind 0 is high at minimum X, 2 at maximum X,
    // 3 at minimum Z and 1 at maximum Z.
    const int a = odd ? kMinX : kMinZ;
    const int q = odd ? kMinZ : kMinX;
    const float minQ = b[q];
    const float maxQ = b[q + 4];
    const float rise = b[kMaxY] - b[kMinY];
    const float width = maxQ - minQ;
    // Slope height at p, rising towards the maximum end; the next one rises towards the minimum
    // end. For heights 0 to 10 over a run of 0 to 20, p = 5 gives 2.5 here and 7.5 there. Points
    // beyond the run are extrapolated, not clamped.
    const auto low = [&](float p) { return b[kMinY] + rise * (p - minQ) / width; };
    const auto high = [&](float p) { return b[kMinY] + rise * (maxQ - p) / width; };
    const float sA = along(start, false);
    const float eA = along(end, false);
    const float sQ = along(start, true);
    const float eQ = along(end, true);
    std::uint32_t face = kNoFace;
    float plane = 0.0f;
    // The sides are checked before the ends, so a start diagonally off a corner counts as being
    // beside the ramp.
    if (b[a] - sA > 0.0f) {
        face = odd ? 4 : 2;
        plane = b[a];
    } else if (sA - b[a + 4] > 0.0f) {
        face = odd ? 0 : 6;
        plane = b[a + 4];
    }
    if (face != kNoFace) {
        // Where the walk crosses the side's plane, from 0 at its start to 1 at its end whichever side it
        // comes from: the slope's height there is the height of the side it meets.
        const float f = (plane - sA) / (eA - sA);
        // With the side's plane at 10 and a walk from 4 to 16 across it, f is 0.5; a walk from 0
        // to 8 along the slope then crosses at p = 4.
        const float p = (1.0f - f) * sQ + f * eQ;
        const float y = kind == 0 || kind == 3 ? high(p) : low(p);
        return start.y > y && end.y > y ? kNoFace : face;
    }
    // Beyond an end: a walk steps up onto the low end; the high end's wall stops one that ends below the
    // slope, measured on the slope this kind has.
    if (minQ - sQ > 0.0f) {
        if (kind == 1 || kind == 2) return kNoFace;
        face = kind == 0 ? 4 : 2;
        // A start below the ramp's bottom meets the wall however high the walk ends.
        if (start.y < b[kMinY]) return face;
        // For kind 0 with heights 0 to 10 over a run of 0 to 20, a walk ending at 4 finds the
        // slope at 8: an end height of 9 passes over and 7 is stopped.
        return end.y > high(eQ) ? kNoFace : face;
    }
    if (sQ - maxQ > 0.0f) {
        if (kind == 0 || kind == 3) return kNoFace;
        face = kind == 2 ? 0 : 6;
        if (start.y < b[kMinY]) return face;
        return end.y > low(eQ) ? kNoFace : face;
    }
    // The start lies over the ramp.
    return kNoFace;
}

std::int32_t SweepQuery::TestRamp(const float* b, std::uint32_t kind, float grow) {
    // Only the one side the walk can meet is tested, unlike a box, where all four are tried.
    const std::uint32_t face = ClassifyRamp(b, kind);
    if (face == kNoFace) return 0;
    float e[8];
    Grow(b, radius, grow, e);
    spanX = b[kMaxX] - b[kMinX] + kSpanSlack;
    spanZ = b[kMaxZ] - b[kMinZ] + kSpanSlack;
    (void)FaceTest(face, b, e, radius);
    if ((result & kStartInside) == 0) return 0;
    // Started within the grown box: test again against the box itself.
    float tight[8];
    Grow(b, kSlack, 0.0f, tight);
    return FaceTest(face, tight, tight, radius) ? 1 : 0;
}

std::int32_t SweepQuery::TestOverlap(const float* b, bool staticOnly) {
    const auto inside = [&](const zuno::S_VECTOR4& p) {
        return InsideXZ(b, radius, p) && p.y > b[kMinY] - height && p.y < b[kMaxY] + height;
    };
    // The height widens the range both ways: a box from 0 to 10 with a height of 5 overlaps points
    // between -5 and 15.
    if (inside(start)) {
        result |= kObjectBox;
        response = start;
        const float centre[3] = {(b[kMinX] + b[kMaxX]) * 0.5f, (b[kMinY] + b[kMaxY]) * 0.5f,
                                 (b[kMinZ] + b[kMaxZ]) * 0.5f};
        // Points from the box's centre to the start, so the mover is directed outwards even if it
        // did not move.
        responseNormal =
            Normalised4({start.x - centre[0], start.y - centre[1], start.z - centre[2], start.w - 1.0f});
        return 1;
    }
    if (staticOnly || !inside(end)) return 0;
    result |= kObjectBox;
    response = end;
    // At the end point the normal is the reversed movement, directing the mover back the way it
    // came.
    responseNormal = Normalised4({-delta.x, -delta.y, -delta.z, delta.w});
    return 1;
}

std::int32_t SweepQuery::TestCeiling(const float* b) {
    // Uses the point the sweep has settled on so far: the start if unresolved, the response if
    // blocked, else the end. Blocking tests therefore have to come before this one.
    const zuno::S_VECTOR4& p = (result & kUnresolved) != 0 ? start
                               : (result & kBlocking) != 0 ? response
                                                           : end;
    // The highest position at which the mover still fits below the box. With the underside at 30
    // and a height of 18 this is 12: a point at 11 has room, while one at 13 gets a ceiling of 12.
    const float c = b[kMinY] - height;
    // The margin comes to the radius less 0.1, so a mover standing exactly one radius from a side
    // is not taken to be under the box.
    if (c > p.y || !InsideXZ(b, radius - kSpanSlack + kSlack, p)) return 0;
    result |= kCeiling;
    ceilingY = c;
    return 1;
}

std::int32_t SweepQuery::StepOrSlide(const float* b, bool flag) {
    if (b[kMaxY] < start.y && b[kMaxY] < end.y) return 0;
    return SlideBox(b, flag);
}

// The checks every slide shares; fills the grown box. 0 when no slide can start.
std::int32_t SweepQuery::PrepareSlide(const float* b, float* e) {
    if (radius < kSlack || (result & kSlideBlockers) != 0) return 0;
    Grow(b, radius, 0.0f, e);
    // Only the end point counts: it has to lie within the radius plus 0.1 of the box, seen from
    // above.
    return InsideXZ(e, kSlack, end) ? 1 : 0;
}

std::int32_t SweepQuery::SlideAround(const float* b, const float* e) {
    spanX = b[kMaxX] - b[kMinX] + kSpanSlack;
    spanZ = b[kMaxZ] - b[kMinZ] + kSpanSlack;
    // SlideResponse takes its boxes and spans from members, not arguments, so they must be set
    // before the call. The grown box is a local of the caller, hence the clearing afterwards.
    box = b;
    expandedBox = e;
    const std::int32_t set = SlideResponse();
    box = expandedBox = nullptr;
    return set;
}

std::int32_t SweepQuery::SlideBox(const float* b, bool flag) {
    float e[8];
    if (PrepareSlide(b, e) == 0) return 0;
    // With the flag, an end below the top and within 2.1 of the box is left alone. For a radius of
    // 5, such a low end slides only from 2.1 to just under 5.1 away.
    if (flag && InsideXZ(b, kSlideFlagMargin, end) && end.y < b[kMaxY]) return 0;
    return SlideAround(b, e);
}

std::int32_t SweepQuery::RampSlide(const float* b, std::uint32_t kind) {
    float e[8];
    if (PrepareSlide(b, e) == 0 || ClassifyRamp(b, kind) == kNoFace) return 0;
    // When extra is set, an end more than 1.9 inside the ramp's outline and below its top is not
    // pushed out.
    if (extra != 0 && InsideXZ(b, -kRampInnerMargin, end) && end.y < b[kMaxY]) return 0;
    return SlideAround(b, e);
}

std::int32_t SweepQuery::SlideResponse() {
    if (box == nullptr || expandedBox == nullptr) return 0;
    const float* b = box;
    const float x = end.x;
    const float y = end.y;
    const float z = end.z;
    const float r = radius;
    const float minY = expandedBox[kMinY];
    const float maxY = expandedBox[kMaxY];
    // Near the top the push shrinks, so that a mover stepping onto a low box is not thrown far.
    const float c = std::min(r, (maxY - y + 50.0f) / std::max(maxY - std::max(y, minY), kSlack) * 1.2f * r);
    // The corner push is split over both axes, so that its diagonal length is c: for c = 10, each
    // axis gets about 7.07.
    const float f = kDiagonal * c;
    // Points up to 0.1 inside an edge count as outside it: for a box from 0 to 10, x = 0.05 gives
    // -1.
    const int sideX = x < b[kMinX] + kSlack ? -1 : x > b[kMaxX] - kSlack ? 1 : 0;
    const int sideZ = z < b[kMinZ] + kSlack ? -1 : z > b[kMaxZ] - kSlack ? 1 : 0;
    float tx = x;
    float tz = z;
    std::uint32_t g = 0;
    const auto pushX = [&](bool right) {
        // Taking the larger or smaller value means a point already farther out than c keeps its
        // place and is not pulled in.
        tx = right ? std::max(x, b[kMaxX] + c) : std::min(x, b[kMinX] - c);
        tz = z;
        g = right ? 0 : 4;
    };
    const auto pushZ = [&](bool high) {
        tx = x;
        tz = high ? std::max(z, b[kMaxZ] + c) : std::min(z, b[kMinZ] - c);
        g = high ? 6 : 2;
    };
    if (sideX != 0 && sideZ != 0) {
        const float gap =
            (sideX < 0 ? b[kMinX] - x : x - b[kMaxX]) + (sideZ < 0 ? b[kMinZ] - z : z - b[kMaxZ]);
        // The gap is the sum of both distances, not the straight line. An end 2 out in X and 4 out
        // in Z has a gap of 6, so a radius of 5 gives no slide although the corner is only about
        // 4.47 away.
        if (!(r > gap)) return 0;
        if ((mode & kModeSlideX) != 0) {
            pushX(sideX > 0);
        } else if ((mode & kModeSlideZ) != 0) {
            pushZ(sideZ > 0);
        } else {
            tx = sideX < 0 ? std::min(x, b[kMinX] - f) : std::max(x, b[kMaxX] + f);
            tz = sideZ < 0 ? std::min(z, b[kMinZ] - f) : std::max(z, b[kMaxZ] + f);
            g = sideX < 0 ? (sideZ < 0 ? 3 : 5) : (sideZ < 0 ? 1 : 7);
        }
    } else if (sideX != 0) {
        pushX(sideX > 0);
    } else if (sideZ != 0) {
        pushZ(sideZ > 0);
    } else {
        // Inside: out across the nearer half, along the narrower extent unless the mode names the axis.
        const bool alongX = (mode & kModeSlideX) != 0 || ((mode & kModeSlideZ) == 0 && !(spanX > spanZ));
        if (alongX)
            pushX(x > (b[kMinX] + b[kMaxX]) * 0.5f);
        else
            pushZ(z > (b[kMinZ] + b[kMaxZ]) * 0.5f);
    }
    // The slide is horizontal; the end's height is kept.
    response = {tx, y, tz, 1.0f};
    const bool plusX = g == 0 || g == 1 || g == 7;
    const bool minusX = g == 3 || g == 4 || g == 5;
    const bool plusZ = g == 5 || g == 6 || g == 7;
    const bool minusZ = g == 1 || g == 2 || g == 3;
    // Lands 0.1 beyond a whole coordinate, past the pushed point. Truncation goes towards zero, so
    // the extra distance depends on the sign: 12.3 becomes 14.1, a move of 1.8, while -12.3
    // becomes -9.9, a move of 2.4. The other three lines do the same for their directions.
    if (plusX) response.x = std::trunc(response.x + 2.0f) + kSlack;
    if (minusX) response.x = std::trunc(response.x - 2.0f) - kSlack;
    if (plusZ) response.z = std::trunc(response.z + 2.0f) + kSlack;
    if (minusZ) response.z = std::trunc(response.z - 2.0f) - kSlack;
    responseNormal = DirectionNormal(g);
    result |= kSlide;
    return 1;
}
