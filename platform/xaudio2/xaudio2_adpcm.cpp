// MS-ADPCM decoding: per block and channel a header (coefficient pair, step, the first two samples),
// then 4-bit steps, two a byte, high nibble first, channels alternating.
#include "platform/xaudio2/xaudio2_local.h"

#include <algorithm>
#include <limits>

namespace xaudio2 {

namespace {

// Fixed-point weights in 1/256 for the previous sample and the one before it. The pair {512, -256}
// continues a straight line: after 90 and 100 it predicts (100 * 512 - 90 * 256) / 256 = 110.
constexpr int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                     {240, 0}, {460, -208}, {392, -232}};
// Indexed by the raw nibble, not the signed one, and also in 1/256: code 0 shrinks the step to
// about 0.9 of itself, code 8 triples it.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                 768, 614, 512, 409, 307, 230, 230, 230};
constexpr UINT32 kMaxChannels = 2;
// Far past any step a 16-bit sample can use, and low enough that the adaptation cannot overflow.
constexpr int kMaxStep = std::numeric_limits<int>::max() / 768;

int ReadS16(const BYTE* at) {
    return static_cast<std::int16_t>(at[0] | at[1] << 8);
}

float ToFloat(int sample) {
    return static_cast<float>(sample) / 32768.0f;
}

// Needs at most kMaxChannels channels and at least two samples, since both header samples are
// stored whatever the count.
bool DecodeBlock(const BYTE* block, UINT32 channels, UINT32 samples, float* out) {
    int coefficient1[kMaxChannels];
    int coefficient2[kMaxChannels];
    int step[kMaxChannels];
    int sample1[kMaxChannels];
    int sample2[kMaxChannels];
    for (UINT32 c = 0; c < channels; ++c) {
        const BYTE predictor = block[c];
        if (predictor >= 7) return false;
        coefficient1[c] = kCoefficients[predictor][0];
        coefficient2[c] = kCoefficients[predictor][1];
        step[c] = ReadS16(block + channels + 2 * c);
        sample1[c] = ReadS16(block + 3 * channels + 2 * c);
        sample2[c] = ReadS16(block + 5 * channels + 2 * c);
        // The header holds the newer sample first, so sample2 is frame 0 and sample1 is frame 1.
        out[c] = ToFloat(sample2[c]);
        out[channels + c] = ToFloat(sample1[c]);
    }
    const BYTE* nibbles = block + 7 * channels;
    UINT32 index = 0;
    for (UINT32 i = 2; i < samples; ++i) {
        for (UINT32 c = 0; c < channels; ++c, ++index) {
            // index counts nibbles over all channels, so a stereo byte holds one frame, channel 0
            // in its high half.
            const int code = index % 2 == 0 ? nibbles[index / 2] >> 4 : nibbles[index / 2] & 0xF;
            const int signedCode = code >= 8 ? code - 16 : code;
            const int predicted = (sample1[c] * coefficient1[c] + sample2[c] * coefficient2[c]) / 256;
            const int sample = std::clamp(predicted + signedCode * step[c], -32768, 32767);
            sample2[c] = sample1[c];
            sample1[c] = sample;
            // Adapted only after the sample has used the old step. The floor of 16 keeps the step
            // from shrinking to zero, where it would stay.
            step[c] = std::clamp(kAdaptation[code] * step[c] / 256, 16, kMaxStep);
            out[i * channels + c] = ToFloat(sample);
        }
    }
    return true;
}

}  // namespace

bool DecodeAdpcm(const SSourceFormat& format, const BYTE* data, UINT32 bytes, std::vector<float>* frames) {
    const UINT32 blocks = bytes / format.blockAlign;
    const std::size_t blockSamples = std::size_t{format.framesPerBlock} * format.channels;
    frames->assign(blocks * blockSamples, 0.0f);
    bool ok = true;
    for (UINT32 b = 0; b < blocks; ++b) {
        float* out = frames->data() + b * blockSamples;
        if (!DecodeBlock(data + std::size_t{b} * format.blockAlign, format.channels, format.framesPerBlock,
                         out)) {
            // Silence also replaces whatever DecodeBlock wrote before it failed, and later blocks
            // keep their place in time.
            std::fill(out, out + blockSamples, 0.0f);
            ok = false;
        }
    }
    return ok;
}

}  // namespace xaudio2
