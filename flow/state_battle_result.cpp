/*
 * Runs the screens that follow a played battle: notices, result pages, movie, captions, saving and
 * the hand-over to the next state. Start photographs the record, decides the rewards of a won
 * battle, photographs it again, and builds pages that compare the two snapshots. Update then lets
 * an open connection notice or help popup hold the frame; otherwise RunPhase takes one step of a
 * numbered sequence. A phase usually opens a page and the next one waits for it through RunPage.
 * The battle's results are applied to the record after the last page, before the save, so the
 * order of the phases matters. Pushed states answer through Resume, and Leave releases the pages
 * and pictures.
 */
#include "flow/state_battle_result.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "spine/achievement_manager.h"
#include "spine/game_system_manager.h"
#include "spine/save_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "game/camera/effect_manager.h"
#include "game/data/battle_conditions.h"
#include "game/data/collection_area.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/result_achievement_check.h"
#include "flow/scene_state_manager.h"
#include "flow/state_save_data.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "platform/dinput/dinput_script.h"
#include "draw2d/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/result/money_result_page.h"
#include "ui/result_frame.h"
#include "draw2d/texture_set.h"
#include "ui/resources/texture_preload_table.h"
#include "ui/system_message_window.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/title_bar.h"

namespace {

// Portrait numbers above this one are moved down by kPortraitShift before a picture is chosen, so
// 37 shares the picture of 10, while 36 keeps its own.
constexpr std::int32_t kPortraitLowered = 36;
constexpr std::int32_t kPortraitShift = 27;
constexpr std::int32_t kJingleFrames = 150;
constexpr std::uint32_t kJingleSoundCode = 15;
constexpr std::int32_t kResultMusic = 45;
constexpr std::uint32_t kMusicStopMs = 2000;
// Battle flag: the summary ends the pages.
constexpr std::uint32_t kBattleFlagSummaryOnly = 0x10;
constexpr std::uint8_t kGameModeStory = 0;
constexpr std::uint8_t kGameModeFreeStory = 2;
constexpr std::uint16_t kLastStoryEntry = 21;
// Stage entries from this number on have no cleared flags to set; phase 19 skips them.
constexpr std::uint16_t kNoEntry = 499;
constexpr std::uint8_t kEntryCleared = 0x20;
constexpr std::uint8_t kEntryClearedHard = 0x40;
constexpr std::uint8_t kHardDifficulty = 3;
// The retry question: the dialog text of a save that did not happen; "yes" goes on without saving.
constexpr std::uint32_t kRetryText = 8;
// The kind handed to the save-data state after a failed save, before the save itself is tried
// again.
constexpr std::int32_t kSaveRetry = 2;
// Titles: cells of sheet 1 of the UI atlas; the bar's first image is a cell of sheet 0.
constexpr std::int32_t kTitleSheet = 1;
constexpr std::int32_t kTitleFirstSheet = 0;
constexpr std::int32_t kTitleFirstCell = 6;
constexpr std::int32_t kResultHelpLine = 54;
constexpr std::int32_t kTitleGrade = 49;
constexpr std::int32_t kTitleExperience = 50;
constexpr std::int32_t kTitleBonds = 51;
constexpr std::int32_t kTitleGrowthItems = 52;
constexpr std::int32_t kTitleRecordSlots = 53;
constexpr std::int32_t kTitleBoards = 54;
constexpr std::int32_t kTitleMoneyTally = 55;
constexpr std::int32_t kTitleOnlinePoints = 58;
constexpr std::int32_t kPageLayer = 5;
// From this many counted entries on, phase 10 moves on without running the record slots page.
constexpr std::int32_t kAllEntriesCounted = 64;
// The online notices' texts (online message texts): the connection notice as the message window words it;
// the others are the result's own.
constexpr std::uint32_t kTextConnection = 55;
constexpr std::uint32_t kTextOnlineResult = 40;
constexpr std::uint32_t kTextOnlineQuestion = 41;
constexpr std::uint32_t kTextOnlineEnd = 42;
constexpr int kOnlineTextKind = 4;
constexpr int kOnlineTextSection = 5;
// Session states of the message window's answer word: the failures the notices take back.
constexpr std::int32_t kStateFailed = CSystemMessageWindow::kAnswerFailed;
// The upper end of the failure range, itself included; IsFailure tests from kStateFailed up to
// here.
constexpr std::int32_t kStateLastFailure = 17;
// Entries of the entry table a partner can have counted.
constexpr std::int32_t kMostEntries = static_cast<std::int32_t>(kPreloadBlockCount);
// The blinking frame: one cycle every kBlinkPeriod frames.
constexpr float kBlinkPeriod = 60.0f;
constexpr std::int32_t kDrawLayer = 5;
constexpr std::int32_t kTitleX = 40;
constexpr std::int32_t kTitleY = 24;
// The session's origin: the main menu's choice byte.
constexpr std::uint8_t kOriginStory = 0;
constexpr std::uint8_t kOriginTopMenu = 1;
constexpr std::uint8_t kOriginHub = 2;
constexpr std::uint8_t kOriginOnline = 6;

// May be null, so callers test the pointer before they fade.
CScreenFxManager* Fx() {
    return GetScreenFxManager();
}

const char* OnlineText(std::uint32_t index) {
    return GetTableText(kOnlineTextKind, kOnlineTextSection, index);
}

// Closes the dialog first, so one that was used before starts afresh, then sets the layout and
// text before it opens.
void OpenNotice(COkDialog& dialog, std::uint32_t text) {
    dialog.Close();
    dialog.LayoutOk();
    dialog.SetText(OnlineText(text), CSystemDialog::kWrapWidth);
    dialog.Open();
}

// Anything but fully closed counts as open, including a dialog that is still closing, so a wait
// built on this lasts until the closing has ended.
bool IsDialogOpen(const CSystemDialog& dialog) {
    return dialog.GetState() != CSystemDialog::kStateClosed;
}

// The full-screen pictures and the blinking frame.
void DrawPicture(const zuno::CDX9TexContext* picture, const std::uint32_t* colour) {
    // A slot without a picture is skipped, which covers an absent second player and a character
    // without a portrait file.
    if (picture == nullptr) return;
    DrawTextureAtOrigin(picture, 0, colour, kDrawLayer, 0);
}

// Replaces this state by another one; the second value reaches the new state as its first
// transition argument and the other three are 0.
void ReplaceWith(std::int32_t id, std::int32_t a) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(id);
    manager.CommitTransition(a, 0, 0, 0);
}

