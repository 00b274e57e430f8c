/*
 * Moves a gate's parts between closed and open and keeps their collision, sounds and lock in step.
 * InitGate binds up to GateSlot::kSlots parts to the definition's slots and sizes the box and grid
 * cells to cover the open swing pose; Reset then computes each slot's travel and closes the gate.
 * SetGateState writes the wanted state to slot.state, while slot.phase holds the movement under
 * way, and UpdateSlots carries phase towards state frame by frame. Poses are built in object space
 * and multiplied by the instance's world matrix. The lock gate adds a lock word that governs part
 * 0 and a linked map object.
 */
#include "game/stage/gate_map_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using d3d9::D3DXMATRIX;
using d3d9::D3DXMatrixMultiply;

using Def = SStageGateDefinitionLayout;
using Mesh = SStageMeshLayout;

// One grid cell is 500 units wide.
constexpr float kCellScale = 0.002f;
constexpr float kQuarterTurn = 1.5707964f;
// An open swing door is drawn a little narrower.
constexpr float kSwingNarrowing = 0.2f;
constexpr std::uint32_t kAnchorBytes = 64;
constexpr std::uint32_t kAnchorOffset = 32;

// For the slides, (kind - 1) / 2 gives the axis: 1 and 2 move along x, 5 and 6 along z. IsSlide
// also accepts 3 and 4, which come out as y.
enum EMotionKind : std::int32_t { kHide = 0, kSlideX1 = 1, kSlideX2 = 2, kSlideZ1 = 5, kSlideZ2 = 6, kSwingLeft = 7,
                                  kSwingRight = 8, kLastKind = 8 };

D3DXMATRIX ToMatrix(const float m[16]) {
    D3DXMATRIX out;
    std::memcpy(out.m, m, sizeof(out.m));
    return out;
}

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX t(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return t;
}

// Row-vector order: a is applied first, then b.
D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

// The point through a row-vector matrix (w 1).
void TransformPoint(const float p[3], const float m[16], float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

bool IsSwing(std::int32_t kind) {
    return kind == kSwingLeft || kind == kSwingRight;
}

bool IsSlide(std::int32_t kind) {
    return kind >= kSlideX1 && kind <= kSlideZ2;
}

}  // namespace

// ---- set-up ----

