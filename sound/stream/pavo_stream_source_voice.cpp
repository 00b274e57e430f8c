/*
 * Creates one XAudio2 source voice for a stream and works out how its channels spread over the
 * outputs. Create takes the idle voice back through Reuse when CanReuse finds it equal, and
 * otherwise destroys what is held and builds a new voice. For several channels the mix is user
 * times base; sendWeights, folded down from that product, then feed both the reverb send and the
 * detector send. Mono sources skip the product and are placed by channel mask or by pan. SetIdle
 * parks the voice, and calls that need a voice answer 1 or false until Create succeeds again.
 */
#include "sound/stream/pavo_stream_source_voice.h"

#include <cmath>
#include <cstring>
#include <new>

#include "math/scalar_math.h"
#include "platform/xaudio2/xaudio2_fx.h"
#include "sound/core/pavo_device_core.h"

namespace {

// The square root of one half: two outputs at this gain together carry the power of one output at
// full gain.
constexpr float kHalfPower = 0.70710677f;
constexpr float kQuarterPi = 0.78539816f;
constexpr float kHalfPi = 1.5707963f;
// The ceiling the voice is created with. A ratio of 2 is one octave up, so SetPitch has room up to
// 1.0.
constexpr float kMaxFrequencyRatio = 2.0f;
// The source channel of the caller's channel order that each of our outputs takes (and back).
constexpr std::uint32_t kCallerOrder[CPavoStreamSourceVoice::kOutputs] = {0, 1, 2, 3, 6, 7, 4, 5};

}  // namespace

CPavoStreamSourceVoice::CPavoStreamSourceVoice() {
    ResetUserMatrix();
}

CPavoStreamSourceVoice::~CPavoStreamSourceVoice() {
    Destroy();
}

void CPavoStreamSourceVoice::Destroy() {
    if (voice != nullptr) voice->DestroyVoice();
    if (idleVoice != nullptr) idleVoice->DestroyVoice();
    voice = idleVoice = nullptr;
}

// Moving the pointer to idleVoice is what puts the voice out of reach of the setters, which test
// voice alone.
void CPavoStreamSourceVoice::SetIdle() {
    if (voice == nullptr) return;
    if (idleVoice != nullptr) idleVoice->DestroyVoice();
    voice->Stop(0, 0);
    idleVoice = voice;
    voice = nullptr;
}

bool CPavoStreamSourceVoice::GetState(xaudio2::XAUDIO2_VOICE_STATE* state) {
    if (voice == nullptr) return false;
    voice->GetState(state);
    // The engine's count runs on when the same voice is used again, so the count found by Reuse is
    // taken off. With playedBase 48000, a reading of 50000 is reported as 2000.
    state->SamplesPlayed -= playedBase;
    return true;
}

namespace {

// The format's head and the bytes after it that it declares.
std::uint32_t FormatBytes(const xaudio2::WAVEFORMATEX* format) {
    // Plain PCM with cbSize 0 gives 18 bytes; an extensible format with cbSize 22 gives 40.
    return sizeof(xaudio2::WAVEFORMATEX) + format->cbSize;
}

}  // namespace

// Compares what Create is asked for now with what the idle voice was made from. All of it is fixed
// at creation or shapes the base matrix, so one difference means a new voice.
bool CPavoStreamSourceVoice::CanReuse(const xaudio2::WAVEFORMATEX* format, std::uint32_t maskOverride,
                                      bool useVorbisOrder, std::uint32_t tracks, std::uint32_t voiceFlags,
                                      xaudio2::IXAudio2VoiceCallback* callback,
                                      const xaudio2::XAUDIO2_SEND_DESCRIPTOR* wantedSends,
                                      std::uint32_t wantedCount, bool meter) const {
    // A meter would report the last playback's level until the new one's first pass.
    if (idleVoice == nullptr || meter || meterIndex >= 0) return false;
    // The sizes are compared first, so memcmp reads no further than the new format declares. A
    // madeFormatBytes of 0 matches no format and rules reuse out.
    if (FormatBytes(format) != madeFormatBytes || std::memcmp(format, madeFormat, madeFormatBytes) != 0)
        return false;
    if (maskOverride != madeMaskOverride || useVorbisOrder != madeVorbisOrder || tracks != trackCount ||
        voiceFlags != madeFlags || callback != madeCallback || wantedCount != sendCount) {
        return false;
    }
    for (std::uint32_t i = 0; i < wantedCount; ++i) {
        if (wantedSends[i].Flags != sends[i].Flags || wantedSends[i].pOutputVoice != sends[i].pOutputVoice)
            return false;
    }
    return true;
}

