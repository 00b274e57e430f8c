// The engine's file layer: mount names such as "DATA:" over native folders, 64-bit file handles, and
// every native open, read and close run on a worker thread per kind of storage device (file_device.h),
// so that callers either wait for a result or poll it. The engine system object creates the one file
// system from its creation description and shuts it down when it is destroyed.
//
// Every operation answers 0 or one of the kFileError codes below unless it says otherwise; all of them
// may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_sync.h"

namespace zuno {

struct S_SYSTEM_DESC;
struct S_FILE_ENTRY;
struct S_FILE_MOUNT;
struct S_OPEN_FILE;
class CFileDevice;

inline constexpr std::int32_t kFileErrorInvalidArgument = -1;
inline constexpr std::int32_t kFileErrorSystemHasFileSystem = -2;
inline constexpr std::int32_t kFileErrorAlreadyRunning = -3;
inline constexpr std::int32_t kFileErrorNoMountEntry = -4;
inline constexpr std::int32_t kFileErrorNoFreeRecord = -5;
inline constexpr std::int32_t kFileErrorBadPath = -6;
inline constexpr std::int32_t kFileErrorMountExists = -7;
inline constexpr std::int32_t kFileErrorBusy = -8;
inline constexpr std::int32_t kFileErrorNothingToCancel = -9;
inline constexpr std::int32_t kFileErrorNoDevice = -10;
inline constexpr std::int32_t kFileErrorAlreadyOpen = -11;
inline constexpr std::int32_t kFileErrorNotRunning = -12;
inline constexpr std::int32_t kFileErrorFailed = -14;
inline constexpr std::int32_t kFileErrorPathTooLong = -15;
inline constexpr std::int32_t kFileErrorBadHandle = -16;
inline constexpr std::int32_t kFileErrorThreadFailed = -17;
inline constexpr std::int32_t kFileErrorWrongKind = -18;
inline constexpr std::int32_t kFileErrorNotOpen = -19;
inline constexpr std::int32_t kFileErrorCancelled = -20;
inline constexpr std::int32_t kFileErrorShortRead = -21;
inline constexpr std::int32_t kFileErrorNotReadable = -22;
inline constexpr std::int32_t kFileErrorNotWritable = -23;
inline constexpr std::int32_t kFileErrorNoMoreFiles = -24;
inline constexpr std::int32_t kFileErrorNative = -28;
inline constexpr std::int32_t kFileErrorExists = -34;

// States of an open file, as GetState and Wait report them.
inline constexpr std::int32_t kFileStateIdle = 0;
inline constexpr std::int32_t kFileStateOpen = 1;
inline constexpr std::int32_t kFileStateOpening = 2;
inline constexpr std::int32_t kFileStateClosing = 3;
inline constexpr std::int32_t kFileStateReading = 4;
inline constexpr std::int32_t kFileStateCancelling = 7;
inline constexpr std::int32_t kFileStateFailed = 8;

// Open flags. The game opens everything with kFileAccessRead at priority 2.
inline constexpr std::uint32_t kFileAccessRead = 0x1;
inline constexpr std::uint32_t kFileAccessWrite = 0x2;
inline constexpr std::uint32_t kFileAccessMask = 0x3;
inline constexpr std::uint32_t kFileCreate = 0x4;        // with write access: create (truncating)
inline constexpr std::uint32_t kFileKeepExisting = 0x8;  // with kFileCreate: open or create
inline constexpr std::uint32_t kFileNativeOnly = 0x1000;
inline constexpr std::uint32_t kFileMountsOnly = 0x2000;  // a path that the mounts refuse fails there

inline constexpr std::int32_t kFileDefaultPriority = 2;
inline constexpr std::int32_t kFilePriorityCount = 8;
// Paths inside a mount, sources and current directories hold at most this many characters and a NUL.
inline constexpr std::int32_t kFileMaxPath = 1023;
inline constexpr std::int32_t kFileMaxMountName = 255;

// Media codes of a file's device.
inline constexpr std::int32_t kFileMediaDisc = 4;
inline constexpr std::int32_t kFileMediaHdd = 2;
inline constexpr std::int32_t kFileMediaNetwork = 0;

// A native file time in local time.
struct S_FILE_TIME {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint8_t zero;
};
static_assert(sizeof(S_FILE_TIME) == 8);

struct S_FILE_INFO {
    std::int32_t type;       // always 1: a file
    std::int32_t mediaCode;  // kFileMedia...
    std::uint64_t size;      // the handle's size
    S_FILE_TIME creationTime;
    S_FILE_TIME lastWriteTime;
    S_FILE_TIME lastAccessTime;
    char name[1024];  // the mount's name and the path inside it; empty for a view
};

class CFileSystem {
public:
    // Bytes of the block that Create lays the file system out in, without the 192 bytes of slack that
    // the system object adds for alignment.
    static std::int32_t GetMemorySize(const S_SYSTEM_DESC* description);
    // Places the file system at the memory's first 64-byte boundary and starts it: its records, mount
    // entries and device threads. The memory must hold GetMemorySize + 192 bytes and outlive Shutdown.
    static std::int32_t Create(CFileSystem** out, const S_SYSTEM_DESC* description, void* memory,
                               std::int32_t memorySize);
    // Closes every file, stops and joins every device thread and frees the mounts; the memory block
    // goes back to its owner afterwards.
    std::int32_t Shutdown();

