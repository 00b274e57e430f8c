/*
 * Plays one mono track of a cue through an XAudio2 source voice. Setup reads the track and draws
 * its random values, Prepare creates the source voice with its filter and sends, and Submit queues
 * the wave and starts it or leaves it waiting for its delay. Tick then runs the delay and the fade
 * on the caller's clock. The state field records how far the voice has come, while the atomic busy
 * flag is also cleared from XAudio2's stream-end callback. Volume, ratio, pan and cutoff are
 * remembered as applied, so an unchanged value makes no engine call.
 */
#include "sound/se/se_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "math/scalar_math.h"
#include "sound/core/pavo_device_core.h"

namespace pavo::impl::se {

namespace {

using win32::E_FAIL;
using win32::HRESULT;
using win32::S_OK;
using namespace xaudio2;

constexpr HRESULT kCoNotInitialized = static_cast<HRESULT>(0x800401F0u);
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
// The cosine of 45 degrees: two speakers at this gain together carry the power of one at full
// gain.
constexpr float kFold = 0.70710677f;
constexpr float kMixRate = 48000.0f;
// At and above half the mixing rate the low-pass design is refused: no filter then.
constexpr std::uint32_t kHighestCutoff = 24000;
// A fade that finishes below this level stops the voice; one that finishes at or above it, such as
// a fade-in, lets it play on.
constexpr float kSilentLevel = 0.00001f;
constexpr std::uint32_t kLfeMask = 0x8;
// SetCutoff turns everything from 24000 up into 0, so no request can equal this value and the
// first call is carried out.
constexpr std::uint32_t kNoCutoffApplied = 0xFFFFFFFFu;
// The seven standard predictor pairs of Microsoft ADPCM, which its format header has to carry.
constexpr std::int16_t kAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                   {240, 0}, {460, -208}, {392, -232}};

// The channel order of a 7.1 target. With a mono source, the index into an output matrix is simply
// the target channel.
enum ESpeaker : std::uint32_t { kFL, kFR, kFC, kLFE, kBL, kBR, kSL, kSR, kSpeakers };

// Every wave format a track can give.
union UTrackFormat {
    WAVEFORMATEX plain;
    WAVEFORMATEXTENSIBLE extensible;
    ADPCMWAVEFORMAT adpcm;
};

// The wave format of a track, with the mask a 3D voice keeps; false for a codec that is not played.
bool BuildFormat(const SeTrack& t, bool positional, UTrackFormat* format, std::uint32_t* keptMask) {
    const WORD channels = static_cast<WORD>(t.Channels());
    const DWORD rate = t.SampleRate();
    std::uint32_t mask = t.ChannelMask();
    // A 3D mono track gives up its fixed speaker so that SetPan may move it; only the LFE channel
    // keeps its place.
    if (positional && channels == 1 && mask != kLfeMask) mask = 0;
    std::memset(format, 0, sizeof(*format));
    *keptMask = 0;
    if (t.Codec() == kSeCodecPcm16) {
        WAVEFORMATEX& f = format->plain;
        f.nChannels = channels;
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = 16;
        f.nBlockAlign = static_cast<WORD>(2 * channels);
        f.nAvgBytesPerSec = 2u * channels * rate;
        if (mask == 0 && channels != 4 && channels != 6) {
            f.wFormatTag = WAVE_FORMAT_PCM;
            return true;
        }
        // Four channels become front and back pairs (0x33); six become front pair, centre, LFE and
        // side pair (0x60F).
        if (mask == 0) mask = channels == 4 ? 0x33 : 0x60F;
        f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.cbSize = 22;
        format->extensible.Samples.wValidBitsPerSample = 16;
        format->extensible.dwChannelMask = mask;
        format->extensible.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        *keptMask = mask;
        return true;
    }
    // This format has no field for a speaker mask, so the kept mask stays 0 and the voice is
    // panned even when its track names a speaker.
    if (t.Codec() == kSeCodecAdpcm) {
        ADPCMWAVEFORMAT& f = format->adpcm;
        f.wfx.wFormatTag = WAVE_FORMAT_ADPCM;
        f.wfx.nChannels = channels;
        f.wfx.nSamplesPerSec = rate;
        f.wfx.wBitsPerSample = 4;
        f.wfx.nBlockAlign = t.BlockAlign();
        f.wfx.nAvgBytesPerSec = t.SamplesPerBlock() != 0 ? t.BlockAlign() * rate / t.SamplesPerBlock() : 0;
        // The extra bytes after the base header: two 16-bit fields and seven pairs of 16-bit
        // coefficients, 4 + 28 = 32.
        f.wfx.cbSize = 32;
        f.wSamplesPerBlock = t.SamplesPerBlock();
        f.wNumCoef = 7;
        for (int i = 0; i < 7; ++i) f.aCoef[i] = {kAdpcmCoefficients[i][0], kAdpcmCoefficients[i][1]};
        return true;
    }
    return false;
}

// Bytes of wave data the track's length takes: 16-bit frames, or whole ADPCM blocks. 0 when the track's
// ADPCM layout is inconsistent.
std::uint64_t WaveBytes(const SeTrack& t) {
    // Two bytes a frame holds for mono, the one channel count that Prepare accepts.
    if (t.Codec() == kSeCodecPcm16) return std::uint64_t{2} * t.Length();
    const std::uint32_t align = t.BlockAlign();
    const std::uint32_t perBlock = t.SamplesPerBlock();
    // A mono block opens with 7 bytes that carry two samples, and each byte after them holds two
    // more: 70 bytes give 63 * 2 + 2 = 128 samples.
    if (align <= 7 || perBlock != (align - 7) * 2 + 2) return 0;
    // Rounds up to whole blocks: 200 samples at 128 a block take 2 blocks, 140 bytes when a block
    // has 70.
    return (std::uint64_t{t.Length()} + perBlock - 1) / perBlock * align;
}

// Whether the track's data holds its length at a rate the engine takes.
bool WaveFits(const SeTrack& t) {
    if (t.SampleRate() < XAUDIO2_MIN_SAMPLE_RATE || t.SampleRate() > XAUDIO2_MAX_SAMPLE_RATE) return false;
    const std::uint64_t needed = WaveBytes(t);
    // Without this test the 0 that reports a bad layout would pass the size check below.
    if (t.Codec() == kSeCodecAdpcm && needed == 0) return false;
    return needed <= t.DataSize();
}

bool LoopsPlayable(const SeTrack& t) {
    // A loop that starts at or past the end would have no length: the track plays once.
    return (t.Flags() & kSeTrackLoop) != 0 && t.LoopStart() < t.Length();
}

}  // namespace

