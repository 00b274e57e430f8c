/*
 * Decodes Ogg Vorbis data, bare or scrambled behind a head of its own, into 16-bit PCM for a
 * stream. Open recognises the form, opens the decoder and fills in format, length and loop; Seek
 * must then place the decoder before blocks are read. The decoder gets its bytes through the four
 * callbacks, which share rawPosition, a position counted from dataStart. Files not in memory are
 * decoded into a ring in the work buffer by Produce and RewindToLoop, while ReadBlock can also
 * decode straight into the caller's buffer.
 */
#include "sound/stream/pavo_vorbis_str_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "math/byte_reader.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/xevb_format.h"

namespace {

constexpr std::uint32_t kMaxChannels = 8;

// Channel masks of three to eight channels when the head gives none.
std::uint32_t DefaultMask(std::uint32_t channels) {
    // One and two channels give 0, but Open asks only above two. More than eight also give 0,
    // which Open accepts only for a sound with several tracks.
    switch (channels) {
        case 3:
            return 0x7;
        case 4:
            return 0x603;
        case 5:
            return 0x607;
        case 6:
            return 0x60F;
        case 7:
            return 0x70F;
        case 8:
            return 0x63F;
        default:
            return 0;
    }
}

}  // namespace

CPavoVorbisStrReader::CPavoVorbisStrReader(void* workBuffer, std::uint32_t workSize)
    : CPavoStrReaderBase(workBuffer, workSize) {}

CPavoVorbisStrReader::~CPavoVorbisStrReader() {
    CPavoVorbisStrReader::Close();
}

// The flag keeps ov_clear away from a decoder that was never opened or is already cleared, so
// repeated calls do no harm.
void CPavoVorbisStrReader::ClearDecoder() {
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
}

// The order matters: buffering uses the decoder and the decoder reads from the file, so each is
// stopped before what it depends on goes away.
void CPavoVorbisStrReader::Close() {
    StopBuffering();
    ClearDecoder();
    ReleaseFile();
}

// The decoder tells the end of the data from a failed read by errno when 0 comes back, so errno is
// cleared first and set only on failure.
std::size_t CPavoVorbisStrReader::ReadCallback(void* destination, std::size_t size, std::size_t count,
                                               void* source) {
    auto* reader = static_cast<CPavoVorbisStrReader*>(source);
    if (reader->file == nullptr || !reader->file->IsOpen()) {
        errno = EBADF;
        return 0;
    }
    errno = 0;
    if (reader->rawPosition >= reader->dataSize) return 0;
    // Keeps reads inside the Ogg data even when the file goes on after it: at position 900 of
    // 1000, a request for 8192 bytes reads 100.
    const std::uint64_t left = reader->dataSize - reader->rawPosition;
    const std::uint64_t wanted = std::uint64_t{size} * count;
    const auto n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>({wanted, left, std::uint64_t{0x7FFFFFFF}}));
    if (n == 0) return 0;
    auto* bytes = static_cast<std::uint8_t*>(destination);
    if (reader->file->Read(bytes, n, reader->dataStart + reader->rawPosition, nullptr) != 0) {
        errno = EINVAL;
        return 0;
    }
    // Scrambling depends on the position within the data, so this has to run before rawPosition
    // moves on.
    if (reader->scrambled) xevb_format::Scramble(bytes, reader->rawPosition, n);
    reader->rawPosition += n;
    return n;
}

// Offsets count from the start of the Ogg data, not of the file. Seeking exactly to the end is
// allowed, and the next read then returns 0. A refused seek leaves the position as it was.
int CPavoVorbisStrReader::SeekCallback(void* source, std::int64_t offset, int whence) {
    auto* reader = static_cast<CPavoVorbisStrReader*>(source);
    if (reader->file == nullptr) {
        errno = EBADF;
        return -1;
    }
    std::int64_t base = 0;
    if (whence == SEEK_SET) {
        base = 0;
    } else if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(reader->rawPosition);
    } else if (whence == SEEK_END && offset <= 0) {
        base = static_cast<std::int64_t>(reader->dataSize);
    } else {
        errno = EINVAL;
        return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || static_cast<std::uint64_t>(target) > reader->dataSize) {
        errno = EINVAL;
        return -1;
    }
    reader->rawPosition = static_cast<std::uint64_t>(target);
    errno = 0;
    return 0;
}

// Clearing the decoder ends up here, but the file is not the decoder's to close: ReleaseFile lets
// go of it in Close.
int CPavoVorbisStrReader::CloseCallback(void* /*source*/) {
    errno = 0;
    return 0;
}

long CPavoVorbisStrReader::TellCallback(void* source) {
    errno = 0;
    return static_cast<long>(static_cast<CPavoVorbisStrReader*>(source)->rawPosition);
}