// Reads the battle's flag word, which Leave sets to 0, so the answer holds only while this state
// is active.
bool IsOnlineBattle(const CProgressRecord& record) {
    return (record.battle.progressFlags & kProgressFlagNetwork) != 0;
}

// The partner's count of entries: the value its confirm record carried (player entry 1 of the session, which
// only a received record's checked Apply writes); -1 before one came or when it is beyond the table.
std::int32_t PartnerEntryCount() {
    const COnlineSession* session = GetOnlineSession();
    if (session == nullptr || session->playerEntries == nullptr || session->playerCount < 2) return -1;
    const COnlinePlayerEntry& peer = session->playerEntries[1];
    // The value is compared unsigned, before the cast, so a huge received number is rejected here
    // and cannot turn negative and pass as a small count.
    if ((peer.flags & COnlinePlayerEntry::kConfirmed) == 0 ||
        peer.confirmedValue > static_cast<std::uint32_t>(kMostEntries))
        return -1;
    return static_cast<std::int32_t>(peer.confirmedValue);
}

// Writes the value low byte first whatever the byte order of the machine: 300 becomes 2C 01 00 00
// in hexadecimal. The caller provides room for four bytes.
void PutWord(std::uint8_t* at, std::int32_t value) {
    const auto word = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

bool IsFailure(std::int32_t answer) {
    return answer >= kStateFailed && answer <= kStateLastFailure;
}

// Some cell of the 30 nine-flag groups became obtained between the two snapshots.
bool AnyGroupFlagObtained(const SResultSnapshot& before, const SResultSnapshot& after) {
    // A cell counts only when it was unavailable before and is available after. Cells obtained in
    // earlier battles are available in both snapshots and so don't bring up the boards page.
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        for (std::uint32_t cell = 0; cell < kConditionGroupFlags; ++cell) {
            if (!IsContentAvailable(before.conditionGroups[group][cell]) &&
                IsContentAvailable(after.conditionGroups[group][cell]))
                return true;
        }
    }
    return false;
}

}  // namespace

CStateBattleResult::CStateBattleResult() {
    // The result pages load behind a black screen, on the initialisation thread.
    CSceneStateManager& manager = GetSceneStateManager();
    manager.flags |= CSceneStateManager::kFlagThreadedEntry;
    manager.loadingCallback = &FillScreenBlack;
    question.Close();
    notice.Close();
    resultNotice.Close();
    endNotice.Close();
    saveNotice.Close();
}

CStateBattleResult::~CStateBattleResult() {
    question.Close();
    notice.Close();
    resultNotice.Close();
    endNotice.Close();
    saveNotice.Close();
    DestroyPages();
    ReleasePictures();
}

// Turns a character's index in the record into a picture file number. Index 40 is above 36 and
// becomes 13, giving kPortraitBase + 13. A negative number, or one that would run into the
// backdrop's file and beyond, gives kNoPicture.
std::int32_t CStateBattleResult::PortraitFileOf(std::int32_t portrait) {
    const std::int32_t number = portrait > kPortraitLowered ? portrait - kPortraitShift : portrait;
    if (number < 0 || kPortraitBase + number >= kBackdropFile) return kNoPicture;
    return kPortraitBase + number;
}

// Offline the index is returned unchanged. In an online battle 0 becomes the local player's own
// number, 0 or 1, taken from the low bit of the run word, and any other index becomes 2.
std::int32_t CStateBattleResult::ResolvePlayerIndex(std::int32_t i) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || !IsOnlineBattle(*record)) return i;
    return i != 0 ? 2 : static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer) & 1);
}

// Evaluates the achievement flags from the record and then unlocks from the same flag word. Phase
// 22 calls it once the results, stage flags and unlocks are in the record, so that the evaluation
// sees them.
void CStateBattleResult::CheckAchievements() {
    CGameSystemManager* systems = GetGameSystemManager();
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (systems == nullptr || record == nullptr || database == nullptr) return;
    CResultAchievementCheck::Evaluate(*record, *database, systems->achievementFlags);
    UnlockAchievementFlags(systems->achievementFlags);
}

void CStateBattleResult::TakeSnapshot(SResultSnapshot& snapshot, bool withExperience) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    CBattleProgress& battle = record->battle;
    for (std::uint32_t player = 0; player < 2; ++player) {
        // Cleared before the checks, so an inactive player or a missing character leaves no mark
        // from an earlier snapshot; CreatePages gives the pages null for such a player.
        snapshot.taken[player] = false;
        if (!battle.IsPlayerActive(player)) continue;
        const CCharacterProgress* character = record->GetCharacterRecordOfEntry(battle.setup.entryRows[player]);
        if (character == nullptr) continue;
        snapshot.characters[player].CopyFrom(*character);
        snapshot.taken[player] = true;
        // The experience is added to the copied character, not to the record. The pages can thus
        // show the growth while the record still waits for phase 16.
        if (withExperience && won != 0)
            snapshot.characters[player].AddExperience(battle.ComputeExperienceReward(player));
    }
    // Collections and condition groups belong to the whole record and are copied whether or not a
    // player was taken.
    snapshot.collections = record->collections;
    std::memcpy(snapshot.conditionGroups, record->contentFlags.conditionGroups, sizeof(snapshot.conditionGroups));
}

