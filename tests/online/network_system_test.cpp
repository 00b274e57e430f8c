/*
 * These tests run the global network system from an empty state through pool set-up, use and
 * release. The fixture installs a counting lock before each test, so Holds can tell how often a
 * call enters the online pool's lock and whether it leaves it again. InitMessagePool comes first,
 * because the session, channel, message factories and their records are blocks of that pool.
 * ReleaseMessagePool ends the cycle and must clear the pointers into the pool. TearDown repeats
 * that release and resets the global, so no test inherits state from another.
 */
#include "online/network_system.h"

#include <cstdint>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "app/game_session_param.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "online/net_message.h"
#include "online/online_lobby.h"
#include "online/online_session.h"
#include "online/online_session_machine.h"
#include "tests/support/archive_fixture.h"

namespace {

// Counts the holds of the pool's lock and how deep they nest.
struct SCountingLock {
    int enters = 0;
    int leaves = 0;
    int depth = 0;
    int deepest = 0;

    // The two callbacks capture nothing, so the lock reaches them only through the self pointer.
    // The hooks therefore hold the address of this object, and it must not move or die while they
    // are installed.
    SOnlinePoolLock Hooks() {
        return {[](void* self) {
                    auto* lock = static_cast<SCountingLock*>(self);
                    ++lock->enters;
                    // Depth is raised before the comparison, so a single hold records 1 and a
                    // nested one would record 2.
                    lock->deepest = std::max(lock->deepest, ++lock->depth);
                },
                [](void* self) {
                    auto* lock = static_cast<SCountingLock*>(self);
                    ++lock->leaves;
                    --lock->depth;
                },
                this};
    }
};

class NetworkSystemTest : public CArchiveFixture {
protected:
    NetworkSystemTest() : CArchiveFixture("network") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        // The address of the member is handed over, not a temporary's, since the pool calls
        // through it until TearDown passes null.
        hooks = lock.Hooks();
        SetOnlinePoolLockForTest(&hooks);
    }
    void TearDown() override {
        // The pool is released while the counting hooks are still installed. They come out only
        // afterwards, and before the fixture's own members are destroyed.
        GetNetworkSystem().ReleaseMessagePool();
        GetNetworkSystem() = CNetworkSystem{};
        SetOnlinePoolLockForTest(nullptr);
        CArchiveFixture::TearDown();
    }

    // The holds of one call, each one taken and given back.
    template <typename Call>
    int Holds(Call call) {
        // The count is a difference, so calls made earlier in the test do not matter. A hold left
        // open shows as a depth other than 0.
        const int before = lock.enters;
        call();
        EXPECT_EQ(lock.depth, 0);
        EXPECT_EQ(lock.leaves, lock.enters);
        return lock.enters - before;
    }

    SCountingLock lock;
    SOnlinePoolLock hooks{};
};

TEST_F(NetworkSystemTest, ThePoolTakesItsBlockFromPoolOneOnceAndGivesItBack) {
    CNetworkSystem& network = GetNetworkSystem();
    zuno::IMemoryAllocator* pool1 = GetPool(1);
    // Pool 1 may already hold other blocks, so the test compares its use with this starting value
    // instead of with zero.
    const std::int32_t before = pool1->BytesInUse();
    EXPECT_EQ(GetOnlineMessagePool(), nullptr);

    EXPECT_EQ(Holds([&] { EXPECT_EQ(network.InitMessagePool(), 1); }), 1);
    void* block = network.poolBlock;
    ASSERT_NE(block, nullptr);
    EXPECT_GE(pool1->BytesInUse() - before, CNetworkSystem::kPoolBlockSize);
    EXPECT_EQ(pool1->GetAllocationInfo(block)->tag, 43u);
    const zuno::CMemoryAllocator* pool = GetOnlineMessagePool();
    ASSERT_NE(pool, nullptr);
    // The range runs from the block + 79 aligned down to 16 (its bin table first) to the aligned block's end.
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // For a block at 0x1004 the sum is 0x1053, rounded down to 0x1050. The heap starts 16 bins of
    // 4 bytes later, at 0x1090, and the end is measured from 0x1000, the block rounded down to 16.
    const std::uintptr_t rangeStart = (address + 79) & ~std::uintptr_t{15};
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool->GetHeapStart()), rangeStart + 16 * 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool->GetHeapEnd()),
              (address & ~std::uintptr_t{15}) + CNetworkSystem::kPoolBlockSize);
    EXPECT_EQ(pool->GetBinCount(), 16);

    // Zero holds show that the second call returns its 1 before it reaches the lock. The same
    // block address afterwards shows that nothing was allocated again.
    EXPECT_EQ(Holds([&] { EXPECT_EQ(network.InitMessagePool(), 1); }), 0) << "a second set-up does nothing";
    EXPECT_EQ(network.poolBlock, block);

    network.ReleaseMessagePool();
    EXPECT_EQ(network.poolBlock, nullptr);
    EXPECT_EQ(GetOnlineMessagePool(), nullptr);
    EXPECT_EQ(pool1->BytesInUse(), before);
    EXPECT_EQ(AllocOnlineBlock(16), nullptr) << "no pool, no blocks";
}