// Channel count, mask, track count and base matrix stay as creation left them, because CanReuse
// has found the request equal. What later calls may have altered is set again here.
win32::HRESULT CPavoStreamSourceVoice::Reuse() {
    voice = idleVoice;
    idleVoice = nullptr;
    xaudio2::XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    playedBase = state.SamplesPlayed;
    ResetSettings();
    // ResetSettings has just zeroed these weights. Panning or a matching mask place writes them
    // anew, but a mono voice whose mask matches no place keeps these defaults.
    sendWeights[0][0] = monoSendDefault[0];
    sendWeights[1][0] = monoSendDefault[1];
    // Levels from SetGroupLevel are held by the engine's voice and would carry over into the next
    // playback.
    float unity[kMaxChannels];
    for (float& level : unity) level = 1.0f;
    voice->SetChannelVolumes(channels, unity);
    // A disabled record clears the filter's history before it passes anything, as a new filter starts.
    const BiquadCoefficients passThrough{};
    for (const int index : filterIndex) {
        if (index >= 0)
            voice->SetEffectParameters(static_cast<std::uint32_t>(index), &passThrough, sizeof(passThrough));
    }
    ApplyDryMatrix();
    ApplyDetectorMatrix();
    return 0;
}

// Changes the fields only; the engine hears of it when the matrices are next applied.
void CPavoStreamSourceVoice::ResetSettings() {
    pitch = 0.0f;
    pan = 0.0f;
    lfeLevel = 1.0f;
    sendLevel = 0.0f;
    ResetUserMatrix();
    std::memset(sendWeights, 0, sizeof(sendWeights));
}

void CPavoStreamSourceVoice::ResetUserMatrix() {
    std::memset(user, 0, sizeof(user));
    user[0][0] = user[1][1] = user[2][2] = user[3][3] = 1.0f;
    // Row 4 takes what base sends to output 6, and so on for the pairs. A side left channel with
    // base[6][2] = 1 therefore comes out as product[4][2] = 1, on back left.
    user[4][6] = user[5][7] = user[6][4] = user[7][5] = 1.0f;
}

