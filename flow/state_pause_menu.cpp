/*
 * Runs the menu over a paused battle: its pages live on the screen manager, and the id of the
 * current page decides what is shown around them. Update takes one of four paths, tested in this
 * order: reset, leaving the battle, closing, normal running. In the last, DeriveSwitches sets the
 * map, overlay, panel and tag switches that Draw and the next Update read. Background reads must
 * settle before the state pops, and Leave returns the map layout, input modes and resources to the
 * battle.
 */
#include "flow/state_pause_menu.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/event_holder.h"
#include "app/input_config.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/menu_state_common.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/battle/pause_screen.h"
#include "ui/menu/menu_screen.h"
#include "draw2d/command_buffer_2d.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "draw2d/text/text_context.h"
#include "ui/widgets/help_bar.h"
#include "ui/menu/menu_screen.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

// The UI resource group and the language UI textures the menu loads.
constexpr std::int32_t kMenuResourceSet = 4;
constexpr std::int32_t kMenuUiTextures = 1;
// The battle map's menu layouts: beside the top pages, the roster page (25) and the message log (26).
constexpr std::int32_t kMapMenuLayout = 4;
constexpr std::int32_t kRosterScreen = 25;
constexpr std::int32_t kMessageLogScreen = 26;
constexpr std::int32_t kRosterMapLayout = 2;
constexpr std::int32_t kMessageLogMapLayout = 3;
// Input mode words: menu input while the menu is up, battle input after.
constexpr std::int32_t kInputMenu = 2;
constexpr std::int32_t kInputTwoPlayerMenu = 0;
constexpr std::int32_t kInputTwoPlayerBattle = 1;
constexpr std::int32_t kInputSecondMenu = 0;
constexpr std::int32_t kInputSecondBattle = 1;
// The system message window's answers of 15 and above are connection failures.
constexpr std::int32_t kNoticeAnswer = 15;
constexpr std::int32_t kBackDialogKind = 2;
// The remaining time turns to the warning colour at five minutes.
constexpr float kShortTimeSeconds = 300.0f;
constexpr std::int32_t kTimeColour = 53;
constexpr std::int32_t kShortTimeColour = 3;
constexpr std::int32_t kTimerX = 992;
constexpr std::int32_t kTimerY = 54;
constexpr std::int32_t kTimerDigitSize = 24;
constexpr std::int32_t kTagX = 602;
constexpr std::int32_t kTagY = 104;
constexpr std::int32_t kTagScreenX = 566;
constexpr std::int32_t kTagScreenY = 156;

bool IsAnyOf(std::int32_t id, std::initializer_list<std::int32_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Without a record the flags read as 0: one player, offline, and no request to leave.
std::uint32_t BattleFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

bool IsTwoPlayers() {
    return (BattleFlags() & CStatePauseMenu::kTwoPlayers) != 0;
}

const BattleRow* StageRow() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return nullptr;
    const std::uint32_t entry = record->battle.setup.stageEntry;
    // An entry past the table gives null, which GetRemainingSeconds turns into 0 seconds.
    return entry < std::size(database->battleRows) ? &database->battleRows[entry] : nullptr;
}

std::uint32_t StageNumber() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.stageId : 0;
}

// The measured width of the stage's name.
std::int32_t StageTextWidth(std::uint32_t stage) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetDrawingTextContext(), GetNameListText(stage), &width, &height, nullptr);
    return width;
}

CScreenManager* Screens() {
    return GetScreenManager();
}

// The hub pages this menu shares are the hub's own screens once they are built.
CHubScreen* MakePauseScreen(std::int32_t id) {
    return IsBuiltMenuScreen(id) ? CreateMenuScreen(id) : CreatePauseScreen(id);
}

void SetInputModes(std::int32_t first, std::int32_t second) {
    if (CInputConfig* config = GetInputConfig(); config != nullptr) {
        config->keyboardMode[0] = first;
        config->keyboardMode[1] = second;
    }
}

}  // namespace

// The groups are tested in order and the first match counts. An unlisted page gives 0, and Draw
// shows the player tag for values above 0 only. On kTagScreen the value is the stage name's width,
// or 4 for a stage past the last named one.
std::int32_t CStatePauseMenu::TagOfScreen(std::int32_t screen, std::uint32_t stage) {
    if (IsAnyOf(screen, {2, 7, 11})) return 5;
    if (IsAnyOf(screen, {13, 21})) return 9;
    if (IsAnyOf(screen, {18, 24, 49})) return 7;
    if (screen == 27) return 6;
    if (IsAnyOf(screen, {19, 20, 25, 26, 43})) return 4;
    if (screen == kTagScreen) return stage <= kLastTextStage ? StageTextWidth(stage) : 4;
    return 0;
}

