// The sound device and a sound-effect player as the game makes them, on an engine stepped by hand: the
// device core with the game's parameters, the player with the game's record, and cue banks that the bank
// writer made, registered through the player. Each Step commits on the device thread as the game does and
// then runs engine passes, so a test reads what the manager did and what the mastering voice heard.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <vector>

#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/se/pavo_se_player.h"
#include "tools/content/se_bank_writer.h"

namespace pavo_test {

inline constexpr PavoDeviceParams kGameSoundDevice = {0x180000, 0, 2, 0, 2};
inline constexpr SePlayerParams kGameSePlayer = {0, 64, 1, 128, 60, 179};

class CSePlayerRig {
public:
    CSePlayerRig() = default;
    CSePlayerRig(const CSePlayerRig&) = delete;
    CSePlayerRig& operator=(const CSePlayerRig&) = delete;
    ~CSePlayerRig() { Stop(); }

    // false when the device or the player does not start.
    bool Start(const SePlayerParams& params = kGameSePlayer,
               const PavoDeviceParams& device = kGameSoundDevice) {
        xaudio2::SetManualPasses(true);
        if (CPavoDeviceCore::Create(&core, &device, coreMemory, sizeof(coreMemory)) != kPavoOk) return false;
        engine = core->GetEngine();
        playerSize = CPavoSePlayer::GetRequiredMemory(&params);
        playerMemory.reset(new (std::align_val_t{16}) std::uint8_t[playerSize]);
        return CPavoSePlayer::Create(&player, core, &params, playerMemory.get(), playerSize) == kPavoOk;
    }

    void Stop() {
        if (player != nullptr) {
            player->Shutdown();
            player->~CPavoSePlayer();
            player = nullptr;
        }
        if (engine != nullptr) engine->Release();
        engine = nullptr;
        if (core != nullptr) core->~CPavoDeviceCore();
        core = nullptr;
        xaudio2::SetManualPasses(false);
    }

    // Registers the bank's payloads, which the rig keeps, into slot 0 of the bank index.
    int RegisterBank(std::uint32_t bank, const content::SSeBankContent& content) {
        content::SSeBankPayloads& kept = banks.emplace_back(content::WriteSeBank(content));
        // A bank without wave data still registers a data payload.
        if (kept.data.empty()) kept.data.push_back(0);
        return player->RegisterBank(bank, 0, kept.header.data(),
                                    static_cast<std::uint32_t>(kept.header.size()), kept.data.data(),
                                    static_cast<std::uint32_t>(kept.data.size()));
    }

    // The per-frame commit, run on the device thread.
    int Update(std::uint32_t flags = 0) {
        struct SJob {
            CPavoDeviceCore* core;
            std::uint32_t flags;
            int result;
        } job{core, flags, 0};
        core->GetJobThread()->Run(
            [](void* argument) {
                auto* j = static_cast<SJob*>(argument);
                j->result = j->core->Update(j->flags);
            },
            &job);
        return job.result;
    }

    void Passes(std::uint32_t count) { xaudio2::RunPasses(engine, count); }

    // A commit, then passes (10 ms each); the mastering output of the passes joins Output().
    void Step(std::uint32_t passes = 1) {
        Update();
        Passes(passes);
        const std::vector<float> mixed = xaudio2::TakeOutput(engine);
        output.insert(output.end(), mixed.begin(), mixed.end());
    }

    std::uint32_t Status(std::uint32_t handle) {
        std::uint32_t status = 0xFFFFFFFF;
        player->GetStatus(handle, &status);
        return status;
    }

    alignas(16) std::uint8_t coreMemory[8192] = {};
    CPavoDeviceCore* core = nullptr;
    xaudio2::IXAudio2* engine = nullptr;
    CPavoSePlayer* player = nullptr;
    std::uint32_t playerSize = 0;
    std::vector<float> output;  // interleaved stereo frames of the mastering voice

private:
    struct SAlignedDelete {
        void operator()(std::uint8_t* memory) const { ::operator delete[](memory, std::align_val_t{16}); }
    };
    std::unique_ptr<std::uint8_t[], SAlignedDelete> playerMemory;
    std::list<content::SSeBankPayloads> banks;  // a list: registered payloads never move
};

// A mono 16-bit sound of n frames: a ramp of small steps, so that every frame differs.
inline std::vector<float> SeRamp(std::uint32_t frames, float amplitude = 0.5f) {
    std::vector<float> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[i] = amplitude * (static_cast<float>(i % 480) / 480.0f * 2.0f - 1.0f);
    return samples;
}

}  // namespace pavo_test
