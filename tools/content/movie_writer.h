// Movie files as the game plays them: WMV video (with an optional WMA sound track) in an ASF container,
// encoded from pictures and samples the caller gives.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

enum class EMovieVideoCodec {
    Wmv1,
    Wmv2,
};

struct SMovieDesc {
    // Video: width and height even, 2 to 4096; no frames makes a movie with a sound track only.
    int width = 0;
    int height = 0;
    int frameRateNumerator = 30;
    int frameRateDenominator = 1;
    EMovieVideoCodec videoCodec = EMovieVideoCodec::Wmv2;
    int keyFrameInterval = 12;
    // Each frame: height rows top to bottom, each width pixels of R, G, B bytes, no padding.
    std::vector<std::vector<std::uint8_t>> frames;

    // Sound track: interleaved 16-bit samples; no samples makes a movie without sound.
    int sampleRate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples;
};

// The whole file; empty when the description is unusable (no frames and no samples, odd or zero
// sizes, a frame of the wrong length, an unsupported rate) or an encoder is missing.
std::vector<std::uint8_t> WriteMovie(const SMovieDesc& desc);

}  // namespace content
