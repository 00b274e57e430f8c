// RIFF WAVE sounds, PCM or float, optionally looped by the first loop of their sampler chunk: raw bytes
// copied into the voice buffers, from the ring or straight from a memory image.
#pragma once

#include "sound/stream/pavo_str_reader_base.h"

class CPavoWavStrReader final : public CPavoStrReaderBase {
public:
    CPavoWavStrReader(void* workBuffer, std::uint32_t workSize) : CPavoStrReaderBase(workBuffer, workSize) {}
    ~CPavoWavStrReader() override;

    win32::HRESULT Open(CPavoStrFile* file, std::uint64_t offset) override;
    win32::HRESULT Seek(std::uint32_t sample, std::uint32_t loopStart) override;
    win32::HRESULT ReadBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer, std::uint32_t size,
                             StreamBufferDesc* descriptor, std::uint32_t* loopsLeft) override;
    win32::HRESULT SubmitWhole(xaudio2::IXAudio2SourceVoice* voice, StreamBufferDesc* descriptor) override;

protected:
    int Produce(std::uint8_t* destination, std::uint32_t bytes) override;
    bool RewindToLoop() override;

private:
    win32::HRESULT CheckFormat() const;
};
