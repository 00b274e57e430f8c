// Ogg Vorbis sounds, plain or behind the looped "XEVB" head, decoded with libvorbisfile into 16-bit PCM
// through the reader's own callbacks over the stream file.
#pragma once

#include <vorbis/vorbisfile.h>

#include "sound/stream/pavo_str_reader_base.h"

class CPavoVorbisStrReader final : public CPavoStrReaderBase {
public:
    // OV_HOLE (a gap in the data) is skipped at most this many times in a row.
    static constexpr int kMaxHolesInARow = 16;

    CPavoVorbisStrReader(void* workBuffer, std::uint32_t workSize);
    ~CPavoVorbisStrReader() override;

    win32::HRESULT Open(CPavoStrFile* file, std::uint64_t offset) override;
    void Close() override;
    win32::HRESULT Seek(std::uint32_t sample, std::uint32_t loopStart) override;
    win32::HRESULT ReadBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer, std::uint32_t size,
                             StreamBufferDesc* descriptor, std::uint32_t* loopsLeft) override;
    // Loop length in bytes.
    std::uint32_t GetLoopLength() const override { return loopLength * GetFrameBytes(); }
    bool UsesVorbisChannelOrder() const override { return vorbisOrder; }
    std::uint32_t GetTrackCount() const override { return trackCount; }
    std::uint32_t GetStartSample() const override { return startSample; }

    // The decoder's data-source callbacks; public for the callback table only.
    static std::size_t ReadCallback(void* destination, std::size_t size, std::size_t count, void* source);
    static int SeekCallback(void* source, std::int64_t offset, int whence);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);

protected:
    int Produce(std::uint8_t* destination, std::uint32_t bytes) override;
    bool RewindToLoop() override;

private:
    // One ov_read with OV_HOLE skipped: bytes, 0 at the end, negative on an error.
    long Decode(std::uint8_t* destination, std::uint32_t bytes);
    void ClearDecoder();

    OggVorbis_File decoder{};
    bool decoderOpen = false;
    bool scrambled = false;
    bool noLoop = false;
    bool vorbisOrder = false;
    std::uint32_t trackCount = 1;
};
