/*
 * Turns progress into achievements and has a worker thread store them. Evaluation raises flags,
 * the flags become unlock calls, and each accepted unlock marks a pending entry that the worker
 * stores, pausing between stores. The store's answers set the shared words that gate the worker:
 * no store goes out before statistics have arrived or while another is in flight. A manager is
 * created, started, stopped and destroyed in that order, and stopping twice is harmless.
 */
#include "spine/achievement_manager.h"

#include "app/application.h"
#include "app/event_holder.h"
#include "app/game_object.h"
#include "app/game_singleton.h"
#include "spine/game_system_manager.h"
#include "app/named_thread.h"
#include "engine/core/dx9_simple_thread.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "flow/result_achievement_check.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_timer.h"

namespace {

// The position is the achievement's index everywhere: in the pending and unlocked arrays, in the
// flags and in the evaluation. Index 25, raised by the first coin, is sent as
// "eACH_GET_COIN_TYPE_01", so reordering the rows would unlock the wrong achievements.
constexpr const char* kAchievementIds[kAchievementCount] = {
    "eACH_CLEAR_MAIN_STORY_QUEST_01",
    "eACH_CLEAR_MAIN_STORY_QUEST_06",
    "eACH_CLEAR_MAIN_STORY_QUEST_10",
    "eACH_CLEAR_MAIN_STORY_QUEST_14",
    "eACH_CLEAR_MAIN_STORY_QUEST_18",
    "eACH_CLEAR_MAIN_STORY_MODE",
    "eACH_CLEAR_FREE_STORY_05_STAGE",
    "eACH_CLEAR_FREE_STORY_15_STAGE",
    "eACH_CLEAR_FREE_STORY_MODE",
    "eACH_CLEAR_FREE_STORY_SECRET_STAGE",
    "eACH_GET_EVALUATE_S",
    "eACH_COMPLETE_STORY_PANEL_ONE_PANEL",
    "eACH_COMPLETE_STORY_PANEL_ALL",
    "eACH_GALLERY_UNLOCK_PROGRESS_25_PERCENT",
    "eACH_GALLERY_UNLOCK_PROGRESS_COMPLETE",
    "eACH_PARTNER_STRIKE_FIRST_TIME",
    "eACH_OVER_DRIVE_FIRST_TIME",
    "eACH_HERO_POWER_FIRST_TIME",
    "eACH_PARTNER_CHANGE_FIRST_TIME",
    "eACH_BOND_LEVEL_01_CHARA_MAX",
    "eACH_BOND_LEVEL_20_CHARA_MAX",
    "eACH_GET_PORTRAIT_CARD_01",
    "eACH_GET_PORTRAIT_CARD_20",
    "eACH_GET_SKILL_01",
    "eACH_GET_SKILL_20",
    "eACH_GET_COIN_TYPE_01",
    "eACH_GET_COIN_TYPE_50",
    "eACH_GET_COIN_TYPE_100",
    "eACH_LIMIT_BREAK_FIRST_TIME",
    "eACH_UNLOCK_ALL_CHARA",
    "eACH_KILL_100000",
    "eACH_PARTNER_STRIKE_KILL_10000",
    "eACH_SP_KILL_10000",
    "eACH_KILL_300_IN_ONE_OVER_DRIVE",
    "eACH_KILL_1000_IN_ONE_BATTLE",
    "eACH_PARTNER_STRIKE_WITH_3_PARTNER",
    "eACH_PARTNER_STRIKE_20_TIME_IN_ONE_BATTLE",
    "eACH_HERO_POWER_100",
    "eACH_COMIC_SP_WITH_4_PARTNER",
    "eACH_PLATINUM",
};

constexpr std::int32_t kWorkerLevel = 2;
constexpr std::uint32_t kWorkerStackSize = 0x8000;
constexpr const char* kWorkerName = "CThread";
// While a statistics answer is awaited the worker looks again once a frame, so that its count of 3,600
// lasts the minute the start-up scene waits.
constexpr win32::DWORD kRequestPollMs = 16;
// Waitable timers count in units of 100 ns: 5,000 ms times 10,000 is 50,000,000 units, or five
// seconds.
constexpr win32::LONGLONG kStorePauseUnits = 5000LL * 10000LL;
constexpr win32::DWORD kStopPollMs = 1000;

CAchievementManager* g_manager = nullptr;

static_assert(CGameSystemManager::kAchievementFlagCount == kAchievementCount);

// The stage entries of the main story quests 1, 6, 10, 14 and 18 and of its last quest, achievements 0 to 5.
constexpr std::uint32_t kMainStoryQuests[6] = {0, 5, 9, 13, 17, 21};
constexpr std::uint8_t kStageCleared = 0x20;
constexpr std::uint8_t kBestGrade = 0;
constexpr std::int32_t kItemKindStory = 0;
constexpr std::int32_t kItemKindSecret = 1;
constexpr std::uint32_t kItemStateAvailable = 2;
constexpr std::uint32_t kCompletionQuarter = 25;
constexpr std::uint32_t kCompletionWhole = 100;
// This limit and the two below are compared with "greater than", so the achievement comes at one
// more: 99,999 defeats are not enough, 100,000 are.
constexpr std::uint32_t kEnemiesDefeatedAbove = 99999;
constexpr std::uint32_t kSpecialDefeatsAbove = 9999;
constexpr std::uint32_t kHeroPowerAbove = 99;

template <class T, std::size_t N, class Predicate>
std::uint32_t CountIf(const T (&entries)[N], Predicate predicate) {
    std::uint32_t count = 0;
    for (const T& entry : entries) count += predicate(entry) ? 1 : 0;
    return count;
}

}  // namespace

