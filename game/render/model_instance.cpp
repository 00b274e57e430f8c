/*
 * Keeps one model instance's per-frame render state: bone matrix blocks, part settings, fades per
 * view and the oriented box for shadows. Each frame AdvanceFrameBlocks takes a new matrix block
 * from an arena and turns the old one into the previous pose; ShareMatricesWithParts then hands
 * the new block to the other parts, so it has to run after it. The fade starters only set flags
 * and a timer, which the step functions consume. BuildShadowBox reads the bounds matrix that
 * AdvanceFrameBlocks aims at the current frame half. Part loops are bounded by partCount and
 * kMaxParts and skip empty slots.
 */
#include "game/render/model_instance.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "game/render/draw_sorting.h"
#include "game/render/frame_arenas.h"
#include "game/render/pooled_model_object.h"

namespace {

constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr zuno::S_VECTOR4 kWhite = {1, 1, 1, 1};

// The pose-bone count of a part's bone set, 0 without one.
std::uint32_t PoseBoneCount(const zuno::S_MESH_GROUP* set) {
    return set != nullptr && set->skeleton != nullptr ? set->skeleton->poseBoneCount : 0;
}

}  // namespace

void CModelInstance::Clear() {
    motionLevel = 0;
    motion = {};
    // Has to follow the reset of the whole motion struct, which would otherwise overwrite the
    // marker for no turn bone.
    motion.turnBone = SInstanceMotion::kNoTurnBone;
    bounds = {};
    binding = {};
    halves[0] = {};
    halves[1] = {};
    ownParity = 0;
    // Points into the instance itself, so an instance copied bytewise to another address would
    // still read the parity of the old one.
    parity = &ownParity;
    std::fill(std::begin(fades), std::end(fades), SModelViewFade{});
    drawFlags = 0;
    partCount = 0;
    shadowModelCount = 0;
    shadowBoneSet = 0;
    boneMap = nullptr;
    sharedResource = nullptr;
    queueValue = 0;
    std::fill(std::begin(requestedDrawWords), std::end(requestedDrawWords), std::uint16_t{0});
    std::fill(std::begin(appliedDrawWords), std::end(appliedDrawWords), std::uint16_t{0});
    std::fill(std::begin(partColours), std::end(partColours), nullptr);
    // Only the pointers are dropped here; whoever took the part and shadow models has to have
    // given them back before.
    std::fill(std::begin(parts), std::end(parts), nullptr);
    std::fill(std::begin(shadowModels), std::end(shadowModels), nullptr);
    extension = nullptr;
    stateFlags = 0;
    twoPassParts = 0;
    multiSkeleton = 0;
    clothTimeScale = -1.0f;
    std::fill(std::begin(partParameters), std::end(partParameters), SPartParameterLists{});
    parameterAllocator = nullptr;
    next = nullptr;
    previous = nullptr;
}

// Lighter than Clear: the part pointers, the parity pointer, the bone map and the list links stay
// as they are. Setting both counts to 0 is what keeps the loops over parts and shadow models from
// touching leftover pointers.
void CModelInstance::ResetForUse() {
    motionLevel = 0;
    // The holder that takes it sets the idle motion words.
    motion = {};
    // Clears three bits and sets the ones below; flag bits named in neither line survive the
    // reuse.
    drawFlags &= ~(kDrawForcedHidden | kDrawKeepPose | kDrawHighlight);
    drawFlags |= kDrawDrawable | 0x4u | 0x8u | kDrawMotionStepped | kDrawShadowCaster;
    for (SModelViewFade& fade : fades) fade = {1.0f, 1.0f, 1.0f, 0, 0, 0, 0};
    partCount = 0;
    shadowModelCount = 0;
    binding = {};
    std::fill(std::begin(requestedDrawWords), std::end(requestedDrawWords), std::uint16_t{0});
    std::fill(std::begin(appliedDrawWords), std::end(appliedDrawWords), std::uint16_t{0});
    for (SModelFrameHalf& half : halves) {
        half.flags = 0;
        half.viewColours[0] = kWhite;
        half.viewColours[1] = kWhite;
        half.sortBias = 0;
    }
    stateFlags = 0;
    clothTimeScale = -1.0f;
    std::fill(std::begin(partColours), std::end(partColours), nullptr);
}

