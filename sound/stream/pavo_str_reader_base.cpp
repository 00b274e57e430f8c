/*
 * Moves audio from a producer on a decoder thread, through a ring, to an XAudio2 voice. StartRing
 * empties the ring, picks its size and state and attaches the reader to a decoder; Run then calls
 * FillStep, and FillRing calls the derived Produce, until the ring is full or the data ends. On
 * the playing side PlanRingBlock measures a block, TakeFromRing copies it out and SubmitPcm queues
 * it. Both sides share the ring indexes and bufferingState under the reader lock. StopBuffering
 * must return before the ring memory or the file goes away, because it waits for a running fill
 * step.
 */
#include "sound/stream/pavo_str_reader_base.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_float.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_thread.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/stream/pavo_str_file.h"

namespace {

constexpr win32::SIZE_T kDecoderStackBytes = 0x10000;
volatile win32::LONG liveDecoderThreads = 0;

}  // namespace

CPavoStrReaderBase::CPavoStrReaderBase(void* workBuffer, std::uint32_t workSize)
    : workBuffer(static_cast<std::uint8_t*>(workBuffer)), workSize(workBuffer != nullptr ? workSize : 0) {
    win32::InitializeCriticalSection(&lock);
}

CPavoStrReaderBase::~CPavoStrReaderBase() {
    StopBuffering();
    win32::DeleteCriticalSection(&lock);
}

void CPavoStrReaderBase::Close() {
    // Buffering stops first, because a fill step on the decoder thread may still be reading
    // through the file.
    StopBuffering();
    ReleaseFile();
}

win32::HRESULT CPavoStrReaderBase::SubmitWhole(xaudio2::IXAudio2SourceVoice* /*voice*/,
                                               StreamBufferDesc* /*descriptor*/) {
    return 1;
}

std::uint32_t CPavoStrReaderBase::GetFrameBytes() const {
    return std::uint32_t{format.Format.wBitsPerSample} * format.Format.nChannels / 8;
}

bool CPavoStrReaderBase::GetStreamInfo(StreamInfo* info) const {
    if (info == nullptr || file == nullptr || !file->IsOpen()) return false;
    info->zero = 0;
    info->channels = static_cast<std::uint8_t>(format.Format.nChannels);
    info->unused = 0xFF;
    info->sampleRate = format.Format.nSamplesPerSec;
    info->totalSamples = totalSamples;
    info->loopStart = loopStart;
    info->lastSample = totalSamples - 1;
    return true;
}

bool CPavoStrReaderBase::IsMemoryResident() const {
    return file != nullptr && file->IsMemory();
}

// Takes one reference, which ReleaseFile gives back. A null or closed file is refused before a
// reference is taken, and the file field keeps its value.
win32::HRESULT CPavoStrReaderBase::AttachFile(CPavoStrFile* newFile) {
    if (newFile == nullptr || !newFile->IsOpen()) return win32::E_FAIL;
    newFile->AddRef();
    file = newFile;
    return 0;
}

void CPavoStrReaderBase::ReleaseFile() {
    if (file != nullptr) file->Release();
    file = nullptr;
}

bool CPavoStrReaderBase::ReadExact(void* destination, std::uint32_t bytes, std::uint64_t position) const {
    return file != nullptr && file->Read(destination, bytes, position, nullptr) == 0;
}

int CPavoStrReaderBase::ReadRaw(std::uint8_t* destination, std::uint32_t bytes) {
    if (file == nullptr || !file->IsOpen()) return win32::E_FAIL;
    // The read is cut at the end of the data: with dataSize 1000 and rawPosition 900, a request
    // for 300 bytes reads 100 and the next one returns 0. The comparison keeps the unsigned
    // difference from wrapping when the position lies beyond the end.
    const std::uint64_t left = dataSize > rawPosition ? dataSize - rawPosition : 0;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, left));
    if (count == 0) return 0;
    if (file->Read(destination, count, dataStart + rawPosition, nullptr) != 0) return win32::E_FAIL;
    // Moves only after a successful read, so a failure leaves the position where it was.
    rawPosition += count;
    return static_cast<int>(count);
}

// ---- the ring ----

void CPavoStrReaderBase::ResetRing() {
    win32::CCriticalSectionLock guard(&lock);
    producerBase = 0;
    consumer = 0;
    consumed = 0;
    win32::InterlockedExchange(&filled, 0);
}

// The meaning of filled depends on the state. In the continuous state it is what the ring holds
// now, since TakeFromRing subtracts what it takes; otherwise taken bytes stay in it and consumed
// has to come off. A finite ring with 1000 bytes produced and 300 consumed holds 700.
std::uint32_t CPavoStrReaderBase::GetRingFill() {
    win32::CCriticalSectionLock guard(&lock);
    const auto produced = static_cast<std::uint32_t>(filled);
    if (bufferingState == kContinuous) return produced;
    return produced - std::min(produced, consumed);
}