const char* GetAchievementId(std::int32_t index) {
    return index >= 0 && index < kAchievementCount ? kAchievementIds[index] : nullptr;
}

CAchievementManager::CAchievementManager(zuno::IMemoryAllocator* allocator)
    : owner(allocator),
      statsReceivedCallback(this, &CAchievementManager::OnStatsReceived),
      statsStoredCallback(this, &CAchievementManager::OnStatsStored),
      achievementStoredCallback(this, &CAchievementManager::OnAchievementStored) {
    store::StoreRegisterCallback(&statsReceivedCallback, store::SUserStatsReceived::kCallbackId);
    store::StoreRegisterCallback(&statsStoredCallback, store::SUserStatsStored::kCallbackId);
    store::StoreRegisterCallback(&achievementStoredCallback, store::SUserAchievementStored::kCallbackId);
    // Without the utilities interface appId stays 0, and the callbacks drop answers that carry
    // another id.
    if (store::IStoreUtils* utils = store::StoreUtils()) appId = utils->GetAppID();
}

bool CAchievementManager::CreateWorker() {
    outsideEvent = CreateEventHolder(owner, false);
    waitingEvent = CreateEventHolder(owner, false);
    wakeEvent = CreateEventHolder(owner, true);
    pauseTimer = win32::CreateWaitableTimerA(nullptr, win32::FALSE, nullptr);
    // Parts already made are kept on failure; Stop tests each one for null and releases it.
    if (outsideEvent == nullptr || waitingEvent == nullptr || wakeEvent == nullptr || pauseTimer == nullptr) {
        return false;
    }
    started = 0;
    for (std::atomic<std::uint8_t>& flag : pending) flag = 0;
    // Cleared before the thread exists, since a value left by an earlier worker would end Stop's
    // loop at once.
    AchievementWorkerFinished = 0;
    worker = CreateNamedThread(owner, this, &CAchievementManager::WorkerRoutine, kWorkerLevel, false,
                               kWorkerStackSize, kWorkerName);
    return worker != nullptr;
}

void CAchievementManager::Start() {
    if (worker == nullptr) return;
    // Set before the wake, so unlocks are already accepted when the worker begins to run.
    started = 1;
    worker->Wake();
}

std::int32_t CAchievementManager::Unlock(std::int32_t index) {
    // Only 40 pending flags exist: any other index is refused.
    if (started == 0 || index < 0 || index >= kAchievementCount) return 0;
    // This reflects the last statistics answer, so an achievement stored since then is still
    // queued again until a new answer arrives.
    if (unlocked[index] != 0) return 1;
    // The flag is set before the waiting event is tested, while the worker sets that event before
    // it looks for pending flags. Whichever comes second sees the other's write, so with no reset
    // requested an unlock is not missed.
    pending[index] = 1;
    if (waitingEvent->IsSet()) {
        waitingEvent->Reset();
        wakeEvent->Set();
    }
    return 0;
}

