/*
 * Runs the senders and the receive path against a session, a channel and a progress record, with
 * both ends played by the test. Outgoing records are caught by a send recorder and compared by
 * type or byte for byte. Incoming ones start as message objects, are serialized into a local
 * buffer and go to the receiver with a player number. Effects are then read from the session, the
 * progress record, RandomState and the bookkeeping. Much of that state is global, so the fixture
 * builds it in a fixed order and resets it after each test.
 */
#include "online/net_command.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "flow/scene_state_manager.h"
#include "game/data/progress_record.h"
#include "online/net_message.h"
#include "online/net_receive.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/net_send_recorder.h"
#include "tests/support/sample_database_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A set-up session with its channel over the pool and the registry, as the session machine leaves them;
// endpoints only where a test puts them.
class NetSessionTest : public CSampleDatabaseFixture {
protected:
    NetSessionTest() : CSampleDatabaseFixture("netsession_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so its failure has to be looked
        // up here before the pools are used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        CNetworkSystem& network = GetNetworkSystem();
        ASSERT_EQ(network.InitMessagePool(), 1);
        session = network.CreateSession();
        ASSERT_NE(session, nullptr);
        session->SetUp();
        channel = network.CreateChannel();
        ASSERT_NE(channel, nullptr);
        channel->state = COnlineChannel::kStateCreated;
        RegisterNetMessageFactories();
        // Kept because received status records overwrite the global RandomState; TearDown writes
        // the value back.
        randomBefore = RandomState.load();
    }
    void TearDown() override {
        RandomState = randomBefore;
        GetNetMessageBookkeeping() = SNetMessageBookkeeping{};
        CNetworkSystem& network = GetNetworkSystem();
        // The release needs the network system's current state, so it comes before the assignment
        // below. That assignment then drops what the object still holds, such as the channel
        // pointer, so the next test does not start with it.
        network.ReleaseMessagePool();
        network = CNetworkSystem{};
        // TearDown also runs after a SetUp that stopped early, and then the record may never have
        // been made.
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    void SetOnlineFlags(std::uint32_t flags) { record->SetRunWord(kRunOnlineFlags, flags); }
    // The block comes raw from the online allocator and no constructor runs, so it is cleared by
    // hand. A test that frees it does so with FreeOnlineBlock, never with delete.
    COnlineEndpoint* MakeEndpoint() {
        auto* endpoint = static_cast<COnlineEndpoint*>(AllocOnlineBlock(sizeof(COnlineEndpoint)));
        std::memset(endpoint, 0, sizeof(COnlineEndpoint));
        return endpoint;
    }
    // What a sender wrote, received as coming from player 1.
    static std::int32_t Receive(CNetMessage& message, std::int32_t player = 1) {
        std::uint8_t buffer[kNetLargestRecordBytes];
        // The buffer holds the largest record, so no kind is cut short on the way. The player is
        // an argument of the receiver and not a field of the record, which is why one message can
        // be replayed as either player.
        const std::int32_t written = WriteNetRecord(message, buffer, sizeof(buffer));
        return ReceiveNetRecord(buffer, written, player);
    }
    // Reads a field by its byte offset from the start of the record. Copying the bytes works for
    // an offset of any alignment, but T must be trivially copyable and nothing checks that the
    // offset lies inside the record.
    template <typename T>
    T RecordValue(std::size_t offset) const {
        T value;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(record) + offset, sizeof(T));
        return value;
    }
    template <typename T>
    void SetRecordValue(std::size_t offset, T value) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(record) + offset, &value, sizeof(T));
    }

    CProgressRecord* record = nullptr;
    COnlineSession* session = nullptr;
    COnlineChannel* channel = nullptr;
    std::uint32_t randomBefore = 0;
};

// One sender with what the matrix test expects of it. The send pointer takes free functions and
// lambdas without captures alike, so session methods fit in the same table.
struct SSender {
    const char* name;
    std::int32_t (*send)();
    std::uint8_t type;
    // A guarded sender answers 1 and builds nothing when messaging is off (online flag 0x2) or the
    // session has one member; the others write their record all the same.
    bool guarded;
    // Which endpoint's presence it reports; 0 for none (it answers 0 once written).
    char endpoint;
};

