/*
 * Runs a loading screen from Begin through repeated Update and Draw calls to End, and also starts
 * the session load for a scene. Update turns the reported percentage into the state of the shared
 * loading bar and help bar; Draw shows that state and, by drawing the bar, also moves its length.
 * Reaching 100 percent sets complete, which lasts until End or the next Begin and switches both
 * methods from the spinner to the fading bar and the continue prompt. An optional character plate
 * runs alongside.
 */
#include "ui/widgets/loading_screen.h"

#include <algorithm>

#include "app/application.h"
#include "app/game_session_param.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_bar.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/portrait_plate_format.h"
#include "ui/widgets/session_load_service.h"

namespace {

constexpr std::int32_t kLayer = 5;
constexpr float kFadeSeconds = 1.0f;
// Shown once loading is complete: the prompt to continue.
constexpr std::int32_t kContinueHelpLine = 123;
// A row that is never picked.
constexpr std::int32_t kExcludedRow = 33;
// The UI scene's session: its stage table and the load steps of a 3D scene without a battle.
constexpr std::uint32_t kUiSceneStageFile = 57;
constexpr std::uint32_t kUiSceneLoadSteps = 0x7E08;
// The session's load-step lists, 0 to 2.
constexpr std::int32_t kSessionLoadLists = 3;

ISessionLoadService* g_sessionLoad = nullptr;

}  // namespace

std::int32_t CLoadingScreen::Begin(std::int32_t character) {
    // Also brings the shared bar's alpha back to 255, since the previous screen's fade may have
    // left it at 0.
    ResetLoadingBar();
    active = 0;
    countdown = 0;
    fade = 0.0f;
    complete = 0;
    withCharacter = character != 0 ? 1 : 0;
    const std::int32_t row = withCharacter != 0 ? PickRandomLoadingCharacter() : 0;
    if (plate.created == 0) plate.Create();
    plate.Open(row, CPortraitPlate::kPortraitNow, nullptr);
    active = 1;
    return 1;
}

void CLoadingScreen::Update(std::int32_t progress, float step) {
    const std::int32_t c = std::min(progress, 100);
    SLoadingBar& bar = GetLoadingBar();
    CHelpBar* help = GetHelpBar();
    if (complete == 0 && c >= 100) {
        fade = kFadeSeconds;
        countdown = kHoldFrames;
        complete = 1;
        // Written here because the countdown branch below does not touch the progress, and the bar
        // must already stand at 100 for its quick finish.
        bar.progress = static_cast<std::uint8_t>(c);
        if (help != nullptr) help->Open();
    }
    if (countdown > 0) {
        // Sets the steps left anew on each call. At 100 percent the bar caps them at 5, so with
        // one draw per update it first closes a fifth of the gap per draw, then takes the whole
        // rest when countdown is 1.
        SetLoadingCatchUp(countdown);
        --countdown;
    } else {
        bar.progress = static_cast<std::uint8_t>(std::max(c, 0));
    }
    if (withCharacter != 0) plate.Update(step);
    if (complete == 0) {
        // While loading, the bar gets a line outside its range, which it does not draw, so no
        // earlier screen's prompt stays up.
        if (help != nullptr) help->SetHelp(CHelpBar::kNoLine);
        return;
    }
    const float frameSeconds =
        step * (GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f);
    // With step 1 at 60 frames a second the fade lasts about 60 updates. Draw keeps the bar at
    // full alpha down to 0.5; at 0.25 the alpha is 127.
    fade = std::max(fade - frameSeconds, 0.0f);
    if (help == nullptr) return;
    help->Update(step);
    // The prompt stays: a bar that some screen closed comes back.
    if ((help->flags & CMenuWindow::kFlagClosing) != 0)
        help->flags &= ~(CMenuWindow::kFlagOpening | CMenuWindow::kFlagClosing);
    help->SetHelp(kContinueHelpLine);
}

void CLoadingScreen::Draw(std::int32_t withBackground, std::int32_t withHelpBar) {
    if (withCharacter != 0) {
        plate.dim = 0;
        plate.Draw(kLayer);
    }
    if (complete != 0) {
        if (withBackground != 0) DrawLoadingBackdropStep();
        // The bar fades out in the last half second of the fade.
        GetLoadingBar().alpha = static_cast<std::uint8_t>(std::min(fade, 0.5f) * 2.0f * 255.0f);
        DrawLoadingBar();
        if (withHelpBar != 0) {
            if (CHelpBar* help = GetHelpBar()) help->Draw(kLayer);
        }
        return;
    }
    // With a background the scene states' switches decide what is drawn; without one the spinner
    // is drawn whatever they say.
    if (withBackground != 0) {
        DrawLoadingIndicatorStep();
    } else {
        PumpLoadingIndicator();
    }
    DrawLoadingBar();
}

void CLoadingScreen::End() {
    if (active == 0) return;
    active = 0;
    withCharacter = 0;
    countdown = 0;
    fade = 0.0f;
    complete = 0;
    if (plate.created != 0) plate.Destroy();
    ReleasePlatePortrait();
}

std::int32_t PickRandomLoadingCharacter() {
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    if (database == nullptr || record == nullptr) return 0;
    std::int32_t rows[kPortraitRowCount];
    std::int32_t count = 0;
    // The first bound keeps writes inside rows, the second keeps reads inside the table, which may
    // be shorter.
    for (std::uint32_t row = 0; row < kPortraitRowCount && row < database->file12853Table1.size(); ++row) {
        if (static_cast<std::int32_t>(row) == kExcludedRow || database->file12853Table1[row][0] == 0)
            continue;
        if (!IsContentAvailable(record->contentFlags.entryTable[row])) continue;
        rows[count++] = static_cast<std::int32_t>(row);
    }
    // Row 0 is the fallback even if it failed the checks above, so a caller cannot tell it from a
    // real pick.
    if (count == 0) return 0;
    if (count == 1) return rows[0];
    return rows[RandomBelow(count)];
}

std::int32_t StartSessionLoad() {
    ISessionLoadService* session = GetSessionLoadService();
    // Zero, not the battle defaults: those would ask for two players and a resumed battle.
    CGameSessionParam param = {};
    param.words[CGameSessionParam::kStageFile] = kUiSceneStageFile;
    param.words[CGameSessionParam::kLoadStepFlags] = kUiSceneLoadSteps;
    if (session == nullptr || !session->BeginSession(param)) return 0;
    for (std::int32_t list = 0; list < kSessionLoadLists; ++list) {
        // The lists run in order, and the first one that answers 0 ends the start without running
        // the rest.
        if (session->RunLoadSteps(list, 1) == 0) return 0;
    }
    return 1;
}

void SetSessionLoadService(ISessionLoadService* service) {
    // Only the pointer is kept and nothing here deletes it, so the service must outlive its use.
    // Passing null detaches it, after which StartSessionLoad answers 0.
    g_sessionLoad = service;
}

ISessionLoadService* GetSessionLoadService() {
    return g_sessionLoad;
}