win32::HRESULT CPavoVorbisStrReader::Open(CPavoStrFile* newFile, std::uint64_t offset) {
    Close();
    if (const win32::HRESULT attached = AttachFile(newFile); attached != 0) return attached;
    std::uint8_t head[xevb_format::kHeadBytes] = {};
    const std::uint64_t size = file->GetSize();
    // The inner min keeps the subtraction from wrapping: an offset past the end leaves 0 bytes,
    // which the next line refuses.
    const auto headBytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(xevb_format::kHeadBytes, size - std::min(size, offset)));
    if (headBytes < 4 || !ReadExact(head, headBytes, offset)) return win32::E_FAIL;
    std::uint32_t flags = 0;
    std::uint32_t headLoopStart = 0;
    std::uint32_t headMask = 0;
    std::uint8_t headTracks = 0;
    if (std::memcmp(head, xevb_format::kMagic, 4) == 0) {
        if (headBytes < xevb_format::kHeadBytes) return win32::E_FAIL;
        zuno::CByteReader reader(head, sizeof(head));
        // The reads below follow the order of the fields in the head, so they cannot be
        // rearranged.
        reader.Skip(xevb_format::kDataSizeOffset);
        dataSize = reader.ReadU32();
        headLoopStart = reader.ReadU32();
        headMask = reader.ReadU32();
        flags = reader.ReadU32();
        headTracks = reader.ReadU8();
        scrambled = true;
        noLoop = (flags & xevb_format::kFlagNoLoop) != 0;
        dataStart = offset + xevb_format::kHeadBytes;
        // Ogg data said to run past the file is a damaged sound.
        if (dataSize > size - std::min(size, dataStart)) return win32::E_FAIL;
    } else if (std::memcmp(head, xevb_format::kOggMagic, 4) == 0) {
        scrambled = false;
        // Bare Ogg data does not loop unless a LOOP comment found below says so.
        noLoop = true;
        dataStart = offset;
        if (offset > size) return win32::E_FAIL;
        if (size - offset > 0xFFFFFFFFu) return win32::E_UNEXPECTED;
        dataSize = size - offset;
    } else {
        return kWrongForm;
    }
    // Opening the decoder already reads and seeks through the callbacks, so rawPosition,
    // dataStart, dataSize and scrambled must be set by now.
    rawPosition = 0;
    const ov_callbacks callbacks = {&CPavoVorbisStrReader::ReadCallback, &CPavoVorbisStrReader::SeekCallback,
                                    &CPavoVorbisStrReader::CloseCallback,
                                    &CPavoVorbisStrReader::TellCallback};
    if (ov_open_callbacks(this, &decoder, nullptr, 0, callbacks) != 0) return win32::E_FAIL;
    decoderOpen = true;
    const vorbis_info* info = ov_info(&decoder, -1);
    if (info == nullptr) {
        ClearDecoder();
        return win32::E_FAIL;
    }

    trackCount = 1;
    if (scrambled) {
        loopStart = headLoopStart;
        vorbisOrder = (flags & xevb_format::kFlagVorbisOrder) != 0;
        // A flagged head with a track count of 0 means two tracks.
        if ((flags & xevb_format::kFlagTrackCount) != 0) trackCount = headTracks != 0 ? headTracks : 2;
    } else {
        loopStart = 0;
        vorbisOrder = true;
        const vorbis_comment* comments = ov_comment(&decoder, -1);
        // The first comment of the form LOOP=number wins: LOOP=44100 starts the loop at sample
        // 44100 and turns looping on.
        for (int i = 0; comments != nullptr && i < comments->comments; ++i) {
            unsigned int value = 0;
            if (comments->user_comments[i] != nullptr &&
                std::sscanf(comments->user_comments[i], "LOOP=%u", &value) == 1) {
                loopStart = value;
                noLoop = false;
                break;
            }
        }
    }

    const auto channels = static_cast<std::uint32_t>(info->channels);
    const auto rate = static_cast<std::uint32_t>(info->rate);
    // The limit of eight channels holds for a single track only. The upper bound of 0xFFFF is what
    // nChannels can hold.
    if (channels == 0 || (trackCount == 1 && channels > kMaxChannels) || channels > 0xFFFF || rate == 0) {
        ClearDecoder();
        return win32::E_FAIL;
    }
    format = {};
    format.Format.nChannels = static_cast<std::uint16_t>(channels);
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 16;
    // Two bytes per sample and channel: stereo gives 4 bytes a frame, and at 48000 Hz 192000 bytes
    // a second.
    format.Format.nBlockAlign = static_cast<std::uint16_t>(channels * 2);
    format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
    if (channels <= 2) {
        format.Format.wFormatTag = xaudio2::WAVE_FORMAT_PCM;
    } else {
        const std::uint32_t mask = headMask != 0 ? headMask : DefaultMask(channels);
        // Several tracks may go without a mask; a single track needs one to place its channels.
        if (mask == 0 && trackCount <= 1) {
            ClearDecoder();
            return win32::E_FAIL;
        }
        format.Format.wFormatTag = xaudio2::WAVE_FORMAT_EXTENSIBLE;
        format.Format.cbSize = 22;
        format.Samples.wValidBitsPerSample = 16;
        format.dwChannelMask = mask;
        format.SubFormat = xaudio2::KSDATAFORMAT_SUBTYPE_PCM;
    }

    const ogg_int64_t total = ov_pcm_total(&decoder, -1);
    // A negative total is a decoder error, and a larger one would not fit the 32-bit sample counts
    // used from here on.
    if (total < 0 || total > 0xFFFFFFFF) {
        ClearDecoder();
        return win32::E_FAIL;
    }
    totalSamples = static_cast<std::uint32_t>(total);
    // A loop start at or past the end means no loop (its length would wrap).
    loopLength = noLoop || loopStart >= totalSamples ? 0 : totalSamples - loopStart;
    duration = static_cast<float>(totalSamples) / static_cast<float>(rate);
    return 0;
}

