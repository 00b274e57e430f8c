// What the stream readers share: the sound's format and lengths, and a decode ring in the caller's work
// buffer that a decoder thread keeps filled ahead of playback, so that the voice thread only copies. A
// memory image has no ring and no thread: blocks come straight from memory.
//
// Locks, outermost first: the reader slot's lock -> the decoder's lock -> the reader lock.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_types.h"
#include "platform/xaudio2/wave_format.h"
#include "sound/stream/stream_buffer_desc.h"

class CPavoStrFile;
class CPavoStrReaderBase;
namespace xaudio2 {
class IXAudio2SourceVoice;
}

// The thread that fills the ring of one reader at a time. A reader slot keeps one for the readers it holds in
// turn, so that a stream that restarts starts no thread: it starts with the first ring, sleeps on its wake
// event between rings and ends with the slot. A reader made on its own (tests, benchmarks) starts one of its
// own for each ring and ends it with the ring.
class CPavoStreamDecoder {
public:
    CPavoStreamDecoder();
    ~CPavoStreamDecoder();
    CPavoStreamDecoder(const CPavoStreamDecoder&) = delete;
    CPavoStreamDecoder& operator=(const CPavoStreamDecoder&) = delete;

private:
    friend class CPavoStrReaderBase;

    // Makes `next` the reader whose ring the thread fills and wakes it, starting the thread the first time:
    // false when it cannot start.
    bool Attach(CPavoStrReaderBase* next);
    // The thread fills the reader no more: on return it does not touch it.
    void Detach(CPavoStrReaderBase* old);
    // Any thread.
    void Wake();
    // Stops and joins the thread.
    void Shutdown();
    void Run();

    win32::CRITICAL_SECTION lock;  // the reader; held by the thread through each fill step
    win32::HANDLE thread = nullptr;
    win32::HANDLE wake = nullptr;
    volatile win32::LONG stop = 0;
    CPavoStrReaderBase* reader = nullptr;
};

// 20 bytes, as the stream players report a sound.
struct StreamInfo {
    std::uint16_t zero;
    std::uint8_t channels;
    std::uint8_t unused;  // 0xFF
    std::uint32_t sampleRate;
    std::uint32_t totalSamples;
    std::uint32_t loopStart;
    std::uint32_t lastSample;
};
static_assert(sizeof(StreamInfo) == 20);

class CPavoStrReaderBase {
public:
    // The sound is neither of the reader's forms.
    static constexpr win32::HRESULT kWrongForm = static_cast<win32::HRESULT>(0x8007065Eu);
    // Buffering states.
    static constexpr std::uint32_t kNoRing = 0;
    static constexpr std::uint32_t kContinuous = 1;  // reused cyclically: loops, sounds longer than the ring
    static constexpr std::uint32_t kFinite = 2;      // the rest of the sound fits and is produced once
    static constexpr std::uint32_t kComplete = 3;    // nothing more to add
    // The most a decode or read step produces.
    static constexpr std::uint32_t kMaxStepBytes = 0x40000;
    static constexpr std::uint32_t kForEver = 0xFFFFFFFFu;
    static constexpr std::uint32_t kKeepLoopStart = 0xFFFFFFFFu;

    CPavoStrReaderBase(void* workBuffer, std::uint32_t workSize);
    virtual ~CPavoStrReaderBase();
    CPavoStrReaderBase(const CPavoStrReaderBase&) = delete;
    CPavoStrReaderBase& operator=(const CPavoStrReaderBase&) = delete;

