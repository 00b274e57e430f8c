#include "app/decompress_input_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <libdeflate.h>

#include "app/math/byte_reader.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kStreamAllocInfo = {3, 0};
constexpr S_DECOMPRESS_PARAM kDefaultParam = {3, 0x8000};
constexpr std::int32_t kWorkerCount = 1;

// Worker states.
constexpr win32::LONG kWorkerIdle = 0;
constexpr win32::LONG kWorkerInflate = 1;
constexpr win32::LONG kWorkerStopRequested = 2147483647;
constexpr win32::LONG kWorkerStopped = -1;

// A hand-over often comes within a few yields (the reader copies a chunk out while the worker looks
// for the next); beyond that each side blocks on the other's event rather than spin through a whole
// inflate.
constexpr int kSpinYields = 4;

// One chunk, whole, in one call: the bytes it made, or 0 when it fails. The chunk is a complete zlib
// stream whose Adler-32 is checked; a bad stream, a bad check value or more than `outputCapacity` bytes
// fail it. The decoder's tables live in the worker's decompressor, so a chunk allocates nothing.
std::uint32_t InflateChunk(libdeflate_decompressor* decompressor, const std::uint8_t* input,
                           std::uint32_t inputSize, std::uint8_t* output, std::uint32_t outputCapacity) {
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, input, inputSize, output, outputCapacity, &produced);
    return result == LIBDEFLATE_SUCCESS ? static_cast<std::uint32_t>(produced) : 0;
}

}  // namespace

struct CDecompressInputStream::SWorker {
    std::uint8_t* output;
    std::uint8_t* input;
    zuno::CDX9SimpleThread* thread;
    zuno::IInputStream* source;
    std::uint32_t cursor;
    std::uint32_t length;
    std::uint32_t inputCapacity;
    std::uint32_t storedSize;
    std::uint32_t outputCapacity;
    volatile win32::LONG state;
    // Automatic reset; set each time the worker is back to idle, so that a reader that has yielded
    // a few times can sleep until then.
    win32::HANDLE idleEvent;
    // Only the worker's thread decodes with it.
    libdeflate_decompressor* decompressor;
};

CDecompressInputStream::~CDecompressInputStream() {
    Close();
    Release();
}

bool CDecompressInputStream::Open(zuno::IMemoryAllocator* memory, const S_DECOMPRESS_PARAM* param) {
    // The worker records live in the work memory behind the first worker's buffers.
    static_assert(kWorkerStride == 72096);
    static_assert(kWorkMemorySize - kWorkerStride >=
                  static_cast<std::int32_t>(sizeof(SWorker)) * kWorkerCount);
    Close();
    Release();
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return false;
    if (param == nullptr) param = &kDefaultParam;
    allocator = memory != nullptr ? memory : system->GetAllocator();
    work = static_cast<std::uint8_t*>(allocator->AllocateAligned(kWorkMemorySize, 16, &kStreamAllocInfo));
    if (work == nullptr) {
        allocator = nullptr;
        return false;
    }
    workerStride = kWorkerStride;
    outputCapacity = kCompressedChunkBytes;
    workerCount = kWorkerCount;
    workers = reinterpret_cast<SWorker*>(work + kWorkerStride);
    for (std::int32_t i = 0; i < workerCount; ++i) {
        SWorker* worker = new (&workers[i]) SWorker{};
        worker->output = work + workerStride * static_cast<std::uint32_t>(i);
        worker->input = worker->output + kCompressedChunkBytes;
        worker->inputCapacity = kCompressedChunkInputLimit;
        worker->state = kWorkerIdle;
        worker->idleEvent = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
        worker->decompressor = libdeflate_alloc_decompressor();
        if (worker->idleEvent != nullptr && worker->decompressor != nullptr) {
            worker->thread =
                system->CreateThread(&WorkerLoop, worker, param->stackSize, param->priorityLevel, nullptr);
        }
        if (worker->thread == nullptr) {
            Release();
            return false;
        }
        win32::SetEvent(worker->thread->GetStartEvent());
    }
    return true;
}