void CStateBattleResult::LoadPictures() {
    // Drops the references held so far, so loading a second time doesn't leak them.
    ReleasePictures();
    for (std::int32_t i = 0; i < kPictureCount; ++i) {
        // A slot set to kNoPicture stays null after the release above, and DrawPicture passes over
        // it.
        if (pictureFiles[i] != kNoPicture) pictures[i] = LoadPictureFile(static_cast<std::uint32_t>(pictureFiles[i]));
    }
}

void CStateBattleResult::ReleasePictures() {
    // Iterates by reference so that the slot itself becomes null; a second call, as from Leave and
    // then the destructor, finds nothing left to release.
    for (zuno::CDX9TexContext*& picture : pictures) {
        if (picture != nullptr) picture->Release();
        picture = nullptr;
    }
}

// Resets the popup latches and preloads the textures of those help entries that the record doesn't
// yet show as obtained. The order counts: the old textures are released before the flags that
// select them are cleared, and the new flags are set before Load reads them.
void CStateBattleResult::ArmHelpPopups() {
    std::fill(std::begin(PortraitPopupState), std::end(PortraitPopupState), std::uint8_t{0});
    ClearOverlayRequests();
    popupActive = 0;
    helpShown = 0;
    CTexturePreloadTable& table = GetTexturePreloadTable();
    table.Release();
    std::fill(std::begin(table.flags), std::end(table.flags), std::uint8_t{0});
    table.prepared = 1;
    const CProgressRecord* record = GetProgressRecord();
    // Without a record nothing can be selected, and the table stays empty.
    if (record == nullptr) return;
    for (const std::uint32_t entry : {kHelpCompletion, kHelpEntriesMode3, kHelpCompletionModes}) {
        if (!IsContentAvailable(record->contentFlags.entryTable[entry])) table.flags[entry] = 1;
    }
    table.Load();
}

// Opens the popup of a help entry once and returns true only on the call that opened it. Callers
// then end their phase step for this frame, and ServePopup holds the phases from the next frame
// until the popup is closed.
bool CStateBattleResult::ShowHelpEntry(std::uint32_t entry) {
    CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    const std::uint64_t bit = std::uint64_t{1} << entry;
    if (record == nullptr || database == nullptr || entry >= std::size(database->file12853Table1) ||
        (helpShown & bit) != 0 || IsContentAvailable(record->contentFlags.entryTable[entry]))
        return false;
    // Only an entry the table can record as seen (a row with its name) pops up: any other would come back
    // after every battle.
    const auto& row = database->file12853Table1[entry];
    if (row[0] == 0 || row[1] == 0) return false;
    // The bit stops a second popup of the entry in this battle's results, while MarkEntryObtained
    // below records it for later battles.
    helpShown |= bit;
    OpenCharacterPortraitPopup(static_cast<std::int32_t>(entry));
    MarkEntryObtained(*record, entry);
    popupActive = 1;
    return true;
}

void CStateBattleResult::Start() {
    phase = 0;
    blinkTimer = 0.0f;
    currentPage = kPageCount;
    noticeOpen = 0;
    noticeShown = 0;
    resultNoticeShown = 0;
    exchangeStarted = 0;
    exchangeSent = 0;
    caption.Reset(0, 0);
    CProgressRecord* record = GetProgressRecord();
    if (record != nullptr) {
        // Clears the return request left in the record before the results begin.
        record->requests.eventReturn = 0;
        CBattleProgress& battle = record->battle;
        // Any outcome other than kWon is treated as not won, which shortens the page sequence and
        // skips the rewards below.
        won = battle.outcome == CBattleProgress::kWon ? 1 : 0;
        // Both the battle's network flag and running online play are needed; otherwise phase 11
        // leaves out the points page and the exchange with the partner.
        onlineEntry = IsOnlineBattle(*record) && IsOnlinePlay() ? kOnlineEntry : kNoOnlineEntry;

        // The slots are filled in drawing order: backdrop, first portrait, second portrait, then
        // the frame on top.
        pictureFiles[0] = kBackdropFile;
        for (std::uint32_t player = 0; player < 2; ++player) {
            if (player == 1 && (battle.progressFlags & kProgressFlagSecondPlayer) == 0) continue;
            const CCharacterProgress* character = record->GetCharacterRecordOfEntry(battle.setup.entryRows[player]);
            if (character == nullptr) continue;
            // Subtracting the start of the array gives the character's index, which requires that
            // the looked-up character lies in the record's own array.
            pictureFiles[1 + player] = PortraitFileOf(static_cast<std::int32_t>(character - record->characters));
        }
        pictureFiles[3] = kFrameFile;
    }
    LoadPictures();
    GetResultSpriteSet().Load();
    ArmHelpPopups();
    if (record != nullptr) {
        CBattleProgress& battle = record->battle;
        // Must come before the evaluation and awards below, because the pages and
        // AnyGroupFlagObtained find what is new by comparing this snapshot with the later one.
        TakeSnapshot(before, false);
        if (record->setup.gameMode == kGameModeFreeStory) {
            // A guest is a player in online play whose kPlayersCommitted flag is not set. Guests
            // don't record the item result here, aren't exempted from saving by the game mode in
            // phase 23, and give the hub an outcome of 0.
            onlineGuest = IsOnlinePlay() && (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) == 0 ? 1 : 0;
            if (onlineGuest == 0) record->profile.RecordItemResult();
            battle.ClearArenaItem();
        }
        if (won != 0) {
            // The grades are final, then the won battle's conditions, entry rewards and items are decided.
            battle.RefreshGrade(1, 2);
            EvaluateConditionGroups(*record);
            ApplyEntryResults(*record);
            AwardBattleItems(*record);
        }
        // Taken after the conditions, entries and items are decided, with the experience reward
        // added to the copies of a won battle.
        TakeSnapshot(after, true);
        // The value works in reverse: 0 means the movie is played, which happens only in game mode
        // 1 at stage entry 21.
        skipMovie = record->setup.gameMode == 1 && record->setup.stageEntry == kLastStoryEntry ? 0 : 1;
        modeZero = record->setup.gameMode == kGameModeStory ? 1 : 0;
    }
    // Both snapshots must be complete by now, since the pages receive pointers into them.
    CreatePages();
    if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->ClearFade();
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    GetSceneStateManager().EndLoadingScreen();
}

