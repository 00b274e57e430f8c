// The streaming voice: turns the reader of a stream player core's slot into sound on one source voice with
// four 32 KB buffers that the reader fills in turn. A thread of its own keeps the buffers queued, notices
// the end of the data and carries out every request; callers post one command at a time into a mailbox and
// wait for its result. State changes and loop passes are reported through an event hook.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/fx/biquad_coefficients.h"
#include "sound/stream/pavo_stream_source_voice.h"
#include "sound/stream/stream_buffer_desc.h"
#include "sound/stream/stream_filter_desc.h"

class CPavoDeviceCore;
class StreamReaderSlot;

class CPavoXA2Stream {
public:
    // Command codes; 11 and 12 are reserved.
    static constexpr std::uint32_t kPrepare = 0;
    static constexpr std::uint32_t kStop = 1;
    static constexpr std::uint32_t kStartPause = 2;
    static constexpr std::uint32_t kSetVolume = 3;
    static constexpr std::uint32_t kSetGroupLevel = 4;
    static constexpr std::uint32_t kSetPitch = 5;
    static constexpr std::uint32_t kSetFrequencyRatio = 6;
    static constexpr std::uint32_t kSetPan = 7;
    static constexpr std::uint32_t kSet3DPan = 8;
    static constexpr std::uint32_t kSetLoopCount = 9;
    static constexpr std::uint32_t kSetSendLevel = 10;
    static constexpr std::uint32_t kSetFilterParams = 13;
    static constexpr std::uint32_t kSetOutputMatrix = 14;
    static constexpr std::uint32_t kExit = 15;

    // States.
    static constexpr std::uint32_t kStopped = 0;
    static constexpr std::uint32_t kPlaying = 1;
    static constexpr std::uint32_t kPaused = 2;
    static constexpr std::uint32_t kError = 3;

    // Mode flags of Prepare.
    static constexpr std::uint32_t kModeStayPaused = 0x1;
    static constexpr std::uint32_t kModeMonoCentre = 0x2;  // with kMode3D: the three-speaker pan
    static constexpr std::uint32_t kModeMeter = 0x4;
    static constexpr std::uint32_t kMode3D = 0x8;

    // Hook kinds: a state change (with the new state), a loop pass or a loop count set (with the state).
    static constexpr std::uint32_t kHookState = 0;
    static constexpr std::uint32_t kHookLoop = 4;
    using EventHook = void (*)(std::uint32_t kind, std::uint32_t state, void* user);

    static constexpr std::uint32_t kBufferCount = 4;
    static constexpr std::uint32_t kBufferBytes = 0x8000;

    struct StreamVoiceMailbox {
        std::uint32_t code = 0;
        win32::HRESULT result = 0;
        // Prepare.
        StreamReaderSlot* slot = nullptr;
        std::uint32_t voiceFlags = 0;
        float gain = 1.0f;
        float ratio = 1.0f;
        std::uint32_t loopCount = 0;
        std::uint32_t mode = 0;
        std::uint8_t route = 0;
        // The other commands.
        bool pause = false;
        std::uint32_t index = 0;
        float value = 0.0f;
        float y = 0.0f;
        std::uint32_t count = 0;
        BiquadCoefficients filter{};
        const float* matrix = nullptr;
    };

    // The voice callback: buffer starts and ends move the buffers' descriptors on and count finished
    // buffers on a semaphore. Audio thread.
    class StreamingVoiceContext final : public xaudio2::IXAudio2VoiceCallback {
    public:
        void OnVoiceProcessingPassStart(xaudio2::UINT32) override {}
        void OnVoiceProcessingPassEnd() override {}
        void OnStreamEnd() override {}
        void OnBufferStart(void* context) override;
        void OnBufferEnd(void* context) override;
        void OnLoopEnd(void*) override {}
        void OnVoiceError(void*, win32::HRESULT) override {}

        win32::HANDLE semaphore = nullptr;
    };

    CPavoXA2Stream();
    ~CPavoXA2Stream();
    CPavoXA2Stream(const CPavoXA2Stream&) = delete;
    CPavoXA2Stream& operator=(const CPavoXA2Stream&) = delete;

    // Starts the voice thread: 0, E_POINTER for a null device, E_FAIL.
    win32::HRESULT Initialize(CPavoDeviceCore* device);
    // Ends the voice thread (and any playback) and joins it.
    void Shutdown();

