/*
 * Places the objects of a stage, keeps their parts and collision boxes in step with a world
 * matrix, and saves and restores them. Init checks the placement and group records and ends in
 * Bind, which stores pointers into them; BuildMatrices then sets the first pose. Later moves by
 * TryMove, ApplyAnchorMatrix and LoadState go through SetWorldMatrix, which poses the parts and
 * ends in RebuildShapes. RebuildShapes writes into buffers that AllocateShapes must have taken
 * from the table's pool before. A part's partState selects its shape layer and activeParts holds
 * one bit per part in that layer, so the state has to be set before SetPartActive is called.
 */
#include "game/stage/map_object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/stage/map_object_table.h"
#include "game/stage/placed_object_requests.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_records.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/sweep_query.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

using Mesh = SStageMeshLayout;
using Node = SStageNodeLayout;
using Placement = SMapObjectPlacementLayout;

// Serves both as the limit below which a matrix component or coordinate counts as zero and as the
// limit for a squared length in ComputeLocalBox.
constexpr float kEpsilon = 1.1920929e-5f;
// One cell is 500 units wide, so this is 1/500.
constexpr float kCellScale = 0.002f;
constexpr std::uint32_t kAnchorBytes = 64;
constexpr std::uint32_t kAnchorKindMatrix = 2;
// Results of ApplyAnchorMatrix and TryMove; both differ from 0, so callers have to compare values
// and not test for truth.
constexpr std::int32_t kMoved = 2;
constexpr std::int32_t kNotMoved = 3;

// out = a x b for row-vector matrices; out may not alias.
void Multiply(float out[16], const float a[16], const float b[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] +
                             a[r * 4 + 3] * b[12 + c];
}

void LoadMatrix(float out[16], const std::uint8_t* at) {
    for (int k = 0; k < 16; ++k) out[k] = zuno::LoadF32(at + 4 * k);
}

// Writes little-endian byte by byte, so the target needs no alignment, and moves the caller's
// pointer on, since it is taken by reference.
void PutU16(std::uint8_t*& out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out += 2;
}

void PutU32(std::uint8_t*& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
    out += 4;
}

// Stores the bit pattern, so a saved float comes back exactly as it was.
void PutF32(std::uint8_t*& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

std::uint32_t FloatBits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// Bytes up to the next multiple of 4 of the save buffer's position (save buffers start 4-aligned).
std::uintptr_t PadTo4(const std::uint8_t* at) {
    return (4 - reinterpret_cast<std::uintptr_t>(at) % 4) % 4;
}

// True when the axis has no height and lies along world x or world z alone. (0, 0, -1) passes;
// (0.7, 0, 0.7) fails because x and z are both set.
bool AxisAligned(const float* axis) {
    const bool x = std::fabs(axis[0]) >= kEpsilon;
    const bool y = std::fabs(axis[1]) >= kEpsilon;
    const bool z = std::fabs(axis[2]) >= kEpsilon;
    return !y && (x != z);
}

}  // namespace

// Null when the object has no table or the table has no shape library; callers take null as a part
// without shapes.
const StageShapeList* CMapObject::FindShapeList(std::uint32_t layer, std::uint16_t shapeId) const {
    if (table == nullptr || table->shapes == nullptr) return nullptr;
    return table->shapes->GetList(layer, shapeId);
}

// The instance pointer starts at the object's own record, so methods can read flags and matrices
// through it before a shared record is attached.
CMapObject::CMapObject(std::uint16_t flags) : objectFlags(flags), instance(&detached) {}

// The matrices came from the table's allocator in EnsurePartMatrices and go back to the same one,
// so the table and its allocator must outlive the object.
CMapObject::~CMapObject() {
    if (partMatrices != nullptr && table != nullptr && table->allocator != nullptr) table->allocator->Free(partMatrices);
}

// Reads the state field, not the kEnabled bit that SetEnabled switches; the two are separate.
int CMapObject::IsEnabled() const {
    return state != 0 ? 1 : 0;
}

std::uint32_t CMapObject::StateFlags() const {
    return instance->stateFlags;
}

// Reports 0 while the part array is missing, whatever the instance record says, so loops bounded
// by this count do not touch a null array.
std::uint32_t CMapObject::GetPartCount() const {
    return parts != nullptr ? instance->partCount : 0;
}

MapObjectPart* CMapObject::GetPart(std::uint32_t part) const {
    return part < GetPartCount() ? &parts[part] : nullptr;
}

// Poses the parts and then the collision boxes. Without own part matrices each part is its
// modelled matrix times the world matrix, and parents are ignored; once EnsurePartMatrices has
// run, the local matrices hang on their parents. The loop goes upwards, so a parent must come
// before its children or they would follow its former pose.
void CMapObject::SetWorldMatrix(const float matrix[16]) {
    // memmove allows the caller to pass the instance's own matrix.
    std::memmove(instance->worldMatrix, matrix, sizeof(instance->worldMatrix));
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* def = partDefs + std::size_t{i} * Mesh::kBytes;
        float local[16];
        if (partMatrices != nullptr) {
            // Slot 0 of partMatrices belongs to the object itself, so part i has slot i + 1.
            std::memcpy(local, partMatrices + 16 * (i + 1), sizeof(local));
            // The parent byte counts from 1 and 0 means none: a byte of 3 names part 2, a byte of
            // 0 gives -1 and falls back to the object's world matrix, as does an index past the
            // last part.
            const std::int32_t parent = static_cast<std::int32_t>(def[Mesh::kParent]) - 1;
            const float* base = parent >= 0 && static_cast<std::uint32_t>(parent) < count
                                    ? parts[parent].partWorldMatrix
                                    : instance->worldMatrix;
            // Multiply must not have its output as an input, which would happen if a part named
            // itself as its parent; the copy prevents it.
            float parentMatrix[16];
            std::memcpy(parentMatrix, base, sizeof(parentMatrix));
            Multiply(parts[i].partWorldMatrix, local, parentMatrix);
        } else {
            LoadMatrix(local, def + Mesh::kMatrix);
            Multiply(parts[i].partWorldMatrix, local, instance->worldMatrix);
        }
    }
    RebuildShapes();
}

namespace {

// One axis of the local box through the world matrix: its centre and half extent.
inline void WorldBoxAxis(const MapObjectInstance& entry, int k, float* centre, float* half) {
    // The centre goes through the full matrix, while the half extents add up absolute values so
    // that turning cannot shrink the box below its corners. With half extents 10, 5, 2 and a
    // quarter turn about y, the half extent along x becomes 2 and along z 10.
    const float* m = entry.worldMatrix;
    const float* c = entry.boxCenter;
    const float* h = entry.boxHalfExtents;
    *centre = c[0] * m[k] + c[1] * m[4 + k] + c[2] * m[8 + k] + m[12 + k];
    *half = std::fabs(h[0] * m[k]) + std::fabs(h[1] * m[4 + k]) + std::fabs(h[2] * m[8 + k]);
}

}  // namespace

