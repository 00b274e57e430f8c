/*
 * Encodes float samples to PCM, IEEE float or MS-ADPCM and wraps the result in a RIFF WAVE file.
 * Encoding checks the settings first, then fills the format bytes, the data bytes and the frame
 * count of a sound; a separate step turns that sound into chunks, with an optional sampler chunk.
 * The ADPCM path tries several starting states per channel and block by running the real encoder
 * on copies, then encodes with the best one. All output goes through one little-endian byte
 * appender.
 */
#include "tools/content/wav_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "sound/stream/riff_format.h"

namespace content {

namespace {

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagAdpcm = 0x0002;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// Weights for the newer and the older previous sample, in 1/256 units: {256, 0} repeats the last
// sample and {512, -256} continues the line through the last two.
constexpr std::array<std::array<int, 2>, 7> kAdpcmCoefficients = {
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};
// Step factors in 1/256 units, indexed by the nibble as an unsigned value. Small nibbles shrink
// the step to about 0.9 of its size; nibble 8, which stands for -8, triples it.
constexpr std::array<int, 16> kAdpcmAdaptation = {230, 230, 230, 230, 307, 409, 512, 614,
                                                  768, 614, 512, 409, 307, 230, 230, 230};

// Appends little-endian values to a vector it does not own, which must outlive it. Each call keeps
// only the low bytes of its value, so a negative sample cast to unsigned comes out in two's
// complement.
class CBytes {
public:
    explicit CBytes(std::vector<std::uint8_t>* out) : out(out) {}
    void U8(std::uint32_t value) { out->push_back(static_cast<std::uint8_t>(value)); }
    void U16(std::uint32_t value) {
        U8(value);
        U8(value >> 8);
    }
    void U24(std::uint32_t value) {
        U16(value);
        U8(value >> 16);
    }
    void U32(std::uint32_t value) {
        U16(value);
        U16(value >> 16);
    }
    void Text(const char* fourCc) {
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(fourCc[i]));
    }
    void Bytes(const std::vector<std::uint8_t>& bytes) {
        out->insert(out->end(), bytes.begin(), bytes.end());
    }

private:
    std::vector<std::uint8_t>* out;
};

// Scales by 2^(bits - 1) and clamps again after rounding, because positive full scale does not
// fit: at 16 bits 1.0 gives 32768 and is cut to 32767, while -1.0 gives -32768. The work is in
// double since a float cannot hold the 32-bit limit exactly.
std::int32_t Quantize(float sample, int bits) {
    const double full = std::ldexp(1.0, bits - 1);
    const double value = std::round(std::clamp<double>(sample, -1.0, 1.0) * full);
    return static_cast<std::int32_t>(std::clamp(value, -full, full - 1.0));
}

// One channel of an MS-ADPCM block as the decoder will see it.
struct SAdpcmChannel {
    int predictor = 0;
    int delta = 16;
    int sample1 = 0;  // the newer of the two previous samples
    int sample2 = 0;

