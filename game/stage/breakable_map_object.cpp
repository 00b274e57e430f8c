/*
 * Breaks and restores the parts of stage objects and carries the result to sound, fragments,
 * collision shapes and navigation. OnHit and OnBlast choose by the part's break type whether one
 * part or the whole object goes, while SetBreakState walks over every part for a requested kind.
 * Breaking with effects ends in BreakPart, one part at a time. The part's partState guards it:
 * once nonzero, the part does not break again until SetBreakState restores it. The class's event
 * methods forward here with the object's own fragment manager.
 */
#include "game/stage/breakable_map_object.h"

#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"

namespace map_object_breaks {

namespace {

using Mesh = SStageMeshLayout;
using Node = SStageNodeLayout;

constexpr std::uint32_t kBlastable = 0x80000;
constexpr std::int32_t kBreakableType = 7;
constexpr std::uint16_t kOpensLink = 0x8000;
constexpr std::uint8_t kNoCentreShape = 0x4;
constexpr std::uint16_t kFragmentsThrown = 0x4;
// Byte offsets into a part's anchor record, each the start of three floats in the part's model
// space.
constexpr std::uint32_t kAnchorDirection = 16;
constexpr std::uint32_t kAnchorOffset = 32;
// One link cell is 2500 units wide (1 / 0.0004), so it spans five by five of the 500-unit cells.
constexpr float kLinkCellScale = 0.0004f;
constexpr float kCellScale = 0.002f;

// x and z of the eight compass directions, side 0 first.
constexpr float kCompass[8][2] = {{-1.0f, 0.0f}, {-0.7071068f, 0.7071068f}, {0.0f, 1.0f},
                                  {0.7071068f, 0.7071068f},  {1.0f, 0.0f},  {0.7071068f, -0.7071068f},
                                  {0.0f, -1.0f},             {-0.7071068f, -0.7071068f}};

// Does not test partDefs for null; callers must have part definitions loaded.
const std::uint8_t* PartDef(const CMapObject& object, std::uint32_t part) {
    return object.partDefs + std::size_t{part} * Mesh::kBytes;
}

// Row-vector transform of a point, with the translation in m[12..14]. The output is written while
// p is still being read, so the two must not overlap.
void Through(const float m[16], const float p[3], float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

const CStageManager* StageOf(const CMapObject& object) {
    return object.table != nullptr ? object.table->stageManager : nullptr;
}

// The node's effect-set entry: its break effect and sound keys.
void SpawnBreakEffects(const CMapObject& object, const float matrix[16]) {
    const CStageModelBlock* model = object.table != nullptr ? object.table->model : nullptr;
    // Without a model, a node or a stage with area data the break stays silent, but callers still
    // go on to break the part.
    const std::uint8_t* set = model != nullptr && object.node != nullptr
                                  ? GetStageModelEntry(model->effectSets, object.node[Node::kEffectSet],
                                                       SStageEffectSetLayout::kBytes)
                                  : nullptr;
    const CStageManager* stage = StageOf(object);
    CStageAreaData* area = stage != nullptr ? stage->areaData : nullptr;
    if (set == nullptr || area == nullptr) return;
    for (std::uint32_t at : {SStageEffectSetLayout::kBreakSound0, SStageEffectSetLayout::kBreakSound1}) {
        // Read as signed 16 bits so that a negative key means no sound in that slot.
        const std::int32_t key = static_cast<std::int16_t>(zuno::LoadU16(set + at));
        // A looping key belongs to the stage's ambience, not to one break.
        if (key < 0 || area->GetSoundParam(key) != 0) continue;
        area->PlaySound(key, matrix[12], matrix[13], matrix[14], 1.0f, 1);
    }
}

// The part's first collision box in world space (layer 0), or false.
bool PartBox(const CMapObject& object, std::uint32_t part, float lo[3], float hi[3]) {
    const StageShapeList* list = object.FindShapeList(0, object.parts[part].shapeId);
    if (list == nullptr || list->shapes == nullptr || list->header[0] == 0) return false;
    const float* m = object.parts[part].partWorldMatrix;
    // Reads the shape as a run of floats: the minimum corner at s[0..2] and the maximum at
    // s[4..6]. This depends on the member order of StageShape.
    const float* s = &list->shapes[0].x0;
    for (int k = 0; k < 3; ++k) {
        const float centre = (s[0] + s[4]) * 0.5f * m[k] + (s[1] + s[5]) * 0.5f * m[4 + k] +
                             (s[2] + s[6]) * 0.5f * m[8 + k] + m[12 + k];
        // Summing absolute values keeps the world box around the rotated one. Half sizes of 100 in
        // x and 20 in z, turned 45 degrees about y, give a world half width of 70.7 + 14.1 = 84.9
        // in x.
        const float half = std::fabs((s[4] - s[0]) * 0.5f * m[k]) + std::fabs((s[5] - s[1]) * 0.5f * m[4 + k]) +
                           std::fabs((s[6] - s[2]) * 0.5f * m[8 + k]);
        lo[k] = centre - half;
        hi[k] = centre + half;
    }
    return true;
}

// Opens (or closes) the navigation link whose border holds the object's 500-unit cell.
void SetOwnLink(const CMapObject& object, bool open) {
    const CStageManager* stage = StageOf(object);
    CNavigationGrid* grid = stage != nullptr ? stage->navigationGrid : nullptr;
    if (grid == nullptr) return;
    const float* m = object.instance->worldMatrix;
    // The negated comparisons also reject NaN, and the upper limit keeps the integer casts below
    // in range.
    if (!(m[12] >= 0.0f) || !(m[14] >= 0.0f) || !(m[12] < 1.0e9f) || !(m[14] < 1.0e9f)) return;
    // An object at x = 2600, z = 1300 is in link cell (1, 0) and in 500-unit cell (5, 2).
    const auto cx = static_cast<std::int32_t>(m[12] * kLinkCellScale);
    const auto cz = static_cast<std::int32_t>(m[14] * kLinkCellScale);
    const auto x = static_cast<std::int32_t>(m[12] * kCellScale);
    const auto z = static_cast<std::int32_t>(m[14] * kCellScale);
    for (std::int32_t side = 0; side < 4; ++side) {
        std::int32_t rect[4];
        if (GetLinkCellRect(cx, cz, side, rect) == 0) continue;
        // The rectangle is half-open: its first two values are the lowest x and z, its last two
        // lie one past the end. The first side that holds the cell is the one changed; if no side
        // does, no link changes.
        if (x < rect[0] || x >= rect[2] || z < rect[1] || z >= rect[3]) continue;
        grid->SetGateLinkOpen(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cz),
                              static_cast<std::uint32_t>(side), open ? 1 : 0);
        return;
    }
}

}  // namespace

// A result of 0 means neither the part nor the node sets a type. Such a part does not react to a
// hit or a blast of its own, yet it goes along when BreakAll runs, since that skips only
// kNeverBreaks.
std::int32_t GetBreakType(const CMapObject& object, std::uint32_t part) {
    const std::uint8_t own = object.partDefs != nullptr ? PartDef(object, part)[Mesh::kBreakType] : 0;
    if (own != 0) return own;
    return object.node != nullptr ? object.node[Node::kBreakType] : 0;
}

// With an anchor, the frame faces along the anchor's direction and sits at its offset. Without one
// it is the part's own matrix, moved to the centre of its shapes when the part qualifies. The
// output must not be the part's own matrix, which is still read after the first write.
void ComputeBreakMatrix(const CMapObject& object, std::uint32_t part, float out[16]) {
    const MapObjectPart& entry = object.parts[part];
    const float* m = entry.partWorldMatrix;
    std::memcpy(out, m, 16 * sizeof(float));
    if (const std::uint8_t* anchor = object.GetPartAnchor(part)) {
        float d[3];
        float offset[3];
        for (int k = 0; k < 3; ++k) {
            d[k] = zuno::LoadF32(anchor + kAnchorDirection + 4 * k);
            offset[k] = zuno::LoadF32(anchor + kAnchorOffset + 4 * k);
        }
        const zuno::S_VECTOR4 turned = {d[0] * m[0] + d[1] * m[4] + d[2] * m[8], d[0] * m[1] + d[1] * m[5] + d[2] * m[9],
                                        d[0] * m[2] + d[1] * m[6] + d[2] * m[10], 0.0f};
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(out, identity, sizeof(identity));
        // A direction of exactly straight up is parallel to the up vector and defines no look
        // rotation, so identity is kept.
        if (turned.y != 1.0f) {
            const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
            zuno::S_MATRIX44 look;
            MakeLookRotation(&look, &turned, &up);
            std::memcpy(out, look.m, 16 * sizeof(float));
        }
        // Must come after the rotation is copied in, because that copy overwrites the translation
        // row as well.
        Through(m, offset, out + 12);
        out[15] = 1.0f;
        return;
    }
    const std::uint8_t flags = PartDef(object, part)[Mesh::kFlags];
    // Keeps the part's own origin if its mesh and shape ids differ or its definition opts out of
    // centring.
    if (entry.meshValue20 != entry.shapeId || (flags & kNoCentreShape) != 0) return;
    const StageShapeList* list = object.FindShapeList(entry.partState, entry.shapeId);
    if (list == nullptr || list->shapes == nullptr || list->header[0] == 0) return;
    float lo[3] = {list->shapes[0].x0, list->shapes[0].y0, list->shapes[0].z0};
    float hi[3] = {list->shapes[0].x1, list->shapes[0].y1, list->shapes[0].z1};
    // Merges the boxes of the whole list before taking the centre: x ranges 0..100 and 300..400
    // give 200, a point that may lie in neither shape. The centre is in model space until Through
    // moves it to the world.
    for (std::uint32_t s = 1; s < list->header[0]; ++s) {
        const StageShape& shape = list->shapes[s];
        lo[0] = std::fmin(lo[0], shape.x0);
        lo[1] = std::fmin(lo[1], shape.y0);
        lo[2] = std::fmin(lo[2], shape.z0);
        hi[0] = std::fmax(hi[0], shape.x1);
        hi[1] = std::fmax(hi[1], shape.y1);
        hi[2] = std::fmax(hi[2], shape.z1);
    }
    const float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    Through(m, centre, out + 12);
}

void BreakPart(CMapObject& object, CFragmentManager* fragments, std::uint32_t part, const float* point,
               const float* direction) {
    MapObjectPart* entry = object.GetPart(part);
    if (entry == nullptr || entry->partState != 0) return;
    float matrix[16];
    // Must run before partState changes: ComputeBreakMatrix picks the shape list by partState, and
    // the intact part's shapes are the ones wanted.
    ComputeBreakMatrix(object, part, matrix);
    SpawnBreakEffects(object, matrix);
    entry->partState = 1;
    entry->collidable = 0;
    if (fragments != nullptr) {
        const std::int32_t kind = object.node != nullptr ? object.node[Node::kFragmentKind] : 0;
        fragments->Spawn(&object, part, kind, point, direction);
    }
    // The mask has one bit per part for the first 32 parts. Later parts have no bit, and shifting
    // a 32-bit value by 32 or more is undefined.
    if (part < 32) object.activeParts[0] &= ~(1u << part);
    // Comes last so that the rebuild sees the new state and mask.
    object.RebuildShapes();
}

void BreakAll(CMapObject& object, CFragmentManager* fragments, const float* point, const float* direction) {
    const std::uint32_t count = object.GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i)
        if (object.parts[i].partState == 0 && GetBreakType(object, i) != kNeverBreaks)
            BreakPart(object, fragments, i, point, direction);
    // Happens even when parts of type kNeverBreaks are still intact, or when there was nothing
    // left to break.
    object.StateFlags() &= ~CMapObject::kEnabled;
    const CMapObjectTable* table = object.table;
    // A linkedObject at or past objectCount counts as no link, so the index is tested before the
    // table is read.
    if (table == nullptr || table->objectsByIndex == nullptr || object.linkedObject >= table->objectCount) return;
    if (CMapObject* linked = table->objectsByIndex[object.linkedObject])
        linked->StateFlags() |= CMapObject::kEnabled | CMapObject::kViewBits;
}

