/*
 * Runs the achievement manager against the local store client. Its worker thread asks for
 * statistics, then stores pending unlocks one by one with a pause between, while the store's
 * answers arrive only when a test calls RunPlatformCallbacks. The tests therefore bring the worker
 * to a known wait, on its wake event or its pause timer, before they read the fields both threads
 * share. Two table tests near the end leave the worker unstarted and send the requests themselves,
 * to check how answers are handled.
 */
#include "spine/achievement_manager.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/event_holder.h"
#include "app/named_thread.h"
#include "app/platform_client.h"
#include "engine/core/dx9_simple_thread.h"
#include "tests/support/engine_fixture.h"
#include "game/seams/seam_log.h"
#include "platform/store/store_achievement_file.h"
#include "platform/store/store_client.h"
#include "platform/store/store_control.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"

namespace {

// Upper limit for the waits on the worker. It is spent in full only when something has gone wrong,
// so a passing test does not pay for it.
constexpr win32::DWORD kBound = 10000;
constexpr win32::DWORD kPumpWaitMs = 5;
// Works out to 50,000,000 clock units. One step must cover the worker's whole pause, or EndPause
// would leave it waiting on a clock that nobody else moves.
constexpr win32::LONGLONG kPauseUnits = 5000LL * 10000LL;

using Names = std::set<std::string>;

class AchievementManagerTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        store::ResetStoreForTest();
        // Unlocked names persist in this file, so one left by an earlier run would be reported as
        // already unlocked.
        std::filesystem::remove(store::GetStoreAchievementsPath());
        ::setenv("VARNHOLT_STORE", "1", 1);
        // The worker's pause between stores runs on this clock and moves only when a test steps it.
        win32::InstallFakeClock(0);
        AchievementRequestCount = 0;
        // Taken before any client or manager exists, so TearDown can demand exactly this figure
        // once both are gone.
        bytesBefore = Heap()->BytesInUse();
    }
    void TearDown() override {
        // The manager goes first because its worker uses the client, and destroying it joins that
        // worker. Some tests have already destroyed it, so this call must also do with no manager.
        DestroyAchievementManager();
        ReleasePlatformConnection();
        EXPECT_EQ(Heap()->BytesInUse(), bytesBefore);
        store::ResetStoreForTest();
        ::unsetenv("VARNHOLT_STORE");
        // Comes after the worker is joined, since its pause timer runs on this clock.
        win32::RemoveFakeClock();
        TakeSeamCalls();
        CEngineFixture::TearDown();
    }

    // The client for the run (when connect is set) and the manager with its worker not started.
    CAchievementManager* Create(bool connect = true) {
        if (connect) {
            EXPECT_TRUE(StartPlatformConnection(Heap()));
        }
        EXPECT_EQ(CreateAchievementManager(Heap()), 1);
        return GetAchievementManager();
    }

    // Call it before the statistics are requested, so that the answer reports the achievement as
    // unlocked. As in the other void helpers, a failed ASSERT leaves only the helper; the test
    // itself runs on.
    static void PreUnlock(std::int32_t index) {
        ASSERT_TRUE(store::PreUnlockStoreAchievement(GetAchievementId(index)));
    }

    // Starts the worker and answers its first statistics request. The callbacks are pumped as the frame loop
    // does, but only until that answer is in: the worker goes on to store at once, and a later pump would
    // also deliver the store's answer that the tests take step by step.
    static void StartAndAnswer(CAchievementManager* manager) {
        manager->Start();
        bool answered = false;
        // Each round counts as 5 ms even if the event ends its wait early, so the loop gives up
        // after at most 2000 rounds.
        for (win32::DWORD waited = 0; !answered && waited < kBound; waited += kPumpWaitMs) {
            // The flag must be seen set before pumping, because its return to 0 is what marks the
            // answer. A failed answer clears it too, so "answered" does not mean that statistics
            // were received.
            if (manager->requestInFlight.load() != 0) {
                RunPlatformCallbacks();
                answered = manager->requestInFlight.load() == 0;
            }
            if (!answered) win32::WaitForSingleObject(manager->outsideEvent->Get(), kPumpWaitMs);
        }
        ASSERT_TRUE(answered);
        ASSERT_EQ(win32::WaitForSingleObject(manager->outsideEvent->Get(), kBound), win32::WAIT_OBJECT_0);
    }

    // True once a thread blocks on the wake event, which means the worker has finished what it
    // could do and its fields are at rest.
    static bool WorkerWaitsForWork(const CAchievementManager* manager) {
        return win32::WaitForWaitersForTest(manager->wakeEvent->Get(), 1, kBound) != win32::FALSE;
    }

    // Lets the pause that follows a store run out.
    static void EndPause(const CAchievementManager* manager) {
        // The worker must already be waiting on the timer; a clock step made before the pause
        // began would not shorten it.
        ASSERT_TRUE(win32::WaitForWaitersForTest(manager->pauseTimer, 1, kBound));
        win32::AdvanceFakeClock(kPauseUnits);
    }

    // A thread's handle becomes signalled when the thread ends. This does not join the worker, so
    // the manager must still be destroyed afterwards.
    static bool WorkerEnded(const CAchievementManager* manager) {
        return win32::WaitForSingleObject(manager->worker->GetThread()->GetHandle(), kBound) ==
               win32::WAIT_OBJECT_0;
    }

    // Reads the store's file instead of the manager's fields, so it shows what was really stored.
    // As a set, it says nothing about order.
    static Names Stored() {
        Names names;
        store::CAchievementFile(store::GetStoreAchievementsPath()).Read(&names);
        return names;
    }

    static Names NamesOf(std::initializer_list<std::int32_t> indexes) {
        Names names;
        for (std::int32_t index : indexes) names.insert(GetAchievementId(index));
        return names;
    }

    std::int32_t bytesBefore = 0;
};