    // Takes a file reference and reads the sound's head at offset: 0 or an HRESULT. Core worker.
    virtual win32::HRESULT Open(CPavoStrFile* file, std::uint64_t offset) = 0;
    // Stops buffering and drops the file. Core worker.
    virtual void Close();
    // Positions the reader at a sample (the loop start changes when the given one lies below the total)
    // and, for a file, sets up the ring and has the decoder thread fill it. Core worker.
    virtual win32::HRESULT Seek(std::uint32_t sample, std::uint32_t loopStart) = 0;
    // The decoder thread stops filling the ring, which is dropped.
    void StopBuffering();
    // Has `shared`'s thread fill the rings instead of one of the reader's own; before the first ring only.
    void ShareDecoder(CPavoStreamDecoder* shared) { decoder = shared; }
    // Fills the voice buffer with the next audio and submits it with the descriptor: 0, 1 when the ring is
    // behind (nothing changed) or there is no voice, or an error (E_FAIL when no frame is left to play, as
    // for an empty sound). At the loop end with loops left it goes on from the loop start and counts one
    // down (kForEver never drops). Voice thread.
    virtual win32::HRESULT ReadBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer,
                                     std::uint32_t size, StreamBufferDesc* descriptor,
                                     std::uint32_t* loopsLeft) = 0;
    // Queues the whole sound of a memory image as one buffer: 0, 1 when not offered, or an error.
    virtual win32::HRESULT SubmitWhole(xaudio2::IXAudio2SourceVoice* voice, StreamBufferDesc* descriptor);

    const xaudio2::WAVEFORMATEX* GetFormat() const { return &format.Format; }
    std::uint64_t GetTotalBytes() const { return std::uint64_t{GetFrameBytes()} * totalSamples; }
    // 0 without a loop region.
    virtual std::uint32_t GetLoopLength() const { return loopLength; }
    std::uint32_t GetFrameBytes() const;
    std::uint32_t GetTotalSamples() const { return totalSamples; }
    std::uint32_t GetLoopStart() const { return loopStart; }
    // False, writing nothing, without an open file.
    bool GetStreamInfo(StreamInfo* info) const;
    bool IsMemoryResident() const;
    virtual bool UsesVorbisChannelOrder() const { return false; }
    std::uint32_t GetChannelCount() const { return format.Format.nChannels; }
    virtual std::uint32_t GetTrackCount() const { return 1; }
    float GetBufferingRatio();
    virtual std::uint32_t GetStartSample() const { return requestedStart; }
    std::uint32_t GetRequestedStartSample() const { return requestedStart; }
    std::uint32_t GetRingSize() const { return ringSize; }
    std::uint32_t GetRingFill();
    std::uint32_t GetBufferingState() const { return bufferingState; }
    // Whether playback may start: the ring holds 90% of its size or five seconds. Voice thread.
    bool IsReady();
    // Wakes the decoder thread, which keeps producing until the ring is full.
    void WakeDecoder();
    // The number of decoder threads alive in the process (tests check that none is left, and that a slot
    // keeps one).
    static win32::LONG GetLiveDecoderThreads();

