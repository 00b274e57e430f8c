/*
 * Runs the character select menu by holding one hub object and giving it each frame's update and
 * draw, while this code looks after the music, tints, background and fades around it. Enter builds
 * the hub, Update feeds it unless the portrait plate has the frame, and Leave takes it down before
 * the resources loaded for it. The hub pointer may be null after a failed Init, so every use tests
 * it, and Update then goes back to the main menu. Suspend and Resume are a pair: what one switches
 * off in the stage and post effects, the other restores.
 */
#include "flow/state_character_select.h"

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "app/system_settings.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "flow/state_hub_entry.h"
#include "game/render/post_effect_controller.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/hub/character_select_hub.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/menu_resource_package.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSessionStartId = 38;
constexpr std::int32_t kSaveDataId = 3;
constexpr std::int32_t kHubSubMenuId = 32;
// The language UI textures of the hub's icon strip.
constexpr std::int32_t kHubUiTextures = 7;
// The tint presets of profile slot 1 and of the others.
constexpr std::int32_t kSlotOneTint = 3;
// This number and kSlotOneTint serve both as the preset to start and as the second index into the
// effect slots of group 0.
constexpr std::int32_t kTint = 2;
constexpr zuno::S_VECTOR4 kSlotOneTintColour = {0.28f, 0.16f, 0.39f, 1.0f};
constexpr zuno::S_VECTOR4 kTintColour = {0.9f, 0.9f, 1.0f, 1.0f};
constexpr std::int32_t kPostEffectOn = 4;
constexpr std::int32_t kPostEffectOff = 5;
// The menu background's default colour, which the hub fades in from.
constexpr std::uint8_t kBackgroundRed = 0;
constexpr std::uint8_t kBackgroundGreen = 0;
constexpr std::uint8_t kBackgroundBlue = 0;

CBgmPlayer& Music() {
    return CSoundSystem::GetBgmPlayer();
}

// Without a progress record the answer is 0, which selects the music and tint used for slots other
// than 1.
std::int32_t ProfileSlot() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->profile.currentProfile : 0;
}

void ResetMenuBackground() {
    CMenuBackground& background = GetMenuBackground();
    if (background.mode != 0) background.SetMode(0);
}

CStageObject* StageObject() {
    CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->stageObject : nullptr;
}

}  // namespace

// Slot 1 wants 59 and any other slot 61. With slot 1 and track 61 playing the result is 59; with
// slot 0 and 61 playing it is -1, so the music is not restarted. Tracks 76 and 42 give -1 for
// both.
std::int32_t CStateCharacterSelect::WantedTrack(std::int32_t profileSlot, std::int32_t currentTrack) {
    const std::int32_t track = profileSlot == 1 ? kSlotOneTrack : kTrack;
    if (currentTrack == track || currentTrack == kKeptTrack || currentTrack == kForeignTrack) return -1;
    return track;
}

// Covers destruction with the hub still held; after Leave the pointer is null and this does
// nothing.
CStateCharacterSelect::~CStateCharacterSelect() {
    ReleaseHub();
}

// The hub must go back to the pool it was made on. Clearing the pointer makes a second call
// harmless.
void CStateCharacterSelect::ReleaseHub() {
    if (hub == nullptr) return;
    hub->Release();
    DeleteGameObject(hub, GetPool(kHubPool));
    hub = nullptr;
}

void CStateCharacterSelect::Enter(std::int32_t a, std::int32_t b, std::int32_t /*c*/, std::int32_t /*d*/) {
    ReleaseMenuSession();
    mode = a;
    DropCurrentPreview();
    GetHubResourcePackage().Load();
    GetIconStripSet().LoadLanguageUiTextures(kHubUiTextures);

    hub = NewGameObject<CCharacterSelectHub>(GetPool(kHubPool));
    // A hub whose Init returns 0 is dropped at once; the rest of Enter still runs, and Update
    // makes the move to the main menu.
    if (hub != nullptr && hub->Init() == 0) ReleaseHub();
    // The introduction needs all three conditions: entry from the hub entry, b equal to 1, and the
    // introduction still due. Otherwise b is passed on as the hub's second start value in mode 1
    // only, and other modes start with 0.
    if (mode == kModeFromEntry && b == 1 && IsHubIntroductionDue()) {
        GetMenuBackground().SetMode(0);
        if (hub != nullptr) hub->Start(0, 0, 1);
    } else {
        ResetMenuBackground();
        if (hub != nullptr) hub->Start(0, mode == kModeFromEntry ? b : 0, 0);
    }

    ResetPlateRequests();
    OpenTitleBarUnlessOpen();
    MarkTitleBar();
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) {
        if (mode == 0) {
            fx->FadeInFromColor(kFadeSeconds, kBackgroundRed, kBackgroundGreen, kBackgroundBlue);
        } else {
            fx->StartFadeIn();
        }
    }
    // Only the old music is stopped here. The hub's own track starts from Update, once resultWord
    // is 1.
    if (Music().IsPlaying()) Music().Stop(kMusicStopMs);
    GetSystemMessageWindow().errorDecoration = 0;
    CreateMenuPreview(0);
}