void CSeVoice::SVoiceContext::OnVoiceProcessingPassStart(UINT32) {}
void CSeVoice::SVoiceContext::OnVoiceProcessingPassEnd() {}
// XAudio2 calls this on its own thread, so it touches the atomic flag alone and leaves state as it
// is.
void CSeVoice::SVoiceContext::OnStreamEnd() {
    busy.store(0, std::memory_order_release);
}
void CSeVoice::SVoiceContext::OnBufferStart(void*) {}
void CSeVoice::SVoiceContext::OnBufferEnd(void*) {}
void CSeVoice::SVoiceContext::OnLoopEnd(void*) {}
void CSeVoice::SVoiceContext::OnVoiceError(void*, HRESULT) {}

// Overwrites the source pointer without destroying the voice behind it, so a voice that has been
// prepared needs Release first.
void CSeVoice::Init() {
    next = previous = nextInInstance = nullptr;
    source = nullptr;
    mainSend = reverbSend = detectorSend = nullptr;
    track = wave = nullptr;
    speakerMask = 0;
    lfeLevel = 0.0f;
    sendLevel = 0.0f;
    leftGain = rightGain = kFold;
    startPosition = 0.0f;
    fade.Init();
    delayMs = startMs = durationLimitMs = 0;
    volume = frequencyRatio = 1.0f;
    panX = panY = centre = 0.0f;
    sendFactor = 0.0f;
    cutoff = 0;
    ignoreRequestPan = paused = 0;
    state = kSeVoiceIdle;
    context.busy.store(0);
    filterRecord = {0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ForgetApplied();
}

// NaN equals nothing, not even itself, so the next volume, ratio or pan is sent whatever its
// value. The cutoff is an integer and uses its own marker.
void CSeVoice::ForgetApplied() {
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    appliedVolume = appliedRatio = kNone;
    std::fill(std::begin(appliedPan), std::end(appliedPan), kNone);
    appliedCutoff = kNoCutoffApplied;
}

void CSeVoice::ApplyVolume(float value, std::uint32_t operationSet) {
    // With no source nothing is remembered, so the value still counts as new once a source exists.
    if (source == nullptr || value == appliedVolume) return;
    appliedVolume = value;
    source->SetVolume(value, operationSet);
}

void CSeVoice::ApplyFrequencyRatio(float value, std::uint32_t operationSet) {
    if (source == nullptr || value == appliedRatio) return;
    appliedRatio = value;
    source->SetFrequencyRatio(value, operationSet);
}

// Makes no engine call. Answers 0 when the voice is set up, or 1 when the start offset already
// uses up the whole duration and the voice stays idle.
int CSeVoice::Setup(float instanceVolume, SeRandom* random, bool positional, float pitchOffset,
                    const SeCue& cue, const std::uint8_t* trackRecord, const std::uint8_t* slotData,
                    std::uint32_t slotDataSize, std::uint32_t startOffsetMs, std::uint32_t durationMs) {
    const SeTrack t(trackRecord);
    context.busy.store(0);
    paused = 0;
    ignoreRequestPan = !positional && (t.Flags() & kSeTrackIgnorePan) != 0;
    fade.Init();
    track = trackRecord;
    // The 64-bit sum cannot wrap, so an oversized offset or size fails the test. The null pointer
    // then makes Prepare fail.
    wave = std::uint64_t{t.DataOffset()} + t.DataSize() <= slotDataSize ? slotData + t.DataOffset() : nullptr;

    delayMs = t.Delay();
    if (t.DelayRange() != 0) delayMs += random->Below(t.DelayRange());

    float v = t.Volume();
    float p = t.Pitch();
    const bool volumeVaries = t.VolumeRange() > 0.0f;
    const bool pitchVaries = t.PitchRange() > 0.0f;
    if ((t.Flags() & kSeTrackSharedRandom) != 0) {
        if (volumeVaries || pitchVaries) {
            // One draw moves volume and pitch together: at 0.5, ranges of 0.2 and 1 add 0.1 to the
            // volume and half an octave to the pitch.
            const float r = random->Unit();
            if (volumeVaries) v += r * t.VolumeRange();
            if (pitchVaries) p += r * t.PitchRange();
        }
    } else {
        if (volumeVaries) v += random->Unit() * t.VolumeRange();
        if (pitchVaries) p += random->Unit() * t.PitchRange();
    }
    volume = v * instanceVolume;
    // Pitch is in octaves and held to two either way, so the ratio lies within 0.25 to 4; one
    // octave up gives 2.
    frequencyRatio = std::exp2(std::clamp(p + pitchOffset, -2.0f, 2.0f));

    panX = t.PanX();
    panY = t.PanY();
    sendFactor = static_cast<float>(t.ReverbLevel()) / 100.0f;
    cutoff = t.Cutoff();
    if (t.CutoffRange() != 0) cutoff += random->Below(t.CutoffRange());
    const bool centred =
        positional ? (cue.Flags() & kSeCuePanCentre) != 0 : (t.Flags() & kSeTrackPanCentre) != 0;
    centre = centred ? 1.0f : 0.0f;

    std::uint32_t offset = startOffsetMs;
    // The start offset eats the delay first and only then the wave. A 300 ms delay with a 100 ms
    // offset leaves 200 ms to wait; a 100 ms delay with a 300 ms offset starts 200 ms into the
    // sound.
    if (delayMs != 0 && delayMs >= offset) {
        delayMs -= offset;
        offset = 0;
    } else {
        offset -= delayMs;
        delayMs = 0;
        // A duration of 0 means no limit. Otherwise the part skipped in the wave counts as played
        // and comes off the limit.
        if (durationMs != 0) {
            if (durationMs <= offset) {
                state = kSeVoiceIdle;
                return 1;
            }
            durationMs -= offset;
        }
    }
    durationLimitMs = durationMs;
    // Milliseconds to frames at the track's own rate: 200 ms at 48000 Hz is 9600. Submit scales
    // this by the pitch.
    startPosition = static_cast<float>(offset) * static_cast<float>(t.SampleRate()) * 0.001f;
    state = kSeVoiceSetUp;
    return 0;
}

// Needs the track and wave that Setup stored. On failure there is no source voice and state is
// unchanged; on success the voice is ready for Submit.
HRESULT CSeVoice::Prepare(float level, CPavoDeviceCore* core, bool positional, std::uint8_t route,
                          std::uint32_t operationSet) {
    const SeTrack t(track);
    UTrackFormat format;
    std::uint32_t keptMask = 0;
    if (!BuildFormat(t, positional, &format, &keptMask)) return E_FAIL;
    // These checks come before the engine is fetched, so their early return has no reference to
    // give back.
    if (t.Channels() != 1 || wave == nullptr || !WaveFits(t)) return E_FAIL;
    IXAudio2* engine = core->GetEngine();
    if (engine == nullptr) return kCoNotInitialized;

    // The effect is built in storage that belongs to this voice, so the voice must stay where it
    // is while the source exists.
    auto* effect = new (filter) CPavoFXBiquadFilter(core->GetProcessorFeatures());
    XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(effect), win32::TRUE, 1};
    const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
    XAUDIO2_SEND_DESCRIPTOR sends[3];
    const XAUDIO2_VOICE_SENDS sendList{core->GetOutputSends(sends, route), sends};
    // The ratio limit of 4 matches the top of the pitch clamp in Setup.
    const HRESULT hr =
        engine->CreateSourceVoice(&source, &format.plain, 0, 4.0f, &context, &sendList, &chain);
    // XAudio2 holds its own reference to an effect in a voice's chain, so the local one is dropped
    // whether or not creation succeeded.
    effect->Release();
    engine->Release();
    if (win32::FAILED(hr)) {
        source = nullptr;
        return hr;
    }
    speakerMask = keptMask;
    // A new source starts with the engine's defaults, so values remembered from an earlier one no
    // longer hold.
    ForgetApplied();

    // The route's targets tell themselves apart by their channels.
    mainSend = reverbSend = detectorSend = nullptr;
    for (UINT32 i = 0; i < sendList.SendCount; ++i) {
        XAUDIO2_VOICE_DETAILS details;
        sends[i].pOutputVoice->GetVoiceDetails(&details);
        if (details.InputChannels == 2) {
            reverbSend = sends[i].pOutputVoice;
        } else if (details.InputChannels == 1) {
            detectorSend = sends[i].pOutputVoice;
        } else {
            mainSend = sends[i].pOutputVoice;
        }
    }

    lfeLevel = static_cast<float>(t.LfeLevel()) / 100.0f;
    if (reverbSend != nullptr) {
        float gains[2];
        // Takes the engine's default gains, which last only for a mask that the switch below does
        // not know.
        source->GetOutputMatrix(reverbSend, 1, 2, gains);
        leftGain = gains[0];
        rightGain = gains[1];
    }
    float matrix[kSpeakers] = {};
    bool placed = true;
    // A track bound to one speaker goes there at full gain, and its reverb send follows the same
    // side. LFE sends nothing to the reverb. Mask 0 gets an even front split until SetPan places
    // it.
    switch (speakerMask) {
        case 0:
            matrix[kFL] = matrix[kFR] = kFold;
            leftGain = rightGain = kFold;
            break;
        case 0x1:
            matrix[kFL] = 1.0f;
            leftGain = 1.0f;
            rightGain = 0.0f;
            break;
        case 0x2:
            matrix[kFR] = 1.0f;
            leftGain = 0.0f;
            rightGain = 1.0f;
            break;
        case 0x4:
            matrix[kFC] = 1.0f;
            leftGain = rightGain = kFold;
            break;
        case 0x8:
            matrix[kLFE] = lfeLevel;
            leftGain = rightGain = 0.0f;
            break;
        case 0x10:
            matrix[kBL] = 1.0f;
            leftGain = 1.0f;
            rightGain = 0.0f;
            break;
        case 0x20:
            matrix[kBR] = 1.0f;
            leftGain = 0.0f;
            rightGain = 1.0f;
            break;
        case 0x200:
            matrix[kSL] = 1.0f;
            leftGain = 1.0f;
            rightGain = 0.0f;
            break;
        case 0x400:
            matrix[kSR] = 1.0f;
            leftGain = 0.0f;
            rightGain = 1.0f;
            break;
        default:
            // Other masks keep the default output matrix that XAudio2 gave the voice.
            placed = false;
            break;
    }
    if (placed && mainSend != nullptr) source->SetOutputMatrix(mainSend, 1, kSpeakers, matrix, operationSet);
    if (detectorSend != nullptr) {
        const float one = 1.0f;
        source->SetOutputMatrix(detectorSend, 1, 1, &one, operationSet);
    }
    // Writes the pass-through filter first, so if the design for the track's own cutoff is refused
    // below, the voice plays unfiltered.
    SetCutoff(0, operationSet);
    // Has to follow the switch, because it multiplies the level by the left and right gains chosen
    // there.
    SetSendLevel(level, operationSet);
    SetCutoff(cutoff, operationSet);
    state = kSeVoiceReady;
    return S_OK;
}