int CGateMapObject::InitGate(const MapObjectCreateContext& context) {
    if (Init(context) == 0 || context.model == nullptr || context.placement == nullptr) return 0;
    // Only the pointer is kept and a later Reset may read it again, so the placement data must
    // outlive the gate.
    placement = context.placement;
    BuildMatrices(context.model, context.placement);
    // A parameter that is negative as a signed number selects definition 0.
    const std::int32_t parameter = static_cast<std::int32_t>(context.typeParameter);
    BindSlot(GetStageModelEntry(context.model->gateDefinitions, parameter < 0 ? 0u : context.typeParameter,
                                Def::kBytes));
    if (node != nullptr)
        soundSet = GetStageModelEntry(context.model->soundSets, node[SStageNodeLayout::kEffectSet],
                                      SStageSoundSetLayout::kBytes);

    // The local box holds the swung parts' open pose too.
    float box[8];
    // The box holds its centre in the first four floats and its half extents in the last four. It
    // is opened into low and high corners here so that points can be merged in.
    ComputeLocalBox(box);
    float lo[3];
    float hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = box[k] - box[4 + k];
        hi[k] = box[k] + box[4 + k];
    }
    for (std::uint32_t j = 0; j < GateSlot::kSlots; ++j) {
        const std::int32_t part = slot.slotParts[j];
        // Slides are left out: their travel sits in slot.amounts, which ResetSlots fills later. A
        // swing pose takes its angle from the kind and can be computed already.
        if (part < 0 || !IsSwing(SlotKind(j))) continue;
        const std::uint8_t* def = partDefs + std::size_t(part) * Mesh::kBytes;
        const StageShapeList* list = FindShapeList(0, zuno::LoadU16(def + Mesh::kShapeId));
        if (list == nullptr || list->shapes == nullptr) continue;
        const D3DXMATRIX local = SlotPartPose(this, j, 1.0f);
        for (std::uint32_t s = 0; s < list->header[0]; ++s) {
            const float* shape = &list->shapes[s].x0;
            // The three bits of the corner number pick low or high for x, y and z. Corner 5
            // (binary 101) takes high x, low y and high z, which are floats 4, 1 and 6.
            for (int corner = 0; corner < 8; ++corner) {
                const float p[3] = {shape[(corner & 1) != 0 ? 4 : 0], shape[(corner & 2) != 0 ? 5 : 1],
                                    shape[(corner & 4) != 0 ? 6 : 2]};
                float q[3];
                TransformPoint(p, &local.m[0][0], q);
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], q[k]);
                    hi[k] = std::max(hi[k], q[k]);
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        box[k] = (lo[k] + hi[k]) * 0.5f;
        box[4 + k] = hi[k] - box[k];
    }
    SetLocalBoxFrom(box);

    float centre[3];
    float half[3];
    GetWorldBox(centre, half);
    // Without a table the grid counts as 0 by 0 and all four cell bounds become 0.
    const std::int32_t w = table != nullptr ? static_cast<std::int32_t>(table->gridWidth) : 0;
    const std::int32_t h = table != nullptr ? static_cast<std::int32_t>(table->gridHeight) : 0;
    // Written so that a non-finite or huge coordinate lands on an edge.
    auto toCell = [](float v, std::int32_t limit) {
        if (!(v >= 1.0f)) return 0;
        return v >= static_cast<float>(limit) ? limit : static_cast<std::int32_t>(v);
    };
    // The lower bounds are inclusive and the upper ones exclusive. A box from x 1200 to 1700
    // scales to 2.4 and 3.4, giving bounds 2 and 4, so cells 2 and 3.
    const std::int32_t x0 = toCell(std::floor((centre[0] - half[0]) * kCellScale), w);
    const std::int32_t z0 = toCell(std::floor((centre[2] - half[2]) * kCellScale), h);
    cellBounds[0] = x0;
    cellBounds[1] = z0;
    // At least one cell is kept when both edges round to the same number. The outer min wins over
    // that, so a box wholly past the far edge gets an empty range, w to w.
    cellBounds[2] = std::min(std::max(x0 + 1, toCell(std::ceil((centre[0] + half[0]) * kCellScale), w)), w);
    cellBounds[3] = std::min(std::max(z0 + 1, toCell(std::ceil((centre[2] + half[2]) * kCellScale), h)), h);
    heightRange[0] = centre[1] - half[1];
    heightRange[1] = centre[1] + half[1];
    if (slot.definition != nullptr && slot.definition[Def::kNoLink] != 0) objectFlags &= ~kGateBehaviourFlag;
    return 1;
}

