// The sorting of the model draw manager: which instances each view draws, into which current pass each of
// their parts goes with which kind, which instances cast shadows, and how the instances beyond the main
// budget fade out and come back.
#include "game/render/model_draw_manager.h"

#include <initializer_list>

#include "game/render/character_material_setup.h"
#include "game/render/draw_sorting.h"
#include "game/render/model_draw_pass.h"
#include "game/render/model_instance.h"

namespace {

// A view colour's alpha below this is not drawn; below 1.0 the instance is fading and casts no shadow.
constexpr float kDrawnAlpha = 0.0011920929f;
constexpr float kShadowAlpha = 1.0f;
// Fades whose product falls to this are spent: the instance is no longer queued over budget.
constexpr float kSpentFade = 0.000011920929f;

// True when at least one bit of the mask is set, so a mask of several bits does not demand them
// all.
bool Set(std::uint32_t flags, std::uint32_t bit) {
    return (flags & bit) != 0;
}

// Both halves carry the budget-faded bit, so that it survives the parity flip.
void SetBudgetFaded(CModelInstance& instance, std::uint32_t view, bool on) {
    // The view picks the bit, so the fade state of the other views stays as it was.
    for (SModelFrameHalf& half : instance.halves) {
        if (on)
            half.flags |= CModelInstance::kFrameBudgetFaded[view];
        else
            half.flags &= ~CModelInstance::kFrameBudgetFaded[view];
    }
}

// Either source is enough: the draw word asks for the whole instance, the faded bit for this view
// alone.
bool AsksTranslucent(const CModelInstance& instance, std::uint32_t view) {
    return Set(instance.requestedDrawWords[0], CModelInstance::kDrawWordTranslucent) ||
           Set(instance.CurrentHalf().flags, CModelInstance::kFrameFaded[view]);
}

// The player's parts again in the secondary pass, culled clockwise and drawn through the character
// outline shader (none before the character shaders exist: the parts' own then).
void QueueOutline(CModelDrawPass* secondary, CModelInstance& instance, const zuno::S_VECTOR4* colour) {
    const CCharacterMaterialSetup* materials = GetCharacterMaterialSetup();
    // The shader and the cull mode are state of the pass rather than arguments of QueueParts, so
    // both are written before the parts are queued. They stay on the pass after the return.
    secondary->firstOverride =
        materials != nullptr ? materials->shaderSet.GetShader(CCharacterMaterialSetup::kOutlineShader) : nullptr;
    secondary->cullMode = CModelDrawPass::kCullClockwise;
    instance.QueueParts(secondary, CModelDrawPass::kKindOpaque, colour);
}

}  // namespace

