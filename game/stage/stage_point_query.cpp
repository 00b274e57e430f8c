/*
 * Finds the height, normal and attribute of the surface at a ground position. Begin clears the
 * results and works out the grid cell, ResolveGround sets the terrain height, and TestMapObjects
 * then raises it with the objects listed for that cell. Surfaces of objects go through Merge,
 * which keeps the highest, while stairs change only the attribute and the hit object. All queries
 * read the world through one shared context, which must be published before they can find a stage
 * or objects.
 */
#include "game/stage/stage_point_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/math_types.h"
#include "math/matrix_math.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/sweep_query.h"

namespace {

// Cells are 500 units wide: a coordinate of 1250 scales to 2.5 and falls in cell 2.
constexpr float kCellScale = 0.002f;
constexpr std::uint32_t kEffectSetBytes = 32;
constexpr std::int32_t kAttributeLimit = 12;
constexpr std::uint32_t kEnabled = 0x1;
constexpr std::uint32_t kSurfaceParts = 0x40;
constexpr std::uint32_t kStepOverParts = 0x10;
constexpr std::uint32_t kPerPartSurfaces = 0x800000;
constexpr std::uint16_t kAreaKind2Only = 0x200;
constexpr std::uint16_t kStairParts = 0x40;
constexpr std::uint16_t kNoStairQuad = 0xFFFF;
constexpr std::int32_t kStairAttribute = 11;
constexpr float kStairMargin = 0.1f;
constexpr float kFlatLimit = 1e-6f;
constexpr std::uint8_t kDefinitionSkip = 0x80;
constexpr std::uint32_t kMeshRotationByte = 7;
constexpr std::uint8_t kFlatTop = 4;
constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};

// Shared by all queries and read anew at each step, so what its pointers refer to must outlive its
// use here.
StagePointQueryContext g_queryContext;

// The field-grid cell of a coordinate, -1 outside [0, size).
std::int32_t FieldCellOf(float scaled, std::uint32_t size) {
    // The comparison is negated so that NaN also gives -1. Testing before the cast matters too, as
    // -0.5 would otherwise truncate to cell 0.
    if (!(scaled >= 0.0f && scaled < static_cast<float>(size))) return -1;
    return static_cast<std::int32_t>(scaled);
}

// point x m for a row-vector point (w = 1).
void TransformPoint(const float* m, const float* p, float out[3]) {
    // The translation sits in elements 12 to 14, as row vectors need.
    for (int k = 0; k < 3; ++k) out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

// The inverse of a part's world matrix; false when it has none.
bool InvertPart(const float* matrix, float out[16]) {
    zuno::S_MATRIX44 m;
    zuno::S_MATRIX44 inverse = {};
    std::memcpy(&m, matrix, sizeof(m));
    InvertAffineMatrix(&inverse, &m);
    std::memcpy(out, &inverse, sizeof(inverse));
    // A singular matrix leaves the zeroed result, whose corner an affine inverse always sets to 1.
    return out[15] == 1.0f;
}

// Reads the attribute from the second byte of the object's 32-byte effect set, so set 3 reads byte
// 97. Values of 12 and above become 0, while an object without a node or with a set number past
// the table has no attribute.
std::int32_t ObjectAttribute(const CMapObject& object) {
    const StagePointQueryContext& context = g_queryContext;
    if (context.effectSets == nullptr || object.node == nullptr) return CStagePointQuery::kNoAttribute;
    const std::uint32_t set = object.node[SStageNodeLayout::kEffectSet];
    if (set >= context.effectSetCount) return CStagePointQuery::kNoAttribute;
    const std::int32_t value = context.effectSets[set * kEffectSetBytes + 1];
    return value >= kAttributeLimit ? 0 : value;
}

}  // namespace

void PublishStageQueryContext(const StagePointQueryContext& context) {
    g_queryContext = context;
}

const StagePointQueryContext& GetStagePointQueryContext() {
    return g_queryContext;
}