    // Codes the distance from the prediction in steps of delta, then advances the state from the
    // decoded value rather than the target, so encoder and decoder stay in step. With predictor 0,
    // sample1 100, delta 16 and target 150, the prediction is 100, the nibble 3 and the decoded
    // sample 148; the new delta would be 14 and is raised to 16.
    int Encode(int target) {
        const int predicted =
            (sample1 * kAdpcmCoefficients[predictor][0] + sample2 * kAdpcmCoefficients[predictor][1]) >> 8;
        int nibble = static_cast<int>(std::lround(static_cast<double>(target - predicted) / delta));
        nibble = std::clamp(nibble, -8, 7);
        const int decoded = std::clamp(predicted + nibble * delta, -32768, 32767);
        sample2 = sample1;
        sample1 = decoded;
        delta = std::max(16, (kAdpcmAdaptation[nibble & 0xF] * delta) >> 8);
        return nibble & 0xF;
    }
};

// Encodes one channel's samples of a block from its third sample on; returns the squared error.
double TryAdpcm(SAdpcmChannel state, const std::vector<int>& samples) {
    // The state is a copy, so a trial leaves the caller's state untouched.
    double error = 0.0;
    // The first two samples are stored in the block header as they are and add no error.
    for (std::size_t i = 2; i < samples.size(); ++i) {
        state.Encode(samples[i]);
        const double difference = samples[i] - state.sample1;
        error += difference * difference;
    }
    return error;
}

// Expects checked settings and the frame count already set in the sound.
void EncodeAdpcm(const SWavSettings& settings, std::span<const float> samples, SWavSound* sound) {
    const std::uint32_t channels = settings.channels;
    const std::uint32_t blockAlign =
        settings.adpcmBlockAlign != 0 ? settings.adpcmBlockAlign : 256 * channels;
    // Each channel has 7 header bytes, which hold two of its samples; every other byte holds two
    // nibbles. Mono with 256 bytes gives 249 * 2 + 2 = 500 frames, and so does stereo with 512.
    const std::uint32_t perBlock = (blockAlign - 7 * channels) * 2 / channels + 2;
    // Rounds up, so 501 frames at 500 a block take two blocks, and no frames take none.
    const std::uint32_t blocks = (sound->frames + perBlock - 1) / perBlock;

    CBytes format(&sound->format);
    format.U16(kTagAdpcm);
    format.U16(channels);
    format.U32(settings.sampleRate);
    format.U32(settings.sampleRate * blockAlign / perBlock);
    format.U16(blockAlign);
    format.U16(4);
    // The extra bytes: two for frames per block, two for the pair count and 7 * 4 for the
    // coefficients.
    format.U16(32);
    format.U16(perBlock);
    format.U16(7);
    for (const auto& pair : kAdpcmCoefficients) {
        format.U16(static_cast<std::uint16_t>(pair[0]));
        format.U16(static_cast<std::uint16_t>(pair[1]));
    }

    CBytes data(&sound->data);
    for (std::uint32_t block = 0; block < blocks; ++block) {
        std::vector<std::vector<int>> input(channels, std::vector<int>(perBlock, 0));
        for (std::uint32_t i = 0; i < perBlock; ++i) {
            const std::size_t frame = std::size_t{block} * perBlock + i;
            // Past the last frame the input keeps its initial zeros, which pads the final block
            // with silence.
            if (frame >= sound->frames) break;
            for (std::uint32_t c = 0; c < channels; ++c)
                input[c][i] = Quantize(samples[frame * channels + c], 16);
        }
        // Each channel takes the coefficient pair and starting step that encode its block best.
        std::vector<SAdpcmChannel> states(channels);
        for (std::uint32_t c = 0; c < channels; ++c) {
            SAdpcmChannel best;
            double bestError = std::numeric_limits<double>::infinity();
            // The jump between the first two samples suggests how large the starting step should
            // be. Samples 0 and 400 give trial steps of 16, 116 and 400.
            const int step = std::max(16, std::abs(input[c][1] - input[c][0]));
            for (int predictor = 0; predictor < 7; ++predictor) {
                for (int delta : {16, step / 4 + 16, step}) {
                    // The block's second sample is the newer one, so it goes into sample1.
                    const SAdpcmChannel trial{predictor, delta, input[c][1], input[c][0]};
                    const double error = TryAdpcm(trial, input[c]);
                    // The strict comparison keeps the earlier trial when two errors are equal.
                    if (error < bestError) {
                        bestError = error;
                        best = trial;
                    }
                }
            }
            states[c] = best;
        }
        // The header is grouped by field, not by channel: all predictors, then all steps, then the
        // newer samples, then the older.
        for (const auto& s : states) data.U8(s.predictor);
        for (const auto& s : states) data.U16(static_cast<std::uint16_t>(s.delta));
        for (const auto& s : states) data.U16(static_cast<std::uint16_t>(s.sample1));
        for (const auto& s : states) data.U16(static_cast<std::uint16_t>(s.sample2));
        // Two nibbles a byte, high first; stereo alternates left and right.
        int pending = -1;
        for (std::uint32_t i = 2; i < perBlock; ++i) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const int nibble = states[c].Encode(input[c][i]);
                // Nibbles are 0 to 15, so -1 can mark an empty half. Every block codes an even
                // number of nibbles, so none is left pending at its end.
                if (pending < 0) {
                    pending = nibble;
                } else {
                    data.U8(static_cast<std::uint32_t>(pending << 4 | nibble));
                    pending = -1;
                }
            }
        }
    }
}