void CMapObject::GetWorldBox(float centre[3], float half[3]) const {
    for (int k = 0; k < 3; ++k) WorldBoxAxis(*instance, k, &centre[k], &half[k]);
}

// Called for every loose object each frame: only the two axes it needs.
void CMapObject::GetCellBounds(std::int32_t out[4]) const {
    // The order is minimum x, minimum z, maximum x, maximum z in cells. Rounding goes outwards:
    // centre 1200 with half extent 100 spans 1100 to 1300, that is 2.2 to 2.6, giving 2 and 3.
    // floor also keeps negative positions right, as -0.2 becomes -1 where a plain cast would give
    // 0.
    float cx, hx, cz, hz;
    WorldBoxAxis(*instance, 0, &cx, &hx);
    WorldBoxAxis(*instance, 2, &cz, &hz);
    out[0] = static_cast<std::int32_t>(std::floor((cx - hx) * kCellScale));
    out[1] = static_cast<std::int32_t>(std::floor((cz - hz) * kCellScale));
    out[2] = static_cast<std::int32_t>(std::ceil((cx + hx) * kCellScale));
    out[3] = static_cast<std::int32_t>(std::ceil((cz + hz) * kCellScale));
}

void CMapObject::GetHeightRange(float* min, float* max) const {
    float centre, half;
    WorldBoxAxis(*instance, 1, &centre, &half);
    *min = centre - half;
    *max = centre + half;
}

int CMapObject::Hook5() {
    return 0;
}

int CMapObject::Hook6(std::int32_t /*value*/) {
    return 0;
}

// Builds the matrices from a copy of the placement whose height is replaced by the ground height,
// so the stage's own record stays unchanged. Applies just to run-time slots; the cast to unsigned
// also turns away a negative index.
void CMapObject::PlaceOnGround(const CStageModelBlock* model, const std::uint8_t* placement) {
    if (table == nullptr || placement == nullptr || static_cast<std::uint32_t>(index) >= table->runtimeCount) return;
    std::uint8_t placed[Placement::kBytes];
    std::memcpy(placed, placement, sizeof(placed));
    float position[4] = {zuno::LoadF32(placed), zuno::LoadF32(placed + 4), zuno::LoadF32(placed + 8), 1.0f};
    // A placement whose x or z is practically 0 is left alone: neither matrices nor shapes are
    // built here.
    if (std::fabs(position[0]) < kEpsilon || std::fabs(position[2]) < kEpsilon) return;
    // Stays at the placed height when there is no stage manager or the ground query fails.
    float ground = position[1];
    if (table->stageManager != nullptr && table->stageManager->QueryGround(position, &ground, nullptr, nullptr) != 0) {
        // PutF32 moves the pointer it is given, so it gets a separate one.
        std::uint8_t* at = placed + 4;
        PutF32(at, ground);
    }
    // Also puts the parts back to state 0 and their modelled pose, so it undoes earlier changes to
    // the parts.
    BuildMatrices(model, placed);
    if (instance->partFlagsUnion != 0) RebuildShapes();
}

// Wipes the whole flag word, kEnabled and the display bits included, and then restores kNodeFlag
// alone from the node record. Until SetEnabled or LoadState brings kEnabled back, IsPartUsable
// answers false.
void CMapObject::Reset(const CStageModelBlock* /*model*/, const std::uint8_t* /*placement*/) {
    constexpr std::uint8_t kNodeFlagBit = 0x80;
    instance->stateFlags = 0;
    std::fill(std::begin(movement), std::end(movement), 0.0f);
    if (node != nullptr && (node[Node::kFlags] & kNodeFlagBit) != 0) instance->stateFlags |= kNodeFlag;
}

void CMapObject::ResetCounters() {
    counter = 0;
    counterByte = 0;
    counterLimit = 3;
}

void CMapObject::Update(const CStageModelBlock* /*model*/, float /*seconds*/) {}

// The fixed head of a record: 4 bytes of flags, 2 of saved value and 3 for each part. Four parts
// give 18 bytes.
std::uint32_t CMapObject::GetSaveSize() const {
    return 6 + 3 * GetPartCount();
}

// The order of the fields is the file format and must match LoadState step by step: head, padding,
// position, rotation, part matrices, part bits, part words. The flags written first tell the
// reader which blocks follow. Returns the position after the last byte written.
std::uint8_t* CMapObject::SaveState(std::uint8_t* out) const {
    const std::uint32_t flags = instance->stateFlags;
    const std::uint32_t count = GetPartCount();
    PutU32(out, flags);
    PutU16(out, instance->savedValue);
    for (std::uint32_t i = 0; i < count; ++i) {
        *out++ = parts[i].partState;
        PutU16(out, parts[i].partSavedValue);
    }
    if ((flags & kSaveExtensions) == 0) return out;
    // The head is 6 + 3n bytes long, so with one part it ends at 9 and takes 3 zero bytes; with
    // two it ends at 12 and takes none.
    for (std::uintptr_t pad = PadTo4(out); pad != 0; --pad) *out++ = 0;
    const float* world = instance->worldMatrix;
    if ((flags & kSavePosition) != 0)
        for (int k = 0; k < 3; ++k) PutF32(out, world[12 + k]);
    if ((flags & kSaveRotation) != 0)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) PutF32(out, world[r * 4 + c]);
    // The record has no mark of its own for missing matrices, so the object must have them on
    // loading exactly when it had them on saving. Each part takes 48 bytes, the translation before
    // the nine rotation values.
    if ((flags & kSavePartMatrices) != 0 && partMatrices != nullptr) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const float* local = partMatrices + 16 * (i + 1);
            for (int k = 0; k < 3; ++k) PutF32(out, local[12 + k]);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) PutF32(out, local[r * 4 + c]);
        }
    }
    // Two words hold one bit per part, so parts from 32 on are left out. The active bit is read
    // from the layer that the part's present state selects; a state of 2 or more has no layer and
    // yields 0.
    if ((flags & kSavePartBits) != 0) {
        std::uint32_t hidden = 0;
        std::uint32_t active = 0;
        for (std::uint32_t i = 0; i < count && i < 32; ++i) {
            if (parts[i].partState == 1) hidden |= 1u << i;
            const std::uint32_t layer = parts[i].partState;
            if (layer < 2 && (activeParts[layer] & (1u << i)) != 0) active |= 1u << i;
        }
        PutU32(out, hidden);
        PutU32(out, active);
    }
    if ((flags & kSavePartWords) != 0)
        for (std::uint32_t i = 0; i < count; ++i) PutU32(out, parts[i].partWord);
    return out;
}