// Rebuilds the binding from the base part without taking a new block. The current matrices are
// read back from the part's record, so the record must already hold the block wanted as current.
// Without a base part only the previous pointer moves, and the other fields keep their old values.
void CModelInstance::RefreshMotionBinding() {
    binding.previous = binding.current;
    CPooledModelObject* base = parts[0];
    if (base == nullptr) return;
    const zuno::S_MESH_GROUP* set = base->record.GetBoneSet();
    binding.skeleton = set != nullptr ? set->skeleton : nullptr;
    binding.bones = set != nullptr ? set->bones : nullptr;
    binding.boneCount = static_cast<std::int32_t>(PoseBoneCount(set));
    binding.boneTableValues[0] = binding.skeleton != nullptr ? binding.skeleton->boneCount : 0;
    binding.boneTableValues[1] = binding.skeleton != nullptr ? binding.skeleton->idMapLength : 0;
    binding.current = base->record.boneMatrices;
    binding.boneState = &base->record.boneSetIndex;
    binding.jobHalf = &JobHalf();
}

// Starts a new frame for the skeleton. With 40 pose bones it takes 41 matrices, sets the first to
// identity and lets block point at the second, so block[-1] is valid. With a null arena or a
// failed take, block stays null and so does binding.current. Without a base part the bone count is
// 0 and the skeleton pointers are null.
void CModelInstance::AdvanceFrameBlocks(SBumpArena* arena) {
    CPooledModelObject* base = parts[0];
    zuno::S_MATRIX44* block = nullptr;
    const zuno::S_MESH_GROUP* set = nullptr;
    std::uint32_t count = 0;
    if (base != nullptr) {
        base->record.boneSetIndex = 0;
        base->record.skinningMode = 0;
        set = base->record.GetBoneSet();
        count = PoseBoneCount(set);
        // The model object reads its root matrix just before the bone array: one more matrix leads the
        // block, so that the root of a bone the skeleton lacks is never read from outside it.
        auto* taken =
            arena != nullptr
                ? static_cast<zuno::S_MATRIX44*>(arena->Take((count + 1) * sizeof(zuno::S_MATRIX44)))
                : nullptr;
        if (taken != nullptr) {
            taken[0] = kIdentity;
            block = taken + 1;
        }
        base->record.boneMatrices = block;
    }

    // Must come before binding.current is replaced below, or last frame's pose would be lost.
    binding.previous = binding.current;
    // A kept pose is copied into the new block, leading root matrix included. The length comes
    // from the present bone count, so the previous block must hold at least that many bones plus
    // the root and must still be alive in its arena.
    if ((drawFlags & kDrawKeepPose) != 0 && binding.previous != nullptr && block != nullptr)
        std::memcpy(block - 1, binding.previous - 1, (count + 1) * sizeof(zuno::S_MATRIX44));

    binding.skeleton = set != nullptr ? set->skeleton : nullptr;
    binding.bones = set != nullptr ? set->bones : nullptr;
    binding.current = block;
    binding.boneCount = static_cast<std::int32_t>(count);
    binding.boneTableValues[0] = binding.skeleton != nullptr ? binding.skeleton->boneCount : 0;
    binding.boneTableValues[1] = binding.skeleton != nullptr ? binding.skeleton->idMapLength : 0;
    binding.boneMap = boneMap;
    binding.boneState = base != nullptr ? &base->record.boneSetIndex : nullptr;
    binding.jobHalf = &JobHalf();

    if (base != nullptr) {
        // The base part is left on the previous frame's matrices, replacing the block stored
        // above; the new block is reachable through binding.current alone until it is handed out.
        base->record.boneMatrices = binding.previous;
        base->drawnMatrices = binding.previous;
    }
    bounds.matrix = &CurrentHalf().matrices[1];
}

void CModelInstance::ShareMatricesWithParts() {
    // Starts at 1 because the base part gets its matrices in AdvanceFrameBlocks. Shadow model i -
    // 1 belongs to part i: with partCount 3 the loop reaches parts 1 and 2 and shadow models 0 and
    // 1.
    for (std::uint32_t i = 1; i < std::min(partCount, kMaxParts); ++i) {
        for (CPooledModelObject* part : {parts[i], shadowModels[i - 1]}) {
            if (part == nullptr) continue;
            part->record.boneMatrices = binding.current;
            part->drawnMatrices = binding.current;
        }
    }
}