win32::HRESULT CPavoStreamSourceVoice::Create(CPavoDeviceCore* device, const xaudio2::WAVEFORMATEX* format,
                                              std::uint32_t maskOverride, bool useVorbisOrder,
                                              std::uint32_t tracks, std::uint32_t voiceFlags,
                                              xaudio2::IXAudio2VoiceCallback* callback, std::uint8_t route,
                                              bool meter) {
    // Checked before anything is touched, so a call with null leaves the present voice as it was.
    if (device == nullptr || format == nullptr) return win32::E_INVALIDARG;
    xaudio2::XAUDIO2_SEND_DESCRIPTOR wantedSends[3]{};
    // The order of the sends matters throughout: 0 takes the dry matrix, 1 the stereo reverb send
    // and 2 the mono detector send.
    const std::uint32_t wantedCount = device->GetOutputSends(wantedSends, route);
    if (CanReuse(format, maskOverride, useVorbisOrder, tracks, voiceFlags, callback, wantedSends, wantedCount,
                 meter)) {
        return Reuse();
    }
    // Must come before the filters are built below: the old voice's chain still refers to the
    // objects in filterStorage.
    Destroy();
    ResetSettings();

    const std::uint32_t count = format->nChannels;
    if (count < 1 || count > kMaxChannels) return win32::E_FAIL;
    // Tracks must divide the channels evenly: 12 channels in 3 tracks give 4 each and pass, 6 in 4
    // leave a remainder and fail. A single track may have at most 8 channels, the number of
    // columns in base.
    if (tracks < 1 || tracks > count || count % tracks != 0) return win32::E_FAIL;
    const std::uint32_t perTrack = count / tracks;
    if (tracks == 1 ? count > kOutputs : (perTrack != 2 && perTrack != 4 && perTrack != 6))
        return win32::E_FAIL;

    // Kept as asked for CanReuse, since the switch below clears useVorbisOrder for 1, 2 and 4
    // channels.
    const bool vorbisOrderAsked = useVorbisOrder;
    std::uint32_t mask = maskOverride;
    // The format's own mask counts only when no override is given. A mono format's mask is not
    // read, so a mono source stays free to be panned unless the caller overrides it.
    if (mask == 0 && tracks == 1 && count > 1 && format->wFormatTag == xaudio2::WAVE_FORMAT_EXTENSIBLE) {
        mask = reinterpret_cast<const xaudio2::WAVEFORMATEXTENSIBLE*>(format)->dwChannelMask;
    }
    if (useVorbisOrder) {
        if (tracks != 1) return win32::E_FAIL;
        // Vorbis order fixes the mask even over an override. Five channels, for example, are the
        // three front ones, 0x7, plus the side pair, 0x600, which makes 0x607.
        switch (count) {
            case 3:
                mask = 0x7;
                break;
            case 5:
                mask = 0x607;
                break;
            case 6:
                mask = 0x60F;
                break;
            case 7:
                mask = 0x70F;
                break;
            case 8:
                mask = 0x63F;
                break;
            default:
                useVorbisOrder = false;
                break;
        }
    }
    sendCount = wantedCount;
    std::memcpy(sends, wantedSends, sizeof(sends));

    xaudio2::XAUDIO2_EFFECT_DESCRIPTOR effects[3]{};
    std::uint32_t effectCount = 0;
    meterIndex = -1;
    // A meter that cannot be created is not an error: meterIndex stays -1 and the voice is made
    // without it. Standing first in the chain, the meter measures the signal before the filters.
    if (meter) {
        win32::IUnknown* created = nullptr;
        if (!win32::FAILED(xaudio2::CoCreateInstance(xaudio2::CLSID_AudioVolumeMeter, nullptr,
                                                     xaudio2::CLSCTX_INPROC_SERVER, xaudio2::IID_IUnknown,
                                                     reinterpret_cast<void**>(&created)))) {
            meterIndex = 0;
            effects[effectCount++] = {created, win32::TRUE, count};
        }
    }
    for (int i = 0; i < 2; ++i) {
        auto* filter = new (filterStorage[i]) CPavoFXBiquadFilter(device->GetProcessorFeatures());
        // The place in the chain depends on the meter: the filters are effects 1 and 2 with it, 0
        // and 1 without.
        filterIndex[i] = static_cast<int>(effectCount);
        effects[effectCount++] = {static_cast<xaudio2::IXAPO*>(filter), win32::TRUE, count};
    }

    xaudio2::IXAudio2* engine = device->GetEngine();
    win32::HRESULT result = win32::CO_E_NOTINITIALIZED;
    xaudio2::IXAudio2SourceVoice* created = nullptr;
    if (engine != nullptr) {
        const xaudio2::XAUDIO2_VOICE_SENDS sendList{sendCount, sends};
        const xaudio2::XAUDIO2_EFFECT_CHAIN chain{effectCount, effects};
        // The filters are the library's own: XAudio2's filter is not asked for.
        result = engine->CreateSourceVoice(&created, format, voiceFlags & ~xaudio2::XAUDIO2_VOICE_USEFILTER,
                                           kMaxFrequencyRatio, callback, &sendList, &chain);
        engine->Release();
    }
    // Gives up the creation references, which must wait until the engine has had the chance to
    // take its own. It also runs when no voice was made.
    for (std::uint32_t i = 0; i < effectCount; ++i) effects[i].pEffect->Release();
    // The made fields may now be out of date, but Destroy has cleared idleVoice, so CanReuse
    // refuses before it looks at them.
    if (win32::FAILED(result)) return result;

    channels = count;
    channelMask = mask;
    trackCount = tracks;
    vorbisOrder = useVorbisOrder;
    voice = created;
    playedBase = 0;
    // A format too long for madeFormat is recorded with size 0 instead of being cut short.
    madeFormatBytes = FormatBytes(format) <= sizeof(madeFormat) ? FormatBytes(format) : 0;
    if (madeFormatBytes != 0) std::memcpy(madeFormat, format, madeFormatBytes);
    madeMaskOverride = maskOverride;
    madeVorbisOrder = vorbisOrderAsked;
    madeFlags = voiceFlags;
    madeCallback = callback;
    monoSendDefault[0] = monoSendDefault[1] = 0.0f;
    // For mono, the engine's default reverb weights are read before any matrix of ours replaces
    // them. No base matrix is needed.
    if (channels == 1) {
        if (sendCount > 1) {
            float mono[2] = {};
            voice->GetOutputMatrix(sends[1].pOutputVoice, 1, 2, mono);
            sendWeights[0][0] = monoSendDefault[0] = mono[0];
            sendWeights[1][0] = monoSendDefault[1] = mono[1];
        }
    } else {
        BuildBaseMatrix();
    }
    // The dry matrix goes first, because the detector matrix is computed from the sendWeights it
    // writes.
    ApplyDryMatrix();
    ApplyDetectorMatrix();
    return result;
}