// Restores a record written by SaveState for an object with the same parts. Returns the position
// after the record, or null without changing anything when the input is null or too short.
const std::uint8_t* CMapObject::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    const std::uint32_t count = GetPartCount();
    // The record's length follows from its own flags and this object's parts; it is checked whole first.
    if (in == nullptr || end < in || static_cast<std::uintptr_t>(end - in) < 6 + std::uintptr_t{3} * count)
        return nullptr;
    // The flags decide how long the rest must be. With two parts and just kSavePosition set, the
    // head takes 12 bytes, the padding 0 and the position 12, so 24 bytes must be there.
    const std::uint32_t flags = zuno::LoadU32(in);
    const std::uint8_t* at = in + 6 + std::uintptr_t{3} * count;
    if ((flags & kSaveExtensions) != 0) {
        std::uintptr_t need = PadTo4(at);
        if ((flags & kSavePosition) != 0) need += 12;
        if ((flags & kSaveRotation) != 0) need += 36;
        if ((flags & kSavePartMatrices) != 0 && partMatrices != nullptr) need += std::uintptr_t{48} * count;
        if ((flags & kSavePartBits) != 0) need += 8;
        if ((flags & kSavePartWords) != 0) need += std::uintptr_t{4} * count;
        if (static_cast<std::uintptr_t>(end - at) < need) return nullptr;
    }

    // Read before the flags are overwritten, so the gate is told about a change and not about a
    // state it is already in.
    const bool wasOpen = (instance->stateFlags & kGatePassable) != 0;
    instance->stateFlags = flags;
    instance->savedValue = zuno::LoadU16(in + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = in + 6 + 3 * i;
        const std::uint8_t* def = partDefs + std::size_t{i} * Mesh::kBytes;
        parts[i].partState = record[0];
        // Not stored in the record: a part collides when it is in state 0 and bit 0 of its
        // definition's flags is set.
        parts[i].collidable = record[0] == 0 && (def[Mesh::kFlags] & 1) != 0 ? 1 : 0;
        parts[i].partSavedValue = zuno::LoadU16(record + 1);
    }
    // The flag word already holds the new passable bit; the call is virtual and lets a derived
    // gate put its parts into the matching pose. It comes after the part states, so what the gate
    // sets is not overwritten by the head of the record.
    const bool open = (flags & kGatePassable) != 0;
    if (open && !wasOpen) SetGateState(kGateOpen);
    if (!open && wasOpen) SetGateState(kGateClosed);
    std::fill(std::begin(movement), std::end(movement), 0.0f);
    // A record with the head alone leaves the world matrix and the part matrices as they are.
    if ((flags & kSaveExtensions) == 0) return at;

    at += PadTo4(at);
    // Starts from the present matrix, so a record with just a position keeps the rotation and the
    // other way round.
    float world[16];
    std::memcpy(world, instance->worldMatrix, sizeof(world));
    if ((flags & kSavePosition) != 0) {
        for (int k = 0; k < 3; ++k) world[12 + k] = zuno::LoadF32(at + 4 * k);
        at += 12;
    }
    if ((flags & kSaveRotation) != 0) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) world[r * 4 + c] = zuno::LoadF32(at + 4 * (r * 3 + c));
        at += 36;
    }
    if ((flags & kSavePartMatrices) != 0 && partMatrices != nullptr) {
        for (std::uint32_t i = 0; i < count; ++i) {
            float* local = partMatrices + 16 * (i + 1);
            for (int k = 0; k < 3; ++k) local[12 + k] = zuno::LoadF32(at + 4 * k);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) local[r * 4 + c] = zuno::LoadF32(at + 12 + 4 * (r * 3 + c));
            at += 48;
        }
    }
    // These bits replace the states from the head for the first 32 parts. The state is written
    // before SetPartActive, which uses it to choose the layer.
    if ((flags & kSavePartBits) != 0) {
        const std::uint32_t hidden = zuno::LoadU32(at);
        const std::uint32_t active = zuno::LoadU32(at + 4);
        at += 8;
        for (std::uint32_t i = 0; i < count && i < 32; ++i) {
            const std::uint8_t* def = partDefs + std::size_t{i} * Mesh::kBytes;
            parts[i].partState = (hidden & (1u << i)) != 0 ? 1 : 0;
            parts[i].collidable = parts[i].partState == 0 && (def[Mesh::kFlags] & 1) != 0 ? 1 : 0;
            SetPartActive(i, (active & (1u << i)) != 0);
        }
    }
    if ((flags & kSavePartWords) != 0) {
        for (std::uint32_t i = 0; i < count; ++i) parts[i].partWord = zuno::LoadU32(at + 4 * i);
        at += std::uintptr_t{4} * count;
    }
    // Comes last because it builds the parts from the local matrices loaded above and the boxes
    // from the active bits loaded above.
    SetWorldMatrix(world);
    return at;
}

void CMapObject::TakeViewEntry(StageRenderContext* /*context*/, const void* /*entry*/) {}

void CMapObject::OnNotSeen() {}

void CMapObject::OnStageLoaded(StageRenderContext* /*context*/) {}

void CMapObject::Hook17() {}

void CMapObject::OnHit(std::int32_t /*part*/, CAttackInstance* /*attack*/, const float* /*point*/,
                       const float* /*direction*/) {}

void CMapObject::OnBlast(std::int32_t /*part*/, CUnit* /*unit*/, const float* /*point*/,
                         const float* /*direction*/) {}

