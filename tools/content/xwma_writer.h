// xWMA sounds: interleaved samples encoded with libavcodec's WMA 2 encoder (mono or stereo, up to
// 48,000 Hz), with the decoded-bytes table the mixer needs ("dpds": per packet, the cumulative bytes of
// 16-bit PCM once that packet is decoded). The codec's first packet only warms the decoder up: the table
// keeps one (silent) frame of it, so that no packet decodes to nothing, and then the source frame for
// frame up to its last frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

struct SXwmaSettings {
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 48000;
    std::uint32_t bitRate = 96000;
};

struct SXwmaSound {
    std::vector<std::uint8_t> format;  // WMAUDIO2 format with the encoder's 10 option bytes (cbSize 10)
    std::vector<std::uint8_t> data;    // the packets, each the format's block align long
    std::vector<std::uint32_t> decodedBytes;  // one entry per packet
    std::uint16_t blockAlign = 0;
    std::uint32_t frames = 0;  // the frames the table holds: the leading silent frame and the source's
};

// Encodes interleaved samples of -1..1. Settings the encoder refuses give an empty format.
SXwmaSound EncodeXwma(const SXwmaSettings& settings, std::span<const float> samples);

// The RIFF XWMA file: "fmt ", "dpds", "data".
std::vector<std::uint8_t> WriteXwmaFile(const SXwmaSound& sound);

}  // namespace content