void CPavoStreamSourceVoice::BuildBaseMatrix() {
    std::memset(base, 0, sizeof(base));
    const std::uint32_t n = channels / trackCount;
    // One track in mask order takes the engine's default matrix as its base. It has to be read
    // before the first SetDry, which would replace it. Rows are outputs, so output o and channel c
    // sit at o * n + c.
    if (!vorbisOrder && trackCount == 1) {
        if (sendCount == 0) return;
        float matrix[kOutputs * kOutputs] = {};
        voice->GetOutputMatrix(sends[0].pOutputVoice, n, kOutputs, matrix);
        for (std::uint32_t o = 0; o < kOutputs; ++o) {
            for (std::uint32_t c = 0; c < n; ++c) base[o][c] = matrix[o * n + c];
        }
        return;
    }
    // The output each source channel of a track goes to. Tracks: pairs, quads (front, side) and 5.1 in
    // mask order; Vorbis order: front left, centre, right, the side pair, then LFE or the back channels.
    // Seven channels: the back centre (kBoth) goes to both back outputs at half power.
    constexpr std::uint8_t kBoth = 0xFF;
    static constexpr std::uint8_t kTrackOutputs[7][6] = {
        {}, {}, {0, 1}, {}, {0, 1, 6, 7}, {}, {0, 1, 2, 3, 6, 7}};
    static constexpr std::uint8_t kVorbisOutputs[9][8] = {{},
                                                          {},
                                                          {0, 1},
                                                          {0, 2, 1},
                                                          {0, 1, 6, 7},
                                                          {0, 2, 1, 6, 7},
                                                          {0, 2, 1, 6, 7, 3},
                                                          {0, 2, 1, 6, 7, kBoth, 3},
                                                          {0, 2, 1, 6, 7, 4, 5, 3}};
    const std::uint8_t* outputs = trackCount > 1 ? kTrackOutputs[n] : kVorbisOutputs[n];
    // In six-channel Vorbis order, channel 1 is the centre and sets base[2][1], while channel 5 is
    // the LFE and sets base[3][5].
    for (std::uint32_t c = 0; c < n; ++c) {
        if (outputs[c] == kBoth) {
            base[4][c] = base[5][c] = kHalfPower;
        } else {
            base[outputs[c]][c] = 1.0f;
        }
    }
}

