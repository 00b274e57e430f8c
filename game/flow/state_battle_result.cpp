/*
 * Runs the screens after a battle, from the first result page to the choice of the next scene.
 * Start copies the record's progress into two snapshots and builds the pages; Update then advances
 * one numbered phase at a time, and a phase that opens a page hands over to one that polls it
 * until it finishes. Results are applied to the record only after the pages; on a win the clear
 * flags and achievements follow, and saving comes after them. The movie and the save screen are
 * pushed on top of this state and report back through Resume. Leave clears the battle's progress
 * flags, so work that reads them must come earlier.
 */
#include "game/flow/state_battle_result.h"

#include <algorithm>
#include <cstring>

#include "app/spine/achievement_manager.h"
#include "app/spine/game_system_manager.h"
#include "app/spine/save_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/flow/result_achievement_check.h"
#include "game/flow/scene_state_manager.h"
#include "game/flow/state_save_data.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/widgets/loading_indicator.h"

namespace {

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
// Upper bound for a stage entry that can be marked: phase 19 indexes the flag table only below
// 499.
constexpr std::uint16_t kNoEntry = 499;
// Bits OR-ed into an entry's first flag byte. A win at difficulty 3 sets both, 0x20 | 0x40 = 0x60;
// other wins set 0x20 alone.
constexpr std::uint8_t kEntryCleared = 0x20;
constexpr std::uint8_t kEntryClearedHard = 0x40;
constexpr std::uint8_t kHardDifficulty = 3;
// The retry question: the dialog text of a save that did not happen; "yes" goes on without saving.
constexpr std::uint32_t kRetryText = 8;
constexpr std::int32_t kSaveRetry = 2;
// Titles: cells of sheet 1 of the UI atlas.
constexpr std::int32_t kTitleSheet = 1;
constexpr std::int32_t kTitleRewards = 49;
constexpr std::int32_t kTitleSummary = 50;
constexpr std::int32_t kTitleObtained = 51;
constexpr std::int32_t kTitleCompletion = 52;
constexpr std::int32_t kTitleEntries = 53;
constexpr std::int32_t kTitleClosing = 55;
constexpr std::int32_t kTitleOnline = 58;
// From this count of flagged entries on, phase 10 no longer waits for its page.
constexpr std::int32_t kAllEntriesCounted = 64;
// The session's origin: the main menu's choice byte.
constexpr std::uint8_t kOriginStory = 0;
constexpr std::uint8_t kOriginTopMenu = 1;
constexpr std::uint8_t kOriginHub = 2;
constexpr std::uint8_t kOriginOnline = 6;

// Can be null; the users here test it and carry on without the fade.
CScreenFxManager* Fx() {
    return GetScreenFxManager();
}

// The request names the target state and the commit carries its arguments, so the two calls belong
// together in this order. Only the first argument is used for a replacement here.
void ReplaceWith(std::int32_t id, std::int32_t a) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(id);
    manager.CommitTransition(a, 0, 0, 0);
}

bool IsOnlineBattle(const CProgressRecord& record) {
    return (record.battle.progressFlags & kProgressFlagNetwork) != 0;
}

// Some cell of the 30 nine-flag groups became obtained between the two snapshots.
bool AnyGroupFlagObtained(const SResultSnapshot& before, const SResultSnapshot& after) {
    for (std::uint32_t group = 0; group < kConditionGroupCount; ++group) {
        for (std::uint32_t cell = 0; cell < kConditionGroupFlags; ++cell) {
            // Only a change from unavailable to available counts, so content the player already
            // had does not open the obtained page.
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
}

CStateBattleResult::~CStateBattleResult() {
    question.Close();
    // Leave destroys the same pages, so Destroy has to accept a page that was already destroyed.
    for (CMenuPageScreen& page : pages) page.Destroy();
}

std::int32_t CStateBattleResult::PortraitFileOf(std::int32_t portrait) {
    // Numbers above 36 are moved down by 27 and share files with lower ones: 37 becomes 10 and 40
    // becomes 13, while 36 stays 36.
    const std::int32_t number = portrait > kPortraitLowered ? portrait - kPortraitShift : portrait;
    // The result must lie between kPortraitBase and the file before kBackdropFile; anything else
    // gives kNoPicture instead of a neighbouring picture.
    if (number < 0 || kPortraitBase + number >= kBackdropFile) return kNoPicture;
    return kPortraitBase + number;
}

// Offline the index comes back unchanged. In an online battle index 0 becomes the low bit of the
// run's local-player word, so 0 or 1, and any other index becomes 2.
std::int32_t CStateBattleResult::ResolvePlayerIndex(std::int32_t i) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || !IsOnlineBattle(*record)) return i;
    return i != 0 ? 2 : static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer) & 1);
}