// Needs the position set and the field grid in place. Returns 1 when the position lies in a grid
// cell; outside the grid it takes what the stage's ground query gives and returns 0.
std::int32_t CStagePointQuery::Begin(const void* queryUser) {
    user = queryUser;
    cellXf = position[0] * kCellScale;
    cellZf = position[2] * kCellScale;
    const FieldGrid* field = GetFieldGrid();
    cellX = FieldCellOf(cellXf, field->width);
    cellZ = FieldCellOf(cellZf, field->height);
    flags = kBegun;
    height = 0.0f;
    attribute = kNoAttribute;
    attributeHeight = 0.0f;
    groundHeight = 0.0f;
    hitObject = nullptr;
    // Since the mode is reset here, ResolveAll has to set it after this call.
    mode = 0;
    normal[0] = 0.0f;
    normal[1] = 1.0f;
    normal[2] = 0.0f;
    normal[3] = 0.0f;
    if (cellX < 0 || cellZ < 0) {
        if (const CStageManager* stage = g_queryContext.stage) {
            std::uint32_t ground = kNoAttribute;
            stage->QueryGround(position, &height, normal, &ground);
            attribute = static_cast<std::int32_t>(ground);
        }
        return 0;
    }
    const CAreaGrid* area = GetStageAreaGrid();
    // Lets TestMapObjects include objects that count only in cells of this kind.
    if (area != nullptr && area->GetCellByte(cellX, cellZ, 0) == CAreaGrid::kBlockedArea) flags |= kAreaKind2;
    return 1;
}

// The ground must come first: it overwrites the height, and Merge compares each object surface
// with it.
void CStagePointQuery::Resolve() {
    ResolveGround();
    TestMapObjects();
}

void CStagePointQuery::ResolveAll() {
    // In mode 1 TestObject passes over objects with the step-over bit, so their surfaces do not
    // count.
    mode = 1;
    Resolve();
}

void CStagePointQuery::ResolveGround() {
    const CStageManager* stage = g_queryContext.stage;
    if (stage == nullptr) return;
    std::uint32_t ground = static_cast<std::uint32_t>(attribute);
    // Where the ground query reports nothing, the stage's default height stands in.
    if (stage->QueryGround(position, &height, normal, &ground) == 0) height = stage->defaultHeight;
    attribute = static_cast<std::int32_t>(ground);
    // The attribute starts at ground level and keeps a height of its own, because later surfaces
    // may raise one without the other.
    attributeHeight = groundHeight = height;
}

void CStagePointQuery::TestMapObjects() {
    const CMapObjectTable* table = g_queryContext.mapObjects;
    // A position outside the grid has cell -1, which must not reach the casts to unsigned below.
    if (table == nullptr || cellX < 0 || cellZ < 0 || table->objectsByIndex == nullptr) return;
    auto objectAt = [table](std::uint32_t id) -> const CMapObject* {
        // Ids past the instance count give null, and both loops skip them.
        return id < table->instanceCount ? table->objectsByIndex[id] : nullptr;
    };
    const CMapObjectTable::SCellObjects cell =
        table->GetCellObjects(static_cast<std::uint16_t>(cellX), static_cast<std::uint16_t>(cellZ));
    for (const std::uint16_t* id = cell.first; id != nullptr && id != cell.end; ++id) {
        const CMapObject* object = objectAt(*id);
        if (object == nullptr || object == excluded) continue;
        // Such an object counts only if Begin flagged the cell; the dynamic list below has no such
        // test.
        if ((object->objectFlags & kAreaKind2Only) != 0 && (flags & kAreaKind2) == 0) continue;
        TestObject(*object);
    }
    // The cell number is x plus z shifted by the row width: x 5, z 2 and shift 6 give 133. The
    // 64-bit sum and the shift limit of 32 keep a large value from wrapping back into the valid
    // range.
    const std::uint64_t fine = static_cast<std::uint64_t>(cellX) + (std::uint64_t{static_cast<std::uint32_t>(cellZ)}
                                                                    << std::min<std::uint32_t>(table->fineShift, 32));
    if (table->fineDynamicHeads == nullptr || fine >= table->fineCellCount) return;
    for (const MapObjectDynamicNode* node = table->fineDynamicHeads[fine]; node != nullptr; node = node->next) {
        const CMapObject* object = objectAt(node->objectIndex);
        // Dynamic objects can also opt out of ground queries one by one.
        if (object == nullptr || object == excluded || object->groundQueryExcluded != 0) continue;
        TestObject(*object);
    }
}

