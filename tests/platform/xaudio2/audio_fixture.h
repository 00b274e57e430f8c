// An engine stepped by hand with a stereo mastering voice, and recording callbacks.
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"

namespace xaudio2::test {

// Frames in one pass, 10 ms at 48,000 Hz. It turns passes into frames: 10 passes are 4,800 frames.
inline constexpr UINT32 kPassFrames = 480;

// The byte rate follows from the frame size: stereo at 48,000 Hz gives 4 bytes a frame and 192,000
// bytes a second.
inline WAVEFORMATEX Pcm16Format(UINT32 channels, UINT32 rate = 48000) {
    const WORD align = static_cast<WORD>(channels * 2);
    return {WAVE_FORMAT_PCM, static_cast<WORD>(channels), rate, rate * align, align, 16, 0};
}

inline WAVEFORMATEX FloatFormat(UINT32 channels, UINT32 rate = 48000) {
    const WORD align = static_cast<WORD>(channels * 4);
    return {WAVE_FORMAT_IEEE_FLOAT, static_cast<WORD>(channels), rate, rate * align, align, 32, 0};
}

// A mono 16-bit sine of the given amplitude (of full scale), frequency and length.
inline std::vector<std::int16_t> Tone(UINT32 frames, float amplitude, float hertz = 1000.0f) {
    std::vector<std::int16_t> samples(frames);
    for (UINT32 i = 0; i < frames; ++i) {
        // The phase assumes playback at 48,000 Hz: a 1,000 Hz tone has a period of 48 frames and
        // peaks at frame 12, with 32,767 for amplitude 1. Larger amplitudes would leave the 16-bit
        // range.
        samples[i] = static_cast<std::int16_t>(
            std::lround(32767.0 * amplitude * std::sin(6.283185307 * hertz * i / 48000.0)));
    }
    return samples;
}

// Fields not set here stay zero, which selects the whole data without a loop. The buffer holds a
// pointer, not a copy, so the caller keeps the bytes alive while a voice plays them.
inline XAUDIO2_BUFFER BufferOver(const void* data, UINT32 bytes, void* context = nullptr, UINT32 flags = 0) {
    XAUDIO2_BUFFER buffer{};
    buffer.Flags = flags;
    buffer.AudioBytes = bytes;
    buffer.pAudioData = static_cast<const BYTE*>(data);
    buffer.pContext = context;
    return buffer;
}

// Puts a plain number where a context pointer goes; the recorder prints it back as that number and
// reads nothing through it.
inline void* Tag(std::uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Records voice callbacks as text, each with the pass it came in ("2:end:7").
class CVoiceRecorder : public IXAudio2VoiceCallback {
public:
    void OnVoiceProcessingPassStart(UINT32) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override { Add("stream"); }
    void OnBufferStart(void* context) override { Add("start:" + Name(context)); }
    void OnBufferEnd(void* context) override { Add("end:" + Name(context)); }
    void OnLoopEnd(void* context) override { Add("loop:" + Name(context)); }
    void OnVoiceError(void* context, HRESULT error) override {
        // Unsigned, so that E_FAIL (0x80004005) reads 2147500037 and not a negative number.
        Add("error:" + Name(context) + ":" + std::to_string(static_cast<std::uint32_t>(error)));
    }

    void SetPass(int value) {
        std::lock_guard lock(mutex);
        pass = value;
    }
    // Empties the record as it returns it, so a second call gives just the events since the first.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

private:
    static std::string Name(void* context) {
        return std::to_string(reinterpret_cast<std::uintptr_t>(context));
    }
    // Takes the lock itself; the mutex is not recursive, so a caller must not hold it.
    void Add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(std::to_string(pass) + ":" + event);
    }

    std::mutex mutex;
    int pass = 0;
    std::vector<std::string> events;
};

class CAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        // Set before the engine is created, so that the engine is stepped by Run from its first
        // pass.
        SetManualPasses(true);
        ASSERT_EQ(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                   reinterpret_cast<void**>(&engine)),
                  win32::S_OK);
        ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), win32::S_OK);
        ASSERT_EQ(engine->CreateMasteringVoice(&master, 2, 48000), win32::S_OK);
    }

    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, and the engine may then be null.
        // It is released before COM is shut down.
        if (engine != nullptr) engine->Release();
        SetManualPasses(false);
        win32::CoUninitialize();
    }

    // Runs passes one at a time, telling the recorder which pass it is in; returns their output.
    std::vector<float> Run(UINT32 passes, CVoiceRecorder* recorder = nullptr) {
        for (UINT32 i = 0; i < passes; ++i) {
            // Counts on across calls, but just for passes run with a recorder; the first of them
            // is pass 1.
            if (recorder != nullptr) recorder->SetPass(++passNumber);
            EXPECT_EQ(RunPasses(engine, 1), win32::S_OK);
        }
        return TakeOutput(engine);
    }

    IXAudio2SourceVoice* MakeSource(const WAVEFORMATEX& format, IXAudio2VoiceCallback* callback = nullptr,
                                    const XAUDIO2_VOICE_SENDS* sends = nullptr, float maxRatio = 2.0f) {
        IXAudio2SourceVoice* voice = nullptr;
        // EXPECT, because ASSERT needs a function that returns void.
        EXPECT_EQ(engine->CreateSourceVoice(&voice, &format, 0, maxRatio, callback, sends), win32::S_OK);
        return voice;
    }

    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
    int passNumber = 0;
};

}  // namespace xaudio2::test