// Opens a page with its parameters and title. A page that doesn't exist or has nothing to show
// leaves currentPage at kPageCount, so that RunPage reports it as finished at once and the title
// stays as it was.
void CStateBattleResult::OpenResultPage(std::int32_t page, std::int32_t titleCell, std::int32_t a, std::int32_t b,
                                        std::int32_t c) {
    CMenuPageScreen* shown = pages[page];
    if (shown == nullptr || shown->HasContent() == 0) {
        currentPage = kPageCount;
        return;
    }
    // The order is fixed by what OnEnter reads: the three caller values go to places 0, 1 and 4,
    // with 0 and 1 between them.
    const std::int32_t params[CMenuPageScreen::kParamCount] = {a, b, 0, 1, c};
    shown->OnEnter(params);
    title.SetAtlasCell(kTitleSheet, titleCell);
    currentPage = page;
    pageFirstFrame = true;
    // A scripted run's presses for this page wait for it.
    dinput::NoteScreenPageShown(kPageIds[page]);
}

void CStateBattleResult::CreatePages() {
    DestroyPages();
    const CProgressRecord* record = GetProgressRecord();
    for (std::int32_t i = 0; i < kPageCount; ++i) {
        CMenuPageScreen* page = CreateResultPage(kPageIds[i]);
        // A page that can't be created leaves its slot unused; OpenResultPage treats a null slot
        // like a page without content.
        if (page == nullptr) continue;
        page->CreateParts();
        for (std::uint32_t player = 0; player < 2; ++player) {
            // The pages borrow these pointers from the state's own snapshots, so the snapshots
            // must outlive them. Null tells the page that the player was not taken.
            page->before[player] = before.taken[player] ? &before.characters[player] : nullptr;
            page->after[player] = after.taken[player] ? &after.characters[player] : nullptr;
        }
        page->companionsBefore = before.collections.keys;
        page->companionsAfter = after.collections.keys;
        page->collectionsBefore = &before.collections;
        page->boardsBefore = before.conditionGroups;
        // The money reaches the record only when the state commits: the wallet stands as the battle left it.
        if (auto* money = dynamic_cast<CMoneyResultPage*>(page); money != nullptr && record != nullptr)
            money->walletBefore = record->counters.points;
        pages[i] = page;
    }
}

void CStateBattleResult::DestroyPages() {
    // Set first, so that neither Draw nor RunPage reaches for a page that is about to go.
    currentPage = kPageCount;
    for (CMenuPageScreen*& page : pages) {
        if (page == nullptr) continue;
        // The page and then its window are taken down before the object itself is deleted.
        page->Destroy();
        page->window.Destroy();
        DeleteResultPage(page);
    }
}

// Returns true when no page is open or when the open one has just finished, and false while it
// still needs frames. The page's Update reports its end with a value other than 0.
bool CStateBattleResult::RunPage(float step) {
    if (currentPage >= kPageCount) return true;
    pageFirstFrame = false;
    if (pages[currentPage] != nullptr && pages[currentPage]->Update(step) == 0) return false;
    currentPage = kPageCount;
    return true;
}

void CStateBattleResult::PushSaveData(std::int32_t kind) {
    // Cleared before the push, so that step 5 of RunSave reads the answer Resume stores for this
    // push and not that of an earlier one.
    saveResult = kSaveResultNone;
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestPush(kSaveDataId);
    manager.CommitTransition(kind, 0, 0, 0);
}