// Returns 0 only for a view out of range or when no save point can be had. On success the passes
// stay open, the current pointers stay set and the save point stays pushed, so SubmitModel can
// still add single instances.
int CModelDrawManager::BuildViewDrawPasses(std::int32_t view, const SShadowCullVolume* volume,
                                           std::int32_t mode) {
    if (view < 0 || view >= kViewCount) return 0;
    // Taken before the first Begin, so that popping it gives back all that the passes take from
    // the arena.
    std::uint32_t* const checkpoint = frameArena.PushSavePoint();
    if (checkpoint == nullptr) return 0;
    arenaCheckpoint = checkpoint;

    const auto v = static_cast<std::uint32_t>(view);
    currentMain = &mainPasses[v];
    currentSecondary = &secondaryPasses[v];
    currentTranslucent = &translucentPasses[v];
    currentTwoPass = &twoPassPasses[v];
    // The stage has no per-view model pass of its own yet.
    currentStageOwned = nullptr;
    // Without a volume the pointer is null, which turns shadow casting off both in the loop below
    // and in SubmitModel.
    currentShadow = volume != nullptr ? &shadowPasses[v] : nullptr;
    // The count runs on over the views, so view 0 has to be built first: 30 instances there and 12
    // in view 1 leave 42.
    if (v == 0) mainCount = 0;

    // Both budgets are handed out in list order, so the sort must come before the walk. With a
    // main budget of 2, the third eligible instance already takes the over-budget branch.
    SortInstancesByDistance(&instancePool, v);

    bool begun = currentMain->Begin(&frameArena);
    // Begin stands left of the && so that it runs even when an earlier pass has failed.
    begun = currentSecondary->Begin(&frameArena) && begun;
    begun = currentTranslucent->Begin(&frameArena) && begun;
    begun = currentTwoPass->Begin(&frameArena) && begun;
    if (currentStageOwned != nullptr) begun = currentStageOwned->Begin(&frameArena) && begun;
    if (currentShadow != nullptr) begun = currentShadow->Begin(&frameArena) && begun;
    // A failed Begin also returns 1, but with nothing queued.
    if (!begun || mode == kModeEmpty) return 1;

    std::uint32_t queued = 0;
    std::uint32_t shadows = 0;
    for (CModelInstance* instance = instancePool.activeHead; instance != nullptr; instance = instance->next) {
        CModelInstance& in = *instance;
        SModelFrameHalf& drawn = in.CurrentHalf();
        const SModelFrameHalf& other = in.JobHalf();
        const zuno::S_VECTOR4* const colour = &drawn.viewColours[v];
        SModelViewFade& fade = in.fades[v];

        // Done ahead of the tests below, so skipped instances get their draw words and distance
        // scale too.
        in.ApplyPartDrawWords();
        in.SetPartsDistanceScale(DistanceMaskScale(drawn.viewDistance[v]));

        if (Set(in.stateFlags, CModelInstance::kStateHidden) || in.binding.previous == nullptr ||
            (mode == kModeNoProps && Set(in.stateFlags, CModelInstance::kStateProp)))
            continue;

        // Decided before the drawable and hidden-in-view tests, so an instance that is not drawn
        // here can still cast a shadow. The volume test comes last and runs only for candidates
        // that passed the plain comparisons.
        if (in.shadowModelCount != 0 && currentShadow != nullptr && colour->w >= kShadowAlpha &&
            shadows < shadowBudget && Set(in.stateFlags, CModelInstance::kStateMayCastShadow) &&
            Set(in.drawFlags, CModelInstance::kDrawShadowCaster) &&
            !Set(drawn.flags, CModelInstance::kFrameShadowless[v]) && TestShadowCaster(volume, instance)) {
            in.QueueShadowPartsMasked(currentShadow, drawn.shadowModels);
            ++shadows;
        }

        if (!Set(in.drawFlags, CModelInstance::kDrawDrawable) ||
            Set(drawn.flags, CModelInstance::kFrameHidden[v]))
            continue;

        // Stage-owned instances use up no main budget. While the stage pass is null they are
        // sorted like the others.
        if (currentStageOwned != nullptr && Set(in.stateFlags, CModelInstance::kStateStageOwned)) {
            if (colour->w < kDrawnAlpha) continue;
            in.QueuePartsPlain(currentStageOwned, colour);
        } else if (queued < mainBudget && !(Set(in.drawFlags, CModelInstance::kDrawFadeCapable) &&
                                            Set(drawn.flags, CModelInstance::kFrameBeyondFar[v]))) {
            // A fade-capable instance beyond the far limit does not get here even with budget
            // left; it takes the over-budget branch.
            if (fade.visibility < 1.0f) fade.visibilityFadingIn = 1;
            if (Set(other.flags, CModelInstance::kFrameBudgetFaded[v]) || fade.budget < 1.0f) {
                // Back within budget: not drawn in this view until its running fade timer lets it fade in.
                if (!in.StartFadeIn(v)) continue;
                // Cleared only once the fade-in has started. Until then the bit stays set, the
                // next build tries again, and the instance takes no place in the budget.
                SetBudgetFaded(in, v, false);
            }
            // Tested before the count goes up, so an invisible instance leaves its place to a
            // later one.
            if (colour->w < kDrawnAlpha) continue;
            ++queued;
            if (AsksTranslucent(in, v))
                in.QueueParts(currentTranslucent, CModelDrawPass::kKindTranslucent, colour);
            else if (Set(in.stateFlags, CModelInstance::kStateTwoPass))
                in.QueuePartsTwoPass(currentMain, currentTwoPass, colour);
            else
                in.QueueParts(currentMain, CModelDrawPass::kKindMixed, colour);
        } else if (fade.budget * fade.visibility > kSpentFade) {
            // A budget fade of 0.5 with a visibility of 0.00002 gives 0.00001, which is spent, and
            // nothing is queued here. Instances that cannot fade are still queued over budget and
            // not counted, so the main budget is no hard cap.
            if (Set(in.drawFlags, CModelInstance::kDrawFadeCapable)) {
                // The bit keeps StartFadeOut from being called again on later builds while the
                // fade runs.
                if (!Set(other.flags, CModelInstance::kFrameBudgetFaded[v]) && in.StartFadeOut(v))
                    SetBudgetFaded(in, v, true);
                in.QueueParts(currentTranslucent, CModelDrawPass::kKindTranslucent, colour);
            } else if (Set(in.stateFlags, CModelInstance::kStateTwoPass) ||
                       Set(drawn.flags, CModelInstance::kFrameFaded[v])) {
                in.QueueParts(currentTranslucent, CModelDrawPass::kKindTranslucent, colour);
            } else {
                in.QueueParts(currentMain, CModelDrawPass::kKindMixed, colour);
            }
        }

        if (currentSecondary != nullptr && in.HasPlayerFlaggedPart()) QueueOutline(currentSecondary, in, colour);
    }
    mainCount += queued;
    return 1;
}