void CAchievementManager::Stop() {
    if (worker != nullptr) {
        worker->GetStopEvent()->Set();
        // One signal may not be enough, because the worker resets the wake event at the top of its
        // loop and can erase it. The signals are therefore repeated until the worker reports its
        // end.
        while (AchievementWorkerFinished == 0) {
            waitingEvent->Reset();
            wakeEvent->Set();
            // A worker never started must still run to its stop test.
            if (started == 0) {
                started = 1;
                worker->Wake();
            }
            // Waiting on the thread handle returns early if the thread exits within the second.
            win32::WaitForSingleObject(worker->GetThread()->GetHandle(), kStopPollMs);
        }
        worker->Destroy(owner);
        owner->Free(worker);
        worker = nullptr;
    }
    // Unlocks from now on find no worker to hand over to.
    started = 0;
    // The pointers are cleared as well, so the second Stop made when the manager is destroyed
    // finds nothing left to release.
    for (CEventHolder** event : {&outsideEvent, &waitingEvent, &wakeEvent}) {
        if (*event != nullptr) (*event)->Destroy(owner);
        *event = nullptr;
    }
    if (pauseTimer != nullptr) win32::CloseHandle(pauseTimer);
    pauseTimer = nullptr;
}

std::uint32_t CAchievementManager::WorkerRoutine(CNamedThread* thread, void* self) {
    auto* manager = static_cast<CAchievementManager*>(self);
    manager->workerResult = manager->RunWorker(thread);
    // Set after the result, so whoever sees this flag can read a finished workerResult.
    AchievementWorkerFinished = 1;
    return 0;
}

// On the worker thread.
std::int32_t CAchievementManager::RunWorker(CNamedThread* thread) {
    outsideEvent->Reset();
    // The first statistics request; its answer arrives in the main thread's pump.
    do {
        // At 16 ms a pass the limit of 3,600 takes about 57.6 seconds, or less when the start-up
        // scene counts too. Giving up still enters the store loop, where nothing is stored until
        // statistics arrive.
        if (++AchievementRequestCount >= kAchievementRequestLimit) {
            AchievementRequestCount = 0;
            break;
        }
        if (requestInFlight == 0 && !RequestStats()) {
            outsideEvent->Set();
            return -1;
        }
        // The wait on the stop event is also the poll delay: a timeout means another look, a
        // signal ends the worker.
        if (win32::WaitForSingleObject(thread->GetStopEvent()->Get(), kRequestPollMs) ==
            win32::WAIT_OBJECT_0) {
            outsideEvent->Set();
            return 0;
        }
    } while (requestInFlight != 0);

    outsideEvent->Set();
    for (;;) {
        // The wake event is reset before the worker announces that it waits. In the other order an
        // unlock could see the announcement and have its wake erased.
        wakeEvent->Reset();
        waitingEvent->Set();
        // Unlocks made while the worker was not waiting (the completion granted by the first answer among
        // them) woke nobody: they are taken up at once.
        if (GetApplication().resetRequest != 0 || !HasPending()) {
            win32::WaitForSingleObject(wakeEvent->Get(), win32::INFINITE);
        }
        waitingEvent->Reset();
        if (thread->IsStopRequested()) return 0;
        // A reset request ends the storing but leaves the pending flags set.
        while (GetApplication().resetRequest == 0) {
            if (thread->IsStopRequested()) return 0;
            // One achievement per round, whether or not it could be sent; one held back stays
            // pending for a later round. Three pending achievements take three rounds with two
            // pauses, about ten seconds, if each store is accepted and answered in time.
            StoreOnePending();
            if (!HasPending()) break;
            if (!PauseBetweenStores(thread)) return 0;
            // The outcome is not needed here: the next store depends on statistics having been
            // received once, not on this request.
            RequestStats();
        }
    }
}

bool CAchievementManager::RequestStats() {
    store::IStoreUserStats* stats = store::StoreUserStats();
    store::IStoreUser* user = store::StoreUser();
    if (stats == nullptr || user == nullptr || !user->IsLoggedOn()) return false;
    // Set before the call, because the answer arrives on the main thread and could clear the word
    // first; setting it afterwards would leave it at 1 with no answer to come.
    requestInFlight = 1;
    if (stats->RequestCurrentStats()) return true;
    // No answer will come for a request that was not sent.
    requestInFlight = 0;
    return false;
}