float CPavoStrReaderBase::GetBufferingRatio() {
    if (file == nullptr || !file->IsOpen()) return 0.0f;
    if (file->IsMemory()) return 1.0f;
    win32::CCriticalSectionLock guard(&lock);
    if ((bufferingState == kContinuous || bufferingState == kFinite) && ringSize != 0) {
        // GetRingFill enters the lock a second time, which a Win32 critical section allows on the
        // thread that owns it.
        return static_cast<float>(GetRingFill()) / static_cast<float>(ringSize);
    }
    return bufferingState == kComplete ? 1.0f : 0.0f;
}

bool CPavoStrReaderBase::IsReady() {
    if (file == nullptr || !file->IsOpen() || file->IsMemory()) return true;
    win32::CCriticalSectionLock guard(&lock);
    // A ring that is complete gets no more data, so waiting for a higher fill would never end.
    if (bufferingState != kContinuous && bufferingState != kFinite) return true;
    const std::uint32_t fill = GetRingFill();
    if (fill >= static_cast<std::uint64_t>(ringSize) * 9 / 10) return true;
    const std::uint32_t perSecond = format.Format.nAvgBytesPerSec;
    // The division gives whole seconds: at 176400 bytes per second this passes from 882000 bytes
    // on. With a rate of 0 only the 90% test counts.
    return perSecond != 0 && fill / perSecond >= 5;
}

bool CPavoStrReaderBase::TakeFromRing(std::uint8_t* destination, std::uint32_t bytes) {
    win32::CCriticalSectionLock guard(&lock);
    bool taken = false;
    if (ringSize != 0 && GetRingFill() >= bytes) {
        // A block may wrap: with ringSize 1000, consumer 900 and 300 bytes wanted, 100 come from
        // the end and 200 from the start, and consumer becomes 200.
        const std::uint32_t first = std::min(bytes, ringSize - consumer);
        std::memcpy(destination, ring + consumer, first);
        std::memcpy(destination + first, ring, bytes - first);
        consumer = (consumer + bytes) % ringSize;
        if (bufferingState == kContinuous) {
            // The base goes up by what filled goes down, so their sum modulo ringSize, where
            // FillRing writes, does not move. That lets bytes be taken while Produce is still
            // writing.
            producerBase = consumer;
            win32::InterlockedExchangeAdd(&filled, -static_cast<win32::LONG>(bytes));
        } else {
            consumed += bytes;
        }
        taken = true;
    }
    if (static_cast<std::uint32_t>(filled) < ringSize / 2 && bufferingState != kComplete) WakeDecoder();
    return taken;
}

void CPavoStrReaderBase::WakeDecoder() {
    if (filling) decoder->Wake();
}

// Entered and left with the reader lock held. True means that another step should follow.
bool CPavoStrReaderBase::FillRing() {
    if (ring == nullptr || ringSize == 0 || bufferingState == kComplete || bufferingState == kNoRing)
        return false;
    const auto produced = static_cast<std::uint32_t>(filled);
    if (produced >= ringSize) {
        if (bufferingState == kFinite) bufferingState = kComplete;
        return false;
    }
    // One step never wraps: with ringSize 1000, base 700 and 200 bytes held, it writes at 900 and
    // gets at most 100 bytes, and the next step starts at 0.
    const std::uint32_t write = (producerBase + produced) % ringSize;
    const std::uint32_t span = std::min({ringSize - write, ringSize - produced, kMaxStepBytes});
    // The lock is given up so that the voice thread can take from the ring during a slow read or
    // decode. The ring cannot be dropped meanwhile, because Detach waits for the decoder's lock,
    // which Run holds through the step.
    win32::LeaveCriticalSection(&lock);
    const int made = Produce(ring + write, span);
    win32::EnterCriticalSection(&lock);
    if (made <= 0) {
        // A failed step ends the ring with what was produced; the voice then plays that out and stops.
        if (made == 0 && bufferingState == kContinuous && loopLength != 0 && RewindToLoop()) return true;
        // Leaving the continuous state makes GetRingFill subtract consumed. That is still 0 here,
        // as TakeFromRing does not count it in that state, so the fill stays the same.
        bufferingState = kComplete;
        return false;
    }
    // Counted only once the bytes are written, so the voice thread cannot copy unfinished data.
    win32::InterlockedExchangeAdd(&filled, made);
    if (static_cast<std::uint32_t>(filled) >= ringSize) {
        if (bufferingState == kFinite) bufferingState = kComplete;
        return false;
    }
    return true;
}