// Each slot names a role, and the first part of the group with that role fills it; later parts
// with the same role are ignored. A slot keeps -1 when there is no definition, its role is
// negative or no part matches.
void CGateMapObject::BindSlot(const std::uint8_t* definition) {
    slot.definition = definition;
    slot.emitterMode = definition != nullptr ? definition[Def::kEmitterMode] : 0;
    // Read from the group: the gate binds before the table hands it its parts.
    const std::uint32_t count = group != nullptr ? zuno::LoadU32(group + SStageGroupLayout::kPartCount) : 0;
    for (std::uint32_t j = 0; j < GateSlot::kSlots; ++j) {
        slot.slotParts[j] = -1;
        if (definition == nullptr) continue;
        const std::int32_t role = zuno::LoadS32(definition + Def::kRoles + 4 * j);
        if (role < 0) continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (partDefs[std::size_t{i} * Mesh::kBytes + Mesh::kRole] == role) {
                slot.slotParts[j] = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
}

// Callers use this as the validity test for a slot: a result of 0 or more guarantees a definition
// and a bound part, so slotParts[j] may then be used as an index. Kinds above 8 count as unbound.
std::int32_t CGateMapObject::SlotKind(std::uint32_t j) const {
    if (slot.definition == nullptr || j >= GateSlot::kSlots || slot.slotParts[j] < 0) return -1;
    const std::int32_t kind = slot.definition[Def::kKinds + j];
    return kind <= kLastKind ? kind : -1;
}

float CGateMapObject::GetDuration() const {
    return slot.definition != nullptr ? zuno::LoadF32(slot.definition + Def::kDuration) : 0.0f;
}

void CGateMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    // The order matters: the matrices must stand before ResetSlots poses the parts with them, and
    // the shapes are rebuilt last, from the finished closed pose.
    CMapObject::Reset(model, resetPlacement);
    ReleaseSlotSound();
    StateFlags() |= kEnabled | kViewBits;
    // A null placement keeps the one from the earlier set-up.
    if (resetPlacement != nullptr) placement = resetPlacement;
    if (placement != nullptr) BuildMatrices(model, placement);
    ResetSlots();
    RebuildShapes();
}

void CGateMapObject::ResetSlots() {
    if (slot.definition == nullptr) return;
    // Slot j moves by the offset of the object's anchor j - 1 (anchor 0 for slots 0 and 1); an anchor the
    // object does not have moves nothing.
    for (std::uint32_t j = 0; j < GateSlot::kSlots; ++j) {
        const std::int32_t kind = SlotKind(j);
        const std::int32_t anchor = j == 0 ? 0 : static_cast<std::int32_t>(j) - 1;
        slot.amounts[j] = 0.0f;
        if (IsSwing(kind)) {
            // SlotPartPose works out the swing angle from the kind again, so for swings this
            // amount does not drive the pose.
            slot.amounts[j] = kind == kSwingLeft ? kQuarterTurn : -kQuarterTurn;
        } else if (IsSlide(kind) && anchors != nullptr && anchor < anchorCount) {
            // Kind 6 gives (6 - 1) / 2 = 2, so the travel is the z of the anchor's offset, 8 bytes
            // in.
            const std::uint32_t axis = static_cast<std::uint32_t>(kind - 1) / 2;
            slot.amounts[j] = zuno::LoadF32(anchors + std::size_t(anchor) * kAnchorBytes + kAnchorOffset + 4 * axis);
        }
    }
    // The emitter point is the average of the bound parts' shape centres in object space. It uses
    // the matrices from the part definitions, so it does not move with the doors.
    float sum[3] = {};
    std::uint32_t used = 0;
    for (std::uint32_t j = 0; j < GateSlot::kSlots; ++j) {
        const std::int32_t part = slot.slotParts[j];
        if (part < 0) continue;
        const std::uint8_t* def = partDefs + std::size_t(part) * Mesh::kBytes;
        const StageShapeList* list = FindShapeList(parts[part].partState, zuno::LoadU16(def + Mesh::kShapeId));
        // A part without shapes counts with its origin.
        float mid[3] = {};
        if (list != nullptr && list->shapes != nullptr && list->header[0] != 0) {
            float lo[3];
            float hi[3];
            for (std::uint32_t s = 0; s < list->header[0]; ++s) {
                // Floats 0 to 2 of a shape are its low corner and 4 to 6 its high corner.
                const float* shape = &list->shapes[s].x0;
                for (int k = 0; k < 3; ++k) {
                    lo[k] = s == 0 ? shape[k] : std::min(lo[k], shape[k]);
                    hi[k] = s == 0 ? shape[4 + k] : std::max(hi[k], shape[4 + k]);
                }
            }
            for (int k = 0; k < 3; ++k) mid[k] = (lo[k] + hi[k]) * 0.5f;
        }
        float local[16];
        for (int k = 0; k < 16; ++k) local[k] = zuno::LoadF32(def + Mesh::kMatrix + 4 * k);
        float centre[3];
        TransformPoint(mid, local, centre);
        for (int k = 0; k < 3; ++k) sum[k] += centre[k];
        ++used;
    }
    // With no bound part the point is the object's origin, which also avoids a division by zero.
    for (int k = 0; k < 3; ++k) slot.emitterPoint[k] = used != 0 ? sum[k] / static_cast<float>(used) : 0.0f;
    slot.emitterPoint[3] = 1.0f;
    ApplyFinalPose(false);
    // Update leaves kUpdateWanted standing for a gate with an emitter mode, so it is raised here
    // from the start.
    if (slot.emitterMode != 0) StateFlags() |= kUpdateWanted;
}

// ---- poses ----

D3DXMATRIX CGateMapObject::SlotPartPose(const CGateMapObject* gate, std::uint32_t j, float progress) {
    // Gives the part's pose in object space at a progress from 0 (closed) to 1 (open). The slot
    // must have a bound part, because its index is used unchecked; callers test SlotKind or
    // slotParts first.
    const std::int32_t kind = gate->SlotKind(j);
    const std::int32_t part = gate->slot.slotParts[j];
    const std::uint8_t* def = gate->partDefs + std::size_t(part) * Mesh::kBytes;
    float localValues[16];
    for (int k = 0; k < 16; ++k) localValues[k] = zuno::LoadF32(def + Mesh::kMatrix + 4 * k);
    D3DXMATRIX local = ToMatrix(localValues);
    if (IsSlide(kind)) {
        const std::uint32_t axis = static_cast<std::uint32_t>(kind - 1) / 2;
        // Added to the translation after the part's own matrix, so the slide follows the object's
        // axes, not the part's. A travel of 200 at progress 0.25 moves it 50.
        local.m[3][axis] += gate->slot.amounts[j] * progress;
    } else if (IsSwing(kind)) {
        // About the vertical axis through the part's first anchor; without one, through its origin.
        float pivot[3] = {local.m[3][0], local.m[3][1], local.m[3][2]};
        if (const std::uint8_t* anchor = gate->GetPartAnchor(static_cast<std::uint32_t>(part))) {
            const float offset[3] = {zuno::LoadF32(anchor + kAnchorOffset), zuno::LoadF32(anchor + kAnchorOffset + 4),
                                     zuno::LoadF32(anchor + kAnchorOffset + 8)};
            // The anchor's offset is in the part's space; the part matrix brings it to object
            // space, where the turn is made.
            TransformPoint(offset, localValues, pivot);
        }
        const float angle = (kind == kSwingLeft ? kQuarterTurn : -kQuarterTurn) * progress;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const D3DXMATRIX narrow(1.0f - kSwingNarrowing * progress, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        const D3DXMATRIX turn(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
        // Row-vector order: move the pivot to the origin, narrow along x, turn, move back. The
        // narrowing has to precede the turn to act along the closed door's x. With kSwingLeft
        // fully open, a point 100 along x from the pivot shrinks to 80 and lands at z -80;
        // kSwingRight puts it at z +80.
        local = Multiply(Multiply(Multiply(Multiply(local, Translation(-pivot[0], -pivot[1], -pivot[2])), narrow), turn),
                         Translation(pivot[0], pivot[1], pivot[2]));
    }
    return local;
}

void CGateMapObject::PoseSlotPart(std::uint32_t j, float progress) {
    // A slot without a usable kind leaves its part's matrix untouched.
    if (SlotKind(j) < 0) return;
    const D3DXMATRIX world = Multiply(SlotPartPose(this, j, progress), ToMatrix(instance->worldMatrix));
    std::memcpy(parts[slot.slotParts[j]].partWorldMatrix, world.m, sizeof(world.m));
}

void CGateMapObject::SetSlotPartsActive(bool on) {
    for (std::int32_t part : slot.slotParts)
        if (part >= 0) SetPartActive(static_cast<std::uint32_t>(part), on);
}

void CGateMapObject::ShowHidingPart(std::uint32_t part, bool shown) {
    parts[part].partState = shown ? 0 : 1;
    // A shown part collides only if bit 0 of its definition's flags allows it; a hidden one does
    // not collide.
    parts[part].collidable = shown && (partDefs[std::size_t{part} * Mesh::kBytes + Mesh::kFlags] & 1) != 0 ? 1 : 0;
}

void CGateMapObject::ApplyFinalPose(bool open) {
    // Setting state and phase together leaves no movement pending, so the next UpdateSlots finds
    // the gate at rest.
    slot.state = slot.phase = static_cast<std::uint8_t>(open ? kGateOpen : kGateClosed);
    slot.elapsed = 0.0f;
    for (std::uint32_t j = 0; j < GateSlot::kSlots; ++j) {
        const std::int32_t kind = SlotKind(j);
        if (kind < 0) continue;
        const auto part = static_cast<std::uint32_t>(slot.slotParts[j]);
        if (kind == kHide) ShowHidingPart(part, !open);
        // Hiding parts are switched off, not moved, so they keep their closed pose in both cases.
        PoseSlotPart(j, open && kind != kHide ? 1.0f : 0.0f);
        SetPartActive(part, !open);
    }
}

void CGateMapObject::ApplyProgress(float progress) {
    // This follows the requested state, not the phase: a hiding part vanishes as soon as opening
    // starts, and comes back at once if closing is requested while the opening still runs.
    const bool shown = slot.state != kGateOpening && slot.state != kGateOpen;
    for (std::uint32_t j = 0; j < GateSlot::kSlots; ++j) {
        const std::int32_t kind = SlotKind(j);
        if (kind < 0) continue;
        if (kind == kHide) {
            const auto part = static_cast<std::uint32_t>(slot.slotParts[j]);
            ShowHidingPart(part, shown);
            SetPartActive(part, shown);
        }
        PoseSlotPart(j, kind == kHide ? 0.0f : progress);
    }
}

// ---- movement ----

std::int32_t CGateMapObject::UpdateSlots(float seconds) {
    // Returns 1 while a movement is under way and 0 once the gate rests.
    if (slot.definition == nullptr) return 0;
    // Sliding doors collide while they move.
    for (std::uint32_t j = 0; j < GateSlot::kSlots; ++j) {
        // This runs at rest too, but the resting branches below call ApplyFinalPose, which sets
        // the parts' activity again.
        const std::int32_t kind = SlotKind(j);
        if (kind == kSlideX1 || kind == kSlideX2 || kind == kSlideZ1 || kind == kSlideZ2)
            SetPartActive(static_cast<std::uint32_t>(slot.slotParts[j]), true);
    }
    const float duration = GetDuration();
    // Each pass either ends the call or advances phase one step. A request that reverses the gate
    // waits for the running movement to finish: if state turns to closing during an opening, phase
    // first reaches open and then starts to close. State stays fixed until ApplyFinalPose, so the
    // loop ends after at most two movements.
    for (;;) {
        switch (slot.phase) {
            case kGateOpening:
            case kGateClosing: {
                const bool opening = slot.phase == kGateOpening;
                // Every movement the frame runs through takes the frame's seconds, so a closing that follows an
                // opening in the same frame is already that far along.
                slot.elapsed += seconds;
                // With a duration of 0.5 and frames of 0.2 seconds the progress is 0.4, then 0.8,
                // and the third frame finishes. A duration of 0 fails this test at once, so the
                // division is not reached.
                if (slot.elapsed < duration) {
                    const float t = slot.elapsed / duration;
                    ApplyProgress(opening ? t : 1.0f - t);
                    return 1;
                }
                slot.phase = static_cast<std::uint8_t>(opening ? kGateOpen : kGateClosed);
                slot.elapsed = 0.0f;
                ReleaseSlotSound();
                PlayEndSound();
                // Closing does not undo this when it starts. A swing leaf stays inactive until
                // ApplyFinalPose(false) shuts it, while the slides are switched on above and
                // hiding parts in ApplyProgress.
                if (opening) SetSlotPartsActive(false);
                break;
            }
            case kGateOpen:
                if (slot.state == kGateClosing) {
                    slot.phase = kGateClosing;
                    StartMovingSound();
                    break;
                }
                // Also turns a finished opening request into the resting open state, so the next
                // call has nothing left to move.
                ApplyFinalPose(true);
                return 0;
            // Takes closed and any phase not named above. Unless an opening is wanted, the gate
            // settles as closed.
            default:
                if (slot.state == kGateOpening) {
                    slot.phase = kGateOpening;
                    StartMovingSound();
                    SetSlotPartsActive(true);
                    break;
                }
                ApplyFinalPose(false);
                return 0;
        }
    }
}

CGateMapObject::~CGateMapObject() {
    ReleaseSlotSound();
}

std::int32_t CGateMapObject::SoundKey(std::uint32_t offset) const {
    // The 16-bit value is read as signed, so 0xFFFF becomes -1; callers treat a negative key as no
    // sound.
    return soundSet != nullptr ? static_cast<std::int16_t>(zuno::LoadU16(soundSet + offset)) : -1;
}

void CGateMapObject::EmitterWorldPoint(float out[3]) const {
    TransformPoint(slot.emitterPoint, instance->worldMatrix, out);
}

void CGateMapObject::ReleaseSlotSound() {
    if (slot.slotSound == nullptr) return;
    // Only a request the list still runs is ours to release: the list may have been stopped since.
    CSeRequestPool& requests = GetSeManager().GetRequestPool();
    // The stored pointer is only compared, not followed, until it turns up in the active list. The
    // loop stops right after the release, so the released request's next is not read.
    for (const CSeRequest* r = requests.GetActiveHead(); r != nullptr; r = r->next) {
        if (r != slot.slotSound) continue;
        requests.Release(slot.slotSound);
        break;
    }
    slot.slotSound = nullptr;
}

void CGateMapObject::StartMovingSound() {
    ReleaseSlotSound();
    const std::int32_t key = SoundKey(SStageSoundSetLayout::kMovingSound);
    const CStageManager* stage = GetStageManager();
    CStageAreaData* area = stage != nullptr ? stage->areaData : nullptr;
    // Plays only sounds whose parameter is not 0, and keeps the request so that the end of the
    // movement can release it. PlayEndSound takes the opposite case and keeps no request.
    if (key < 0 || area == nullptr || area->GetSoundParam(key) == 0) return;
    float at[3];
    EmitterWorldPoint(at);
    slot.slotSound = area->PlaySound(key, at[0], at[1], at[2], 1.0f, 0);
}

void CGateMapObject::PlayEndSound() {
    const std::int32_t key = SoundKey(SStageSoundSetLayout::kEndSound);
    const CStageManager* stage = GetStageManager();
    CStageAreaData* area = stage != nullptr ? stage->areaData : nullptr;
    if (key < 0 || area == nullptr || area->GetSoundParam(key) != 0) return;
    float at[3];
    EmitterWorldPoint(at);
    area->PlaySound(key, at[0], at[1], at[2], 1.0f, 1);
}

void CGateMapObject::Update(const CStageModelBlock* /*model*/, float seconds) {
    // A gate at rest drops out of updating unless it has an emitter mode; SetGateState raises the
    // flag again for the next movement.
    if (UpdateSlots(seconds) == 0 && slot.emitterMode == 0) StateFlags() &= ~kUpdateWanted;
}

void CGateMapObject::SetGateState(std::int32_t gateState) {
    CMapObject::SetGateState(gateState);
    // Resting states are applied at once, without a movement. Opening and closing are only noted
    // here, and UpdateSlots starts them at the next update. Any other value is stored as
    // kGateNone, which lets the gate settle in the rest pose its phase points to.
    if (gateState == kGateOpen || gateState == kGateClosed) {
        ApplyFinalPose(gateState == kGateOpen);
    } else {
        slot.state = static_cast<std::uint8_t>(gateState == kGateOpening || gateState == kGateClosing ? gateState
                                                                                                      : kGateNone);
        StateFlags() |= kUpdateWanted;
    }
    RebuildShapes();
}

void CGateMapObject::UpdateViewFade(std::int32_t view) {
    // The two leaves of a closed gate fade together.
    constexpr std::uint8_t kLeafRoles[2] = {1, 2};
    if ((StateFlags() & kGatePassable) != 0 || slot.definition == nullptr || view < 0 || view > 1) return;
    MapObjectPart* leaves[2] = {};
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t i = 0; i < count && leaves[r] == nullptr; ++i)
            if (partDefs[std::size_t{i} * Mesh::kBytes + Mesh::kRole] == kLeafRoles[r]) leaves[r] = &parts[i];
    // Both roles must be present; a gate with a single leaf keeps its own fade.
    if (leaves[0] == nullptr || leaves[1] == nullptr) return;
    // The lower fade wins and is capped at 1: leaves at 0.4 and 0.9 both become 0.4.
    const float fade = std::min({1.0f, leaves[0]->viewFade[view], leaves[1]->viewFade[view]});
    leaves[0]->viewFade[view] = leaves[1]->viewFade[view] = fade;
}

// ---- the lock gate ----

void CLockGateMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    CGateMapObject::Reset(model, resetPlacement);
    // The lock gate's Update does not clear this flag, so the lock is checked at every update even
    // while the doors rest.
    StateFlags() |= kUpdateWanted;
    linkedMapObject = table != nullptr ? table->FindObjectAt(this) : nullptr;
}

void CLockGateMapObject::Update(const CStageModelBlock* /*model*/, float seconds) {
    // The slots go first: they may switch part 0 on or off, and UpdateLock then has the last word
    // on it for the frame.
    UpdateSlots(seconds);
    UpdateLock();
}

// With lockWord at 1 the linked object is enabled and part 0 is active. With any other value the
// linked object is disabled, but part 0 stays as it is until the gate is opening or open.
void CLockGateMapObject::UpdateLock() {
    const auto setLinkedEnabled = [this](bool on) {
        if (linkedMapObject == nullptr) return;
        std::uint32_t& flags = linkedMapObject->StateFlags();
        // Returning when nothing changes keeps the linked object's shapes from being rebuilt every
        // frame.
        if (((flags & kEnabled) != 0) == on) return;
        flags = on ? flags | kEnabled : flags & ~kEnabled;
        linkedMapObject->RebuildShapes();
    };
    const auto setPartZero = [this](bool on) {
        SetPartActive(0, on);
        RebuildShapes();
        if (linkedMapObject != nullptr) linkedMapObject->RebuildShapes();
    };
    if (lockWord == 1) {
        UpdateLockPresence();
        setLinkedEnabled(true);
        // The usable test limits the rebuild to the update in which part 0 really changes.
        if (GetPartCount() != 0 && !IsPartUsable(0)) setPartZero(true);
        return;
    }
    setLinkedEnabled(false);
    const std::int32_t gateState = GetGateState();
    if ((gateState == kGateOpening || gateState == kGateOpen) && IsPartUsable(0)) setPartZero(false);
}

void CLockGateMapObject::UpdateLockPresence() {
    RecordSeamCall("CLockGateMapObject::UpdateLockPresence");
}

std::uint32_t CLockGateMapObject::GetSaveSize() const {
    // Has to match what SaveState appends after the base gate's data: the one lock word.
    return CGateMapObject::GetSaveSize() + sizeof(lockWord);
}

std::uint8_t* CLockGateMapObject::SaveState(std::uint8_t* out) const {
    std::uint8_t word[sizeof(lockWord)];
    // Written lowest byte first, whatever the machine's own byte order: 0x00000001 is stored as 1,
    // 0, 0, 0.
    for (std::uint32_t b = 0; b < sizeof(word); ++b) word[b] = static_cast<std::uint8_t>(lockWord >> (8 * b));
    return SaveKindWords(CGateMapObject::SaveState(out), word, sizeof(word));
}

const std::uint8_t* CLockGateMapObject::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    std::uint8_t word[sizeof(lockWord)];
    const std::uint8_t* at = LoadKindWords(CGateMapObject::LoadState(in, end), end, word, sizeof(word));
    // The lock word changes only when the read succeeded; after a null result the gate keeps its
    // earlier lock.
    if (at != nullptr) lockWord = zuno::LoadU32(word);
    return at;
}