// Prepare must have succeeded, as the source is used without a check. Any failure here leaves the
// voice idle.
void CSeVoice::Submit(float pitchRatio, std::uint32_t now, std::uint32_t fadeInMs,
                      std::uint32_t operationSet) {
    const SeTrack t(track);
    const std::uint32_t length = t.Length();
    const bool loops = LoopsPlayable(t);
    // A position that no frame count holds (a pitch of NaN or infinity from the request or the bank)
    // counts as past the end.
    const float position = frequencyRatio * startPosition * pitchRatio;
    // Converting a float outside the integer's range is undefined, so the test keeps the value
    // below 2^64, about 1.84e19.
    std::uint64_t begin =
        position >= 0.0f && position < 1.8e19f ? static_cast<std::uint64_t>(position) : length;
    if (begin >= length) {
        if (!loops) {
            state = kSeVoiceIdle;
            return;
        }
        // Wraps a start past the end into the loop. With length 1000 and loop start 400, frame
        // 1700 becomes 400 + 1300 % 600 = 500. The divisor is not 0, since a playable loop starts
        // before the end.
        begin = t.LoopStart() + (begin - t.LoopStart()) % (length - t.LoopStart());
    }
    XAUDIO2_BUFFER buffer{};
    // This flag is what makes OnStreamEnd fire after the last frame. A track that loops forever
    // does not get there and stays busy until it is stopped or released.
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = static_cast<UINT32>(WaveBytes(t));
    buffer.pAudioData = wave;
    buffer.PlayBegin = static_cast<UINT32>(begin);
    if (loops) {
        buffer.LoopBegin = t.LoopStart();
        buffer.LoopLength = length - t.LoopStart();
        buffer.LoopCount = XAUDIO2_LOOP_INFINITE;
    }
    if (win32::FAILED(source->SubmitSourceBuffer(&buffer))) {
        state = kSeVoiceIdle;
        return;
    }
    // Set before Start, so a very short sound cannot end and clear the flag before it is raised.
    context.busy.store(1, std::memory_order_release);
    startMs = now;
    if (fadeInMs != 0) {
        // The final 1 asks for the fade's clock to be set again when the sound really starts, so
        // that a delay does not use up the fade-in.
        fade = {fadeInMs, now, 0.0f, 1.0f, 0.0f, 1};
        ApplyVolume(0.0f, operationSet);
    } else {
        fade.Init();
    }
    if (delayMs != 0) {
        state = kSeVoiceDelayed;
        return;
    }
    // A paused voice stays ready with its buffer queued and its fade yet to be timed.
    if (paused == 0) {
        if (fade.durationMs != 0 && fade.restart != 0) {
            fade.startMs = now;
            fade.restart = 0;
        }
        Start(operationSet);
    }
}

