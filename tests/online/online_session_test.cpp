/*
 * These tests cover the online session's own data and the calls that read it. SetUp fills the
 * session and allocates its arrays, players are then entered and marked ready, and
 * PollOnlineConnection compares their status records with the online flags to decide whether the
 * connection stands. The flags live in the progress record and the session in the network system,
 * so the tests change both between cases. The fixture provides the sample database, a message pool
 * and a fixed calendar. The last group starts a session machine and a lobby on the same base.
 */
#include "online/online_session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/character_progress.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_lobby.h"
#include "online/online_session_machine.h"
#include "platform/win32/win32_time.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/system_message_window.h"

namespace {

// A name as it comes off the wire is kept within its cap and shows no tag.
TEST(OnlineSession, PeerNamesAreCappedAndTheirBracketsCannotOpenATag) {
    struct SCase {
        std::string received;
        std::size_t size;  // bytes the message holds
        std::string kept;
    };
    // The cap is 23 received bytes, counted before brackets are doubled, so 25 brackets become 23
    // and then 46. In the two-byte case 22 letters fit and the next character would take bytes 23
    // and 24, so it is dropped and 22 letters remain.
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
        // Each case gets a fresh session, so a name left by the case before cannot hide a failure.
        COnlineSession session;
        session.SetPeerName(c.received.c_str(), c.size);
        EXPECT_EQ(std::string(session.peerName), c.kept) << c.received;
    }
    COnlineSession session;
    // A null name is accepted whatever size comes with it, and leaves the name empty.
    session.SetPeerName(nullptr, 8);
    EXPECT_EQ(std::string(session.peerName), "");
}

