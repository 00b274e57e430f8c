#include "game/unit/unit.h"

#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/character_action_format.h"
#include "game/data/progress_record.h"
#include "game/render/model_instance.h"
#include "game/sound/se_manager.h"

namespace {

constexpr std::uint32_t kStatusEffectRow = 11;
constexpr std::int32_t kStatusSoundBank = 0;
constexpr std::int32_t kStatusSound = 8;
// The effect table spawn kind of no player.
constexpr std::int32_t kNoPlayerKind = 10;
// A view shows the model while its colour's alpha is above this.
constexpr float kAlphaShown = 0.1f;
// The progress record's flag of a battle of two local players in two views.
constexpr std::uint32_t kTwoPlayerBattle = 0x8000;

}  // namespace

bool CUnit::IsModelShownForEffects(bool twoViews) const {
    if (stateFlags.HasAny(kStateHiddenForEffects, 0)) return false;
    // The model's frame bits say in which views it is hidden.
    const SModelFrameHalf& half = model.CurrentHalf();
    const std::uint32_t bothHidden = CModelInstance::kFrameHidden[0] | CModelInstance::kFrameHidden[1];
    if ((half.flags & bothHidden) == bothHidden) return false;
    return half.viewColours[0].w > kAlphaShown || (twoViews && half.viewColours[1].w > kAlphaShown);
}

bool CUnit::CanShowActionEffect(std::uint32_t eventFlags) const {
    const bool drawable =
        model.instance != nullptr && (model.instance->drawFlags & CModelInstance::kDrawDrawable) != 0;
    const CProgressRecord* progress = GetProgressRecord();
    const bool twoViews = progress != nullptr && (progress->FlagWord() & kTwoPlayerBattle) != 0;
    return drawable && (IsModelShownForEffects(twoViews) || (eventFlags & SEffectRecordLayout::kFlagWhileHidden) != 0);
}

int CUnit::SpawnStatusEffect(std::int32_t kind, std::int32_t store) {
    if (IsDefeated()) return 0;
    const CEffectManager* effects = GetEffectManager();
    CEffectInstance* instance =
        effects != nullptr ? effects->tables[0].SpawnEffect(kStatusEffectRow, 1, kNoPlayerKind) : nullptr;
    if (instance != nullptr) {
        effectSlots.bones.unit = this;
        // A unit without bones shows no effect rather than one at the world's origin.
        if (effectSlots.bones.HasBone(0)) {
            instance->AttachToBone(0, &effectSlots.bones, true);
        } else {
            instance->RequestStop();
        }
    }
    GetSeManager().PlaySe(kStatusSoundBank, kStatusSound, 1);
    if (store != 0) lastStatusKind = kind;
    return 1;
}
