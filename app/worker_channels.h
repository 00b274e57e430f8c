// The three worker channels "CApplicationChannel0" to "CApplicationChannel2": each frame the session frame
// block is copied into every channel's write side, the battle frame queues one call per live unit, and at
// the end of the frame the previous frame's work is waited for and every channel is flipped and woken. A
// call therefore runs one frame after it was queued, against the copy of the frame block of its frame.
#pragma once

#include <cstdint>

class CApplicationChannel;

class CWorkerChannels {
public:
    static constexpr int kChannelCount = 3;
    static constexpr std::int32_t kFrameBlockSize = 18704;
    static constexpr std::int32_t kThreadLevel = 3;
    static constexpr std::uint32_t kThreadStack = 0x8000;

    // Makes the three channels from pool 8 with their threads; 1 when all three exist. On a failure the
    // channels already made stay (ReleaseChannels drops them).
    int CreateChannels();
    // Recycles every channel's write side and copies the frame block (kFrameBlockSize bytes) into its
    // write-side buffer; the channel count, 0 when there is none.
    int CopyFrameToChannels(const void* frameBlock);
    // Returns when no channel is busy any more.
    void WaitChannelsIdle() const;
    // Hands the written side to each worker and wakes those that have calls.
    void FlipChannels();
    // Waits for the workers, drops the references and so stops and frees every channel.
    void ReleaseChannels();

    // The channel of the unit at this position in the live-unit list.
    CApplicationChannel* GetChannelForUnit(std::int32_t position) const {
        return channels[position % kChannelCount];
    }
    CApplicationChannel* GetChannel(int index) const { return channels[index]; }
    std::int16_t GetChannelCount() const { return channelCount; }

private:
    CApplicationChannel* channels[kChannelCount] = {};
    std::int16_t channelCount = 0;
};