bool ValidSettings(const SWavSettings& s) {
    if (s.channels == 0 || s.sampleRate == 0) return false;
    switch (s.encoding) {
        case EWavEncoding::Pcm:
        case EWavEncoding::ExtensiblePcm:
            if (s.bitsPerSample != 8 && s.bitsPerSample != 16 && s.bitsPerSample != 24 &&
                s.bitsPerSample != 32) {
                return false;
            }
            break;
        case EWavEncoding::IeeeFloat:
        case EWavEncoding::ExtensibleFloat:
            if (s.bitsPerSample != 32) return false;
            break;
        case EWavEncoding::MsAdpcm: {
            if (s.channels > 2 || s.bitsPerSample != 4) return false;
            const std::uint32_t align = s.adpcmBlockAlign != 0 ? s.adpcmBlockAlign : 256u * s.channels;
            // The block must have room beyond its headers, and for stereo the rest must split
            // evenly: 515 bytes leave 501 and are refused.
            return align > 7u * s.channels && (align - 7u * s.channels) % s.channels == 0;
        }
    }
    const bool extensible =
        s.encoding == EWavEncoding::ExtensiblePcm || s.encoding == EWavEncoding::ExtensibleFloat;
    // A mask of 0 passes with any channel count; otherwise mask 0x3, for example, needs exactly
    // two channels.
    return !extensible || s.channelMask == 0 || std::popcount(s.channelMask) == s.channels;
}

}  // namespace

SWavSound EncodeWav(const SWavSettings& settings, std::span<const float> samples) {
    SWavSound sound;
    // Must come before the division below, since it rules out zero channels.
    if (!ValidSettings(settings)) return sound;
    // Samples that do not fill a whole frame are dropped: 7 stereo samples make 3 frames.
    sound.frames = static_cast<std::uint32_t>(samples.size() / settings.channels);
    if (settings.encoding == EWavEncoding::MsAdpcm) {
        EncodeAdpcm(settings, samples, &sound);
        return sound;
    }

    const bool isFloat =
        settings.encoding == EWavEncoding::IeeeFloat || settings.encoding == EWavEncoding::ExtensibleFloat;
    const bool extensible = settings.encoding == EWavEncoding::ExtensiblePcm ||
                            settings.encoding == EWavEncoding::ExtensibleFloat;
    const std::uint32_t bits = settings.bitsPerSample;
    const std::uint32_t blockAlign = settings.channels * bits / 8;
    CBytes format(&sound.format);
    format.U16(extensible ? kTagExtensible : isFloat ? kTagFloat : kTagPcm);
    format.U16(settings.channels);
    format.U32(settings.sampleRate);
    format.U32(settings.sampleRate * blockAlign);
    format.U16(blockAlign);
    format.U16(bits);
    // Plain formats still carry this size word, as 0. The extensible 22 covers valid bits (2),
    // channel mask (4) and GUID (16).
    format.U16(extensible ? 22 : 0);
    if (extensible) {
        format.U16(bits);
        format.U32(settings.channelMask);
        // The sub-format GUID: the tag over the common base {0000xxxx-0000-0010-8000-00AA00389B71}.
        format.U32(isFloat ? kTagFloat : kTagPcm);
        format.U16(0x0000);
        format.U16(0x0010);
        for (std::uint32_t byte : {0x80u, 0x00u, 0x00u, 0xAAu, 0x00u, 0x38u, 0x9Bu, 0x71u}) format.U8(byte);
    }

    CBytes data(&sound.data);
    const std::size_t count = std::size_t{sound.frames} * settings.channels;
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        if (isFloat) {
            data.U32(std::bit_cast<std::uint32_t>(sample));
        } else if (bits == 8) {
            // Silence becomes 128, -1.0 becomes 0 and 1.0 becomes 255.
            data.U8(static_cast<std::uint32_t>(Quantize(sample, 8) + 128));  // 8-bit PCM is unsigned
        } else if (bits == 16) {
            data.U16(static_cast<std::uint32_t>(Quantize(sample, 16)));
        } else if (bits == 24) {
            data.U24(static_cast<std::uint32_t>(Quantize(sample, 24)));
        } else {
            data.U32(static_cast<std::uint32_t>(Quantize(sample, 32)));
        }
    }
    return sound;
}