TEST_F(NetworkSystemTest, EveryCallOnThePoolHoldsTheLockOnce) {
    CNetworkSystem& network = GetNetworkSystem();
    ASSERT_EQ(network.InitMessagePool(), 1);
    zuno::CMemoryAllocator* pool = GetOnlineMessagePool();

    void* empty = nullptr;
    // A request for zero bytes still yields a real block, aligned to 16 with room for at least 4
    // bytes, so the caller has to free it like any other.
    EXPECT_EQ(Holds([&] { empty = AllocOnlineBlock(0); }), 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(empty) % 16, 0u);
    EXPECT_GE(pool->BlockSize(empty), 4);
    EXPECT_EQ(pool->GetAllocationInfo(empty)->tag, 43u);
    EXPECT_EQ(Holds([&] { FreeOnlineBlock(empty); }), 1);
    // Freeing null returns before the lock is taken, hence no hold.
    EXPECT_EQ(Holds([] { FreeOnlineBlock(nullptr); }), 0);
    EXPECT_EQ(pool->CountUsedBlocks(), 0);

    COnlineSession* session = nullptr;
    EXPECT_EQ(Holds([&] { session = network.CreateSession(); }), 1);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(network.session, session);
    EXPECT_EQ(session->status, COnlineSession::kStatusNotSetUp);
    // The peer slots, the player entries and the status records: one hold each.
    EXPECT_EQ(Holds([&] { session->SetUp(); }), 3);
    // Release frees the same three arrays that SetUp allocated, again with one hold each. The
    // session object is a block of its own and stays.
    EXPECT_EQ(Holds([&] { session->Release(); }), 3);
    EXPECT_EQ(pool->CountUsedBlocks(), 1) << "only the session itself is left";
    EXPECT_EQ(lock.deepest, 1) << "never taken twice";
}

TEST_F(NetworkSystemTest, TheRegistryRunsOnceAndItsFactoriesMakeEmptyRecordsOnThePool) {
    CNetworkSystem& network = GetNetworkSystem();
    ASSERT_EQ(network.InitMessagePool(), 1);
    // Each kind points to its shared type number, which reads -1 until registration. A record
    // built before then reports -1 as well.
    for (const SNetMessageKind& kind : kNetMessageKinds) EXPECT_EQ(*kind.typeNumber, -1) << kind.number;
    EXPECT_EQ(CNetMsgStatus{}.GetType(), -1);
    RegisterNetMessageFactories();
    const CNetMessageFactoryTable* table = network.factoryTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity, 128);

    std::set<std::int32_t> filled;
    for (std::int32_t type = 0; type < table->capacity; ++type) {
        const CNetMessageFactoryTable::Factory factory = table->Find(type);
        if (factory == nullptr) continue;
        filled.insert(type);
        // The factory allocates from the online pool and the caller owns the record. Deleting it
        // through the base pointer has to bring the block back to that pool, which the block count
        // below confirms.
        CNetMessage* record = factory();
        ASSERT_NE(record, nullptr) << type;
        EXPECT_EQ(record->GetType(), type);
        EXPECT_EQ(record->headerValue, CNetMessage::kHeaderFromFactory);
        delete record;
    }
    std::set<std::int32_t> expected;
    // This gives the numbers 0 to 37 without 3 and 27, so 36 factories among the 128 places of the
    // table.
    for (std::int32_t type = 0; type <= 37; ++type) {
        if (type != 3 && type != 27) expected.insert(type);
    }
    EXPECT_EQ(filled, expected);
    // Find accepts any number: one below zero, or equal to the capacity, gives null and no read
    // outside the table.
    EXPECT_EQ(table->Find(-1), nullptr);
    EXPECT_EQ(table->Find(128), nullptr);
    // The pool was fresh, so the two remaining blocks are what the registration itself keeps.
    EXPECT_EQ(GetOnlineMessagePool()->CountUsedBlocks(), 2) << "the records went back to the pool";

    // Type 1 carries the host's session parameters from their defaults.
    CNetMessage* info = table->Find(1)();
    CGameSessionParam defaults;
    defaults.Reset();
    EXPECT_EQ(
        std::memcmp(static_cast<CNetMsgPlayerInfo*>(info)->sessionParams, defaults.words, sizeof(defaults.words)), 0);
    delete info;

    RegisterNetMessageFactories();
    EXPECT_EQ(network.factoryTable, table) << "the first table stays";
}