// Only a part of type kBreakAll reacts to a hit. Type kBreakPart ignores it and needs a blast, a
// break state or a direct call.
void OnHit(CMapObject& object, CFragmentManager* fragments, std::int32_t part, const float* point,
           const float* direction) {
    const MapObjectPart* entry = part >= 0 ? object.GetPart(static_cast<std::uint32_t>(part)) : nullptr;
    if (entry == nullptr || entry->partState != 0 || GetBreakType(object, static_cast<std::uint32_t>(part)) != kBreakAll)
        return;
    object.instance->savedValue = 0;
    BreakAll(object, fragments, point, direction);
}

void OnBlast(CMapObject& object, CFragmentManager* fragments, std::int32_t part, const float* point,
             const float* direction) {
    // The blast flag is tested on the union over the object's parts, so the struck part need not
    // carry it itself.
    if (object.type != kBreakableType || (object.instance->partFlagsUnion & kBlastable) == 0) return;
    const MapObjectPart* entry = part >= 0 ? object.GetPart(static_cast<std::uint32_t>(part)) : nullptr;
    if (entry == nullptr || entry->partState != 0 || point == nullptr || direction == nullptr) return;
    const std::int32_t breakType = GetBreakType(object, static_cast<std::uint32_t>(part));
    if (breakType != kBreakAll && breakType != kBreakPart) return;
    float matrix[16];
    const float normal[4] = {direction[0], direction[1], direction[2], 0.0f};
    // These effects play at the blast point and come on top of those BreakPart plays for each part
    // at its own frame.
    CMapObject::MakeBasisFromNormal(matrix, point, normal);
    SpawnBreakEffects(object, matrix);
    if (breakType == kBreakAll)
        BreakAll(object, fragments, point, direction);
    else
        BreakPart(object, fragments, static_cast<std::uint32_t>(part), point, direction);
}

