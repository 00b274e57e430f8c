/*
 * Drives a channel the way its owner does: calls are added on one side, the selectors are flipped,
 * and the worker is woken to run the side just filled. Record and Finish run on the worker and
 * report through g_record, so it must point at a live record from before the wake until the run is
 * over. The second test starts no worker and looks at what a full side does with one more call.
 */
#include "app/application_channel.h"

#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "tests/support/engine_fixture.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

namespace {

struct SRecord {
    std::vector<std::uintptr_t> order;
    std::vector<void*> buffers;
    std::vector<int> arguments;
    win32::HANDLE done = nullptr;
};

SRecord* g_record = nullptr;

void Record(void* buffer, std::uintptr_t dataWord, void* arguments) {
    g_record->order.push_back(dataWord);
    g_record->buffers.push_back(buffer);
    // Reads the first int without a null check, so a call queued with Record must carry arguments;
    // Finish ignores its own and is queued with null.
    g_record->arguments.push_back(*static_cast<int*>(arguments));
}

void Finish(void*, std::uintptr_t, void*) { win32::SetEvent(g_record->done); }

class ChannelTest : public CEngineFixture {
protected:
    CApplicationChannel* MakeChannel() {
        void* memory = Heap()->AllocateAligned(sizeof(CApplicationChannel), 16, &kGameAllocInfo);
        auto* channel = new (memory) CApplicationChannel(Heap());
        channel->refCount = 1;
        EXPECT_EQ(channel->GetPool(0).Init(CCallNodePool::kDefaultCapacity, Heap()), 1);
        EXPECT_EQ(channel->GetPool(1).Init(CCallNodePool::kDefaultCapacity, Heap()), 1);
        return channel;
    }
    // What the owner does at a frame boundary while the worker is idle.
    static void FlipAndWake(CApplicationChannel* channel) {
        *channel->GetListSelector() ^= 1;
        *channel->GetBufferSelector() ^= 1;
        // The recycled pool is the one the flipped selector now names, so new calls start on an
        // emptied side while the worker reads the other.
        channel->GetPool(static_cast<int>(*channel->GetListSelector())).Recycle();
        // Set before the wake: stored after it, the 1 could overwrite the worker's clearing and
        // busy would never fall.
        channel->busy.store(1);
        channel->busyAck.store(0);
        win32::SetEvent(channel->GetThread()->GetStartEvent());
    }
};

TEST_F(ChannelTest, CallsRunInOrderWithTheReadSidesBufferThenBusyClears) {
    SRecord record;
    record.done = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    g_record = &record;
    const std::int32_t before = Heap()->BytesInUse();
    CApplicationChannel* channel = MakeChannel();
    channel->SetThread(system->CreateThread(&CApplicationChannel::WorkerRoutine, channel, 0, 3, "CApplicationChannel0"));
    ASSERT_NE(channel->GetThread(), nullptr);

    for (int i = 0; i < 5; ++i) {
        // The array goes out of scope before the worker is woken, so 100 to 104 come back only if
        // the call kept its own copy.
        const int arguments[4] = {100 + i, 0, 0, 0};
        channel->AddCall(&Record, static_cast<std::uintptr_t>(i), arguments);
    }
    channel->AddCall(&Finish, 0, nullptr);
    FlipAndWake(channel);
    ASSERT_EQ(win32::WaitForSingleObject(record.done, 5000), win32::WAIT_OBJECT_0);
    // busy clears after the list has run, before the worker waits for its next wake.
    ASSERT_TRUE(win32::WaitForWaitersForTest(channel->GetThread()->GetStartEvent(), 1, 5000));
    EXPECT_EQ(channel->busy.load(), 0);
    EXPECT_EQ(channel->busyAck.load(), 0);
    EXPECT_EQ(record.order, (std::vector<std::uintptr_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(record.arguments, (std::vector<int>{100, 101, 102, 103, 104}));
    for (void* buffer : record.buffers) EXPECT_EQ(buffer, channel->GetDataBuffer(0));

    // Destroying while the worker waits for its wake event ends the thread at once.
    channel->Destroy();
    EXPECT_EQ(Heap()->BytesInUse(), before);
    win32::CloseHandle(record.done);
    g_record = nullptr;
}

TEST_F(ChannelTest, TheCallAfterAFullSideIsDroppedSilently) {
    CApplicationChannel* channel = MakeChannel();
    // Nothing is flipped or woken here, so Finish, which would dereference a null g_record, does
    // not run.
    for (int i = 0; i < CCallNodePool::kDefaultCapacity + 1; ++i) channel->AddCall(&Finish, 0, nullptr);
    EXPECT_EQ(channel->GetPool(0).GetUsedCount(), CCallNodePool::kDefaultCapacity);
    EXPECT_EQ(channel->GetPool(1).GetUsedCount(), 0);
    channel->Destroy();
}

}  // namespace