std::vector<std::uint8_t> WriteWavFile(const SWavSound& sound, const SWavSampler* sampler) {
    std::vector<std::uint8_t> file;
    CBytes out(&file);
    // The tag is read back from the format bytes, low byte first; the size test keeps an empty
    // format from being indexed.
    const bool adpcm = sound.format.size() >= 2 && (sound.format[0] | sound.format[1] << 8) == kTagAdpcm;
    const std::uint32_t formatBytes = static_cast<std::uint32_t>(sound.format.size());
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(sound.data.size());
    const std::uint32_t samplerBytes =
        sampler != nullptr ? riff_format::kChunkHeadBytes + riff_format::kSamplerReadBytes : 0;
    // Counts everything after the size field itself, pad bytes included. An 18-byte format with 4
    // data bytes and no sampler gives 4 + 8 + 18 + 8 + 4 = 42, for a 50-byte file.
    const std::uint32_t riff = 4 + 8 + formatBytes + (formatBytes & 1) + (adpcm ? 12 : 0) + samplerBytes + 8 +
                               dataBytes + (dataBytes & 1);
    auto writeSampler = [&] {
        out.Text("smpl");
        out.U32(riff_format::kSamplerReadBytes);
        // Goes through the chunk body one word at a time; words that match none of the offsets are
        // written as 0.
        for (std::uint32_t offset = 0; offset < riff_format::kSamplerReadBytes; offset += 4) {
            std::uint32_t value = 0;
            if (offset == riff_format::kSamplerLoopCountOffset) value = sampler->loopCount;
            if (offset == riff_format::kSamplerDataSizeOffset) value = sampler->samplerDataSize;
            if (offset == riff_format::kSamplerLoopTypeOffset) value = sampler->loopType;
            if (offset == riff_format::kSamplerLoopStartOffset) value = sampler->loopStart;
            if (offset == riff_format::kSamplerLoopEndOffset) value = sampler->loopEnd;
            out.U32(value);
        }
    };
    out.Text("RIFF");
    out.U32(riff);
    out.Text("WAVE");
    out.Text("fmt ");
    out.U32(formatBytes);
    out.Bytes(sound.format);
    // RIFF chunks start on even offsets. The pad byte counts in the RIFF size but not in the
    // chunk's own size.
    if (formatBytes & 1) out.U8(0);
    if (adpcm) {
        out.Text("fact");
        out.U32(4);
        out.U32(sound.frames);
    }
    if (sampler != nullptr && !sampler->afterData) writeSampler();
    out.Text("data");
    out.U32(dataBytes);
    out.Bytes(sound.data);
    if (dataBytes & 1) out.U8(0);
    if (sampler != nullptr && sampler->afterData) writeSampler();
    return file;
}

}  // namespace content