// Uses the colour and flags of view 0 whichever view is current, and neither checks the budgets
// nor adds to mainCount.
int CModelDrawManager::SubmitModel(CModelInstance* instance, const SShadowCullVolume* volume) {
    if (instance == nullptr) return 1;
    CModelInstance& in = *instance;
    const SModelFrameHalf& drawn = in.CurrentHalf();
    if (Set(in.drawFlags, CModelInstance::kDrawDrawable)) {
        in.ApplyPartDrawWords();
        const zuno::S_VECTOR4* const colour = &drawn.viewColours[0];
        if (Set(drawn.flags, CModelInstance::kFrameFaded[0])) {
            in.QueueParts(currentTranslucent, CModelDrawPass::kKindTranslucent, colour);
        } else if (Set(in.stateFlags, CModelInstance::kStateTwoPass)) {
            if (currentMain != nullptr && currentTwoPass != nullptr)
                in.QueuePartsTwoPass(currentMain, currentTwoPass, colour);
        } else {
            in.QueueParts(currentMain, CModelDrawPass::kKindMixed, colour);
        }
        if (currentSecondary != nullptr && in.HasPlayerFlaggedPart()) QueueOutline(currentSecondary, in, colour);
    }
    // Independent of the drawable bit above, and queues the shadow parts without the per-frame
    // mask that the view build applies.
    if (Set(in.drawFlags, CModelInstance::kDrawShadowCaster) &&
        !Set(drawn.flags, CModelInstance::kFrameNoSingleShadow) && currentShadow != nullptr &&
        volume != nullptr && TestShadowCaster(volume, instance))
        in.QueueShadowParts(currentShadow);
    return 1;
}

int CModelDrawManager::SubmitOverlayModels(std::int32_t player) {
    // Any value other than 1, such as 2 or -1, selects player 0.
    const std::uint32_t p = player == 1 ? 1u : 0u;
    if (BeginOverlayDrawPasses(static_cast<std::int32_t>(p)) == 0) return 0;
    for (CModelInstance* instance = instancePool.activeHead; instance != nullptr; instance = instance->next) {
        CModelInstance& in = *instance;
        SModelFrameHalf& drawn = in.CurrentHalf();
        // The overlay bit alone decides; budgets, fades and the hidden flags are not consulted.
        if (!Set(drawn.flags, CModelInstance::kFrameOverlay[p])) continue;
        const zuno::S_VECTOR4* const colour = &drawn.viewColours[p];
        if (Set(in.stateFlags, CModelInstance::kStateTwoPass))
            in.QueuePartsTwoPass(currentMain, currentTwoPass, colour);
        else
            in.QueueParts(currentMain, CModelDrawPass::kKindMixed, colour);
    }
    // The loop goes over the addresses of the members so that it can null them, which keeps a
    // later call from queuing into an ended pass.
    for (CModelDrawPass** pass : {&currentMain, &currentTranslucent, &currentTwoPass}) {
        if (*pass != nullptr) (*pass)->End();
        *pass = nullptr;
    }
    // Popped only after the passes have ended, because the pop releases arena memory taken since
    // the save point.
    frameArena.PopSavePoint(arenaCheckpoint);
    arenaCheckpoint = nullptr;
    return 1;
}
