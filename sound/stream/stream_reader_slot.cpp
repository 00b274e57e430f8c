/*
 * Recognises a sound by its first bytes, builds the matching reader inside the slot and guards its
 * use with the slot lock. Open closes the old reader, constructs and opens the new one, and
 * publishes it only on success. The seek, information, submit and readiness calls take the lock
 * and forward to the published reader, if there is one.
 */
#include "sound/stream/stream_reader_slot.h"

#include <bit>
#include <cstring>
#include <new>

#include "sound/stream/pavo_str_file.h"
#include "sound/stream/riff_format.h"
#include "sound/stream/xevb_format.h"

namespace {

constexpr std::uint32_t kSniffBytes = 256;

CPavoStrReaderBase* SharingDecoder(StreamReaderSlot* slot, CPavoStrReaderBase* reader) {
    reader->ShareDecoder(slot->GetDecoder());
    return reader;
}

}  // namespace

CPavoStrReaderBase* CreateStreamReader(StreamReaderSlot* slot, CPavoStrFile* file, std::uint64_t offset) {
    if (slot == nullptr || file == nullptr || !file->IsOpen()) return nullptr;
    const std::uint64_t size = file->GetSize();
    // The inner min keeps the subtraction from wrapping when the offset lies past the end: size
    // 1000 with offset 900 leaves 100 bytes, with offset 1200 it leaves 0.
    const auto available =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kSniffBytes, size - std::min(size, offset)));
    std::uint8_t copy[kSniffBytes];
    const std::uint8_t* head = nullptr;
    // A sound in memory is examined in place; a file is read into the local copy, and a failed
    // read leaves head null.
    if (file->IsMemory()) {
        head = file->GetMemoryPointer(offset);
    } else if (available > 0 && file->Read(copy, available, offset, nullptr) == 0) {
        head = copy;
    }
    if (head == nullptr || available < 4) return nullptr;
    void* storage = slot->GetStorage();
    // A sound too short for the RIFF head can still match a four-byte magic below.
    if (available >= riff_format::kHeadBytes) {
        std::uint32_t magic, form;
        std::memcpy(&magic, head, 4);
        std::memcpy(&form, head + riff_format::kFormOffset, 4);
        if (magic == riff_format::kRiff && form == riff_format::kWaveForm) {
            return SharingDecoder(
                slot, new (storage) CPavoWavStrReader(slot->GetWorkBuffer(), slot->GetWorkSize()));
        }
        if (magic == riff_format::kRiff && form == riff_format::kXwmaForm) {
            return SharingDecoder(
                slot, new (storage) CPavoWmaStrReader(slot->GetWorkBuffer(), slot->GetWorkSize()));
        }
    }
    if (std::memcmp(head, xevb_format::kMagic, 4) == 0 || std::memcmp(head, xevb_format::kOggMagic, 4) == 0) {
        return SharingDecoder(slot,
                              new (storage) CPavoVorbisStrReader(slot->GetWorkBuffer(), slot->GetWorkSize()));
    }
    return nullptr;
}

StreamReaderSlot::StreamReaderSlot(void* workBuffer, std::uint32_t workSize)
    : workBuffer(workBuffer), workSize(workBuffer != nullptr ? workSize : 0) {
    win32::InitializeCriticalSection(&lock);
}

StreamReaderSlot::~StreamReaderSlot() {
    // Close takes the lock, so it has to run before the lock is deleted.
    Close();
    win32::DeleteCriticalSection(&lock);
}

void StreamReaderSlot::Destroy(CPavoStrReaderBase* old) {
    if (old == nullptr) return;
    old->Close();
    // The reader was built by placement new in the slot's storage, so it is destructed by hand and
    // no memory is freed.
    old->~CPavoStrReaderBase();
}

void StreamReaderSlot::Close() {
    CPavoStrReaderBase* old;
    {
        // The pointer is cleared under the lock, so whoever takes the lock next finds no reader
        // instead of one being destroyed.
        win32::CCriticalSectionLock guard(&lock);
        old = reader;
        reader = nullptr;
    }
    Destroy(old);
}

void StreamReaderSlot::SetWorkBuffer(void* buffer, std::uint32_t size) {
    win32::CCriticalSectionLock guard(&lock);
    workBuffer = buffer;
    workSize = buffer != nullptr ? size : 0;
}

win32::HRESULT StreamReaderSlot::Open(CPavoStrFile* file, std::uint64_t offset) {
    // Both readers use the same storage, so the old one must be gone before the new one is
    // constructed. It is closed even when the new open fails.
    Close();
    if (file == nullptr || !file->IsOpen()) return win32::E_FAIL;
    if (!file->IsMemory() && workBuffer == nullptr) return win32::E_FAIL;
    CPavoStrReaderBase* opened = CreateStreamReader(this, file, offset);
    if (opened == nullptr) return win32::E_FAIL;
    const win32::HRESULT result = opened->Open(file, offset);
    if (win32::FAILED(result)) {
        Destroy(opened);
        return result;
    }
    // Published only now, so the locked calls see no reader until the open has succeeded.
    win32::CCriticalSectionLock guard(&lock);
    reader = opened;
    return result;
}

win32::HRESULT StreamReaderSlot::Seek(std::uint32_t kind, std::uint32_t value) {
    win32::CCriticalSectionLock guard(&lock);
    if (reader == nullptr) return win32::E_FAIL;
    std::uint64_t sample = 0;
    if (kind == kBySample) {
        sample = value;
    } else if (kind == kByMilliseconds) {
        // Widened before the multiplication: 48,000 Hz times 100,000 ms is 4,800,000,000, too
        // large for 32 bits, and gives sample 4,800,000.
        sample = std::uint64_t{reader->GetFormat()->nSamplesPerSec} * value / 1000;
    } else if (kind == kByRatio) {
        const float ratio = std::bit_cast<float>(value);
        const double position = static_cast<double>(reader->GetTotalSamples()) * ratio;
        // NaN and negative ratios start at 0; anything at or past the end is refused below.
        sample = position > 0.0 ? static_cast<std::uint64_t>(std::min(position, 4294967296.0)) : 0;
    } else {
        return win32::E_INVALIDARG;
    }
    // Tested before the cast to 32 bits, so a large position cannot wrap into a valid one.
    if (sample >= reader->GetTotalSamples()) return win32::E_INVALIDARG;
    return reader->Seek(static_cast<std::uint32_t>(sample), CPavoStrReaderBase::kKeepLoopStart);
}

bool StreamReaderSlot::GetStreamInfo(StreamInfo* info) {
    if (info == nullptr) return false;
    // Cleared first, so a caller gets zeros along with false when there is no reader.
    std::memset(info, 0, sizeof(*info));
    win32::CCriticalSectionLock guard(&lock);
    return reader != nullptr && reader->GetStreamInfo(info);
}

win32::HRESULT StreamReaderSlot::SubmitWhole(xaudio2::IXAudio2SourceVoice* voice,
                                             StreamBufferDesc* descriptor) {
    win32::CCriticalSectionLock guard(&lock);
    return reader != nullptr ? reader->SubmitWhole(voice, descriptor) : win32::E_FAIL;
}

bool StreamReaderSlot::IsReady() {
    win32::CCriticalSectionLock guard(&lock);
    // An empty slot counts as ready, so waiting on it ends.
    return reader == nullptr || reader->IsReady();
}