TEST_F(AchievementManagerTest, TheTableHoldsFortyIdentifiers) {
    EXPECT_STREQ(GetAchievementId(0), "eACH_CLEAR_MAIN_STORY_QUEST_01");
    EXPECT_STREQ(GetAchievementId(20), "eACH_BOND_LEVEL_20_CHARA_MAX");
    EXPECT_STREQ(GetAchievementId(kCompletionAchievement), "eACH_PLATINUM");
    for (std::int32_t index = 0; index < kAchievementCount; ++index) {
        EXPECT_TRUE(store::IsValidAchievementName(GetAchievementId(index))) << index;
    }
    // One below the first index and one past the last both give null, not a neighbouring entry.
    EXPECT_EQ(GetAchievementId(-1), nullptr);
    EXPECT_EQ(GetAchievementId(kAchievementCount), nullptr);
}

TEST_F(AchievementManagerTest, CreationMakesTheWorkerWithoutStartingItAndUnlocksWaitForTheStart) {
    CAchievementManager* manager = Create();
    ASSERT_NE(manager, nullptr);
    // A second creation also reports 1 but keeps the existing manager, as the unchanged pointer
    // below shows.
    EXPECT_EQ(CreateAchievementManager(Heap()), 1);
    EXPECT_EQ(GetAchievementManager(), manager);
    EXPECT_EQ(manager->appId, store::kLocalAppId);
    ASSERT_NE(manager->worker, nullptr);
    EXPECT_EQ(manager->started.load(), 0);

    // Before the start an unlock is not remembered: it returns 0 and leaves no pending flag for
    // the worker to find later.
    EXPECT_EQ(manager->Unlock(4), 0);
    EXPECT_EQ(manager->pending[4].load(), 0);
    // The worker has not asked for anything.
    RunPlatformCallbacks();
    EXPECT_EQ(AchievementRequestCount.load(), 0);
    EXPECT_EQ(manager->statsReceived.load(), 0);
    EXPECT_FALSE(manager->outsideEvent->IsSet());

    // A worker never started is still run to its end and joined.
    DestroyAchievementManager();
    EXPECT_EQ(GetAchievementManager(), nullptr);
    // This counter lives outside the manager, so it can still be read after the manager is
    // destroyed.
    EXPECT_EQ(AchievementWorkerFinished.load(), 1);
}

TEST_F(AchievementManagerTest, AnAchievementReportedUnlockedAnswersOneAndQueuesNothing) {
    PreUnlock(3);
    CAchievementManager* manager = Create();
    StartAndAnswer(manager);
    EXPECT_EQ(win32::GetThreadName(manager->worker->GetThread()->GetHandle()), "CThread");
    EXPECT_EQ(manager->statsReceived.load(), 1);
    EXPECT_EQ(manager->unlocked[3], 1);
    ASSERT_TRUE(WorkerWaitsForWork(manager));

    EXPECT_EQ(manager->Unlock(3), 1);
    EXPECT_EQ(manager->pending[3].load(), 0);
    // Only 40 achievements exist.
    for (std::int32_t index : {-1, kAchievementCount, 1000}) EXPECT_EQ(manager->Unlock(index), 0) << index;
    // The worker is still idle: neither the known achievement nor the indexes out of range gave it
    // work.
    EXPECT_TRUE(manager->waitingEvent->IsSet());
}

