// State 27, the battle result: shows the outcome of the battle as result pages, grows the players'
// characters by the battle's experience, records the achievements the battle earned, saves the progress
// (automatically, or through the save-data state) and returns to the menu the game session came from. Its
// start runs on the initialisation thread behind a black screen and never draws.
#pragma once

#include <cstdint>

#include "game/data/character_progress.h"
#include "game/data/collection_area.h"
#include "flow/scene_state.h"
#include "ui/image_element.h"
#include "ui/menu/result/menu_page_screen.h"
#include "ui/system_dialog.h"
#include "ui/text_window.h"

namespace zuno {
class CDX9TexContext;
}
class CProgressRecord;

// The players' characters and collections at one moment: before and after the battle's rewards.
struct SResultSnapshot {
    CCharacterProgress characters[2];
    bool taken[2] = {false, false};
    CCollectionArea collections;
    std::uint8_t conditionGroups[30][9];
};

class CStateBattleResult final : public CSceneState {
public:
    static constexpr std::int32_t kId = 27;
    static constexpr std::int32_t kMenuLoadId = 29;
    static constexpr std::int32_t kHubEntryId = 34;
    static constexpr std::int32_t kSaveDataId = 3;
    static constexpr std::int32_t kMoviePresentationId = 30;
    // Where the menu loader goes on to, by the session's origin.
    static constexpr std::int32_t kTopMenuId = 31;
    static constexpr std::int32_t kOnlineMenuId = 35;
    static constexpr std::int32_t kMainMenuId = 23;
    // Pictures: the backdrop, the portraits from kPortraitBase (up to the frame) and the frame.
    static constexpr std::int32_t kBackdropFile = 4808;
    static constexpr std::int32_t kFrameFile = 4810;
    static constexpr std::int32_t kPortraitBase = 4756;
    static constexpr std::int32_t kNoPicture = -1;
    static constexpr std::int32_t kNoOnlineEntry = -1;
    static constexpr std::int32_t kOnlineEntry = 1000;
    // The save routine's steps and the result a save-data state has not given yet. While the failure notice
    // of an automatic save is up the routine waits in kSaveFailureNotice.
    static constexpr std::int32_t kSaveFailureNotice = 2;
    // After an automatic save, with the notice option set: the system message window's busy notice runs
    // until it answers kAnswerNoticeDone or kAnswerNoticeClosed.
    static constexpr std::int32_t kSaveBusyNotice = 7;
    static constexpr std::int32_t kAnswerNoticeDone = 2;
    static constexpr std::int32_t kAnswerNoticeClosed = 11;
    static constexpr std::int32_t kSaveDone = 8;
    static constexpr std::int32_t kSaveResultNone = 6;
    // The pictures: the backdrop, the two players' portraits and the frame.
    static constexpr std::int32_t kPictureCount = 4;
    static constexpr std::int32_t kBlinkWrap = 7200;
    // Help entries (rows of the 67-row entry table) whose popups the result shows once each.
    static constexpr std::uint32_t kHelpObtained = 28;
    static constexpr std::uint32_t kHelpEntries = 29;
    static constexpr std::uint32_t kHelpCompletion = 30;
    static constexpr std::uint32_t kHelpEntriesMode3 = 31;
    static constexpr std::uint32_t kHelpCompletionModes = 45;
    // Answers of the system message window in the online exchange: the entry notice and the entry-count
    // notice are done, the session was left.
    static constexpr std::int32_t kAnswerEntryNoticeDone = 8;
    static constexpr std::int32_t kAnswerCountNoticeDone = 10;
    static constexpr std::int32_t kAnswerLeft = 2;
    // The pages in the order of the phases, and their screen ids.
    enum EPage : std::int32_t {
        kPageGrade,
        kPageExperience,
        kPageBoards,
        kPageBonds,
        kPageGrowthItems,
        kPageRecordSlots,
        kPageMoneyTally,
        kPageOnlinePoints,
        kPageCount
    };
    static constexpr std::int32_t kPageIds[kPageCount] = {
        CMenuPageScreen::kGrade,       CMenuPageScreen::kExperience,  CMenuPageScreen::kCompletion,
        CMenuPageScreen::kBonds,       CMenuPageScreen::kGrowthItems, CMenuPageScreen::kRecordSlots,
        CMenuPageScreen::kMoneyTally,  CMenuPageScreen::kOnlinePoints,
    };

    CStateBattleResult();
    ~CStateBattleResult() override;