class OnlineSessionTest : public CSampleDatabaseFixture {
protected:
    OnlineSessionTest() : CSampleDatabaseFixture("session_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        // The pool comes before the session, which is allocated from it. The calendar is fixed
        // before SetUp is called, since that is when the seed is taken.
        ASSERT_EQ(GetNetworkSystem().InitMessagePool(), 1);
        win32::InstallFakeCalendar(kCalendar);
        session = GetNetworkSystem().CreateSession();
        ASSERT_NE(session, nullptr);
        session->SetUp();
    }
    void TearDown() override {
        // The send sink is taken out first, so nothing sent during the release reaches a test's
        // callback.
        SetNetSendSinkForTest(nullptr, nullptr);
        win32::RemoveFakeCalendar();
        CNetworkSystem& network = GetNetworkSystem();
        network.ReleaseMessagePool();
        network = CNetworkSystem{};
        GetSystemMessageWindow().pendingError = 0;
        // SetUp may have stopped before the record was made, hence the check for null.
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    void SetOnlineFlags(std::uint32_t flags) { record->SetRunWord(kRunOnlineFlags, flags); }

    // Seconds past 2^32: the seed keeps the low 32 bits.
    static constexpr std::int64_t kCalendar = 0x1'2345'6789LL;

    CProgressRecord* record = nullptr;
    COnlineSession* session = nullptr;
};

TEST_F(OnlineSessionTest, SetUpFillsTheSessionOnceWithTheCalendarSeed) {
    EXPECT_EQ(session->status, COnlineSession::kStatusReady);
    EXPECT_EQ(session->sessionFlags, 0x40u);
    EXPECT_EQ(session->playerCount, 2);
    // A member count of -1 means not known. The predicates treat only a count of 1 as being alone,
    // so the starting value does not pass for it.
    EXPECT_EQ(session->memberCount, -1);
    EXPECT_EQ(session->peerSlotCount, 50);
    EXPECT_EQ(session->foundCount, 0);
    EXPECT_EQ(session->sharedSeed, 0x23456789u);
    EXPECT_EQ(
        (std::vector<std::int32_t>(std::begin(session->transportWords), std::end(session->transportWords))),
        (std::vector<std::int32_t>{-1, -1, -1, 0, 0}));
    ASSERT_NE(session->peerSlots, nullptr);
    ASSERT_NE(session->playerEntries, nullptr);
    ASSERT_NE(session->statusRecords, nullptr);
    for (std::int32_t i = 0; i < COnlineSession::kPeerSlotCount; ++i)
        EXPECT_FALSE(session->peerSlots[i].IsPresent());
    for (std::int32_t i = 0; i < COnlineSession::kPlayerCount; ++i) {
        // Each entry stores its own index at set-up, while its flags stay 0 until a player is
        // entered.
        EXPECT_EQ(session->playerEntries[i].playerIndex, i);
        EXPECT_EQ(session->playerEntries[i].flags, 0u);
        EXPECT_EQ(session->statusRecords[i].filled, 0u);
    }

    win32::InstallFakeCalendar(5);
    // Both the calendar and the flags are changed first, so a second SetUp that refilled anything
    // would show in the seed or in the flags.
    session->sessionFlags = 0x840;
    session->SetUp();
    EXPECT_EQ(session->sharedSeed, 0x23456789u) << "a set-up session stays as it is";
    EXPECT_EQ(session->sessionFlags, 0x840u);

    const std::int32_t blocks = GetOnlineMessagePool()->CountUsedBlocks();
    session->Release();
    EXPECT_EQ(session->status, COnlineSession::kStatusNotSetUp);
    EXPECT_EQ(session->sessionFlags, 0u);
    EXPECT_EQ(session->playerEntries, nullptr);
    // The three blocks are the peer slots, the player entries and the status records. The session
    // object stays allocated and can be set up again.
    EXPECT_EQ(GetOnlineMessagePool()->CountUsedBlocks(), blocks - 3);
    // A second Release finds the arrays already gone and must cope with that, as must the count of
    // ready players after it.
    session->Release();
    EXPECT_EQ(session->CountReadyPlayers(), 0) << "an empty session answers for nobody";
    session->SetUp();
    EXPECT_EQ(session->sharedSeed, 5u);
}

TEST_F(OnlineSessionTest, PredicatesAnswerFromTheOnlineFlagsAndTheSession) {
    struct SCase {
        std::uint32_t flags;
        std::uint8_t battleMode;
        bool session;
        std::int32_t members;
        bool expected[kOnlineModePredicateCount];
    };
    // Bit 0x02 overrides the rest: with 0x12 only the last slot answers, although 0x10 alone would
    // turn on the second. A member count of 1 turns on the third slot unless 0x02 is set. The
    // first slot needs a battle mode of exactly 1, so 2 does not count.
    const SCase cases[] = {
        {0x00, 0, true, -1, {false, false, false, false}},
        {0x00, 1, true, -1, {true, false, false, false}},
        {0x00, 2, true, -1, {false, false, false, false}},
        {0x10, 0, true, -1, {false, true, false, false}},
        {0x12, 0, true, -1, {false, false, false, true}},
        {0x00, 0, true, 1, {false, false, true, false}},
        {0x02, 0, true, 1, {false, false, false, true}},
        {0x10, 0, true, 2, {false, true, false, false}},
        // Without a session nobody is alone, even with the flags clear.
        {0x00, 0, false, 1, {false, false, false, false}},
    };
    for (const SCase& c : cases) {
        SetOnlineFlags(c.flags);
        // The battle mode of the cases is kept in the field named bonusSwitch.
        record->setup.bonusSwitch = c.battleMode;
        session->memberCount = c.members;
        // Only the pointer is removed for the case without a session. The block stays in the pool
        // and goes when TearDown releases it.
        GetNetworkSystem().session = c.session ? session : nullptr;
        for (int slot = 0; slot < kOnlineModePredicateCount; ++slot) {
            EXPECT_EQ(OnlineModePredicates[slot](), c.expected[slot])
                << "slot " << slot << " flags " << c.flags << " mode " << int{c.battleMode} << " members "
                << c.members << " session " << c.session;
        }
    }
    EXPECT_EQ(OnlineModePredicates[1], &IsOnlinePlay);
    EXPECT_EQ(GetNetworkSystem().IsLocalSession(), IsOnlineMessagingOff());
}

TEST_F(OnlineSessionTest, SetPlayerStoresTheValuesAndMarksThePlayerReady) {
    EXPECT_EQ(session->CountReadyPlayers(), 0);
    // Of the last two arguments, the first sets kFlag40 and the second sets kFlag10. The call for
    // player 1 below passes them the other way round.
    session->SetPlayer(0, 4, 12, 2, 9, 1, 0);
    EXPECT_EQ(session->CountReadyPlayers(), 1);
    const COnlinePlayerEntry& first = session->playerEntries[0];
    EXPECT_EQ(first.country, 4u);
    EXPECT_EQ(first.characterEntry, 12);
    EXPECT_EQ(first.recordByte, 2u);
    EXPECT_EQ(first.rankValue, 9);
    EXPECT_EQ(first.flags, COnlinePlayerEntry::kReady | COnlinePlayerEntry::kFlag40);
    // A character outside the valid range is stored as entry 0 instead of being refused, and the
    // player still becomes ready.
    for (const std::int32_t character : {-1, 999, 5000}) {
        session->SetPlayer(1, 0, character, 0, 0, 0, 1);
        EXPECT_EQ(session->playerEntries[1].characterEntry, 0) << character;
    }
    EXPECT_EQ(session->playerEntries[1].flags, COnlinePlayerEntry::kReady | COnlinePlayerEntry::kFlag10);
    EXPECT_EQ(session->CountReadyPlayers(), 2);
    session->SetPlayer(2, 1, 1, 1, 1, 1, 1);
    session->SetPlayer(-1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(session->CountReadyPlayers(), 2) << "indexes outside the two players are ignored";

    // Both ready players must confirm and send their status.
    EXPECT_EQ(session->AllReadyPlayersConfirmed(), 0);
    EXPECT_EQ(session->AllStatusReceived(), 0);
    session->playerEntries[0].flags |= COnlinePlayerEntry::kConfirmed;
    session->statusRecords[0].filled = 1;
    EXPECT_EQ(session->AllReadyPlayersConfirmed(), 0);
    EXPECT_EQ(session->AllStatusReceived(), 0);
    // Player 1 has neither confirmed nor sent a status. Once it is no longer ready it is left out
    // of both checks, so player 0 alone makes them pass.
    session->playerEntries[1].flags &= ~COnlinePlayerEntry::kReady;
    EXPECT_EQ(session->AllReadyPlayersConfirmed(), 1);
    EXPECT_EQ(session->AllStatusReceived(), 1);
}

TEST_F(OnlineSessionTest, FindPresentPeerCountsPresentSlotsInOrder) {
    EXPECT_EQ(session->FindPresentPeer(0), 0) << "none present: slot 0";
    session->peerSlots[3].words[37] = 1;
    // Any value other than zero in word 37 marks a slot as present, the top bit alone included.
    session->peerSlots[7].words[37] = 0x80000000u;
    session->peerSlots[7].words[0] = 5;
    // The argument counts present slots, not array positions: 0 finds slot 3, 1 finds slot 7, and
    // 2 runs out and gives 0. A result of 0 can therefore mean slot 0 or no such peer.
    const std::int32_t expected[] = {3, 7, 0, 0};
    for (std::int32_t n = 0; n < 4; ++n) EXPECT_EQ(session->FindPresentPeer(n), expected[n]) << n;
    session->Release();
    EXPECT_EQ(session->FindPresentPeer(1), 0) << "no slot array";
}

TEST_F(OnlineSessionTest, PollKeepsTheOnlineFlagsInStepWithTheSession) {
    struct SCase {
        const char* what;
        std::uint32_t flagsBefore;
        std::uint32_t entry0;
        std::uint32_t entry1;
        bool received1;
        std::int32_t members;
        std::int32_t result;
        std::uint32_t flagsAfter;
    };
    // Follow the row with flags 0x60 and both statuses received: the poll clears 0x20, leaves 0x40
    // and sets 0x10 because there are two members, which makes 0x50. The same situation with one
    // member does not set 0x10. A ready player with entry flags 0x1 instead of 0x9 is still at the
    // first step, so the poll returns 0 and clears both bits.
    const SCase cases[] = {
        {"a ready player not yet marked", 0x60, 0x1, 0, false, -1, 0, 0x00},
        {"nobody ready, messaging off", 0x22, 0, 0, false, -1, 1, 0x02},
        {"nobody ready: all received", 0x20, 0, 0, false, 2, 1, 0x10},
        {"marked, the other's status missing", 0x20, 0x9, 0x1, false, 2, 0, 0x20},
        {"marked, both received, with others", 0x60, 0x9, 0x1, true, 2, 1, 0x50},
        {"marked, both received, alone", 0x20, 0x9, 0x1, true, 1, 1, 0x00},
    };
    for (const SCase& c : cases) {
        // SetUp does nothing on a session that is already set up, so Release is needed to give
        // each case empty arrays.
        session->Release();
        session->SetUp();
        SetOnlineFlags(c.flagsBefore);
        session->playerEntries[0].flags = c.entry0;
        session->playerEntries[1].flags = c.entry1;
        session->statusRecords[1].filled = c.received1 ? 1 : 0;
        session->memberCount = c.members;
        EXPECT_EQ(PollOnlineConnection(), c.result) << c.what;
        EXPECT_EQ(record->OnlineFlags(), c.flagsAfter) << c.what;
        // Past the first step the local block counts as sent.
        EXPECT_EQ(session->statusRecords[0].filled, c.entry0 == 0x1 ? 0u : 1u) << c.what;
    }
    // Without a session the poll reports no connection and has no arrays to look at.
    SetOnlineSession(nullptr);
    EXPECT_EQ(PollOnlineConnection(), 0);
}

// While the other side's status is missing, every 60th failing poll sends the local block again.
TEST_F(OnlineSessionTest, FailingPollsResendTheStatusBlockEverySixtieth) {
    SetOnlineFlags(0x20);
    // The local player is marked and the other is ready without a status, which is the combination
    // that makes each poll fail.
    session->playerEntries[0].flags = 0x9;
    session->playerEntries[1].flags = 0x1;
    ASSERT_NE(GetNetworkSystem().CreateChannel(), nullptr);
    // The sink is a callback without captures, so the counter has to be static. It is set to 0
    // again because a static keeps its value if the test is repeated.
    static int written = 0;
    written = 0;
    // Only messages of 18 bytes that begin with 2 are counted, so other traffic cannot raise the
    // number.
    SetNetSendSinkForTest(
        [](const std::uint8_t* bytes, std::int32_t size, void*) { written += size == 18 && bytes[0] == 2; },
        nullptr);
    RegisterNetMessageFactories();
    // Reading the counter also clears it, so each check sees only the sends since the last one.
    auto sends = [] { return std::exchange(written, 0); };
    // Polls 1 to 59 must stay silent, and the single poll after them is the sixtieth.
    for (int poll = 1; poll < 60; ++poll) ASSERT_EQ(PollOnlineConnection(), 0);
    EXPECT_EQ(sends(), 0);
    EXPECT_EQ(PollOnlineConnection(), 0);
    EXPECT_EQ(sends(), 1);
    // With bit 0x20 clear the session is not awaited. The 120 polls cover two full periods, so a
    // resend that ignored the flag would show.
    SetOnlineFlags(0);
    for (int poll = 0; poll < 120; ++poll) PollOnlineConnection();
    EXPECT_EQ(sends(), 0) << "only while the session is awaited";
}

TEST_F(OnlineSessionTest, BuildLocalStatusCapsTheGrowthValueAndMarksTheSkill) {
    const std::uint8_t entry = 0;
    CCharacterProgress* character = record->GetCharacterRecordOfEntry(entry);
    ASSERT_NE(character, nullptr);
    const std::uint32_t row = character->GetCharacter();
    ASSERT_LT(row, CCharacterProgress::kCount);
    // This value is the cap for a character whose capFlag is 0. It is set to 1500 so that the
    // cases can lie on both sides of it.
    database->characterRows[row].levels[1].baseValue0 = 1500;
    record->setup.entryRows[0] = entry;
    record->setup.defaultCharacterValue = 42;
    // This byte of the progress record is what the block carries when the character has the skill.
    // Without the skill the block carries 0xFF.
    reinterpret_cast<std::uint8_t*>(record)[45913] = 0x5A;
    struct SCase {
        std::uint8_t capFlag;
        std::uint16_t growth;
        bool skill;
        std::uint16_t sent;
        std::uint8_t skillByte;
    };
    // With capFlag 0 a growth of 7000 is cut to the row's 1500, and with 1 or 2 the cap is 6000.
    // Values below the cap pass unchanged, as 1200 and 5999 do.
    const SCase cases[] = {
        {0, 1200, false, 1200, 0xFF},
        {0, 7000, true, 1500, 0x5A},
        {1, 7000, false, 6000, 0xFF},
        {2, 5999, true, 5999, 0x5A},
    };
    for (const SCase& c : cases) {
        character->capFlag = c.capFlag;
        character->baseValues[0] = c.growth;
        // The slots are emptied for each case, so a skill set by an earlier one cannot carry over.
        std::fill(std::begin(character->skillSlots), std::end(character->skillSlots),
                  CCharacterProgress::kEmptySkill);
        if (c.skill) character->skillSlots[31] = 0x31;
        session->statusRecords[0] = {};
        session->BuildLocalStatus();
        const COnlineStatusRecord& local = session->statusRecords[0];
        // The value is stored low byte first: 1500 is 0x05DC, so the block begins with DC 05. The
        // default character value 42 follows, then a zero and the skill byte, and the remaining
        // bytes must be zero.
        const std::uint8_t expected[16] = {static_cast<std::uint8_t>(c.sent),
                                           static_cast<std::uint8_t>(c.sent >> 8), 42, 0, c.skillByte};
        EXPECT_EQ(std::memcmp(local.block, expected, sizeof(expected)), 0)
            << c.growth << " cap " << int{c.capFlag};
        EXPECT_EQ(local.written, 1u);
        EXPECT_EQ(local.filled, 1u);
    }
    // An entry row beyond the table gives no block.
    record->setup.entryRows[0] = 206;
    // The record is cleared first, so a filled value of 0 afterwards can only mean that the build
    // stopped before writing.
    session->statusRecords[0] = {};
    session->BuildLocalStatus();
    EXPECT_EQ(session->statusRecords[0].filled, 0u);
}

TEST_F(OnlineSessionTest, TheLocalProfileFillsPlayerEntryZero) {
    const std::uint8_t entry = 0;
    CCharacterProgress* character = record->GetCharacterRecordOfEntry(entry);
    ASSERT_NE(character, nullptr);
    character->costumeSlot = 3;
    record->setup.entryRows[0] = entry;
    const std::int32_t rank = 777;
    // The rank is a four-byte value at a plain byte offset, so it is copied in instead of being
    // written through a cast pointer.
    std::memcpy(reinterpret_cast<std::uint8_t*>(record) + 49320, &rank, sizeof(rank));
    for (const std::uint8_t option : {0, 1}) {
        reinterpret_cast<std::uint8_t*>(record)[21] = option;
        // The entry starts with old values and both flags set, so anything the call fails to
        // overwrite would show up in the checks.
        session->playerEntries[0] = {
            9, 5, 0, 0, 0, 0, COnlinePlayerEntry::kFlag10 | COnlinePlayerEntry::kFlag40};
        session->SetFromLocalProfile(1);
        const COnlinePlayerEntry& local = session->playerEntries[0];
        EXPECT_EQ(session->sessionFlags & COnlineSession::kFlagLocalProfile,
                  COnlineSession::kFlagLocalProfile);
        EXPECT_EQ(local.country, 0u);
        EXPECT_EQ(local.characterEntry, entry);
        EXPECT_EQ(local.recordByte, 3u);
        EXPECT_EQ(local.rankValue, 777);
        // The option byte works in reverse: 0 sets kFlag40 and 1 leaves it out. The old kFlag10 is
        // gone in both cases, so the flags are rebuilt, not added to.
        EXPECT_EQ(local.flags, COnlinePlayerEntry::kReady | (option == 0 ? COnlinePlayerEntry::kFlag40 : 0u))
            << int{option};
    }
    session->SetFromLocalProfile(0);
    EXPECT_EQ(session->sessionFlags & COnlineSession::kFlagLocalProfile, 0u);
    EXPECT_EQ(session->playerEntries[0].rankValue, 777) << "turning it off leaves the entry";
}

TEST_F(OnlineSessionTest, BattleStartSucceedsOnlyWhenNothingNeedsSending) {
    struct SCase {
        std::uint32_t flags;
        std::int32_t members;
        std::int32_t result;
    };
    // Two conditions give 1: bit 0x02 in the flags, or a member count of 1. With two members, or a
    // count still unknown at -1, the message would have to go out and the result here is 0.
    const SCase cases[] = {{0x02, 2, 1}, {0x00, 1, 1}, {0x10, 2, 0}, {0x00, -1, 0}};
    for (const SCase& c : cases) {
        SetOnlineFlags(c.flags);
        session->memberCount = c.members;
        EXPECT_EQ(session->SendBattleStart(), c.result) << c.flags << " " << c.members;
    }
}

// This group inherits a session that is already made and set up, so its tests undo that part
// wherever Start is meant to do it.
class SessionMachineTest : public OnlineSessionTest {};

TEST_F(SessionMachineTest, StartKeepsOnlyALostConnectionPendingAndSetsTheSessionUp) {
    CNetworkSystem& network = GetNetworkSystem();
    // Only the contents are released. Start then finds an existing session that is not set up and
    // has to fill it instead of making another.
    session->Release();
    COnlineSessionMachine* machine = network.CreateSessionMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(network.CreateSessionMachine(), machine) << "one machine";
    EXPECT_EQ(machine->state, COnlineSessionMachine::kStateIdle);
    EXPECT_EQ(machine->closePending, 0);
    // Both timer words are -1 while no timer runs, since 0 could be a real clock reading.
    EXPECT_EQ(machine->timerStart, -1);
    EXPECT_EQ(machine->timerNow, -1);
    // Start runs twice on the same machine. It wipes the ordinary code 0x90000009 but leaves the
    // lost connection pending, so that error can still be shown.
    for (const std::uint32_t pending : {0x90000009u, CSystemMessageWindow::kErrorConnectionLost}) {
        GetSystemMessageWindow().pendingError = pending;
        EXPECT_EQ(machine->Start(), 1);
        EXPECT_EQ(GetSystemMessageWindow().pendingError,
                  pending == CSystemMessageWindow::kErrorConnectionLost ? pending : 0u);
        EXPECT_EQ(machine->state, COnlineSessionMachine::kStateStarted);
    }
    EXPECT_EQ(GetOnlineSession(), session) << "the existing session is kept";
    EXPECT_EQ(session->status, COnlineSession::kStatusReady);
    ASSERT_NE(network.channel, nullptr);
    EXPECT_EQ(network.channel->state, COnlineChannel::kStateCreated);
    EXPECT_NE(network.factoryTable, nullptr);

    // Without a transport the machine waits in state 2.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(StepOnlineSession(), 0);
    EXPECT_EQ(machine->state, COnlineSessionMachine::kStateWaiting);
}

TEST_F(SessionMachineTest, StartMakesTheSessionWhenThereIsNone) {
    CNetworkSystem& network = GetNetworkSystem();
    // The old session's block stays allocated in the pool, so the new session cannot get the same
    // address and comparing the two pointers is a sound check.
    SetOnlineSession(nullptr);
    network.CreateSessionMachine()->Start();
    ASSERT_NE(GetOnlineSession(), nullptr);
    EXPECT_NE(GetOnlineSession(), session);
    EXPECT_EQ(GetOnlineSession()->status, COnlineSession::kStatusReady);
}

TEST_F(SessionMachineTest, TheLobbyIsMadeOnceAndForgottenWithItsStateCleared) {
    CNetworkSystem& network = GetNetworkSystem();
    COnlineLobby* lobby = network.CreateLobby();
    ASSERT_NE(lobby, nullptr);
    // The state is changed by hand so that the second CreateLobby would give itself away if it
    // reset the lobby it found.
    lobby->state = COnlineLobby::kStateSearching;
    EXPECT_EQ(network.CreateLobby(), lobby);
    EXPECT_EQ(lobby->state, COnlineLobby::kStateSearching);
    network.DestroyLobby();
    EXPECT_EQ(network.lobby, nullptr);
    // Destroying the lobby twice is allowed: the second call finds null and does nothing.
    network.DestroyLobby();
    // The new lobby may land on the memory of the old one, so its state has to be cleared on
    // creation and not left as it was.
    EXPECT_EQ(network.CreateLobby()->state, 0);
}

}  // namespace