// Kinds other than 0, 1 and 3 take the silent path: parts are marked broken without sounds or
// fragments, and neither the object's enabled flag nor its linked object is touched.
void SetBreakState(CMapObject& object, CFragmentManager* fragments, std::int32_t kind, std::int32_t side,
                   std::int32_t force, const float* direction) {
    const bool restore = kind == 1 || kind == 3;
    const std::uint32_t count = object.GetPartCount();
    for (std::uint32_t j = 0; j < count; ++j) {
        MapObjectPart& part = object.parts[j];
        const std::int32_t breakType = GetBreakType(object, j);
        const bool breaks = force != 0 || breakType == kBreakAll || breakType == kBreakPart;
        if (kind == 0) {
            float point[3];
            float dir[3] = {0.0f, 1.0f, 0.0f};
            float lo[3];
            float hi[3];
            // A side outside 0..7, or a part without a layer-0 box, falls back to the part's
            // origin and a direction straight up.
            if (side >= 0 && side < 8 && PartBox(object, j, lo, hi)) {
                // +X face, (+X, -Z), -Z face, (-X, -Z), -X face, (-X, +Z), +Z face, (+X, +Z), at mid height.
                static constexpr std::int8_t kSideX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
                static constexpr std::int8_t kSideZ[8] = {0, -1, -1, -1, 0, 1, 1, 1};
                auto pick = [](std::int8_t s, float l, float h) { return s > 0 ? h : s < 0 ? l : (l + h) * 0.5f; };
                point[0] = pick(kSideX[side], lo[0], hi[0]);
                point[1] = (lo[1] + hi[1]) * 0.5f;
                point[2] = pick(kSideZ[side], lo[2], hi[2]);
                // The compass entry points from the chosen face into the box, and the added height
                // of 1 tilts it upward. Side 0 is the +X face with (-1, 0): the length is the root
                // of 2 and the direction (-0.707, 0.707, 0).
                const float x = kCompass[side][0];
                const float z = kCompass[side][1];
                const float length = std::sqrt(x * x + 1.0f + z * z);
                dir[0] = x / length;
                dir[1] = 1.0f / length;
                dir[2] = z / length;
            } else {
                std::memcpy(point, part.partWorldMatrix + 12, sizeof(point));
            }
            // A caller's direction replaces only the direction; the point still comes from the
            // side.
            if (direction != nullptr) std::memcpy(dir, direction, sizeof(dir));
            // BreakAll on an early part may already have broken this one, so the state is read
            // afresh on each pass and effects are not repeated.
            if (part.partState == 0) {
                if (breakType == kBreakAll)
                    BreakAll(object, fragments, point, dir);
                else if (breakType == kBreakPart)
                    BreakPart(object, fragments, j, point, dir);
                else if (force != 0)
                    BreakAll(object, fragments, point, dir);
            }
        }
        const StageShapeList* list = object.FindShapeList(0, part.shapeId);
        // Parts without layer-0 shapes keep their bit as it is, and parts from 32 on have none.
        if (j < 32 && list != nullptr && list->header[0] != 0) {
            if (restore)
                object.activeParts[0] |= 1u << j;
            else if (breaks)
                object.activeParts[0] &= ~(1u << j);
        }
        const std::uint8_t* def = PartDef(object, j);
        if (restore) {
            part.partState = 0;
            part.collidable = def[Mesh::kFlags] & 1;
            object.instance->savedValue = object.node != nullptr ? zuno::LoadU16(object.node + Node::kSavedValue) : 0;
            part.partSavedValue = zuno::LoadU16(def + Mesh::kSavedValue);
        } else {
            // With force, this also marks parts of type kNeverBreaks, which BreakAll passed over;
            // they go without fragments or break effects.
            if (breaks) {
                part.partState = 1;
                part.collidable = 0;
            }
            // Cleared even when this part did not break, whereas restoring reloads both saved
            // values from the node and the part definition.
            object.instance->savedValue = 0;
            part.partSavedValue = 0;
        }
        object.counter = static_cast<std::uint16_t>(object.counter & ~kFragmentsThrown);
    }
    // The link follows the requested kind, open for breaking and closed for restoring, whether or
    // not a part actually changed.
    if (object.node != nullptr && (zuno::LoadU16(object.node + Node::kLinkWord) & kOpensLink) != 0)
        SetOwnLink(object, !restore);
    // Needed for restoring and for the silent kinds, which change states and mask bits without
    // going through BreakPart.
    object.RebuildShapes();
}

}  // namespace map_object_breaks