// Step 0 picks the automatic save or the save-data state. Step 1 pushes that state and step 5
// judges its answer; steps 3 and 4 ask whether to go on without saving. Step 6 polls the automatic
// save, and its two notices end in a new try or in kSaveDone. The result is true once kSaveDone is
// reached.
bool CStateBattleResult::RunSave(float step) {
    CProgressRecord* record = GetProgressRecord();
    CSaveManager* saves = GetSaveManager();
    switch (saveStep) {
        case 0:
            // The automatic save needs a bound save manager and the player's option; if either is
            // missing, the save goes through the save-data state.
            if (saves != nullptr && saves->IsBound() != 0 && record != nullptr &&
                record->options[kOptionsAutoSave] != 0) {
                LoadingIndicatorFrameCount = 0;
                LoadingIndicatorScrollCount = 0;
                record->snapshot.captureOnNextSave = 0;
                StartAutoSave();
                saveStep = 6;
            } else {
                saveStep = 1;
            }
            break;
        case 1:
            if (record != nullptr) record->snapshot.captureOnNextSave = 0;
            PushSaveData(kSaveKindSave);
            saveStep = 5;
            break;
        case 3:
            question.LayoutYesNo(0, 0);
            question.SetText(GetDialogText(kRetryText), CSystemDialog::kWrapWidth);
            question.Open();
            saveStep = 4;
            break;
        case 4:
            question.Update(step);
            if (question.GetState() == CSystemDialog::kStateAnswered) {
                const bool goOn = question.IsAnsweredWithChoice0();
                question.Close();
                // Yes gives the save up and moves on; any other answer goes back to step 1 for
                // another try.
                saveStep = goOn ? kSaveDone : 1;
            }
            break;
        case 5:
            if (saveResult == CStateSaveData::kResultSaved) {
                saveStep = kSaveDone;
            } else if (saveResult == CStateSaveData::kResultNoSpace) {
                // The save-data state shows the failure; then the save is tried again.
                PushSaveData(kSaveRetry);
                // The answer to the retry push isn't examined: step 1 pushes again, which resets
                // saveResult.
                saveStep = 1;
            } else {
                saveStep = 3;
            }
            break;
        case kSaveFailureNotice:
            saveNotice.UpdateOk(step);
            if (IsDialogOpen(saveNotice)) break;
            PushSaveData(kSaveRetry);
            saveStep = 1;
            break;
        case 6: {
            std::int32_t result = 0;
            // 0 means the automatic save is still running, so the step is repeated next frame.
            if (PollAutoSave(&result) == 0) break;
            if (result == 2) {
                // The player learns why before the save is tried again.
                char text[kSaveDetailsSize];
                saveNotice.Close();
                saveNotice.LayoutOk();
                saveNotice.SetText(saves->FormatFailureText(text), CSystemDialog::kWrapWidth);
                saveNotice.Open();
                saveStep = kSaveFailureNotice;
            } else if (record != nullptr && record->options[kOptionsSaveNotice] != 0) {
                CSystemMessageWindow& window = GetSystemMessageWindow();
                // The old error and answer are cleared before the notice appears; otherwise an
                // earlier answer could be taken for the end of this one.
                window.pendingError = 0;
                window.answer = 0;
                window.ShowBusyNotice();
                saveStep = kSaveBusyNotice;
            } else {
                saveStep = kSaveDone;
            }
            break;
        }
        case kSaveBusyNotice: {
            CSystemMessageWindow& window = GetSystemMessageWindow();
            if (!window.IsBusy()) {
                if (window.answer == kAnswerNoticeDone || window.answer == kAnswerNoticeClosed) {
                    saveStep = kSaveDone;
                } else if (window.answer == CSystemMessageWindow::kAnswerFailed) {
                    // A failed answer opens the window again and is then cleared, so it is handled
                    // once and the step keeps waiting.
                    window.Open(1, 1);
                    window.answer = 0;
                }
            }
            window.Update(step);
            break;
        }
        default:
            break;
    }
    // The comparison relies on step numbers: a step that still has work to do must be numbered
    // below kSaveDone.
    return saveStep >= kSaveDone;
}

