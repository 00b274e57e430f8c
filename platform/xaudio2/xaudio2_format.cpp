// The rules source formats and buffers must keep before anything reaches the mixer.
#include "platform/xaudio2/xaudio2_local.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace xaudio2 {

namespace {

using win32::E_INVALIDARG;
using win32::S_OK;

// Turns a caller's wave format into an SSourceFormat and later measures each submitted buffer
// against that record. CheckSourceFormat fills the fields common to all formats, then hands over
// to one checker per sample kind, reading the kind from the format tag or, for extensible formats,
// from the sub-format GUID. CheckSourceBuffer depends on the blockAlign, framesPerBlock and kind
// left there, so the format check must have succeeded first. The level, rate and matrix helpers
// stand apart and keep no state.
constexpr std::int16_t kAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                   {240, 0}, {460, -208}, {392, -232}};

// The sub-format GUIDs share a base and carry the format tag in their first field.
bool SubFormatTag(const win32::GUID& subFormat, WORD* tag) {
    // Copying Data1 into the base makes the comparison test only the remaining GUID fields. The
    // range test keeps the cast from dropping high bits: 0x10001 would otherwise pass as tag 1.
    win32::GUID base = KSDATAFORMAT_SUBTYPE_PCM;
    base.Data1 = subFormat.Data1;
    if (!win32::IsEqualGUID(base, subFormat) || subFormat.Data1 > 0xFFFF) return false;
    *tag = static_cast<WORD>(subFormat.Data1);
    return true;
}

HRESULT CheckPcm(const WAVEFORMATEX& f, WORD validBits, SSourceFormat* result) {
    const UINT32 bits = f.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return E_INVALIDARG;
    // Zero valid bits means none were stated, as with a plain PCM header. 20 valid bits in a
    // 24-bit container pass, but the number is not recorded.
    if (validBits > bits) return E_INVALIDARG;
    if (f.nBlockAlign != f.nChannels * bits / 8) return E_INVALIDARG;
    result->kind = ESampleKind::Pcm;
    return S_OK;
}

HRESULT CheckFloat(const WAVEFORMATEX& f, WORD validBits, SSourceFormat* result) {
    if (f.wBitsPerSample != 32 || (validBits != 0 && validBits != 32)) return E_INVALIDARG;
    if (f.nBlockAlign != f.nChannels * 4) return E_INVALIDARG;
    result->kind = ESampleKind::Float;
    return S_OK;
}

HRESULT CheckAdpcm(const WAVEFORMATEX* format, SSourceFormat* result) {
    ADPCMWAVEFORMAT adpcm;
    // The extra size is tested before the copy, which reads the whole ADPCM structure,
    // coefficients included, from the caller's memory.
    if (format->cbSize != 32) return E_INVALIDARG;
    std::memcpy(&adpcm, format, sizeof(adpcm));
    const UINT32 channels = adpcm.wfx.nChannels;
    if ((channels != 1 && channels != 2) || adpcm.wfx.wBitsPerSample != 4) return E_INVALIDARG;
    // A block must be larger than its headers, which also keeps the unsigned subtraction below
    // from wrapping.
    if (adpcm.wfx.nBlockAlign <= 7 * channels || adpcm.wNumCoef != 7) return E_INVALIDARG;
    for (int i = 0; i < 7; ++i) {
        if (adpcm.aCoef[i].iCoef1 != kAdpcmCoefficients[i][0] ||
            adpcm.aCoef[i].iCoef2 != kAdpcmCoefficients[i][1]) {
            return E_INVALIDARG;
        }
    }
    // Seven header bytes per channel carry the first two samples; every further nibble is one sample.
    const UINT32 samples = (adpcm.wfx.nBlockAlign - 7 * channels) * 2 / channels + 2;
    // Stereo blocks of 140 bytes give (140 - 14) * 2 / 2 + 2 = 128 samples per channel, and the
    // header must state the same number.
    if (adpcm.wSamplesPerBlock != samples) return E_INVALIDARG;
    result->kind = ESampleKind::Adpcm;
    result->framesPerBlock = samples;
    return S_OK;
}

