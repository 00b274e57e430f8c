/*
 * Checks an xWMA header and its packet table, then hands the packets, still encoded, to an XAudio2
 * voice that decodes them. The table holds running totals of decoded bytes, and from it come the
 * sound's length, the packet a seek lands in and the part of each packet to play. Open loads and
 * checks the table, Seek picks the packet and starts the ring for a file source, and ReadBlock
 * then submits one packet per call. SubmitWhole instead offers a memory image's packets and table
 * in a single buffer.
 */
#include "sound/stream/pavo_wma_str_reader.h"

#include <algorithm>
#include <cstdint>

#include "math/byte_reader.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/riff_format.h"
#include "sound/stream/riff_walk.h"

namespace {

constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint32_t kMaxRate = 200000;
constexpr std::uint16_t kDecodedBits = 16;

}  // namespace

CPavoWmaStrReader::~CPavoWmaStrReader() {
    CPavoWmaStrReader::Close();
}

// The table is borrowed, from the work buffer or from the file's memory image, so it is dropped
// and not freed. Seek, ReadBlock and SubmitWhole take a null table as a sign that nothing is open.
void CPavoWmaStrReader::Close() {
    CPavoStrReaderBase::Close();
    packetTable = nullptr;
    packetCount = 0;
}

// Gives the decoded bytes up to and including this packet. The index is not checked, so callers
// keep it below packetCount. The value is loaded from bytes because a table in a memory image may
// lie off a 32-bit boundary.
std::uint32_t CPavoWmaStrReader::Entry(std::uint32_t index) const {
    return zuno::LoadU32(packetTable + std::size_t{index} * riff_format::kDecodedBytesEntryBytes);
}

win32::HRESULT CPavoWmaStrReader::Open(CPavoStrFile* newFile, std::uint64_t offset) {
    Close();
    if (const win32::HRESULT attached = AttachFile(newFile); attached != 0) return attached;
    SRiffChunks chunks;
    const win32::HRESULT walked = WalkRiff(file, offset, riff_format::kXwmaForm, false, true, &chunks);
    if (walked != 0) return walked;
    if (!chunks.hasFormat) return win32::E_FAIL;
    if (!chunks.hasTable || !chunks.hasData) return win32::E_UNEXPECTED;
    format = chunks.format;
    const xaudio2::WAVEFORMATEX& f = format.Format;
    // An extensible header keeps the real format tag in the low 16 bits of its SubFormat GUID.
    const std::uint16_t tag = f.wFormatTag == xaudio2::WAVE_FORMAT_EXTENSIBLE
                                  ? static_cast<std::uint16_t>(format.SubFormat.Data1 & 0xFFFF)
                                  : f.wFormatTag;
    if (tag != xaudio2::WAVE_FORMAT_WMAUDIO2 && tag != xaudio2::WAVE_FORMAT_WMAUDIO3)
        return win32::E_UNEXPECTED;
    if (f.nChannels < 1 || f.nChannels > 6) return win32::E_UNEXPECTED;
    if (f.nSamplesPerSec < kMinRate || f.nSamplesPerSec > kMaxRate) return win32::E_UNEXPECTED;
    // Packets decode to 16-bit samples, which the table counts.
    if (f.nBlockAlign == 0 || f.wBitsPerSample != kDecodedBits) return win32::E_UNEXPECTED;
    blockAlign = f.nBlockAlign;

    // Table and data must agree: 50 entries with 2230-byte packets need exactly 111500 data bytes.
    // Only a data chunk cut off by the end of the file may hold fewer packets than the table
    // lists.
    std::uint32_t packets = chunks.tableBytes / riff_format::kDecodedBytesEntryBytes;
    if (chunks.dataCut) {
        // A data chunk running past the file keeps the whole packets present.
        packets = static_cast<std::uint32_t>(std::min<std::uint64_t>(packets, chunks.dataBytes / blockAlign));
        if (packets == 0) return win32::E_UNEXPECTED;
    } else if (chunks.dataBytes != std::uint64_t{packets} * blockAlign) {
        return win32::E_UNEXPECTED;
    }
    if (file->IsMemory()) {
        packetTable = file->GetMemoryPointer(offset + chunks.tableOffset);
        if (packetTable == nullptr) return win32::E_FAIL;
    } else {
        // The table takes the front of the work buffer and has to stay there as long as the sound
        // is open, so it must leave room behind it for the ring.
        if (workBuffer == nullptr || chunks.tableBytes >= workSize) return win32::E_FAIL;
        if (!ReadExact(workBuffer, chunks.tableBytes, offset + chunks.tableOffset)) return win32::E_FAIL;
        packetTable = workBuffer;
    }
    packetCount = packets;
    std::uint32_t previous = 0;
    // The totals may repeat but never fall. ReadBlock subtracts neighbouring entries as unsigned
    // numbers, and a falling one would wrap to a huge packet length.
    for (std::uint32_t i = 0; i < packetCount; ++i) {
        const std::uint32_t entry = Entry(i);
        if (entry < previous) return win32::E_UNEXPECTED;
        previous = entry;
    }
    if (previous == 0) return win32::E_UNEXPECTED;

    dataSize = std::uint64_t{packetCount} * blockAlign;
    totalSamples = previous / GetFrameBytes();
    duration = static_cast<float>(totalSamples) / static_cast<float>(f.nSamplesPerSec);
    rawPosition = 0;
    dataStart = offset + chunks.dataOffset;
    return 0;
}