const SSender kSenders[] = {
    {"status block", SendStatusBlock, 2, true, 'B'},
    {"battle start", [] { return GetOnlineSession()->SendBattleStart(); }, 4, true, 0},
    {"confirm", SendConfirmValue, 5, true, 'A'},
    {"ready", SendReadyMessage, 6, false, 'A'},
    {"status", SendStatusMessage, 7, false, 'A'},
    {"all ready", [] { return GetOnlineSession()->SendAllReady(); }, 8, true, 'A'},
    {"command", [] { return SendNetCommand(5, 0); }, 28, false, 'A'},
};

// Runs each sender in each of the six situations and works out the expected answer from the two
// tables. The answer and the record are separate results: with a channel but no endpoint A,
// "confirm" answers 0 and yet its record is written.
TEST_F(NetSessionTest, SendersAnswerByGuardChannelAndEndpoint) {
    struct SCase {
        const char* what;
        std::uint32_t onlineFlags;
        std::int32_t members;
        bool channel;
        bool endpointA;
        bool endpointB;
    };
    const SCase cases[] = {
        {"messaging off", 0x2, 2, true, true, true},  {"alone", 0x0, 1, true, true, true},
        {"no channel", 0x0, 2, false, false, false},  {"no endpoint", 0x0, 2, true, false, false},
        {"endpoint A", 0x0, 2, true, true, false},    {"endpoint B", 0x0, 2, true, false, true},
    };
    CNetSendRecorder sent;
    for (const SCase& c : cases) {
        SetOnlineFlags(c.onlineFlags);
        session->memberCount = c.members;
        channel->endpointA = c.endpointA ? MakeEndpoint() : nullptr;
        channel->endpointB = c.endpointB ? MakeEndpoint() : nullptr;
        // Only the network system's pointer is taken away in the "no channel" case; the fixture's
        // channel object stays and is put back after the senders have run.
        GetNetworkSystem().channel = c.channel ? channel : nullptr;
        for (const SSender& sender : kSenders) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << sender.name);
            // Any nonzero flag word counts as the guard here because the cases use only 0 and 0x2.
            const bool guard = sender.guarded && (c.onlineFlags != 0 || c.members == 1);
            std::int32_t expected = 0;
            if (guard) {
                expected = 1;
            } else if (c.channel && sender.endpoint != 0) {
                expected = (sender.endpoint == 'A' ? c.endpointA : c.endpointB) ? 1 : 0;
            }
            EXPECT_EQ(sender.send(), expected);
            // Take also empties the recorder, so each sender is judged on its own records alone.
            const std::vector<Bytes> records = sent.Take();
            if (guard || !c.channel) {
                EXPECT_TRUE(records.empty()) << "nothing built";
            } else {
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0][0], sender.type);
                EXPECT_EQ(records[0][1], 1);
            }
        }
        GetNetworkSystem().channel = channel;
        // Runs after the channel is back in place. The cases without an endpoint pass null here.
        FreeOnlineBlock(channel->endpointA);
        FreeOnlineBlock(channel->endpointB);
    }
}

TEST_F(NetSessionTest, SendingAllocatesNothing) {
    channel->endpointA = MakeEndpoint();
    // Set before the counter starts, so that only the senders' own work is counted. Without a
    // waiting result SendBattleResult would answer 1 before building anything.
    GetNetMessageBookkeeping().battleEndPending = 1;
    CAllocationCounter counter;
    for (const SSender& sender : kSenders) sender.send();
    SendBattleResult();
    SendNetCommand(8, 3);
    EXPECT_EQ(counter.Count(), 0u);
}

