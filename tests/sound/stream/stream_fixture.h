// Sounds made by the content writers, files holding them, and a source voice that records what the stream
// readers submit, for the stream file, reader and voice tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_env.h"
#include "platform/win32/win32_path.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/stream/stream_buffer_desc.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/wav_writer.h"
#include "tools/content/xwma_writer.h"

namespace pavo_test {

using namespace xaudio2;

// Interleaved 16-bit samples whose frame i holds i (and -i in a second channel): any range is checkable.
inline std::vector<float> Ramp(std::uint16_t channels, std::uint32_t frames) {
    // The frame count is widened before the multiplication, so a large product does not wrap at 32
    // bits.
    std::vector<float> samples(std::size_t{frames} * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            // The value wraps after 32767: frame 32768 holds 0 again, and frame 47999 holds 15231.
            // A test that starts further in must mask its expected sample with 0x7FFF too.
            // Dividing by 32768 keeps the result below 1.0.
            const auto value = static_cast<float>(static_cast<std::int16_t>(i & 0x7FFF)) / 32768.0f;
            samples[std::size_t{i} * channels + c] = c % 2 == 0 ? value : -value;
        }
    }
    return samples;
}

// The samples are the ramp, so a test can tell from a sample's value which frame it came from. A
// null sampler is handed on to the writer as it is.
inline std::vector<std::uint8_t> MakeWav(std::uint16_t channels, std::uint32_t frames,
                                         const content::SWavSampler* sampler = nullptr,
                                         std::uint32_t rate = 48000) {
    content::SWavSettings settings;
    settings.channels = channels;
    settings.sampleRate = rate;
    return content::WriteWavFile(content::EncodeWav(settings, Ramp(channels, frames)), sampler);
}

// Gives the encoded sound, not a file image: the caller passes it to WriteXwmaFile for the bytes.
// The tones are stereo at 48000 Hz, and the other settings keep their defaults.
inline content::SXwmaSound MakeXwmaSound(std::uint32_t frames) {
    content::SXwmaSettings settings;
    return content::EncodeXwma(settings, content::MakeTones(2, 48000, frames));
}

// Returns a finished file image of tones at 48000 Hz. Without a loopStart the setting stays empty;
// a value is the loop's first frame, as in MakeOgg(1, 3000, 100).
inline std::vector<std::uint8_t> MakeOgg(std::uint16_t channels, std::uint32_t frames,
                                         std::optional<std::uint32_t> loopStart = std::nullopt) {
    content::SOggVorbisSettings settings;
    settings.channels = channels;
    settings.loopStart = loopStart;
    return content::EncodeOggVorbis(settings, content::MakeTones(channels, 48000, frames));
}

// A file under the test's platform home, named as the game names it.
class CSoundFiles {
public:
    CSoundFiles() {
        // mkdtemp writes the unique name over the six X's in place, so the pattern has to be a
        // writable string and becomes the root.
        std::string pattern = win32::GetPlatformHome() + "/sounds-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~CSoundFiles() {
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // A copy would share the root, and the first of the two to be destroyed would remove the
    // other's files.
    CSoundFiles(const CSoundFiles&) = delete;
    CSoundFiles& operator=(const CSoundFiles&) = delete;

    // Writing the same name again replaces the earlier content, so a loop can reuse one name. The
    // result is the path in drive form, as CPavoStrFile::OpenA takes it.
    std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the caller can open the path.
        std::ofstream(root + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return win32::ToDriveForm(root + "/" + name);
    }
    // The same file in the host's form, for calls that do not go through the win32 layer.
    std::string Host(const std::string& name) const { return root + "/" + name; }

private:
    std::string root;
};

// A source voice that keeps a copy of every buffer submitted to it; other calls do nothing.
class CRecordingVoice final : public IXAudio2SourceVoice {
public:
    // The bytes, table and descriptor are copies, because the submitter reuses its memory for the
    // next block. The pointers inside buffer still lead to that memory, so a test should read the
    // copies instead.
    struct SBuffer {
        XAUDIO2_BUFFER buffer;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> table;
        StreamBufferDesc descriptor;
    };

    // A nonzero value is returned by the next submit, once.
    HRESULT failNextSubmit = 0;
    std::vector<SBuffer> buffers;

