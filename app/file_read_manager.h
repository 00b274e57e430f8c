// Every read of game content: archive entries by file id from the four archives under
// "LINKDATA_DX9/", and loose files by path, both relative to the mount "DATA:" over the working folder.
// Reads are queued as requests and run on the thread "FileRead"; compressed data goes on to the thread
// "DecompFileRead", which inflates it while the read thread reads ahead.
#pragma once

#include <cstdint>
#include <string>

#include "app/archive_format.h"
#include "platform/win32/win32_types.h"

namespace zuno {
class CDX9CriticalSection;
class CFileSystem;
class IMemoryAllocator;
}  // namespace zuno
class CEventHolder;
class CNamedThread;

// One queued read; it lives from the queue call to the next retirement.
struct S_FILE_READ_REQUEST {
    std::uint64_t position;  // in the file: the entry's first byte + offset, or the offset of a loose file
    std::uint64_t offset;
    std::uint64_t size;        // bytes to deliver: the unpacked size for compressed data
    std::uint64_t fileHandle;  // the archive's; kNoFileHandle for a loose file, which the read opens
    void* destination;
    void* temporary;  // the stored bytes of compressed data, while they are held
    zuno::IMemoryAllocator* temporaryAllocator;
    const char* path;
    std::int32_t fileId;  // -1 for a loose file
    // Receives the destination back when the request fails; the inflater's memory comes from it too.
    zuno::IMemoryAllocator* allocator;
    std::uint64_t storedSize;  // of compressed data, known once its stored bytes are read
    std::int32_t error;        // why it failed: a file system code
    std::uint8_t flags;        // kRequest...
};

// The first failed request of the last retired batch (or the failed archive at start), for tests and
// the debugger.
struct S_FILE_READ_FAILURE {
    std::int32_t fileId;  // -1 for a loose file or an archive
    std::uint64_t position;
    // The file system's code: kFileErrorShortRead when the file holds fewer bytes than asked,
    // kFileErrorFailed when the file failed or its data did not inflate, kFileErrorCancelled on abort.
    std::int32_t code;
};

// The whole archive entry in a buffer from the allocator (tag 43, aligned to 16, padded to a multiple of
// 2,048 bytes), inflated when it is compressed; sizeOut (may be null) receives its exact size. Null for an
// empty entry, an id above 17402, or a failed read. Any thread may call it.
void* LoadFileById(std::uint32_t fileId, zuno::IMemoryAllocator* allocator, std::uint32_t* sizeOut = nullptr,
                   zuno::IMemoryAllocator* temporaryAllocator = nullptr);
// size bytes at offset of a plain (not compressed) archive entry into the caller's buffer, which stays the
// caller's; run at once and waited for as LoadFileById's read is. False for a compressed or unknown entry,
// a range past the entry's end, or a failed read.
bool ReadFileRangeById(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size);

// Called on the thread that waited for a file operation when the file system reports the file failed
// (state 8): the application sets its quit flag, exit code 1 and reset request. Installed before the
// manager is created.
using FileReadQuitHook = void (*)();
void SetFileReadQuitHook(FileReadQuitHook hook);

// Called at the start of every LoadFileById, on the reading thread: the background-read manager installs
// it while it runs, so that the foreground reads of a reset do not wait behind background jobs. Null
// removes it.
using FileReadForegroundHook = void (*)();
void SetFileReadForegroundHook(FileReadForegroundHook hook);

class CFileReadManager {
public:
    static constexpr int kMaxRequests = 128;
    static constexpr std::uint64_t kNoFileHandle = ~std::uint64_t{0};

    static constexpr std::uint8_t kRequestDone = 0x1;
    static constexpr std::uint8_t kRequestWaitingForInflate = 0x2;
    static constexpr std::uint8_t kRequestCompressed = 0x4;
    static constexpr std::uint8_t kRequestLooseFile = 0x8;