win32::HRESULT CPavoStrReaderBase::PlanRingBlock(std::uint32_t frames, std::uint32_t* loops,
                                                 SRingBlock* block) {
    const std::uint32_t frameBytes = GetFrameBytes();
    win32::CCriticalSectionLock guard(&lock);
    // Rounds down to whole frames. The division needs a nonzero frame size, which ReadPcmBlock
    // checks beforehand.
    std::uint32_t n = std::min(frames, GetRingFill() / frameBytes);
    std::uint32_t end = currentSample + n;
    block->looped = false;
    block->last = false;
    const std::uint32_t loopEnd = loopStart + loopLength;
    if (loopLength != 0 && *loops != 0 && end >= loopEnd) {
        // The ring goes on at the loop start after the loop end: the block stops there, so that a loop
        // shorter than a block takes one pass per block and the stream stands at the loop start.
        if (*loops != kForEver) --*loops;
        block->looped = true;
        // With currentSample 900, a loop of 900 samples from 100 and 480 frames available, end is
        // 1380 against a loop end of 1000: the block gets 100 frames and the stream then stands at
        // 100.
        n = loopEnd - currentSample;
        end = loopStart;
    } else if (end >= totalSamples) {
        n = totalSamples - currentSample;
        end = totalSamples;
        block->last = true;
    } else if (bufferingState == kComplete && n < frames) {
        // The ring ended before the sound did (a failed read or decode): what it holds is the last buffer.
        if (n == 0) return win32::E_FAIL;
        block->last = true;
    }
    block->frames = n;
    block->end = end;
    // An empty block is "behind" only while more may come: at the end of the sound it is the end.
    return n == 0 && !block->last ? 1 : 0;
}

// Makes the same loop and end cuts as PlanRingBlock, without a fill to limit them. The loop count
// drops before the data is read, so ReadPcmBlock passes a copy and stores it only when the read
// has succeeded.
CPavoStrReaderBase::SRingBlock CPavoStrReaderBase::PlanDirectBlock(std::uint32_t frames,
                                                                  std::uint32_t* loops) const {
    SRingBlock block;
    block.end = currentSample + frames;
    block.frames = frames;
    if (loopLength != 0 && *loops != 0 && block.end >= loopStart + loopLength) {
        if (*loops != kForEver) --*loops;
        block.looped = true;
        block.frames = loopStart + loopLength - currentSample;
        block.end = loopStart;
    } else if (block.end >= totalSamples) {
        block.frames = totalSamples - currentSample;
        block.end = totalSamples;
        block.last = true;
    }
    return block;
}

win32::HRESULT CPavoStrReaderBase::SubmitPcm(xaudio2::IXAudio2SourceVoice* voice, const std::uint8_t* data,
                                             std::uint32_t bytes, StreamBufferDesc* descriptor, bool looped,
                                             bool last, std::uint32_t frames, std::uint32_t end) {
    // The descriptor is complete before submission, because XAudio2 hands it back through pContext
    // on its own thread, possibly before SubmitSourceBuffer returns.
    descriptor->state = StreamBufferDesc::kQueued;
    descriptor->flags = static_cast<std::uint8_t>((looped ? StreamBufferDesc::kLoopPassed : 0) |
                                                  (last ? StreamBufferDesc::kLastBuffer : 0));
    descriptor->packetCount = 0;
    descriptor->decodedBytes = 0;
    descriptor->frames = frames;
    descriptor->endSample = end;
    xaudio2::XAUDIO2_BUFFER buffer{};
    buffer.Flags = last ? xaudio2::XAUDIO2_END_OF_STREAM : 0;
    buffer.AudioBytes = bytes;
    // XAudio2 plays from this memory without copying it, so it must stay unchanged until the
    // buffer has been played.
    buffer.pAudioData = data;
    buffer.pContext = descriptor;
    const win32::HRESULT result = voice->SubmitSourceBuffer(&buffer);
    if (win32::FAILED(result)) {
        descriptor->state = StreamBufferDesc::kFree;
        return result;
    }
    return 0;
}

// ---- the decoder thread ----