// Does not test voice, so callers must. The matrix holds one row of source channels per output.
win32::HRESULT CPavoStreamSourceVoice::SetDry(const float* matrix) {
    if (sendCount == 0) return 1;
    return voice->SetOutputMatrix(sends[0].pOutputVoice, channels, kOutputs, matrix);
}

// Computes the mix for one track and repeats it for the others, then sets the dry and reverb
// sends. The value returned is that of the dry send alone.
win32::HRESULT CPavoStreamSourceVoice::ApplyDryMatrix() {
    if (voice == nullptr) return 1;
    // Neither base nor user plays a part in placing a mono source.
    if (channels == 1) return ApplyMonoMaskMatrix();
    const std::uint32_t n = channels / trackCount;
    float product[kOutputs][kOutputs] = {};
    for (std::uint32_t o = 0; o < kOutputs; ++o) {
        for (std::uint32_t c = 0; c < n; ++c) {
            for (std::uint32_t k = 0; k < kOutputs; ++k) product[o][c] += user[o][k] * base[k][c];
        }
    }
    std::memset(sendWeights, 0, sizeof(sendWeights));
    for (std::uint32_t c = 0; c < n; ++c) {
        // Folds eight outputs down to two: the front channel at full gain; centre, back and side
        // at half power; the LFE left out. A channel sent only to the centre gets 0.707 on both
        // sides.
        sendWeights[0][c] = product[0][c] + kHalfPower * (product[2][c] + product[4][c] + product[6][c]);
        sendWeights[1][c] = product[1][c] + kHalfPower * (product[2][c] + product[5][c] + product[7][c]);
    }
    for (std::uint32_t t = 1; t < trackCount; ++t) {
        for (std::uint32_t c = 0; c < n; ++c) {
            sendWeights[0][t * n + c] = sendWeights[0][c];
            sendWeights[1][t * n + c] = sendWeights[1][c];
        }
    }
    float dry[kOutputs * kMaxChannels] = {};
    for (std::uint32_t o = 0; o < kOutputs; ++o) {
        for (std::uint32_t t = 0; t < trackCount; ++t) {
            // With two stereo tracks, channels is 4 and n is 2, so output 1, track 1, channel 1
            // lands at 1 * 4 + 1 * 2 + 1 = 7.
            for (std::uint32_t c = 0; c < n; ++c) dry[o * channels + t * n + c] = product[o][c];
        }
    }
    const win32::HRESULT result = SetDry(dry);
    ApplySendMatrix();
    return result;
}

// Places a mono source on the one speaker its mask names. A mask with several bits, or with a bit
// not in the table, sets no matrix and returns 1.
win32::HRESULT CPavoStreamSourceVoice::ApplyMonoMaskMatrix() {
    if (channelMask == 0) return SetPan(0.0f);
    struct SPlace {
        std::uint32_t mask;
        std::uint32_t output;
        float left;
        float right;
    };
    // Each row gives the mask bit, the dry output and the left and right reverb weights. The LFE's
    // weights are zero, so it reaches no reverb.
    static constexpr SPlace kPlaces[] = {
        {0x1, 0, 1.0f, 0.0f},   {0x2, 1, 0.0f, 1.0f},   {0x4, 2, kHalfPower, kHalfPower},
        {0x8, 3, 0.0f, 0.0f},   {0x10, 4, 1.0f, 0.0f},  {0x20, 5, 0.0f, 1.0f},
        {0x200, 6, 1.0f, 0.0f}, {0x400, 7, 0.0f, 1.0f},
    };
    for (const SPlace& place : kPlaces) {
        if (place.mask != channelMask) continue;
        float dry[kOutputs] = {};
        dry[place.output] = place.output == 3 ? lfeLevel : 1.0f;
        sendWeights[0][0] = place.left;
        sendWeights[1][0] = place.right;
        const win32::HRESULT result = SetDry(dry);
        ApplySendMatrix();
        return result;
    }
    return 1;
}