protected:
    // One produce step into the ring: the bytes produced, 0 at the end of the data, negative on a failure.
    // Called on the decoder thread without the reader lock.
    virtual int Produce(std::uint8_t* destination, std::uint32_t bytes) = 0;
    // At the end of the data of a looping sound: puts the source back at the loop start.
    virtual bool RewindToLoop() = 0;

    win32::HRESULT AttachFile(CPavoStrFile* newFile);
    void ReleaseFile();
    // Reads exactly `bytes` at a position of the file: false when they are not there.
    bool ReadExact(void* destination, std::uint32_t bytes, std::uint64_t position) const;
    // Raw data bytes at the raw read position: the count read, 0 at the end, E_FAIL.
    int ReadRaw(std::uint8_t* destination, std::uint32_t bytes);
    // Sets up a ring of ringBytes (whole units) at ring for the bytes left, continuous when looping or when
    // they do not fit, and hands it to the decoder thread.
    win32::HRESULT StartRing(std::uint8_t* ringStart, std::uint32_t ringBytes, std::uint64_t bytesLeft,
                             bool loops);
    void ResetRing();
    bool TakeFromRing(std::uint8_t* destination, std::uint32_t bytes);
    // Under the reader lock, for a PCM block of up to `frames` frames from the ring: how many frames it
    // holds, whether the loop point or the end falls inside, and where the stream stands after it. false
    // when the ring holds nothing usable (E_FAIL in *failure for a ring that ended short).
    struct SRingBlock {
        std::uint32_t frames = 0;
        std::uint32_t end = 0;
        bool looped = false;
        bool last = false;
    };
    win32::HRESULT PlanRingBlock(std::uint32_t frames, std::uint32_t* loops, SRingBlock* block);
    // For a reader without a decoder thread: a block of `frames` frames from the current sample, cut at
    // the loop point (one loop pass taken) or at the end.
    SRingBlock PlanDirectBlock(std::uint32_t frames, std::uint32_t* loops) const;
    // The PCM readers' ReadBlock: checks the request, takes the block from the ring or, without a decoder
    // thread, plans it and has `fill(buffer, &block, &loops)` read it (0, or the error to answer), then
    // submits it and moves the stream on.
    template <class TFill>
    win32::HRESULT ReadPcmBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer, std::uint32_t size,
                                StreamBufferDesc* descriptor, std::uint32_t* loopsLeft, TFill fill);
    // Submits a PCM buffer: descriptor queued with its flags, end-of-stream on the last buffer.
    static win32::HRESULT SubmitPcm(xaudio2::IXAudio2SourceVoice* voice, const std::uint8_t* data,
                                    std::uint32_t bytes, StreamBufferDesc* descriptor, bool looped, bool last,
                                    std::uint32_t frames, std::uint32_t end);
    bool HasThread() const { return filling; }

    win32::CRITICAL_SECTION lock;  // the ring indexes and the buffering state
    std::uint8_t* workBuffer;
    std::uint32_t workSize;

    CPavoStreamDecoder ownDecoder;
    CPavoStreamDecoder* decoder = &ownDecoder;
    bool filling = false;  // the decoder thread fills the ring

    std::uint8_t* ring = nullptr;
    std::uint32_t ringSize = 0;
    std::uint32_t producerBase = 0;
    volatile win32::LONG filled = 0;
    std::uint32_t consumer = 0;
    std::uint32_t consumed = 0;  // bytes taken since the ring was set up, in the finite states
    std::uint32_t bufferingState = kNoRing;

    CPavoStrFile* file = nullptr;
    std::uint64_t rawPosition = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t dataStart = 0;

    xaudio2::WAVEFORMATEXTENSIBLE format{};
    std::uint32_t totalSamples = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;  // samples
    float duration = 0.0f;
    std::uint32_t currentSample = 0;
    std::uint32_t requestedStart = 0;
    std::uint32_t startSample = 0;

private:
    friend class CPavoStreamDecoder;

    static win32::DWORD DecoderThread(void* parameter);
    // One fill step on the decoder thread: whether there is more to produce.
    bool FillStep();
    bool FillRing();
};

template <class TFill>
win32::HRESULT CPavoStrReaderBase::ReadPcmBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer,
                                                std::uint32_t size, StreamBufferDesc* descriptor,
                                                std::uint32_t* loopsLeft, TFill fill) {
    const std::uint32_t frameBytes = GetFrameBytes();
    if (frameBytes == 0 || buffer == nullptr || descriptor == nullptr || loopsLeft == nullptr)
        return win32::E_FAIL;
    const std::uint32_t frames = size / frameBytes;
    if (frames < format.Format.nSamplesPerSec / 100) return win32::E_FAIL;
    if (voice == nullptr) return 1;
    std::uint32_t loops = *loopsLeft;
    SRingBlock block;
    if (HasThread()) {
        const win32::HRESULT planned = PlanRingBlock(frames, &loops, &block);
        if (planned != 0) return planned;
        // Only a sound with no frames left plans an empty block: nothing to queue, the data has ended.
        if (block.frames == 0) return win32::E_FAIL;
        if (!TakeFromRing(buffer, block.frames * frameBytes)) return 1;
    } else {
        block = PlanDirectBlock(frames, &loops);
        if (block.frames == 0) return win32::E_FAIL;
        const win32::HRESULT filled = fill(buffer, &block, &loops);
        if (filled != 0) return filled;
    }
    *loopsLeft = loops;
    currentSample = block.end;
    return SubmitPcm(voice, buffer, block.frames * frameBytes, descriptor, block.looped, block.last,
                     block.frames, block.end);
}