win32::HRESULT CPavoStrReaderBase::StartRing(std::uint8_t* ringStart, std::uint32_t ringBytes,
                                             std::uint64_t bytesLeft, bool loops) {
    StopBuffering();
    ResetRing();
    if (ringStart == nullptr || ringBytes == 0) return win32::E_FAIL;
    {
        win32::CCriticalSectionLock guard(&lock);
        ring = ringStart;
        if (loops || ringBytes < bytesLeft) {
            ringSize = ringBytes;
            bufferingState = kContinuous;
        } else {
            // The ring shrinks to the data, so that full also means finished: 400 bytes left in a
            // 1000-byte ring give ringSize 400.
            ringSize = static_cast<std::uint32_t>(bytesLeft);
            bufferingState = ringSize != 0 ? kFinite : kComplete;
        }
    }
    // Attach wakes the thread at once, so the ring and its state have to be set by now.
    if (!decoder->Attach(this)) {
        StopBuffering();
        return win32::E_FAIL;
    }
    filling = true;
    return 0;
}

void CPavoStrReaderBase::StopBuffering() {
    // Detach and Shutdown run before the reader lock is taken: a fill step needs that lock to
    // finish, and waiting for the step while holding it would deadlock.
    if (filling) decoder->Detach(this);
    filling = false;
    if (decoder == &ownDecoder) ownDecoder.Shutdown();
    win32::CCriticalSectionLock guard(&lock);
    bufferingState = kNoRing;
    ring = nullptr;
    ringSize = 0;
}

win32::LONG CPavoStrReaderBase::GetLiveDecoderThreads() {
    return __atomic_load_n(&liveDecoderThreads, __ATOMIC_SEQ_CST);
}

win32::DWORD CPavoStrReaderBase::DecoderThread(void* parameter) {
    win32::FlushDenormalsOnCurrentThread();
    win32::SetCurrentThreadName("PavoStreamDecoder");
    const bool com = !win32::FAILED(win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED));
    static_cast<CPavoStreamDecoder*>(parameter)->Run();
    // Balances only a CoInitializeEx that succeeded.
    if (com) win32::CoUninitialize();
    return 0;
}

bool CPavoStrReaderBase::FillStep() {
    // The lock must be held just once here, or the single leave in FillRing would not release it.
    win32::CCriticalSectionLock guard(&lock);
    return FillRing() && bufferingState != kComplete;
}

CPavoStreamDecoder::CPavoStreamDecoder() {
    win32::InitializeCriticalSection(&lock);
}

CPavoStreamDecoder::~CPavoStreamDecoder() {
    Shutdown();
    win32::DeleteCriticalSection(&lock);
}

void CPavoStreamDecoder::Shutdown() {
    if (thread != nullptr) {
        // The flag is set before the event, so that the woken thread sees it and returns. The
        // handles are closed only after the join, as the thread waits on the event.
        win32::InterlockedExchange(&stop, 1);
        win32::SetEvent(wake);
        win32::WaitForSingleObject(thread, win32::INFINITE);
        win32::CloseHandle(thread);
        thread = nullptr;
        win32::InterlockedDecrement(&liveDecoderThreads);
    }
    if (wake != nullptr) win32::CloseHandle(wake);
    wake = nullptr;
    // Cleared so that a thread started by a later Attach does not return at its first wake.
    win32::InterlockedExchange(&stop, 0);
}

bool CPavoStreamDecoder::Attach(CPavoStrReaderBase* next) {
    if (thread == nullptr) {
        // An auto-reset event: several wakes before a wait count as one, which is enough because
        // Run signals itself while there is more to produce.
        if (wake == nullptr) wake = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
        if (wake == nullptr) return false;
        thread = win32::CreateThread(nullptr, kDecoderStackBytes, &CPavoStrReaderBase::DecoderThread, this, 0,
                                     nullptr);
        if (thread == nullptr) return false;
        win32::InterlockedIncrement(&liveDecoderThreads);
    }
    {
        win32::CCriticalSectionLock guard(&lock);
        reader = next;
    }
    win32::SetEvent(wake);
    return true;
}

void CPavoStreamDecoder::Detach(CPavoStrReaderBase* old) {
    // A fill step under way holds the lock until it ends.
    win32::CCriticalSectionLock guard(&lock);
    // A reader that is no longer the current one must not detach its successor.
    if (reader == old) reader = nullptr;
}

// Takes no lock, since TakeFromRing calls it under the reader lock and the decoder's lock comes
// earlier in the order.
void CPavoStreamDecoder::Wake() {
    if (wake != nullptr) win32::SetEvent(wake);
}

void CPavoStreamDecoder::Run() {
    for (;;) {
        win32::WaitForSingleObject(wake, win32::INFINITE);
        if (__atomic_load_n(&stop, __ATOMIC_SEQ_CST) != 0) return;
        win32::CCriticalSectionLock guard(&lock);
        // One step per pass, with the lock released in between, gives Attach and Detach a chance
        // to get in during a long fill.
        if (reader != nullptr && reader->FillStep()) win32::SetEvent(wake);
    }
}
