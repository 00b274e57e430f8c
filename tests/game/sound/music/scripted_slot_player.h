// A scripted library player for the music tests: its status and play position are what the test writes,
// and it records what the music layer asks of it.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sound/music/at_stream_engine.h"
#include "sound/stream/pavo_stream_core.h"
#include "sound/stream/pavo_stream_player.h"

namespace music_test {

// A library player whose status and play position the test writes; it records what the engine asks.
class CScriptedPlayer final : public IStreamSlotPlayer {
public:
    int Play(CPavoStrFile*, std::uint32_t offset, const StreamPlayRequest* request) override {
        ++plays;
        lastOffset = offset;
        if (refusePlay) return -5;
        lastPlay = *request;
        status = (request->playFlags & kStreamPlayPaused) != 0 ? 0x9 : 0x1;
        return 0;
    }
    int Stop(std::uint32_t fadeMs, std::uint32_t) override {
        stops.push_back(fadeMs);
        if (fadeMs == 0) status = 0;
        return 0;
    }
    void Pause() override {
        if ((status & 0x1) != 0) status |= 0x8;
    }
    void Resume() override {
        ++resumes;
        status &= ~0x8u;
    }
    int GetBufferInfo(PavoStreamInfo* info) override {
        *info = PavoStreamInfo{};
        info->status.state = status;
        info->status.info.sampleRate = rate;
        info->status.samplesPlayedLow = static_cast<std::uint32_t>(position);
        info->status.samplesPlayedHigh = static_cast<std::uint32_t>(position >> 32);
        return 0;
    }
    std::uint32_t GetStatus() override { return status; }
    int GetDeviceIndex() const override { return index; }
    int SetMasterLevel(float level) override {
        masterLevel = level;
        return 0;
    }
    int SetVolume(float value) override {
        volume = value;
        return 0;
    }
    int SetPitch(float) override { return 0; }
    int SetAuxLevel(float) override { return 0; }
    int SetLowPass(std::uint32_t) override { return 0; }
    int SetChannelLevels(std::uint32_t, const StreamGroupLevel*) override { return 0; }
    int SetLoop(bool) override { return 0; }
    void Release() override { released = true; }

    // Playing, ms into its segment.
    void PlayingAt(std::uint32_t ms) {
        status = 0x1;
        position = std::uint64_t{ms} * rate / 1000;
    }

    int index = 0;
    std::uint32_t status = 0;
    std::uint32_t rate = 48000;
    std::uint64_t position = 0;
    int plays = 0;
    std::uint32_t lastOffset = 0;
    bool refusePlay = false;
    int resumes = 0;
    StreamPlayRequest lastPlay{};
    std::vector<std::uint32_t> stops;
    float volume = -1.0f;
    float masterLevel = -1.0f;
    bool released = false;
};

}  // namespace music_test