void CMapObject::Hook20(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {}

std::int32_t CMapObject::GetState(std::int32_t /*x*/) const {
    return state;
}

int CMapObject::Claim(CUnit* /*user*/) {
    return 0;
}

// With a shared fade all parts take the lowest value in the view, so the object fades as one: 1.0,
// 0.4 and 0.8 all become 0.4. Starting at 1.0 also caps the result there. Views other than 0 and 1
// are ignored.
void CMapObject::UpdateViewFade(std::int32_t view) {
    if (instance->sharedFade == 0 || view < 0 || view > 1) return;
    const std::uint32_t count = GetPartCount();
    float fade = 1.0f;
    for (std::uint32_t i = 0; i < count; ++i) fade = std::min(fade, parts[i].viewFade[view]);
    for (std::uint32_t i = 0; i < count; ++i) parts[i].viewFade[view] = fade;
}

// The anchor merely gives permission: its first word must be the matrix kind. The matrix passed in
// then replaces the object's world matrix as it stands and is not combined with the anchor.
std::int32_t CMapObject::ApplyAnchorMatrix(std::int32_t anchor, const float matrix[16]) {
    if (anchors == nullptr || anchor < 0 || anchor >= anchorCount ||
        zuno::LoadU32(anchors + std::size_t(anchor) * kAnchorBytes) != kAnchorKindMatrix) {
        return kNotMoved;
    }
    SetWorldMatrix(matrix);
    return kMoved;
}

// Moves by the full amount or not at all; a blocked move is not shortened to the point of contact.
// The sweep starts at the centre of the world box, not at the object's origin.
std::int32_t CMapObject::TryMove(const float direction[4], float amount) {
    // Any contact, wall or ceiling stops the move; the object stays where it was.
    constexpr std::uint32_t kBlocked = 0x3177 | SweepQuery::kWallsBContact;
    const float* h = instance->boxHalfExtents;
    float centre[3];
    float half[3];
    GetWorldBox(centre, half);
    const zuno::S_VECTOR4 from = {centre[0], centre[1], centre[2], 1.0f};
    // w is stepped like the other components, so direction[3] must be 0 for the target to remain a
    // point with w = 1.
    const zuno::S_VECTOR4 to = {from.x + direction[0] * amount, from.y + direction[1] * amount,
                                from.z + direction[2] * amount, from.w + direction[3] * amount};
    // The size of the sweep is the length of the half extents weighted by the direction: direction
    // (1, 0, 0) with half extents 50, 80, 30 gives 50.
    const float sx = direction[0] * h[0];
    const float sy = direction[1] * h[1];
    const float sz = direction[2] * h[2];
    SweepQuery query;
    query.InitObject(std::sqrt(sx * sx + sy * sy + sz * sz), &from, &to, this);
    query.Run();
    if ((query.result & kBlocked) != 0) return kNotMoved;
    // The row is changed in a copy and set through SetWorldMatrix, because writing it in place
    // would leave the parts and their boxes behind.
    float world[16];
    std::memcpy(world, instance->worldMatrix, sizeof(world));
    for (int k = 0; k < 3; ++k) world[12 + k] += direction[k] * amount;
    SetWorldMatrix(world);
    return kMoved;
}

int CMapObject::Hook26() {
    return 0;
}

// Points into the live matrix, so the values change with the next move; copy them to keep a
// position.
const float* CMapObject::GetWorldPosition() const {
    return &instance->worldMatrix[12];
}

const float* CMapObject::GetLightRecord() const {
    return nullptr;
}

void CMapObject::ForwardGateState(std::int32_t gateState) {
    SetGateState(gateState);
}

// Any value outside kGateOpening to kGateClosed is reported as kGateNone, so callers can rely on
// the range.
std::int32_t CMapObject::GetGateStateChecked() const {
    const std::int32_t gateState = GetGateState();
    return gateState >= kGateOpening && gateState <= kGateClosed ? gateState : kGateNone;
}

// The passable bit switches at the start of a movement: an opening gate counts as passable at once
// and a closing one as shut at once. Values out of range change nothing.
void CMapObject::SetGateState(std::int32_t gateState) {
    if (gateState < kGateOpening || gateState > kGateClosed) return;
    if (gateState == kGateOpening || gateState == kGateOpen)
        instance->stateFlags |= kGatePassable;
    else
        instance->stateFlags &= ~kGatePassable;
}

// The base class keeps one bit, so a gate set to opening reads back as open and one set to closing
// as closed.
std::int32_t CMapObject::GetGateState() const {
    return (instance->stateFlags & kGatePassable) != 0 ? kGateOpen : kGateClosed;
}

void CMapObject::SetBreakState(std::int32_t /*kind*/, std::int32_t /*value*/, std::int32_t /*flag*/,
                               const float* /*direction*/) {}

void CMapObject::OnEventCommand(std::int32_t /*value*/) {}

// ---- set-up ----

void CMapObject::ComputeOctants(const float q[4], std::uint8_t* facingOut, std::uint8_t* facingBOut) {
    // Takes a turn about the vertical axis out of the quaternion and sorts it into eight
    // directions, in two numberings. The angle is twice the arc cosine of w, and the sign comes
    // from the y component of the axis.
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kOffset = 0.62831855f;
    constexpr float kFlat = 0.0011920929f;
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    float yaw = 0.0f;
    // A zero (or non-finite) quaternion has no rotation: yaw 0.
    if (n > 0.0f && std::isfinite(n)) {
        // Rounding can push the quotient slightly past 1, for which acos would give NaN.
        const float c = std::clamp(q[3] / n, -1.0f, 1.0f);
        const float h = std::acos(c);
        const float s = std::sin(h);
        // Near a sine of 0 the axis cannot be recovered by dividing, and the rotation is none or a
        // full turn, so yaw stays 0.
        if (std::fabs(s) > kFlat) {
            yaw = 2.0f * h;
            if ((q[1] / n) / s < 0.0f) yaw = -yaw;
        }
    }
    // The offset is 0.8 of an octant and points away from zero, since the casts below cut towards
    // zero. Yaw 0 gives 0.8, so facingB is 0 and facing is 254 & 7 = 6. A quarter turn gives 2.8,
    // so facingB is 2 and facing is 256 & 7 = 0. For a negative quarter turn -2 & 7 gives 6, and
    // facing is 252 & 7 = 4.
    const float t = yaw >= 0.0f ? yaw + kOffset : yaw - kOffset;
    *facingBOut = static_cast<std::uint8_t>(static_cast<std::int32_t>(t * 8.0f / kTwoPi) & 7);
    *facingOut = static_cast<std::uint8_t>((254 - static_cast<std::int32_t>(t * -8.0f / kTwoPi)) & 7);
}

// Copies the small values out of the placement, finds the node's model group and its run of part
// definitions, and hands them to Bind. Returns 0 on a missing record or an index outside its
// table; fields set before that point keep their values, so a failed object must not be used.
int CMapObject::Init(const MapObjectCreateContext& context) {
    if (context.model == nullptr || context.node == nullptr || context.lists == nullptr ||
        context.placement == nullptr) {
        return 0;
    }
    index = static_cast<std::int32_t>(context.instanceIndex);
    float q[4];
    for (int k = 0; k < 4; ++k) q[k] = zuno::LoadF32(context.placement + Placement::kRotation + 4 * k);
    ComputeOctants(q, &facing, &facingB);
    linkKey = zuno::LoadU16(context.placement + Placement::kLinkKey);
    linkedObject = zuno::LoadU16(context.placement + Placement::kLinkedObject);
    zoneRecords[0] = zuno::LoadU16(context.placement + Placement::kWord28);
    zoneRecords[1] = zuno::LoadU16(context.placement + Placement::kWord30);

    const CStageObjectLists& lists = *context.lists;
    const std::uint32_t groupId = zuno::LoadU16(context.node + Node::kModelGroup);
    if (lists.groups == nullptr || groupId >= lists.groupCount) return 0;
    const std::uint8_t* groupRecord = lists.groups + std::size_t{groupId} * SStageGroupLayout::kBytes;
    const std::int32_t firstMesh = static_cast<std::int32_t>(zuno::LoadU32(groupRecord + SStageGroupLayout::kFirstMesh));
    const std::uint32_t partCount = zuno::LoadU32(groupRecord + SStageGroupLayout::kPartCount);
    // The sum is made in 64 bits so that a huge part count cannot wrap round and pass the check. A
    // group without parts is valid and needs no mesh table.
    if (partCount != 0 && (firstMesh < 0 || lists.meshes == nullptr ||
                           std::uint64_t(firstMesh) + partCount > lists.meshCount)) {
        return 0;
    }
    const std::uint8_t* defs =
        partCount != 0 ? lists.meshes + std::size_t(firstMesh) * Mesh::kBytes : nullptr;
    // No anchors are passed, so GetPartAnchor returns null and ApplyAnchorMatrix returns kNotMoved
    // for as long as the anchors field stays null.
    return Bind(context.table, context.model, context.node, groupRecord, defs, nullptr);
}

int CMapObject::Bind(CMapObjectTable* owner, const CStageModelBlock* model, const std::uint8_t* nodeRecord,
                     const std::uint8_t* groupRecord, const std::uint8_t* partDefinitions,
                     const std::uint8_t* anchorRecords) {
    // Keeps the record pointers and copies none of the records, so the stage data must outlive the
    // object. The table may be null; the shape and allocation methods then do nothing or report
    // none.
    if (model == nullptr || nodeRecord == nullptr || groupRecord == nullptr) return 0;
    table = owner;
    node = nodeRecord;
    group = groupRecord;
    partDefs = partDefinitions;
    anchors = anchorRecords;
    const std::uint32_t partCount = zuno::LoadU32(group + SStageGroupLayout::kPartCount);
    std::uint32_t anchorTotal = 0;
    // The number of anchors is not stored as a total; it is the sum of the parts' own counts.
    for (std::uint32_t i = 0; partDefs != nullptr && i < partCount; ++i)
        anchorTotal += partDefs[std::size_t{i} * Mesh::kBytes + Mesh::kAnchorCount];
    // The count is a signed byte: more anchors than it holds is a damaged group.
    if (anchorTotal > 127) return 0;
    anchorCount = static_cast<std::int8_t>(anchorTotal);
    typeEntry = GetStageModelEntry(model->types, node[Node::kTypeIndex], SStageTypeEntryLayout::kBytes);
    modelEntry = GetStageModelEntry(model->nodeClasses, node[Node::kNodeClass], SStageNodeClassLayout::kBytes);
    if (typeEntry == nullptr || modelEntry == nullptr) return 0;
    type = static_cast<std::int32_t>(zuno::LoadU32(typeEntry + SStageTypeEntryLayout::kTypeId));
    kind = node[Node::kKind];
    groupIndex = zuno::LoadU16(node + Node::kModelGroup);
    return 1;
}

// Encloses the shapes of both layers, so the box covers a part in either state. It works from the
// group and part definitions and not from the part array, so it does not need the parts to be
// attached.
void CMapObject::ComputeLocalBox(float box[8]) const {
    const std::uint32_t count = group != nullptr ? zuno::LoadU32(group + SStageGroupLayout::kPartCount) : 0;
    float lo[3] = {};
    float hi[3] = {};
    bool any = false;
    for (std::uint32_t layer = 0; layer < 2 && partDefs != nullptr; ++layer) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* def = partDefs + std::size_t{i} * Mesh::kBytes;
            const StageShapeList* list = FindShapeList(layer, zuno::LoadU16(def + Mesh::kShapeId));
            if (list == nullptr || list->shapes == nullptr) continue;
            float local[16];
            LoadMatrix(local, def + Mesh::kMatrix);
            for (std::uint32_t s = 0; s < list->header[0]; ++s) {
                const float* shape = &list->shapes[s].x0;
                // A shape of layer 1 with practically no size is passed over; its position would
                // otherwise stretch the box towards an empty point.
                if (layer == 1) {
                    const float dx = shape[4] - shape[0];
                    const float dy = shape[5] - shape[1];
                    const float dz = shape[6] - shape[2];
                    if (dx * dx + dy * dy + dz * dz <= kEpsilon) continue;
                }
                float bounds[8];
                // Floats 0 to 2 of a shape are its lower corner and 4 to 6 its upper one. They are
                // turned by the part's modelled matrix, so the bounds are in object space.
                TransformBoxBounds(local, shape, shape + 4, bounds);
                for (int k = 0; k < 3; ++k) {
                    // The first shape sets the limits instead of being compared with the initial
                    // zeros, which would otherwise pull the object's origin into the box.
                    lo[k] = any ? std::min(lo[k], bounds[k]) : bounds[k];
                    hi[k] = any ? std::max(hi[k], bounds[4 + k]) : bounds[4 + k];
                }
                any = true;
            }
        }
    }
    // Without any usable shape the box comes from the group record, or is empty at the origin when
    // there is no group.
    if (!any) {
        for (int k = 0; k < 4; ++k) {
            box[k] = group != nullptr ? zuno::LoadF32(group + SStageGroupLayout::kBoxCentre + 4 * k) : 0.0f;
            box[4 + k] = group != nullptr ? zuno::LoadF32(group + SStageGroupLayout::kHalfExtents + 4 * k) : 0.0f;
        }
        box[3] = 1.0f;
        box[7] = 1.0f;
        return;
    }
    // Limits of -20 and 60 give a centre of 20 and a half extent of 40.
    for (int k = 0; k < 3; ++k) {
        box[k] = (lo[k] + hi[k]) * 0.5f;
        box[4 + k] = (hi[k] - lo[k]) * 0.5f;
    }
    box[3] = 1.0f;
    box[7] = 1.0f;
}