TEST_F(NetSessionTest, ACommandPastEightOrWithoutASessionIsNotBuilt) {
    CNetSendRecorder sent;
    channel->endpointA = MakeEndpoint();
    EXPECT_EQ(SendNetCommand(9, 1), 0);
    // Shows that the limit is checked unsigned: read as a signed number this would be -1 and pass
    // a plain test against 8.
    EXPECT_EQ(SendNetCommand(0xFFFFFFFFu, 1), 0);
    SetOnlineSession(nullptr);
    EXPECT_EQ(SendNetCommand(5, 1), 0);
    EXPECT_TRUE(sent.Take().empty());
    // The session has to be back before the good case, since without one even command 5 answers 0.
    SetOnlineSession(session);
    EXPECT_EQ(SendNetCommand(8, 0x7FFFFFFF), 1);
    // Type 28, header value 1, then command 8 and value 0x7FFFFFFF as four big-endian bytes each:
    // 10 bytes in all.
    EXPECT_EQ(sent.Take(), (std::vector<Bytes>{{28, 1, 0, 0, 0, 8, 0x7F, 0xFF, 0xFF, 0xFF}}));
}

TEST_F(NetSessionTest, TheBattleResultGoesOnlyWhenOneWaits) {
    CNetSendRecorder sent;
    // Two members, so that being alone cannot be the reason why nothing is sent.
    session->memberCount = 2;
    EXPECT_EQ(SendBattleResult(), 1) << "nothing waits";
    EXPECT_TRUE(sent.Take().empty());
    GetNetMessageBookkeeping().battleEndPending = 1;
    EXPECT_EQ(SendBattleResult(), 0);
    // Sending uses up the mark, so one finished battle gives one result record.
    EXPECT_EQ(GetNetMessageBookkeeping().battleEndPending, 0);
    const std::vector<Bytes> records = sent.Take();
    ASSERT_EQ(records.size(), 1u);
    // The result kind is 3 and the other three words are 0: 2 header bytes and 4 words of 4 bytes
    // make 18.
    EXPECT_EQ(records[0], (Bytes{10, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The status block travels raw; what the session reads of it is little-endian.
TEST_F(NetSessionTest, TheStatusMessageCarriesTheBlockTheRandomStateAndTheGrowthValue) {
    CNetSendRecorder sent;
    std::uint8_t* block = session->statusRecords[0].block;
    block[0] = 0x34;
    block[1] = 0x12;
    block[2] = 9;
    RandomState = 0x01020304;
    SendStatusMessage();
    const std::vector<Bytes> records = sent.Take();
    ASSERT_EQ(records.size(), 1u);
    // Header (2), block (16), random state (4), growth value (2): 24 bytes. The growth value is
    // read from the block's first two bytes, low byte first: 0x34, 0x12 give 0x1234, which goes
    // out high byte first as 0x12, 0x34.
    const Bytes expected = {7, 1, 0x34, 0x12, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0x12, 0x34};
    EXPECT_EQ(records[0], expected);
}

// Tries both ways into the guard: flag 0x2 with two members, then no flag with a single one. The
// receiver still answers 1, so a guarded record counts as taken and is dropped without effect,
// unlike a refused one, which answers 0.
TEST_F(NetSessionTest, GuardedKindsDoNothingUnderTheGuard) {
    for (const std::uint32_t flags : {0x2u, 0x0u}) {
        SetOnlineFlags(flags);
        session->memberCount = flags == 0 ? 1 : 2;
        const std::uint32_t seed = session->sharedSeed;
        CNetMsgStatusBlock block;
        block.block[0] = 1;
        CNetMsgBattleStart start;
        // Differs from the current seed, so that applying the message by mistake would show.
        start.sharedSeed = seed + 1;
        CNetMsgConfirm confirm;
        confirm.value = 5;
        CNetMsgAllReady allReady;
        CNetMsgBattleResult result;
        for (CNetMessage* message : std::initializer_list<CNetMessage*>{&block, &start, &confirm, &allReady, &result})
            EXPECT_EQ(Receive(*message), 1) << message->GetType();
        EXPECT_EQ(session->statusRecords[1].filled, 0u);
        EXPECT_EQ(session->sharedSeed, seed);
        EXPECT_EQ(session->playerEntries[1].flags, 0u);
        // 0x40 is what the flags hold after the fixture's SetUp, so no bit was added or cleared.
        EXPECT_EQ(session->sessionFlags, 0x40u);
        EXPECT_EQ(record->battle.progressFlags, 0u);
    }
}

TEST_F(NetSessionTest, ReceivedSessionKindsFillTheSessionOfTheirSender) {
    // With two members and messaging on, the guard is out of the way and the records take effect.
    session->memberCount = 2;
    CNetMsgStatusBlock block;
    block.block[0] = 0x21;
    EXPECT_EQ(Receive(block, 1), 1);
    EXPECT_EQ(session->statusRecords[1].block[0], 0x21);
    EXPECT_EQ(session->statusRecords[1].filled, 1u);
    block.block[0] = 0x22;
    Receive(block, 1);
    EXPECT_EQ(session->statusRecords[1].block[0], 0x21) << "a filled record stays";

    CNetMsgConfirm confirm;
    confirm.value = 0xFFFFFFFFu;
    Receive(confirm, 0);
    EXPECT_EQ(session->playerEntries[0].confirmedValue, 0xFFFFFFFFu);
    EXPECT_EQ(session->playerEntries[0].flags & COnlinePlayerEntry::kConfirmed, COnlinePlayerEntry::kConfirmed);

    // Unlike a status block, a battle start replaces blocks that are already filled: record 1 goes
    // from 0x21 to 2. The status words end up in the written marks, where 0 gives 0 and 5 gives 1.
    CNetMsgBattleStart start;
    start.sharedSeed = 0x7FFFFFFF;
    start.blocks[0][0] = 1;
    start.blocks[1][0] = 2;
    start.statusWords[0] = 0;
    start.statusWords[1] = 5;
    Receive(start);
    EXPECT_EQ(session->sharedSeed, 0x7FFFFFFFu);
    EXPECT_EQ(session->statusRecords[0].block[0], 1);
    EXPECT_EQ(session->statusRecords[0].written, 0u);
    EXPECT_EQ(session->statusRecords[1].block[0], 2);
    EXPECT_EQ(session->statusRecords[1].written, 1u);
    EXPECT_NE(session->sessionFlags & 0x4u, 0u);

    CNetMsgAllReady allReady;
    Receive(allReady);
    EXPECT_NE(session->sessionFlags & 0x8u, 0u);

    CNetMsgPlayerInfo info;
    info.country = 3;
    // 255 and the rank of -1 catch a wrong signedness: the first must not come back as -1, nor the
    // second as a large positive number.
    info.characterEntry = 255;
    info.rankValue = -1;
    info.flags[CNetMsgPlayerInfo::kFlagPlayer8] = 1;
    info.flags[CNetMsgPlayerInfo::kFlag40] = 1;
    Receive(info, 1);
    const COnlinePlayerEntry& entry = session->playerEntries[1];
    EXPECT_EQ(entry.country, 3u);
    EXPECT_EQ(entry.characterEntry, 255);
    EXPECT_EQ(entry.rankValue, -1);
    // The whole word is compared, so a stray bit would show. kReady is in it although neither of
    // the two flags set above asks for it.
    EXPECT_EQ(entry.flags, COnlinePlayerEntry::kReady | COnlinePlayerEntry::kFlag8 | COnlinePlayerEntry::kFlag40);
}

TEST_F(NetSessionTest, TheReadyValueMovesTheSessionFlags) {
    struct SCase {
        std::int32_t value;
        std::int32_t player;
        std::uint32_t onlineFlags;
        std::uint32_t before;
        std::uint32_t after;
    };
    // From player 1, value 0 sets 0x200 (0x40 becomes 0x240). Value 1 adds 0x400 when online flag
    // 0x100 is set (0x240 becomes 0x640) and otherwise takes 0x200 away again. Value 2 clears
    // 0x100 (0x140 becomes 0x40). Player 0's value and the unknown value 7 change nothing.
    const SCase cases[] = {
        {0, 1, 0, 0x40, 0x240},        {1, 1, 0x100, 0x240, 0x640}, {1, 1, 0, 0x240, 0x40},
        {2, 1, 0, 0x140, 0x40},        {0, 0, 0, 0x40, 0x40},       {7, 1, 0, 0x340, 0x340},
    };
    for (const SCase& c : cases) {
        SetOnlineFlags(c.onlineFlags);
        session->sessionFlags = c.before;
        CNetMsgReady ready;
        ready.value = c.value;
        EXPECT_EQ(Receive(ready, c.player), 1);
        EXPECT_EQ(session->sessionFlags, c.after) << c.value << " from " << c.player;
    }
}

TEST_F(NetSessionTest, TheStatusRecordOfPlayerOneAnswersAndTakesItsRandomState) {
    CNetMsgStatus status;
    status.block[2] = 0x31;
    status.randomState = 0xFFFFFFFFu;
    status.growthValue = 0x7FFF;
    // A known start value, so that both the untouched state after player 0's record and the change
    // after player 1's can be told.
    RandomState = 5;
    EXPECT_EQ(Receive(status, 0), 1);
    EXPECT_EQ(session->sessionFlags, 0x40u) << "player 0's does nothing";
    EXPECT_EQ(RandomState.load(), 5u);

    CNetSendRecorder sent;
    EXPECT_EQ(Receive(status, 1), 1);
    EXPECT_EQ(RandomState.load(), 0xFFFFFFFFu);
    EXPECT_NE(session->sessionFlags & 0x800u, 0u);
    EXPECT_EQ(session->statusRecords[1].block[2], 0x31);
    EXPECT_EQ(session->statusRecords[1].filled, 1u);
    // Byte 2 of the received block, 0x31, also lands in the progress record, and so does the
    // growth value below.
    EXPECT_EQ(record->RunWord(48), 0x31u);
    EXPECT_EQ(RecordValue<std::uint16_t>(166228), 0x7FFF);
    const std::vector<Bytes> answers = sent.Take();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][0], 7) << "its own status goes back";

    // The same status again, now with online flag 0x100 set: the 9 is not taken over, RandomState
    // keeps the 0xFFFFFFFF from the first receipt, and no answer goes out.
    SetOnlineFlags(0x100);
    status.randomState = 9;
    Receive(status, 1);
    EXPECT_EQ(RandomState.load(), 0xFFFFFFFFu) << "the committing machine keeps its own";
    EXPECT_TRUE(sent.Take().empty());
}

TEST_F(NetSessionTest, TheBattleResultDecidesTheBattleAndAnswers) {
    struct SCase {
        std::int32_t kind;
        std::uint32_t bannerWord;
        std::uint32_t battleKindWord;
    };
    // Kind 5 is taken as 3; within the stage's time limit the banner word is armed.
    const SCase cases[] = {{3, 2, 2}, {5, 2, 2}, {2, 0, 0}};
    CNetSendRecorder sent;
    channel->endpointA = MakeEndpoint();
    for (const SCase& c : cases) {
        // Cleared in each round, or the values of the case before would satisfy the checks of the
        // next.
        record->battle.progressFlags = 0;
        SetRecordValue<std::uint32_t>(166064, 0);
        SetRecordValue<std::uint32_t>(158684, 0);
        CNetMsgBattleResult result;
        result.resultKind = c.kind;
        result.clockValue = 0;
        EXPECT_EQ(Receive(result), 1);
        EXPECT_EQ(RecordValue<std::uint32_t>(166064), c.bannerWord) << c.kind;
        EXPECT_EQ(RecordValue<std::uint32_t>(158684), c.battleKindWord) << c.kind;
        // 0x280 is 0x200 with 0x80, and it is set for each kind tried, even for kind 2, which
        // leaves both words at 0. The command test below shows command 1, the answer sent here,
        // setting the same 0x200 at its receiver.
        EXPECT_EQ(record->battle.progressFlags, 0x280u) << c.kind;
        EXPECT_EQ(sent.Take(), (std::vector<Bytes>{{28, 1, 0, 0, 0, 1, 0, 0, 0, 0}})) << "command 1";
    }
}

// Sends each command first as player 0, which must change nothing, and then as player 1 from the
// same state.
TEST_F(NetSessionTest, CommandsFromPlayerOneChangeTheProgressRecord) {
    constexpr std::size_t kRun = 166176;
    struct SCase {
        std::uint32_t command;
        std::int32_t value;
        std::int32_t sceneState;
        std::uint32_t onlineFlags;
        std::uint32_t progressFlags;
        std::uint32_t skipRequest;
    };
    // The values that commands are compared with: command 4 acts on 44 and not on 43, command 3
    // acts on 33, and command 5 acts on 7 and not on 6.
    SetRecordValue<std::int32_t>(165308, 44);
    SetRecordValue<std::int32_t>(165312, 33);
    SetRecordValue<std::int32_t>(kRun + 60, 7);
    // Command 3 acts in scene states 31 and 38 even with value 1, but in state 30 only with the
    // matching 33. Command 7 turns values 0 and 1 into online flags 0x800 and 0x1000 and ignores
    // 2. Command 8 is accepted and leaves all three words alone.
    const SCase cases[] = {
        {0, 1, 0, 0x40, 0, 0},        {0, 0, 0, 0, 0, 0},          {1, 0, 0, 0, 0x200, 0},
        {2, 0, 0, 0x8000, 0, 0},      {3, 1, 31, 0x400, 0, 0},     {3, 1, 38, 0x400, 0, 0},
        {3, 1, 30, 0, 0, 0},          {3, 33, 30, 0x400, 0, 0},    {4, 44, 0, 0x400, 0, 0},
        {4, 43, 0, 0, 0, 0},          {5, 7, 0, 0, 0, 3},          {5, 6, 0, 0, 0, 0},
        {6, 0, 0, 0, 0x1000, 0},      {7, 0, 0, 0x800, 0, 0},      {7, 1, 0, 0x1000, 0, 0},
        {7, 2, 0, 0, 0, 0},           {8, 0, 0, 0, 0, 0},
    };
    CSceneStateManager& scenes = GetSceneStateManager();
    const std::int32_t sceneBefore = scenes.currentId;
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << " " << c.value << " in " << c.sceneState);
        // Command 0 with value 0 clears flag 0x40, so the flag has to be on beforehand; starting
        // from 0, a command that did nothing would pass too.
        SetOnlineFlags(c.command == 0 && c.value == 0 ? 0x40 : 0);
        record->battle.progressFlags = 0;
        record->SetRunWord(kRunSkipRequest, 0);
        scenes.currentId = c.sceneState;
        CNetMsgCommand command;
        command.command = c.command;
        command.value = c.value;
        EXPECT_EQ(Receive(command, 0), 1);
        EXPECT_EQ(record->OnlineFlags(), c.command == 0 && c.value == 0 ? 0x40u : 0u) << "player 0's does nothing";
        EXPECT_EQ(Receive(command, 1), 1);
        EXPECT_EQ(record->OnlineFlags(), c.onlineFlags);
        EXPECT_EQ(record->battle.progressFlags, c.progressFlags);
        EXPECT_EQ(record->RunWord(kRunSkipRequest), c.skipRequest);
    }
    // A skip is not agreed while the battle blocks it.
    record->battle.progressFlags = 0x8;
    // The same command and value set the request to 3 in the table above. The word is 0 since the
    // last row, so an agreement would show.
    CNetMsgCommand skip;
    skip.command = 5;
    skip.value = 7;
    Receive(skip, 1);
    EXPECT_EQ(record->RunWord(kRunSkipRequest), 0u);
    // The scene manager is global and TearDown does not restore it. The checks in the loop are
    // EXPECTs, so this line is reached after a failed one as well.
    scenes.currentId = sceneBefore;
}

}  // namespace
