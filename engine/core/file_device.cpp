/*
 * Runs the worker thread of one storage device: callers put file records into priority queues, and
 * the worker opens, reads and closes the native files behind them. A record's state says what is
 * asked for, and its done event tells the waiter that the outcome is written. The device lock
 * guards the queues and is left around native calls, so requests can come in while the disk works.
 * A record stays queued until Complete takes it out, which is how Stop sees that work is left.
 */
#include "engine/core/file_device.h"

#include <cstdio>
#include <cstring>

#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

namespace zuno {

namespace {

constexpr win32::SIZE_T kWorkerStackSize = 131072;

// One row per device kind, copied into the device by Start. Chunk sizes are in bytes, the burst
// limit is in chunks: with the second row, 10 chunks of 0x80000 bytes make a burst of 5 MiB.
struct SDeviceParameters {
    std::uint64_t firstReadChunk;
    std::uint64_t nextReadChunk;
    std::int32_t readBurstLimit;
    bool writable;
};

// Optical drives seek slowly: a short first chunk gets data flowing, longer ones follow while the read
// goes on, and a long burst keeps the head on one file.
constexpr SDeviceParameters kParameters[3] = {
    {0x20000, 0x40000, 30, false},
    {0x80000, 0x80000, 10, true},
    {0x80000, 0x80000, 10, true},
};

using CLockGuard = win32::CCriticalSectionLock;

std::int32_t MapNativeError(win32::DWORD error) {
    switch (error) {
        case win32::ERROR_SUCCESS:
            return 0;
        case win32::ERROR_NO_MORE_FILES:
            return kFileErrorNoMoreFiles;
        case win32::ERROR_BAD_ARGUMENTS:
            return kFileErrorInvalidArgument;
        case win32::ERROR_ALREADY_EXISTS:
            return kFileErrorExists;
        default:
            return kFileErrorNative;
    }
}

// Converts to local time and drops the milliseconds. OpenNative reads the Win32 error right after
// a failure, so no other Win32 call may be added on the failing path.
bool ToFileTime(const win32::FILETIME& native, S_FILE_TIME* out) {
    win32::FILETIME local{};
    win32::SYSTEMTIME split{};
    if (!win32::FileTimeToLocalFileTime(&native, &local) || !win32::FileTimeToSystemTime(&local, &split)) {
        return false;
    }
    out->year = split.wYear;
    out->month = static_cast<std::uint8_t>(split.wMonth);
    out->day = static_cast<std::uint8_t>(split.wDay);
    out->hour = static_cast<std::uint8_t>(split.wHour);
    out->minute = static_cast<std::uint8_t>(split.wMinute);
    out->second = static_cast<std::uint8_t>(split.wSecond);
    out->zero = 0;
    return true;
}

// Takes the entry's native handle away and closes it: a failed read leaves no handle to read again.
void DropNativeHandle(S_FILE_ENTRY* entry) {
    win32::HANDLE native = nullptr;
    {
        // Taken out under the lock, so a second call finds null and cannot close the same handle
        // again. Views share the entry, so their reads fail with kFileErrorNative from here on
        // too.
        CLockGuard guard(&entry->lock);
        native = entry->nativeHandle;
        entry->nativeHandle = nullptr;
    }
    if (native != nullptr) win32::CloseHandle(native);
}

}  // namespace

// A constructor cannot answer with an error, so a wake event that could not be made stays null
// here and Start refuses to run.
CFileDevice::CFileDevice(std::int32_t kind) : kind(kind) {
    ownMount.index = -1;
    win32::InitializeCriticalSection(&ownMount.lock);
    wakeEvent = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    win32::InitializeCriticalSection(&lock);
}

// Does not stop the worker, which uses both the lock and the wake event: Stop has to come first.
CFileDevice::~CFileDevice() {
    win32::DeleteCriticalSection(&lock);
    if (wakeEvent != nullptr) win32::CloseHandle(wakeEvent);
    win32::DeleteCriticalSection(&ownMount.lock);
}

std::int32_t CFileDevice::Start(std::int32_t priority) {
    CLockGuard guard(&lock);
    if (running) return kFileErrorAlreadyRunning;
    if (wakeEvent == nullptr) return kFileErrorThreadFailed;
    {
        // With an empty source OpenNative uses an entry's path alone, which is what a full native
        // path needs.
        CLockGuard mountGuard(&ownMount.lock);
        ownMount.name[0] = '\0';
        ownMount.source[0] = '\0';
        ownMount.currentDirectory[0] = '\0';
        ownMount.device = this;
    }
    const SDeviceParameters& parameters = kParameters[kind];
    firstReadChunk = parameters.firstReadChunk;
    nextReadChunk = parameters.nextReadChunk;
    readBurstLimit = parameters.readBurstLimit;
    writable = parameters.writable;

    // Created suspended so that the priority and the running flag are set before the worker
    // executes anything.
    thread = win32::CreateThread(nullptr, kWorkerStackSize, &CFileDevice::ThreadRoutine, this,
                                 win32::CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) return kFileErrorThreadFailed;
    win32::SetThreadPriority(thread, priority);
    running = true;
    win32::ResumeThread(thread);
    return 0;
}

// Answers 0 when the worker is not running. The record being served is still in its queue, so a
// native call in progress also gives kFileErrorBusy. Once running is false Enqueue refuses new
// records, and the event wakes the worker to see the flag.
std::int32_t CFileDevice::Stop() {
    {
        CLockGuard guard(&lock);
        if (!running) return 0;
        for (S_OPEN_FILE* head : queues) {
            if (head != nullptr) return kFileErrorBusy;
        }
        running = false;
    }
    // The worker takes the lock once it wakes, so the join happens outside it.
    win32::SetEvent(wakeEvent);
    win32::WaitForSingleObject(thread, win32::INFINITE);
    win32::CloseHandle(thread);
    thread = nullptr;
    return 0;
}

bool CFileDevice::Enqueue(S_OPEN_FILE* record) {
    CLockGuard guard(&lock);
    if (!running || record->priority < 0 || record->priority >= kFilePriorityCount) return false;
    Append(record, record->priority);
    // The auto-reset event stays set while the worker is busy, so no request is missed; at worst
    // the worker makes one extra round over empty queues and sleeps again.
    win32::SetEvent(wakeEvent);
    return true;
}

win32::DWORD CFileDevice::ThreadRoutine(void* device) {
    static_cast<CFileDevice*>(device)->ServiceLoop();
    return 0;
}

void CFileDevice::ServiceLoop() {
    for (;;) {
        win32::WaitForSingleObject(wakeEvent, win32::INFINITE);
        CLockGuard guard(&lock);
        // One step per pass; while anything is queued the next pass follows at once, and new requests
        // and priorities are taken in between.
        while (running) {
            Refile();
            if (!ServeOneStep()) break;
        }
        if (!running) return;
    }
}

void CFileDevice::Append(S_OPEN_FILE* record, std::int32_t queue) {
    record->queueNext = nullptr;
    record->queuePrevious = queueTails[queue];
    if (queueTails[queue] != nullptr) {
        queueTails[queue]->queueNext = record;
    } else {
        queues[queue] = record;
    }
    queueTails[queue] = record;
}

// The queue number has to be the queue the record really sits in. Its priority field may have been
// changed since by SetPriority, which is why the callers hand the number along.
void CFileDevice::Unlink(S_OPEN_FILE* record, std::int32_t queue) {
    if (record->queuePrevious != nullptr) {
        record->queuePrevious->queueNext = record->queueNext;
    } else {
        queues[queue] = record->queueNext;
    }
    if (record->queueNext != nullptr) {
        record->queueNext->queuePrevious = record->queuePrevious;
    } else {
        queueTails[queue] = record->queuePrevious;
    }
    record->queuePrevious = nullptr;
    record->queueNext = nullptr;
}

void CFileDevice::Refile() {
    for (std::int32_t queue = kFilePriorityCount - 1; queue >= 0; --queue) {
        S_OPEN_FILE* record = queues[queue];
        while (record != nullptr) {
            // Saved first, because Append clears queueNext. A record raised from 3 to 6 goes to
            // the tail of queue 6, already walked; one lowered from 6 to 3 is met again in queue 3
            // and stays there.
            S_OPEN_FILE* next = record->queueNext;
            std::int32_t priority = 0;
            {
                CLockGuard recordGuard(&record->lock);
                priority = record->priority;
            }
            if (priority != queue) {
                Unlink(record, queue);
                Append(record, priority);
            }
            record = next;
        }
    }
}

// Out of the queue first, then the outcome, then the event, so that a woken caller finds the
// record unqueued and its state written. The caller holds the device lock.
void CFileDevice::Complete(S_OPEN_FILE* record, std::int32_t queue, std::int32_t state,
                           std::int32_t errorCode) {
    Unlink(record, queue);
    {
        CLockGuard recordGuard(&record->lock);
        if (state == kFileStateFailed) record->errorCode = errorCode;
        record->state = state;
    }
    // The waiter may reuse the record at once: nothing touches it after this.
    win32::SetEvent(record->doneEvent);
}

// Strict priority: a lower queue waits while a higher one holds any request. The queue number
// stays valid for the whole step, since only the worker moves records between queues.
bool CFileDevice::ServeOneStep() {
    std::int32_t queue = kFilePriorityCount - 1;
    while (queue >= 0 && queues[queue] == nullptr) --queue;
    if (queue < 0) return false;
    S_OPEN_FILE* record = queues[queue];
    std::int32_t state = 0;
    std::uint64_t handle = 0;
    {
        CLockGuard recordGuard(&record->lock);
        state = record->state;
        handle = record->handle;
    }
    // A cancel overwrites the state, so a request cancelled before its turn lands in its own case
    // and is failed without touching the native file.
    switch (state) {
        case kFileStateOpening: {
            win32::LeaveCriticalSection(&lock);
            const std::int32_t code = OpenNative(record);
            win32::EnterCriticalSection(&lock);
            // A read that follows its open continues from position 0.
            lastHandle = handle;
            // With the first parameter row, a read from position 0 right after the open therefore
            // starts with 0x40000 bytes instead of 0x20000.
            burstCount = 0;
            lastEndPosition = 0;
            Complete(record, queue, code == 0 ? kFileStateOpen : kFileStateFailed, code);
            break;
        }
        case kFileStateClosing: {
            win32::LeaveCriticalSection(&lock);
            CloseNative(record);
            win32::EnterCriticalSection(&lock);
            lastHandle = 0;
            burstCount = 0;
            lastEndPosition = 0;
            // The closing caller frees the record once it wakes.
            Complete(record, queue, kFileStateIdle, 0);
            break;
        }
        case kFileStateReading:
            ServeReadChunk(record, queue, handle);
            break;
        case kFileStateCancelling:
            Complete(record, queue, kFileStateFailed, kFileErrorCancelled);
            break;
        default:
            Complete(record, queue, kFileStateFailed, kFileErrorFailed);
            break;
    }
    return true;
}

// Serves one chunk and leaves the record at the head for the next pass unless it ended or its
// burst is over. With the first parameter row, a 0x100000-byte read that does not continue goes as
// 0x20000, three times 0x40000 and a last 0x20000.
void CFileDevice::ServeReadChunk(S_OPEN_FILE* record, std::int32_t queue, std::uint64_t handle) {
    std::uint64_t position = 0;
    {
        CLockGuard recordGuard(&record->lock);
        position = record->position;
    }
    const bool continuing = handle == lastHandle && position == lastEndPosition;
    win32::LeaveCriticalSection(&lock);
    const std::int64_t answer = ReadChunk(record, continuing ? nextReadChunk : firstReadChunk);
    win32::EnterCriticalSection(&lock);

    if (continuing) {
        ++burstCount;
    } else {
        lastHandle = handle;
        burstCount = 1;
    }
    {
        CLockGuard recordGuard(&record->lock);
        lastEndPosition = record->position;
    }
    if (answer < 0) {
        Complete(record, queue, kFileStateFailed, static_cast<std::int32_t>(answer));
    } else if (answer == 0) {
        Complete(record, queue, kFileStateOpen, 0);
    } else if (burstCount >= readBurstLimit) {
        // The burst is over: the next request of this priority gets its turn.
        if (record->queueNext != nullptr) {
            // Another record's read restarts the count at 1, and this one then resumes with a
            // first-size chunk.
            Unlink(record, queue);
            Append(record, queue);
        } else {
            burstCount = 0;
        }
    }
}

std::int64_t CFileDevice::ReadChunk(S_OPEN_FILE* record, std::uint64_t limit) {
    S_FILE_ENTRY* entry = nullptr;
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::uint8_t* buffer = nullptr;
    {
        CLockGuard recordGuard(&record->lock);
        if (record->state == kFileStateCancelling) return kFileErrorCancelled;
        entry = record->entry;
        count = record->pendingSize < limit ? record->pendingSize : limit;
        offset = record->viewBase + record->pendingPosition;
        buffer = record->buffer;
    }
    win32::HANDLE native = nullptr;
    {
        CLockGuard entryGuard(&entry->lock);
        native = entry->nativeHandle;
    }
    if (native == nullptr) return kFileErrorNative;

    win32::OVERLAPPED at{};
    // The explicit offset makes the read independent of the handle's file pointer, which views of
    // the same file share. Offset 0x180000000 splits into 0x80000000 and a high part of 1.
    at.Offset = static_cast<win32::DWORD>(offset);
    at.OffsetHigh = static_cast<win32::DWORD>(offset >> 32);
    win32::DWORD read = 0;
    if (!win32::ReadFile(native, buffer, static_cast<win32::DWORD>(count), &read, &at)) {
        const win32::DWORD error = win32::GetLastError();
        DropNativeHandle(entry);
        return MapNativeError(error);
    }
    // StartRead cut the request to the size found at the open, so fewer bytes than asked for is an
    // error and not the end of the file.
    if (read < count) {
        DropNativeHandle(entry);
        return kFileErrorShortRead;
    }

    CLockGuard recordGuard(&record->lock);
    // position and pendingSize change under one lock, so their sum stays the end of the request;
    // Tell answers with that sum during a read.
    record->position += count;
    record->pendingSize -= count;
    // A cancel that came while the chunk was read fails the request even when it was the last chunk: the
    // caller was told it was cancelled.
    if (record->state == kFileStateCancelling) return kFileErrorCancelled;
    if (record->pendingSize == 0) return 0;
    record->buffer += count;
    record->pendingPosition += count;
    return static_cast<std::int64_t>(record->pendingSize);
}

std::int32_t CFileDevice::OpenNative(S_OPEN_FILE* record) {
    S_FILE_ENTRY* entry = nullptr;
    {
        CLockGuard recordGuard(&record->lock);
        if (record->state == kFileStateCancelling) return kFileErrorCancelled;
        entry = record->entry;
    }
    const S_FILE_MOUNT* mount = record->mount;
    char nativePath[kFileMaxPath + 1];
    const int length = std::snprintf(nativePath, sizeof(nativePath), "%s%s", mount->source, entry->path);
    // snprintf answers the length the full text would have, so a cut path shows as a length above
    // kFileMaxPath. Source D: and path /maps/a.bin become D:\maps\a.bin after the loop.
    if (length < 0 || length > kFileMaxPath) return kFileErrorPathTooLong;
    for (char* c = nativePath; *c != '\0'; ++c) {
        if (*c == '/') *c = '\\';
    }

    const std::uint32_t flags = entry->openFlags;
    win32::DWORD access = 0;
    win32::DWORD share = 0;
    switch (flags & kFileAccessMask) {
        case kFileAccessRead:
            access = win32::GENERIC_READ;
            share = win32::FILE_SHARE_READ;
            break;
        case kFileAccessWrite:
            access = win32::GENERIC_WRITE;
            break;
        case kFileAccessRead | kFileAccessWrite:
            access = win32::GENERIC_READ | win32::GENERIC_WRITE;
            break;
        default:
            return MapNativeError(win32::ERROR_BAD_ARGUMENTS);
    }
    win32::DWORD creation = win32::OPEN_EXISTING;
    // CREATE_ALWAYS empties a file that exists, OPEN_ALWAYS keeps its content, and without
    // kFileCreate a missing file is an error.
    if ((flags & kFileAccessWrite) != 0 && (flags & kFileCreate) != 0) {
        creation = (flags & kFileKeepExisting) != 0 ? win32::OPEN_ALWAYS : win32::CREATE_ALWAYS;
    }
    win32::HANDLE native = win32::CreateFileA(nativePath, access, share, nullptr, creation,
                                              win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (native == win32::InvalidHandleValue() || native == nullptr)
        return MapNativeError(win32::GetLastError());

    std::uint64_t size = 0;
    if ((flags & (kFileCreate | kFileKeepExisting)) != kFileCreate) {
        win32::LARGE_INTEGER nativeSize{};
        if (!win32::GetFileSizeEx(native, &nativeSize)) {
            const win32::DWORD error = win32::GetLastError();
            win32::CloseHandle(native);
            return MapNativeError(error);
        }
        size = static_cast<std::uint64_t>(nativeSize.QuadPart);
    }
    win32::FILETIME created{};
    win32::FILETIME accessed{};
    win32::FILETIME written{};
    S_FILE_TIME times[3] = {};
    if (!win32::GetFileTime(native, &created, &accessed, &written) || !ToFileTime(created, &times[0]) ||
        !ToFileTime(written, &times[1]) || !ToFileTime(accessed, &times[2])) {
        const win32::DWORD error = win32::GetLastError();
        win32::CloseHandle(native);
        return MapNativeError(error);
    }
    {
        CLockGuard entryGuard(&entry->lock);
        entry->nativeHandle = native;
        entry->creationTime = times[0];
        entry->lastWriteTime = times[1];
        entry->lastAccessTime = times[2];
        entry->nativeSize = size;
    }
    CLockGuard recordGuard(&record->lock);
    record->size = size;
    record->position = 0;
    return 0;
}

// Views share the entry, so the native handle is closed only when this record is the last user.
// The use count is left alone: ReleaseEntry lowers it later and finds the handle null, so it does
// not close it twice.
void CFileDevice::CloseNative(S_OPEN_FILE* record) {
    S_FILE_ENTRY* entry = record->entry;
    win32::HANDLE native = nullptr;
    {
        CLockGuard entryGuard(&entry->lock);
        if (entry->useCount == 1) {
            native = entry->nativeHandle;
            entry->nativeHandle = nullptr;
        }
    }
    if (native != nullptr) win32::CloseHandle(native);
    CLockGuard recordGuard(&record->lock);
    record->viewBase = 0;
    record->size = 0;
    record->position = 0;
}

}  // namespace zuno