HRESULT CheckWma(const WAVEFORMATEX* format, WORD tag, SSourceFormat* result) {
    if (format->nChannels > 6 || format->nBlockAlign == 0 || format->nAvgBytesPerSec == 0)
        return E_INVALIDARG;
    if (format->wBitsPerSample != 16) return E_INVALIDARG;
    result->kind = ESampleKind::Wma;
    result->wmaTag = tag;
    result->wmaBytesPerSecond = format->nAvgBytesPerSec;
    // Only a plain header has codec bytes directly after it; in an extensible one that space holds
    // the mask and sub-format, so codecData stays empty.
    if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
        const BYTE* extra = reinterpret_cast<const BYTE*>(format) + sizeof(WAVEFORMATEX);
        result->codecData.assign(extra, extra + format->cbSize);
    }
    return S_OK;
}

}  // namespace

bool IsValidLevel(float level) {
    return std::isfinite(level) && std::fabs(level) <= XAUDIO2_MAX_VOLUME_LEVEL;
}

bool IsValidSampleRate(UINT32 rate) {
    return rate >= XAUDIO2_MIN_SAMPLE_RATE && rate <= XAUDIO2_MAX_SAMPLE_RATE;
}

// The result is reset once the format is known to be non-null and may be partly filled on failure,
// so use it only after S_OK.
HRESULT CheckSourceFormat(const WAVEFORMATEX* format, SSourceFormat* result) {
    if (format == nullptr) return E_INVALIDARG;
    *result = SSourceFormat{};
    if (format->nChannels == 0 || format->nChannels > XAUDIO2_MAX_AUDIO_CHANNELS) return E_INVALIDARG;
    if (!IsValidSampleRate(format->nSamplesPerSec)) return E_INVALIDARG;
    result->channels = format->nChannels;
    result->sampleRate = format->nSamplesPerSec;
    result->blockAlign = format->nBlockAlign;

    switch (format->wFormatTag) {
        case WAVE_FORMAT_PCM:
            return CheckPcm(*format, 0, result);
        case WAVE_FORMAT_IEEE_FLOAT:
            return CheckFloat(*format, 0, result);
        case WAVE_FORMAT_ADPCM:
            return CheckAdpcm(format, result);
        case WAVE_FORMAT_WMAUDIO2:
        case WAVE_FORMAT_WMAUDIO3:
            return CheckWma(format, format->wFormatTag, result);
        case WAVE_FORMAT_EXTENSIBLE:
            break;
        default:
            return E_INVALIDARG;
    }

    // The size must be proved before the copy, which reads past the basic header.
    if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return E_INVALIDARG;
    WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(&extensible, format, sizeof(extensible));
    // A zero mask leaves speaker positions open; any other needs one bit per channel, so 0x3F fits
    // only six channels.
    if (extensible.dwChannelMask != 0 &&
        static_cast<UINT32>(std::popcount(extensible.dwChannelMask)) != format->nChannels) {
        return E_INVALIDARG;
    }
    WORD tag = 0;
    if (!SubFormatTag(extensible.SubFormat, &tag)) return E_INVALIDARG;
    switch (tag) {
        case WAVE_FORMAT_PCM:
            return CheckPcm(*format, extensible.Samples.wValidBitsPerSample, result);
        case WAVE_FORMAT_IEEE_FLOAT:
            return CheckFloat(*format, extensible.Samples.wValidBitsPerSample, result);
        case WAVE_FORMAT_WMAUDIO2:
        case WAVE_FORMAT_WMAUDIO3:
            return CheckWma(format, tag, result);
        default:
            return E_INVALIDARG;
    }
}

