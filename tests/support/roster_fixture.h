// Officers and player entries that a test owns, lent to the battle roster for the length of a test: the
// roster and its callers reach them through the roster's tables as they reach a battle's own. The test takes
// them back before the roster is released, so that the roster frees only what it allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "tests/support/engine_fixture.h"

#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

inline void LendOfficers(CBattleRoster& roster, std::span<COfficer> officers) {
    for (COfficer& officer : officers) roster.officerTable.PushBack(&officer);
}

inline void LendPlayers(CBattleRoster& roster, std::span<CBattlePlayer> players) {
    for (CBattlePlayer& player : players) roster.playerTable.PushBack(&player);
}

// Empties the officer and player tables of the roster, when there is one.
inline void TakeBackLent() {
    if (CBattleRoster* roster = GetBattleRoster()) {
        roster->officerTable.count = 0;
        roster->playerTable.count = 0;
    }
}

// A new roster on the allocator (the old one released first); null when it cannot be made.
inline CBattleRoster* CreateTestRoster(zuno::IMemoryAllocator* allocator) {
    TakeBackLent();
    CBattleRoster::Create(allocator);
    return GetBattleRoster();
}

// What a roster needs beneath it, for tests without a fixture that makes it: the engine system (the pacing
// timer is a thread of its) and the game pools (the roster's arrays keep their storage in the battle pool).
class CRosterPoolsFixture : public CEngineFixture {
protected:
    static void SetUpTestSuite() { masterArena.reset(new std::uint8_t[kMasterArenaSize]); }
    static void TearDownTestSuite() { masterArena.reset(); }
    void SetUp() override {
        CEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(InitMasterHeap(masterArena.get()), 1);
        ASSERT_EQ(CarveMemoryPools(), 1);
    }
    void TearDown() override {
        TakeBackLent();
        ReleaseBattleRoster();
        FreeMemoryPools();
        ReleaseMasterHeap();
        CEngineFixture::TearDown();
    }

    static inline std::unique_ptr<std::uint8_t[]> masterArena;
};