std::int32_t CStateCharacterSelect::Update(float step) {
    // A reset waits until the hub reports it is ready and resultWord is 1; until then the frame
    // runs as usual.
    if (IsMenuResetRequested() && hub != nullptr && hub->resetReady != 0 && hub->resultWord == 1) {
        ReplaceWithMainMenu();
        return 0;
    }
    // Read before ServePlate, so the page refresh answers a plate that was already done when the
    // frame began, not one that finishes during this call.
    const bool wasDone = PortraitPopupState[kPlateDone] != 0;
    const bool plate = ServePlate(step);
    if (wasDone && hub != nullptr) hub->RefreshCurrentPage();
    // The hub stands still while the plate is served, and a missing hub is acted on only when no
    // plate is in the way.
    if (!plate) {
        if (hub == nullptr) {
            ReplaceWithMainMenu();
            return 0;
        }
        hub->Update(step);
    }
    // Tested again because the hub's update may have changed resultWord. WantedTrack returns -1
    // once the right track is current, so this can run each frame without restarting it.
    if (hub != nullptr && hub->resultWord == 1) {
        if (const std::int32_t track = WantedTrack(ProfileSlot(), Music().GetCurrentTrack()); track >= 0)
            Music().PlayImmediate(track, 0);
    }
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Update(step);
    GetSystemMessageWindow().Update(step);
    return 0;
}

void CStateCharacterSelect::PreDraw() {
    if (hub != nullptr) hub->PreDraw();
}

void CStateCharacterSelect::Draw() {
    if (hub != nullptr) hub->Draw(5);
    if (IsPlateShowing()) {
        if (CPortraitPlate* plate = GetPortraitPlate(); plate != nullptr) plate->Draw(5);
        if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(5);
    }
    GetSystemMessageWindow().Draw(0);
}

void CStateCharacterSelect::Suspend() {
    if (CStageObject* stage = StageObject(); stage != nullptr) stage->disableFlags |= kStageStopped;
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) {
        effects->normalTechnique = 0;
        // The hub's two colour tints fade out.
        for (const std::int32_t slot : {kTint, kSlotOneTint}) {
            // Both tints are released whatever the profile slot, so the code need not know which
            // one Resume started.
            if (COneShotPostEffectSlot* tint = effects->GetSlot(0, slot)) tint->Release();
        }
    }
}

void CStateCharacterSelect::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    // Clears only the bit set by Suspend: flags of 0x0A become 0x02. The cast narrows the int that
    // the bit operation yields.
    if (CStageObject* stage = StageObject(); stage != nullptr)
        stage->disableFlags = static_cast<std::uint8_t>(stage->disableFlags & ~kStageStopped);
    if (CPostEffectController* effects = GetPostEffectController(); effects != nullptr) {
        // Suspend left the technique at 0, so it is worked out anew from the current setting: 1
        // gives 4, any other value gives 5.
        effects->normalTechnique = SystemSettings.values[kSettingPostEffect] == 1 ? kPostEffectOn : kPostEffectOff;
        const bool slotOne = ProfileSlot() == 1;
        const std::int32_t slot = slotOne ? kSlotOneTint : kTint;
        effects->StartPresetSlot(0, slot);
        // Written after the preset starts, since a preset started later could replace the colour.
        effects->slots[0][slot].vector = slotOne ? kSlotOneTintColour : kTintColour;
    }
    const std::int32_t previous = GetSceneStateManager().previousId;
    if (hub != nullptr) {
        // The meaning of a depends on the state that was on top: a resume value from save data, a
        // page argument from the sub-menu. From any other state it is ignored. The refresh below
        // comes after both, so the page shows their result.
        if (previous == kSaveDataId) hub->SetResumeValue(a);
        if (previous == kHubSubMenuId) hub->RereadPages(a);
    }
    ResetMenuBackground();
    if (hub != nullptr) hub->RefreshCurrentPage();
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->StartFadeIn();
}

void CStateCharacterSelect::Leave() {
    if (Music().IsPlaying()) Music().Stop(kMusicStopMs);
    ResetMenuBackground();
    // The hub goes before the resource package and icon strip that Enter loaded ahead of it.
    ReleaseHub();
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Close();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Close();
    GetHubResourcePackage().Release();
    GetIconStripSet().ReleaseStrip(kHubUiTextures);
    // This state's own id is 33, so the test can hold only when the manager has already moved
    // currentId on to the next state. Going to the session start also drops the shared UI resource
    // sets and the menu session; other exits keep them.
    if (GetSceneStateManager().currentId == kSessionStartId) {
        ReleaseUiResourceSets(kAllUiResourceSets);
        ReleaseMenuSession();
    }
}
