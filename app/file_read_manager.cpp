/*
 * Reads files, by archive file id or by loose path, through a request table served by two worker
 * threads. Callers queue requests under the lock and wake the read thread, which fills plain
 * requests itself and loads the stored bytes of compressed ones into temporary buffers. It hands
 * those one at a time to the inflating thread. CollectReads waits until both threads are idle,
 * then empties the table and reports failures; RunOneRequest wraps the whole cycle for the
 * blocking loaders. An abort cancels the file operation in progress, and that request then fails
 * like any other.
 */
#include "app/file_read_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "app/archive_format.h"
#include "app/compressed_image_format.h"
#include "app/decompress_input_stream.h"
#include "app/event_holder.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "math/byte_reader.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_sync.h"

namespace {

constexpr std::int32_t kThreadLevel = 0;
// 32,768 bytes are enough for each thread because the stored images and the inflater's work memory
// come from allocators and not from the stack.
constexpr std::uint32_t kThreadStack = 0x8000;

// Set once a manager has started completely and cleared before it stops, so the loading functions
// see a working manager or none.
CFileReadManager* g_fileReadManager = nullptr;
// Called when a file operation leaves its handle in the failed state, on the thread that waited
// for that operation.
FileReadQuitHook g_quitHook = nullptr;
// Why the last start failed; written and read by the thread that creates the manager.
char g_startFailure[256] = {};

// Longer text is cut to 255 characters, which leaves room for the terminator.
void SetStartFailure(const std::string& text) {
    const std::size_t length = std::min(text.size(), sizeof(g_startFailure) - 1);
    std::memcpy(g_startFailure, text.data(), length);
    g_startFailure[length] = '\0';
}

// Folders have attributes too, so this also answers for the archive folder in NoteOpenFailure.
bool Exists(const char* path) {
    return win32::GetFileAttributesA(path) != win32::INVALID_FILE_ATTRIBUTES;
}

std::string ArchivePath(int archive) {
    return std::string(kArchiveFolder) + "/" + kArchiveLayouts[archive].fileName;
}

// What a failed read of an entry says about its file.
const char* DescribeReadFailure(std::int32_t code) {
    switch (code) {
        case zuno::kFileErrorShortRead:
            return "its archive ends before its data";
        case zuno::kFileErrorCancelled:
            // A cancelled read says nothing about the file, so DescribeDamage stays silent about
            // it.
            return nullptr;
        default:
            return "its data does not read or inflate";
    }
}
// Installed and removed on the main thread while other threads read.
std::atomic<FileReadForegroundHook> g_foregroundHook{nullptr};

// The low word comes first: 01 00 00 00 02 00 00 00 gives 0x200000001. Each half is widened before
// the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t LoadLe64(const std::uint8_t* bytes) {
    return std::uint64_t{zuno::LoadU32(bytes)} | std::uint64_t{zuno::LoadU32(bytes + 4)} << 32;
}

// Buffers are whole blocks; false when the padded size would not fit an allocation.
bool PadToBlocks(std::uint64_t size, std::int32_t* padded) {
    // The largest whole number of blocks a signed 32-bit size can hold. With 2,048-byte blocks
    // that is 1,048,575 blocks or 2,147,481,600 bytes; a size of 5,000 is padded to 6,144.
    constexpr std::uint64_t kLargest =
        std::numeric_limits<std::int32_t>::max() / kArchiveBlockSize * kArchiveBlockSize;
    if (size > kLargest) return false;
    *padded =
        static_cast<std::int32_t>((size + kArchiveBlockSize - 1) / kArchiveBlockSize * kArchiveBlockSize);
    return true;
}

// True for names ending in ".zl_" in either letter case. The length test comes first so that the
// tail cannot start before the string does.
bool IsCompressedName(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length <= 3) return false;
    const char* tail = path + length - 4;
    return tail[0] == '.' && (tail[1] == 'Z' || tail[1] == 'z') && (tail[2] == 'L' || tail[2] == 'l') &&
           tail[3] == '_';
}

}  // namespace

void SetFileReadQuitHook(FileReadQuitHook hook) {
    g_quitHook = hook;
}

void SetFileReadForegroundHook(FileReadForegroundHook hook) {
    g_foregroundHook.store(hook);
}

// ---- start and stop ------------------------------------------------------------------------------------

CFileReadManager* CreateFileReadManager(zuno::IMemoryAllocator* allocator) {
    // A second call gets the running manager, whatever allocator it passes.
    if (g_fileReadManager != nullptr) return g_fileReadManager;
    // This general text stands for the failures that set no text of their own; a successful start
    // clears it below.
    SetStartFailure("the file read manager could not start");
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(sizeof(CFileReadManager), &kGameAllocInfo);
    if (memory == nullptr) {
        SetStartFailure("out of memory: no room for the file read manager");
        return nullptr;
    }
    auto* manager = new (memory) CFileReadManager();
    manager->owner = allocator;
    if (!manager->Start()) {
        // Start returns at its first failure without undoing anything, and relies on Stop to
        // release whatever was made by then.
        manager->Stop();
        manager->~CFileReadManager();
        allocator->Free(memory);
        return nullptr;
    }
    // Published last, so that a load on another thread cannot find a manager whose archives are
    // still being opened.
    g_fileReadManager = manager;
    SetStartFailure("");
    return manager;
}