// Keeps the highest surface. An equal height replaces the earlier one, so the last object tested
// wins a tie, and an object level with the ground wins over it.
void CStagePointQuery::Merge(float candidate, const float candidateNormal[3], std::int32_t candidateAttribute,
                             const CMapObject* object) {
    if (candidate < height) return;
    height = candidate;
    normal[0] = candidateNormal[0];
    normal[1] = candidateNormal[1];
    normal[2] = candidateNormal[2];
    normal[3] = 0.0f;
    // The attribute follows its own height, so a surface without one leaves the attribute found
    // below it. If stairs at 12 have marked ground at 10, a surface at 11 raises the height but
    // the stairs' attribute stays.
    if (candidateAttribute != kNoAttribute && (attribute == kNoAttribute || candidate >= attributeHeight)) {
        attribute = candidateAttribute;
        attributeHeight = candidate;
    }
    flags |= kObjectSurface;
    hitObject = object;
}

// Chooses how an object is tested: stairs only, every active part with its shapes, or just the
// first shape of part 0 as a flat top.
void CStagePointQuery::TestObject(const CMapObject& object) {
    const MapObjectInstance& entry = *object.instance;
    const std::uint32_t u = entry.partFlagsUnion;
    // An object that is disabled or has no surface parts cannot raise the height, but it may still
    // mark stairs.
    if ((entry.stateFlags & kEnabled) == 0 || (u & kSurfaceParts) == 0) {
        if ((object.objectFlags & kStairParts) != 0) TestStairs(object);
        return;
    }
    const std::uint32_t count = object.GetPartCount();
    if ((object.shapeBuffers[0] == nullptr && object.shapeBuffers[1] == nullptr) || count == 0) return;
    if (mode == 1 && (u & kStepOverParts) != 0) return;
    const std::int32_t surface = ObjectAttribute(object);
    if ((u & kPerPartSurfaces) != 0) {
        // The active parts are a 32-bit mask, so parts from 32 on are not tested.
        for (std::uint32_t i = 0; i < count && i < 32; ++i) {
            const std::uint32_t layer = object.parts[i].partState;
            // The layer picks one of two masks, so it is checked before it is used as an index.
            if (layer > 1 || (object.activeParts[layer] & (1u << i)) == 0) continue;
            if (object.FindShapeList(layer, object.parts[i].shapeId) == nullptr) continue;
            const std::uint8_t* def =
                object.partDefs != nullptr ? object.partDefs + std::size_t{i} * SStageMeshLayout::kBytes : nullptr;
            if (def != nullptr && (def[SStageMeshLayout::kFlags] & kDefinitionSkip) != 0) continue;
            TestShapeList(object, i, surface);
        }
        return;
    }
    // The single form: part 0's first shape.
    const std::uint32_t layer = object.parts[0].partState;
    if (layer > 1) return;
    const StageShapeList* list = object.FindShapeList(layer, object.parts[0].shapeId);
    if (list == nullptr || list->header[0] == 0) return;
    const StageShape* world = object.GetWorldShapes(0, layer, list->header[0]);
    if (world == nullptr) return;
    // A turned part is tested in its own space, where its box is aligned to the axes. The height
    // still comes from the world shape, whose two y values may be in either order, hence the
    // larger one.
    if ((object.turnedParts & 1) != 0) {
        float inverse[16];
        if (!InvertPart(object.parts[0].partWorldMatrix, inverse)) return;
        float local[3];
        TransformPoint(inverse, position, local);
        if (PointInShapeXZ(list->shapes[0], local) == 0) return;
        Merge(std::fmax(world->y0, world->y1), kUp, surface, &object);
        return;
    }
    if (PointInShapeXZ(*world, position) != 0) Merge(world->y1, kUp, surface, &object);
}