namespace {

// Calls fn for each part present. The count is clamped to the array size, and null slots are
// passed over, so callers need no checks of their own.
template <class Fn>
void ForEachPart(CPooledModelObject* const* parts, std::uint32_t count, Fn fn) {
    for (std::uint32_t i = 0; i < std::min(count, CModelInstance::kMaxParts); ++i) {
        if (parts[i] != nullptr) fn(*parts[i]);
    }
}

}  // namespace

void CModelInstance::RestorePartsPattern() {
    ForEachPart(parts, partCount,
                [](CPooledModelObject& p) { p.settings.pattern = p.settings.defaultPattern; });
}

void CModelInstance::SetPartsRimColour(std::uint8_t row) {
    ForEachPart(parts, partCount, [row](CPooledModelObject& p) {
        // Parts with a locked draw mode keep the one they have.
        if ((p.settings.partFlags & CPooledModelObject::kPartDrawModeLocked) == 0) p.settings.drawMode = row;
    });
}

void CModelInstance::SetPartsTextureChoice(std::uint8_t choice) {
    ForEachPart(parts, partCount, [choice](CPooledModelObject& p) { p.settings.textureChoice = choice; });
}

void CModelInstance::SetPartsDistanceScale(float scale) {
    ForEachPart(parts, partCount, [scale](CPooledModelObject& p) { p.settings.maskScale = scale; });
}

void CModelInstance::SetPartsExposureGroup(std::uint8_t group) {
    ForEachPart(parts, partCount, [group](CPooledModelObject& p) { p.settings.exposureGroup = group; });
}

void CModelInstance::SetPartsPlayerFlag() {
    ForEachPart(parts, partCount,
                [](CPooledModelObject& p) { p.settings.partFlags |= CPooledModelObject::kPartPlayer; });
}

void CModelInstance::SetPartsCharacterId(std::uint16_t id) {
    ForEachPart(parts, partCount, [id](CPooledModelObject& p) { p.settings.characterId = id; });
}

bool CModelInstance::HasPlayerFlaggedPart() const {
    for (std::uint32_t i = 0; i < std::min(partCount, kMaxParts); ++i) {
        if (parts[i] != nullptr && (parts[i]->settings.partFlags & CPooledModelObject::kPartPlayer) != 0)
            return true;
    }
    return false;
}

void CModelInstance::ApplyPartDrawWords() {
    for (std::uint32_t i = 0; i < std::min(partCount, kMaxParts); ++i) {
        // The applied word is recorded even for an empty slot, so both arrays agree up to
        // partCount afterwards.
        appliedDrawWords[i] = requestedDrawWords[i];
        if (parts[i] != nullptr) parts[i]->settings.appliedDrawWord = requestedDrawWords[i];
    }
}

// Turns a part mask into a shadow model mask. The shift drops the base part, so bit i stands for
// shadow model i. Mask 0b1011 becomes 0b101; if shadow model 2 has no mesh group for
// shadowBoneSet, 0b001 remains. Only bits below shadowModelCount are tested.
std::uint32_t CModelInstance::FilterActiveParts(std::uint32_t mask) const {
    std::uint32_t result = mask >> 1;
    for (std::uint32_t i = 0; i < std::min(shadowModelCount, kMaxParts); ++i) {
        const CPooledModelObject* shadow = shadowModels[i];
        const zuno::CModelData* model = shadow != nullptr ? shadow->record.modelData : nullptr;
        const bool hasSet = model != nullptr && model->meshGroups != nullptr &&
                            model->meshGroups->ListGroup(0, shadowBoneSet) != nullptr;
        if (!hasSet) result &= ~(1u << i);
    }
    return result;
}

