/*
 * Creates worker threads and passes them work through channels with two sides, one being written
 * while the worker uses the other. In a frame, CopyFrameToChannels must come first, as it empties
 * the write side, then the calls are queued, and FlipChannels swaps the sides. The selectors say
 * which side is written, and busy with busyAck tells whether a worker is still running.
 */
#include "app/worker_channels.h"

#include <cstring>
#include <new>

#include "app/application_channel.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_sync.h"

namespace {

// CopyFrameToChannels copies the whole block into one channel buffer, so a block that outgrows it
// must not compile.
static_assert(CWorkerChannels::kFrameBlockSize <= CApplicationChannel::kDataBufferSize);

constexpr int kChannelMemoryPool = 8;

// Six names exist; the game runs the first three.
constexpr const char* kChannelNames[6] = {"CApplicationChannel0", "CApplicationChannel1",
                                          "CApplicationChannel2", "CApplicationChannel3",
                                          "CApplicationChannel4", "CApplicationChannel5"};

// A channel is at work only while busy is 1 and busyAck is 0. Sleep(0) gives up the time slice
// between looks.
void WaitIdle(const CApplicationChannel* channel) {
    while (channel->busy.load() == 1 && channel->busyAck.load() == 0) win32::Sleep(0);
}

void DropReference(CApplicationChannel* channel) {
    if (--channel->refCount == 0) channel->Destroy();
}

}  // namespace

int CWorkerChannels::CreateChannels() {
    zuno::IMemoryAllocator* pool = GetPool(kChannelMemoryPool);
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (pool == nullptr || system == nullptr) return 0;
    for (int i = 0; i < kChannelCount; ++i) {
        void* memory = pool->AllocateAlignedZeroed(static_cast<std::int32_t>(sizeof(CApplicationChannel)), 16,
                                                   &kGameAllocInfo);
        if (memory == nullptr) return 0;
        auto* channel = new (memory) CApplicationChannel(pool);
        channel->refCount = 1;
        channel->SetThread(system->CreateThread(&CApplicationChannel::WorkerRoutine, channel, kThreadStack,
                                                kThreadLevel, kChannelNames[i]));
        if (channel->GetThread() == nullptr) {
            DropReference(channel);
            channels[i] = nullptr;
            return 0;
        }
        // Stored before its pools are made, so that ReleaseChannels finds it if Init fails.
        channels[i] = channel;
        if (channel->GetPool(0).Init(CCallNodePool::kDefaultCapacity, pool) == 0 ||
            channel->GetPool(1).Init(CCallNodePool::kDefaultCapacity, pool) == 0) {
            return 0;
        }
    }
    // Set last: after a failed first call it is still 0, and CopyFrameToChannels does nothing.
    channelCount = kChannelCount;
    return 1;
}

int CWorkerChannels::CopyFrameToChannels(const void* frameBlock) {
    for (int i = 0; i < channelCount; ++i) {
        CApplicationChannel* channel = channels[i];
        channel->GetPool(static_cast<int>(*channel->GetListSelector())).Recycle();
        std::memcpy(channel->GetDataBuffer(static_cast<int>(*channel->GetBufferSelector())), frameBlock,
                    kFrameBlockSize);
    }
    return channelCount;
}

void CWorkerChannels::WaitChannelsIdle() const {
    for (const CApplicationChannel* channel : channels) {
        if (channel != nullptr) WaitIdle(channel);
    }
}

void CWorkerChannels::FlipChannels() {
    for (CApplicationChannel* channel : channels) {
        if (channel == nullptr) continue;
        // Swapping while the worker runs would let the next frame overwrite the side it is
        // reading.
        WaitIdle(channel);
        *channel->GetListSelector() ^= 1;
        *channel->GetBufferSelector() ^= 1;
        // The worker gets the side just written: a selector of 0 becomes 1, and 1 ^ 1 gives side
        // 0.
        const int workerSide = static_cast<int>(*channel->GetListSelector() & 1) ^ 1;
        if (channel->GetPool(workerSide).GetHead() == nullptr) continue;
        // Marked busy before the wake-up, so that a wait right after the flip does not take the
        // channel for idle.
        channel->busy.store(1);
        channel->busyAck.store(0);
        win32::SetEvent(channel->GetThread()->GetStartEvent());
    }
}

void CWorkerChannels::ReleaseChannels() {
    // Dropping the last reference destroys the channel, so its worker must be idle first.
    WaitChannelsIdle();
    for (CApplicationChannel*& channel : channels) {
        if (channel != nullptr) DropReference(channel);
        channel = nullptr;
    }
    channelCount = 0;
}