// Evaluate fills the manager's achievement flags from the record, and the unlock call then works
// from those flags, so the order matters. Without a manager, record or database nothing is
// evaluated. Phase 22 calls this, which a lost battle jumps over.
void CStateBattleResult::CheckAchievements() {
    CGameSystemManager* systems = GetGameSystemManager();
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (systems == nullptr || record == nullptr || database == nullptr) return;
    CResultAchievementCheck::Evaluate(*record, *database, systems->achievementFlags);
    UnlockAchievementFlags(systems->achievementFlags);
}

// Copies both players' characters and the shared collection data out of the record. The pages can
// then compare the state before and after while the record itself stays as it is. `won` must be
// set before a call that asks for experience.
void CStateBattleResult::TakeSnapshot(SResultSnapshot& snapshot, bool withExperience) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    CBattleProgress& battle = record->battle;
    for (std::uint32_t player = 0; player < 2; ++player) {
        // Cleared first, so an inactive player or one without a character record is left marked as
        // not taken, and old data in that slot is not mistaken for new.
        snapshot.taken[player] = false;
        if (!battle.IsPlayerActive(player)) continue;
        const CCharacterProgress* character = record->GetCharacterRecordOfEntry(battle.setup.entryRows[player]);
        if (character == nullptr) continue;
        snapshot.characters[player].CopyFrom(*character);
        snapshot.taken[player] = true;
        // The reward goes into the snapshot's character, not the record's, and only after a win.
        if (withExperience && won != 0)
            snapshot.characters[player].AddExperience(battle.ComputeExperienceReward(player));
    }
    snapshot.collections = record->collections;
    // The size comes from the destination array, so the record's table must have at least the same
    // layout and size.
    std::memcpy(snapshot.conditionGroups, record->contentFlags.conditionGroups, sizeof(snapshot.conditionGroups));
}

void CStateBattleResult::Start() {
    phase = 0;
    blinkTimer = 0.0f;
    // kPageCount stands for no open page: Draw then skips the pages and RunPage reports
    // completion.
    currentPage = kPageCount;
    CProgressRecord* record = GetProgressRecord();
    if (record != nullptr) {
        record->requests.eventReturn = 0;
        CBattleProgress& battle = record->battle;
        // Needed before the snapshots below, because the second one adds experience only when this
        // is 1.
        won = battle.outcome == CBattleProgress::kWon ? 1 : 0;
        onlineEntry = IsOnlineBattle(*record) && IsOnlinePlay() ? kOnlineEntry : kNoOnlineEntry;

        // Slot 0 holds the backdrop, slots 1 and 2 the portraits of players 0 and 1, and slot 3
        // the frame. A player skipped in the loop leaves the slot as it was.
        pictureFiles[0] = kBackdropFile;
        for (std::uint32_t player = 0; player < 2; ++player) {
            if (player == 1 && (battle.progressFlags & kProgressFlagSecondPlayer) == 0) continue;
            const CCharacterProgress* character = record->GetCharacterRecordOfEntry(battle.setup.entryRows[player]);
            if (character == nullptr) continue;
            // The portrait number is the character's position in the record's array, found by
            // pointer subtraction, so the pointer must point into that array.
            pictureFiles[1 + player] = PortraitFileOf(static_cast<std::int32_t>(character - record->characters));
        }
        pictureFiles[3] = kFrameFile;

        // Taken ahead of RecordItemResult, so whatever that call changes in the copied data shows
        // up only in `after`.
        TakeSnapshot(before, false);
        if (record->setup.gameMode == kGameModeFreeStory) {
            // In this mode a player counts as a guest when play is online and kPlayersCommitted is
            // not set. A guest does not record the item result, and phase 23 later lets only the
            // guest save.
            onlineGuest = IsOnlinePlay() && (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) == 0 ? 1 : 0;
            if (onlineGuest == 0) record->profile.RecordItemResult();
        }
        TakeSnapshot(after, true);
        // 0 only for stage entry 21 in game mode 1, the one case in which phase 17 turns to the
        // movie.
        skipMovie = record->setup.gameMode == 1 && record->setup.stageEntry == kLastStoryEntry ? 0 : 1;
        modeZero = record->setup.gameMode == kGameModeStory ? 1 : 0;
    }
    for (CMenuPageScreen& page : pages) page.Create();
    if (CScreenFxManager* fx = Fx(); fx != nullptr) fx->ClearFade();
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    // Comes last, after the pages are created and the fade is cleared, so the loading screen
    // covers that work.
    GetSceneStateManager().EndLoadingScreen();
}

// Enters the page with five zero parameters and makes it current. The page number is not checked,
// so it must be below kPageCount. The phase that follows polls it with RunPage.
void CStateBattleResult::OpenPage(std::int32_t page, std::int32_t titleCell) {
    const std::int32_t params[5] = {};
    pages[page].OnEnter(params);
    title.SetAtlasCell(kTitleSheet, titleCell);
    currentPage = page;
    pageFirstFrame = true;
}

