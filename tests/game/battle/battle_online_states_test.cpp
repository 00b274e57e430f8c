/*
 * Runs CBattleManager::SendOnlineStates frame by frame and compares what each frame reports with
 * what the unit states call for. Results are read from two logs, the battle world messages and the
 * seam calls, and taking a log also empties it, so each check sees one frame only. Input comes
 * from the units' flags and from the online run word of the progress record. That word also
 * carries the marks for a defeat or retreat already sent from one frame to the next, so a test
 * either resets it per case or relies on it persisting.
 */
#include "game/battle/battle_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "online/battle_world_messages.h"
#include "online/net_message.h"
#include "online/online_flags.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"

namespace {

// The bits are bound to their words: kRemoteController goes into a controller's state,
// kSpecialChanged1 into request word 1 and kPairedChanged into request word 0.
constexpr std::uint32_t kRemoteController = 0x400;
constexpr std::uint32_t kSpecialChanged1 = 0x10000000;
constexpr std::uint32_t kPairedChanged = 0x800;

struct SMessage {
    std::int32_t type;
    std::int32_t values[3];
};

// Compares the type and the three values only; a difference anywhere else in the sent message
// would go unnoticed.
bool operator==(const SMessage& a, const SBattleWorldMessage& b) {
    return a.type == b.type && a.values[0] == b.values[0] && a.values[1] == b.values[1] &&
           a.values[2] == b.values[2];
}

class BattleOnlineStatesTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        record = GetProgressRecord();
        // Without kPlaying a frame sends nothing, so every test starts with it set.
        record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
        roster = CreateTestRoster(&heap);
        ASSERT_NE(roster, nullptr);
        // The fixture's arrays have two elements each, so this loop relies on kPlayerCapacity
        // being no more than 2.
        for (std::uint32_t p = 0; p < CBattleRoster::kPlayerCapacity; ++p) {
            controllers[p].unit = &units[p];
            entries[p].controller = &controllers[p];
        }
        // Both entries are wired up, but only the first is lent, so a test has one local player
        // unless it lends the second itself.
        LendPlayers(*roster, std::span(entries, 1));
        // Empties both logs so that nothing recorded before the test counts towards its first
        // frame.
        TakeBattleWorldMessages();
        TakeSeamCalls();
    }
    void TearDown() override {
        // The entries belong to the fixture, so the roster gives them back before it is released.
        TakeBackLent();
        ReleaseBattleRoster();
        record->Destroy();
        TakeBattleWorldMessages();
        TakeSeamCalls();
        CRosterPoolsFixture::TearDown();
    }

    // The names of the motion-sync calls the frame made.
    static std::vector<std::string> SyncCalls() {
        // Takes the whole seam log and drops the other calls, so a second call in the same frame
        // returns an empty list. Order is kept, which lets tests check the sequence.
        std::vector<std::string> names;
        for (const SSeamCall& call : TakeSeamCalls()) {
            const std::string name = call.name;
            if (name == "UpdateMotionCache" || name == "ApplyReceivedMotion" || name == "ApplyReceivedMove")
                names.push_back(name);
        }
        return names;
    }

    CFailingAllocator heap{1 << 20};
    CFailingAllocator recordHeap{1 << 20};
    CProgressRecord* record = nullptr;
    CBattleRoster* roster = nullptr;
    CUnit units[2];
    CUnitController controllers[2];
    CBattlePlayer entries[2];
    CBattleManager battle;
};

