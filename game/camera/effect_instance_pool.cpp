/*
 * Plays effects, and models driven in place of effects, from a fixed set of lists of reusable
 * instances. Spawn takes a free instance and binds it to a resource slot's effect, shared or
 * cloned. The placement, stop and fade calls mostly set flags and matrices, which Update turns
 * into component matrices, restarts and fades. UpdatePool runs Update over one list and resets the
 * instances that asked to stop, which hands them back. CollectLayer advances the owned copies and
 * registers them for drawing. Each list is one chain, live part first and free part behind, so the
 * loops stop at the first instance not in the live part.
 */
#include "game/camera/effect_instance_pool.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "platform/d3d9/d3dx9_math.h"
#include "app/app_window.h"
#include "app/game_singleton.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/render/effect_display_list.h"
#include "engine/scene/camera.h"
#include "game/camera/effect_object_steps.h"
#include "game/camera/effect_resource_slot.h"
#include "game/camera/effect_table_format.h"

namespace {

using zuno::S_MATRIX44;

// Null until CreateEffectInstancePool succeeds, so callers of GetEffectInstancePool must allow for
// null.
CEffectInstancePool* g_pool = nullptr;

constexpr float kPreRollStep = 0.1f;
constexpr float kQuarterTurn = 1.5707964f;
// The scale that shrinks an off-screen pointer away while its target is in view.
constexpr float kVanishingScale = 0.0011920929f;
// Screen-space effects sit this far in front of the screen camera.
constexpr float kScreenDepth = 100.0f;

S_MATRIX44 Identity() {
    S_MATRIX44 m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// Vectors are rows here, so the product applies `a` first and `b` second, and a translation sits
// in row 3. The result is built in a local, so a caller may assign it over either input.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(&out),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&a),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&b));
    return out;
}

// A turn by `angle` about one axis: rows and columns `a` and `b` (z: 0, 1; x: 1, 2; y: 2, 0) take the cosine and
// sine, the rest is the identity.
S_MATRIX44 AxisRotation(float angle, int a, int b) {
    // With the z pair (0, 1) and a quarter turn, m[0][1] is 1 and m[1][0] is -1, so the row vector
    // (1, 0, 0) goes to (0, 1, 0): positive angles turn the first axis towards the second.
    S_MATRIX44 m = Identity();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
    return m;
}

S_MATRIX44 RotationZ(float angle) { return AxisRotation(angle, 0, 1); }
S_MATRIX44 RotationX(float angle) { return AxisRotation(angle, 1, 2); }
S_MATRIX44 RotationY(float angle) { return AxisRotation(angle, 2, 0); }

S_MATRIX44 Scale(float x, float y, float z) {
    S_MATRIX44 m = Identity();
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// A matrix passes when each of its four rows does; one infinity or NaN in a row is enough to
// refuse it.
bool IsFiniteRow(const float (&row)[4]) {
    return std::isfinite(row[0]) && std::isfinite(row[1]) && std::isfinite(row[2]) && std::isfinite(row[3]);
}

// The width of the current resolution entry.
int ResolutionWidth() {
    return kDisplayModes[CurrentDisplayModeRow()].width;
}

}  // namespace

// --- the placement attachment ---

void CEffectBoneAttachment::GetMatrix(std::uint32_t /*index*/, S_MATRIX44* out) {
    *out = matrix != nullptr ? *matrix : Identity();
}

// Inverts a copy of the followed matrix, so `out` may be the followed matrix itself. With nothing
// followed the result is the identity, matching GetMatrix.
void CEffectBoneAttachment::GetInverseMatrix(std::uint32_t /*index*/, S_MATRIX44* out) {
    const S_MATRIX44 followed = matrix != nullptr ? *matrix : Identity();
    d3d9::D3DXMatrixInverse(reinterpret_cast<d3d9::D3DXMATRIX*>(out), nullptr,
                            reinterpret_cast<const d3d9::D3DXMATRIX*>(&followed));
}

// `in` is applied first and the followed matrix second, so a local placement ends up in the
// followed space. Nothing followed leaves the input as it is.
void CEffectBoneAttachment::MultiplyMatrix(std::uint32_t /*index*/, S_MATRIX44* out, const S_MATRIX44* in) {
    *out = matrix != nullptr ? Multiply(*in, *matrix) : *in;
}

S_MATRIX44* CEffectBoneAttachment::GetBindMatrix(std::uint32_t index, S_MATRIX44* out) {
    GetMatrix(index, out);
    return out;
}

// Hands out the followed matrix itself, not a copy: the holder sees later changes and must not
// outlive it. Null when nothing is followed, unlike GetMatrix, which falls back to the identity.
S_MATRIX44* CEffectBoneAttachment::GetMatrixPointer(std::uint32_t /*index*/) {
    return matrix;
}

// --- the instance ---

void CEffectInstance::Init() {
    // Forgets the pointers without releasing anything, so it suits an instance that holds no copy,
    // as in LinkAll straight after construction. The list links, the owner and inLivePart are left
    // alone.
    slot = kNoSlot;
    column = -1;
    effect = nullptr;
    copyAllocator = nullptr;
    boneSource = nullptr;
    attachment.matrix = nullptr;
    model = nullptr;
    tableRow = nullptr;
    transformSource = nullptr;
    behaviour = nullptr;
    ClearState();
}

// Zeroes the flags, and with them kFlagOwnsCopy, so DropEffect has to run first or an owned copy
// would be forgotten unreleased. The model, the bone source and the transform source keep their
// values.
void CEffectInstance::ClearState() {
    userId = -1;
    tableRow = nullptr;
    placementMatrix = Identity();
    localMatrix = Identity();
    boneIndex = -1;
    secondBoneIndex = -1;
    hideBits = 0;
    fadeRemaining = 0.0f;
    fadeRate = 0.0f;
    preRoll = 0.0f;
    userScale = 1.0f;
    userWords[0] = -1;
    userWords[1] = -1;
    flags = 0;
}

// A shared effect belongs to its resource slot and is just forgotten; a clone is released. Setting
// the pointer to null makes a second call harmless, even though kFlagOwnsCopy stays set.
void CEffectInstance::DropEffect() {
    if ((flags & kFlagOwnsCopy) != 0 && effect != nullptr) effect->Release();
    effect = nullptr;
}

// Plays the slot's own effect object without taking ownership. kFlagLive is set even when no
// effect is found, so the caller must test the result; Spawn resets the instance on null.
zuno::CEffectObject* CEffectInstance::BindShared(std::int32_t index, const CEffectResourceSlot* resource,
                                                 std::uint16_t slotIndex) {
    DropEffect();
    ClearState();
    slot = slotIndex;
    column = static_cast<std::int16_t>(index);
    effect =
        resource != nullptr && index >= 0 ? resource->GetEffect(static_cast<std::uint32_t>(index)) : nullptr;
    const SEffectInfo* info =
        resource != nullptr && index >= 0 ? resource->GetInfo(static_cast<std::uint32_t>(index)) : nullptr;
    if (info != nullptr && (info->flags & SEffectInfo::kFlagEndless) != 0) flags |= kFlagEndless;
    flags |= kFlagLive;
    return effect;
}

// Gives the instance its own copy, which DropEffect later releases. Every failure returns before
// kFlagLive and kFlagOwnsCopy are set, so the instance is left neither live nor owning, and
// Spawn's Reset returns it to the list.
zuno::CEffectObject* CEffectInstance::BindClone(std::int32_t index, const CEffectResourceSlot* resource,
                                                std::uint16_t slotIndex, zuno::IMemoryAllocator* allocator) {
    DropEffect();
    ClearState();
    slot = slotIndex;
    column = static_cast<std::int16_t>(index);
    copyAllocator = allocator;
    if (resource == nullptr || index < 0) return nullptr;
    zuno::CEffectObject* source = resource->GetEffect(static_cast<std::uint32_t>(index));
    if (source == nullptr || resource->effectSystem == nullptr) return nullptr;
    zuno::CEffectObject* copy = resource->effectSystem->CloneEffectObject(source, allocator);
    if (copy == nullptr) return nullptr;
    copy->StartComponents();
    copy->SetEmission(3);
    effect = copy;
    flags |= kFlagLive | kFlagOwnsCopy;
    const SEffectInfo* info = resource->GetInfo(static_cast<std::uint32_t>(index));
    if (info != nullptr && (info->flags & SEffectInfo::kFlagEndless) != 0) flags |= kFlagEndless;
    return copy;
}

// The order matters: the model is hidden and the copy released while `flags` still says which of
// the two applies, and the flags are zeroed afterwards. Remove ignores an instance outside the
// live part, so repeating a reset does not link it twice. Matrices and fade values stay stale
// until the next bind runs ClearState.
void CEffectInstance::Reset() {
    if (owner != nullptr) owner->Remove(this);
    if ((flags & kFlagDrivesModel) != 0 && model != nullptr) model->SetOpacity(0.0f);
    DropEffect();
    slot = kNoSlot;
    column = -1;
    userId = -1;
    boneIndex = -1;
    secondBoneIndex = -1;
    copyAllocator = nullptr;
    behaviour = nullptr;
    boneSource = nullptr;
    attachment.matrix = nullptr;
    model = nullptr;
    tableRow = nullptr;
    transformSource = nullptr;
    preRoll = 0.0f;
    userWords[0] = -1;
    userWords[1] = -1;
    flags = 0;
    hideBits = 0;
}

// Just marks the instance; UpdatePool does the actual Reset on its pass. An instance with
// kFlagKeep refuses the request.
void CEffectInstance::RequestStop() {
    if ((flags & kFlagLive) != 0 && (flags & kFlagKeep) == 0) flags |= kFlagStopRequested;
}

// Lets the particles already out finish. The zero rate tells Update's fade branch to wait until
// the effect no longer plays, rather than count down a time. Without an effect, as for a driven
// model, there is nothing to drain and a stop is requested at once.
void CEffectInstance::Stop() {
    if ((flags & kFlagLive) == 0) return;
    if (effect == nullptr) {
        RequestStop();
        return;
    }
    effect->StopEmitters();
    flags |= kFlagFading;
    fadeRate = 0.0f;
}

void CEffectInstance::SetFadeTime(float frames) {
    if ((flags & kFlagLive) == 0) return;
    fadeRemaining = frames / kFramesPerSecond;
    // The rate is the inverse of the whole fade time: half of kFramesPerSecond as `frames` gives
    // 0.5 seconds and a rate of 2. A time of zero or less still gets a positive rate, because a
    // zero rate means Stop's wait for the particles; the countdown then ends at the next update
    // with a positive step.
    fadeRate = fadeRemaining > 0.0f ? 1.0f / fadeRemaining : kFramesPerSecond;
    flags |= kFlagFading;
}

// The hold flag makes EndFade keep the instance, silent, where an ordinary fade would request a
// stop.
void CEffectInstance::FadeOutAndHold(float frames) {
    SetFadeTime(frames);
    flags |= kFlagHoldAtFadeEnd;
}

void CEffectInstance::SetEffectMatrices(const S_MATRIX44& matrix) {
    localMatrix = matrix;
    if (effect != nullptr) effect->SetComponentMatrices(matrix);
}

// Builds the placement from the table row's own transform, if it has one, followed by the given
// matrix. An entry that passes TestEntryFlag8 is treated as a screen placement in pixels; the
// others keep the result as their local matrix for the next update.
void CEffectInstance::SetWorldMatrix(const S_MATRIX44& matrix) {
    if ((flags & kFlagLive) == 0) return;
    S_MATRIX44 placed = matrix;
    if (tableRow != nullptr && (tableRow->loadFlags & SEffectTableRow::kLoadLocalTransform) != 0) {
        const float* angle = tableRow->rotation;
        // Row vectors meet the factors from left to right: scale, then the turns about y, z and x.
        // Changing the order changes the look of every row with more than one angle or an uneven
        // scale.
        S_MATRIX44 local =
            Multiply(Multiply(Multiply(Scale(tableRow->scale[0], tableRow->scale[1], tableRow->scale[2]),
                                       RotationY(angle[1])),
                              RotationZ(angle[2])),
                     RotationX(angle[0]));
        // Written after the product, so the row's translation is neither scaled nor turned by the
        // row itself. The outer matrix still moves, turns and scales it below.
        local.m[3][0] = tableRow->translation[0];
        local.m[3][1] = tableRow->translation[1];
        local.m[3][2] = tableRow->translation[2];
        placed = Multiply(local, matrix);
    }
    const CEffectResourceSlot* resource =
        owner != nullptr && owner->poolSet != nullptr ? owner->poolSet->GetSlot(slot) : nullptr;
    if (resource != nullptr && column >= 0 &&
        resource->TestEntryFlag8(static_cast<std::uint32_t>(column)) != 0) {
        SetScreenPlacement(&placed);
        return;
    }
    localMatrix = placed;
    // The containers take the new local matrix at the next update.
    flags |= kFlagPlacementChanged;
}

// Copies the matrix and follows the copy, so the caller's matrix may go away after the call.
// Passing the matrix already followed is fine, even when that is placementMatrix. With neither an
// effect nor a model there is nothing to place, and a stop is requested.
void CEffectInstance::SetTransform(const S_MATRIX44& matrix, bool restart) {
    flags &= ~(kFlagRereadPlacement | kFlagScreenSpace | kFlagBake | kFlagFollowsBone);
    flags |= kFlagPlacementChanged | kFlagFollowsTransform;
    if (effect != nullptr || (flags & kFlagDrivesModel) != 0) {
        transformSource = &placementMatrix;
        placementMatrix = matrix;
    } else {
        RequestStop();
    }
    if (restart) flags |= kFlagRestartPending | kFlagStartPending;
}

// Keeps the pointer, unlike SetTransform, so the matrix must live as long as the instance follows
// it. With `restart`, Update applies the table parameters after rewinding; without it they are
// applied here, since no rewind will follow.
void CEffectInstance::SetTransformSource(S_MATRIX44* matrix, bool restart) {
    transformSource = matrix;
    attachment.matrix = matrix;
    if ((flags & kFlagDrivesModel) != 0) {
        if (model != nullptr) {
            model->SetOpacity(1.0f);
            model->SetMatrixKeepingOpacity(Identity());
        }
    } else if (restart) {
        flags |= kFlagRestartPending | kFlagStartPending;
    } else {
        ApplyTableParams();
    }
    flags &= ~(kFlagRereadPlacement | kFlagScreenSpace | kFlagBake | kFlagFollowsBone);
    flags |= kFlagPlacementChanged | kFlagFollowsTransform;
}

// Stores the bone source and index for Update to read later, so the source must outlive the
// attachment. A driven model also takes the bone's matrix now. Following a bone and following a
// transform exclude each other, hence the cleared flag.
void CEffectInstance::AttachToBone(std::int32_t bone, zuno::IModelAttachment* source, bool restart) {
    boneIndex = static_cast<std::int16_t>(bone);
    boneSource = source;
    if ((flags & kFlagDrivesModel) != 0) {
        if (model != nullptr) model->SetOpacity(1.0f);
        if (source != nullptr) source->GetMatrix(static_cast<std::uint32_t>(bone), &placementMatrix);
        if (model != nullptr) model->SetMatrixKeepingOpacity(Identity());
    } else if (restart) {
        flags |= kFlagRestartPending | kFlagStartPending;
    }
    flags &= ~(kFlagRereadPlacement | kFlagScreenSpace | kFlagBake | kFlagFollowsTransform);
    flags |= kFlagPlacementChanged | kFlagFollowsBone;
}

// Freezes the instance where its parent stands now. A bone that offers a matrix pointer, or a
// followed transform, is copied through SetTransform, so later moves of the parent are no longer
// seen. With neither, kFlagBake asks the next update to fold placementMatrix into the containers.
// The behaviour is dropped in all cases.
void CEffectInstance::RefreshAttachment() {
    S_MATRIX44* bone = (flags & kFlagFollowsBone) != 0 && boneSource != nullptr
                           ? boneSource->GetMatrixPointer(static_cast<std::uint32_t>(boneIndex))
                           : nullptr;
    if (bone != nullptr) {
        flags &= ~kFlagFollowsBone;
        SetTransform(*bone, false);
    } else {
        const bool followedSource = (flags & kFlagFollowsTransform) != 0 && transformSource != nullptr;
        flags &=
            ~(kFlagRereadPlacement | kFlagScreenSpace | kFlagBake | kFlagFollowsBone | kFlagFollowsTransform);
        if (followedSource) {
            SetTransform(*transformSource, false);
        } else {
            flags |= kFlagBake;
        }
    }
    behaviour = nullptr;
}

void CEffectInstance::SetScreenPlacement(const S_MATRIX44* uiMatrix) {
    // Turns pixels counted from the top left, y down, into offsets from the screen centre, y up.
    // On a 1920 by 1080 screen, (1440, 270, 0) becomes (480, 270, -100): 1440 - 960, then -(270 -
    // 540), then 0 - 100.
    if (uiMatrix != nullptr) {
        localMatrix = *uiMatrix;
        localMatrix.m[3][0] = uiMatrix->m[3][0] - static_cast<float>(ResolutionWidth() / 2);
        localMatrix.m[3][1] = -(uiMatrix->m[3][1] - static_cast<float>(GetScreenHeight()) / 2.0f);
        localMatrix.m[3][2] = uiMatrix->m[3][2] - kScreenDepth;
    } else {
        localMatrix = Identity();
    }
    // PlaceOnScreen rewrites this matrix at each update. With both follow flags cleared,
    // kFlagRereadPlacement makes PlaceComponents attach the effect to it as it stands.
    placementMatrix = Identity();
    transformSource = &placementMatrix;
    flags &= ~(kFlagBake | kFlagFollowsTransform | kFlagFollowsBone);
    flags |= kFlagPlacementChanged | kFlagRestartPending | kFlagRereadPlacement | kFlagStartPending |
             kFlagScreenSpace;
}

// Places the effect at the top left corner of the screen, in the same centred, y-up offsets that
// SetScreenPlacement produces: (-960, 540, -100) at 1920 by 1080.
void CEffectInstance::SetScreenOrigin() {
    localMatrix = Identity();
    localMatrix.m[3][0] = -static_cast<float>(ResolutionWidth()) / 2.0f;
    localMatrix.m[3][1] = static_cast<float>(GetScreenHeight()) / 2.0f;
    localMatrix.m[3][2] = -kScreenDepth;
    placementMatrix = Identity();
    transformSource = &placementMatrix;
    flags &= ~(kFlagBake | kFlagFollowsTransform | kFlagFollowsBone);
    flags |= kFlagRestartPending | kFlagRereadPlacement | kFlagStartPending | kFlagScreenSpace;
}

void CEffectInstance::ApplyWorldToComponents() {
    // Baked once: the request is answered here.
    flags &= ~kFlagBake;
    if ((flags & kFlagDrivesModel) == 0 && effect != nullptr) {
        // Each container loses its parent and takes the world placement into its local matrix,
        // local first, so it stays where it was without following anything. Clearing the follow
        // flags afterwards keeps a later placement change from attaching it again.
        for (std::uint32_t i = 0; i < effect->GetContainerCount(); ++i) {
            zuno::CEffectContainer* container = effect->GetContainer(i);
            container->parent = nullptr;
            container->localMatrix = Multiply(container->localMatrix, placementMatrix);
        }
    }
    flags &= ~(kFlagFollowsBone | kFlagFollowsTransform);
}

// Needs an effect, which Update ensures by coming here just for instances that drive no model.
// Rereading copies the parent's matrix into placementMatrix and attaches to that copy, which
// Update may then alter, for instance to strip the rotation. Otherwise the effect is attached
// straight to the bone source or the followed matrix.
void CEffectInstance::PlaceComponents() {
    const bool screen = (flags & kFlagScreenSpace) != 0;
    if ((flags & kFlagRereadPlacement) != 0) {
        if ((flags & kFlagFollowsBone) != 0) {
            if (boneSource != nullptr)
                boneSource->GetMatrix(static_cast<std::uint32_t>(boneIndex), &placementMatrix);
        } else if ((flags & kFlagFollowsTransform) != 0 && transformSource != nullptr) {
            placementMatrix = *transformSource;
        }
        attachment.matrix = &placementMatrix;
        effect->SetParentAttachment(&attachment, 0);
    } else if ((flags & kFlagFollowsBone) != 0) {
        effect->SetParentAttachment(boneSource, boneIndex);
    } else if ((flags & kFlagFollowsTransform) != 0) {
        attachment.matrix = transformSource;
        effect->SetParentAttachment(&attachment, 0);
    }
    // Comes after the branches above because they choose the matrix that `attachment` gives out.
    if ((flags & kFlagSecondAttachment) != 0) effect->SetSecondAttachment(&attachment);
    // In screen space the local matrix reaches the effect through placementMatrix, where
    // PlaceOnScreen converts it; giving it to the components as well would apply it twice.
    effect->SetComponentMatrices(screen ? Identity() : localMatrix);
}

// Attaches the effect to the current camera and turns it towards a target that is out of view. It
// replaces localMatrix at each update, so an earlier local placement does not survive on this
// path.
void CEffectInstance::PointOffScreen() {
    const CEffectInstancePool* set = owner != nullptr ? owner->poolSet : nullptr;
    zuno::CCamera* camera = set != nullptr ? set->currentCamera : nullptr;
    if (camera == nullptr) return;
    effect->SetParentAttachment(camera, 0);
    const S_MATRIX44& vp = camera->camera.viewProjection;
    const float* p = placementMatrix.m[3];
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = p[0] * vp.m[0][c] + p[1] * vp.m[1][c] + p[2] * vp.m[2][c] + vp.m[3][c];
    // Clip values are compared with w instead of being divided by it, which avoids a division by
    // zero and keeps the sign of x for a target behind the camera. Depth runs from 0 to w.
    const bool outside = clip[3] <= 0.0f || std::fabs(clip[0]) > clip[3] || std::fabs(clip[1]) > clip[3] ||
                         clip[2] < 0.0f || clip[2] > clip[3];
    if (outside) {
        // A shape pointing along +y is turned to the target's direction: a target straight to the
        // right gives an angle of 0, less a quarter turn, which points the shape right. At zero or
        // negative depth just the side counts, so the shape points fully left or right.
        const float angle =
            clip[2] > 0.0f ? std::atan2(clip[1], clip[0]) : std::atan2(0.0f, clip[0] < 0.0f ? -1.0f : 1.0f);
        SetEffectMatrices(RotationZ(angle - kQuarterTurn));
    } else {
        SetEffectMatrices(Scale(kVanishingScale, kVanishingScale, kVanishingScale));
    }
}

void CEffectInstance::PlaceOnScreen() {
    const CEffectInstancePool* set = owner != nullptr ? owner->poolSet : nullptr;
    if (set == nullptr) return;
    // Camera 2 serves the whole screen; in split view the first-screen flag picks camera 0 and the
    // second-screen flag camera 1. With both flags set the second wins.
    std::uint32_t which = 2;
    if (set->splitView && (flags & kFlagFirstScreenOnly) != 0) which = 0;
    if (set->splitView && (flags & kFlagSecondScreenOnly) != 0) which = 1;
    const zuno::CCamera* camera = set->layerCameras[which];
    if (camera == nullptr) return;
    // Half the height of the view at the effect's distance, which is the negated local z. With a
    // 90 degree field of view and z = -100 it is 100, so on a 1080-pixel screen an offset of 540
    // pixels becomes 540 * 200 / 1080 = 100, the top edge. The x offset is scaled alike, with the
    // aspect ratio.
    const float halfHeight = std::tan(camera->camera.fieldOfView / 2.0f) * -localMatrix.m[3][2];
    placementMatrix = localMatrix;
    placementMatrix.m[3][0] = localMatrix.m[3][0] * camera->camera.aspect * 2.0f * halfHeight /
                              static_cast<float>(ResolutionWidth());
    placementMatrix.m[3][1] = localMatrix.m[3][1] * 2.0f * halfHeight / static_cast<float>(GetScreenHeight());
}

// A kept or held instance stays live with its emission off; any other is marked for UpdatePool to
// reset. kFlagFading is not cleared, so later updates of a held instance come back here and repeat
// the same result.
void CEffectInstance::EndFade() {
    if ((flags & (kFlagKeep | kFlagHoldAtFadeEnd)) != 0) {
        flags |= kFlagHeld;
        if (effect != nullptr) effect->SetEmission(0);
    } else {
        flags |= kFlagStopRequested;
    }
}

void CEffectInstance::UpdateModel(float step) {
    // The two layer rules exclude each other's layers, so a model carrying both is shown in
    // neither and its opacity stays 0.
    const bool bothLayerRules = (flags & (kFlagSplitLayersOnly | kFlagOtherLayersOnly)) ==
                                (kFlagSplitLayersOnly | kFlagOtherLayersOnly);
    if (model != nullptr) {
        S_MATRIX44 followed = Identity();
        if ((flags & kFlagFollowsTransform) != 0 && transformSource != nullptr) {
            followed = *transformSource;
        } else if ((flags & kFlagFollowsBone) != 0 && boneSource != nullptr) {
            boneSource->GetMatrix(static_cast<std::uint32_t>(boneIndex), &followed);
        }
        // The local matrix is applied first, then whatever is followed. The parent is read afresh
        // at each update, so a moving bone or transform carries the model along.
        model->SetMatrixKeepingOpacity(Multiply(localMatrix, followed));
    }
    if ((flags & kFlagStartPending) != 0 && (flags & kFlagEndedKept) == 0) {
        if (model != nullptr) model->SetOpacity(1.0f);
        flags &= ~kFlagStartPending;
    }
    if ((flags & kFlagBake) != 0) ApplyWorldToComponents();
    float opacity = bothLayerRules ? 0.0f : 1.0f;
    if ((flags & kFlagOneShot) != 0) {
        RequestStop();
        return;
    }
    if ((flags & kFlagFading) != 0) {
        if (fadeRate <= 0.0f) {
            opacity = 0.0f;
            RequestStop();
        } else {
            fadeRemaining -= step;
            if (fadeRemaining > 0.0f) {
                // A model fades in a straight line: a 0.5 second fade has a rate of 2, so with
                // 0.25 seconds left the opacity is 0.5. Effects use the square of that fraction in
                // Update.
                opacity = bothLayerRules ? 0.0f : fadeRemaining * fadeRate;
            } else {
                EndFade();
                opacity = 0.0f;
            }
        }
    }
    if (model != nullptr) model->SetOpacity(opacity);
}

// Works in a fixed order: placement, restart, position or screen matrices, start, pre-roll, bake,
// then end and fade checks. It does not advance an effect by `step`; CollectLayer does that for
// owned copies. `step` here drives the fade times, the growth and the behaviour.
void CEffectInstance::Update(float step) {
    if (effect == nullptr && (flags & kFlagDrivesModel) == 0) {
        Reset();
        return;
    }
    // Forces a private copy of the parent's matrix, because the block further down reduces
    // placementMatrix to its translation and must not do that to the parent's own matrix.
    if ((flags & kFlagPositionOnly) != 0) flags |= kFlagRereadPlacement;
    const bool drivesModel = (flags & kFlagDrivesModel) != 0;

    if ((flags & kFlagPlacementChanged) != 0) {
        if (!drivesModel) {
            PlaceComponents();
        } else {
            if ((flags & kFlagRereadPlacement) != 0) {
                attachment.matrix = &placementMatrix;
            } else if ((flags & kFlagFollowsBone) == 0 && (flags & kFlagFollowsTransform) != 0) {
                attachment.matrix = transformSource;
            }
            if (model != nullptr)
                model->SetMatrixKeepingOpacity((flags & kFlagScreenSpace) != 0 ? Identity() : localMatrix);
        }
        flags &= ~kFlagPlacementChanged;
    }

    if ((flags & kFlagRestartPending) != 0) {
        if (!drivesModel) {
            effect->RewindComponents();
            effect->Rewind();
            effect->StartComponents();
            ApplyTableParams();
        }
        // The start is left to the later block, after this update's matrices are in place.
        flags = (flags & ~kFlagRestartPending) | kFlagStartPending;
    }

    if ((flags & kFlagPositionOnly) != 0) {
        S_MATRIX44 followed = placementMatrix;
        if ((flags & kFlagFollowsBone) != 0 && boneSource != nullptr) {
            boneSource->GetMatrix(static_cast<std::uint32_t>(boneIndex), &followed);
        } else if ((flags & kFlagFollowsTransform) != 0 && transformSource != nullptr) {
            followed = *transformSource;
        }
        // Keeps the parent's position and drops its rotation and scale, so the effect moves with
        // the parent but does not turn with it.
        placementMatrix = Identity();
        placementMatrix.m[3][0] = followed.m[3][0];
        placementMatrix.m[3][1] = followed.m[3][1];
        placementMatrix.m[3][2] = followed.m[3][2];
    }

    if (!drivesModel) {
        if ((flags & kFlagOffScreenPointer) != 0) {
            PointOffScreen();
        } else if ((flags & kFlagScreenSpace) != 0) {
            PlaceOnScreen();
        }
    }

    if (drivesModel) {
        UpdateModel(step);
    } else {
        if ((flags & kFlagStartPending) != 0 && (flags & kFlagEndedKept) == 0) {
            AdvanceEffectObject(effect, 0.0f);
            StartEffectObject(effect);
            flags &= ~kFlagStartPending;
        }
        // Runs the effect ahead in short steps and gives it the remainder in one: 0.35 goes as
        // three steps of 0.1 and one of about 0.05. If the effect or its first container stops
        // playing early, the whole rest goes in that last step.
        if (preRoll > 0.0f) {
            while (preRoll > kPreRollStep && effect->GetContainerCount() > 0 &&
                   (effect->GetContainer(0)->playFlags & zuno::CEffectContainer::kPlaying) != 0 &&
                   effect->IsPlaying()) {
                AdvanceEffectObject(effect, kPreRollStep);
                preRoll -= kPreRollStep;
            }
            AdvanceEffectObject(effect, preRoll);
            preRoll = 0.0f;
        }
        // Baking waits until the start and pre-roll are done, because it cuts the containers loose
        // from their parent.
        if ((flags & kFlagBake) != 0) ApplyWorldToComponents();

        const bool playing = effect->IsPlaying();
        // A finished effect that is not endless asks to be reset and skips the fade and behaviour
        // below. With kFlagKeep it stays live but is marked ended, which blocks a pending start
        // and keeps CollectLayer from drawing it.
        if ((flags & kFlagEndless) == 0 && !playing) {
            if ((flags & kFlagKeep) == 0) {
                flags |= kFlagStopRequested;
                return;
            }
            flags |= kFlagEndedKept;
        }
        // Stops the emitters while more than one particle is left, so that these can play out, and
        // requests the stop once one or none remains.
        if ((flags & kFlagOneShot) != 0) {
            if (playing && effect->CountParticles() > 1) {
                effect->StopEmitters();
            } else {
                RequestStop();
            }
        }
        if ((flags & kFlagFading) != 0) {
            // The zero rate set by Stop: silence the emitters while anything plays, then end. A
            // positive rate counts down instead.
            if (fadeRate <= 0.0f) {
                if (playing) {
                    effect->StopEmitters();
                } else {
                    EndFade();
                    SetEffectObjectFade(effect, 0.0f);
                }
            } else {
                fadeRemaining -= step;
                if (fadeRemaining > 0.0f) {
                    // The inverse of the rate gives back the full fade time, so `f` runs from 1 to
                    // 0. It is squared for a faster early drop: a 0.5 second fade with 0.25 left
                    // has f = 0.5 and a fade of 0.25.
                    const float fadeTime = 1.0f / fadeRate;
                    const float f = fadeRemaining / fadeTime;
                    if ((flags & kFlagGrowsWhileFading) != 0) {
                        // The growth compounds over the updates: a step of 0.05 in a 0.5 second
                        // fade multiplies the size by 1.1 each time. The scale goes in front of
                        // localMatrix, so the effect grows about its own origin and its position
                        // holds. The finite check keeps a bad step from spoiling the stored matrix
                        // for good.
                        const float g = 1.0f + step / fadeTime;
                        const S_MATRIX44 grow = Scale(g, g, g);
                        if (IsFiniteRow(grow.m[0]) && IsFiniteRow(grow.m[1]) && IsFiniteRow(grow.m[2]) &&
                            IsFiniteRow(grow.m[3])) {
                            localMatrix = Multiply(grow, localMatrix);
                            effect->SetComponentMatrices(localMatrix);
                        }
                    }
                    SetEffectObjectFade(effect, f * f);
                } else {
                    EndFade();
                    SetEffectObjectFade(effect, 0.0f);
                }
            }
        }
    }

    // Runs last, so the behaviour sees the finished state of this update. It may reset the
    // instance: nothing here touches it afterwards, and UpdatePool checks inLivePart again.
    if (behaviour != nullptr) behaviour(this, step);
}

// --- one list ---

void CEffectInstanceList::ReleaseInstances() {
    // The instances were built by placement new in one block, so each is destroyed by hand before
    // the block goes back to the allocator that gave it. Calling this on an empty list does no
    // harm.
    if (instances != nullptr) {
        for (std::uint32_t i = 0; i < capacity; ++i) instances[i].~CEffectInstance();
        if (allocator != nullptr) allocator->Free(instances);
    }
    capacity = 0;
    activeCount = 0;
    instances = nullptr;
    first = nullptr;
    activeHead = nullptr;
    tail = nullptr;
    freeHead = nullptr;
}

// Drops any earlier instances first, then builds `count` new ones in one block. Returns the
// capacity, or 0 for no allocator, a count of 0, a size beyond the allocator's signed 32-bit
// argument or a failed allocation; the list is then empty.
std::uint32_t CEffectInstanceList::Create(std::uint32_t count, zuno::IMemoryAllocator* from) {
    ReleaseInstances();
    allocator = from;
    const std::size_t bytes = std::size_t{count} * sizeof(CEffectInstance);
    if (from == nullptr || count == 0 ||
        bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    void* block =
        from->AllocateAligned(static_cast<std::int32_t>(bytes), alignof(CEffectInstance), &kGameAllocInfo);
    if (block == nullptr) return 0;
    instances = static_cast<CEffectInstance*>(block);
    for (std::uint32_t i = 0; i < count; ++i) new (&instances[i]) CEffectInstance();
    capacity = count;
    LinkAll();
    return capacity;
}

void CEffectInstanceList::LinkAll() {
    for (std::uint32_t i = 0; i < capacity; ++i) {
        CEffectInstance& instance = instances[i];
        instance.previous = i > 0 ? &instances[i - 1] : nullptr;
        instance.next = i + 1 < capacity ? &instances[i + 1] : nullptr;
        instance.owner = this;
        instance.inLivePart = false;
        instance.Init();
    }
    // With nothing taken, activeHead and freeHead are the same instance. activeHead is therefore
    // not null in an empty live part, and a loop has to test inLivePart as well.
    first = capacity > 0 ? instances : nullptr;
    activeHead = first;
    freeHead = first;
    tail = capacity > 0 ? &instances[capacity - 1] : nullptr;
    activeCount = 0;
}

// Moves just the boundary: the first free instance becomes the last live one without relinking.
// Null when all are taken; the caller must then do without.
CEffectInstance* CEffectInstanceList::TakeFree() {
    CEffectInstance* instance = freeHead;
    if (instance == nullptr) return nullptr;
    freeHead = instance->next;
    instance->inLivePart = true;
    ++activeCount;
    return instance;
}

// Moves an instance from the live part into the free part and returns the one that followed it. In
// a chain A, B, C with A live, removing A gives B, A, C, with B as both activeHead and freeHead.
CEffectInstance* CEffectInstanceList::Remove(CEffectInstance* instance) {
    CEffectInstance* successor = instance->next;
    // A second return of the same instance would link it behind itself.
    if (!instance->inLivePart) return successor;
    instance->inLivePart = false;
    if (instance->previous == nullptr) activeHead = successor;
    // A live tail means that no free part exists behind it, so it already stands where the free
    // part will begin and keeps its links.
    if (instance != tail) {
        if (instance->previous != nullptr) instance->previous->next = instance->next;
        if (instance->next != nullptr) instance->next->previous = instance->previous;
        instance->previous = nullptr;
        instance->next = nullptr;
    }
    --activeCount;
    // Linked in behind the first free instance, so the boundary stays put and the one just
    // returned is not the next to be handed out. If the free head was last in the chain, the
    // returned instance becomes the tail.
    if (freeHead != nullptr) {
        instance->previous = freeHead;
        instance->next = freeHead->next;
        if (freeHead->next != nullptr) {
            freeHead->next->previous = instance;
        } else {
            tail = instance;
        }
        freeHead->next = instance;
    } else {
        // No free part existed: the instance goes to the end of the chain and becomes the free
        // part by itself.
        if (instance != tail) {
            instance->previous = tail;
            instance->next = nullptr;
            if (tail != nullptr) tail->next = instance;
            tail = instance;
        }
        freeHead = instance;
    }
    return successor;
}

void CEffectInstanceList::ResetLive(bool dropKeep) {
    for (CEffectInstance* instance = activeHead; instance != nullptr && instance->inLivePart;
         instance = instance->next) {
        if (dropKeep) instance->flags &= ~CEffectInstance::kFlagKeep;
        // Cleared in place: the whole live part becomes free at once below.
        instance->inLivePart = false;
        CEffectInstanceList* list = instance->owner;
        // Without an owner, Reset skips Remove, so the links stay intact for this loop and the
        // chain keeps its order. The owner is put back straight after, since later resets need it.
        instance->owner = nullptr;
        instance->Reset();
        instance->owner = list;
    }
    // The boundary moves back to the front, which frees the whole live part in one go.
    freeHead = activeHead;
    activeCount = 0;
}

// --- the set of eight ---

bool CEffectInstancePool::CreateLists() {
    // Goes on after a failed list, so the caller learns of the failure at the end and must release
    // the lists that did succeed. poolSet is set first because instances reach the slots and
    // cameras through it.
    bool complete = true;
    for (std::uint32_t i = 0; i < kPoolCount; ++i) {
        lists[i].poolSet = this;
        if (lists[i].Create(kCapacities[i], allocator) != kCapacities[i]) complete = false;
    }
    return complete;
}

// Takes effect at once, without fades, and includes kept instances, since Reset does not look at
// kFlagKeep. The lists remain ready for new spawns.
void CEffectInstancePool::StopAll() {
    for (CEffectInstanceList& list : lists) list.ResetLive(true);
}

void CEffectInstancePool::ReleaseAll() {
    for (CEffectInstanceList& list : lists) {
        // The reset must come first: it releases the owned copies and hides driven models while
        // the instances still exist.
        list.ResetLive(false);
        list.ReleaseInstances();
    }
}

// Tests the address against each list's block. A true result says nothing about whether the
// instance is live, since free ones lie in the same blocks.
bool CEffectInstancePool::Owns(const CEffectInstance* instance) const {
    for (const CEffectInstanceList& list : lists) {
        if (list.instances != nullptr && instance >= list.instances &&
            instance < list.instances + list.capacity)
            return true;
    }
    return false;
}

const CEffectResourceSlot* CEffectInstancePool::GetSlot(std::uint16_t slot) const {
    return resourceSlots != nullptr && slot < kSlotCount ? &resourceSlots[slot] : nullptr;
}

// Returns null for a bad pool number, a full list or an effect that cannot be bound. An entry
// shares the slot's effect unless its info asks for an own copy; an entry without info shares too.
CEffectInstance* CEffectInstancePool::Spawn(std::int32_t column, std::uint16_t slot, std::uint32_t pool) {
    if (pool >= kPoolCount) return nullptr;
    CEffectInstance* instance = lists[pool].TakeFree();
    if (instance == nullptr) return nullptr;
    const CEffectResourceSlot* resource = GetSlot(slot);
    const bool inSlot =
        resource != nullptr && column >= 0 && static_cast<std::uint32_t>(column) < resource->effectCount;
    const SEffectInfo* info = inSlot ? resource->GetInfo(static_cast<std::uint32_t>(column)) : nullptr;
    zuno::CEffectObject* bound;
    if (inSlot && (info == nullptr || (info->flags & SEffectInfo::kFlagOwnCopy) == 0)) {
        bound = instance->BindShared(column, resource, slot);
    } else {
        // A column or slot that did not pass the range test also comes here; with no resource or a
        // negative column, BindClone returns null and the spawn fails below.
        bound = instance->BindClone(column, resource, slot, allocator);
    }
    if (bound == nullptr) {
        instance->Reset();
        return nullptr;
    }
    instance->SetBehaviour(info != nullptr ? info->behaviour : SEffectInfo::kNoBehaviour);
    // Sets a hide bit that CollectLayer tests against its mask: a pass whose mask contains 0x800
    // skips this instance.
    if (info != nullptr && (info->flags & SEffectInfo::kFlagWorldHidden) != 0) instance->hideBits |= 0x800;
    return instance;
}

void CEffectInstancePool::UpdatePool(std::uint32_t pool, float step) {
    if (pool >= kPoolCount) return;
    CEffectInstance* next = nullptr;
    for (CEffectInstance* instance = lists[pool].activeHead; instance != nullptr && instance->inLivePart;
         instance = next) {
        // Saved before the update, because a reset moves the instance into the free part and
        // changes its links.
        next = instance->next;
        if (instance->effect == nullptr && (instance->flags & CEffectInstance::kFlagDrivesModel) == 0) {
            instance->Reset();
            continue;
        }
        if ((instance->flags & CEffectInstance::kFlagStopRequested) == 0) instance->Update(step);
        // Tested again after Update, so a stop requested during it is answered in the same pass.
        // The inLivePart test skips an instance that was already reset on the way.
        if ((instance->flags & CEffectInstance::kFlagStopRequested) != 0 && instance->inLivePart)
            instance->Reset();
    }
}

// Advances and registers the current pool's effects for the current layer and returns how many it
// handled. Instances with shared effects, driven models and ended or stopping instances are passed
// over.
std::int32_t CEffectInstancePool::CollectLayer(float step, zuno::CEffectSystem* system, std::uint32_t mask) {
    if (currentLayer == kNoLayer || currentPool >= kPoolCount) return 0;
    using I = CEffectInstance;
    const bool splitLayer = currentLayer == 1 || currentLayer == 3 || currentLayer == 6;
    std::int32_t added = 0;
    for (CEffectInstance* instance = lists[currentPool].activeHead;
         instance != nullptr && instance->inLivePart; instance = instance->next) {
        std::uint32_t& flags = instance->flags;
        if ((instance->hideBits & mask) != 0) continue;
        // An instance already stepped and added is passed over, so while both flags stand a second
        // collection neither advances it twice nor lists it twice.
        if ((flags & (I::kFlagStepped | I::kFlagAdded)) == (I::kFlagStepped | I::kFlagAdded)) continue;
        if ((flags & (I::kFlagEndedKept | I::kFlagDrivesModel | I::kFlagStopRequested)) != 0) continue;
        if ((flags & I::kFlagOwnsCopy) == 0) continue;
        const bool otherLayersOnly = (flags & (I::kFlagSplitLayersOnly | I::kFlagSecondScreenOnly)) != 0;
        const bool splitLayersOnly = (flags & (I::kFlagOtherLayersOnly | I::kFlagFirstScreenOnly)) != 0;
        // kFlagSplitLayersOnly or kFlagSecondScreenOnly limits an instance to layers 1, 3 and 6;
        // kFlagOtherLayersOnly or kFlagFirstScreenOnly keeps it off them. A fading instance passes
        // even on the wrong layer, but with its emission off, so its remaining particles can
        // finish.
        if ((otherLayersOnly && !splitLayer) || (splitLayersOnly && splitLayer)) {
            if ((flags & I::kFlagFading) == 0) continue;
            if ((flags & I::kFlagStepped) == 0 && instance->effect != nullptr)
                instance->effect->SetEmission(0);
        }
        if (instance->effect == nullptr) continue;
        if (system == nullptr) break;
        if ((flags & I::kFlagStepped) == 0) {
            AdvanceEffectObject(instance->effect, step);
            flags |= I::kFlagStepped;
        }
        if ((flags & I::kFlagAdded) == 0) {
            if (system->currentDisplayList != nullptr)
                system->currentDisplayList->RegisterEffectObject(instance->effect);
            flags |= I::kFlagAdded;
        }
        ++added;
    }
    return added;
}

CEffectInstancePool* CreateEffectInstancePool(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CEffectInstancePool>(g_pool, allocator, [](CEffectInstancePool* pool) {
        // Set before CreateLists, which passes this allocator to every list; Spawn uses it for
        // clones too.
        pool->allocator = pool->owner;
        if (pool->CreateLists()) return true;
        // Some lists may have been built before one failed, so they are given back here before the
        // failure is reported.
        pool->ReleaseAll();
        return false;
    });
}

void ReleaseEffectInstancePool() {
    ReleaseGameSingleton<CEffectInstancePool>(g_pool, [](CEffectInstancePool* pool) { pool->ReleaseAll(); });
}

CEffectInstancePool* GetEffectInstancePool() {
    return g_pool;
}
