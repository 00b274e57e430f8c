// The three worker channels running over the game's memory pools and an engine system, for tests that
// hand calls to them.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/worker_channels.h"
#include "engine/core/dx9_system.h"

class CWorkerChannelsFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kArenaSize = 8 << 20;

    static void SetUpTestSuite() { master.reset(new std::uint8_t[kMasterArenaSize]); }
    static void TearDownTestSuite() { master.reset(); }

    // The engine system, the master heap and its pools, then the channels.
    void StartChannels() {
        const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(InitMasterHeap(master.get()), 1);
        ASSERT_EQ(CarveMemoryPools(), 1);
        poolBytesBefore = GetPool(8)->BytesInUse();
        ASSERT_EQ(channels.CreateChannels(), 1);
    }
    // Stops the channels (pool 8 then holds what it held before them) and releases the rest.
    void StopChannels() {
        channels.ReleaseChannels();
        EXPECT_EQ(GetPool(8)->BytesInUse(), poolBytesBefore);
        FreeMemoryPools();
        ReleaseMasterHeap();
        while (zuno::CDX9System* current = zuno::CDX9System::GetSystem()) current->Release();
    }

    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
    static inline std::unique_ptr<std::uint8_t[]> master;
    zuno::CDX9System* system = nullptr;
    std::int32_t poolBytesBefore = 0;
    CWorkerChannels channels;
};