// Puts the decoder at a sample and, unless the file is in memory, starts filling the ring from
// there. A new loop start at or past the end is ignored and the old one kept.
win32::HRESULT CPavoVorbisStrReader::Seek(std::uint32_t sample, std::uint32_t newLoopStart) {
    if (file == nullptr || !file->IsOpen() || !decoderOpen) return win32::E_FAIL;
    if (newLoopStart < totalSamples) loopStart = newLoopStart;
    requestedStart = sample;
    // Buffering has to stop before the decoder is moved, since both work on the same decoder.
    StopBuffering();
    ogg_int64_t at = ov_pcm_tell(&decoder);
    // Saves a seek when the decoder is already there. A negative position is an error and falls
    // through to the check below.
    if (at >= 0 && at != sample) {
        if (ov_pcm_seek(&decoder, sample) != 0) return win32::E_FAIL;
        at = ov_pcm_tell(&decoder);
    }
    if (at < 0 || at > totalSamples) return win32::E_FAIL;
    startSample = currentSample = static_cast<std::uint32_t>(at);
    ResetRing();
    if (file->IsMemory()) return 0;
    const std::uint32_t frameBytes = GetFrameBytes();
    if (workBuffer == nullptr || workSize < frameBytes) return win32::E_FAIL;
    // The ring holds whole frames only: with 12-byte frames, 131072 bytes are cut to 131064. The
    // byte count is computed in 64 bits because samples times frame size can exceed 32.
    return StartRing(workBuffer, workSize - workSize % frameBytes,
                     std::uint64_t{totalSamples - currentSample} * frameBytes, loopLength != 0);
}

// Returns the bytes made, often fewer than asked, 0 at the end, or a negative error. A hole is a
// gap in the data that decoding can pass, so it is retried until kMaxHolesInARow of them have come
// in a row.
long CPavoVorbisStrReader::Decode(std::uint8_t* destination, std::uint32_t bytes) {
    int stream = 0;
    for (int holes = 0;; ++holes) {
        const long made = ov_read(&decoder, reinterpret_cast<char*>(destination), static_cast<int>(bytes), 0,
                                  2, 1, &stream);
        if (made != OV_HOLE || holes + 1 >= kMaxHolesInARow) return made;
    }
}

int CPavoVorbisStrReader::Produce(std::uint8_t* destination, std::uint32_t bytes) {
    const long made = Decode(destination, bytes);
    return made < 0 ? -1 : static_cast<int>(made);
}

bool CPavoVorbisStrReader::RewindToLoop() {
    return ov_pcm_seek(&decoder, loopStart) == 0;
}

win32::HRESULT CPavoVorbisStrReader::ReadBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer,
                                               std::uint32_t size, StreamBufferDesc* descriptor,
                                               std::uint32_t* loopsLeft) {
    // Remembered before ReadPcmBlock can change the counter. If the data ends early the loop jump
    // is not made, and the function below puts this value back.
    const std::uint32_t passesLeft = loopsLeft != nullptr ? *loopsLeft : 0;
    return ReadPcmBlock(
        voice, buffer, size, descriptor, loopsLeft,
        [this, passesLeft](std::uint8_t* out, SRingBlock* block, std::uint32_t* loops) -> win32::HRESULT {
            if (!decoderOpen || file == nullptr || !file->IsOpen()) return win32::E_FAIL;
            const std::uint32_t frameBytes = GetFrameBytes();
            const std::uint32_t wanted = block->frames * frameBytes;
            std::uint32_t done = 0;
            // One decoder call seldom fills a block, so it is repeated until the block is full or
            // the data ends.
            while (done < wanted) {
                const long made = Decode(out + done, wanted - done);
                if (made < 0) return win32::E_FAIL;
                if (made == 0) break;
                done += static_cast<std::uint32_t>(made);
            }
            if (done < wanted) {
                // The data ended before the sound claimed: what was decoded is the last buffer.
                if (done < frameBytes) return win32::E_FAIL;
                // With 4-byte frames and 1000 bytes decoded out of 4096, the block shrinks to 250
                // frames and ends 250 samples after currentSample.
                block->frames = done / frameBytes;
                block->end = currentSample + block->frames;
                block->looped = false;
                block->last = true;
                *loops = passesLeft;
            }
            // Jumps back only after the whole block up to the loop's end is decoded; a block cut
            // short has cleared looped and stays where it is.
            if (block->looped && ov_pcm_seek(&decoder, loopStart) != 0) return win32::E_FAIL;
            return 0;
        });
}
