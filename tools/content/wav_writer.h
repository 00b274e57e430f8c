// RIFF WAVE sounds: interleaved samples encoded as PCM (8, 16, 24 or 32 bits), 32-bit IEEE float, their
// WAVE_FORMAT_EXTENSIBLE forms, or MS-ADPCM (mono or stereo, 4 bits, the seven standard coefficient pairs).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

enum class EWavEncoding : std::uint8_t { Pcm, IeeeFloat, ExtensiblePcm, ExtensibleFloat, MsAdpcm };

struct SWavSettings {
    EWavEncoding encoding = EWavEncoding::Pcm;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 48000;
    std::uint16_t bitsPerSample = 16;   // PCM: 8, 16, 24 or 32; float: 32; MS-ADPCM: 4
    std::uint32_t channelMask = 0;      // extensible: 0 or one bit per channel
    std::uint16_t adpcmBlockAlign = 0;  // MS-ADPCM bytes per block; 0: 256 per channel
};

struct SWavSound {
    std::vector<std::uint8_t> format;  // the "fmt " chunk: the 18-byte format and its extra bytes
    std::vector<std::uint8_t> data;    // the "data" chunk: whole blocks
    std::uint32_t frames = 0;          // the frames encoded; MS-ADPCM pads the last block with silence
};

// Encodes interleaved samples of -1..1 (clamped). Settings outside the rules above give an empty format.
SWavSound EncodeWav(const SWavSettings& settings, std::span<const float> samples);

// A sampler chunk ("smpl") with one loop record: the readers loop the sound from start to end (frames,
// end inclusive) when the loop count is at least 1, the sampler-data size 0 and the loop type 0 (forward).
struct SWavSampler {
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::uint32_t loopCount = 1;
    std::uint32_t loopType = 0;
    std::uint32_t samplerDataSize = 0;
    bool afterData = false;  // placed after "data" instead of before it
};

// The RIFF WAVE file: "fmt ", a "fact" chunk with the frame count for MS-ADPCM, the sampler chunk when
// given, then "data".
std::vector<std::uint8_t> WriteWavFile(const SWavSound& sound, const SWavSampler* sampler = nullptr);

}  // namespace content