// Answers true once the page is finished, and also when none is open, so a phase cannot hang on a
// missing page. Finishing resets currentPage, which stops the page from being updated or drawn
// again.
bool CStateBattleResult::RunPage(float step) {
    if (currentPage >= kPageCount) return true;
    pageFirstFrame = false;
    if (pages[currentPage].Update(step) == 0) return false;
    currentPage = kPageCount;
    return true;
}

void CStateBattleResult::PushSaveData(std::int32_t kind) {
    // Cleared before the push so that an answer from an earlier save cannot be taken for the new
    // one. Resume stores the new answer.
    saveResult = kSaveResultNone;
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestPush(kSaveDataId);
    manager.CommitTransition(kind, 0, 0, 0);
}

// Runs one save step per call and answers true once saveStep reaches kSaveDone, which must
// therefore stay above 6, the highest working step. A bound save manager takes the automatic save
// (0, then 6); otherwise the save-data state is pushed (1, then 5). Callers set saveStep to 0
// before the first call.
bool CStateBattleResult::RunSave(float step) {
    CProgressRecord* record = GetProgressRecord();
    CSaveManager* saves = GetSaveManager();
    switch (saveStep) {
        case 0:
            if (saves != nullptr && saves->IsBound() != 0) {
                LoadingIndicatorFrameCount = 0;
                LoadingIndicatorScrollCount = 0;
                if (record != nullptr) record->snapshot.captureOnNextSave = 0;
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
                // Choice 0 ends the save steps; the other choice goes back to step 1 and pushes
                // the save-data state again.
                saveStep = goOn ? kSaveDone : 1;
            }
            break;
        case 5:
            if (saveResult == CStateSaveData::kResultSaved) {
                saveStep = kSaveDone;
            } else if (saveResult == CStateSaveData::kResultNoSpace) {
                // The save-data state shows the failure; then the save is tried again.
                PushSaveData(kSaveRetry);
                saveStep = 1;
            } else {
                // An answer that is neither saved nor out of space, including none at all, leads
                // to the retry question.
                saveStep = 3;
            }
            break;
        case 6: {
            std::int32_t result = 0;
            // 0 means the automatic save is still working, so the step stays at 6 and polls again
            // next frame.
            if (PollAutoSave(&result) == 0) break;
            if (result == 2) {
                PushSaveData(kSaveRetry);
                saveStep = 1;
            } else {
                saveStep = kSaveDone;
            }
            break;
        }
        default:
            break;
    }
    return saveStep >= kSaveDone;
}