    // Sizes of an archive entry; 0 (and not compressed) for an id above 17402.
    std::uint32_t GetStoredSize(std::uint32_t fileId) const;
    std::uint32_t GetUnpackedSize(std::uint32_t fileId) const;
    bool IsCompressed(std::uint32_t fileId) const;

    // Reads size bytes from offset of a loose file into the caller's buffer, inflating a name that ends
    // in ".ZL_" (in any case); true on success. On failure the buffer goes back to the allocator when
    // one is given.
    bool LoadLooseFile(const char* path, void* buffer, std::uint64_t offset, std::uint64_t size,
                       zuno::IMemoryAllocator* allocator);

    // Batches: a caller clears run-at-once, queues reads, kicks them and collects them. A queue call
    // answers false when 128 requests are queued, and for an id above 17402. The buffer must hold size
    // bytes; the allocator (may be null) receives it back when the read fails; the temporary
    // allocator holds compressed data while it is read (null: the default allocator).
    bool QueueRead(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size,
                   zuno::IMemoryAllocator* allocator, zuno::IMemoryAllocator* temporaryAllocator,
                   bool compressed);
    bool QueueLooseRead(const char* path, void* buffer, std::uint64_t offset, std::uint64_t size,
                        zuno::IMemoryAllocator* allocator, bool compressed);
    // Sorts the queue by file position, starts the read thread and sets run-at-once.
    void Kick();
    // With wait: waits until both threads are idle; without: answers false while either is busy. Then
    // frees the temporary buffers, returns the destinations of failed requests to their allocators,
    // empties the queue and answers true; failed (may be null) tells whether any request failed.
    bool CollectReads(bool* failed, bool wait);

    // 1: every queue call of LoadFileById and LoadLooseFile runs at once and is waited for.
    void SetRunAtOnce(bool value) { runAtOnce = value; }
    bool IsRunAtOnce() const { return runAtOnce; }
    // True while the read thread works through a batch.
    bool IsBusy() const;
    // True while a request is queued, either thread works, or another caller is in the middle of a
    // request; never waits. Any thread may call it.
    bool HasPendingReads() const;
    int GetRequestCount() const { return requestCount; }
    const S_FILE_READ_REQUEST& GetRequest(int index) const { return requests[index]; }
    zuno::IMemoryAllocator* GetDefaultAllocator() const { return defaultAllocator; }
    // The application asks for it when a reset of the scene stack is due: the running file operation is
    // cancelled (this call waits for the device to drop it), or else the next one; the request then
    // fails. Any thread may call it.
    void RequestAbort();
    // Until the abort has cancelled an operation.
    bool IsAbortRequested() const;
    // The reset is over: an abort that found no operation to cancel no longer fails the next one.
    void ClearAbort();
    S_FILE_READ_FAILURE GetLastFailure() const { return lastFailure; }
    // What the archives show to be damaged, in one line with the archive's path, the file id and why:
    // a header cut short, an entry running past its archive's end, or else the file of the last failed
    // read. Empty when nothing shows.
    std::string DescribeDamage() const;

private:
    friend CFileReadManager* CreateFileReadManager(zuno::IMemoryAllocator* allocator);
    friend void ReleaseFileReadManager();
    friend void* LoadFileById(std::uint32_t fileId, zuno::IMemoryAllocator* allocator, std::uint32_t* sizeOut,
                              zuno::IMemoryAllocator* temporaryAllocator);
    friend bool ReadFileRangeById(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size);

    struct SArchive {
        std::uint8_t* header = nullptr;
        const std::uint8_t* entries = nullptr;
        std::uint64_t handle = kNoFileHandle;
    };
    struct SEntry {
        std::uint64_t blockIndex;
        std::uint32_t storedSize;
        std::uint32_t unpackedSize;
    };