std::string GetFileReadStartFailure() {
    return g_startFailure;
}

CFileReadManager* GetFileReadManager() {
    return g_fileReadManager;
}

void ReleaseFileReadManager() {
    CFileReadManager* manager = g_fileReadManager;
    if (manager == nullptr) return;
    // Cleared first, so that loads from here on find no manager and return at once.
    g_fileReadManager = nullptr;
    // Copied out because the manager's own fields are gone once its destructor has run.
    zuno::IMemoryAllocator* allocator = manager->owner;
    manager->Stop();
    manager->~CFileReadManager();
    allocator->Free(manager);
}

// The steps depend on each other: a thread uses its events as soon as it runs, and opening the
// archives needs the abort event and abort lock that WaitFileOperation uses. False at any step
// leaves the clean-up to Stop.
bool CFileReadManager::Start() {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr || system->GetFileSystem() == nullptr) return false;
    fileSystem = system->GetFileSystem();
    char folder[win32::MAX_PATH + 1] = {};
    const win32::DWORD length = win32::GetCurrentDirectoryA(sizeof(folder), folder);
    // The call gives 0 on failure and the size it needs when the buffer is too small, so both ends
    // are tested.
    if (length == 0 || length >= sizeof(folder)) return false;
    // A manager made again in the same process finds "DATA:" already mounted, which is as good.
    fileSystem->Mount(folder, "DATA:");
    if (fileSystem->SetCurrentDirectory("DATA:") != 0) return false;

    // The wake events reset themselves, so one Set starts one pass of a loop. The idle and abort
    // events are reset by hand, because they describe a state that several waits or tests may look
    // at.
    readWake = CreateEventHolder(owner, true);
    readIdle = CreateEventHolder(owner, false);
    abortEvent = CreateEventHolder(owner, false);
    if (readWake == nullptr || readIdle == nullptr || abortEvent == nullptr) return false;
    readIdle->Reset();
    readThread = CreateNamedThread(owner, this, &ReadLoop, kThreadLevel, true, kThreadStack, "FileRead");
    if (readThread == nullptr) return false;
    inflateWake = CreateEventHolder(owner, true);
    inflateIdle = CreateEventHolder(owner, false);
    if (inflateWake == nullptr || inflateIdle == nullptr) return false;
    inflateIdle->Reset();
    inflateThread =
        CreateNamedThread(owner, this, &InflateLoop, kThreadLevel, true, kThreadStack, "DecompFileRead");
    if (inflateThread == nullptr) return false;
    lock = system->CreateCriticalSection();
    abortLock = system->CreateCriticalSection();
    if (lock == nullptr || abortLock == nullptr) return false;

    requestCount = 0;
    // While this is set, RunOneRequest wakes the read thread itself and waits for the result.
    runAtOnce = true;
    // Temporary buffers for stored bytes come from this pool unless a caller names another
    // allocator.
    defaultAllocator = GetPool(6);
    compressedReads = true;
    // Waits until both new threads have reached the top of their loops and signalled idle; the
    // table is still empty, so nothing is retired.
    CollectReads(nullptr, true);
    return OpenArchives();
}

// Opens each archive, keeps its handle open for later reads and holds its header in memory, so
// that looking up an entry needs no file access. It stops at the first archive that fails, and
// Stop closes those opened before.
bool CFileReadManager::OpenArchives() {
    for (int i = 0; i < kArchiveCount; ++i) {
        SArchive& archive = archives[i];
        const SArchiveLayout& layout = kArchiveLayouts[i];
        char path[64];
        std::snprintf(path, sizeof(path), "%s/%s", kArchiveFolder, layout.fileName);
        std::uint64_t handle = 0;
        const std::int32_t code =
            fileSystem->Open(path, zuno::kFileAccessRead, zuno::kFileDefaultPriority, &handle, false);
        if (code != 0) {
            lastFailure.code = code;
            NoteOpenFailure(i, Exists(path) ? "cannot be opened" : "no such file");
            return false;
        }
        // Stored before any further step can fail, so that Stop finds the handle and closes it.
        archive.handle = handle;
        if (fileSystem->Seek(handle, 0, 0, nullptr) != 0 || !WaitFileOperation(handle, &lastFailure.code)) {
            NoteOpenFailure(i, "cannot be read");
            return false;
        }
        // Zeroed, so that a header file shorter than its read length leaves the entries it lacks empty.
        archive.header = static_cast<std::uint8_t*>(owner->AllocateAlignedZeroed(
            static_cast<std::int32_t>(layout.headerReadBytes), 16, &kGameAllocInfo));
        // Sets no text of its own, so the general start failure remains.
        if (archive.header == nullptr) return false;
        std::uint64_t count = 0;
        if (fileSystem->Read(handle, archive.header, layout.headerReadBytes, &count, true) != 0 ||
            !WaitFileOperation(handle, &lastFailure.code)) {
            NoteOpenFailure(i, "cannot be read");
            return false;
        }
        // Both words must match: entry positions are counted in blocks, so another block size
        // would put every read in the wrong place.
        if (zuno::LoadU32(archive.header + SArchiveHeaderLayout::kMagic) != kArchiveMagic ||
            zuno::LoadU32(archive.header + SArchiveHeaderLayout::kBlockSize) != kArchiveBlockSize) {
            NoteOpenFailure(i, "not an archive: its header does not begin with 73300 and block size 2048");
            return false;
        }
        // A non-null entry table marks the archive as usable; FindEntry and DescribeDamage both
        // test for it.
        archive.entries = archive.header + SArchiveHeaderLayout::kBytes;
    }
    return true;
}