bool CDecompressInputStream::Attach(zuno::IInputStream* from) {
    if (work == nullptr || from == nullptr || outputCapacity < kCompressedChunkBytes) return false;
    Close();
    std::uint8_t sizeWord[kCompressedSizeWordBytes];
    if (from->Read(sizeWord, 0, kCompressedSizeWordBytes) != kCompressedSizeWordBytes) return false;
    source = from;
    chunkOutputSize = kCompressedChunkBytes;
    pendingSize = zuno::LoadU32(sizeWord);
    for (std::int32_t i = 0; i < workerCount; ++i) {
        SWorker& worker = workers[i];
        worker.source = source;
        worker.outputCapacity = outputCapacity;
        worker.state = kWorkerIdle;
        pendingSize = LoadChunk(worker, pendingSize);
    }
    return true;
}

void CDecompressInputStream::Release() {
    if (work != nullptr) {
        for (std::int32_t i = 0; i < workerCount; ++i) {
            SWorker& worker = workers[i];
            if (worker.thread != nullptr) {
                WaitForWorker(worker);
                win32::InterlockedExchange(&worker.state, kWorkerStopRequested);
                win32::SetEvent(worker.thread->GetStartEvent());
                win32::WaitForSingleObject(worker.thread->GetHandle(), win32::INFINITE);
                win32::DWORD exitCode = 0;
                win32::GetExitCodeThread(worker.thread->GetHandle(), &exitCode);
                worker.thread->Release();
            }
            if (worker.idleEvent != nullptr) win32::CloseHandle(worker.idleEvent);
            libdeflate_free_decompressor(worker.decompressor);
            worker = SWorker{};
        }
        allocator->Free(work);
    }
    allocator = nullptr;
    source = nullptr;
    work = nullptr;
    workers = nullptr;
    chunkOutputSize = 0;
    workerCount = 0;
    currentWorker = 0;
    pendingSize = 0;
    workerStride = 0;
    outputCapacity = 0;
}

void CDecompressInputStream::Close() {
    if (source == nullptr) return;
    for (std::int32_t i = 0; i < workerCount; ++i) {
        SWorker& worker = workers[i];
        WaitForWorker(worker);
        worker.cursor = 0;
        worker.length = 0;
        worker.storedSize = 0;
        worker.outputCapacity = 0;
        worker.source = nullptr;
    }
    source->Close();
    source = nullptr;
    chunkOutputSize = 0;
    currentWorker = 0;
    pendingSize = 0;
}

std::uint32_t CDecompressInputStream::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    if (source == nullptr) return 0;
    std::uint32_t copied = 0;
    std::uint32_t last = 0;
    do {
        SWorker& worker = workers[currentWorker];
        WaitForWorker(worker);
        last = std::min(worker.length - worker.cursor, count - copied);
        if (last > 0) {
            std::memcpy(static_cast<std::uint8_t*>(destination) + offset + copied,
                        worker.output + worker.cursor, last);
        }
        worker.cursor += last;
        copied += last;
        if (worker.cursor == worker.length) RefillAndAdvance();
    } while (copied < count && last != 0);
    return copied;
}

std::int32_t CDecompressInputStream::ReadByte(std::uint8_t* out) {
    return Read(out, 0, 1) == 1 ? 1 : 0;
}

