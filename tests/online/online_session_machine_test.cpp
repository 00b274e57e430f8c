/*
 * These tests drive the online session machine one Step at a time. No transport runs: each test
 * writes the session status, channel state and endpoints by hand, then checks the next state, the
 * stored error code and whether a close is pending. A failure leads to state 10, from which a
 * pending close is requested, stepped and finished. Time comes from a fake clock, so the join
 * limit can be reached at once. The last tests cover the outer calls StepOnlineSession and
 * StepOnlineShutdown, which work on the machine held by the network system.
 */
#include "online/online_session_machine.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/progress_record.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "platform/win32/win32_time.h"
#include "tests/support/archive_fixture.h"
#include "ui/system_message_window.h"

namespace {

// A started machine whose session status, channel state, endpoints, found count and selected peer each
// test sets, as a transport would; the processor clock follows a fake clock.
class SessionMachineStepTest : public CArchiveFixture {
protected:
    SessionMachineStepTest() : CArchiveFixture("machine") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        // The clock is replaced before the machine starts, so any time it reads comes from the
        // fake clock.
        win32::InstallFakeClock(0);
        CNetworkSystem& network = GetNetworkSystem();
        // The pool has to exist before the machine, which is itself a block in it. Start then
        // makes the session and the channel that the test reaches into.
        ASSERT_EQ(network.InitMessagePool(), 1);
        machine = network.CreateSessionMachine();
        ASSERT_NE(machine, nullptr);
        machine->Start();
        session = GetOnlineSession();
        channel = network.channel;
        ASSERT_NE(session, nullptr);
        ASSERT_NE(channel, nullptr);
        GetSystemMessageWindow().pendingError = 0;
    }
    void TearDown() override {
        CNetworkSystem& network = GetNetworkSystem();
        // Releasing the pool takes the machine, session, channel and leftover endpoints with it,
        // so the fixture's pointers must not be used after this.
        network.ReleaseMessagePool();
        network = CNetworkSystem{};
        GetSystemMessageWindow().pendingError = 0;
        win32::RemoveFakeClock();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CArchiveFixture::TearDown();
    }

    COnlineEndpoint* MakeEndpoint(std::int32_t state) {
        auto* endpoint = static_cast<COnlineEndpoint*>(AllocOnlineBlock(sizeof(COnlineEndpoint)));
        *endpoint = COnlineEndpoint{};
        endpoint->state = state;
        return endpoint;
    }
    static std::uint32_t Stored() { return GetSystemMessageWindow().pendingError; }
    static void AdvanceSeconds(double seconds) {
        // One second is ten million ticks of the fake clock, so 19.9 seconds is 199,000,000 ticks.
        win32::AdvanceFakeClock(static_cast<win32::LONGLONG>(seconds * 10'000'000.0));
    }

    COnlineSessionMachine* machine = nullptr;
    COnlineSession* session = nullptr;
    COnlineChannel* channel = nullptr;
};

// This marks a null endpoint. It lies outside the endpoint states used in the table, where 0 is a
// real state.
constexpr std::int32_t kNoEndpoint = -100;