void CFileReadManager::NoteOpenFailure(int archive, const char* why) {
    // Without the folder every archive is missing: the folder is what to name.
    if (!Exists(kArchiveFolder)) {
        SetStartFailure(std::string(kArchiveFolder) + "/ is missing from the working folder");
        return;
    }
    SetStartFailure(ArchivePath(archive) + ": " + why);
}

// Checks the extent of every archive entry against the real file size first, and turns to the last
// failed read if all of them fit. A truncated archive is therefore reported even when the last
// failure came from somewhere else. Empty text means that there is nothing to report.
std::string CFileReadManager::DescribeDamage() const {
    for (int i = 0; i < kArchiveCount; ++i) {
        const SArchive& archive = archives[i];
        if (archive.entries == nullptr) continue;
        const std::uint64_t size = fileSystem->GetSize(archive.handle);
        const SArchiveLayout& layout = kArchiveLayouts[i];
        const std::string path = ArchivePath(i);
        const std::uint64_t headerBytes = layout.headerReadBytes;
        if (size < headerBytes) {
            return path + ": damaged: its " + std::to_string(size) + " bytes end inside its " +
                   std::to_string(headerBytes) + "-byte header";
        }
        for (std::uint32_t id = layout.firstId; id <= layout.lastId; ++id) {
            const std::uint8_t* at =
                archive.entries + std::size_t{id - layout.firstId} * SArchiveEntryLayout::kBytes;
            const std::uint64_t block = LoadLe64(at + SArchiveEntryLayout::kBlockIndex);
            const std::uint32_t stored = zuno::LoadU32(at + SArchiveEntryLayout::kStoredSize);
            // An entry without stored bytes occupies no place, so its block index is not checked.
            if (stored == 0) continue;
            // The block is compared in whole blocks first, which keeps the multiplication from
            // overflowing. In a file of 10,000 bytes block 4 starts at 8,192: an entry of 1,808
            // bytes there ends exactly at the end and passes, one of 1,809 does not.
            if (block <= size / kArchiveBlockSize && block * kArchiveBlockSize + stored <= size) continue;
            return path + ": damaged: file " + std::to_string(id) + " lies past the archive's end at byte " +
                   std::to_string(size);
        }
    }
    // Loose files carry the id -1 and belong to no archive, and a code of 0 means that no error
    // was recorded to describe.
    if (lastFailure.fileId < 0 || static_cast<std::uint32_t>(lastFailure.fileId) > kLastArchiveFileId ||
        lastFailure.code == 0) {
        return {};
    }
    const char* why = DescribeReadFailure(lastFailure.code);
    if (why == nullptr) return {};
    // The id was checked against the last archive's range above, so the search ends at an archive.
    int index = 0;
    while (static_cast<std::uint32_t>(lastFailure.fileId) > kArchiveLayouts[index].lastId) ++index;
    return ArchivePath(index) + ": file " + std::to_string(lastFailure.fileId) + ": " + why;
}

// Also runs on a manager that started only in part, hence the null tests. Threads go before the
// events, archives and locks, because their loops use all of these.
void CFileReadManager::Stop() {
    // Set before the wake-ups below, so that a thread coming out of its wait sees it and leaves
    // its loop.
    win32::InterlockedExchange(&stopping, 1);
    // The read thread goes first: it may be waiting for the inflater to take its last record.
    if (readThread != nullptr) {
        if (readIdle != nullptr) readIdle->Reset();
        if (readWake != nullptr) readWake->Set();
        readThread->Destroy(owner);
        owner->Free(readThread);
        readThread = nullptr;
    }
    if (inflateThread != nullptr) {
        if (inflateIdle != nullptr) inflateIdle->Reset();
        if (inflateWake != nullptr) inflateWake->Set();
        inflateThread->Destroy(owner);
        owner->Free(inflateThread);
        inflateThread = nullptr;
    }
    for (CEventHolder** event : {&inflateWake, &inflateIdle, &readWake, &readIdle, &abortEvent}) {
        if (*event != nullptr) (*event)->Destroy(owner);
        *event = nullptr;
    }
    requestCount = 0;
    for (SArchive& archive : archives) {
        if (archive.header != nullptr) owner->Free(archive.header);
        // A real handle can exist only after Start has set fileSystem, so a start that failed
        // earlier does not reach this call with a null pointer.
        if (archive.handle != kNoFileHandle) fileSystem->Close(&archive.handle);
        // Clears the entry table pointer and the handle together, so the archive counts as not
        // open.
        archive = SArchive{};
    }
    for (zuno::CDX9CriticalSection** section : {&lock, &abortLock}) {
        if (*section != nullptr) (*section)->Release();
        *section = nullptr;
    }
}