void CModelInstance::StepVisibilityFade(std::uint32_t view, float rate, float step) {
    SModelViewFade& fade = fades[view & 1u];
    // Forced hiding wins over a running fade in and cancels it, so once the hiding ends the
    // visibility stays where it is until a fade in is requested again.
    if (fade.visibilityFadingOut != 0 || (drawFlags & kDrawForcedHidden) != 0) {
        fade.visibility -= rate * step;
        // Clamps and ends the fade only on overshoot: 0.1 with rate 2 and step 0.1 gives -0.1,
        // stored as 0 with the flag cleared. Landing exactly on 0 leaves the flag set for one more
        // step.
        if (fade.visibility < 0.0f) {
            fade.visibility = 0.0f;
            fade.visibilityFadingOut = 0;
        }
        fade.visibilityFadingIn = 0;
    } else if (fade.visibilityFadingIn != 0) {
        fade.visibility += rate * step;
        if (fade.visibility > 1.0f) {
            fade.visibility = 1.0f;
            fade.visibilityFadingIn = 0;
        }
        fade.visibilityFadingOut = 0;
    }
}

void CModelInstance::StepBudgetFade(std::uint32_t view, float rate, float step) {
    SModelViewFade& fade = fades[view & 1u];
    // The timer runs down by the plain step, independent of the fade rate, and is stepped even
    // when no fade is running.
    if (fade.timer > 0.0f) fade.timer = std::max(fade.timer - step, 0.0f);
    if (fade.budgetFadingOut != 0) {
        fade.budget -= rate * step;
        if (fade.budget < 0.0f) {
            fade.budget = 0.0f;
            fade.budgetFadingOut = 0;
        }
        fade.budgetFadingIn = 0;
    } else if (fade.budgetFadingIn != 0) {
        fade.budget += rate * step;
        if (fade.budget > 1.0f) {
            fade.budget = 1.0f;
            fade.budgetFadingIn = 0;
        }
        fade.budgetFadingOut = 0;
    }
}

// Refused while the timer of an earlier start is running, so the budget fade cannot flip direction
// within kBudgetFadeSeconds. StartFadeIn shares the same timer, and the view index is reduced to
// its lowest bit.
bool CModelInstance::StartFadeOut(std::uint32_t view) {
    SModelViewFade& fade = fades[view & 1u];
    if (fade.timer > 0.0f) return false;
    fade.budgetFadingOut = 1;
    fade.budgetFadingIn = 0;
    fade.timer = kBudgetFadeSeconds;
    return true;
}

bool CModelInstance::StartFadeIn(std::uint32_t view) {
    SModelViewFade& fade = fades[view & 1u];
    if (fade.timer > 0.0f) return false;
    fade.budgetFadingIn = 1;
    fade.budgetFadingOut = 0;
    fade.timer = kBudgetFadeSeconds;
    return true;
}

// Builds a centre and three half axes from the bounds. For x from 2 to 6 the half extent is 2 and
// the middle is 4. Without a matrix the box stays aligned to the axes.
void CModelInstance::BuildShadowBox(SShadowBox* out) const {
    const float h[3] = {(bounds.max.x - bounds.min.x) * 0.5f, (bounds.max.y - bounds.min.y) * 0.5f,
                        (bounds.max.z - bounds.min.z) * 0.5f};
    const zuno::S_VECTOR4 middle = {bounds.min.x + h[0], bounds.min.y + h[1], bounds.min.z + h[2],
                                    bounds.min.w + (bounds.max.w - bounds.min.w) * 0.5f};
    const zuno::S_MATRIX44* m = bounds.matrix;
    if (m == nullptr) {
        out->halfAxes[0] = {h[0], 0, 0, 0};
        out->halfAxes[1] = {0, h[1], 0, 0};
        out->halfAxes[2] = {0, 0, h[2], 0};
        out->centre = middle;
        return;
    }
    for (int r = 0; r < 3; ++r)
        out->halfAxes[r] = {m->m[r][0] * h[r], m->m[r][1] * h[r], m->m[r][2] * h[r], m->m[r][3] * h[r]};
    float c[4];
    // Row-vector transform with the translation in row 3; the middle counts as a point, and its
    // own w is not used here.
    for (int k = 0; k < 4; ++k)
        c[k] = middle.x * m->m[0][k] + middle.y * m->m[1][k] + middle.z * m->m[2][k] + m->m[3][k];
    out->centre = {c[0], c[1], c[2], c[3]};
}