// Merges each shape of one part that lies under or over the position. The result tells whether the
// position was within a shape's outline, even if that shape gave no surface.
bool CStagePointQuery::TestShapeList(const CMapObject& object, std::uint32_t part, std::int32_t surface) {
    const MapObjectPart& record = object.parts[part];
    if ((record.flags & kSurfaceParts) == 0) return false;
    const std::uint32_t layer = record.partState;
    const StageShapeList* list = object.FindShapeList(layer, record.shapeId);
    if (list == nullptr || list->shapes == nullptr) return false;
    const std::uint32_t count = list->header[0];
    const StageShape* world = object.GetWorldShapes(part, layer, count);
    if (world == nullptr) return false;
    const bool turned = (object.turnedParts & (1u << part)) != 0;
    // Stays the world position for a part that is not turned, to match the world shapes used then.
    float local[3] = {position[0], position[1], position[2]};
    if (turned) {
        float inverse[16];
        if (!InvertPart(record.partWorldMatrix, inverse)) return false;
        TransformPoint(inverse, position, local);
    }
    bool any = false;
    for (std::uint32_t s = 0; s < count; ++s) {
        // The outline test and the slope fraction use this box, in the same space as the local
        // point; heights come from the world shape below.
        const StageShape& box = turned ? list->shapes[s] : world[s];
        if (PointInShapeXZ(box, local) == 0) continue;
        const float x = local[0];
        const float z = local[2];
        any = true;
        const StageShape& w = world[s];
        // The header holds the shape count in byte 0 and the kind of shape s in byte 1 + s.
        const std::uint8_t kind = list->header[1 + s];
        if (kind == kFlatTop) {
            Merge(turned ? std::fmax(w.y0, w.y1) : w.y1, kUp, surface, &object);
            continue;
        }
        // Kinds 0 to 3 are ramps named by the side they rise to; the flat kind 4 is done above,
        // and larger kinds have no surface.
        if (kind > 3) continue;
        std::uint32_t slope = kind;
        // World boxes carry no direction, so the ramp's kind is turned by the part's rotation plus
        // the object's facing. A turned part keeps its kind, because the point was brought into
        // its space instead.
        if (!turned) {
            const std::int8_t* def = object.partDefs != nullptr
                                         ? reinterpret_cast<const std::int8_t*>(object.partDefs) +
                                               std::size_t{part} * SStageMeshLayout::kBytes
                                         : nullptr;
            const std::int32_t rotation = def != nullptr ? def[kMeshRotationByte] : 0;
            slope = TurnRampKind(kind, rotation + static_cast<std::int8_t>(object.facingB));
        }
        const float rise = turned ? std::fabs(w.y1 - w.y0) : w.y1 - w.y0;
        const float base = turned ? std::fmin(w.y0, w.y1) : w.y0;
        const float width = box.x1 - box.x0;
        const float depth = box.z1 - box.z0;
        // The fraction of the way up the ramp, 0 at the low edge and 1 at the high one. For slope
        // 2 with x from 0 to 4, y from 1 to 3 and the point at x = 1, it is 0.25 and the height is
        // 0.25 * 2 + 1 = 1.5.
        float g = 0.0f;
        float n[3] = {0.0f, width, 0.0f};
        switch (slope) {
            case 0: g = (box.x1 - x) / width; n[0] = rise; break;
            case 1: g = (z - box.z0) / depth; n[2] = -rise; break;
            case 2: g = (x - box.x0) / width; n[0] = -rise; break;
            case 3: g = (box.z1 - z) / depth; n[2] = rise; break;
            default: continue;
        }
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A box with no extent along its slope divides by zero above, and the result is dropped
        // here before it can reach Merge.
        if (!(length > 0.0f) || !std::isfinite(g)) continue;
        for (float& c : n) c /= length;
        // The normal of a turned part is still in part space. It is a direction, so the matrix is
        // applied without its translation.
        if (turned) {
            const float* m = record.partWorldMatrix;
            const float r[3] = {n[0] * m[0] + n[1] * m[4] + n[2] * m[8], n[0] * m[1] + n[1] * m[5] + n[2] * m[9],
                                n[0] * m[2] + n[1] * m[6] + n[2] * m[10]};
            std::memcpy(n, r, sizeof(n));
        }
        Merge(g * rise + base, n, surface, &object);
    }
    return any;
}