// ---- archive entries -----------------------------------------------------------------------------------

bool CFileReadManager::FindEntry(std::uint32_t fileId, int* archiveIndex, SEntry* entry) const {
    // Ids past the last archive read nothing: taking them as id 0 would hand out another file's data.
    if (fileId > kLastArchiveFileId) return false;
    // The archives cover rising id ranges, so the first one whose last id is not below fileId
    // holds it. The test above guarantees that there is one.
    int index = 0;
    while (fileId > kArchiveLayouts[index].lastId) ++index;
    const SArchive& archive = archives[index];
    if (archive.entries == nullptr) return false;
    const std::uint8_t* at =
        archive.entries + std::size_t{fileId - kArchiveLayouts[index].firstId} * SArchiveEntryLayout::kBytes;
    // An entry missing from a short header reads as zeros and so has size 0, which LoadFileById
    // refuses.
    entry->blockIndex = LoadLe64(at + SArchiveEntryLayout::kBlockIndex);
    entry->storedSize = zuno::LoadU32(at + SArchiveEntryLayout::kStoredSize);
    entry->unpackedSize = zuno::LoadU32(at + SArchiveEntryLayout::kUnpackedSize);
    *archiveIndex = index;
    return true;
}

// 0 stands both for an empty entry and for an id that no open archive holds.
std::uint32_t CFileReadManager::GetStoredSize(std::uint32_t fileId) const {
    int archive = 0;
    SEntry entry{};
    return FindEntry(fileId, &archive, &entry) ? entry.storedSize : 0;
}

std::uint32_t CFileReadManager::GetUnpackedSize(std::uint32_t fileId) const {
    int archive = 0;
    SEntry entry{};
    return FindEntry(fileId, &archive, &entry) ? entry.unpackedSize : 0;
}

// An entry stored uncompressed has an unpacked size of 0; that is the mark used throughout, so
// there is no separate flag.
bool CFileReadManager::IsCompressed(std::uint32_t fileId) const {
    return GetUnpackedSize(fileId) != 0;
}

// ---- the queue -----------------------------------------------------------------------------------------

bool CFileReadManager::QueueRead(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size,
                                 zuno::IMemoryAllocator* allocator,
                                 zuno::IMemoryAllocator* temporaryAllocator, bool compressed) {
    // Fills in a table slot and reads nothing yet. False means that no slot was taken and the
    // buffer still belongs to the caller.
    zuno::CDX9CriticalSectionLock guard(lock);
    int archive = 0;
    SEntry entry{};
    if (requestCount >= kMaxRequests || !FindEntry(fileId, &archive, &entry)) return false;
    // A block index from the file that puts the entry beyond any seekable position is refused here.
    constexpr std::uint64_t kLastPosition = std::numeric_limits<std::int64_t>::max();
    // Bounding the block index first keeps the product in the second test from overflowing, and
    // subtracting from the limit keeps the sum from doing so. The limit is signed because Seek
    // takes a signed position.
    if (entry.blockIndex > kLastPosition / kArchiveBlockSize ||
        offset > kLastPosition - entry.blockIndex * kArchiveBlockSize) {
        return false;
    }
    S_FILE_READ_REQUEST& request = requests[requestCount++];
    // Clears the flags, error and temporary buffer that an earlier batch left in the slot.
    request = S_FILE_READ_REQUEST{};
    request.position = entry.blockIndex * kArchiveBlockSize + offset;
    request.offset = offset;
    request.size = size;
    // The archive's own handle, shared by all requests for it, so the read functions do not close
    // it.
    request.fileHandle = archives[archive].handle;
    request.destination = buffer;
    request.temporaryAllocator = temporaryAllocator != nullptr ? temporaryAllocator : defaultAllocator;
    request.fileId = static_cast<std::int32_t>(fileId);
    // Receives the destination back if the read fails, and supplies the inflater's work memory.
    // Null leaves a failed buffer with the caller.
    request.allocator = allocator;
    request.storedSize = entry.storedSize;
    request.flags = compressed ? kRequestCompressed : 0;
    return true;
}