std::uint32_t CDecompressInputStream::Skip(std::uint32_t count) {
    if (source == nullptr) return 0;
    SWorker* worker = &workers[currentWorker];
    WaitForWorker(*worker);
    std::uint32_t skipped = std::min(worker->length - worker->cursor, count);
    worker->cursor += skipped;
    if (skipped == count) {
        if (worker->cursor == worker->length) RefillAndAdvance();
        return skipped;
    }

    // Whole chunks ahead pass through the source uninflated, since each is 32,768 bytes; only the last
    // chunk of the image (the size after it is 0) may be shorter, so that one is inflated and counted by
    // what it holds instead.
    while (pendingSize != 0 &&
           (count - skipped) / chunkOutputSize >= static_cast<std::uint32_t>(workerCount)) {
        const std::uint32_t size = pendingSize;
        if (size > worker->inputCapacity - kCompressedSizeWordBytes ||
            source->Read(worker->input, 0, size + kCompressedSizeWordBytes) !=
                size + kCompressedSizeWordBytes) {
            Close();
            return skipped;
        }
        pendingSize = zuno::LoadU32(worker->input + size);
        if (pendingSize == 0) {
            worker->cursor = 0;
            worker->length = 0;
            worker->storedSize = size;
            win32::InterlockedExchange(&worker->state, kWorkerInflate);
            win32::SetEvent(worker->thread->GetStartEvent());
            break;
        }
        skipped += chunkOutputSize;
    }

    WaitForWorker(*worker);
    if (worker->cursor == worker->length) RefillAndAdvance();
    while (skipped < count) {
        worker = &workers[currentWorker];
        WaitForWorker(*worker);
        const std::uint32_t dropped = std::min(worker->length - worker->cursor, count - skipped);
        worker->cursor += dropped;
        skipped += dropped;
        if (worker->cursor == worker->length) RefillAndAdvance();
        if (dropped == 0) break;
    }
    return skipped;
}

std::uint32_t CDecompressInputStream::WorkerLoop(zuno::CDX9SimpleThread* thread, void* context) {
    SWorker& worker = *static_cast<SWorker*>(context);
    for (;;) {
        const win32::LONG state = win32::InterlockedCompareExchange(&worker.state, kWorkerIdle, kWorkerIdle);
        if (state == kWorkerStopRequested) {
            win32::InterlockedExchange(&worker.state, kWorkerStopped);
            return 0;
        }
        if (state == kWorkerInflate) {
            worker.length = InflateChunk(worker.decompressor, worker.input, worker.storedSize, worker.output,
                                         worker.outputCapacity);
            win32::InterlockedExchange(&worker.state, kWorkerIdle);
            win32::SetEvent(worker.idleEvent);
            for (int i = 0; i < kSpinYields && IsIdle(worker); ++i) win32::Sleep(0);
            continue;
        }
        win32::WaitForSingleObject(thread->GetStartEvent(), win32::INFINITE);
    }
}

void CDecompressInputStream::WaitForWorker(SWorker& worker) {
    if (worker.thread == nullptr) return;
    for (int i = 0; i < kSpinYields && !IsIdle(worker); ++i) win32::Sleep(0);
    while (!IsIdle(worker)) win32::WaitForSingleObject(worker.idleEvent, win32::INFINITE);
}

bool CDecompressInputStream::IsIdle(SWorker& worker) {
    return win32::InterlockedCompareExchange(&worker.state, kWorkerIdle, kWorkerIdle) == kWorkerIdle;
}

std::uint32_t CDecompressInputStream::LoadChunk(SWorker& worker, std::uint32_t size) {
    if (worker.cursor < worker.length || size == 0) return 0;
    // A size the input buffer cannot hold ends the chain before anything is read into it.
    if (size > worker.inputCapacity - kCompressedSizeWordBytes) return 0;
    worker.cursor = 0;
    worker.length = 0;
    const std::uint32_t arrived = worker.source->Read(worker.input, 0, size + kCompressedSizeWordBytes);
    if (arrived < size) return 0;
    worker.storedSize = size;
    win32::InterlockedExchange(&worker.state, kWorkerInflate);
    win32::SetEvent(worker.thread->GetStartEvent());
    // A missing size word after the chunk ends the chain.
    return arrived == size + kCompressedSizeWordBytes ? zuno::LoadU32(worker.input + size) : 0;
}

void CDecompressInputStream::RefillAndAdvance() {
    pendingSize = LoadChunk(workers[currentWorker], pendingSize);
    currentWorker = (currentWorker + 1) % workerCount;
}