// The pointers are set only after the base set-up succeeds; on failure they stay null. The object
// does not own them, and the fragment manager must outlive later breaks.
int CBreakableMapObject::InitBreakable(const MapObjectCreateContext& context) {
    if (InitProp(context) == 0) return 0;
    stageModel = context.model;
    sceneData = context.lists;
    fragments = context.fragments;
    return 1;
}

void CBreakableMapObject::OnHit(std::int32_t part, CAttackInstance* /*attack*/, const float* point,
                                const float* direction) {
    map_object_breaks::OnHit(*this, fragments, part, point, direction);
}

void CBreakableMapObject::OnBlast(std::int32_t part, CUnit* /*unit*/, const float* point, const float* direction) {
    map_object_breaks::OnBlast(*this, fragments, part, point, direction);
}

void CBreakableMapObject::SetBreakState(std::int32_t kind, std::int32_t side, std::int32_t force,
                                        const float* direction) {
    map_object_breaks::SetBreakState(*this, fragments, kind, side, force, direction);
}

// Breaks an intact part whatever its break type, even kNeverBreaks, because the type is tested by
// the callers and not by the shared function.
void CBreakableMapObject::BreakPart(std::uint32_t part, const float* point, const float* direction) {
    map_object_breaks::BreakPart(*this, fragments, part, point, direction);
}

// Unlike a hit, this leaves the instance's savedValue as it was.
void CBreakableMapObject::BreakAll(const float* point, const float* direction) {
    map_object_breaks::BreakAll(*this, fragments, point, direction);
}