// The file is opened later by the read thread. The path is kept as a pointer and not copied, so
// the string has to outlive the request.
bool CFileReadManager::QueueLooseRead(const char* path, void* buffer, std::uint64_t offset,
                                      std::uint64_t size, zuno::IMemoryAllocator* allocator,
                                      bool compressed) {
    zuno::CDX9CriticalSectionLock guard(lock);
    if (requestCount >= kMaxRequests || path == nullptr) return false;
    S_FILE_READ_REQUEST& request = requests[requestCount++];
    request = S_FILE_READ_REQUEST{};
    request.position = offset;
    request.offset = offset;
    request.size = size;
    request.fileHandle = kNoFileHandle;
    request.destination = buffer;
    request.temporaryAllocator = defaultAllocator;
    request.path = path;
    request.fileId = -1;
    request.allocator = allocator;
    request.flags = static_cast<std::uint8_t>(kRequestLooseFile | (compressed ? kRequestCompressed : 0));
    return true;
}

// Starts the queued batch and returns at once; CollectReads tells when it is finished and how it
// went.
void CFileReadManager::Kick() {
    zuno::CDX9CriticalSectionLock guard(lock);
    // Forward through the file, so that the head of an optical drive seldom moves back; a stable sort
    // keeps requests for the same position in their order.
    std::stable_sort(
        requests, requests + requestCount,
        [](const S_FILE_READ_REQUEST& a, const S_FILE_READ_REQUEST& b) { return a.position < b.position; });
    // Cleared here and not by the read thread, and before the wake. Otherwise a CollectReads right
    // after this could still see the idle state of the previous pass and retire requests that have
    // not been read.
    readIdle->Reset();
    readWake->Set();
    runAtOnce = true;
}

// Without wait it returns false while either thread is working and leaves the table untouched.
// When both are idle it empties the table, frees the buffers of failed requests that named an
// allocator, and returns true even if some failed; that result goes to failed.
bool CFileReadManager::CollectReads(bool* failed, bool wait) {
    if (wait) {
        // Both events are needed: the read thread can be idle while the inflater still works on
        // the last image handed to it. The read thread clears inflateIdle before it signals its
        // own idle, so testing readIdle first in the other branch cannot miss that hand-over.
        const win32::HANDLE idle[2] = {readIdle->Get(), inflateIdle->Get()};
        win32::WaitForMultipleObjects(2, idle, win32::TRUE, win32::INFINITE);
    } else if (!readIdle->IsSet() || !inflateIdle->IsSet()) {
        return false;
    }
    zuno::CDX9CriticalSectionLock guard(lock);
    bool anyFailed = false;
    for (int i = 0; i < requestCount; ++i) {
        S_FILE_READ_REQUEST& request = requests[i];
        // Still set when the stored bytes could not be read, because Inflate, which normally frees
        // it, did not get the request.
        if (request.temporary != nullptr) {
            request.temporaryAllocator->Free(request.temporary);
            request.temporary = nullptr;
        }
        if ((request.flags & kRequestDone) == 0) {
            // Keeps the first failure in table order. The read thread stops at a request it cannot
            // read, so those behind it failed just by not being reached.
            if (!anyFailed) {
                lastFailure = S_FILE_READ_FAILURE{request.fileId, request.position, request.error};
            }
            if (request.allocator != nullptr && request.destination != nullptr) {
                request.allocator->Free(request.destination);
            }
            request.destination = nullptr;
            anyFailed = true;
        }
    }
    requestCount = 0;
    if (failed != nullptr) *failed = anyFailed;
    return true;
}

// Comparing with 0 and exchanging for 0 reads the value atomically without changing it; the cast
// is there because the call takes a non-const pointer. It covers the read thread's pass and not
// the inflater's work.
bool CFileReadManager::IsBusy() const {
    return win32::InterlockedCompareExchange(const_cast<volatile win32::LONG*>(&busy), 0, 0) != 0;
}

// Answers without blocking, so a lock held by another thread counts as pending reads.
bool CFileReadManager::HasPendingReads() const {
    // Unlike CollectReads without waiting, this retires nothing: a batch still being queued survives it.
    if (win32::TryEnterCriticalSection(lock->Get()) == 0) return true;
    const bool pending = requestCount != 0 || !readIdle->IsSet() || !inflateIdle->IsSet();
    lock->Leave();
    return pending;
}

// Gives 1 when the request was read, or just queued while runAtOnce is off; 0 when it was not
// queued; -1 when the read failed. The last two differ in ownership: after -1 CollectReads has
// already freed the buffer to the request's allocator, after 0 it is still the caller's.
template <typename QueueOne>
int CFileReadManager::RunOneRequest(QueueOne queueOne) {
    // Held to the end, so that callers on the main, loader and background threads take turns with the
    // request table.
    zuno::CDX9CriticalSectionLock guard(lock);
    // Waits for both threads and empties the table before queuing. This and the queue functions
    // enter the lock again, which a critical section allows the thread that holds it.
    CollectReads(nullptr, true);
    if (!queueOne()) return 0;
    if (!runAtOnce) return 1;
    readIdle->Reset();
    readWake->Set();
    bool failed = false;
    CollectReads(&failed, true);
    return failed ? -1 : 1;
}