    std::int32_t GetId() override { return kId; }
    // On the initialisation thread.
    void Start() override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void PostDraw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    // The portrait picture of a portrait number (above 36 lowered by 27); kNoPicture beyond the pictures.
    static std::int32_t PortraitFileOf(std::int32_t portrait);
    // Outside online battles i; inside, the local player's index for 0 and 2 (none) for any other.
    static std::int32_t ResolvePlayerIndex(std::int32_t i);
    // The achievement check of a won battle: sets the earned bytes of the game-system manager's array and
    // hands it to the achievement manager.
    static void CheckAchievements();

    std::int32_t phase = 0;
    std::int32_t saveStep = 0;
    std::int32_t jingleFrames = 0;
    std::int32_t modeZero = 0;
    std::int32_t saveResult = kSaveResultNone;
    std::int32_t pictureFiles[kPictureCount] = {kNoPicture, kNoPicture, kNoPicture, kNoPicture};
    // One reference each while the state lives; null when the file is missing.
    zuno::CDX9TexContext* pictures[kPictureCount] = {};
    // The online notice's message box is up (phase 0).
    std::int32_t noticeOpen = 0;
    std::int32_t onlineEntry = kNoOnlineEntry;
    std::int32_t onlineGuest = 0;
    // The connection notice (shown once), the result notice of phase 0, the online end notice of phase 14.
    COkDialog notice;
    std::int32_t noticeShown = 0;
    COkDialog resultNotice;
    std::int32_t resultNoticeShown = 0;
    COkDialog endNotice;
    // Why an automatic save wrote nothing, before the save is tried again through the save-data state.
    COkDialog saveNotice;
    // The save routine's retry question, and the online page's two-choice question.
    CYesNoDialog question;
    // The online exchange (phase 13): the entry notice was asked for; the exchange was sent.
    std::int32_t exchangeStarted = 0;
    std::int32_t exchangeSent = 0;
    // Help entries below 64 whose popup this result already opened.
    std::uint64_t helpShown = 0;
    // The result's caption.
    CTextWindow caption;
    std::int32_t won = 0;
    std::int32_t skipMovie = 1;
    float blinkTimer = 0.0f;
    // The entries counted by the battle progress before the closing pages.
    std::int32_t entryCount = 0;
    // A portrait popup halts the pages while it is up.
    std::int32_t popupActive = 0;
    // The page shown, or kPageCount.
    std::int32_t currentPage = kPageCount;
    bool pageFirstFrame = false;
    SResultSnapshot before;
    SResultSnapshot after;
    // Made at the start on the UI allocator, freed at the end; a page that could not be made is null and, like
    // one without content, passed over.
    CMenuPageScreen* pages[kPageCount] = {};
    // The title bar's images: the bar's first image and the page title.
    CImageElement titleFirst;
    CImageElement title;

    // Opens a result page with the parameter block {a, b, 0, 1, c}; the title shows cell titleCell. A page
    // that is missing or has no content is passed over: none is shown then.
    void OpenResultPage(std::int32_t page, std::int32_t titleCell, std::int32_t a = 0, std::int32_t b = 0,
                        std::int32_t c = 0);

    // The online exchange's step for the message window's session state of this frame: the entry notice,
    // then the entry-count notice when the partner counted otherwise, then the message box that sends it; a
    // failure opens the message box, and leaving ends the exchange.
    void AnswerOnlineExchange(std::int32_t state);

private:
    void TakeSnapshot(SResultSnapshot& snapshot, bool withExperience);
    void CreatePages();
    void DestroyPages();
    void LoadPictures();
    void ReleasePictures();
    // The help popups: entries not yet seen are asked for, and the picture table reloads.
    void ArmHelpPopups();
    // The popup of a help entry not yet seen opens once, and the entry counts as seen; true when it opened.
    bool ShowHelpEntry(std::uint32_t entry);
    // Phase 0: the result notices; true once none is up.
    bool RunResultNotices(float step);
    // Phase 13: the message window runs, then the exchange answers its state.
    void RunOnlineExchange(float step);
    // The overlay latches; true while a portrait popup halts the phases.
    bool ServePopup(float step);
    // Runs the shown page; true on the frame it is finished.
    bool RunPage(float step);
    void RunPhase(float step);
    // One step of the save routine; true once it has ended.
    bool RunSave(float step);
    void PushSaveData(std::int32_t kind);
    void LeaveByOrigin();
};