// Runs a single phase per call; a phase change takes effect on the next frame. A lost battle goes
// 0, 1, 3, 4, 6, 15, 16 and then 23 to the end. A won one also passes the remaining pages, the
// optional movie and captions, and the stage flags and achievements.
void CStateBattleResult::RunPhase(float step) {
    CProgressRecord* record = GetProgressRecord();
    CScreenFxManager* fx = Fx();
    switch (phase) {
        case 0:
            if (RunResultNotices(step)) phase = 1;
            break;
        case 1:
            // Only a battle won in game mode 0 gets the jingle of phase 2.
            phase = won != 0 && modeZero != 0 ? 2 : 3;
            break;
        case 2:
            if (jingleFrames < kJingleFrames) {
                if (jingleFrames == 0) GetSeManager().PlaySeByCode(kJingleSoundCode);
                ++jingleFrames;
            }
            phase = 3;
            break;
        case 3:
            if (fx != nullptr) {
                // Covering the screen first gives the fade-in a full black to start from.
                fx->SetCovered();
                fx->StartFadeIn();
            }
            if (won != 0) {
                CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
                // The track is left alone when it is already playing, so it doesn't start over.
                if (music.GetCurrentTrack() != kResultMusic) music.PlayImmediate(kResultMusic, 0);
            }
            phase = 4;
            break;
        case 4:
            titleFirst.SetAtlasCell(kTitleFirstSheet, kTitleFirstCell);
            if (CScreenTitleBar* bar = GetScreenTitleBar(); bar != nullptr) bar->Open();
            if (CHelpBar* help = GetHelpBar(); help != nullptr) {
                help->SetHelp(kResultHelpLine);
                help->Open();
            }
            if (won != 0) {
                // A won battle starts with the grade page; a lost one has no grade to show and
                // starts with experience.
                OpenResultPage(kPageGrade, kTitleGrade);
                phase = 5;
            } else {
                OpenResultPage(kPageExperience, kTitleExperience);
                phase = 6;
            }
            break;
        case 5:
            if (!RunPage(step)) break;
            title.SetAtlasCell(kTitleSheet, kTitleExperience);
            // With this flag set the grade is the last page, and the remaining ones are passed
            // over.
            if (record != nullptr && (record->battle.progressFlags & kBattleFlagSummaryOnly) != 0) {
                phase = 15;
            } else {
                OpenResultPage(kPageExperience, kTitleExperience);
                phase = 6;
            }
            break;
        case 6:
            if (!RunPage(step)) break;
            // After a lost battle the experience page is the only one shown.
            if (won == 0) {
                phase = 15;
            } else if (AnyGroupFlagObtained(before, after)) {
                OpenResultPage(kPageBoards, kTitleBoards);
                phase = 7;
            } else {
                OpenResultPage(kPageBonds, kTitleBonds);
                phase = 8;
            }
            break;
        case 7:
            if (ShowHelpEntry(kHelpObtained)) break;
            // Set again on each frame without a new popup, so the result help line is back once a
            // popup has closed.
            if (CHelpBar* help = GetHelpBar(); help != nullptr) help->SetHelp(kResultHelpLine);
            if (!RunPage(step)) break;
            OpenResultPage(kPageBonds, kTitleBonds);
            phase = 8;
            break;
        case 8:
            // The mode is read from the open page, so the check for an open page has to come
            // first.
            if (currentPage < kPageCount &&
                ShowHelpEntry(pages[currentPage]->GetMode() == 3 ? kHelpEntriesMode3 : kHelpEntries))
                break;
            if (!RunPage(step)) break;
            // Counted here because phase 10 decides from this number whether the record slots page
            // is run.
            entryCount = static_cast<std::int32_t>(CountFlaggedEntries());
            // The items are split before the growth page is opened.
            if (record != nullptr) record->battle.SplitItemCounts();
            OpenResultPage(kPageGrowthItems, kTitleGrowthItems);
            phase = 9;
            break;
        case 9:
            if (currentPage < kPageCount) {
                const std::int32_t mode = pages[currentPage]->GetMode();
                // The general entry comes first. Once it has been shown or is already known, the
                // call returns false and a later frame can reach the entry for modes 4 to 6.
                if (ShowHelpEntry(kHelpCompletion)) break;
                if (mode >= 4 && mode <= 6 && ShowHelpEntry(kHelpCompletionModes)) break;
            }
            if (!RunPage(step)) break;
            OpenResultPage(kPageRecordSlots, kTitleRecordSlots);
            phase = 10;
            break;
        case 10:
            if (entryCount < kAllEntriesCounted && !RunPage(step)) break;
            // Counted again after the item pages; this is the number the online exchange compares
            // with the partner's.
            entryCount = static_cast<std::int32_t>(CountFlaggedEntries());
            if (record != nullptr) record->battle.ComputeItemExcess();
            OpenResultPage(kPageMoneyTally, kTitleMoneyTally);
            phase = 11;
            break;
        case 11:
            if (!RunPage(step)) break;
            if (onlineEntry == kNoOnlineEntry) {
                phase = 15;
            } else {
                OpenResultPage(kPageOnlinePoints, kTitleOnlinePoints);
                phase = 12;
            }
            break;
        case 12:
            // This phase has two parts: while the page is open it is run, and the frame it ends
            // opens the question. Later frames find no open page and go on to the question below.
            if (currentPage < kPageCount) {
                if (!RunPage(step)) break;
                question.LayoutYesNo(0, 0);
                question.SetText(OnlineText(kTextOnlineQuestion), CSystemDialog::kWrapWidth);
                question.Open();
                break;
            }
            question.Update(step);
            if (question.GetState() != CSystemDialog::kStateAnswered) break;
            if (question.IsAnsweredWithChoice0()) {
                CSystemMessageWindow& window = GetSystemMessageWindow();
                // The exchange judges the window's answer, so one left over from earlier use must
                // be gone before phase 13 starts.
                window.pendingError = 0;
                window.answer = 0;
                exchangeStarted = 0;
                exchangeSent = 0;
                phase = 13;
            } else {
                phase = 15;
            }
            question.Close();
            break;
        case 13:
            RunOnlineExchange(step);
            break;
        case 14:
            // The first frame opens the notice and later ones update it. The frame that closes it
            // also sets phase 15, so it isn't opened a second time.
            if (!IsDialogOpen(endNotice)) {
                OpenNotice(endNotice, kTextOnlineEnd);
                break;
            }
            endNotice.UpdateOk(step);
            if (!IsDialogOpen(endNotice)) phase = 15;
            break;
        case 15:
            phase = 16;
            break;
        case 16:
            if (CScreenTitleBar* bar = GetScreenTitleBar(); bar != nullptr) bar->Close();
            // Up to here the pages worked on snapshots and the money page on the wallet as the
            // battle left it. The results are applied after the pages are done and before the
            // save, for won and lost battles alike.
            if (record != nullptr) record->battle.ApplyBattleResults();
            if (won != 0) {
                phase = 17;
            } else {
                // A lost battle goes straight to saving, without stage flags, captions or
                // achievements.
                phase = 23;
                saveStep = 0;
            }
            break;
        case 17:
            if (skipMovie != 0) {
                phase = 19;
            } else {
                if (fx != nullptr) fx->StartFadeOut();
                phase = 18;
            }
            break;
        case 18:
            // Waits until the fade-out has ended, so that the movie starts from a black screen.
            if (fx != nullptr && fx->IsSlotBusy(0)) break;
            {
                CSceneStateManager& manager = GetSceneStateManager();
                manager.RequestPush(kMoviePresentationId);
                manager.CommitTransition(skipMovie, 0, 0, 0);
            }
            // Set along with the push, so that the sequence goes on with the stage flags after the
            // movie; Resume starts the fade back in.
            phase = 19;
            break;
        case 19:
            if (record != nullptr && record->setup.stageEntry < kNoEntry) {
                std::uint8_t& flag = record->contentFlags.stageEntries[record->setup.stageEntry][0];
                // The bits are added to those already there. A first clear gives 0x20, and one on
                // difficulty 3 gives both bits, 0x60, so an earlier hard clear survives an easier
                // one.
                flag |= kEntryCleared;
                if (record->battle.difficulty == kHardDifficulty) flag |= kEntryClearedHard;
                // Has to follow the cleared flags, so that the unlocks are evaluated with this
                // stage counted.
                EvaluateUnlocks(*record, -1, -1, -1, -1);
            }
            phase = caption.HasText() ? 20 : 22;
            break;
        case 20:
            // The queued captions one after another; the window empties itself as each is answered.
            if (caption.HasText()) {
                caption.Update(step);
                break;
            }
            phase = 22;
            break;
        case 21:
            if (popupActive == 0) phase = 22;
            break;
        case 22:
            CheckAchievements();
            phase = 23;
            saveStep = 0;
            break;
        case 23: {
            // Nothing is saved here for a free story battle unless the player is an online guest,
            // nor when the record is marked offline.
            const bool noSave = (record != nullptr && record->setup.gameMode == kGameModeFreeStory && onlineGuest == 0) ||
                                (record != nullptr && (record->OnlineFlags() & SOnlineFlags::kOffline) != 0);
            // RunSave isn't called when noSave holds; otherwise the phase is repeated until the
            // save has ended.
            if (noSave || RunSave(step)) phase = 24;
            break;
        }
        case 24:
            CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
            if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Close();
            if (fx != nullptr) fx->StartFadeOut();
            phase = 25;
            break;
        case 25:
            if (fx != nullptr && fx->IsSlotBusy(0)) break;
            LeaveByOrigin();
            // Phase 26 has no case, so nothing more is done and the replacement is requested just
            // once.
            phase = 26;
            break;
        default:
            break;
    }
}