void CSeVoice::Start(std::uint32_t operationSet) {
    if (paused != 0) return;
    state = kSeVoicePlaying;
    if (source != nullptr) source->Start(0, operationSet);
}

// While paused this only halts the source: state, busy and the queued buffer are kept for a
// resume. To end a paused voice, clear paused first, as FadeOut does.
void CSeVoice::Stop(std::uint32_t operationSet) {
    if (source != nullptr) source->Stop(0, operationSet);
    if (paused != 0) return;
    state = kSeVoiceIdle;
    context.busy.store(0, std::memory_order_release);
    if (source != nullptr) source->FlushSourceBuffers();
}

void CSeVoice::FadeOut(std::uint32_t now, std::uint32_t fadeMs, std::uint32_t operationSet) {
    // Silent already, or never sounded: stopped at once.
    if (fade.current == 0.0f || source == nullptr) fadeMs = 0;
    if (fadeMs == 0) {
        paused = 0;
        Stop(operationSet);
        return;
    }
    // Starts from the present level, so cutting off a half-finished fade-in makes no jump. A
    // paused voice asks for its fade clock to be restarted.
    fade = {fadeMs, now, fade.current, 0.0f, fade.current, static_cast<std::uint8_t>(paused != 0 ? 1 : 0)};
    state = kSeVoiceFadingOut;
}

