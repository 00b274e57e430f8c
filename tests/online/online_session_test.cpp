#include "online/online_session.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "game/seams/seam_log.h"
#include "online/network_system.h"
#include "online/online_lobby.h"
#include "online/online_session_machine.h"
#include "ui/system_message_window.h"

namespace {

// A name as it comes off the wire is kept within its cap and shows no tag.
TEST(OnlineSession, PeerNamesAreCappedAndTheirBracketsCannotOpenATag) {
    struct SCase {
        std::string received;
        std::size_t size;  // bytes the message holds
        std::string kept;
    };
    const SCase cases[] = {
        {"Bob", 4, "Bob"},
        {"[r]Red%s%n", 11, "[[r]Red%s%n"},
        // A name of nothing but brackets fits doubled.
        {"[[[[[[[[[[[[[[[[[[[[[[[[[", 26, std::string(46, '[')},
        // Unterminated: the message's size bounds it.
        {"Alice", 3, "Ali"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 27, "ABCDEFGHIJKLMNOPQRSTUVW"},
        // A two-byte character cut by the cap is dropped whole.
        {"ABCDEFGHIJKLMNOPQRSTUV\xC3\x84xyz", 27, "ABCDEFGHIJKLMNOPQRSTUV"},
        {"", 1, ""},
    };
    for (const SCase& c : cases) {
        COnlineSession session;
        session.SetPeerName(c.received.c_str(), c.size);
        EXPECT_EQ(std::string(session.peerName), c.kept) << c.received;
    }
    COnlineSession session;
    session.SetPeerName(nullptr, 8);
    EXPECT_EQ(std::string(session.peerName), "");
}

TEST(OnlineSession, SetPlayerInfoStoresTheValuesAndMarksThePlayerReady) {
    COnlineSession session;
    EXPECT_EQ(session.CountReadyPlayers(), 0);
    session.SetPlayerInfo(0, 4, 12, 2, 9, 1, 0);
    EXPECT_EQ(session.CountReadyPlayers(), 1);
    const COnlineSession::SPlayer& player = session.players[0];
    EXPECT_EQ(player.values[0], 4);
    EXPECT_EQ(player.values[1], 12);
    EXPECT_EQ(player.values[2], 2);
    EXPECT_EQ(player.values[3], 9);
    EXPECT_EQ(player.flags, COnlineSession::kPlayerReady | COnlineSession::kPlayerFlag40);
    for (const std::int32_t character : {-1, 999, 5000}) {
        session.SetPlayerInfo(1, 0, character, 0, 0, 0, 1);
        EXPECT_EQ(session.players[1].values[1], 0) << character;
    }
    EXPECT_EQ(session.players[1].flags, COnlineSession::kPlayerReady | COnlineSession::kPlayerFlag10);
    EXPECT_EQ(session.CountReadyPlayers(), 2);
    session.SetPlayerInfo(2, 1, 1, 1, 1, 1, 1);
    session.SetPlayerInfo(-1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(session.CountReadyPlayers(), 2) << "slots outside the two players are ignored";
}

class SessionMachineTest : public ::testing::Test {
protected:
    void TearDown() override {
        CNetworkSystem& network = GetNetworkSystem();
        network.DestroyLobby();
        network.DestroySessionMachine();
        network = CNetworkSystem{};
        SetOnlineSession(nullptr);
        GetSystemMessageWindow().pendingError = 0;
    }
};

TEST_F(SessionMachineTest, StartKeepsOnlyALostConnectionPendingAndMakesTheSession) {
    CNetworkSystem& network = GetNetworkSystem();
    COnlineSessionMachine* machine = network.CreateSessionMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(network.CreateSessionMachine(), machine) << "one machine";
    EXPECT_EQ(machine->words[0], -1);
    EXPECT_EQ(machine->words[3], -1);
    EXPECT_EQ(machine->words[4], 0);
    for (const std::uint32_t pending : {0x90000009u, CSystemMessageWindow::kErrorConnectionLost}) {
        GetSystemMessageWindow().pendingError = pending;
        machine->Start();
        EXPECT_EQ(GetSystemMessageWindow().pendingError,
                  pending == CSystemMessageWindow::kErrorConnectionLost ? pending : 0u);
        EXPECT_EQ(machine->state, COnlineSessionMachine::kStateStarted);
    }
    COnlineSession* session = GetOnlineSession();
    ASSERT_NE(session, nullptr);

    EXPECT_FALSE(IsSessionEstablished());
    machine->state = COnlineSessionMachine::kStateEstablished;
    session->state = COnlineSession::kStateEstablished;
    EXPECT_FALSE(IsSessionEstablished()) << "the channel is not ready";
    machine->channelReady = 1;
    EXPECT_TRUE(IsSessionEstablished());

    // The shutdown takes two steps, then the machine and the session it made are gone.
    EXPECT_FALSE(WaitSessionShutdown());
    EXPECT_EQ(network.shutdownPhase, 1);
    EXPECT_TRUE(WaitSessionShutdown());
    EXPECT_EQ(network.sessionMachine, nullptr);
    EXPECT_EQ(GetOnlineSession(), nullptr);
    EXPECT_TRUE(WaitSessionShutdown()) << "nothing to shut down";
}

TEST_F(SessionMachineTest, TheLobbyIsMadeOnceAndForgottenWithItsStateCleared) {
    CNetworkSystem& network = GetNetworkSystem();
    COnlineLobby* lobby = network.CreateLobby();
    ASSERT_NE(lobby, nullptr);
    lobby->state = COnlineLobby::kStateSearching;
    EXPECT_EQ(network.CreateLobby(), lobby);
    EXPECT_EQ(lobby->state, COnlineLobby::kStateSearching);
    network.DestroyLobby();
    EXPECT_EQ(network.lobby, nullptr);
    network.DestroyLobby();
    EXPECT_EQ(network.CreateLobby()->state, 0);
}

}  // namespace