// Picks the next state by where the session was started from. The menus are reached through the
// menu-load state, which gets the target menu's id as its argument; without a record the origin
// counts as story.
void CStateBattleResult::LeaveByOrigin() {
    const CProgressRecord* record = GetProgressRecord();
    const std::uint8_t origin = record != nullptr ? record->setup.playMode : kOriginStory;
    switch (origin) {
        case kOriginStory:
        case kOriginTopMenu:
            ReplaceWith(kMenuLoadId, kTopMenuId);
            break;
        case kOriginHub:
            // The hub is told the battle's outcome, but gets 0 from a guest or when there is no
            // record.
            ReplaceWith(kHubEntryId, onlineGuest != 0 || record == nullptr ? 0 : record->battle.outcome);
            break;
        case kOriginOnline:
            ReplaceWith(kMenuLoadId, kOnlineMenuId);
            break;
        default:
            ReplaceWith(kMenuLoadId, kMainMenuId);
            break;
    }
}

// Returns true when neither the result notice nor the message window has anything left to show. An
// offline battle with nothing to report passes on the first call; an online one shows the notice
// and then waits for the window to report that the session was left.
bool CStateBattleResult::RunResultNotices(float step) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    const CProgressRecord* record = GetProgressRecord();
    // The dialog takes no input while the message window is busy, so one press can't answer both.
    if (!window.IsBusy()) resultNotice.UpdateOk(step);
    if (noticeOpen != 0) {
        window.Update(step);
        // Only this answer ends the wait. A failure on the way is cleared, and the window goes on
        // being updated.
        if (window.answer == kAnswerLeft) {
            noticeOpen = 0;
        } else if (IsFailure(window.answer)) {
            window.answer = 0;
        }
    } else if (IsDialogOpen(resultNotice)) {
        window.Update(step);
        // As the notice closes, the session is left behind the message box.
        if (resultNotice.GetState() == CSystemDialog::kStateClosing) {
            noticeOpen = 1;
            window.Open(1, 0);
        }
    } else if (resultNoticeShown == 0) {
        // Latched before the choice below, so the notice is opened at most once.
        resultNoticeShown = 1;
        if (record != nullptr && IsOnlineBattle(*record)) {
            OpenNotice(resultNotice, kTextOnlineResult);
        } else if (IsOnlineMessagingOff() && window.answer == kStateFailed) {
            window.answer = 0;
            noticeOpen = 1;
            window.Open(1, 0);
        }
    }
    return noticeOpen == 0 && !IsDialogOpen(resultNotice);
}

void CStateBattleResult::RunOnlineExchange(float step) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    window.Update(step);
    // A lost session is raised as an error unless one is already pending, which keeps the first
    // error. The window has been updated above, so it sees the new error on its next update.
    if (GetOnlineSession() == nullptr && window.pendingError == 0)
        window.pendingError = CSystemMessageWindow::kErrorFlowFailed;
    AnswerOnlineExchange(window.answer);
}

// Handles the window's answer in a fixed order: failures, then the session being left, then
// waiting while the window is busy, then the next notice. The entry notice comes first, then a
// count notice if the two counts differ, then the window that leaves the session.
void CStateBattleResult::AnswerOnlineExchange(std::int32_t state) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    // A failure, or a notice the window refuses, ends the exchange behind the message box.
    const auto leave = [&window]() {
        window.answer = 0;
        window.Open(1, 0);
    };
    if (IsFailure(state)) {
        leave();
        return;
    }
    if (state == kAnswerLeft) {
        // An exchange that went through ends the pages; one that was broken off shows the end
        // notice of phase 14 first.
        phase = exchangeSent != 0 ? 15 : 14;
        return;
    }
    if (window.IsBusy()) return;
    if (exchangeStarted == 0) {
        exchangeStarted = 1;
        if (window.ShowEntryNotice(onlineEntry) == 0) leave();
        return;
    }
    if (state == kAnswerEntryNoticeDone) {
        const std::int32_t partner = PartnerEntryCount();
        // With 12 entries here and 15 at the partner the count notice is shown. With equal counts,
        // or with -1 because no valid count was received, control falls through and the exchange
        // is finished at once.
        if (partner >= 0 && partner != entryCount) {
            std::uint8_t data[12];
            // The message holds three words of four bytes: the own count, the partner's count and
            // the online entry.
            PutWord(data, entryCount);
            PutWord(data + 4, partner);
            PutWord(data + 8, onlineEntry);
            if (window.ShowEntryCountNotice(onlineEntry, partner, data) == 0) leave();
            return;
        }
    }
    if (state == kAnswerEntryNoticeDone || state == kAnswerCountNoticeDone) {
        window.Open(1, 0);
        // Marks the exchange as complete; the phase itself ends later, when the window answers
        // kAnswerLeft.
        exchangeSent = 1;
    }
}