void CAchievementManager::StoreOnePending() {
    std::int32_t index = 0;
    while (index < kAchievementCount && pending[index] == 0) ++index;
    // The lowest pending index goes first. When a store is still in flight or no statistics have
    // arrived, the flag stays set and the worker tries again after its pause.
    if (index == kAchievementCount || storeInFlight != 0 || statsReceived == 0) return;
    store::IStoreUserStats* stats = store::StoreUserStats();
    if (stats == nullptr) return;
    storeInFlight = 1;
    stats->SetAchievement(kAchievementIds[index]);
    if (stats->StoreStats()) {
        // Cleared as soon as the store accepts the request, without waiting for the answer.
        pending[index] = 0;
    } else {
        // No answer will come to free the next store.
        storeInFlight = 0;
    }
}

bool CAchievementManager::HasPending() const {
    for (const std::atomic<std::uint8_t>& flag : pending) {
        if (flag != 0) return true;
    }
    return false;
}

bool CAchievementManager::PauseBetweenStores(CNamedThread* thread) {
    win32::LARGE_INTEGER due = {};
    // A negative due time is relative to now; a positive one would be an absolute date.
    due.QuadPart = -kStorePauseUnits;
    win32::SetWaitableTimer(pauseTimer, &due, 0, nullptr, nullptr, win32::FALSE);
    // The stop event comes first because the lowest signalled index is reported, so a stop wins
    // over a timer that ends at the same moment.
    const win32::HANDLE objects[2] = {thread->GetStopEvent()->Get(), pauseTimer};
    return win32::WaitForMultipleObjects(2, objects, win32::FALSE, win32::INFINITE) != win32::WAIT_OBJECT_0;
}

void CAchievementManager::OnStatsReceived(store::SUserStatsReceived* result) {
    if (result->gameId != appId) return;
    // A failed answer leaves the earlier unlocked states as they were.
    if (result->result == store::kResultOK) {
        statsReceived = 1;
        store::IStoreUserStats* stats = store::StoreUserStats();
        for (std::int32_t index = 0; index < kAchievementCount; ++index) {
            // Starts as false, so an achievement counts as locked when the store gives no state
            // for it.
            bool achieved = false;
            if (stats != nullptr) stats->GetAchievement(kAchievementIds[index], &achieved);
            unlocked[index] = achieved ? 1 : 0;
        }
        if (unlocked[kCompletionAchievement] != 0) {
            completionUnlocked = 1;
        } else {
            bool allOthers = true;
            // Stops short of the completion achievement, which would otherwise have to be unlocked
            // before it could be granted.
            for (std::int32_t index = 0; index < kCompletionAchievement; ++index) {
                allOthers = allOthers && unlocked[index] != 0;
            }
            if (allOthers) Unlock(kCompletionAchievement);
        }
    }
    // Cleared last, and for failed answers too: the worker leaves its first wait on this word and
    // must then find the statistics word and any completion unlock already in place.
    requestInFlight = 0;
}

void CAchievementManager::OnStatsStored(store::SUserStatsStored* result) {
    // Another application's answer must not free this one's store.
    if (result->gameId != appId) return;
    storeInFlight = 0;
}

void CAchievementManager::OnAchievementStored(store::SUserAchievementStored* result) {
    if (result->gameId != appId) return;
    // Either of the two store answers frees the next store.
    storeInFlight = 0;
    // A fresh answer lets the statistics callback grant the completion achievement.
    if (completionUnlocked == 0) RequestStats();
}

int CreateAchievementManager(zuno::IMemoryAllocator* allocator) {
    // A second call keeps the existing manager and ignores its allocator.
    if (g_manager != nullptr) return 1;
    g_manager = NewGameObject<CAchievementManager>(allocator, allocator);
    if (g_manager == nullptr) return 0;
    if (g_manager->CreateWorker()) return 1;
    // Releases whatever CreateWorker managed to make, so a later call can try again.
    DestroyAchievementManager();
    return 0;
}

CAchievementManager* GetAchievementManager() {
    return g_manager;
}

