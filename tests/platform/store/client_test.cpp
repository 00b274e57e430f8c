/*
 * Drives the store client from start to shutdown through its free functions and the interfaces
 * they return. The usual path is StoreInit, RequestCurrentStats and StoreRunCallbacks; after that
 * achievements can be set, and StoreStats writes them and queues results for the next
 * StoreRunCallbacks. A CRecorder logs each delivered record, so comparing its log shows both the
 * order and the moment of delivery. Environment variables and SetStoreTestSettings steer the
 * client and must be set before the call they are to affect.
 */
#include "platform/store/store_client.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/store/store_control.h"
#include "tests/platform/store/store_fixture.h"

namespace store_test {
namespace {

// A null setting stands for an unset variable, which is a different case from "0".
struct SStartCase {
    const char* setting;
    bool failInit;
    bool expected;
};

class StoreStart : public StoreTest, public ::testing::WithParamInterface<SStartCase> {};

TEST_P(StoreStart, RunsOnlyWhenSwitchedOn) {
    const SStartCase& c = GetParam();
    // The fixture has already set the variable to "1", so the null case has to remove it.
    if (c.setting == nullptr) {
        ::unsetenv("VARNHOLT_STORE");
    } else {
        ::setenv("VARNHOLT_STORE", c.setting, 1);
    }
    SStoreTestSettings settings;
    settings.failInit = c.failInit;
    SetStoreTestSettings(settings);
    EXPECT_EQ(StoreInit(), c.expected);
    // The three interfaces must be there exactly when the start succeeded; after shutdown the
    // first is checked to be null again.
    EXPECT_EQ(StoreUtils() != nullptr, c.expected);
    EXPECT_EQ(StoreUser() != nullptr, c.expected);
    EXPECT_EQ(StoreUserStats() != nullptr, c.expected);
    StoreShutdown();
    EXPECT_EQ(StoreUtils(), nullptr);
}

// Only "1" switches the client on: "yes" does not. The last row is switched on and still fails,
// because failInit makes the start itself fail.
INSTANTIATE_TEST_SUITE_P(Cases, StoreStart,
                         ::testing::Values(SStartCase{nullptr, false, false}, SStartCase{"0", false, false},
                                           SStartCase{"yes", false, false}, SStartCase{"1", false, true},
                                           SStartCase{"1", true, false}));

struct SLanguageCase {
    const char* setting;
    const char* lcAll;
    const char* lang;
    const char* expected;
};

// Clears the locale variables before each case, so that the language of the machine running the
// tests cannot leak in, and puts them back afterwards.
class StoreLanguage : public StoreTest, public ::testing::WithParamInterface<SLanguageCase> {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        for (const char* name : kLocaleVariables) {
            const char* value = std::getenv(name);
            // The value is copied before the variable is removed, since the pointer from getenv
            // may not survive that. An empty optional records that the variable was unset, as
            // opposed to set to an empty text.
            saved.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
            ::unsetenv(name);
        }
    }

    void TearDown() override {
        // Entry i of saved belongs to entry i of kLocaleVariables, because SetUp filled the list
        // in that order.
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i]) {
                ::setenv(kLocaleVariables[i], saved[i]->c_str(), 1);
            } else {
                ::unsetenv(kLocaleVariables[i]);
            }
        }
        StoreTest::TearDown();
    }

    static constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved;
};

TEST_P(StoreLanguage, ComesFromTheSettingElseTheLocale) {
    const SLanguageCase& c = GetParam();
    if (c.setting != nullptr) ::setenv("VARNHOLT_STORE_LANGUAGE", c.setting, 1);
    if (c.lcAll != nullptr) ::setenv("LC_ALL", c.lcAll, 1);
    if (c.lang != nullptr) ::setenv("LANG", c.lang, 1);
    ASSERT_TRUE(StoreInit());
    EXPECT_STREQ(StoreUtils()->GetInterfaceLanguage(), c.expected);
}