// One frame of a local player unit in each state against what reaches the peer.
TEST_F(BattleOnlineStatesTest, EachUnitStateSendsItsMessages) {
    constexpr std::int32_t kDefeated = CNetMsgMemberDefeated::kNumber;
    constexpr std::int32_t kRetreat = CNetMsgPlayerUnitState::kNumber;
    constexpr std::int32_t kSpecial = CNetMsgPlayerSpecial::kNumber;
    constexpr std::int32_t kLink = CNetMsgPlayerLinkFlag::kNumber;
    // Both online flag fields leave out kPlaying, which the loop adds. The "paired, changed" row
    // also sets retreated, yet expects only the link message and no kRetreatSent: pairing takes
    // precedence over a retreat.
    const struct {
        const char* what;
        bool defeated;
        bool retreated;
        std::uint32_t request0;
        std::uint32_t request1;
        std::int32_t pairedRole;
        std::uint16_t category;
        std::uint32_t onlineFlags;
        std::vector<SMessage> sent;
        bool actionRecord;
        std::uint32_t onlineFlagsAfter;
    } cases[] = {
        {"idle", false, false, 0, 0, 0, 0, 0, {}, true, 0},
        {"defeated", true, false, 0, 0, 0, 0, 0, {{kDefeated, {0, 0, 999}}}, true, SOnlineFlags::kDefeatSent},
        {"defeat already sent",
         true,
         false,
         0,
         0,
         0,
         0,
         SOnlineFlags::kDefeatSent,
         {},
         true,
         SOnlineFlags::kDefeatSent},
        {"special changed", false, false, 0, kSpecialChanged1, 0, 0, 0, {{kSpecial, {0, 1, 0}}}, true, 0},
        {"paired, changed", false, true, kPairedChanged, 0, 1, 0, 0, {{kLink, {0, 0, 0}}}, false, 0},
        {"paired, unchanged", false, false, 0, 0, 1, 0, 0, {}, false, 0},
        {"retreated", false, true, 0, 0, 0, 0, 0, {{kRetreat, {0, 0, 0}}}, true, SOnlineFlags::kRetreatSent},
        {"retreat already sent",
         false,
         true,
         0,
         0,
         0,
         0,
         SOnlineFlags::kRetreatSent,
         {},
         true,
         SOnlineFlags::kRetreatSent},
        {"back from retreat", false, false, 0, 0, 0, 0, SOnlineFlags::kRetreatSent, {}, true, 0},
        {"moving category 5", false, false, 0, 0, 0, 5, 0, {}, false, 0},
        {"moving category 7", false, false, 0, 0, 0, 7, 0, {}, false, 0},
        {"category 8", false, false, 0, 0, 0, 8, 0, {}, true, 0},
        {"defeated and special",
         true,
         false,
         0,
         kSpecialChanged1,
         0,
         0,
         0,
         {{kDefeated, {0, 0, 999}}, {kSpecial, {0, 1, 0}}},
         true,
         SOnlineFlags::kDefeatSent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUnit& unit = units[0];
        // Clears what the previous row left behind. The object is assigned in place, so
        // controllers[0].unit still points to it.
        unit = CUnit();
        if (c.defeated) unit.stateFlags.words[1] |= CUnit::kState1Defeated;
        if (c.retreated) unit.status.statusFlags.words[0] |= CUnitStatus::kRetreated;
        unit.requestFlags.words[0] = c.request0;
        unit.requestFlags.words[1] = c.request1;
        unit.pairedRole = c.pairedRole;
        unit.actionCategory = c.category;
        unit.status.gaugeFull = 1;
        record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | c.onlineFlags);

        battle.SendOnlineStates();

        const std::vector<SBattleWorldMessage> sent = TakeBattleWorldMessages();
        // A wrong count ends the test here, which keeps the loop below from indexing past the
        // expected messages.
        ASSERT_EQ(sent.size(), c.sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(c.sent[i] == sent[i]) << i;
        EXPECT_EQ(SyncCalls(), c.actionRecord ? std::vector<std::string>{"UpdateMotionCache"}
                                              : std::vector<std::string>{});
        // An exact match, so it catches marks that are set and marks that are cleared: "back from
        // retreat" starts with kRetreatSent and must end with kPlaying alone.
        EXPECT_EQ(record->OnlineFlags(), SOnlineFlags::kPlaying | c.onlineFlagsAfter);
        EXPECT_FALSE(unit.requestFlags.HasAny(0, kSpecialChanged1)) << "the special change is sent once";
    }
}

// A retreat goes out once however long it lasts, and again after the unit came back and retreated anew.
TEST_F(BattleOnlineStatesTest, RetreatIsSentOncePerRetreat) {
    // The run word is not reset between frames. Frame 1 sends and sets the mark, frames 2 and 3
    // find it set, frame 4 sends nothing but clears it, and frame 5 sends again: 1, 0, 0, 0, 1.
    const std::int32_t frames[] = {1, 1, 1, 0, 1};
    std::vector<std::size_t> counts;
    for (std::int32_t retreated : frames) {
        units[0].status.statusFlags.words[0] = retreated != 0 ? CUnitStatus::kRetreated : 0;
        battle.SendOnlineStates();
        counts.push_back(TakeBattleWorldMessages().size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0, 0, 0, 1}));
}

// The other player's entry follows the peer; entries without a unit, and frames outside online play or after
// the battle's end, send nothing.
TEST_F(BattleOnlineStatesTest, RemoteEntriesFollowThePeerAndSkippedFramesSendNothing) {
    LendPlayers(*roster, std::span(entries + 1, 1));
    units[0].stateFlags.words[1] = CUnit::kState1Defeated;
    units[1].stateFlags.words[1] = CUnit::kState1Defeated;
    controllers[1].state = kRemoteController;
    battle.SendOnlineStates();
    EXPECT_EQ(TakeBattleWorldMessages().size(), 1u) << "only the local unit's defeat";
    // The first call comes from the local entry, the other two from the remote one, in roster
    // order.
    EXPECT_EQ(SyncCalls(),
              (std::vector<std::string>{"UpdateMotionCache", "ApplyReceivedMotion", "ApplyReceivedMove"}));

    // In the "offline" row kPlaying is set as well, so kOffline must win over it.
    const struct {
        const char* what;
        std::uint32_t onlineFlags;
        std::uint32_t progressFlags;
        bool withUnit;
    } skipped[] = {
        {"offline", SOnlineFlags::kPlaying | SOnlineFlags::kOffline, 0, true},
        {"not playing online", 0, 0, true},
        {"battle ended", SOnlineFlags::kPlaying, 0x80, true},
        {"battle left", SOnlineFlags::kPlaying, 0x200, true},
        {"no unit", SOnlineFlags::kPlaying, 0, false},
    };
    for (const auto& s : skipped) {
        SCOPED_TRACE(s.what);
        // Overwriting the word drops the kDefeatSent mark of the frame above. Both units are still
        // defeated, so a frame that was not skipped would send the defeat again and fail the row.
        record->SetRunWord(kRunOnlineFlags, s.onlineFlags);
        record->FlagWord() = s.progressFlags;
        // The entries and controllers stay in the roster; only the unit pointer becomes null, and
        // the frame has to pass over it.
        controllers[0].unit = s.withUnit ? &units[0] : nullptr;
        controllers[1].unit = s.withUnit ? &units[1] : nullptr;
        battle.SendOnlineStates();
        EXPECT_TRUE(TakeBattleWorldMessages().empty());
        EXPECT_TRUE(SyncCalls().empty());
    }
}

}  // namespace
