// Shared set-up of the store tests: a stopped client with no callbacks, no achievements file, the
// client switched on by its setting, and a recorder of every callback record delivered.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/store/store_client.h"
#include "platform/store/store_control.h"

namespace store_test {

using namespace store;

// Every record delivered, in order, with the thread it was delivered on.
class CRecorder {
public:
    CRecorder()
        : received(this, &CRecorder::OnReceived),
          statsStored(this, &CRecorder::OnStatsStored),
          achievementStored(this, &CRecorder::OnAchievementStored) {}

    void RegisterAll() {
        EXPECT_TRUE(StoreRegisterCallback(&received, SUserStatsReceived::kCallbackId));
        EXPECT_TRUE(StoreRegisterCallback(&statsStored, SUserStatsStored::kCallbackId));
        EXPECT_TRUE(StoreRegisterCallback(&achievementStored, SUserAchievementStored::kCallbackId));
    }

    // "1101", "1102", "1103:NAME" for each record so far.
    std::vector<std::string> log;
    std::vector<SUserStatsReceived> receivedRecords;
    std::vector<std::thread::id> threads;

    CStoreCallback<CRecorder, SUserStatsReceived> received;
    CStoreCallback<CRecorder, SUserStatsStored> statsStored;
    CStoreCallback<CRecorder, SUserAchievementStored> achievementStored;

private:
    void OnReceived(SUserStatsReceived* result) {
        log.push_back("1101");
        receivedRecords.push_back(*result);
        threads.push_back(std::this_thread::get_id());
    }
    void OnStatsStored(SUserStatsStored* result) {
        EXPECT_EQ(result->gameId, kLocalAppId);
        log.push_back("1102");
        threads.push_back(std::this_thread::get_id());
    }
    void OnAchievementStored(SUserAchievementStored* result) {
        EXPECT_EQ(result->gameId, kLocalAppId);
        log.push_back(std::string("1103:") + result->achievementName);
        threads.push_back(std::this_thread::get_id());
    }
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetStoreForTest();
        std::filesystem::remove_all(GetStoreAchievementsPath());
        ::setenv("VARNHOLT_STORE", "1", 1);
    }

    void TearDown() override {
        ResetStoreForTest();
        ::unsetenv("VARNHOLT_STORE");
        ::unsetenv("VARNHOLT_STORE_LANGUAGE");
        std::filesystem::remove_all(GetStoreAchievementsPath());
    }

    // Starts the client and has the user's statistics received, as the game's worker does.
    void StartWithStats() {
        ASSERT_TRUE(StoreInit());
        ASSERT_TRUE(StoreUserStats()->RequestCurrentStats());
        StoreRunCallbacks();
    }

    bool Unlocked(const char* name) {
        bool achieved = false;
        EXPECT_TRUE(StoreUserStats()->GetAchievement(name, &achieved)) << name;
        return achieved;
    }
};

}  // namespace store_test