namespace {

// Large files go to page boundaries: the kernel copies page-cache data markedly faster into a destination
// at the same page offset, and a page of slack is small beside such a file.
constexpr std::int32_t kPageAlignedFrom = 1 << 20;

// The padded size decides: 1,048,576 bytes go to a 4,096-byte boundary, while 1,046,528, one block
// less, go to a 16-byte one.
std::int32_t BufferAlignment(std::int32_t size) {
    return size >= kPageAlignedFrom ? 4096 : 16;
}

}  // namespace

// Loads a whole file and inflates it if it is stored compressed, blocking until it is there. The
// caller owns the buffer, which is padded to whole blocks; sizeOut receives the size without the
// padding and is written on success alone.
void* LoadFileById(std::uint32_t fileId, zuno::IMemoryAllocator* allocator, std::uint32_t* sizeOut,
                   zuno::IMemoryAllocator* temporaryAllocator) {
    // Runs on the calling thread before any check, so it is called even for a load that then
    // fails.
    if (const FileReadForegroundHook hook = g_foregroundHook.load()) hook();
    CFileReadManager* manager = g_fileReadManager;
    if (manager == nullptr || allocator == nullptr) return nullptr;
    int archive = 0;
    CFileReadManager::SEntry entry{};
    if (!manager->FindEntry(fileId, &archive, &entry)) return nullptr;
    const bool compressed = entry.unpackedSize != 0;
    // The buffer must hold the inflated bytes. An entry with 3,000 stored and 5,000 unpacked bytes
    // gets a buffer of 6,144 and reports 5,000; the 3,000 stored bytes go to a temporary buffer.
    const std::uint32_t size = compressed ? entry.unpackedSize : entry.storedSize;
    std::int32_t padded = 0;
    if (size == 0 || !PadToBlocks(size, &padded)) return nullptr;
    void* buffer = allocator->AllocateAligned(padded, BufferAlignment(padded), &kGameAllocInfo);
    if (buffer == nullptr) return nullptr;
    const int result = manager->RunOneRequest([&] {
        return manager->QueueRead(fileId, buffer, 0, size, allocator, temporaryAllocator, compressed);
    });
    // Freed here just for a request that was not queued; after a failed read CollectReads has done
    // it, and a second free would corrupt the allocator.
    if (result == 0) allocator->Free(buffer);
    if (result <= 0) return nullptr;
    if (sizeOut != nullptr) *sizeOut = size;
    return buffer;
}

bool ReadFileRangeById(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size) {
    if (const FileReadForegroundHook hook = g_foregroundHook.load()) hook();
    CFileReadManager* manager = g_fileReadManager;
    if (manager == nullptr || buffer == nullptr) return false;
    int archive = 0;
    CFileReadManager::SEntry entry{};
    // Compressed entries are refused because an offset into the stored bytes does not correspond
    // to a position in the inflated file.
    if (!manager->FindEntry(fileId, &archive, &entry) || entry.unpackedSize != 0) return false;
    // The first test keeps the subtraction from wrapping. With 100 stored bytes and offset 90, a
    // size of 10 passes and 11 does not.
    if (offset > entry.storedSize || size > entry.storedSize - offset) return false;
    if (size == 0) return true;
    // No allocator is named, so the caller's buffer is not freed when the read fails.
    return manager->RunOneRequest(
               [&] { return manager->QueueRead(fileId, buffer, offset, size, nullptr, nullptr, false); }) > 0;
}

// Blocks until the data is in the buffer. For a compressed name, size counts inflated bytes, since
// Inflate succeeds only when that many come out.
bool CFileReadManager::LoadLooseFile(const char* path, void* buffer, std::uint64_t offset, std::uint64_t size,
                                     zuno::IMemoryAllocator* allocator) {
    if (path == nullptr) return false;
    const bool compressed = IsCompressedName(path);
    return RunOneRequest([&] { return QueueLooseRead(path, buffer, offset, size, allocator, compressed); }) >
           0;
}

// The size on disk, which for a compressed file is that of its stored image. 0 means an empty file
// as well as one that does not open.
std::uint64_t GetLooseFileSize(const char* path) {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    zuno::CFileSystem* fileSystem = system != nullptr ? system->GetFileSystem() : nullptr;
    if (fileSystem == nullptr || path == nullptr) return 0;
    std::uint64_t handle = 0;
    if (fileSystem->Open(path, zuno::kFileAccessRead, zuno::kFileDefaultPriority, &handle, false) != 0) {
        return 0;
    }
    const std::uint64_t size = fileSystem->GetSize(handle);
    fileSystem->Close(&handle);
    return size;
}

// ---- the read thread -----------------------------------------------------------------------------------