// A known setting wins over the locale and is matched without regard to case; an unknown one falls
// through to the locale. LC_ALL goes before LANG, and only the language part counts, so "fr_CA"
// gives french. Japanese can be chosen by the setting, but a ja_JP locale gives english, as do "C"
// and no locale at all.
INSTANTIATE_TEST_SUITE_P(Cases, StoreLanguage,
                         ::testing::Values(SLanguageCase{"french", nullptr, "de_DE.UTF-8", "french"},
                                           SLanguageCase{"Spanish", nullptr, nullptr, "spanish"},
                                           SLanguageCase{"japanese", nullptr, nullptr, "japanese"},
                                           SLanguageCase{"not a language", nullptr, "it_IT.UTF-8", "italian"},
                                           SLanguageCase{nullptr, nullptr, "de_DE.UTF-8", "german"},
                                           SLanguageCase{nullptr, nullptr, "fr_CA", "french"},
                                           SLanguageCase{nullptr, nullptr, "es", "spanish"},
                                           SLanguageCase{nullptr, "it_IT.UTF-8", "de_DE.UTF-8", "italian"},
                                           SLanguageCase{nullptr, nullptr, "ja_JP.UTF-8", "english"},
                                           SLanguageCase{nullptr, nullptr, "C", "english"},
                                           SLanguageCase{nullptr, nullptr, nullptr, "english"}));

class StoreClient : public StoreTest {};

TEST_F(StoreClient, AnswersItsApplicationAndUser) {
    ASSERT_TRUE(StoreInit());
    EXPECT_EQ(StoreUtils()->GetAppID(), kLocalAppId);
    EXPECT_TRUE(StoreUser()->IsLoggedOn());

    SStoreTestSettings settings;
    settings.loggedOff = true;
    // The new settings act on the client that is already running; no restart is needed.
    SetStoreTestSettings(settings);
    EXPECT_FALSE(StoreUser()->IsLoggedOn());
    EXPECT_FALSE(StoreUserStats()->RequestCurrentStats());
}

TEST_F(StoreClient, DeliversCallbacksOnlyInsideRunCallbacksOnTheCallingThread) {
    CRecorder recorder;
    recorder.RegisterAll();
    ASSERT_TRUE(StoreInit());

    // The game's worker thread asks; the main thread's pump delivers.
    bool sent = false;
    std::thread worker([&sent] { sent = StoreUserStats()->RequestCurrentStats(); });
    // Joining first makes it valid to read sent here, and it proves that the worker's request had
    // ended while the log was still empty.
    worker.join();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(recorder.log.empty());

    StoreRunCallbacks();
    ASSERT_EQ(recorder.log, std::vector<std::string>{"1101"});
    EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(recorder.receivedRecords[0].gameId, kLocalAppId);
    EXPECT_EQ(recorder.receivedRecords[0].result, kResultOK);
    EXPECT_EQ(recorder.receivedRecords[0].userId, kLocalUserId);

    // A delivered result leaves the queue, so a second run adds nothing.
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log.size(), 1u);
}

TEST_F(StoreClient, StoreQueuesStatsStoredThenEachChangedAchievement) {
    CRecorder recorder;
    recorder.RegisterAll();
    StartWithStats();
    IStoreUserStats* stats = StoreUserStats();
    // B is set before A, yet the log below has A first: changed achievements are reported in name
    // order, not in the order they were set.
    ASSERT_TRUE(stats->SetAchievement("eACH_B"));
    ASSERT_TRUE(stats->SetAchievement("eACH_A"));
    ASSERT_TRUE(stats->StoreStats());
    // StoreStats only queues; the log still holds just the answer from StartWithStats.
    EXPECT_EQ(recorder.log, std::vector<std::string>{"1101"});
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"1101", "1102", "1103:eACH_A", "1103:eACH_B"}));

    // Setting an achievement again changes nothing: only the statistics are reported stored.
    ASSERT_TRUE(stats->SetAchievement("eACH_A"));
    ASSERT_TRUE(stats->StoreStats());
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log.back(), "1102");
    EXPECT_EQ(recorder.log.size(), 5u);
}

// As the game's achievement-stored callback does: it asks for the statistics again.
class CRequestAgain {
public:
    CRequestAgain() : stored(this, &CRequestAgain::OnStored) {}
    void OnStored(SUserAchievementStored*) { EXPECT_TRUE(StoreUserStats()->RequestCurrentStats()); }
    CStoreCallback<CRequestAgain, SUserAchievementStored> stored;
};