// Sets the pose from the placement and returns the parts to state 0, collidable as their
// definitions say. It writes the matrices directly and does not rebuild the world boxes, so the
// caller has to call RebuildShapes afterwards.
void CMapObject::BuildMatrices(const CStageModelBlock* /*model*/, const std::uint8_t* placement) {
    float world[16];
    const zuno::S_VECTOR4 q = {zuno::LoadF32(placement + Placement::kRotation),
                               zuno::LoadF32(placement + Placement::kRotation + 4),
                               zuno::LoadF32(placement + Placement::kRotation + 8),
                               zuno::LoadF32(placement + Placement::kRotation + 12)};
    zuno::S_MATRIX44 rotation;
    MatrixFromQuaternion(&rotation, &q);
    std::memcpy(world, rotation.m, sizeof(world));
    for (int k = 0; k < 3; ++k) world[12 + k] = zuno::LoadF32(placement + Placement::kPosition + 4 * k);
    world[15] = 1.0f;
    std::memcpy(instance->worldMatrix, world, sizeof(world));
    float box[8];
    ComputeLocalBox(box);
    SetLocalBoxFrom(box);
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* def = partDefs + std::size_t{i} * Mesh::kBytes;
        // The word holds the bits of a float here, which is why it is not simply set to 1.
        parts[i].partWord = FloatBits(1.0f);
        parts[i].partState = 0;
        parts[i].collidable = def[Mesh::kFlags] & 1;
        float local[16];
        LoadMatrix(local, def + Mesh::kMatrix);
        // Uses the modelled matrix even if the object has part matrices of its own; those come
        // into play with the next SetWorldMatrix.
        Multiply(parts[i].partWorldMatrix, local, world);
    }
}

