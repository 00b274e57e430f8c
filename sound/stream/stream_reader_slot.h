// The one reader a stream player core holds at a time, in storage of its own, the decoder thread that fills
// the rings of the readers it holds in turn, and the choice of the reader kind by the sound's first bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "sound/stream/pavo_str_reader_base.h"
#include "sound/stream/pavo_vorbis_str_reader.h"
#include "sound/stream/pavo_wav_str_reader.h"
#include "sound/stream/pavo_wma_str_reader.h"

class StreamReaderSlot {
public:
    // Seek kinds.
    static constexpr std::uint32_t kBySample = 0;
    static constexpr std::uint32_t kByMilliseconds = 1;
    static constexpr std::uint32_t kByRatio = 2;  // the value's bits are an f32

    StreamReaderSlot(void* workBuffer, std::uint32_t workSize);
    ~StreamReaderSlot();
    StreamReaderSlot(const StreamReaderSlot&) = delete;
    StreamReaderSlot& operator=(const StreamReaderSlot&) = delete;

    // Closes the current reader and opens a new one of the kind the sound's first bytes name: 0, E_FAIL
    // (no open file, no work buffer for a file, no reader kind), or the reader's open error.
    win32::HRESULT Open(CPavoStrFile* file, std::uint64_t offset);
    // Closes and destroys the current reader.
    void Close();
    // Takes another work buffer for the next reader (null means none, with size 0); only while no reader
    // is open.
    void SetWorkBuffer(void* buffer, std::uint32_t size);
    // E_FAIL without reader; E_INVALIDARG for another kind or a sample not below the total.
    win32::HRESULT Seek(std::uint32_t kind, std::uint32_t value);
    bool GetStreamInfo(StreamInfo* info);
    win32::HRESULT SubmitWhole(xaudio2::IXAudio2SourceVoice* voice, StreamBufferDesc* descriptor);
    bool IsReady();

    // The slot lock comes before the reader lock. Callers hold it around every use of the reader.
    win32::CRITICAL_SECTION* GetLock() { return &lock; }
    CPavoStrReaderBase* GetReader() const { return reader; }
    void* GetStorage() { return storage; }
    CPavoStreamDecoder* GetDecoder() { return &decoder; }
    void* GetWorkBuffer() const { return workBuffer; }
    std::uint32_t GetWorkSize() const { return workSize; }

private:
    static void Destroy(CPavoStrReaderBase* reader);

    win32::CRITICAL_SECTION lock;
    void* workBuffer;
    std::uint32_t workSize;
    // Declared before the reader's storage: the reader lets go of it before it ends.
    CPavoStreamDecoder decoder;
    CPavoStrReaderBase* reader = nullptr;
    alignas(std::max_align_t) std::byte storage[std::max(
        {sizeof(CPavoVorbisStrReader), sizeof(CPavoWavStrReader), sizeof(CPavoWmaStrReader)})];
};

// Reads the sound's first bytes (at most 256; 12 for RIFF and 4 for the other magics) and constructs the
// reader they name in the slot's storage, sharing the slot's decoder thread: "RIFF" + "WAVE", "RIFF" +
// "XWMA", "XEVB" or "OggS". Null for anything else or a failed read.
CPavoStrReaderBase* CreateStreamReader(StreamReaderSlot* slot, CPavoStrFile* file, std::uint64_t offset);