TEST_F(SessionMachineStepTest, EachStateMovesOnWhatTheTransportReports) {
    struct SCase {
        std::int32_t state;
        std::int32_t status;
        std::int32_t channelState;
        std::int32_t endpointA;  // its state, or kNoEndpoint
        std::int32_t endpointB;
        std::int32_t found;
        std::int32_t selected;
        std::int32_t next;
        std::uint32_t code;
        std::int32_t closePending;
    };
    // Take the row with state 3, status 1 and channel state 2: the step goes to state 10, stores
    // 0x90000009 and asks for a close. With channel state 1 or 3 the same state moves on to 4.
    // State 11 has no row, because its step can release the machine the loop still needs.
    const SCase cases[] = {
        {1, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 2, 0, 0},
        {2, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 2, 0, 0},
        {3, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 4, 0, 0},
        {3, 1, 3, kNoEndpoint, kNoEndpoint, 0, -1, 4, 0, 0},
        {3, 1, 2, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000009, 1},
        {3, -1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000009, 1},
        {4, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 4, 0, 0},
        {4, 2, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000009, 1},
        {5, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x9000000A, 1},
        {6, 9, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000001, 1},
        {6, 5, 1, kNoEndpoint, kNoEndpoint, 0, -1, 6, 0, 0},
        {7, -1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x9000000C, 0},
        {7, 9, 1, kNoEndpoint, kNoEndpoint, 0, -1, 6, 0, 0},
        {7, 2, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000009, 0},
        {8, 1, 1, kNoEndpoint, kNoEndpoint, 0, 4, 10, 0x9000000D, 1},
        {8, 1, 1, kNoEndpoint, kNoEndpoint, 2, 4, 20, 0, 0},
        {8, 3, 1, kNoEndpoint, kNoEndpoint, 0, -1, 8, 0, 0},
        {8, 9, 1, kNoEndpoint, kNoEndpoint, 0, -1, 6, 0, 0},
        {8, -1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x9000000B, 1},
        {8, 7, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000009, 1},
        {9, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 0, 0, 0},
        {9, 5, 1, kNoEndpoint, kNoEndpoint, 0, -1, 9, 0, 0},
        {10, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0, 0},
        {12, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000009, 0},
        {13, 1, 1, kNoEndpoint, 3, 0, -1, 14, 0, 0},
        {13, 1, 1, kNoEndpoint, 4, 0, -1, 13, 0, 0},
        {13, 1, 1, kNoEndpoint, 5, 0, -1, 10, 0x90000009, 0},
        {13, 1, 1, 3, kNoEndpoint, 0, -1, 10, 0x90000009, 0},
        {14, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 10, 0x90000009, 0},
        {15, 1, 1, 3, kNoEndpoint, 0, -1, 18, 0, 0},
        {15, 1, 1, 0, kNoEndpoint, 0, -1, 15, 0, 0},
        {15, 1, 1, 7, kNoEndpoint, 0, -1, 10, 0x90000009, 0},
        {15, 1, 1, kNoEndpoint, 3, 0, -1, 10, 0x90000009, 0},
        {16, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 16, 0, 0},
        {18, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 21, 0, 0},
        {19, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 19, 0, 0},
        {20, 1, 1, kNoEndpoint, kNoEndpoint, 0, -1, 20, 0, 0},
        {20, 1, 1, kNoEndpoint, kNoEndpoint, 0, 3, 10, 0x9000000C, 1},
        {21, 9, 1, kNoEndpoint, kNoEndpoint, 0, -1, 21, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " status " << c.status);
        // The first stored code wins, so without this reset a failing row would leave its code
        // standing for all later rows.
        GetSystemMessageWindow().pendingError = 0;
        machine->state = c.state;
        machine->closePending = 0;
        machine->selectedPeer = c.selected;
        session->status = c.status;
        session->foundCount = c.found;
        channel->state = c.channelState;
        channel->endpointA = c.endpointA == kNoEndpoint ? nullptr : MakeEndpoint(c.endpointA);
        channel->endpointB = c.endpointB == kNoEndpoint ? nullptr : MakeEndpoint(c.endpointB);
        machine->Step();
        EXPECT_EQ(machine->state, c.next);
        EXPECT_EQ(Stored(), c.code);
        EXPECT_EQ(machine->closePending, c.closePending);
        // Whatever the step left in the channel is freed before the next row overwrites the
        // pointers. Null is accepted, so rows without endpoints need no check.
        FreeOnlineBlock(channel->endpointA);
        FreeOnlineBlock(channel->endpointB);
        channel->endpointA = nullptr;
        channel->endpointB = nullptr;
    }
}

TEST_F(SessionMachineStepTest, AJoinWaitsTwentySecondsOfStatusFive) {
    session->status = 1;
    session->foundCount = 1;
    machine->state = 8;
    machine->Step();
    ASSERT_EQ(machine->state, 20) << "the search started the timer";
    // The state is moved to 7 by hand, and the timer started by the search keeps running.
    machine->state = 7;
    session->status = 5;
    AdvanceSeconds(19.9);
    machine->Step();
    EXPECT_EQ(machine->state, 7);
    EXPECT_EQ(Stored(), 0u);
    // The total is now 20 seconds, and the limit includes that moment: the join fails on reaching
    // it, not on passing it.
    AdvanceSeconds(0.1);
    machine->Step();
    EXPECT_EQ(machine->state, 10);
    EXPECT_EQ(Stored(), 0x90000009u);
    EXPECT_EQ(machine->closePending, 1);
}

TEST_F(SessionMachineStepTest, AHostsStartLimitsItsTwoWordsAndTheFirstCodeWins) {
    CProgressRecord* record = GetProgressRecord();
    record->SetRunWord(12, 7);
    record->SetRunWord(16, 9);
    GetNetworkSystem().roleWord = 1;
    // State 5 would store 0x9000000A in this situation. A different code is already pending, so
    // the test can see which of the two survives.
    GetSystemMessageWindow().pendingError = 0x90000070;
    machine->state = 5;
    machine->Step();
    // The words are limited even though the step ends in a failure: 7 becomes 2 and 9 becomes 1.
    EXPECT_EQ(record->RunWord(12), 2u);
    EXPECT_EQ(record->RunWord(16), 1u);
    EXPECT_EQ(Stored(), 0x90000070u) << "the first code stays";
}

