/*
 * Drives the platform client through two environment variables and watches what it leaves behind.
 * One test reads the language and expects no client to remain; the other starts a connection with
 * the store switched on and then off, pumps one statistics answer through a registered callback,
 * and releases it again. The heap's byte count tells whether a connection is held, and the store
 * is reset before and after each test.
 */
#include "app/platform_client.h"

#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/application.h"
#include "tests/support/engine_fixture.h"
#include "platform/store/store_client.h"
#include "platform/store/store_control.h"

namespace {

class PlatformClientTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        store::ResetStoreForTest();
    }
    void TearDown() override {
        // The connection was started on the engine heap, so it goes before the base fixture is
        // torn down. Tests that started none come through here too.
        ReleasePlatformConnection();
        store::ResetStoreForTest();
        ::unsetenv("VARNHOLT_STORE");
        ::unsetenv("VARNHOLT_STORE_LANGUAGE");
        CEngineFixture::TearDown();
    }
};

// Counts the statistics answers the pump delivers.
class CReceivedCounter {
public:
    void OnReceived(store::SUserStatsReceived* /*result*/) { ++count; }
    int count = 0;
};

TEST_F(PlatformClientTest, TheLanguageReadShutsTheClientDownAgain) {
    ::setenv("VARNHOLT_STORE", "1", 1);
    ::setenv("VARNHOLT_STORE_LANGUAGE", "german", 1);
    EXPECT_EQ(ReadPlatformLanguage(), 4);
    EXPECT_EQ(store::StoreUtils(), nullptr);
    EXPECT_EQ(GetPlatformInterfaceLanguage(), nullptr);
}

TEST_F(PlatformClientTest, TheConnectionHoldsTheClientForTheRunAndPumpsItsCallbacks) {
    struct SCase {
        const char* store;
        bool runs;
    };
    for (const SCase& c : {SCase{"1", true}, SCase{"0", false}}) {
        ::setenv("VARNHOLT_STORE", c.store, 1);
        // Taken anew in each round, since the release at the end must bring the heap back to
        // exactly this count.
        const std::int32_t before = Heap()->BytesInUse();
        EXPECT_EQ(StartPlatformConnection(Heap()), c.runs) << c.store;
        // Once: a second start keeps what the first made.
        const std::int32_t held = Heap()->BytesInUse();
        EXPECT_EQ(StartPlatformConnection(Heap()), c.runs) << c.store;
        EXPECT_EQ(Heap()->BytesInUse(), held);
        EXPECT_EQ(held > before, c.runs) << c.store;
        EXPECT_EQ(store::StoreUtils() != nullptr, c.runs) << c.store;

        CReceivedCounter counter;
        store::CStoreCallback<CReceivedCounter, store::SUserStatsReceived> callback(
            &counter, &CReceivedCounter::OnReceived);
        ASSERT_TRUE(store::StoreRegisterCallback(&callback, store::SUserStatsReceived::kCallbackId));
        // Asking only queues the answer for this test's purpose: the count is read after the pump
        // has run, 1 with the store on and 0 with it off.
        if (store::IStoreUserStats* stats = store::StoreUserStats()) {
            EXPECT_TRUE(stats->RequestCurrentStats());
        }
        RunPlatformCallbacks();
        EXPECT_EQ(counter.count, c.runs ? 1 : 0) << c.store;

        ReleasePlatformConnection();
        EXPECT_EQ(store::StoreUtils(), nullptr);
        EXPECT_EQ(Heap()->BytesInUse(), before);
        // Nothing is left to release, and the pump has no client to run.
        ReleasePlatformConnection();
        RunPlatformCallbacks();
    }
}

}  // namespace