TEST_F(AchievementManagerTest, FlagsAreStoredOneAtATimeWithAPauseBetween) {
    PreUnlock(3);
    CAchievementManager* manager = Create();
    StartAndAnswer(manager);
    ASSERT_TRUE(WorkerWaitsForWork(manager));

    std::uint8_t flags[kAchievementCount] = {};
    // One byte per achievement. Index 3 is already unlocked and is skipped, so only 4 and 7 become
    // pending, and 4 is stored first.
    flags[3] = flags[4] = flags[7] = 1;
    UnlockAchievementFlags(flags);
    EXPECT_EQ(manager->pending[3].load(), 0);

    // The first store, then the pause.
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->pauseTimer, 1, kBound));
    EXPECT_EQ(Stored(), NamesOf({3, 4}));
    EXPECT_EQ(manager->pending[4].load(), 0);
    EXPECT_EQ(manager->pending[7].load(), 1);
    // Stays 1 until a pump delivers the store's answer, even though the file already holds the
    // name.
    EXPECT_EQ(manager->storeInFlight.load(), 1);
    // Stored: the answers free the next store and ask for fresh statistics.
    RunPlatformCallbacks();
    EXPECT_EQ(manager->storeInFlight.load(), 0);
    EXPECT_EQ(manager->requestInFlight.load(), 1);
    // A second pump is needed because the new statistics request was only made while the first one
    // was delivering answers.
    RunPlatformCallbacks();
    EXPECT_EQ(manager->requestInFlight.load(), 0);
    EXPECT_EQ(manager->unlocked[4], 1);

    EndPause(manager);
    // With 7 stored nothing is pending, so the worker goes straight back to its wake event without
    // another pause.
    ASSERT_TRUE(WorkerWaitsForWork(manager));
    EXPECT_EQ(Stored(), NamesOf({3, 4, 7}));
    for (const auto& flag : manager->pending) EXPECT_EQ(flag.load(), 0);
}

TEST_F(AchievementManagerTest, AStoreWaitsUntilTheStatisticsWereReceivedOnce) {
    store::SStoreTestSettings settings;
    settings.statsResult = store::kResultFail;
    store::SetStoreTestSettings(settings);
    CAchievementManager* manager = Create();
    StartAndAnswer(manager);
    // The failed answer ended the request but not the worker, which goes on to wait for work.
    EXPECT_EQ(manager->statsReceived.load(), 0);
    ASSERT_TRUE(WorkerWaitsForWork(manager));

    // Three pauses pass before 12 is stored: after the first the worker asks again and fails,
    // after the second it asks and gets a good answer, and after the third it stores.
    EXPECT_EQ(manager->Unlock(12), 0);
    EndPause(manager);
    // The worker asked again after its pause, and failed again.
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->pauseTimer, 1, kBound));
    RunPlatformCallbacks();
    EXPECT_EQ(manager->statsReceived.load(), 0);
    EXPECT_EQ(manager->pending[12].load(), 1);
    EXPECT_EQ(manager->storeInFlight.load(), 0);
    EXPECT_TRUE(Stored().empty());

    // This time the answer is good; the store follows the next pause.
    store::SetStoreTestSettings(store::SStoreTestSettings{});
    EndPause(manager);
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->pauseTimer, 1, kBound));
    EXPECT_TRUE(Stored().empty());
    RunPlatformCallbacks();
    EXPECT_EQ(manager->statsReceived.load(), 1);
    EndPause(manager);
    ASSERT_TRUE(WorkerWaitsForWork(manager));
    EXPECT_EQ(Stored(), NamesOf({12}));
    EXPECT_EQ(manager->pending[12].load(), 0);
}