std::uint32_t CFileReadManager::ReadLoop(CNamedThread* /*thread*/, void* context) {
    auto* manager = static_cast<CFileReadManager*>(context);
    for (;;) {
        // Signalled at the top of each round, which also tells Start that the thread is up.
        // Whoever wakes the thread has cleared the event beforehand.
        manager->readIdle->Set();
        win32::WaitForSingleObject(manager->readWake->Get(), win32::INFINITE);
        if (manager->IsStopping()) return 0;
        win32::InterlockedExchange(&manager->busy, 1);
        int index = 0;
        // The first request that fails ends the pass, with index left pointing at it. Whether a
        // compressed one inflates is known later and does not stop the pass.
        for (; index < manager->requestCount && !manager->IsStopping(); ++index) {
            S_FILE_READ_REQUEST& request = manager->requests[index];
            if ((request.flags & kRequestCompressed) != 0) {
                // Its done bit comes from the inflater.
                if (!manager->compressedReads || !manager->ReadCompressed(request)) break;
            } else {
                if (!manager->ReadPlain(request)) break;
                request.flags |= kRequestDone;
            }
        }
        // Requests without the done bit count as failed in CollectReads, so the one that failed
        // and those not reached are all reported.
        for (; index < manager->requestCount; ++index) manager->requests[index].flags &= ~kRequestDone;
        win32::InterlockedExchange(&manager->busy, 0);
    }
}

bool CFileReadManager::OpenLoose(S_FILE_READ_REQUEST& request, std::uint64_t* handle) {
    const std::int32_t code =
        fileSystem->Open(request.path, zuno::kFileAccessRead, zuno::kFileDefaultPriority, handle, false);
    if (code != 0) request.error = code;
    return code == 0;
}

bool CFileReadManager::ReadPlain(S_FILE_READ_REQUEST& request) {
    std::uint64_t handle = request.fileHandle;
    const bool loose = (request.flags & kRequestLooseFile) != 0;
    if (loose && !OpenLoose(request, &handle)) return false;
    const bool read =
        SeekAndRead(handle, request.position, request.destination, request.size, &request.error);
    // Closed whether or not the read worked; an archive handle stays open for the next request.
    if (loose) fileSystem->Close(&handle);
    return read;
}

// Reads the complete stored image into a temporary buffer and passes it to the inflater. True
// means that it was handed over, not that it inflated.
bool CFileReadManager::ReadCompressed(S_FILE_READ_REQUEST& request) {
    std::uint64_t handle = request.fileHandle;
    const bool loose = (request.flags & kRequestLooseFile) != 0;
    if (loose) {
        if (!OpenLoose(request, &handle)) return false;
        // A loose file has no archive entry to give its stored size, so that is taken from the
        // open file.
        request.storedSize = fileSystem->GetSize(handle);
    }
    std::int32_t padded = 0;
    bool read = PadToBlocks(request.storedSize, &padded) && request.temporaryAllocator != nullptr;
    if (read) {
        request.temporary = request.temporaryAllocator->AllocateAligned(padded, 16, &kGameAllocInfo);
        read = request.temporary != nullptr &&
               SeekAndRead(handle, request.position, request.temporary, request.storedSize, &request.error);
    }
    if (loose) fileSystem->Close(&handle);
    if (!read) return false;
    // The inflater takes one request per wake, so the previous one must be finished before the
    // next is marked. The stored bytes are already in memory at this point, so reading this image
    // overlapped with inflating the one before it.
    win32::WaitForSingleObject(inflateIdle->Get(), win32::INFINITE);
    request.flags |= kRequestWaitingForInflate;
    // Must come before the wake. A reset after it could wipe out the idle signal of an inflater
    // that had already finished, and everyone waiting for it would hang.
    inflateIdle->Reset();
    inflateWake->Set();
    return true;
}

// Each file operation is started and then waited for; the first error goes to error and ends the
// sequence.
bool CFileReadManager::SeekAndRead(std::uint64_t handle, std::uint64_t position, void* buffer,
                                   std::uint64_t size, std::int32_t* error) {
    std::int32_t code = fileSystem->Seek(handle, static_cast<std::int64_t>(position), 0, nullptr);
    if (code != 0) {
        *error = code;
        return false;
    }
    if (!WaitFileOperation(handle, error)) return false;
    std::uint64_t count = 0;
    code = fileSystem->Read(handle, buffer, size, &count, true);
    if (code != 0) {
        *error = code;
        return false;
    }
    if (!WaitFileOperation(handle, error)) return false;
    // The file system stops a read at the end of the file: an entry that the archive does not hold in
    // full fails rather than leaving the rest of its buffer unread.
    if (count != size) {
        *error = zuno::kFileErrorShortRead;
        return false;
    }
    return true;
}