TEST_F(SessionMachineStepTest, SearchingThenPickingAPeerFailsTheJoin) {
    session->status = 1;
    session->foundCount = 3;
    machine->state = 8;
    machine->Step();
    EXPECT_EQ(machine->state, 20);
    EXPECT_EQ(machine->foundCount, 3);
    // A selected peer of -1 means that no pick was made, and state 20 stays put for as long as it
    // reads so.
    EXPECT_EQ(machine->selectedPeer, -1);
    machine->Step();
    EXPECT_EQ(machine->state, 20) << "waits for the pick";
    // Any pick ends in 0x9000000C here, with the machine in state 10 and a close pending.
    machine->selectedPeer = 1;
    machine->Step();
    EXPECT_EQ(Stored(), 0x9000000Cu);
    // The failure closes: the request, then the release of the endpoints and the session, then the end.
    machine->Step();
    EXPECT_EQ(machine->state, COnlineSessionMachine::kStateClosing);
    EXPECT_EQ(machine->closePhase, COnlineSessionMachine::kCloseRequested);
    machine->Step();
    EXPECT_EQ(machine->closePhase, COnlineSessionMachine::kCloseDone);
    EXPECT_EQ(session->status, COnlineSession::kStatusNotSetUp);
    // The phase is set by hand to reach the branch that returns the machine to idle. The closing
    // state does different things depending on this phase.
    machine->closePhase = COnlineSessionMachine::kCloseReset;
    machine->Step();
    EXPECT_EQ(machine->state, COnlineSessionMachine::kStateIdle);
    machine->state = COnlineSessionMachine::kStateClosing;
    machine->Step();
    // The fixture's machine pointer is dangling from here on. TearDown goes through the network
    // system and does not touch it.
    EXPECT_EQ(GetNetworkSystem().sessionMachine, nullptr) << "state 11 released it";
}

TEST_F(SessionMachineStepTest, TheConnectedPathEndsInStateTwentyOne) {
    session->status = 9;
    // Endpoint A in state 3 is what lets state 15 move on to 18, and the next step goes to 21
    // whether or not it is connected.
    channel->endpointA = MakeEndpoint(3);
    machine->state = 15;
    EXPECT_EQ(StepOnlineSession(), 0);
    EXPECT_EQ(machine->state, 18);
    EXPECT_EQ(StepOnlineSession(), 0) << "endpoint A is not connected yet";
    EXPECT_EQ(machine->state, 21);
    channel->endpointA->connected = 1;
    // The result is 1 only while all three hold: state 21, endpoint A connected and status 9.
    // Dropping the status to 8 below turns it back to 0.
    EXPECT_EQ(StepOnlineSession(), 1);
    session->status = 8;
    EXPECT_EQ(StepOnlineSession(), 0);
}

TEST_F(SessionMachineStepTest, RequestingTheCloseMarksFailedEndpointsOnce) {
    CNetworkSystem& network = GetNetworkSystem();
    channel->endpointA = MakeEndpoint(5);
    channel->endpointB = MakeEndpoint(1);
    EXPECT_EQ(machine->RequestClose(), 1);
    // Endpoint A is in state 5 and B is not when the close is requested, and that moment fixes the
    // flags. B reaching state 5 later does not alter them.
    EXPECT_EQ(network.shutdownFlags, 0x60u);
    channel->endpointB->state = 5;
    EXPECT_EQ(machine->RequestClose(), 1);
    EXPECT_EQ(network.shutdownFlags, 0x60u) << "the second request changes nothing";
    // Endpoint B has not shut: the close waits for it.
    EXPECT_EQ(machine->StepClose(), 0);
    EXPECT_EQ(machine->closePhase, COnlineSessionMachine::kCloseRequested);
    FreeOnlineBlock(channel->endpointB);
    channel->endpointB = nullptr;
    // With B gone the same call completes the close: it frees A, clears the flags and sets the
    // phase to done. It still returns 0, so the phase tells the progress, not the result.
    EXPECT_EQ(machine->StepClose(), 0);
    EXPECT_EQ(machine->closePhase, COnlineSessionMachine::kCloseDone);
    EXPECT_EQ(channel->endpointA, nullptr);
    EXPECT_EQ(network.shutdownFlags, 0u);
}

TEST_F(SessionMachineStepTest, TheShutdownRequestsClosesAndReleases) {
    CNetworkSystem& network = GetNetworkSystem();
    // Shutdown takes more than one call. The first releases the session's contents and returns 0,
    // the second releases the machine and returns 1, so a caller repeats it until it gets 1.
    EXPECT_EQ(StepOnlineShutdown(), 0);
    EXPECT_EQ(network.shutdownPhase, 1);
    EXPECT_EQ(session->status, COnlineSession::kStatusNotSetUp);
    EXPECT_EQ(StepOnlineShutdown(), 1);
    EXPECT_EQ(network.sessionMachine, nullptr);
    EXPECT_EQ(network.shutdownPhase, 0);
    EXPECT_EQ(StepOnlineShutdown(), 1) << "nothing to shut down";

    // A leaving session goes back to joined instead of being released.
    machine = network.CreateSessionMachine();
    machine->Start();
    // Status 10 is the leaving session, and the first shutdown call turns it into 9 where the
    // earlier run ended in not set up.
    session->status = 10;
    EXPECT_EQ(StepOnlineShutdown(), 0);
    EXPECT_EQ(session->status, 9);
}

}  // namespace