TEST_F(StoreClient, ResultsQueuedDuringARunWaitForTheNext) {
    CRecorder recorder;
    CRequestAgain again;
    ASSERT_TRUE(StoreRegisterCallback(&again.stored, SUserAchievementStored::kCallbackId));
    StartWithStats();
    // The recorder joins after the start, so the first "1101" is not in its log and a later one
    // can only come from the request made inside the callback.
    recorder.RegisterAll();
    ASSERT_TRUE(StoreUserStats()->SetAchievement("eACH_A"));
    ASSERT_TRUE(StoreUserStats()->StoreStats());
    StoreRunCallbacks();
    // OnStored has already asked for the statistics during this run, but the answer must not
    // appear until the next one. Delivering it at once could keep a run going for as long as
    // callbacks go on asking.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"1102", "1103:eACH_A"}));
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"1102", "1103:eACH_A", "1101"}));
}

TEST_F(StoreClient, KeepsStoredAchievementsAcrossARestart) {
    StartWithStats();
    ASSERT_TRUE(StoreUserStats()->SetAchievement("eACH_KILL_100000"));
    ASSERT_TRUE(StoreUserStats()->StoreStats());
    // Set after the last StoreStats, so it lives in memory only and must be gone after the
    // restart.
    ASSERT_TRUE(StoreUserStats()->SetAchievement("eACH_NOT_STORED"));
    StoreRunCallbacks();
    StoreShutdown();

    StartWithStats();
    EXPECT_TRUE(Unlocked("eACH_KILL_100000"));
    EXPECT_FALSE(Unlocked("eACH_NOT_STORED"));
    EXPECT_FALSE(Unlocked("eACH_PLATINUM"));
    // No temporary file may stay beside the achievements file after a successful store.
    EXPECT_FALSE(std::filesystem::exists(GetStoreAchievementsPath() + ".tmp"));
}

TEST_F(StoreClient, AchievementsNeedTheStatisticsFirst) {
    ASSERT_TRUE(StoreInit());
    IStoreUserStats* stats = StoreUserStats();
    // Without RequestCurrentStats and a delivered answer, all three calls are refused although the
    // client is running.
    bool achieved = true;
    EXPECT_FALSE(stats->GetAchievement("eACH_A", &achieved));
    EXPECT_FALSE(stats->SetAchievement("eACH_A"));
    EXPECT_FALSE(stats->StoreStats());
}

TEST_F(StoreClient, FailedStatisticsAnswerCarriesItsCodeAndLoadsNothing) {
    CRecorder recorder;
    recorder.RegisterAll();
    SStoreTestSettings settings;
    // The request is still accepted, as StartWithStats asserts; the failure arrives in the
    // callback's result code. Achievements stay unavailable after it.
    settings.statsResult = kResultFail;
    SetStoreTestSettings(settings);
    StartWithStats();
    ASSERT_EQ(recorder.receivedRecords.size(), 1u);
    EXPECT_EQ(recorder.receivedRecords[0].result, kResultFail);
    bool achieved = false;
    EXPECT_FALSE(StoreUserStats()->GetAchievement("eACH_A", &achieved));
}

TEST_F(StoreClient, RefusedRequestsQueueNothing) {
    CRecorder recorder;
    recorder.RegisterAll();
    StartWithStats();
    ASSERT_TRUE(StoreUserStats()->SetAchievement("eACH_A"));
    // Refusal is switched on only after the start, because StartWithStats needs its own request to
    // succeed.
    SStoreTestSettings settings;
    settings.refuseRequests = true;
    SetStoreTestSettings(settings);
    EXPECT_FALSE(StoreUserStats()->RequestCurrentStats());
    EXPECT_FALSE(StoreUserStats()->StoreStats());
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log, std::vector<std::string>{"1101"});
}