    bool IsRunning() const { return state == 1; }
    // The block the file system was created in, which its creator frees after Shutdown.
    void* GetMemoryBlock() const { return memoryBlock; }

    // Binds a free mount entry: name "DATA:" (drive form) or "/data" (slash form) stands for the native
    // folder source ("C:\title\bin"). The first drive-form mount becomes the default mount.
    std::int32_t Mount(const char* source, const char* name);
    // Sets the current directory of the mount the path names, and makes that mount the default.
    std::int32_t SetCurrentDirectory(const char* path);
    // Turns a path into its mount (null when the path names none) and the '/'-separated path inside it;
    // outPath holds kFileMaxPath characters and a NUL.
    std::int32_t ResolvePath(const char* path, S_FILE_MOUNT** outMount, char* outPath);

    // Opens a file for the kFileAccess.. of flags at a device priority 0-7. With noWait the call answers
    // at once and the open completes later (Wait, GetState); a failed open then leaves the handle in
    // state 8 until Close.
    std::int32_t Open(const char* path, std::uint32_t flags, std::int32_t priority, std::uint64_t* outHandle,
                      bool noWait);
    // A read-only handle on bytes offset .. offset + size of an open file (or of another view), open at
    // once; it keeps the native file open after the parent closes.
    std::int32_t OpenView(std::uint64_t handle, std::uint64_t offset, std::uint64_t size, std::uint32_t flags,
                          std::int32_t priority, std::uint64_t* outHandle);
    // Closes and waits; *handle becomes 0. A handle with a request outstanding answers kFileErrorBusy.
    std::int32_t Close(std::uint64_t* handle);
    // Cancels whatever is outstanding, then closes.
    std::int32_t ForceClose(std::uint64_t handle);

    // Reads at the current position; size is clamped to the end, and outCount (may be null) receives the
    // clamped size. With noWait the buffer must live until the handle's request is done (Wait, GetState).
    std::int32_t Read(std::uint64_t handle, void* buffer, std::uint64_t size, std::uint64_t* outCount,
                      bool noWait);
    // Read from the given position, always waiting.
    std::int32_t ReadAt(std::uint64_t handle, std::uint64_t position, void* buffer, std::uint64_t size,
                        std::uint64_t* outCount);
    // Origin 0 from the start, 1 from the current position, 2 from the end; the result is kept within
    // 0 .. size. outPosition may be null.
    std::int32_t Seek(std::uint64_t handle, std::int64_t offset, std::int32_t origin,
                      std::uint64_t* outPosition);
    // The position, counting a queued read as done; 0 for a bad handle.
    std::uint64_t Tell(std::uint64_t handle);
    // 0 for a bad handle.
    std::uint64_t GetSize(std::uint64_t handle);
    std::int32_t GetFileInfo(std::uint64_t handle, S_FILE_INFO* info);