void CMapObject::SetLocalBoxFrom(const float box[8]) {
    std::memcpy(instance->boxCenter, box, 4 * sizeof(float));
    std::memcpy(instance->boxHalfExtents, box + 4, 4 * sizeof(float));
}

// ---- shapes ----

void CMapObject::SetPartActive(std::uint32_t part, bool on) {
    // The layers keep one bit per part in a 32-bit word, so later parts cannot be switched.
    if (part >= GetPartCount() || part >= 32) return;
    const std::uint32_t layer = parts[part].partState;
    const StageShapeList* list = FindShapeList(layer, parts[part].shapeId);
    // A part without shapes in its present layer gets no bit. The bit in the other layer is not
    // touched, so a caller that changes the state has to switch the part off beforehand if the old
    // bit should go.
    if (layer >= 2 || list == nullptr || list->header[0] == 0) return;
    if (on)
        activeParts[layer] |= 1u << part;
    else
        activeParts[layer] &= ~(1u << part);
}

// Returns a pointer into the unit's live position, or null when there is no battle, the number is
// out of range or the player has no unit.
const float* CMapObject::GetPlayerFocusPoint(std::int32_t player) {
    const CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || player < 0 || player >= CBattleManager::kPlayers) return nullptr;
    const CUnit* unit = battle->playerUnit[player];
    return unit != nullptr ? &unit->position.x : nullptr;
}

// Needs the object's kEnabled flag, the part's active bit in the layer of its present state, and a
// definition without the not-solid bit.
bool CMapObject::IsPartUsable(std::uint32_t part) const {
    constexpr std::uint8_t kNotSolid = 0x20;
    if (part >= GetPartCount() || part >= 32 || (instance->stateFlags & kEnabled) == 0) return false;
    const std::uint32_t layer = parts[part].partState;
    return layer < 2 && (activeParts[layer] & (1u << part)) != 0 &&
           (partDefs[std::size_t{part} * Mesh::kBytes + Mesh::kFlags] & kNotSolid) == 0;
}

// Writes the world boxes of the active parts into the object's pool slices, then marks the parts
// whose boxes fit loosely because the part is turned.
void CMapObject::RebuildShapes() {
    if (instance->partFlagsUnion == 0) return;
    const std::uint32_t count = GetPartCount();
    // Bits 0x30 enlarge the boxes by 3 units on each side in x and z; the height is left as it is.
    const float widen = (instance->partFlagsUnion & 0x30) != 0 ? 3.0f : 0.0f;
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        StageShape* out = shapeBuffers[layer];
        // With no active part the layer is skipped, and its boxes keep the values of the last
        // rebuild.
        if (activeParts[layer] == 0 || out == nullptr) continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            const StageShapeList* list = FindShapeList(layer, parts[i].shapeId);
            if (list == nullptr || list->shapes == nullptr) continue;
            const std::uint32_t count = list->header[0];
            if (i < 32 && (activeParts[layer] & (1u << i)) != 0) {
                for (std::uint32_t s = 0; s < count; ++s) {
                    float* world = &out[s].x0;
                    const float* shape = &list->shapes[s].x0;
                    TransformBoxBounds(parts[i].partWorldMatrix, shape, shape + 4, world);
                    world[0] -= widen;
                    world[2] -= widen;
                    world[4] += widen;
                    world[6] += widen;
                    world[3] = 0.0f;
                    world[7] = 0.0f;
                }
            }
            // Advances for inactive parts too, so each part keeps its place in the buffer. With 2,
            // 3 and 1 shapes, part 2 starts at slot 5 whether or not parts 0 and 1 are active;
            // GetWorldShapes counts the same way.
            out += count;
        }
    }
    turnedParts = 0;
    for (std::uint32_t i = 0; i < count && i < 32; ++i) {
        const float* m = parts[i].partWorldMatrix;
        // A bit is set for an upright part whose x or z axis is off the world axes. A quarter turn
        // sets no bit, a turn of 45 degrees does, and a tilted part gets none because its y axis
        // is not vertical.
        const bool vertical = std::fabs(m[4]) < kEpsilon && std::fabs(m[6]) < kEpsilon && !(std::fabs(m[5]) < kEpsilon);
        if (vertical && !(AxisAligned(m) && AxisAligned(m + 8))) turnedParts |= 1u << i;
    }
}

// Counts inactive parts as well, because they hold room in the buffers too.
std::uint32_t CMapObject::CountShapes(std::uint32_t layer) const {
    if (layer > 1 || instance->partFlagsUnion == 0) return 0;
    std::uint32_t total = 0;
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const StageShapeList* list = FindShapeList(layer, parts[i].shapeId);
        if (list != nullptr) total += list->header[0];
    }
    return total;
}

// Finds a part's slice by adding up the shape counts of the parts before it. The part number must
// be a valid one, since the loop reads the entries below it unchecked.
const StageShape* CMapObject::GetWorldShapes(std::uint32_t part, std::uint32_t layer, std::uint32_t count) const {
    if (layer > 1 || shapeBuffers[layer] == nullptr) return nullptr;
    std::uint32_t offset = 0;
    for (std::uint32_t j = 0; j < part; ++j)
        if (const StageShapeList* earlier = FindShapeList(layer, parts[j].shapeId)) offset += earlier->header[0];
    const StageShape* slice = shapeBuffers[layer] + offset;
    // The slice must lie wholly within the pool; if it does not, the caller gets null instead of
    // boxes that belong to nobody.
    if (table != nullptr && table->worldShapePool != nullptr) {
        const StageShape* pool = table->worldShapePool;
        if (slice < pool || slice + count > pool + table->worldShapeCount) return nullptr;
    }
    return slice;
}