TEST_F(AchievementManagerTest, ARefusedStoreIsTriedAgainAfterThePause) {
    CAchievementManager* manager = Create();
    StartAndAnswer(manager);
    ASSERT_TRUE(WorkerWaitsForWork(manager));

    // Refusal is switched on only once the worker is idle; a refused first request would end the
    // worker instead.
    store::SStoreTestSettings refused;
    refused.refuseRequests = true;
    store::SetStoreTestSettings(refused);
    manager->Unlock(20);
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->pauseTimer, 1, kBound));
    // No answer will come, so nothing holds the next store back.
    EXPECT_EQ(manager->storeInFlight.load(), 0);
    // The flag is still set after the refusal, so the retry needs no second Unlock call.
    EXPECT_EQ(manager->pending[20].load(), 1);
    EXPECT_TRUE(Stored().empty());

    store::SetStoreTestSettings(store::SStoreTestSettings{});
    EndPause(manager);
    ASSERT_TRUE(WorkerWaitsForWork(manager));
    EXPECT_EQ(Stored(), NamesOf({20}));
}

TEST_F(AchievementManagerTest, WithAllOthersUnlockedTheStatisticsAnswerGrantsTheCompletion) {
    for (std::int32_t index = 0; index < kCompletionAchievement; ++index) PreUnlock(index);
    CAchievementManager* manager = Create();
    StartAndAnswer(manager);
    // Nobody called Unlock for the completion: the manager queued it on seeing all the others
    // unlocked. This field follows a statistics answer, not the store, so it is still 0.
    EXPECT_EQ(manager->completionUnlocked.load(), 0);
    ASSERT_TRUE(WorkerWaitsForWork(manager));
    EXPECT_EQ(Stored().count(GetAchievementId(kCompletionAchievement)), 1u);

    // Its stored answer asks for the statistics once more, which then report it.
    RunPlatformCallbacks();
    EXPECT_EQ(manager->requestInFlight.load(), 1);
    RunPlatformCallbacks();
    EXPECT_EQ(manager->completionUnlocked.load(), 1);
    EXPECT_EQ(manager->unlocked[kCompletionAchievement], 1);
    EXPECT_EQ(manager->Unlock(kCompletionAchievement), 1);
}

TEST_F(AchievementManagerTest, AFailedFirstRequestEndsTheWorkerAndLaterUnlocksOnlyStayPending) {
    struct SCase {
        const char* label;
        bool connect;
        store::SStoreTestSettings settings;
    };
    store::SStoreTestSettings refused;
    refused.refuseRequests = true;
    store::SStoreTestSettings loggedOff;
    loggedOff.loggedOff = true;
    const SCase cases[] = {
        {"refused", true, refused}, {"logged off", true, loggedOff}, {"no client", false, {}}};
    for (const SCase& c : cases) {
        store::SetStoreTestSettings(c.settings);
        CAchievementManager* manager = Create(c.connect);
        manager->Start();
        ASSERT_TRUE(WorkerEnded(manager)) << c.label;
        // A failed first request gives -1, while a worker ended by a stop gives 0.
        EXPECT_EQ(manager->workerResult.load(), -1) << c.label;
        EXPECT_EQ(AchievementWorkerFinished.load(), 1) << c.label;
        // Set on failure as well, so whoever waits for this event is not left hanging.
        EXPECT_TRUE(manager->outsideEvent->IsSet()) << c.label;
        // A refused request awaits no answer.
        EXPECT_EQ(manager->requestInFlight.load(), 0) << c.label;

        EXPECT_EQ(manager->Unlock(8), 0) << c.label;
        RunPlatformCallbacks();
        // Unlike an unlock before the start or after a stop, this one is recorded, but no worker
        // is left to store it.
        EXPECT_EQ(manager->pending[8].load(), 1) << c.label;
        EXPECT_TRUE(Stored().empty()) << c.label;

        // Without this the next case would be handed the old manager, whose worker has already
        // ended.
        DestroyAchievementManager();
        ReleasePlatformConnection();
        store::ResetStoreForTest();
    }
}

TEST_F(AchievementManagerTest, StopEndsAWorkerInItsPauseAndJoinsIt) {
    CAchievementManager* manager = Create();
    StartAndAnswer(manager);
    ASSERT_TRUE(WorkerWaitsForWork(manager));
    // No callbacks are pumped here, so the store of 1 stays in flight and 2 stays pending, even if
    // the worker takes 1 before 2 is queued.
    manager->Unlock(1);
    manager->Unlock(2);
    ASSERT_TRUE(win32::WaitForWaitersForTest(manager->pauseTimer, 1, kBound));

    // The fake clock stands still: only the stop event can end the pause.
    StopAchievementManager();
    // Stopping removes the worker but keeps the manager, so its fields can still be read. The
    // pending 2 is not stored on the way out.
    EXPECT_EQ(manager->worker, nullptr);
    EXPECT_EQ(manager->workerResult.load(), 0);
    EXPECT_EQ(manager->pending[2].load(), 1);
    // Unlocks after the stop find no worker.
    EXPECT_EQ(manager->Unlock(5), 0);
    EXPECT_EQ(manager->pending[5].load(), 0);
}