    // Waits until the handle has nothing outstanding and reports its state.
    std::int32_t Wait(std::uint64_t handle, std::int32_t* outState);
    // Asks the device to drop the outstanding request (a read stops after its current chunk) and waits;
    // the handle is then failed with kFileErrorCancelled until ClearError.
    std::int32_t Cancel(std::uint64_t handle);
    // The handle's state; 0 for a bad handle, -1 when the file system is not running.
    std::int32_t GetState(std::uint64_t handle);
    // A failed handle becomes open and idle.
    std::int32_t ClearError(std::uint64_t handle);
    // 2 for a bad handle or a stopped file system.
    std::int32_t GetPriority(std::uint64_t handle);
    // A queued request moves to its new queue on the device's next pass.
    std::int32_t SetPriority(std::uint64_t handle, std::int32_t priority);

private:
    class CHandleCall;

    CFileSystem() = default;
    std::int32_t Initialize(const S_SYSTEM_DESC& description);
    // Frees what Initialize set up, whether it finished or not.
    void TearDown();

    S_OPEN_FILE* DecodeHandle(std::uint64_t handle);
    std::uint64_t MakeHandle(std::int32_t recordIndex);
    S_OPEN_FILE* FindFreeRecord();
    S_FILE_ENTRY* FindFreeEntry();
    std::int32_t AttachRecord(S_OPEN_FILE* record, S_FILE_MOUNT* mount);
    std::int32_t SubmitOpen(S_OPEN_FILE* record);
    // Queues a read (0), completes an empty one at once (1), or answers an error code.
    std::int32_t StartRead(S_OPEN_FILE* record, std::uint64_t position, void* buffer, std::uint64_t size,
                           std::uint64_t* outCount);
    // Waits for the record's done event with the file-system lock left.
    void WaitDone(S_OPEN_FILE* record);
    // Waits for a request of the handle's record and answers its outcome (0, its error, or failed).
    std::int32_t WaitRequest(S_OPEN_FILE* record, std::uint64_t handle);
    std::int32_t CloseRecord(S_OPEN_FILE* record, std::uint64_t handle);
    // Detaches the record from its mount and entry (closing the native file of a last user) and frees it.
    void ReleaseRecord(S_OPEN_FILE* record);
    void ReleaseEntry(S_FILE_ENTRY* entry);
    std::int32_t ResolveNativePath(const char* path, S_FILE_MOUNT** outMount, char* outPath);
    static std::int32_t CombinePath(const char* base, const char* relative, char* out);
    // Drive-form names compare ignoring case.
    S_FILE_MOUNT* FindActiveMount(const char* name, std::size_t nameLength);

    // Field order keeps the object inside the 128 bytes in front of its file entries.
    std::int32_t state = 0;
    std::int32_t entryCount = 0;
    std::int32_t recordCount = 0;
    std::int32_t mountCount = 0;
    S_FILE_ENTRY* entries = nullptr;
    S_OPEN_FILE* records = nullptr;
    S_FILE_MOUNT* mounts = nullptr;
    S_FILE_MOUNT* freeMounts = nullptr;
    S_FILE_MOUNT* activeMounts = nullptr;
    CFileDevice* devices[3] = {};
    bool slashNames = false;
    bool nativePathsAllowed = false;
    S_FILE_MOUNT* defaultMount = nullptr;
    void* memoryBlock = nullptr;
    // Taken first by every operation and left only while waiting for a device; record, entry and mount
    // locks come after it, device locks last.
    win32::CRITICAL_SECTION lock{};
    // The low five bits of the next handle (1-31).
    std::uint32_t handleCounter = 1;
};

}  // namespace zuno