// Returns true while a popup takes up the frame, including the frame in which it closes, so the
// phases go on one frame later.
bool CStateBattleResult::ServePopup(float step) {
    // Also takes over a popup that was opened through the shared latch and not by ShowHelpEntry.
    if (popupActive == 0 && PortraitPopupState[0] != 0) popupActive = 1;
    if (popupActive == 0) return false;
    CPortraitPlate* plate = GetPortraitPlate();
    // The plate's Update returns 2 when it is closed. A plate that is missing or was not created
    // counts as closed too, so the popup can't hold the phases for good.
    if (plate != nullptr && plate->created != 0 && plate->Update(step) != 2) return true;
    // Closed: the latches and the overlay requests start over.
    std::fill(std::begin(PortraitPopupState), std::end(PortraitPopupState), std::uint8_t{0});
    ClearOverlayRequests();
    popupActive = 0;
    return true;
}

// The connection notice comes first, then a help popup, then the phases. While one of the first
// two is up, the phases, the page and the bars stand still; the blink timer runs on.
std::int32_t CStateBattleResult::Update(float step) {
    blinkTimer += step;
    if (blinkTimer > static_cast<float>(kBlinkWrap)) blinkTimer = 0.0f;

    const bool onlineReset = OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
    // An online reset opens the notice once, and not at all when the state manager has already
    // been asked to reset.
    if (onlineReset && (GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) == 0 &&
        noticeShown == 0) {
        noticeShown = 1;
        OpenNotice(notice, kTextConnection);
    }
    if (IsDialogOpen(notice)) {
        notice.UpdateOk(step);
        return 0;
    }
    if (ServePopup(step)) return 0;

    RunPhase(step);
    if (CScreenTitleBar* bar = GetScreenTitleBar(); bar != nullptr) bar->Update(step);
    // These are the phases with pages, the exchange and its end notice, along with phase 21; in
    // the others the help bar isn't updated.
    if ((phase >= 5 && phase <= 14) || phase == 21) {
        if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Update(step);
    }
    return 0;
}

void CStateBattleResult::Draw() {
    DrawPicture(pictures[0], nullptr);
    DrawPicture(pictures[1], nullptr);
    DrawPicture(pictures[2], nullptr);
    // The frame breathes with the blink timer.
    const float wave = 0.5f + 0.5f * std::cos(blinkTimer * (6.2831853f / kBlinkPeriod));
    // The wave changes the alpha byte between 128 and 255 over white: timer 0 gives 255, 15 gives
    // 191 and 30 gives 128, so the frame dims to half but doesn't vanish.
    const std::uint32_t frameColour = 0x00FFFFFFu | (static_cast<std::uint32_t>(128.0f + 127.0f * wave) << 24);
    DrawPicture(pictures[3], &frameColour);
    if (IsDialogOpen(notice)) {
        notice.DrawOk();
        // With the connection notice open, the pages, bars and other dialogs are left out and only
        // the pictures stay behind it.
        return;
    }
    if (currentPage < kPageCount && pages[currentPage] != nullptr) pages[currentPage]->Draw(kPageLayer);
    if (CScreenTitleBar* bar = GetScreenTitleBar(); bar != nullptr) bar->Draw(kDrawLayer);
    titleFirst.Draw(kTitleX, kTitleY, nullptr, kDrawLayer);
    // The page title starts where the first image ends, so it follows that image's width.
    title.Draw(kTitleX + titleFirst.width, kTitleY, nullptr, kDrawLayer);
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Draw(9);
    if (CPortraitPlate* plate = GetPortraitPlate(); plate != nullptr && popupActive != 0) plate->Draw(9);
    if (caption.HasText()) caption.DrawText();
    resultNotice.DrawOk();
    endNotice.DrawOk();
    saveNotice.DrawOk();
    question.DrawYesNo();
    // The message window is drawn only in the steps of this state that run it: the leaving notice,
    // the online exchange and the busy notice of the automatic save.
    if (noticeOpen != 0 || phase == 13 || (phase == 23 && saveStep == kSaveBusyNotice))
        GetSystemMessageWindow().Draw(0);
}

void CStateBattleResult::PostDraw() {
    if (CEffectManager* effects = GetEffectManager(); effects != nullptr)
        effects->DrawLayer(CEffectManager::kScreenLayer);
}

// Called when a state pushed on top has ended. After the movie, the black left by phase 18 is
// faded back in and saveResult stays untouched; any other state is taken as the save-data state,
// and its first value becomes the answer step 5 reads.
void CStateBattleResult::Resume(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    const std::int32_t below = GetSceneStateManager().previousId;
    if (below == kMoviePresentationId) {
        if (CScreenFxManager* fx = Fx(); fx != nullptr) {
            fx->SetCovered();
            fx->StartFadeIn();
        }
        return;
    }
    saveResult = a;
}

void CStateBattleResult::Leave() {
    // The pages go before the sprite set and the pictures are released.
    DestroyPages();
    GetResultSpriteSet().Unload();
    ReleasePictures();
    GetTexturePreloadTable().Release();
    // Clears the whole flag word, so the network, second-player and summary flags don't carry
    // over; code that needs them has to run before this.
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr) record->battle.progressFlags = 0;
    if (CScreenTitleBar* bar = GetScreenTitleBar(); bar != nullptr) bar->Close();
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->Close();
    question.Close();
    notice.Close();
    resultNotice.Close();
    endNotice.Close();
    saveNotice.Close();
}