win32::HRESULT CPavoStreamSourceVoice::ApplySendMatrix() {
    if (voice == nullptr || sendCount < 2) return 1;
    float matrix[2 * kMaxChannels] = {};
    for (std::uint32_t c = 0; c < channels; ++c) {
        // sendLevel scales the weights without altering them, so a later level starts from the
        // full values. A weight of 0.707 at level 0.5 gives about 0.354.
        matrix[c] = sendWeights[0][c] * sendLevel;
        matrix[channels + c] = sendWeights[1][c] * sendLevel;
    }
    return voice->SetOutputMatrix(sends[1].pOutputVoice, channels, 2, matrix);
}

win32::HRESULT CPavoStreamSourceVoice::ApplyDetectorMatrix() {
    if (voice == nullptr || sendCount < 3) return 1;
    float matrix[kMaxChannels] = {};
    for (std::uint32_t c = 0; c < channels; ++c) {
        // A centre channel weighs 0.707 on both sides, and (0.707 + 0.707) * 0.707 is 1; one that
        // is only front left gives 0.707. sendLevel plays no part.
        matrix[c] = channels == 1 ? 1.0f : (sendWeights[0][c] + sendWeights[1][c]) * kHalfPower;
    }
    return voice->SetOutputMatrix(sends[2].pOutputVoice, channels, 1, matrix);
}

win32::HRESULT CPavoStreamSourceVoice::Start() {
    return voice != nullptr ? voice->Start(0, 0) : 1;
}

// Queued buffers survive a stop, so dropping them also takes FlushSourceBuffers.
win32::HRESULT CPavoStreamSourceVoice::Stop() {
    return voice != nullptr ? voice->Stop(0, 0) : 1;
}

win32::HRESULT CPavoStreamSourceVoice::FlushSourceBuffers() {
    return voice != nullptr ? voice->FlushSourceBuffers() : 1;
}

// Leaves pitch alone, so GetPitch does not follow a ratio set here.
win32::HRESULT CPavoStreamSourceVoice::SetFrequencyRatio(float ratio) {
    return voice != nullptr ? voice->SetFrequencyRatio(ratio) : 1;
}

win32::HRESULT CPavoStreamSourceVoice::SetVolume(float volume) {
    return voice != nullptr ? voice->SetVolume(volume) : 1;
}

win32::HRESULT CPavoStreamSourceVoice::SetPitch(float octaves) {
    if (voice == nullptr) return 1;
    const win32::HRESULT result = voice->SetFrequencyRatio(std::exp2(octaves));
    if (!win32::FAILED(result)) pitch = octaves;
    return result;
}

// Constant-power pan from -1 to 1, with no clamping. At -1 the angle is 0 and all goes left; at 0
// both sides get 0.707. The squares of the two gains add up to 1.
win32::HRESULT CPavoStreamSourceVoice::SetPan(float newPan) {
    if (voice == nullptr || channels != 1 || channelMask != 0) return 1;
    pan = newPan;
    const float angle = (newPan + 1.0f) * kQuarterPi;
    const float left = CosF(angle);
    const float right = std::sin(angle);
    sendWeights[0][0] = left;
    sendWeights[1][0] = right;
    const float dry[kOutputs] = {left, right, 0, 0, 0, 0, 0, 0};
    const win32::HRESULT result = SetDry(dry);
    ApplySendMatrix();
    return result;
}

