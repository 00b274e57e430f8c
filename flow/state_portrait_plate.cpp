/*
 * Shows one character's portrait plate as a state of its own: Start takes the character from the
 * HUD's popup request, loads that single picture and opens the popup, and Update advances the
 * plate until it reports its end. The end takes two frames, because one Update sets done and the
 * next one pops. Both ways out clear the HUD's request before popping, and Leave gives the picture
 * back. The background job at the end shares nothing with the state.
 */
#include "flow/state_portrait_plate.h"

#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "spine/game_system_manager.h"
#include "game/data/game_database.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kPlateFinished = 2;

// The HUD's popup request and the character it named are spent once the plate state goes.
void ClearHudPopup() {
    SBattleHud& hud = GetBattleHud();
    hud.popupRequest = kHudPopupNone;
    hud.popupId = kHudPopupNone;
}

}  // namespace

void CStatePortraitPlate::Start() {
    // The reader comes to rest and its reads are collected before the preload table is released
    // and filled again below.
    if (CBackReadMgr* reader = GetBackReadMgr()) reader->WaitIdle(true);
    if (CFileReadManager* reads = GetFileReadManager()) reads->CollectReads(nullptr, false);
    const std::int32_t character = GetBattleHud().popupId;
    // This also guards the flag index: 66 is accepted, while 67 or a negative id leaves all flags
    // clear and opens no popup.
    const bool shown = character >= 0 && character < kPlatePictureCount;
    CTexturePreloadTable& pictures = GetTexturePreloadTable();
    pictures.Release();
    for (std::uint8_t& flag : pictures.flags) flag = 0;
    if (shown) pictures.flags[character] = 1;
    pictures.Load();
    // A character without a plate picture gets no popup: the plate has nothing to show and the state pops.
    if (shown) OpenCharacterPortraitPopup(character);
    if (auto* notice = static_cast<CHudNoticeWidget*>(GetBattleHud().slots[kHudNotice])) notice->CloseNotice();
    done = 0;
    barsClosed = 0;
    OpenTitleBarUnlessOpen();
    MarkTitleBar();
    if (CHelpBar* help = GetHelpBar()) help->Open();
}

void CStatePortraitPlate::CloseBars() {
    barsClosed = 1;
    if (CHelpBar* help = GetHelpBar()) help->Close();
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Close();
}

std::int32_t CStatePortraitPlate::Update(float step) {
    if (IsMenuResetRequested()) {
        ClearHudPopup();
        PopMenuState(0, 0, 0, 0);
        return 0;
    }
    CPortraitPlate* plate = GetPortraitPlate();
    // Tested before the plate is updated, so the frame that sets done still updates the bars and
    // the pop waits for the next one.
    if (done != 0) {
        ClearHudPopup();
        PopMenuState(0, 0, 0, 0);
    } else {
        if (plate == nullptr || plate->Update(step) == kPlateFinished) done = 1;
        // The bars close together with the plate, or at its end if no closing phase was seen;
        // barsClosed limits this to one call.
        const bool closing = plate != nullptr && plate->state == CPortraitPlate::kStateClosing;
        if ((closing || done != 0) && barsClosed == 0) CloseBars();
    }
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Update(step);
    if (CHelpBar* help = GetHelpBar()) help->Update(step);
    return 0;
}

void CStatePortraitPlate::Draw() {
    DrawFullScreenBackdrop(nullptr, 1, 0);
    if (CPortraitPlate* plate = GetPortraitPlate()) plate->Draw(kLayer);
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->Draw(kLayer);
    if (CHelpBar* help = GetHelpBar()) help->Draw(kLayer);
}

void CStatePortraitPlate::Leave() {
    GetTexturePreloadTable().Release();
}

std::int32_t LoadAllCharacterImagesJob(S_BACK_READ_ARGS* /*context*/) {
    const CGameSystemManager* manager = GetGameSystemManager();
    const CGameDatabase* database = GetGameDatabase();
    if (manager == nullptr || database == nullptr) return 1;
    // Only pairs that already exist are loaded, so the job creates none itself.
    for (std::int32_t id = 0; id < CGameSystemManager::kCharacterImageKinds; ++id) {
        if (manager->characterImages[id] != nullptr) database->LoadCharacterImages(id);
    }
    return 1;
}