// Finds the first packet whose running total lies beyond the sample. With 4-byte frames and totals
// of 8192 and 16384, sample 3000 is byte 12000, so packet 1 is chosen and its first 952 frames are
// skipped later by ReadBlock. A sample at or past the end fails.
win32::HRESULT CPavoWmaStrReader::Seek(std::uint32_t sample, std::uint32_t /*loopStart*/) {
    if (file == nullptr || !file->IsOpen() || packetTable == nullptr) return win32::E_FAIL;
    requestedStart = sample;
    const std::uint64_t bytes = std::uint64_t{sample} * GetFrameBytes();
    std::uint32_t packet = 0;
    while (packet < packetCount && Entry(packet) <= bytes) ++packet;
    if (packet == packetCount) return win32::E_FAIL;
    StopBuffering();
    packetIndex = packet;
    rawPosition = std::uint64_t{packet} * blockAlign;
    startSample = currentSample = sample;
    ResetRing();
    if (file->IsMemory()) return 0;
    const std::uint32_t tableBytes = packetCount * riff_format::kDecodedBytesEntryBytes;
    if (workBuffer == nullptr || tableBytes >= workSize) return win32::E_FAIL;
    // The ring starts right behind the table and is cut to whole packets, so a packet is never
    // split where the ring wraps.
    std::uint32_t ringBytes = workSize - tableBytes;
    ringBytes -= ringBytes % blockAlign;
    if (ringBytes < kMinRingPackets * blockAlign) return win32::E_FAIL;
    return StartRing(workBuffer + tableBytes, ringBytes, dataSize - rawPosition, false);
}

int CPavoWmaStrReader::Produce(std::uint8_t* destination, std::uint32_t bytes) {
    return ReadRaw(destination, bytes);
}