// Pans in two steps: x splits left from right and y splits front from rear, each at constant
// power. At y = -1 everything is in front, at y = 1 everything is behind.
win32::HRESULT CPavoStreamSourceVoice::Set3DPan(float x, float y, bool threeSpeaker) {
    if (voice == nullptr || channels != 1 || channelMask != 0) return 1;
    const float a = (x + 1.0f) * kQuarterPi;
    const float left = CosF(a);
    const float right = std::sin(a);
    sendWeights[0][0] = left;
    sendWeights[1][0] = right;
    const float b = (y + 1.0f) * kQuarterPi;
    const float front = CosF(b);
    const float rear = std::sin(b);
    float dry[kOutputs] = {};
    if (!threeSpeaker) {
        dry[0] = front * left;
        dry[1] = front * right;
    } else if (x <= 0.0f) {
        // The left half pans between front left and centre. For x = -1, g is 0 and all goes left;
        // for x = -0.5 both get 0.707 of front; at x = 0 all of it is in the centre, where the
        // right half takes over.
        const float g = (x + 1.0f) * kHalfPi;
        dry[0] = CosF(g) * front;
        dry[2] = std::sin(g) * front;
    } else {
        const float g = x * kHalfPi;
        dry[1] = std::sin(g) * front;
        dry[2] = CosF(g) * front;
    }
    dry[3] = lfeLevel;
    // The rear share goes to the side outputs 6 and 7; the back pair stays silent.
    dry[6] = rear * left;
    dry[7] = rear * right;
    const win32::HRESULT result = SetDry(dry);
    if (result == 0) ApplySendMatrix();
    return result;
}

win32::HRESULT CPavoStreamSourceVoice::SetGroupLevel(std::uint32_t track, float level) {
    if (voice == nullptr || track >= trackCount) return 1;
    float volumes[kMaxChannels];
    if (trackCount == 1) {
        for (std::uint32_t c = 0; c < channels; ++c) volumes[c] = level;
    } else {
        // The engine sets all channel volumes at once, so the present ones are read first to keep
        // the other tracks as they are. In two stereo tracks, track 1 changes entries 2 and 3.
        voice->GetChannelVolumes(channels, volumes);
        const std::uint32_t n = channels / trackCount;
        for (std::uint32_t c = 0; c < n; ++c) volumes[track * n + c] = level;
    }
    return voice->SetChannelVolumes(channels, volumes);
}

// The index counts the two filters, not places in the chain; filterIndex translates it.
win32::HRESULT CPavoStreamSourceVoice::SetFilterParams(std::uint32_t index, const BiquadCoefficients* block) {
    if (voice == nullptr || index > 1 || filterIndex[index] < 0 || block == nullptr) return 1;
    filterBlocks[index] = *block;
    return voice->SetEffectParameters(static_cast<std::uint32_t>(filterIndex[index]), block, sizeof(*block));
}

win32::HRESULT CPavoStreamSourceVoice::SetOutputMatrix(const float* matrix) {
    if (voice == nullptr) return 1;
    if (matrix == nullptr) {
        ResetUserMatrix();
    } else {
        float wanted[kOutputs][kOutputs];
        for (std::uint32_t r = 0; r < kOutputs; ++r) {
            for (std::uint32_t c = 0; c < kOutputs; ++c) {
                wanted[kCallerOrder[r]][kCallerOrder[c]] = matrix[r * kOutputs + c];
            }
        }
        // An unchanged matrix costs no engine calls. The comparison is by bytes, so 0.0 and -0.0
        // count as different, which merely applies the matrix again.
        if (std::memcmp(wanted, user, sizeof(user)) == 0) return 1;
        std::memcpy(user, wanted, sizeof(user));
    }
    ApplyDryMatrix();
    return 0;
}

win32::HRESULT CPavoStreamSourceVoice::SetSendLevel(float level) {
    // Stored even without a voice, but Create sets it back to 0, so the level has to be given
    // after Create.
    sendLevel = level;
    return ApplySendMatrix();
}

bool CPavoStreamSourceVoice::GetMeterLevel(float* level) {
    if (voice == nullptr || meterIndex < 0 || level == nullptr) return false;
    float rms[kMaxChannels] = {};
    xaudio2::XAUDIO2FX_VOLUMEMETER_LEVELS levels{nullptr, rms, channels};
    if (win32::FAILED(
            voice->GetEffectParameters(static_cast<std::uint32_t>(meterIndex), &levels, sizeof(levels))))
        return false;
    // Adds the channels as powers: RMS levels of 0.3 and 0.4 give the root of 0.25, which is 0.5.
    float sum = 0.0f;
    for (std::uint32_t c = 0; c < channels; ++c) sum += rms[c] * rms[c];
    *level = std::sqrt(sum);
    return true;
}