CStatePauseMenu::~CStatePauseMenu() {
    // A state deleted without its Leave still gives its windows' storage back.
    if (overlay.move != nullptr) overlay.Destroy();
    if (statusPanel.move != nullptr) statusPanel.Destroy();
}

void CStatePauseMenu::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    player = a;
    LoadUiResourceSet(kMenuResourceSet);
    GetIconStripSet().LoadLanguageUiTextures(kMenuUiTextures);
    const CProgressRecord* record = GetProgressRecord();
    // Offline the map is laid out for player 0, whatever the player who opened the menu.
    mapPlayer = IsOnlinePlay() && record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer)) : 0;
    // The pointer is kept until Leave clears it; it may be null, so each use tests it.
    battleMap = GetBattleMap();
    if (battleMap != nullptr) battleMap->SetLayout(kMapMenuLayout, mapPlayer);

    OpenTitleBarUnlessOpen();
    MarkTitleBar();
    if (CMenuWindow* backdrop = GetBackdropWindow(); backdrop != nullptr) backdrop->Open();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Open();

    if (CScreenManager* screens = Screens(); screens != nullptr) {
        screens->Reset();
        // Pages are registered before the request below, which names the top page by its id.
        for (const std::int32_t id : kScreenIds) RegisterMenuScreen(*screens, MakePauseScreen(id));
        screens->Request({kTopScreen, {player, 0, 0, 0}, CScreenRequest::kNoDialog, {}});
    }

    statusPlayer = player;
    overlay.Create();
    overlay.Open();
    statusPanel.Create();
    statusPanel.Open();
    statusPanel.x = kPanelX;
    statusPanel.y = kPanelY;
    ShowStatusOf(player);
    // One player gets modes 2 and 0, two players get 0 and 0. Leave sets 2 and 1, or 1 and 1, so
    // the two calls have to be changed together.
    SetInputModes(IsTwoPlayers() ? kInputTwoPlayerMenu : kInputMenu, kInputSecondMenu);
}

void CStatePauseMenu::ShowStatusOf(std::int32_t shownPlayer) {
    const CProgressRecord* record = GetProgressRecord();
    // Anything other than player 0 or 1 leaves the panel on the character it already shows.
    if (record == nullptr || shownPlayer < 0 || shownPlayer > 1) return;
    statusPanel.progress = record->GetCharacterRecordOfEntry(record->battle.setup.entryRows[shownPlayer]);
}

void CStatePauseMenu::DrawShownCharacterCard() const {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || statusPanel.progress == nullptr) return;
    // The difference of the pointers is the character's index, so a panel on &characters[5] draws
    // card 5. This holds only while progress points into this record's own array.
    DrawCharacterCard(static_cast<std::int32_t>(statusPanel.progress - record->characters), kCardLayer);
}

// Polls without blocking, so callers return and ask again in the next Update. On a reset or quit
// it drains the reader and reports settled at once; no reader counts as settled too.
bool CStatePauseMenu::AreReadsSettled() {
    CBackReadMgr* reader = GetBackReadMgr();
    if (reader == nullptr) return true;
    if (GetApplication().resetRequest.load() != 0 || GetApplication().quit.load() != 0) {
        reader->Drain();
        return true;
    }
    const CEventHolder* idle = reader->GetIdleEvent();
    return idle == nullptr || idle->IsSet();
}