// Stairs raise no floor of their own: over the ground they mark where their slope runs as stairs.
void CStagePointQuery::TestStairs(const CMapObject& object) {
    const StagePointQueryContext& context = g_queryContext;
    if (object.parts == nullptr) return;
    const float x = position[0];
    const float z = position[2];
    for (std::uint32_t i = 0; i < object.GetPartCount(); ++i) {
        const MapObjectPart& part = object.parts[i];
        const std::uint32_t layer = part.partState;
        // The quad number is checked against its layer's table before use; parts without stairs
        // carry the reserved number.
        if (part.stairQuad == kNoStairQuad || layer > 1 || context.stairQuads[layer] == nullptr ||
            part.stairQuad >= context.stairQuadCounts[layer])
            continue;
        const StageStairQuad& quad = context.stairQuads[layer][part.stairQuad];
        float c[4][3];
        for (int k = 0; k < 4; ++k) TransformPoint(part.partWorldMatrix, quad.corners[k], c[k]);
        // The bounds are taken after the transform and run along the world axes, widened by 0.1 on
        // each side.
        const float minX = std::fmin(std::fmin(c[0][0], c[1][0]), std::fmin(c[2][0], c[3][0])) - kStairMargin;
        const float maxX = std::fmax(std::fmax(c[0][0], c[1][0]), std::fmax(c[2][0], c[3][0])) + kStairMargin;
        const float minZ = std::fmin(std::fmin(c[0][2], c[1][2]), std::fmin(c[2][2], c[3][2])) - kStairMargin;
        const float maxZ = std::fmax(std::fmax(c[0][2], c[1][2]), std::fmax(c[2][2], c[3][2])) + kStairMargin;
        if (!(x > minX && x < maxX && z > minZ && z < maxZ)) continue;
        // The face is flat: its first three corners give its plane, and the plane its height here.
        const float a[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const float b[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // A face that stands upright has no single height at a point, and its normal's y is the
        // divisor below.
        if (!(std::fabs(n[1]) > kFlatLimit)) continue;
        // Solves the plane for y. Corners (0, 0, 0), (4, 2, 0) and (0, 0, 4) give the normal (8,
        // -16, 0), so at x = 1 the height is 0 - 8 / -16 = 0.5.
        const float q = c[0][1] - (n[0] * (x - c[0][0]) + n[2] * (z - c[0][2])) / n[1];
        // The stairs count only at or above the bare ground and above the surface that gave the
        // current attribute, so the highest stairs win. The height and normal stay as they are.
        if (!(GroundHeightAt(position) <= q && q > attributeHeight)) continue;
        attribute = kStairAttribute;
        attributeHeight = q;
        hitObject = &object;
    }
}

// Gives the height of the ground without objects, which lets TestStairs call it in the middle of a
// query. Points outside the grid or in its last column or row give 0: with a width of 64, that is
// x from 31500 on.
float GroundHeightAt(const float* point) {
    const FieldGrid* field = GetFieldGrid();
    const std::int32_t x = FieldCellOf(point[0] * kCellScale, field->width);
    const std::int32_t z = FieldCellOf(point[2] * kCellScale, field->height);
    if (x < 0 || z < 0 || x + 1 >= field->width || z + 1 >= field->height) return 0.0f;
    CStagePointQuery query;
    query.position = point;
    // Begin is not needed, as the ground step uses the position and not the cell.
    query.ResolveGround();
    return query.height;
}