// Handles one phase per frame. A `break` that leaves `phase` untouched is a wait: the same case
// runs again next frame. Wins pass through the rewards, unlock and achievement phases; losses show
// the summary and go on to saving.
void CStateBattleResult::RunPhase(float step) {
    CProgressRecord* record = GetProgressRecord();
    CScreenFxManager* fx = Fx();
    switch (phase) {
        case 0:
            phase = 1;
            break;
        case 1:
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
                // Covering the screen first gives the fade-in a covered picture to start from.
                fx->SetCovered();
                fx->StartFadeIn();
            }
            if (won != 0) {
                CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
                // Music that is already playing this track is left alone, so it does not restart.
                if (music.GetCurrentTrack() != kResultMusic) music.PlayImmediate(kResultMusic, 0);
            }
            phase = 4;
            break;
        case 4:
            if (won != 0) {
                OpenPage(kPageRewards, kTitleRewards);
                phase = 5;
            } else {
                OpenPage(kPageSummary, kTitleSummary);
                phase = 6;
            }
            break;
        case 5:
            if (!RunPage(step)) break;
            // The title changes even when the flag below ends the pages here without opening the
            // summary.
            title.SetAtlasCell(kTitleSheet, kTitleSummary);
            if (record != nullptr && (record->battle.progressFlags & kBattleFlagSummaryOnly) != 0) {
                phase = 15;
            } else {
                OpenPage(kPageSummary, kTitleSummary);
                phase = 6;
            }
            break;
        case 6:
            if (!RunPage(step)) break;
            if (won == 0) {
                phase = 15;
            } else if (AnyGroupFlagObtained(before, after)) {
                OpenPage(kPageObtained, kTitleObtained);
                phase = 7;
            } else {
                OpenPage(kPageEntries, kTitleObtained);
                phase = 8;
            }
            break;
        case 7:
            if (!RunPage(step)) break;
            OpenPage(kPageEntries, kTitleObtained);
            phase = 8;
            break;
        case 8:
            if (!RunPage(step)) break;
            // Phase 10 decides by this count whether it has to wait for its page.
            entryCount = static_cast<std::int32_t>(CountFlaggedEntries());
            OpenPage(kPageCompletion, kTitleCompletion);
            phase = 9;
            break;
        case 9:
            if (!RunPage(step)) break;
            OpenPage(kPageNextEntries, kTitleEntries);
            phase = 10;
            break;
        case 10:
            // With 63 flagged entries the page is run until it finishes; with 64 the test stops at
            // the count and the closing page opens at once.
            if (entryCount < kAllEntriesCounted && !RunPage(step)) break;
            entryCount = static_cast<std::int32_t>(CountFlaggedEntries());
            OpenPage(kPageClosing, kTitleClosing);
            phase = 11;
            break;
        case 11:
            if (!RunPage(step)) break;
            if (onlineEntry == kNoOnlineEntry) {
                phase = 15;
            } else {
                OpenPage(kPageOnline, kTitleOnline);
                phase = 12;
            }
            break;
        case 12:
            // The online exchange of entry counts is not built: the online page ends the pages.
            if (!RunPage(step)) break;
            phase = 15;
            break;
        case 15:
            phase = 16;
            break;
        case 16:
            // This case changes the phase on both paths, so the results are applied once per run.
            // It comes before the save so that the saved record includes them.
            if (record != nullptr) record->battle.ApplyBattleResults();
            if (won != 0) {
                phase = 17;
            } else {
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
            // Waits for the fade-out to finish before the movie is pushed; Resume fades back in
            // afterwards.
            if (fx != nullptr && fx->IsSlotBusy(0)) break;
            {
                CSceneStateManager& manager = GetSceneStateManager();
                manager.RequestPush(kMoviePresentationId);
                manager.CommitTransition(skipMovie, 0, 0, 0);
            }
            phase = 19;
            break;
        case 19:
            if (record != nullptr && record->setup.stageEntry < kNoEntry) {
                std::uint8_t& flag = record->contentFlags.stageEntries[record->setup.stageEntry][0];
                flag |= kEntryCleared;
                if (record->battle.difficulty == kHardDifficulty) flag |= kEntryClearedHard;
                // Called after the clear flags are set, so the evaluation sees this win.
                EvaluateUnlocks(*record, -1, -1, -1, -1);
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
            // Free story is not saved here unless the player is an online guest, and nothing is
            // saved while the offline flag is set. In both cases the phase moves on at once.
            const bool noSave = (record != nullptr && record->setup.gameMode == kGameModeFreeStory && onlineGuest == 0) ||
                                (record != nullptr && (record->OnlineFlags() & SOnlineFlags::kOffline) != 0);
            if (noSave || RunSave(step)) phase = 24;
            break;
        }
        case 24:
            CSoundSystem::GetBgmPlayer().Stop(kMusicStopMs);
            if (fx != nullptr) fx->StartFadeOut();
            phase = 25;
            break;
        case 25:
            // The scene is replaced only when the fade-out is over. Phase 26 has no case, so the
            // replacement is requested once.
            if (fx != nullptr && fx->IsSlotBusy(0)) break;
            LeaveByOrigin();
            phase = 26;
            break;
        default:
            break;
    }
}

// Picks the next scene from the play mode the session started in. Most origins go through the menu
// loader with the wanted menu as argument; the hub is entered directly and gets the battle's
// outcome, or 0 for a guest. Without a record the origin counts as story.
void CStateBattleResult::LeaveByOrigin() {
    const CProgressRecord* record = GetProgressRecord();
    const std::uint8_t origin = record != nullptr ? record->setup.playMode : kOriginStory;
    switch (origin) {
        case kOriginStory:
        case kOriginTopMenu:
            ReplaceWith(kMenuLoadId, kTopMenuId);
            break;
        case kOriginHub:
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

std::int32_t CStateBattleResult::Update(float step) {
    blinkTimer += step;
    // Starting over from 0 keeps the float from growing until small steps are lost to rounding.
    if (blinkTimer > 7200.0f) blinkTimer = 0.0f;
    // An open popup holds the phases, and with them the page and save updates; only the blink
    // timer goes on.
    if (popupActive != 0) return 0;
    RunPhase(step);
    return 0;
}

void CStateBattleResult::Draw() {
    if (currentPage < kPageCount) pages[currentPage].Draw();
    question.DrawYesNo();
}

// Called when a pushed state gives control back. After the movie only the fade-in is started and
// `a` is ignored, so it cannot pass for a save answer; otherwise `a` is the result that save step
// 5 reads.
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
    for (CMenuPageScreen& page : pages) page.Destroy();
    // From here on IsOnlineBattle answers false for this record, so ResolvePlayerIndex returns its
    // input.
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr) record->battle.progressFlags = 0;
    question.Close();
}