std::int32_t CStatePauseMenu::Update(float step) {
    CBackReadMgr* reader = GetBackReadMgr();
    // Without a reader nothing below runs, not even the reset check.
    if (reader == nullptr) return 0;
    reader->Kick();

    if (IsMenuResetRequested()) {
        // Unlike the other ways out, a reset waits here for the reads instead of polling over
        // several Updates.
        reader->WaitIdle(true);
        PopMenuState(0, 0, 0, 0);
        return 0;
    }

    // A player number of 1 counts only in a two-player battle; otherwise the previous value stays.
    if (player == 0 || (player == 1 && IsTwoPlayers())) statusPlayer = player;
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Update(step);
    if (CMenuWindow* backdrop = GetBackdropWindow(); backdrop != nullptr) backdrop->Update(step);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Update(step);

    // Tested before closing, so a request to leave the battle wins even when the menu is already
    // on its way out.
    if ((BattleFlags() & kLeaveBattle) != 0) {
        UpdateLeaving();
        return 0;
    }

    if (closing != 0) {
        // closingFrames counts Updates, not time. Once the count is reached, unsettled reads hold
        // the pop back and the count stands still.
        if (closingFrames >= kClosingFrames) {
            if (!AreReadsSettled()) return 0;
            PopMenuState(0, 0, 0, 0);
            if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->StartPanelsIn();
        }
        ++closingFrames;
        return 0;
    }

    // mapDrawn comes from the last Draw, so the map does not move before it has been shown. The
    // step counts sixtieths of a second: 2 becomes about 0.033 seconds.
    if (mapDrawn != 0 && battleMap != nullptr) battleMap->Update(step / 60.0f, 1, 0);
    if (updateOverlay != 0) overlay.Update(step);
    if (updatePanel != 0) statusPanel.Update(step);
    // Runs before the screens update, so that a step back it requests is already waiting for them.
    UpdateSystemNotice();
    CScreenManager* screens = Screens();
    if (screens == nullptr) return 0;
    screens->Update(step);

    // The request made in Enter counts as well, which keeps the menu from closing before its top
    // page is up.
    if (HasScreenOrRequest(*screens)) {
        DeriveSwitches(screens->CurrentId());
        return 0;
    }
    // Only marks the menu as closing; the frame count begins with the next Update.
    closing = 1;
    if (CMenuWindow* backdrop = GetBackdropWindow(); backdrop != nullptr) backdrop->Close();
    return 0;
}

// Called on each Update while the leave flag is set. The first call starts the fade, and later
// ones check reads and fade until both are done. The sounds stop after the fade, just before the
// pop.
void CStatePauseMenu::UpdateLeaving() {
    CScreenFxManager* fx = GetScreenFxManager();
    if (leaving == 0) {
        leaving = 1;
        if (fx != nullptr) {
            fx->ClearFade();
            fx->FadeOutTimed(kLeaveFadeSeconds);
        }
    }
    if (!AreReadsSettled()) return;
    if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) return;
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    GetSeManager().GetRequestPool().StopAll();
    CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
    PopMenuState(0, 0, 0, 0);
}

void CStatePauseMenu::UpdateSystemNotice() {
    CScreenManager* screens = Screens();
    CSystemMessageWindow& window = GetSystemMessageWindow();
    // Returning here keeps the answer, so the notice waits until the page change or dialog is
    // over.
    if (screens == nullptr || screens->IsTransitionPending() || screens->dialogMode != 0) return;
    if (window.answer < kNoticeAnswer) return;
    // The message opens on the top page only. From another page this first asks to go back and
    // leaves the answer standing, so a later Update gets past this test and opens it.
    if (screens->CurrentId() != kTopScreen) {
        screens->BackRequest({kTopScreen, {}, kBackDialogKind, {}});
        return;
    }
    window.OpenConnectionMessage();
    // Cleared so that the message is not opened again in the next Update.
    window.answer = 0;
}

void CStatePauseMenu::DeriveSwitches(std::int32_t screen) {
    tag = TagOfScreen(screen, StageNumber());
    const CScreenManager* screens = Screens();
    const bool asking = screens != nullptr && screens->dialog.GetState() != CSystemDialog::kStateClosed;
    // The switches start from 0, so a page not named below shows neither map nor overlay.
    drawMap = 0;
    drawOverlay = 0;
    updateOverlay = 0;
    if (IsAnyOf(screen, {23, 17, 24, 21})) {
        drawMap = 1;
        drawOverlay = 1;
        // While a dialog is asking, the overlay is still drawn but stands still.
        updateOverlay = asking ? 0 : 1;
        // The layout is compared first because this runs on each normal Update and should set it
        // only on a change.
        if (battleMap != nullptr && battleMap->layout != kMapMenuLayout) battleMap->SetLayout(kMapMenuLayout, mapPlayer);
    } else if (screen == kRosterScreen) {
        if (battleMap != nullptr && battleMap->layout != kRosterMapLayout) battleMap->SetLayout(kRosterMapLayout, mapPlayer);
        drawMap = 1;
    } else if (screen == kMessageLogScreen) {
        if (battleMap != nullptr && battleMap->layout != kMessageLogMapLayout)
            battleMap->SetLayout(kMessageLogMapLayout, mapPlayer);
        drawMap = 1;
    }
    drawCard = IsAnyOf(screen, {18, kStatusScreen}) ? 1 : 0;
    // Draw uses this switch for the panel as well, so card and panel appear together.
    updatePanel = drawCard;
    statusPanel.x = screen == kStatusScreen ? kPanelWideX : kPanelX;
    statusPanel.y = kPanelY;
    // The move's words are cleared once it is over: the entering screen's player is kept.
    if (screens != nullptr && screens->transition.entering != nullptr) screenPlayer = screens->transition.words[3];
    // An odd value in screenPlayer does no harm: ShowStatusOf ignores it, and Draw clamps it to 0
    // or 1.
    ShowStatusOf(screenPlayer);
}