void StopAchievementManager() {
    if (g_manager == nullptr) return;
    g_manager->Stop();
}

void DestroyAchievementManager() {
    ReleaseGameSingleton<CAchievementManager>(g_manager, [](CAchievementManager* manager) {
        manager->Stop();
    });
}

void UnlockAchievementFlags(const std::uint8_t (&flags)[kAchievementCount]) {
    if (g_manager == nullptr) return;
    for (std::int32_t index = 0; index < kAchievementCount; ++index) {
        // The flags are not cleared here, so one that Unlock refused before Start is offered again
        // on the next call.
        if (flags[index] != 0 && g_manager->unlocked[index] == 0) g_manager->Unlock(index);
    }
}

void EvaluateProgressAchievements() {
    CGameSystemManager* systems = GetGameSystemManager();
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (systems == nullptr || record == nullptr || database == nullptr) return;
    std::uint8_t(&flags)[kAchievementCount] = systems->achievementFlags;
    // Only ever sets a flag: a condition that no longer holds takes nothing back, and flags set
    // elsewhere survive.
    const auto raise = [&flags](std::int32_t index, bool condition) {
        if (condition) flags[index] = 1;
    };

    const auto& stages = record->contentFlags.stageEntries;
    // The loop index is the achievement and the table gives its stage: i = 1 looks at stage entry
    // 5, and a first byte of 0x21 has the cleared bit 0x20, so achievement 1 is raised.
    for (std::int32_t i = 0; i < 6; ++i) raise(i, (stages[kMainStoryQuests[i]][0] & kStageCleared) != 0);

    std::uint32_t itemsCleared = 0;
    for (std::uint32_t item = 0; item < CProfileRecord::kBaseItemCount; ++item) {
        itemsCleared += record->profile.items[item].cleared != 0 ? 1 : 0;
    }
    // The thresholds build on each other: 15 cleared items raise both achievements, 5 to 14 only
    // the first.
    raise(6, itemsCleared >= 5);
    raise(7, itemsCleared >= 15);
    const std::uint32_t selected = record->profile.Current().selectedItem;
    // The selection indexes the item rows, so a value past them skips both achievements.
    if (selected < CParamDatabase::kItemRowCount) {
        const std::int32_t kind = database->itemRows[selected].kind;
        raise(8, kind == kItemKindStory && record->profile.GetItemState(selected) == kItemStateAvailable);
        raise(9, kind == kItemKindSecret);
    }

    bool bestGradeClear = false;
    for (std::uint32_t stage = 0; stage < kStageRowCount; ++stage) {
        // The best grade is 0, which is also what an empty entry holds, so the cleared bit must be
        // tested with it.
        bestGradeClear =
            bestGradeClear || ((stages[stage][0] & kStageCleared) != 0 && stages[stage][1] == kBestGrade);
    }
    raise(10, bestGradeClear);
    const std::uint32_t completion = ComputeCompletionPercent(*record);
    raise(13, completion >= kCompletionQuarter);
    raise(14, completion == kCompletionWhole);

    const CCollectionArea& collections = record->collections;
    // An entry counts once if its obtained value is not 0, however large that value is.
    const std::uint32_t coins =
        CountIf(collections.items, [](const SCollectionItem& item) { return item.obtained != 0; });
    raise(25, coins >= 1);
    raise(26, coins >= 50);
    raise(27, coins >= 100);

    bool limitBroken = false;
    for (const CCharacterProgress& character : record->characters) {
        // One character with all slots maxed is enough.
        limitBroken = limitBroken || character.AreAllSlotsMaxed() != 0;
    }
    raise(28, limitBroken);
    // This check works on the same flags, so it has to run before they are handed over at the end.
    CResultAchievementCheck::EvaluateRecordRows(*record, *database, flags);

    const SProgressCounters& counters = record->counters;
    raise(30, counters.enemiesDefeated > kEnemiesDefeatedAbove);
    raise(31, counters.battleCounterTotals[0] > kSpecialDefeatsAbove);
    raise(32, counters.battleCounterTotals[1] > kSpecialDefeatsAbove);
    raise(37, counters.battleCounterTotals2[1] > kHeroPowerAbove);

    UnlockAchievementFlags(flags);
}
