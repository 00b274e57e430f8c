// Ogg Vorbis sounds encoded with libvorbisenc, plain or behind the looped "XEVB" head (whose first 256
// bytes of Ogg data are scrambled with the readers' function).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace content {

struct SOggVorbisSettings {
    std::uint16_t channels = 2;  // 1 to 8
    std::uint32_t sampleRate = 48000;
    float quality = 0.4f;                    // libvorbisenc's VBR quality, -0.1 to 1
    std::optional<std::uint32_t> loopStart;  // written as the comment "LOOP=<n>"
};

// Encodes interleaved samples of -1..1 (clamped); the stream's total is exactly the frames given.
// Settings the encoder refuses give an empty result.
std::vector<std::uint8_t> EncodeOggVorbis(const SOggVorbisSettings& settings, std::span<const float> samples);

struct SXevbHead {
    std::uint32_t loopStart = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t flags = 0;  // xevb_format::kFlag...
    std::uint8_t trackCount = 0;
};

// The looped head, then the Ogg data with its first 256 bytes scrambled.
std::vector<std::uint8_t> WriteXevbFile(const SXevbHead& head, std::span<const std::uint8_t> ogg);

// Interleaved sines of -0.5..0.5, a different pitch per channel, for fixtures and the sample tree.
std::vector<float> MakeTones(std::uint16_t channels, std::uint32_t sampleRate, std::uint32_t frames);

}  // namespace content