// Waits for the operation running on the handle and turns its final state into success or an error
// code. This is also where an abort takes effect.
bool CFileReadManager::WaitFileOperation(std::uint64_t handle, std::int32_t* error) {
    if (handle == kNoFileHandle) return true;
    // Published for RequestAbort, which cancels the operation this thread sleeps on; an abort asked for
    // before that finds the event set here instead.
    abortLock->Enter();
    runningHandle = handle;
    abortLock->Leave();
    std::int32_t state = zuno::kFileStateIdle;
    // With an abort already requested there is no point in sleeping; the cancel below deals with
    // the operation.
    std::int32_t code = abortEvent->IsSet() ? 0 : fileSystem->Wait(handle, &state);
    abortLock->Enter();
    // Withdrawn as soon as the wait is over, so that a later RequestAbort does not cancel on a
    // handle that nobody is waiting for.
    runningHandle = 0;
    abortLock->Leave();

    if (abortEvent->IsSet()) {
        const std::int32_t cancel = fileSystem->Cancel(handle);
        if (cancel == 0 || cancel == zuno::kFileErrorNothingToCancel) {
            // The abort is used up by the operation it stopped, so the next read starts normally.
            abortEvent->Reset();
            // The cancel leaves the handle failed; an archive stays usable for the reads after the reset.
            fileSystem->ClearError(handle);
            *error = zuno::kFileErrorCancelled;
            return false;
        }
        // The cancel was not accepted, so the operation's real outcome is waited for. The abort
        // event stays set for the operation after it.
        code = fileSystem->Wait(handle, &state);
    }
    if (code != 0) {
        *error = code;
        return false;
    }
    if (state == zuno::kFileStateFailed) {
        *error = zuno::kFileErrorFailed;
        if (g_quitHook != nullptr) g_quitHook();
        return false;
    }
    // An open handle is the one state that counts as success.
    if (state != zuno::kFileStateOpen) {
        *error = zuno::kFileErrorFailed;
        return false;
    }
    return true;
}

void CFileReadManager::RequestAbort() {
    // Set before the handle is looked at. A waiter that has published its handle is cancelled
    // below, and one that publishes it later finds the event set, so the abort is not lost between
    // the two.
    abortEvent->Set();
    abortLock->Enter();
    if (runningHandle != 0) fileSystem->Cancel(runningHandle);
    abortLock->Leave();
}

bool CFileReadManager::IsAbortRequested() const {
    return abortEvent->IsSet();
}

// An abort requested while nothing is being read stays set and would cancel the next operation;
// this withdraws it.
void CFileReadManager::ClearAbort() {
    abortEvent->Reset();
}

bool CFileReadManager::IsStopping() const {
    return win32::InterlockedCompareExchange(const_cast<volatile win32::LONG*>(&stopping), 0, 0) != 0;
}

// ---- the inflating thread ------------------------------------------------------------------------------

std::uint32_t CFileReadManager::InflateLoop(CNamedThread* /*thread*/, void* context) {
    auto* manager = static_cast<CFileReadManager*>(context);
    for (;;) {
        manager->inflateIdle->Set();
        win32::WaitForSingleObject(manager->inflateWake->Get(), win32::INFINITE);
        if (manager->IsStopping()) return 0;
        // At most one request carries the waiting flag, since ReadCompressed waits for this thread
        // to be idle before it marks another.
        for (int i = 0; i < manager->requestCount && !manager->IsStopping(); ++i) {
            S_FILE_READ_REQUEST& request = manager->requests[i];
            if ((request.flags & kRequestWaitingForInflate) != 0) {
                manager->Inflate(request);
                break;
            }
        }
    }
}

// Leaves the request either done or with an error, and in both cases without its waiting flag and
// temporary buffer.
void CFileReadManager::Inflate(S_FILE_READ_REQUEST& request) {
    if (request.temporary != nullptr) {
        CDecompressInputStream stream;
        // The work memory comes from the request's allocator, or from the engine system's when the
        // request names none.
        if (stream.Open(request.allocator)) {
            zuno::CByteArrayInputStream stored;
            const std::uint64_t storedSize = request.storedSize;
            // The chunk chain starts behind the lead bytes. An image no longer than the lead
            // becomes an empty source, so the subtraction cannot wrap.
            stored.SetData(static_cast<const std::uint8_t*>(request.temporary) + kCompressedLeadBytes,
                           storedSize > kCompressedLeadBytes
                               ? static_cast<std::uint32_t>(storedSize - kCompressedLeadBytes)
                               : 0);
            // The stream counts in 32 bits, so a larger request fails here and is not cut down to
            // its low half.
            if ((request.size >> 32) == 0 && stream.Attach(&stored)) {
                const auto size = static_cast<std::uint32_t>(request.size);
                if (stream.Read(request.destination, 0, size) == size) request.flags |= kRequestDone;
            }
            // Detaches the source while it still exists: stored is destroyed before stream, whose
            // destructor would otherwise call Close on a dead object.
            stream.Close();
        }
    }
    if ((request.flags & kRequestDone) == 0) request.error = zuno::kFileErrorFailed;
    request.flags &= ~kRequestWaitingForInflate;
    // Freed now and not at collection, so a long batch does not hold all its stored images at
    // once. Clearing the pointer keeps CollectReads from freeing it again.
    if (request.temporary != nullptr) request.temporaryAllocator->Free(request.temporary);
    request.temporary = nullptr;
}