// With a limit of 10 minutes and a battle clock at 345 seconds the result is 600 - 345 = 255. A
// clock past the limit gives 0 and not a negative time; without a mission the full limit is
// returned.
float CStatePauseMenu::GetRemainingSeconds() {
    const BattleRow* row = StageRow();
    if (row == nullptr) return 0.0f;
    float seconds = static_cast<float>(row->TimeLimitMinutes()) * 60.0f;
    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr) seconds -= mission->GetBattleClock();
    return std::max(seconds, 0.0f);
}

void CStatePauseMenu::Draw() {
    Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
    if (CMenuWindow* backdrop = GetBackdropWindow(); backdrop != nullptr) backdrop->Draw(1);
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Draw(1);

    CScreenManager* screens = Screens();
    const std::uint32_t battle = BattleFlags();
    // The tag tells two local players apart, so an online battle does not draw it even when the
    // two-player bit is set.
    if ((battle & kOnlineBattle) == 0 && (battle & kTwoPlayers) != 0 && tag > 0 && screens != nullptr) {
        const std::int32_t shown = std::clamp(screenPlayer, 0, 1);
        if (screens->CurrentId() == kTagScreen) {
            DrawPlayerTag(shown, kTagScreenX, kTagScreenY, nullptr);
        } else {
            DrawPlayerTag(shown, kTagX, kTagY, nullptr);
        }
    }
    // Recorded whether or not the map is drawn, so that the next Update stops moving a map that
    // has gone from view.
    mapDrawn = drawMap;
    if (drawMap != 0 && battleMap != nullptr) {
        battleMap->DrawMenuBackdrop();
        battleMap->Draw(0);
    }
    if (drawOverlay != 0 && (overlay.flags & CMenuWindow::kFlagEnabled) != 0) overlay.Draw(5);
    if (drawCard != 0) DrawShownCharacterCard();
    if (updatePanel != 0) statusPanel.Draw(5);

    if (screens != nullptr) screens->Draw(0, 0);
    GetSystemMessageWindow().Draw(0);
    const float seconds = GetRemainingSeconds();
    // Exactly 300 seconds already takes the warning colour, and so does the 0 returned for a
    // missing stage row.
    DrawTimerText(kTimerX, kTimerY, seconds, static_cast<float>(kTimerDigitSize), kTimerDigitSize,
                  seconds <= kShortTimeSeconds ? kShortTimeColour : kTimeColour);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(5);
}

void CStatePauseMenu::Leave() {
    // Comes first so that no read is under way while the screens and resources below are released.
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr) reader->WaitIdle(true);
    if (battleMap != nullptr) {
        battleMap->SetLayout(CBattleMap::kHudLayout, mapPlayer);
        battleMap = nullptr;
    }
    if (CScreenManager* screens = Screens(); screens != nullptr) screens->ReleaseAll();
    overlay.Close();
    overlay.Destroy();
    statusPanel.Close();
    statusPanel.Destroy();
    if (CScreenTitleBar* title = GetScreenTitleBar(); title != nullptr) title->Close();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Close();
    // The release takes a bit mask where the load took a number: set 4 becomes 1 << 4 = 16.
    ReleaseUiResourceSets(1 << kMenuResourceSet);
    GetIconStripSet().ReleaseStrip(kMenuUiTextures);
    BattleHudWords.paused = 0;
    SetInputModes(IsTwoPlayers() ? kInputTwoPlayerBattle : kInputMenu, kInputSecondBattle);
}

// Acts only on a return from state 3. On the top page the result is passed on recoded: 1 stays 1,
// 2 becomes 3, and anything else becomes 2. On another page the return sets the leave flag,
// whatever the result, and the next Update starts leaving the battle.
void CStatePauseMenu::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    constexpr std::int32_t kSaveDataId = 3;
    if (GetSceneStateManager().previousId != kSaveDataId) return;
    CScreenManager* screens = Screens();
    if (screens != nullptr && screens->CurrentId() == kTopScreen) {
        if (auto* top = dynamic_cast<CFieldMenuTopScreen*>(screens->GetScreen(kTopScreen)); top != nullptr)
            top->pendingResult = a == 1 ? 1 : (a == 2 ? 3 : 2);
    } else if (CProgressRecord* record = GetProgressRecord(); record != nullptr) {
        record->battle.progressFlags |= kLeaveBattle;
    }
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->SetPanelsCovered();
}
