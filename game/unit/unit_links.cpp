// The unit's link tables, the copy of another unit's action, and the per-frame afterimage and ghost step.
#include "game/unit/unit.h"

#include "game/unit/afterimage.h"

namespace {

// Whether the slot's unit is still this unit's live linked unit.
bool IsOwnLink(const CUnit* owner, const CUnit* linked) {
    // Unit records are pooled and used again, so a filled slot can point at a record that now
    // holds another unit. Being active is therefore not enough: the link flag and the summoner
    // must match too.
    return linked->IsActive() && (linked->kindFlags & CUnit::kKindLinked) != 0 && linked->summoner == owner;
}

}  // namespace

void CUnit::PruneLinks() {
    // The count is rebuilt from zero on each call. Only the first table adds to it, and there only
    // units without kKindSurvivesOwner: three valid links of which one survives its owner give 2.
    liveChildCount = 0;
    for (CUnit*& linked : summonSlotsA) {
        if (linked == nullptr) continue;
        if (!IsOwnLink(this, linked)) {
            linked = nullptr;
        } else if ((linked->kindFlags & kKindSurvivesOwner) == 0) {
            ++liveChildCount;
        }
    }
    for (CUnit*& linked : summonSlotsB) {
        if (linked != nullptr && !IsOwnLink(this, linked)) linked = nullptr;
    }
}

void CUnit::DropAllLinks(std::int32_t deferred, std::int32_t force) {
    if (force == 0 && HasCharacterFlag(kCharacterKeepsLinks)) return;
    for (CUnit*& linked : summonSlotsA) {
        if (linked == nullptr || (linked->kindFlags & kKindLinked) == 0) continue;
        if (linked->summoner == this) linked->RequestRemove(deferred);
        // A unit that survives its owner keeps its slot unless the drop is forced, though its
        // removal was requested just above. The second table makes no such exception.
        if ((linked->kindFlags & kKindSurvivesOwner) == 0 || force != 0) linked = nullptr;
    }
    for (CUnit*& linked : summonSlotsB) {
        if (linked == nullptr || (linked->kindFlags & kKindLinked) == 0) continue;
        if (linked->summoner == this) linked->RequestRemove(deferred);
        linked = nullptr;
    }
}

void CUnit::CopyActionState(CUnit* source) {
    if (source == nullptr) return;
    // The clone plays on from where its source is in the motion.
    const SUnitMotionState& from = source->model.motionState;
    model.motionState.frame = from.frame;
    model.motionState.endFrame = from.endFrame;
    model.motionState.blendStartFrame = from.blendStartFrame;
    model.motionState.elapsed = from.elapsed;
    model.motionState.blendSoFar = from.blendSoFar;
    SUnitActionSlot& slot = actionSlots[actionSlot & 1];
    const SUnitActionSlot& sourceSlot = source->actionSlots[source->actionSlot & 1];
    slot = sourceSlot;
    if (sourceSlot.row != nullptr) {
        // The slot copy brought over the source's row pointers. The same action is looked up again
        // through this unit, so that both pointers come from its own lookup.
        slot.row = GetActionRow(source->currentAction);
        slot.currentRow = slot.row;
    }
}

void CUnit::UpdateAfterimages(float step) {
    if (afterimage != nullptr && (kindFlags & kKindNoGround) == 0) {
        if (stateFlags.HasAny(kStateAfterimages, 0)) {
            if (afterimage->timer >= 0.0f) {
                afterimage->Step(*this);
            } else {
                afterimage->SpawnClones(*this);
            }
        } else if (afterimage->timer >= 0.0f) {
            afterimage->Hide(1);
        }
    }
    if (requestFlags.HasAny(0, kRequest1StopGhost)) {
        if (ghostModel.instance != nullptr) ghostStopping = 1;
        // The request is cleared even when no ghost exists, so it cannot carry over to a ghost
        // started later.
        requestFlags.words[1] &= ~kRequest1StopGhost;
    }
    if (ghostModel.instance == nullptr) {
        ghostElapsed = 0.0f;
        return;
    }
    ghostElapsed += step;
    if (ghostElapsed > ghostDuration) {
        ghostModel.Release();
        return;
    }
    ghostCycle += step;
    if (boneMatrices == nullptr) {
        // Nothing to freeze: the ghost stays unseen.
        ghostModel.alpha = 0.0f;
        if (ghostStopping != 0 && ghostCycle > ghostInterval) ghostCycle = 0.0f;
        return;
    }
    if (ghostCycle > ghostInterval) {
        ghostCycle = 0.0f;
        ghostModel.bonePalette = boneMatrices;
        ghostDrawFlags = model.drawFlags;
    }
    ghostModel.drawFlags = model.drawFlags | CUnitModel::kDrawOtherUnit;
    ghostModel.drawMask = ghostDrawFlags;
    float alpha = ghostAlpha;
    // With an interval of 0.5, a fade share of 0.4 and a base alpha of 0.8, the full 0.8 holds
    // until the cycle reaches 0.3. There it becomes 0.8 * 0.2 / 0.5 = 0.32 and runs down to 0 at
    // 0.5, because the slope is measured over the whole interval.
    if (ghostCycle >= ghostInterval * (1.0f - ghostFadeShare)) {
        alpha = ghostInterval > 0.0f ? ghostAlpha * (ghostInterval - ghostCycle) / ghostInterval : 0.0f;
        if (alpha < 0.0f) alpha = 0.0f;
    }
    ghostModel.alpha = alpha;
    ghostModel.colour = {ghostColour.x, ghostColour.y, ghostColour.z, 1.0f};
    ghostModel.previousColour = ghostModel.colour;
    ghostModel.detailLevel = (kindFlags & kKindDetailLevel) != 0 ? 2 : 0;
}