TEST_F(StoreClient, PreUnlockedAchievementsAreReported) {
    // Works before the client is started, and below also while it runs, where the change shows
    // without another request.
    ASSERT_TRUE(PreUnlockStoreAchievement("eACH_EARLIER"));
    StartWithStats();
    EXPECT_TRUE(Unlocked("eACH_EARLIER"));
    ASSERT_TRUE(PreUnlockStoreAchievement("eACH_WHILE_RUNNING"));
    EXPECT_TRUE(Unlocked("eACH_WHILE_RUNNING"));
    EXPECT_FALSE(PreUnlockStoreAchievement("has space"));
}

TEST_F(StoreClient, RefusesBadAchievementNames) {
    StartWithStats();
    IStoreUserStats* stats = StoreUserStats();
    // One character over the limit; the last check of the test shows that 127 are still accepted.
    const std::string tooLong(128, 'A');
    // The cast gives the list one element type, since a bare nullptr beside const char* would not
    // compile here.
    for (const char* name :
         {static_cast<const char*>(nullptr), "", "two words", "tab\there", tooLong.c_str()}) {
        EXPECT_FALSE(stats->SetAchievement(name));
        bool achieved = false;
        EXPECT_FALSE(stats->GetAchievement(name, &achieved));
    }
    // A good name does not help when there is nowhere to put the answer.
    EXPECT_FALSE(stats->GetAchievement("eACH_A", nullptr));
    EXPECT_TRUE(stats->SetAchievement(std::string(127, 'A').c_str()));
}

TEST_F(StoreClient, ShutdownDropsUndeliveredResults) {
    CRecorder recorder;
    recorder.RegisterAll();
    ASSERT_TRUE(StoreInit());
    ASSERT_TRUE(StoreUserStats()->RequestCurrentStats());
    // The answer is queued but not delivered at this point; the new start must not bring it back.
    StoreShutdown();
    ASSERT_TRUE(StoreInit());
    StoreRunCallbacks();
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(StoreClient, RegistrationIsCheckedAndEndsWithTheObject) {
    CRecorder recorder;
    // The callback object is made for SUserStatsReceived, so registering it under another record's
    // number is refused and leaves it unregistered.
    EXPECT_FALSE(StoreRegisterCallback(&recorder.received, SUserStatsStored::kCallbackId));
    EXPECT_FALSE(StoreRegisterCallback(nullptr, SUserStatsReceived::kCallbackId));
    EXPECT_FALSE(recorder.received.IsRegistered());
    EXPECT_TRUE(StoreRegisterCallback(&recorder.received, SUserStatsReceived::kCallbackId));
    EXPECT_TRUE(StoreRegisterCallback(&recorder.received, SUserStatsReceived::kCallbackId));
    EXPECT_TRUE(recorder.received.IsRegistered());
    {
        // Registers its callbacks and is destroyed before any delivery. The run below must reach
        // the surviving recorder without calling into the destroyed one.
        CRecorder shortLived;
        shortLived.RegisterAll();
    }
    StartWithStats();
    EXPECT_EQ(recorder.log, std::vector<std::string>{"1101"});  // once, though registered twice

    StoreUnregisterCallback(&recorder.received);
    EXPECT_FALSE(recorder.received.IsRegistered());
    ASSERT_TRUE(StoreUserStats()->RequestCurrentStats());
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log.size(), 1u);
}

TEST_F(StoreClient, UnwritableFileFailsTheStoreAndKeepsTheChange) {
    CRecorder recorder;
    recorder.RegisterAll();
    StartWithStats();
    // A folder with something in it, at the very path of the achievements file, keeps the file
    // from being written.
    std::filesystem::create_directories(GetStoreAchievementsPath() + "/blocker");
    ASSERT_TRUE(StoreUserStats()->SetAchievement("eACH_A"));
    EXPECT_FALSE(StoreUserStats()->StoreStats());
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log, std::vector<std::string>{"1101"});

    std::filesystem::remove_all(GetStoreAchievementsPath());
    // With the folder gone, the same change is stored without setting it again, and only now are
    // "1102" and "1103" reported.
    ASSERT_TRUE(StoreUserStats()->StoreStats());
    StoreRunCallbacks();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"1101", "1102", "1103:eACH_A"}));
}

}  // namespace
}  // namespace store_test