// Releasing the pool leaves nothing that points into it.
TEST_F(NetworkSystemTest, ReleasingThePoolForgetsEverythingInIt) {
    CNetworkSystem& network = GetNetworkSystem();
    ASSERT_EQ(network.InitMessagePool(), 1);
    COnlineSessionMachine* machine = network.CreateSessionMachine();
    ASSERT_NE(machine, nullptr);
    // Start is what creates the session and the channel and registers the factories here. The test
    // never asks for them directly.
    machine->Start();
    ASSERT_NE(network.CreateLobby(), nullptr);
    ASSERT_NE(network.session, nullptr);
    EXPECT_EQ(network.session->status, COnlineSession::kStatusReady);
    ASSERT_NE(network.channel, nullptr);
    EXPECT_EQ(network.channel->state, COnlineChannel::kStateCreated);
    ASSERT_NE(network.factoryTable, nullptr);
    EXPECT_EQ(CNetMsgOfficerValue{}.GetType(), 37);

    // The blocks vanish with the pool, so a pointer kept in the network system would dangle. The
    // type numbers fall back to -1 along with the table.
    network.ReleaseMessagePool();
    EXPECT_EQ(network.session, nullptr);
    EXPECT_EQ(network.channel, nullptr);
    EXPECT_EQ(network.sessionMachine, nullptr);
    EXPECT_EQ(network.lobby, nullptr);
    EXPECT_EQ(network.factoryTable, nullptr);
    for (const SNetMessageKind& kind : kNetMessageKinds) EXPECT_EQ(*kind.typeNumber, -1) << kind.number;

    // A new pool starts empty and registers again.
    ASSERT_EQ(network.InitMessagePool(), 1);
    EXPECT_EQ(GetOnlineMessagePool()->CountUsedBlocks(), 0);
    RegisterNetMessageFactories();
    EXPECT_EQ(CNetMsgOfficerValue{}.GetType(), 37);
}

TEST_F(NetworkSystemTest, WithoutAPoolNothingIsMadeAndTheRegistryWaits) {
    CNetworkSystem& network = GetNetworkSystem();
    EXPECT_EQ(network.CreateSession(), nullptr);
    EXPECT_EQ(network.CreateChannel(), nullptr);
    // With no pool the registration leaves the table null and the numbers at -1, so it can still
    // run in full once a pool exists.
    RegisterNetMessageFactories();
    EXPECT_EQ(network.factoryTable, nullptr);
    EXPECT_EQ(CNetMsgPeerName{}.GetType(), -1);
}

TEST_F(NetworkSystemTest, ChannelEndpointsGoBackOnlyFromACreatedChannel) {
    CNetworkSystem& network = GetNetworkSystem();
    ASSERT_EQ(network.InitMessagePool(), 1);
    COnlineChannel* channel = network.CreateChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->state, COnlineChannel::kStateNone);
    // The endpoint comes from the online pool because ReleaseEndpoints gives it back there.
    channel->endpointA = static_cast<COnlineEndpoint*>(AllocOnlineBlock(sizeof(COnlineEndpoint)));
    channel->ReleaseEndpoints();
    EXPECT_NE(channel->endpointA, nullptr) << "state 0 keeps them";
    // Only the state differs from the first attempt. In the created state the release frees the
    // endpoint, nulls the pointer and returns the state to none.
    channel->state = COnlineChannel::kStateCreated;
    channel->ReleaseEndpoints();
    EXPECT_EQ(channel->endpointA, nullptr);
    EXPECT_EQ(channel->state, COnlineChannel::kStateNone);
    EXPECT_EQ(GetOnlineMessagePool()->CountUsedBlocks(), 1) << "only the channel";
}

TEST_F(NetworkSystemTest, TheConstructorAndTheMessageResetClearTheirWords) {
    OnlineModeFlag = 1;
    OnlineRequestWord = 0x7;
    // Both words live outside the object, yet replacing the system with a fresh one clears them.
    // TearDown relies on the same assignment.
    GetNetworkSystem() = CNetworkSystem{};
    EXPECT_EQ(OnlineModeFlag, 0);
    EXPECT_EQ(OnlineRequestWord, 0u);

    SNetMessageBookkeeping& bookkeeping = GetNetMessageBookkeeping();
    bookkeeping = {1, 5, 4};
    ResetOnlineMessageState();
    EXPECT_EQ(bookkeeping.battleEndPending, 0);
    // The resting value of battleResultKind is 3, not 0, so zeroing the whole struct would be a
    // wrong reset.
    EXPECT_EQ(bookkeeping.battleResultKind, 3);
    EXPECT_EQ(bookkeeping.squadTargetsPending, 0);
}

}  // namespace
