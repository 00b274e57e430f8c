// RIFF xWMA sounds: one packet per voice buffer with its decoded-bytes entry, which the mixer decodes; from
// the ring (after the packet table in the work buffer) or pointing into a memory image.
#pragma once

#include "sound/stream/pavo_str_reader_base.h"

class CPavoWmaStrReader final : public CPavoStrReaderBase {
public:
    // A file source's ring holds at least this many packets.
    static constexpr std::uint32_t kMinRingPackets = 16;

    CPavoWmaStrReader(void* workBuffer, std::uint32_t workSize) : CPavoStrReaderBase(workBuffer, workSize) {}
    ~CPavoWmaStrReader() override;

    win32::HRESULT Open(CPavoStrFile* file, std::uint64_t offset) override;
    void Close() override;
    win32::HRESULT Seek(std::uint32_t sample, std::uint32_t loopStart) override;
    win32::HRESULT ReadBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer, std::uint32_t size,
                             StreamBufferDesc* descriptor, std::uint32_t* loopsLeft) override;
    win32::HRESULT SubmitWhole(xaudio2::IXAudio2SourceVoice* voice, StreamBufferDesc* descriptor) override;
    std::uint32_t GetLoopLength() const override { return 0; }

protected:
    int Produce(std::uint8_t* destination, std::uint32_t bytes) override;
    bool RewindToLoop() override { return false; }

private:
    std::uint32_t Entry(std::uint32_t index) const;

    std::uint32_t packetCount = 0;
    std::uint32_t packetIndex = 0;
    std::uint32_t blockAlign = 0;
    const std::uint8_t* packetTable = nullptr;  // little-endian u32 entries
};
