// One kind of storage device of the file system (optical drives, local disks, network) and its worker
// thread. The worker keeps eight request queues, one per priority, and serves one step per pass: an
// open, a close, or one chunk of a read. Chunks are larger when a read continues where the device last
// stopped, and a read that has had its burst of chunks gives way to the next one of its priority.
#pragma once

#include <cstdint>

#include "engine/core/file_system_local.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

inline constexpr std::int32_t kFileDeviceDisc = 0;
inline constexpr std::int32_t kFileDeviceHdd = 1;
inline constexpr std::int32_t kFileDeviceNetwork = 2;

class CFileDevice {
public:
    // Builds the device and its own mount entry (for files opened by native path); Start runs it.
    explicit CFileDevice(std::int32_t kind);
    ~CFileDevice();
    CFileDevice(const CFileDevice&) = delete;
    CFileDevice& operator=(const CFileDevice&) = delete;

    // Starts the worker at a Win32 priority of -2 to 2.
    std::int32_t Start(std::int32_t priority);
    // Stops and joins the worker; kFileErrorBusy while requests are queued.
    std::int32_t Stop();
    // Queues a record whose state the caller has set (opening, closing or reading); false when the
    // device is not running or the priority is not 0-7. The caller holds no record lock.
    bool Enqueue(S_OPEN_FILE* record);

    std::int32_t GetKind() const { return kind; }
    bool IsWritable() const { return writable; }
    S_FILE_MOUNT* GetOwnMount() { return &ownMount; }

private:
    // The worker thread's routine and loop; what follows runs on the worker thread (Append also for
    // Enqueue), with the device lock held except during native calls.
    static win32::DWORD ThreadRoutine(void* device);
    void ServiceLoop();
    // Moves the requests whose priority changed to the tail of their new queue.
    void Refile();
    // Serves the head of the highest non-empty queue; false when every queue is empty.
    bool ServeOneStep();
    void Append(S_OPEN_FILE* record, std::int32_t queue);
    void Unlink(S_OPEN_FILE* record, std::int32_t queue);
    // Takes the request out of its queue, sets its outcome and its done event.
    void Complete(S_OPEN_FILE* record, std::int32_t queue, std::int32_t state, std::int32_t errorCode);
    void ServeReadChunk(S_OPEN_FILE* record, std::int32_t queue, std::uint64_t handle);
    // Bytes still pending after one chunk of at most limit bytes, 0 when done, or an error code.
    std::int64_t ReadChunk(S_OPEN_FILE* record, std::uint64_t limit);
    std::int32_t OpenNative(S_OPEN_FILE* record);
    // Closes the native file when the record is its last user.
    void CloseNative(S_OPEN_FILE* record);

    std::int32_t kind;
    S_FILE_MOUNT ownMount{};
    bool running = false;
    std::uint64_t firstReadChunk = 0;
    std::uint64_t nextReadChunk = 0;
    bool writable = false;
    std::int32_t readBurstLimit = 0;
    // Where the worker last stopped, so that a read picking up there gets the next-chunk size.
    std::uint64_t lastHandle = 0;
    std::int32_t burstCount = 0;
    std::uint64_t lastEndPosition = 0;
    win32::HANDLE thread = nullptr;
    win32::HANDLE wakeEvent = nullptr;  // auto reset
    S_OPEN_FILE* queues[kFilePriorityCount] = {};
    S_OPEN_FILE* queueTails[kFilePriorityCount] = {};
    // Guards the queues and the continuation memory; left during every native call. The worker takes
    // it before a record or entry lock; callers never hold a record lock while taking it.
    win32::CRITICAL_SECTION lock{};
};

}  // namespace zuno