// Answers whether the fade level changed. It does not set the volume itself, so the caller has to
// apply the new level.
bool CSeVoice::Tick(std::uint32_t now, std::uint32_t operationSet) {
    if (paused != 0) return false;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    if (state == kSeVoiceDelayed && now - startMs >= delayMs) {
        startMs = now;
        if (fade.durationMs != 0 && fade.restart != 0) {
            fade.startMs = now;
            fade.restart = 0;
        }
        Start(operationSet);
    }
    if (fade.durationMs != 0) {
        const bool changed = fade.Update(now);
        // A duration still set means the fade is running. A finished one goes on to Stop only if
        // it ended in silence.
        if (fade.durationMs != 0 || fade.current >= kSilentLevel) return changed;
        Stop(operationSet);
        return changed;
    }
    // No fade is left to wait for, so a voice still marked as fading out ends now.
    if (state == kSeVoiceFadingOut) Stop(operationSet);
    return false;
}

void CSeVoice::SetSendLevel(float level, std::uint32_t operationSet) {
    sendLevel = std::clamp(sendFactor * level, 0.0f, 1.0f);
    // Recorded here so that a later SetPan to the same place does not send the same gains again.
    appliedPan[3] = sendLevel;
    if (reverbSend == nullptr || source == nullptr) return;
    const float gains[2] = {sendLevel * leftGain, sendLevel * rightGain};
    source->SetOutputMatrix(reverbSend, 1, 2, gains, operationSet);
}