    CFileReadManager() = default;
    bool Start();
    void Stop();
    bool OpenArchives();
    // Keeps why an archive could not be opened, for GetFileReadStartFailure.
    static void NoteOpenFailure(int archive, const char* why);
    // The entry of an id, or false for an id above 17402 or an archive that is not open.
    bool FindEntry(std::uint32_t fileId, int* archive, SEntry* entry) const;
    // One request of LoadFileById or LoadLooseFile, queued by the routine given and run at once when
    // run-at-once is set, all under the manager's lock: 1 done (or queued, without run-at-once), 0 not
    // queued, -1 failed (its buffer already went back to its allocator).
    template <typename QueueOne>
    int RunOneRequest(QueueOne queueOne);

    static std::uint32_t ReadLoop(CNamedThread* thread, void* manager);
    static std::uint32_t InflateLoop(CNamedThread* thread, void* manager);
    // Opens the request's loose file into *handle; on failure records the error and answers false.
    bool OpenLoose(S_FILE_READ_REQUEST& request, std::uint64_t* handle);
    bool ReadPlain(S_FILE_READ_REQUEST& request);
    bool ReadCompressed(S_FILE_READ_REQUEST& request);
    void Inflate(S_FILE_READ_REQUEST& request);
    // Seeks to the position and reads exactly size bytes, waiting for each step; error receives the
    // code of a failure.
    bool SeekAndRead(std::uint64_t handle, std::uint64_t position, void* buffer, std::uint64_t size,
                     std::int32_t* error);
    // Sleeps until the operation of the handle ends; false when it failed or an abort cancelled it. A
    // file that failed (state 8) ends the game through the quit hook.
    bool WaitFileOperation(std::uint64_t handle, std::int32_t* error);
    bool IsStopping() const;

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::CFileSystem* fileSystem = nullptr;
    SArchive archives[kArchiveCount];
    CNamedThread* readThread = nullptr;
    CEventHolder* readWake = nullptr;    // automatic reset
    CEventHolder* readIdle = nullptr;    // manual reset
    CEventHolder* abortEvent = nullptr;  // manual reset
    CNamedThread* inflateThread = nullptr;
    CEventHolder* inflateWake = nullptr;  // automatic reset
    CEventHolder* inflateIdle = nullptr;  // manual reset
    // Guards the request table against callers on other threads; a leaf: nothing else is taken under it
    // but the file system's and the allocators' own locks.
    zuno::CDX9CriticalSection* lock = nullptr;
    // Guards runningHandle; taken before the file system's lock (RequestAbort cancels under it).
    zuno::CDX9CriticalSection* abortLock = nullptr;
    // The handle whose operation a reading thread sleeps on, 0 when none.
    std::uint64_t runningHandle = 0;
    S_FILE_READ_REQUEST requests[kMaxRequests] = {};
    int requestCount = 0;
    zuno::IMemoryAllocator* defaultAllocator = nullptr;
    bool runAtOnce = true;
    bool compressedReads = false;
    volatile win32::LONG busy = 0;
    // Set once stopping begins; both threads end at their next look.
    volatile win32::LONG stopping = 0;
    S_FILE_READ_FAILURE lastFailure = {0, 0, 0};
};

// Creates and starts the one manager (tag 43 on the allocator): mounts the working folder as "DATA:",
// starts both threads and opens the four archives. The existing manager when there is one; null, with
// everything undone, when the start fails.
CFileReadManager* CreateFileReadManager(zuno::IMemoryAllocator* allocator);
// Why the last CreateFileReadManager failed, in one line: a missing "LINKDATA_DX9/", a missing, foreign
// or unreadable archive with its path, or a start step; empty after one that succeeded.
std::string GetFileReadStartFailure();
// The running manager, or null.
CFileReadManager* GetFileReadManager();
// Stops both threads, closes the archives and frees the manager.
void ReleaseFileReadManager();

// The size of a loose file, 0 when it cannot be opened.
std::uint64_t GetLooseFileSize(const char* path);
