#include "app/worker_channels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application_channel.h"
#include "app/memory_pools.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/worker_channels_fixture.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

namespace {

constexpr int kUnitCount = 400;
constexpr int kFrames = 6;

// What a unit's call saw: the frame number at the start of its copy of the block, the last word of that
// copy, its fourth argument word and the thread it ran on.
struct SUnitResult {
    std::uint32_t frame;
    std::uint32_t lastWord;
    std::int32_t argument;
    std::uint32_t threadId;
    std::int32_t calls;
};
SUnitResult g_results[kUnitCount];

void UnitCall(void* buffer, std::uintptr_t unit, void* arguments) {
    SUnitResult& result = g_results[unit];
    std::memcpy(&result.frame, buffer, 4);
    std::memcpy(&result.lastWord,
                static_cast<const std::uint8_t*>(buffer) + CWorkerChannels::kFrameBlockSize - 4, 4);
    std::memcpy(&result.argument, static_cast<const std::uint8_t*>(arguments) + 12, 4);
    result.threadId = win32::GetCurrentThreadId();
    ++result.calls;
}

class WorkerChannelsTest : public CWorkerChannelsFixture {
protected:
    void SetUp() override {
        std::memset(g_results, 0, sizeof(g_results));
        StartChannels();
    }
    void TearDown() override { StopChannels(); }

    // The session frame block of a frame: its number first, a marker last.
    void FillBlock(std::uint32_t frame) {
        std::memset(block.data(), 0, block.size());
        std::memcpy(block.data(), &frame, 4);
        const std::uint32_t marker = frame * 7 + 1;
        std::memcpy(block.data() + block.size() - 4, &marker, 4);
    }
    bool AnyChannelBusy() const {
        for (int i = 0; i < CWorkerChannels::kChannelCount; ++i) {
            if (channels.GetChannel(i)->busy.load() != 0) return true;
        }
        return false;
    }

    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(CWorkerChannels::kFrameBlockSize);
};

TEST_F(WorkerChannelsTest, ThreeNamedChannelsLiveZeroedInPool8) {
    EXPECT_EQ(channels.GetChannelCount(), 3);
    const char* names[] = {"CApplicationChannel0", "CApplicationChannel1", "CApplicationChannel2"};
    for (int i = 0; i < CWorkerChannels::kChannelCount; ++i) {
        SCOPED_TRACE(i);
        CApplicationChannel* channel = channels.GetChannel(i);
        ASSERT_NE(channel, nullptr);
        EXPECT_STREQ(channel->GetThread()->GetName(), names[i]);
        EXPECT_EQ(channel->refCount, 1);
        EXPECT_GE(GetPool(8)->BlockSize(channel), static_cast<std::int32_t>(sizeof(CApplicationChannel)));
        EXPECT_EQ(channel->GetPool(0).GetCapacity(), 4096);
        EXPECT_EQ(channel->GetPool(1).GetCapacity(), 4096);
        const auto* buffer = static_cast<const std::uint8_t*>(channel->GetDataBuffer(1));
        EXPECT_TRUE(std::all_of(buffer, buffer + CApplicationChannel::kDataBufferSize,
                                [](std::uint8_t byte) { return byte == 0; }));
    }
    EXPECT_GE(GetPool(8)->BytesInUse() - poolBytesBefore,
              static_cast<std::int32_t>(3 * sizeof(CApplicationChannel)));
}

TEST_F(WorkerChannelsTest, AFlipWithoutCallsWakesNobody) {
    // Right after creation, and in a frame with no live unit.
    for (int frame = 0; frame < 2; ++frame) {
        if (frame == 1) {
            EXPECT_EQ(channels.CopyFrameToChannels(block.data()), 3);
        }
        channels.FlipChannels();
        EXPECT_FALSE(AnyChannelBusy());
        channels.WaitChannelsIdle();
        for (int i = 0; i < CWorkerChannels::kChannelCount; ++i) {
            EXPECT_EQ(win32::WaitForSingleObject(channels.GetChannel(i)->GetThread()->GetStartEvent(), 0),
                      win32::WAIT_TIMEOUT);
        }
    }
}

// 400 units over several frames: each call runs one frame after it was queued, on its unit's channel,
// against the copy of the block taken in its own frame.
TEST_F(WorkerChannelsTest, UnitCallsRunOneFrameLaterOnTheirChannelWithTheirFramesBlock) {
    const std::int32_t arguments[4] = {0, 0, 0, 7};
    for (std::uint32_t frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE(frame);
        FillBlock(frame);
        ASSERT_EQ(channels.CopyFrameToChannels(block.data()), 3);
        // The block changes after the copy; the calls must not see it.
        FillBlock(frame + 100);
        for (int unit = 0; unit < kUnitCount; ++unit) {
            channels.GetChannelForUnit(unit)->AddCall(&UnitCall, static_cast<std::uintptr_t>(unit),
                                                      arguments);
        }
        channels.WaitChannelsIdle();
        for (int unit = 0; unit < kUnitCount; ++unit) {
            const SUnitResult& result = g_results[unit];
            ASSERT_EQ(result.calls, static_cast<std::int32_t>(frame) - 1) << unit;
            if (frame == 1) continue;
            EXPECT_EQ(result.frame, frame - 1) << unit;
            EXPECT_EQ(result.lastWord, (frame - 1) * 7 + 1) << unit;
            EXPECT_EQ(result.argument, 7);
            EXPECT_EQ(result.threadId, channels.GetChannel(unit % 3)->GetThread()->GetThreadId()) << unit;
        }
        channels.FlipChannels();
    }
    channels.WaitChannelsIdle();
    for (const SUnitResult& result : g_results) EXPECT_EQ(result.calls, kFrames);
}

// Without pool 8 there is nothing to make the channels from: start-up fails and nothing is left over.
class WorkerChannelsWithoutPoolsTest : public CEngineFixture {};

TEST_F(WorkerChannelsWithoutPoolsTest, CreationFailsAndLeavesNoChannel) {
    CWorkerChannels channels;
    EXPECT_EQ(channels.CreateChannels(), 0);
    EXPECT_EQ(channels.GetChannelCount(), 0);
    EXPECT_EQ(channels.CopyFrameToChannels(nullptr), 0);
    channels.FlipChannels();
    channels.WaitChannelsIdle();
    channels.ReleaseChannels();
}

}  // namespace