void CSeVoice::SetPan(float x, float y, float c, std::uint32_t operationSet) {
    // Only a voice without a fixed speaker can be moved.
    if (speakerMask != 0 || source == nullptr) return;
    if (x == appliedPan[0] && y == appliedPan[1] && c == appliedPan[2] && sendLevel == appliedPan[3]) return;
    appliedPan[0] = x;
    appliedPan[1] = y;
    appliedPan[2] = c;
    appliedPan[3] = sendLevel;
    // Maps -1..1 to 0..90 degrees, so the squares of the two gains add up to 1: x = -1 is all
    // left, and x = 0 gives 0.7071 to both sides.
    const float a = (x + 1.0f) * kQuarterPi;
    const float left = CosF(a);
    const float right = std::sin(a);
    const float b = (y + 1.0f) * kQuarterPi;
    const float front = CosF(b);
    const float rear = std::sin(b);
    leftGain = left;
    rightGain = right;
    float fl = front * left;
    float fr = front * right;
    float fc = 0.0f;
    // Moves front sound into the centre speaker. At c = 1 the sound lies between the centre and
    // one side only: x = -0.5 gives 0.7071 each to left and centre. Values between blend this with
    // the plain pan.
    if (c > 0.0f) {
        const float z = c * kHalfPi;
        if (x <= 0.0f) {
            const float angle = (x + 1.0f) * kHalfPi;
            if (c < 1.0f) {
                const float s = std::sin(z) * CosF(angle);
                const float k = CosF(z) * left;
                // Adding the two parts as squares keeps the total front power the same for every c
                // between 0 and 1.
                fl = front * std::sqrt(s * s + k * k);
                fr = front * right * CosF(z);
                fc = front * std::sin(angle) * std::sin(z);
            } else {
                fl = front * CosF(angle);
                fr = 0.0f;
                fc = front * std::sin(angle);
            }
        } else {
            // The mirror of the left half: x near 0 is all centre and x = 1 all right.
            const float angle = x * kHalfPi;
            if (c < 1.0f) {
                const float s = std::sin(z) * std::sin(angle);
                const float k = CosF(z) * right;
                fl = front * left * CosF(z);
                fr = front * std::sqrt(s * s + k * k);
                fc = front * CosF(angle) * std::sin(z);
            } else {
                fl = 0.0f;
                fr = front * std::sin(angle);
                fc = front * CosF(angle);
            }
        }
    }
    // Rear sound goes to the side speakers and the back pair stays silent. The LFE share does not
    // depend on the position.
    const float matrix[kSpeakers] = {fl, fr, fc, lfeLevel, 0.0f, 0.0f, rear * left, rear * right};
    if (mainSend != nullptr) source->SetOutputMatrix(mainSend, 1, kSpeakers, matrix, operationSet);
    if (reverbSend != nullptr) {
        const float gains[2] = {sendLevel * left, sendLevel * right};
        source->SetOutputMatrix(reverbSend, 1, 2, gains, operationSet);
    }
}

void CSeVoice::SetCutoff(std::uint32_t hz, std::uint32_t operationSet) {
    if (hz >= kHighestCutoff) hz = 0;
    if (hz == appliedCutoff) return;
    if (hz == 0) {
        filterRecord = {0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    } else if (!DesignBiquad(&filterRecord, kBiquadLowPass, static_cast<float>(hz) / kMixRate,
                             kBiquadButterworthQ, 1.0f)) {
        return;
    }
    // The cutoff is not marked as applied without a source, so the same value is still sent once
    // there is one.
    if (source == nullptr) return;
    appliedCutoff = hz;
    source->SetEffectParameters(0, &filterRecord, sizeof(filterRecord), operationSet);
}

void CSeVoice::Release() {
    // DestroyVoice waits for the audio thread to let go of the voice, so it comes first:
    // afterwards no callback can touch the context and no wave data is being read.
    if (source != nullptr) source->DestroyVoice();
    source = nullptr;
    mainSend = reverbSend = detectorSend = nullptr;
    state = kSeVoiceIdle;
    context.busy.store(0, std::memory_order_release);
    track = nullptr;
    wave = nullptr;
}

}  // namespace pavo::impl::se