// Counts the shapes of both layers and, when take is not 0, cuts a slice per layer off the table's
// pool. Counting alone already switches on the parts that have shapes and sets kManyShapes. The
// pool position just moves forward, so a second call with take would use up further slices.
std::uint32_t CMapObject::AllocateShapes(std::uint32_t take) {
    constexpr std::uint32_t kManyShapes = 0x800000;
    if (instance->partFlagsUnion == 0) return 0;
    const std::uint32_t count = GetPartCount();
    std::uint32_t total = 0;
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        std::uint32_t layerCount = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const StageShapeList* list = FindShapeList(layer, parts[i].shapeId);
            if (list == nullptr || list->header[0] == 0) continue;
            // Switched on for both layers here; partState later decides which layer's bit is
            // looked at.
            if (i < 32) activeParts[layer] |= 1u << i;
            for (std::uint32_t s = 0; s < list->header[0]; ++s)
                if (list->header[1 + s] < 4) instance->partFlagsUnion |= kManyShapes;
            layerCount += list->header[0];
        }
        if (layerCount == 0) continue;
        if (layerCount > 1 || count > 1) instance->partFlagsUnion |= kManyShapes;
        // When the pool has no room the layer's buffer pointer stays as it was, but the shapes
        // still count in the result. The result is therefore the number needed, not the number
        // taken.
        if (take != 0 && table != nullptr && table->worldShapePool != nullptr &&
            table->worldShapesTaken + layerCount <= table->worldShapeCount) {
            shapeBuffers[layer] = table->worldShapePool + table->worldShapesTaken;
            table->worldShapesTaken += layerCount;
        }
        total += layerCount;
    }
    return total;
}

// ---- display, enable, matrices, anchors ----

std::int32_t CMapObject::GetDisplayState() const {
    // Reads the state back from two bits: both give 2, A alone 1, B alone 0, and neither 3. Flags
    // just cleared by Reset therefore also read as 3.
    const bool a = (instance->stateFlags & kDisplayFlagA) != 0;
    const bool b = (instance->stateFlags & kDisplayFlagB) != 0;
    if (a && b) return 2;
    if (a) return 1;
    if (b) return 0;
    return 3;
}

// 16 is the first count that triggers; 15 does not.
bool CMapObject::IsTriggered() const {
    constexpr std::uint8_t kTriggeredAbove = 15;
    return counterByte > kTriggeredAbove;
}

// A nonzero byte of the part overrides the object's own kind. A part that does not exist gives 0.
std::int32_t CMapObject::GetPartKind(std::uint32_t part) const {
    const MapObjectPart* p = GetPart(part);
    if (p == nullptr) return 0;
    return p->meshByte9 != 0 ? p->meshByte9 : kind;
}

std::int32_t CMapObject::GetPartsState() const {
    // Parts of this kind never break off, so they do not count.
    constexpr std::int32_t kUncountedKind = 3;
    // The result is 0 when no counted part is in state 1, 2 when all of them are and 1 in between.
    // With four parts, one of them of the uncounted kind and the other three in state 1, it is 2.
    // An object with uncounted parts alone gives 0.
    std::uint32_t counted = 0;
    std::uint32_t off = 0;
    for (std::uint32_t i = 0; i < GetPartCount(); ++i) {
        if (GetPartKind(i) == kUncountedKind) continue;
        ++counted;
        if (parts[i].partState == 1) ++off;
    }
    if (off == 0) return 0;
    return off == counted ? 2 : 1;
}

void CMapObject::SetDisplayState(std::int32_t displayState) {
    std::uint32_t& flags = instance->stateFlags;
    switch (displayState) {
        case 0: flags = (flags & ~kDisplayFlagA) | kDisplayFlagB; break;
        case 1: flags = (flags & ~kDisplayFlagB) | kDisplayFlagA; break;
        case 2: flags |= kDisplayFlagA | kDisplayFlagB; break;
        // Clearing both bits makes the state read back as 3; the extra bit distinguishes a
        // requested 3 from flags that were merely empty. The other cases leave that bit as it is.
        case 3: flags = (flags & ~(kDisplayFlagA | kDisplayFlagB)) | kDisplayFlagHidden3; break;
        default: break;
    }
}

// Switches the view bits, the enabled bit and all the parts' active bits together, so the object
// appears or vanishes for drawing and collision at once. The state field read by IsEnabled is not
// changed.
void CMapObject::SetEnabled(bool on) {
    constexpr std::int32_t kToppleType = 5;
    // The set-up decides whether a placed object of a run-time slot takes the events' switch.
    if (type == kToppleType && table != nullptr && static_cast<std::uint32_t>(index) < table->runtimeCount &&
        IsPlacedObjectEnableHeld(static_cast<std::uint32_t>(index))) {
        return;
    }
    if (on)
        instance->stateFlags |= kViewBits | kEnabled;
    else
        instance->stateFlags &= ~(kViewBits | kEnabled);
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) SetPartActive(i, on);
}

// A unit under player control counts as side 0 whatever its status says. An attack without an
// owner is on nobody's team.
bool CMapObject::IsSameTeam(const CAttackInstance* mover) const {
    const CUnit* unit = mover != nullptr ? mover->GetOwnerUnit() : nullptr;
    if (unit == nullptr) return false;
    const std::uint8_t side = unit->IsPlayerControlled() ? 0 : unit->status.side;
    return side == team;
}

// Accepts hits on parts in state 0 alone. OnHit runs first, so a display state it changes already
// decides whether the contact is passed to the gimmick controller.
void CMapObject::NotifyHit(std::int32_t part, CAttackInstance* attack, const float* point, const float* direction) {
    if (attack == nullptr || part < 0 || static_cast<std::uint32_t>(part) >= GetPartCount() ||
        parts[part].partState != 0) {
        return;
    }
    OnHit(part, attack, point, direction);
    const CGimmickEventManager* gimmicks = GetGimmickEventManager();
    CGimmickEventController* controller = gimmicks != nullptr ? gimmicks->GetController(gimmickId) : nullptr;
    if (GetDisplayState() != 3 && controller != nullptr) controller->AddContact(attack);
}

void CMapObject::CheckGimmickTrigger() {
    const CGimmickEventManager* gimmicks = GetGimmickEventManager();
    CGimmickEventController* controller = gimmicks != nullptr ? gimmicks->GetController(gimmickId) : nullptr;
    if (controller == nullptr || !controller->HasObjectTriggerUnit()) return;
    // Set before the event units run, so that a display state they choose themselves is not
    // overwritten.
    SetDisplayState(0);
    controller->RunEventUnits();
}

