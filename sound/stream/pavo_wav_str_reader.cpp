/*
 * Checks a RIFF WAVE header, turns its data chunk and sampler loop into frame counts and byte
 * positions, and passes the raw bytes on to an XAudio2 voice. Open has to succeed before Seek,
 * because Seek works from the format, data size and loop length that Open stores. Seek sets the
 * read position and, for a file source, starts the ring that Produce fills. After that the sound
 * goes out block by block through ReadBlock, or as one buffer through SubmitWhole when the file is
 * a memory image.
 */
#include "sound/stream/pavo_wav_str_reader.h"

#include <algorithm>
#include <cstring>

#include "math/byte_reader.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/riff_format.h"
#include "sound/stream/riff_walk.h"

namespace {

constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint32_t kMaxRate = 200000;
// An extensible header adds 2 bytes of valid bits, a 4-byte channel mask and a 16-byte GUID to
// WAVEFORMATEX: 2 + 4 + 16 = 22.
constexpr std::uint16_t kExtensibleExtraBytes = 22;

bool SameGuid(const win32::GUID& a, const win32::GUID& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

}  // namespace

CPavoWavStrReader::~CPavoWavStrReader() {
    CPavoWavStrReader::Close();
}

// Accepts integer PCM of 8, 16, 24 or 32 bits and 32-bit float, with 1 to 8 channels. Open runs it
// before dividing by the frame size.
win32::HRESULT CPavoWavStrReader::CheckFormat() const {
    const xaudio2::WAVEFORMATEX& f = format.Format;
    bool isFloat = false;
    // A plain tag must carry no extra bytes; an extensible one must carry exactly the 22 that hold
    // SubFormat, which then decides between integer and float.
    if (f.wFormatTag == xaudio2::WAVE_FORMAT_PCM || f.wFormatTag == xaudio2::WAVE_FORMAT_IEEE_FLOAT) {
        if (f.cbSize != 0) return win32::E_UNEXPECTED;
        isFloat = f.wFormatTag == xaudio2::WAVE_FORMAT_IEEE_FLOAT;
    } else if (f.wFormatTag == xaudio2::WAVE_FORMAT_EXTENSIBLE && f.cbSize == kExtensibleExtraBytes) {
        isFloat = SameGuid(format.SubFormat, xaudio2::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        if (!isFloat && !SameGuid(format.SubFormat, xaudio2::KSDATAFORMAT_SUBTYPE_PCM))
            return win32::E_UNEXPECTED;
    } else {
        return win32::E_UNEXPECTED;
    }
    if (f.nChannels < 1 || f.nChannels > 8) return win32::E_UNEXPECTED;
    if (f.nSamplesPerSec < kMinRate || f.nSamplesPerSec > kMaxRate) return win32::E_UNEXPECTED;
    const std::uint16_t bits = f.wBitsPerSample;
    const bool bitsFit = isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    // Frames must be tightly packed: 24-bit stereo needs an nBlockAlign of 2 * 24 / 8 = 6, and a
    // padded 8 is refused.
    if (!bitsFit || f.nBlockAlign != f.nChannels * bits / 8) return win32::E_UNEXPECTED;
    return 0;
}

win32::HRESULT CPavoWavStrReader::Open(CPavoStrFile* newFile, std::uint64_t offset) {
    Close();
    if (const win32::HRESULT attached = AttachFile(newFile); attached != 0) return attached;
    SRiffChunks chunks;
    const win32::HRESULT walked = WalkRiff(file, offset, riff_format::kWaveForm, true, false, &chunks);
    if (walked != 0) return walked;
    if (!chunks.hasFormat || !chunks.hasData) return win32::E_FAIL;
    format = chunks.format;
    if (const win32::HRESULT checked = CheckFormat(); checked != 0) return checked;

    const std::uint32_t frameBytes = GetFrameBytes();
    // Integer division drops a partial last frame: 1002 bytes of 4-byte frames count as 250.
    const std::uint64_t frames = chunks.dataBytes / frameBytes;
    if (frames > 0xFFFFFFFFu) return win32::E_UNEXPECTED;
    totalSamples = static_cast<std::uint32_t>(frames);
    // A data chunk running past the file keeps the whole frames present.
    dataSize = chunks.dataCut ? frames * frameBytes : chunks.dataBytes;
    loopStart = 0;
    loopLength = 0;
    if (chunks.hasSampler) {
        zuno::CByteReader sampler(chunks.sampler, sizeof(chunks.sampler));
        sampler.Skip(riff_format::kSamplerLoopCountOffset);
        const std::uint32_t loops = sampler.ReadU32();
        const std::uint32_t samplerData = sampler.ReadU32();
        // The reader already stands behind the sampler-data size, so that field's 4 bytes are
        // taken off the distance to the loop type.
        sampler.Skip(riff_format::kSamplerLoopTypeOffset - riff_format::kSamplerDataSizeOffset - 4);
        const std::uint32_t type = sampler.ReadU32();
        const std::uint32_t start = sampler.ReadU32();
        std::uint32_t end = sampler.ReadU32();
        // With a different loop type, or with extra sampler data, the sound is still accepted but
        // plays unlooped.
        if (loops >= 1 && samplerData == 0 && type == riff_format::kSamplerLoopForward) {
            if (start >= totalSamples) return win32::E_UNEXPECTED;
            // The loop end is the last frame played, and one equal to the frame count is pulled
            // back by one. With 1000 frames, start 200 and end 1000, end becomes 999 and the loop
            // length 999 + 1 - 200 = 800.
            if (end == totalSamples) end = totalSamples - 1;
            if (end < start || end >= totalSamples) return win32::E_UNEXPECTED;
            loopStart = start;
            loopLength = end + 1 - start;
            // The sound ends, and loops, at the loop end.
            totalSamples = end + 1;
            dataSize = std::uint64_t{totalSamples} * frameBytes;
        }
    }
    rawPosition = 0;
    dataStart = offset + chunks.dataOffset;
    duration = static_cast<float>(totalSamples) / static_cast<float>(format.Format.nSamplesPerSec);
    return 0;
}

// A loop start outside the sound is ignored and the earlier one kept. The sample itself must lie
// inside the data, at a byte position that fits 32 bits; otherwise the call fails before buffering
// is touched.
win32::HRESULT CPavoWavStrReader::Seek(std::uint32_t sample, std::uint32_t newLoopStart) {
    if (newLoopStart < totalSamples) loopStart = newLoopStart;
    requestedStart = sample;
    if (file == nullptr || !file->IsOpen()) return win32::E_FAIL;
    const std::uint32_t frameBytes = GetFrameBytes();
    const std::uint64_t position = std::uint64_t{sample} * frameBytes;
    if (position > 0xFFFFFFFFu || position >= dataSize) return win32::E_FAIL;
    // Buffering stops before rawPosition moves, so that a ring still filling from the old position
    // cannot mix with the new one.
    StopBuffering();
    rawPosition = position;
    startSample = currentSample = sample;
    ResetRing();
    if (file->IsMemory()) return 0;
    if (workBuffer == nullptr) return win32::E_FAIL;
    // The work buffer must hold at least half a second: 44100 Hz with 4-byte frames needs 88200
    // bytes.
    if (workSize < std::uint64_t{format.Format.nBlockAlign} * format.Format.nSamplesPerSec / 2)
        return win32::E_FAIL;
    // The ring size is cut to whole frames so that no frame is split where the ring wraps: 100003
    // bytes with 4-byte frames become 100000.
    return StartRing(workBuffer, workSize - workSize % frameBytes, dataSize - position, loopLength != 0);
}

int CPavoWavStrReader::Produce(std::uint8_t* destination, std::uint32_t bytes) {
    return ReadRaw(destination, bytes);
}

bool CPavoWavStrReader::RewindToLoop() {
    rawPosition = std::uint64_t{loopStart} * GetFrameBytes();
    return rawPosition < dataSize;
}

win32::HRESULT CPavoWavStrReader::ReadBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer,
                                            std::uint32_t size, StreamBufferDesc* descriptor,
                                            std::uint32_t* loopsLeft) {
    // A short read counts as a failure, not as a smaller block. The rewind comes after the copy,
    // since the block's own bytes still lie before the loop point.
    return ReadPcmBlock(voice, buffer, size, descriptor, loopsLeft,
                        [this](std::uint8_t* out, SRingBlock* block, std::uint32_t*) -> win32::HRESULT {
                            const std::uint32_t bytes = block->frames * GetFrameBytes();
                            const int read = ReadRaw(out, bytes);
                            if (read < 0 || static_cast<std::uint32_t>(read) != bytes) return win32::E_FAIL;
                            if (block->looped) RewindToLoop();
                            return 0;
                        });
}

// Returns 1 when the sound cannot go out this way, which lets the caller fall back to ReadBlock; a
// negative result is a real failure.
win32::HRESULT CPavoWavStrReader::SubmitWhole(xaudio2::IXAudio2SourceVoice* voice,
                                              StreamBufferDesc* descriptor) {
    if (file == nullptr || !file->IsMemory() || voice == nullptr) return 1;
    const std::uint8_t* data = file->GetMemoryPointer(dataStart);
    if (data == nullptr || startSample >= totalSamples) return win32::E_FAIL;
    // The descriptor is filled before submitting, because the voice's callbacks may change its
    // state as soon as the buffer is queued.
    descriptor->state = StreamBufferDesc::kQueued;
    descriptor->flags = StreamBufferDesc::kLastBuffer;
    descriptor->packetCount = 0;
    descriptor->decodedBytes = 0;
    descriptor->frames = totalSamples - startSample;
    descriptor->endSample = totalSamples;
    xaudio2::XAUDIO2_BUFFER buffer{};
    buffer.Flags = xaudio2::XAUDIO2_END_OF_STREAM;
    // The buffer spans the sound from its first frame, and PlayBegin picks the start: for 1000
    // frames from frame 300, PlayLength is 700.
    buffer.AudioBytes = totalSamples * GetFrameBytes();
    buffer.pAudioData = data;
    buffer.PlayBegin = startSample;
    buffer.PlayLength = totalSamples - startSample;
    buffer.pContext = descriptor;
    const win32::HRESULT result = voice->SubmitSourceBuffer(&buffer);
    if (win32::FAILED(result)) {
        descriptor->state = StreamBufferDesc::kFree;
        return result;
    }
    currentSample = totalSamples;
    return 0;
}