// Returns 0 when a packet was queued, 1 when there is none to give yet, and a negative value when
// the data has ended or failed. The packet index moves only once the data is in hand, so a call
// after a 1 tries the same packet again.
win32::HRESULT CPavoWmaStrReader::ReadBlock(xaudio2::IXAudio2SourceVoice* voice, std::uint8_t* buffer,
                                            std::uint32_t size, StreamBufferDesc* descriptor,
                                            std::uint32_t* /*loopsLeft*/) {
    if (size < blockAlign || blockAlign == 0 || descriptor == nullptr || packetTable == nullptr)
        return win32::E_FAIL;
    if (packetIndex >= packetCount) return win32::E_FAIL;
    if (voice == nullptr) return 1;
    const std::uint32_t frameBytes = GetFrameBytes();
    const std::uint32_t previous = packetIndex == 0 ? 0 : Entry(packetIndex - 1);
    const std::uint32_t decoded = Entry(packetIndex) - previous;
    std::uint32_t endSample = Entry(packetIndex) / frameBytes;
    std::uint32_t frames = decoded / frameBytes;
    bool last = false;
    if (endSample >= totalSamples) {
        frames -= endSample - totalSamples;
        endSample = totalSamples;
        last = true;
    }
    // This is above 0 only for the first packet after a seek, since each packet leaves
    // currentSample at its own end. For sample 3000 in a packet that starts at 2048 it is 952, and
    // 1096 of the 2048 frames are left to play.
    const std::uint32_t playBegin = currentSample - previous / frameBytes;
    const std::uint32_t playLength = frames - std::min(frames, playBegin);
    // A play length of 0 would play the whole packet: a packet with nothing left to play ends the data.
    if (playLength == 0) return win32::E_FAIL;

    const std::uint8_t* data = nullptr;
    if (HasThread()) {
        // The take and the look at the state under one lock: a decoder that fills the ring and completes in
        // between must not make a ring that was only behind look as if it had ended short.
        win32::CCriticalSectionLock guard(&lock);
        if (!TakeFromRing(buffer, blockAlign)) {
            // A ring that ended short (a failed read) has nothing more to give.
            return bufferingState == kComplete ? win32::E_FAIL : 1;
        }
        data = buffer;
    } else {
        // A memory image is not copied: the voice reads the packet in place, so the image must
        // stay valid until the buffer has ended.
        data = file->GetMemoryPointer(dataStart + std::uint64_t{packetIndex} * blockAlign);
        if (data == nullptr) return win32::E_FAIL;
    }
    ++packetIndex;
    currentSample = endSample;
    descriptor->flags = last ? StreamBufferDesc::kLastBuffer : 0;
    descriptor->frames = playLength;
    descriptor->endSample = endSample;
    descriptor->packetCount = 1;
    descriptor->decodedBytes = decoded;
    descriptor->state = StreamBufferDesc::kQueued;
    xaudio2::XAUDIO2_BUFFER xa{};
    xa.Flags = last ? xaudio2::XAUDIO2_END_OF_STREAM : 0;
    xa.AudioBytes = blockAlign;
    xa.pAudioData = data;
    xa.PlayBegin = playBegin;
    xa.PlayLength = playLength;
    xa.pContext = descriptor;
    // The buffer holds one packet, so its table is a single entry that counts from zero. It takes
    // the difference of two running totals, such as 16384 - 8192 = 8192, and not the total itself.
    const xaudio2::XAUDIO2_BUFFER_WMA wma{&descriptor->decodedBytes, 1};
    const win32::HRESULT result = voice->SubmitSourceBuffer(&xa, &wma);
    if (win32::FAILED(result)) {
        descriptor->state = StreamBufferDesc::kFree;
        return result;
    }
    return 0;
}

// Returns 1 when the caller should queue the packets one by one through ReadBlock instead.
win32::HRESULT CPavoWmaStrReader::SubmitWhole(xaudio2::IXAudio2SourceVoice* voice,
                                              StreamBufferDesc* descriptor) {
    if (file == nullptr || !file->IsMemory() || voice == nullptr) return 1;
    if (packetTable == nullptr) return win32::E_FAIL;
    // The mixer reads the table as 32-bit words: one that the image holds off their boundary is not
    // offered, and the packets go one buffer each with their entries copied.
    if (reinterpret_cast<std::uintptr_t>(packetTable) % alignof(std::uint32_t) != 0) return 1;
    const std::uint8_t* data = file->GetMemoryPointer(dataStart);
    if (data == nullptr || requestedStart >= totalSamples) return win32::E_FAIL;
    descriptor->state = StreamBufferDesc::kQueued;
    descriptor->flags = StreamBufferDesc::kLastBuffer;
    // The descriptor's count has 16 bits and is capped, so 70000 packets are noted as 65535; the
    // voice still gets the full count below.
    descriptor->packetCount = static_cast<std::uint16_t>(std::min<std::uint32_t>(packetCount, 0xFFFF));
    descriptor->decodedBytes = Entry(packetCount - 1);
    descriptor->frames = totalSamples - requestedStart;
    descriptor->endSample = totalSamples;
    xaudio2::XAUDIO2_BUFFER xa{};
    xa.Flags = xaudio2::XAUDIO2_END_OF_STREAM;
    xa.AudioBytes = packetCount * blockAlign;
    xa.pAudioData = data;
    xa.PlayBegin = requestedStart;
    xa.PlayLength = totalSamples - requestedStart;
    xa.pContext = descriptor;
    const xaudio2::XAUDIO2_BUFFER_WMA wma{reinterpret_cast<const std::uint32_t*>(packetTable), packetCount};
    const win32::HRESULT result = voice->SubmitSourceBuffer(&xa, &wma);
    if (win32::FAILED(result)) {
        descriptor->state = StreamBufferDesc::kFree;
        return result;
    }
    // Both cursors go to the end, so a later ReadBlock fails instead of queueing packets a second
    // time.
    currentSample = totalSamples;
    packetIndex = packetCount;
    return 0;
}