// Tries four sources in turn: the object's origin for two kinds, the anchor of the part with the
// anchor role, the object's first anchor, and the centre of the box. It writes a point in every
// case; the result is 0 just for the box centre, so callers can tell a real anchor from the
// substitute.
std::int32_t CMapObject::GetAnchorPosition(float out[4]) const {
    constexpr std::int32_t kAtPositionKinds[] = {14, 35};
    const float* m = instance->worldMatrix;
    if (usableKind == kAtPositionKinds[0] || usableKind == kAtPositionKinds[1]) {
        out[0] = m[12];
        out[1] = m[13];
        out[2] = m[14];
        out[3] = 1.0f;
        return 1;
    }
    auto through = [out](const float* matrix, const float* p) {
        for (int k = 0; k < 4; ++k) out[k] = p[0] * matrix[k] + p[1] * matrix[4 + k] + p[2] * matrix[8 + k] + p[3] * matrix[12 + k];
    };
    constexpr std::uint8_t kAnchorRole = 19;
    constexpr std::uint32_t kAnchorOffset = 32;
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count && partDefs != nullptr; ++i) {
        if (partDefs[std::size_t{i} * Mesh::kBytes + Mesh::kRole] != kAnchorRole) continue;
        const std::uint8_t* anchor = GetPartAnchor(i);
        // The first part with the role decides; if it has no anchor, later parts are not searched
        // and the object's first anchor is next.
        if (anchor == nullptr) break;
        float offset[4];
        for (int k = 0; k < 4; ++k) offset[k] = zuno::LoadF32(anchor + kAnchorOffset + 4 * k);
        // The offset belongs to the part's space, so the point follows the part when it moves; the
        // first anchor below goes through the object's matrix instead.
        through(parts[i].partWorldMatrix, offset);
        return 1;
    }
    if (anchors != nullptr && anchorCount > 0) {
        float offset[4];
        for (int k = 0; k < 4; ++k) offset[k] = zuno::LoadF32(anchors + kAnchorOffset + 4 * k);
        through(m, offset);
        return 1;
    }
    through(m, instance->boxCenter);
    return 0;
}

std::int32_t CMapObject::GetAnchorPoint(float out[4]) const {
    return GetAnchorPosition(out);
}

void CMapObject::MakeBasisFromNormal(float out[16], const float position[4], const float normal[4]) {
    // The cross product with a nearly parallel reference would vanish, so a nearly vertical normal takes the
    // world Z axis as its reference and any other the world Y axis.
    constexpr float kNearlyVertical = 0.9988079f;
    // The normal becomes the y axis as given and is not normalised, so it should have length 1.
    // The limit corresponds to about 2.8 degrees from the vertical.
    const float y[3] = {normal[0], normal[1], normal[2]};
    const bool vertical = std::fabs(y[1]) >= kNearlyVertical;
    // x := y x reference, normalised.
    float x[3] = {vertical ? y[1] : -y[2], vertical ? -y[0] : 0.0f, vertical ? 0.0f : y[0]};
    const float length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    // A zero normal gives zero x and z axes instead of a division by zero.
    for (float& v : x) v = length > 0.0f ? v / length : 0.0f;
    // z is x cross y. For the normal (0, 1, 0) x is (1, 0, 0) and z is (0, 0, 1), so the rotation
    // is the identity.
    const float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    const float rows[4][4] = {{x[0], x[1], x[2], 0.0f},
                              {y[0], y[1], y[2], 0.0f},
                              {z[0], z[1], z[2], 0.0f},
                              {position[0], position[1], position[2], 1.0f}};
    std::memcpy(out, rows, sizeof(rows));
}

// Does nothing for an object without parts or whose first part names no shape.
void CMapObject::FitBoxToModel(float spanX, float spanY, float spanZ) {
    if (GetPartCount() == 0 || parts[0].shapeId == kNone16) return;
    // The wider of the two spans serves both directions, so a quarter turn leaves the box
    // unchanged. The spans go in as half extents: 30, 80, 50 gives 50, 80, 50.
    const float w = std::max(spanX, spanZ);
    const float box[8] = {0.0f, 0.0f, 0.0f, 1.0f, w, spanY, w, 1.0f};
    SetLocalBoxFrom(box);
}

// Gives the object local matrices of its own, which makes SetWorldMatrix follow the part parents
// from then on. The parts must be attached before, because the block is sized by their count:
// three parts take 4 matrices or 256 bytes. Returns 1 if the matrices exist already, 0 if there is
// no allocator or no memory.
int CMapObject::EnsurePartMatrices() {
    if (partMatrices != nullptr) return 1;
    if (table == nullptr || table->allocator == nullptr) return 0;
    const std::uint32_t count = GetPartCount();
    partMatrices = static_cast<float*>(table->allocator->AllocateAligned(
        static_cast<std::int32_t>((count + 1) * 16 * sizeof(float)), 16, &kGameAllocInfo));
    if (partMatrices == nullptr) return 0;
    // Slot 0 receives the world matrix of this moment; SetWorldMatrix does not keep it up to date.
    std::memcpy(partMatrices, instance->worldMatrix, 16 * sizeof(float));
    CopyPartMatrices();
    return 1;
}

// Puts the local matrices back to the modelled pose. The parts do not move until the next
// SetWorldMatrix.
void CMapObject::CopyPartMatrices() {
    if (partMatrices == nullptr) return;
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i)
        LoadMatrix(partMatrices + 16 * (i + 1), partDefs + std::size_t{i} * Mesh::kBytes + Mesh::kMatrix);
}

// Anchors lie one after another in part order, so a part's first one comes after the anchors of
// the parts before it. With counts 2, 0 and 3, part 2 starts at anchor 2, byte 128, and part 1 has
// none and returns null.
const std::uint8_t* CMapObject::GetPartAnchor(std::uint32_t part) const {
    const std::uint32_t count = group != nullptr ? zuno::LoadU32(group + SStageGroupLayout::kPartCount) : 0;
    if (anchors == nullptr || partDefs == nullptr || part >= count) return nullptr;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < part; ++i) start += partDefs[std::size_t{i} * Mesh::kBytes + Mesh::kAnchorCount];
    if (partDefs[std::size_t{part} * Mesh::kBytes + Mesh::kAnchorCount] == 0 ||
        start >= static_cast<std::uint32_t>(anchorCount)) {
        return nullptr;
    }
    return anchors + std::size_t{start} * kAnchorBytes;
}