HRESULT CheckSourceBuffer(const SSourceFormat& format, const XAUDIO2_BUFFER* buffer,
                          const XAUDIO2_BUFFER_WMA* wma) {
    if (buffer == nullptr) return XAUDIO2_E_INVALID_CALL;
    const XAUDIO2_BUFFER& b = *buffer;
    if ((b.Flags & ~XAUDIO2_END_OF_STREAM) != 0) return XAUDIO2_E_INVALID_CALL;
    if (b.pAudioData == nullptr || b.AudioBytes == 0 || b.AudioBytes > XAUDIO2_MAX_BUFFER_BYTES) {
        return XAUDIO2_E_INVALID_CALL;
    }
    if (format.blockAlign == 0 || b.AudioBytes % format.blockAlign != 0) return XAUDIO2_E_INVALID_CALL;
    // The packet table must be present for xWMA and absent for every other kind.
    if ((wma != nullptr) != (format.kind == ESampleKind::Wma)) return XAUDIO2_E_INVALID_CALL;

    // Ten ADPCM blocks of 128 frames make 1280 frames. For xWMA this value is replaced below by
    // the table's total.
    UINT64 frames = UINT64{b.AudioBytes} / format.blockAlign * format.framesPerBlock;
    if (wma != nullptr) {
        const UINT32 packets = wma->PacketCount;
        if (wma->pDecodedPacketCumulativeBytes == nullptr || packets == 0) return XAUDIO2_E_INVALID_CALL;
        if (UINT64{packets} * format.blockAlign != b.AudioBytes) return XAUDIO2_E_INVALID_CALL;
        // The table counts decoded 16-bit bytes as a running total, so it may not fall and each
        // entry must end on a whole frame. In stereo, a last entry of 16384 means 4096 frames.
        const UINT32 frameBytes = format.channels * 2;
        UINT32 previous = 0;
        for (UINT32 i = 0; i < packets; ++i) {
            const UINT32 bytes = wma->pDecodedPacketCumulativeBytes[i];
            if (bytes < previous || bytes % frameBytes != 0) return XAUDIO2_E_INVALID_CALL;
            previous = bytes;
        }
        if (previous == 0) return XAUDIO2_E_INVALID_CALL;
        if (b.LoopBegin != 0 || b.LoopLength != 0 || b.LoopCount != 0) return XAUDIO2_E_INVALID_CALL;
        frames = previous / frameBytes;
    }

    if (b.PlayBegin >= frames) return XAUDIO2_E_INVALID_CALL;
    // The 64-bit sum cannot wrap, so a huge PlayLength is refused instead of appearing to fit.
    // Zero length plays to the end.
    const UINT64 playEnd = b.PlayLength == 0 ? frames : UINT64{b.PlayBegin} + b.PlayLength;
    if (playEnd > frames) return XAUDIO2_E_INVALID_CALL;

    if (b.LoopCount == 0) {
        if (b.LoopBegin != 0 || b.LoopLength != 0) return XAUDIO2_E_INVALID_CALL;
        return S_OK;
    }
    if (b.LoopCount > XAUDIO2_MAX_LOOP_COUNT && b.LoopCount != XAUDIO2_LOOP_INFINITE)
        return XAUDIO2_E_INVALID_CALL;
    if (b.LoopBegin >= playEnd) return XAUDIO2_E_INVALID_CALL;
    const UINT64 loopEnd = b.LoopLength == 0 ? playEnd : UINT64{b.LoopBegin} + b.LoopLength;
    // A loop may begin before PlayBegin but must end after it: with PlayBegin 500 and LoopBegin
    // 100, a LoopLength of 400 fails and 401 passes.
    if (loopEnd > playEnd || loopEnd <= b.PlayBegin) return XAUDIO2_E_INVALID_CALL;
    return S_OK;
}

// The caller provides room for sourceChannels * destinationChannels floats. Mono feeds the first
// two outputs at full level, and a mono destination gets the average, 1/6 from each of six
// channels. Otherwise equal indexes connect: stereo into six sets entries 0 and 3, while six into
// stereo drops channels 2 to 5.
void BuildDefaultMatrix(UINT32 sourceChannels, UINT32 destinationChannels, float* matrix) {
    std::fill(matrix, matrix + sourceChannels * destinationChannels, 0.0f);
    if (sourceChannels == 1) {
        matrix[0] = 1.0f;
        if (destinationChannels > 1) matrix[1] = 1.0f;
        return;
    }
    if (destinationChannels == 1) {
        std::fill(matrix, matrix + sourceChannels, 1.0f / static_cast<float>(sourceChannels));
        return;
    }
    for (UINT32 c = 0; c < sourceChannels && c < destinationChannels; ++c) {
        matrix[c * sourceChannels + c] = 1.0f;
    }
}

}  // namespace xaudio2