    // Adds up the frame counts that the readers wrote in the descriptors, not counts worked out
    // from the bytes.
    std::uint64_t Frames() const {
        std::uint64_t frames = 0;
        for (const SBuffer& b : buffers) frames += b.descriptor.frames;
        return frames;
    }

    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS*) override {}
    HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN*) override { return 0; }
    HRESULT EnableEffect(UINT32, UINT32) override { return 0; }
    HRESULT DisableEffect(UINT32, UINT32) override { return 0; }
    HRESULT SetEffectParameters(UINT32, const void*, UINT32, UINT32) override { return 0; }
    HRESULT GetEffectParameters(UINT32, void*, UINT32) override { return 0; }
    HRESULT SetVolume(float, UINT32) override { return 0; }
    void GetVolume(float*) override {}
    HRESULT SetChannelVolumes(UINT32, const float*, UINT32) override { return 0; }
    void GetChannelVolumes(UINT32, float*) override {}
    HRESULT SetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, const float*, UINT32) override { return 0; }
    void GetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, float*) override {}
    void DestroyVoice() override {}
    HRESULT Start(UINT32, UINT32) override { return 0; }
    HRESULT Stop(UINT32, UINT32) override { return 0; }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) override {
        // The failure is cleared before it is returned and the buffer is not recorded, so a retry
        // of the same block succeeds and is kept once.
        if (failNextSubmit != 0) {
            const HRESULT failure = failNextSubmit;
            failNextSubmit = 0;
            return failure;
        }
        SBuffer& kept = buffers.emplace_back();
        kept.buffer = *buffer;
        kept.bytes.assign(buffer->pAudioData, buffer->pAudioData + buffer->AudioBytes);
        // The packet table comes only with xWMA data; for other sounds wma is null and the table
        // stays empty.
        if (wma != nullptr) {
            kept.table.assign(wma->pDecodedPacketCumulativeBytes,
                              wma->pDecodedPacketCumulativeBytes + wma->PacketCount);
        }
        // pContext must point to a StreamBufferDesc. It is read without a null test, so a
        // submitter that leaves it out breaks here.
        kept.descriptor = *static_cast<const StreamBufferDesc*>(buffer->pContext);
        return 0;
    }
    HRESULT FlushSourceBuffers() override { return 0; }
    void GetState(XAUDIO2_VOICE_STATE*) override {}
    HRESULT SetFrequencyRatio(float, UINT32) override { return 0; }
};

}  // namespace pavo_test

#include "platform/win32/win32_sync.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/pavo_str_reader_base.h"

namespace pavo_test {

// 32768 bytes, which is room for 8192 frames of 16-bit stereo.
inline constexpr std::uint32_t kVoiceBufferBytes = 0x8000;

// What playing a reader to its end through ReadBlock gave.
struct SPlayed {
    std::uint64_t frames = 0;
    std::size_t buffers = 0;
    // Counts the buffers flagged kLoopPassed.
    std::size_t loopPasses = 0;
    bool ended = false;   // the last buffer came
    HRESULT failure = 0;  // the negative result that stopped it
};

// Reads blocks as the streaming voice does until the last buffer, a failure or maxBuffers; a ring that is
// behind is asked again once the decoder had a moment.
inline SPlayed PlayThrough(CPavoStrReaderBase& reader, CRecordingVoice& voice, std::uint32_t loops,
                           std::size_t maxBuffers = 100000) {
    SPlayed played;
    // One buffer and one descriptor serve the whole run. This works because CRecordingVoice copies
    // both during the submit; a voice that kept the pointers would see them overwritten by the
    // next block.
    std::vector<std::uint8_t> buffer(kVoiceBufferBytes);
    StreamBufferDesc descriptor{};
    int behind = 0;
    // Reaching maxBuffers returns with ended false and failure 0, which tells a cut-off run from a
    // finished or failed one.
    while (played.buffers < maxBuffers) {
        // loops is this function's own copy, so whatever the reader does to it stays out of the
        // caller's variable. A result of 1 means the ring is behind, and a negative one is a
        // failure.
        const HRESULT result =
            reader.ReadBlock(&voice, buffer.data(), kVoiceBufferBytes, &descriptor, &loops);
        if (result == 1) {
            // Counts waits in a row, since any other result sets it back to 0. With a sleep of 1
            // ms each, a stalled decoder is given up after some 20 seconds, with ended false and
            // failure 0, so a test fails rather than hangs.
            if (++behind > 20000) break;
            reader.WakeDecoder();
            win32::Sleep(1);
            continue;
        }
        behind = 0;
        if (result < 0) {
            played.failure = result;
            break;
        }
        ++played.buffers;
        // Counted before the flags are looked at, so the last buffer's frames are part of the sum.
        played.frames += descriptor.frames;
        if (descriptor.flags & StreamBufferDesc::kLoopPassed) ++played.loopPasses;
        if (descriptor.flags & StreamBufferDesc::kLastBuffer) {
            played.ended = true;
            break;
        }
    }
    return played;
}

}  // namespace pavo_test