// The store's answers carry the game id of the application they belong to; answers for another one (the
// manager's id moved away from the client's) change nothing.
TEST_F(AchievementManagerTest, StatisticsAnswersActOnlyForThisApplicationWithResultOne) {
    struct SCase {
        const char* label;
        bool foreign;
        int result;
        std::int32_t received;
        std::int32_t inFlight;
    };
    // An own answer always ends the request, but only a good one fills in the statistics. A
    // foreign one leaves the request at 1 and the rest at 0.
    const SCase cases[] = {{"own, ok", false, store::kResultOK, 1, 0},
                           {"own, failed", false, store::kResultFail, 0, 0},
                           {"foreign, ok", true, store::kResultOK, 0, 1}};
    for (const SCase& c : cases) {
        PreUnlock(6);
        store::SStoreTestSettings settings;
        settings.statsResult = c.result;
        store::SetStoreTestSettings(settings);
        CAchievementManager* manager = Create();
        if (c.foreign) manager->appId = store::kLocalAppId + 1;
        // The worker is not started, so the test marks the request as in flight and sends it
        // itself.
        manager->requestInFlight = 1;
        ASSERT_TRUE(store::StoreUserStats()->RequestCurrentStats());
        RunPlatformCallbacks();
        EXPECT_EQ(manager->statsReceived.load(), c.received) << c.label;
        EXPECT_EQ(manager->requestInFlight.load(), c.inFlight) << c.label;
        EXPECT_EQ(manager->unlocked[6], c.received) << c.label;

        DestroyAchievementManager();
        ReleasePlatformConnection();
        store::ResetStoreForTest();
    }
}

TEST_F(AchievementManagerTest, StoreAnswersActOnlyForThisApplication) {
    struct SCase {
        const char* label;
        bool foreign;
        bool newAchievement;  // 1103 follows 1102 only when something new was stored
        bool completion;
        std::int32_t inFlightStore;
        std::int32_t inFlightRequest;
    };
    // For an own answer, 1102 clears the store flag and 1103 sets the request flag, unless the
    // completion is already known. Foreign answers leave both as they were, 1 and 0.
    const SCase cases[] = {{"own, stored only", false, false, false, 0, 0},
                           {"own, achievement stored", false, true, false, 0, 1},
                           {"own, completion known", false, true, true, 0, 0},
                           {"foreign, stored only", true, false, false, 1, 0},
                           {"foreign, achievement stored", true, true, false, 1, 0}};
    for (const SCase& c : cases) {
        PreUnlock(9);
        CAchievementManager* manager = Create();
        // The client takes stores only after it has answered the statistics once.
        ASSERT_TRUE(store::StoreUserStats()->RequestCurrentStats());
        RunPlatformCallbacks();
        ASSERT_EQ(manager->statsReceived.load(), 1) << c.label;

        // Changed only after the statistics arrived; with a foreign id that answer would have been
        // ignored and the check above would fail.
        if (c.foreign) manager->appId = store::kLocalAppId + 1;
        manager->completionUnlocked = c.completion ? 1 : 0;
        manager->storeInFlight = 1;
        store::IStoreUserStats* stats = store::StoreUserStats();
        // Index 9 is already unlocked, so setting it again stores nothing new and brings only
        // 1102. Index 10 is new and brings 1103 as well.
        ASSERT_TRUE(stats->SetAchievement(GetAchievementId(c.newAchievement ? 10 : 9)));
        ASSERT_TRUE(stats->StoreStats());
        RunPlatformCallbacks();
        EXPECT_EQ(manager->storeInFlight.load(), c.inFlightStore) << c.label;
        EXPECT_EQ(manager->requestInFlight.load(), c.inFlightRequest) << c.label;

        DestroyAchievementManager();
        ReleasePlatformConnection();
        store::ResetStoreForTest();
        // Index 10 must be locked again for the next case, or storing it would no longer count as
        // new.
        std::filesystem::remove(store::GetStoreAchievementsPath());
    }
}

}  // namespace