    // Posts one command and waits for its result: CO_E_NOTINITIALIZED without a device. Any thread but the
    // voice thread.
    win32::HRESULT Post(const StreamVoiceMailbox& command);
    // E_INVALIDARG for a null slot.
    win32::HRESULT Prepare(StreamReaderSlot* slot, std::uint32_t voiceFlags, float gain, float ratio,
                           std::uint32_t loopCount, std::uint32_t mode, std::uint8_t route);
    win32::HRESULT Stop();
    win32::HRESULT StartPause(bool pause);
    win32::HRESULT SetVolume(float gain);
    win32::HRESULT SetGroupLevel(std::uint32_t track, float level);
    win32::HRESULT SetPitch(float octaves);
    win32::HRESULT SetFrequencyRatio(float ratio);
    win32::HRESULT SetPan(float pan);
    win32::HRESULT Set3DPan(float x, float y);
    win32::HRESULT SetLoopCount(std::uint32_t loops);
    win32::HRESULT SetSendLevel(float level);
    // E_INVALIDARG, posting nothing, when the description does not design a filter.
    win32::HRESULT SetFilterParams(std::uint32_t index, const StreamFilterDesc* description);
    win32::HRESULT SetOutputMatrix(const float* matrix);

    // Loops left, position x 10000 / total, samples played and output level (each may be null); answers
    // the state.
    std::uint32_t GetInfo(std::uint32_t* loops, std::uint32_t* ratio, std::uint64_t* samples, float* level);
    std::uint32_t GetPosition();
    void SetEventHook(EventHook hook, void* user);
    // The number of voice threads alive in the process (tests check that none is left).
    static win32::LONG GetLiveVoiceThreads();

private:
    static win32::DWORD ThreadMain(void* parameter);
    void Run();
    win32::HRESULT DoPrepare();
    win32::HRESULT DoCommand();
    win32::HRESULT ReadNext();
    // Ends when the data has played out, on an error or on a command that stops it; the lock is held.
    void PlaybackLoop();
    // With the data ended: false once playback has ended (nothing was ever played); else the drain starts
    // when no buffer is left queued.
    bool PlayOutEnd(bool* draining, std::uint64_t* lastPlayed);
    // keepVoice: the playback ended with every buffer's end seen, so its voice may serve the next one.
    void EndPlayback(bool stopped, bool keepVoice = false);
    void Publish();
    std::uint32_t CurrentPosition(std::uint64_t* samplesPlayed);
    void SetState(std::uint32_t newState);
    void CallHook(std::uint32_t kind, std::uint32_t value);
    void StopAndFlush();

    win32::CRITICAL_SECTION voiceLock;     // the mailbox and everything the voice thread changes
    win32::CRITICAL_SECTION positionLock;  // the published values
    win32::CRITICAL_SECTION postLock;      // one poster at a time, before voiceLock
    win32::HANDLE thread = nullptr;
    win32::HANDLE jobEvent = nullptr;
    win32::HANDLE doneEvent = nullptr;
    CPavoDeviceCore* device = nullptr;
    CPavoStreamSourceVoice source;
    StreamingVoiceContext context;
    StreamReaderSlot* slot = nullptr;
    std::uint32_t writeIndex = 0;
    std::uint32_t descriptorIndex = 0;
    std::uint32_t doneIndex = 0;
    std::uint32_t buffersOut = 0;  // submitted to the voice, their end not yet taken from the semaphore
    EventHook hook = nullptr;
    void* hookUser = nullptr;
    std::uint32_t state = kStopped;

    // Published under positionLock.
    std::uint32_t position = 0;
    std::uint64_t samplesPlayed = 0;
    float outputLevel = 0.0f;
    std::uint32_t totalSamples = 0;
    std::uint32_t publishedLoops = 0;

    std::uint32_t loopStart = 0;
    std::uint32_t mode = 0;
    std::uint32_t loopsLeft = 0;
    bool loopable = false;
    bool endOfData = false;
    bool stoppedForCommand = false;
    std::uint32_t startSample = 0;

    StreamVoiceMailbox mailbox;
    StreamBufferDesc descriptors[kBufferCount]{};
    alignas(16) std::uint8_t buffers[kBufferCount][kBufferBytes];
};
