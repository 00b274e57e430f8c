/*
 * Gives the game Win32 file calls on top of POSIX ones. A game path is resolved to a host path,
 * the call does its checks and its work there, and errno values are translated to Win32 error
 * codes. Opening a file or a search puts its state in a table keyed by the handle; later calls
 * look it up there and hold it by shared pointer while they run. Opens with data access are also
 * listed in a share table under device and inode, which opening, deleting and moving consult under
 * its lock. Test hooks can inject errors, delays and short reads.
 */
#include "platform/win32/win32_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_path.h"

namespace win32 {

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600;

// Translates errno for callers that have just seen a system call fail. EIO says nothing about
// direction, so the caller passes the code for it: a read fault, a write fault or the general
// failure.
DWORD ErrorFromErrno(int error, DWORD ioFailure) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EIO:
            return ioFailure;
        default:
            return ERROR_GEN_FAILURE;
    }
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return InvalidHandleValue();
}

// Turns Unix time into 100-nanosecond ticks since 1601 and splits them into two 32-bit halves. One
// second and 500 nanoseconds after the start of 1970 gives 11644473601 * 10000000 + 5 =
// 116444736010000005 ticks.
FILETIME ToFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
    const std::int64_t sinceEpoch = seconds + kEpochDifferenceSeconds;
    // Times before 1601 have no unsigned tick count and become zero; the cast would otherwise wrap
    // to a huge date.
    const ULONGLONG ticks = sinceEpoch < 0 ? 0
                                           : static_cast<ULONGLONG>(sinceEpoch) * kTicksPerSecond +
                                                 static_cast<ULONGLONG>(nanoseconds / 100);
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

ULONGLONG TicksOf(const FILETIME& time) {
    // The widening cast must come before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// ---- Test hooks ----

struct SHookTable {
    std::mutex lock;
    std::unordered_map<std::string, SFileHooksForTest> byHostPath;
};

SHookTable& Hooks() {
    static SHookTable table;
    return table;
}

// Lets file calls skip the hook table's lock when no test has set a hook. It is set and cleared
// under that lock, after the table has been changed.
std::atomic<bool> anyFileHooks{false};
std::atomic<UINT> driveTypeOverride{0};

bool FindHooks(const std::string& hostPath, SFileHooksForTest& out) {
    if (!anyFileHooks.load(std::memory_order_acquire)) return false;
    SHookTable& table = Hooks();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.byHostPath.find(hostPath);
    if (found == table.byHostPath.end()) return false;
    // A copy, so the caller can sleep and run the beforeRead callback without the table's lock.
    out = found->second;
    return true;
}

// ---- Sharing between the open handles of this process ----

struct SShareEntry {
    DWORD access;
    DWORD share;
};

struct SShareTable {
    std::mutex lock;
    // Keyed by device and inode, so two paths that lead to the same file meet in one list. The
    // pointers are not owned: each aims at the shareEntry inside an SOpenFile, whose destructor
    // takes it out.
    std::map<std::pair<dev_t, ino_t>, std::vector<const SShareEntry*>> byFile;
};

SShareTable& Shares() {
    static SShareTable table;
    return table;
}

// Windows' rule: each side's access must be allowed by the other side's share mode. Called with the
// share table's lock held.
bool ShareConflict(const std::vector<const SShareEntry*>& opens, DWORD access, DWORD share) {
    // With one handle open for reading that shares only reading, a second open for writing
    // conflicts by the second test, however generous its own share mode. A second open for reading
    // passes if it shares reading itself.
    for (const SShareEntry* open : opens) {
        if ((access & GENERIC_READ) && !(open->share & FILE_SHARE_READ)) return true;
        if ((access & GENERIC_WRITE) && !(open->share & FILE_SHARE_WRITE)) return true;
        if ((open->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
        if ((open->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    }
    return false;
}

// What a file handle owns. Calls in progress hold it by a shared pointer, so that a CloseHandle on
// another thread never closes the descriptor under them.
struct SOpenFile {
    int descriptor = -1;
    std::string hostPath;
    SShareEntry shareEntry{};
    // True only once shareEntry is in the share table; attributes-only opens are left out, and the
    // destructor then has nothing to remove.
    bool shareRegistered = false;
    std::pair<dev_t, ino_t> identity{};
    // Guards the file pointer; held across a transfer that uses it, as a synchronous handle does.
    std::mutex pointerLock;
    // The handle's own position. The descriptor's offset is not used, because transfers go through
    // pread and pwrite.
    ULONGLONG pointer = 0;

    SOpenFile() = default;
    SOpenFile(const SOpenFile&) = delete;
    SOpenFile& operator=(const SOpenFile&) = delete;

    ~SOpenFile() {
        // The entry leaves the table while the descriptor is still open. Until the close the inode
        // cannot be given to another file, so the identity still names this file when it is looked
        // up.
        if (shareRegistered) {
            SShareTable& table = Shares();
            std::lock_guard<std::mutex> guard(table.lock);
            auto found = table.byFile.find(identity);
            if (found != table.byFile.end()) {
                std::erase(found->second, &shareEntry);
                if (found->second.empty()) table.byFile.erase(found);
            }
        }
        if (descriptor >= 0) ::close(descriptor);
    }
};

struct SFindState {
    std::mutex lock;
    std::vector<WIN32_FIND_DATAA> entries;
    std::size_t next = 0;
};

// The kernel objects behind file and search handles. The tables map a live handle to its state;
// a handle that is not in the right table (an event, a stale pointer) is refused without being touched.
template <typename TState>
struct SStateTable {
    std::mutex lock;
    std::unordered_map<const CKernelObject*, std::shared_ptr<TState>> byHandle;
};

// One table for each state type, which is how a search handle given to ReadFile is told from a
// file handle.
template <typename TState>
SStateTable<TState>& StateTable() {
    static SStateTable<TState> table;
    return table;
}

template <typename TState>
class CStateObject : public CKernelObject {
public:
    explicit CStateObject(std::shared_ptr<TState> state) {
        SStateTable<TState>& table = StateTable<TState>();
        std::lock_guard<std::mutex> guard(table.lock);
        table.byHandle.emplace(this, std::move(state));
    }

protected:
    ~CStateObject() override {
        std::shared_ptr<TState> state;
        SStateTable<TState>& table = StateTable<TState>();
        {
            std::lock_guard<std::mutex> guard(table.lock);
            auto found = table.byHandle.find(this);
            if (found == table.byHandle.end()) return;
            state = std::move(found->second);
            table.byHandle.erase(found);
        }
        // The state (and with the last user the descriptor) goes after the table's lock is left,
        // because its release takes the share table's lock.
    }
};

// Returns a shared owner, so the state outlives a close on another thread for as long as the
// caller keeps it. Null means the handle is null, invalid, of another kind or no longer live, and
// callers answer ERROR_INVALID_HANDLE.
template <typename TState>
std::shared_ptr<TState> LookUp(HANDLE handle) {
    if (handle == nullptr || handle == InvalidHandleValue()) return nullptr;
    SStateTable<TState>& table = StateTable<TState>();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.byHandle.find(handle);
    if (found == table.byHandle.end() || !IsLiveHandle(handle)) return nullptr;
    return found->second;
}

// ---- Reading and writing ----

enum class EDirection { Read, Write };

// One of readBuffer and writeBuffer is used, by the direction.
BOOL Transfer(EDirection direction, HANDLE handle, char* readBuffer, const char* writeBuffer, DWORD size,
              DWORD* transferred, OVERLAPPED* overlapped) {
    // ReadFile and WriteFile share everything here: checks, choice of offset, test hooks, the
    // transfer loop and the final position. With an OVERLAPPED the offset comes from the caller,
    // without one from the handle's pointer; either way the call finishes before it returns.
    const bool reading = direction == EDirection::Read;
    const std::shared_ptr<SOpenFile> file = LookUp<SOpenFile>(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    // A synchronous call without an OVERLAPPED must have somewhere to put its count.
    if (transferred == nullptr && overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Cleared ahead of the remaining checks, so a call that fails on one of them leaves a count of
    // zero, not an old value.
    if (transferred != nullptr) *transferred = 0;
    if (size > 0 && (reading ? readBuffer == nullptr : writeBuffer == nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Checked here because the system's own refusal, EBADF, would come out of ErrorFromErrno as a
    // general failure.
    if (!(file->shareEntry.access & (reading ? GENERIC_READ : GENERIC_WRITE))) {
        return Fail(ERROR_ACCESS_DENIED);
    }

    // Locked only when the handle's pointer supplies the offset. Positioned transfers run side by
    // side and take the lock briefly at the end.
    std::unique_lock<std::mutex> pointerGuard(file->pointerLock, std::defer_lock);
    ULONGLONG offset = 0;
    if (overlapped != nullptr) {
        offset = (static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    } else {
        pointerGuard.lock();
        offset = file->pointer;
    }

    ULONGLONG limit = size;
    if (!reading) {
        SFileHooksForTest hooks;
        if (FindHooks(file->hostPath, hooks) && hooks.writeError != ERROR_SUCCESS)
            return Fail(hooks.writeError);
    }
    if (reading) {
        SFileHooksForTest hooks;
        if (FindHooks(file->hostPath, hooks)) {
            if (hooks.readDelayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(hooks.readDelayMs));
            }
            // Called after the delay and without the hook table's lock. In a read without an
            // OVERLAPPED the pointer lock is held, so the callback must not transfer on the same
            // handle or it would wait for itself.
            if (hooks.beforeRead) hooks.beforeRead(offset, size);
            // Fails if any byte of the range lies at or past failReadsFrom. Subtracting instead of
            // adding offset and size avoids overflow: a 50-byte read at 100 with the mark at 120
            // compares 50 with 20 and fails.
            if (size > 0 && (offset >= hooks.failReadsFrom || size > hooks.failReadsFrom - offset)) {
                return Fail(hooks.readError);
            }
            // Bytes from shortReadsFrom on are made to look absent: the same 50-byte read with
            // that mark at 120 gets a limit of 20 and succeeds short.
            if (offset >= hooks.shortReadsFrom) {
                limit = 0;
            } else if (size > hooks.shortReadsFrom - offset) {
                limit = hooks.shortReadsFrom - offset;
            }
        }
    }
    // Keeps offset plus size inside the signed off_t that pread and pwrite take.
    if (offset > static_cast<ULONGLONG>(INT64_MAX) - size) return Fail(ERROR_INVALID_PARAMETER);

    ULONGLONG done = 0;
    while (done < limit) {
        const auto at = static_cast<off_t>(offset + done);
        const ssize_t moved = reading ? ::pread(file->descriptor, readBuffer + done, limit - done, at)
                                      : ::pwrite(file->descriptor, writeBuffer + done, limit - done, at);
        if (moved < 0 && errno == EINTR) continue;
        // A write that moves nothing without an error could loop for ever, so it is reported as a
        // full disk.
        if (moved < 0 || (moved == 0 && !reading)) {
            // What moved before the failure is still reported, as Windows does.
            const DWORD error = moved < 0
                                    ? ErrorFromErrno(errno, reading ? ERROR_READ_FAULT : ERROR_WRITE_FAULT)
                                    : ERROR_DISK_FULL;
            if (transferred != nullptr) *transferred = static_cast<DWORD>(done);
            return Fail(error);
        }
        // End of file while reading. What was read so far counts as success, even if that is
        // nothing for a read at the handle's pointer.
        if (moved == 0) break;
        done += static_cast<ULONGLONG>(moved);
    }
    // A positioned read that moved nothing may have started at or past the end, which Windows reports as an
    // error; asked only then, so that ordinary reads cost no extra call.
    if (reading && overlapped != nullptr && size > 0 && done == 0) {
        struct stat info {};
        if (::fstat(file->descriptor, &info) != 0) return Fail(ErrorFromErrno(errno, ERROR_READ_FAULT));
        // A read cut to nothing by shortReadsFrom passes this test while the offset is still
        // inside the real file, and succeeds with zero bytes.
        if (offset >= static_cast<ULONGLONG>(info.st_size)) return Fail(ERROR_HANDLE_EOF);
    }

    if (overlapped != nullptr) {
        // A positioned transfer moves the handle's pointer too, so a following call without an
        // OVERLAPPED starts where this one ended.
        std::lock_guard<std::mutex> guard(file->pointerLock);
        file->pointer = offset + done;
        overlapped->Internal = 0;
        overlapped->InternalHigh = static_cast<ULONG_PTR>(done);
    } else {
        file->pointer = offset + done;
    }
    if (transferred != nullptr) *transferred = static_cast<DWORD>(done);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- Searching ----

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches without recursion by remembering the last star and, on a mismatch, letting it take one
// more character. For "abac" and "*ac" the star first takes nothing, fails at "b", grows to "a",
// then to "ab", and "ac" matches the rest.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*") return true;
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starAt = std::string::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Orders names without regard to case, then shorter before longer. Names that differ only in case
// fall back to the exact bytes, so "File" comes before "file" and the order is the same on every
// run.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char x = FoldAscii(a[i]);
        const char y = FoldAscii(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Fills in what FindFirstFileA stores for one name. If stat fails, as it does for a link to
// nothing, the entry keeps its name with normal attributes, size zero and zero times.
WIN32_FIND_DATAA DescribeEntry(const std::string& hostPath, const std::string& name) {
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        } else {
            const auto size = static_cast<ULONGLONG>(info.st_size);
            data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
            if (::access(hostPath.c_str(), W_OK) != 0) data.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
        }
        data.ftLastWriteTime = ToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        data.ftLastAccessTime = ToFileTime(info.st_atim.tv_sec, info.st_atim.tv_nsec);
        data.ftCreationTime = data.ftLastWriteTime;
    }
    // The data began zeroed and the copy stops at MAX_PATH - 1 bytes, so a terminator always
    // follows the name.
    std::memcpy(data.cFileName, name.c_str(), std::min<std::size_t>(name.size(), MAX_PATH - 1));
    return data;
}

bool IsDriveC(char c) {
    return c == 'C' || c == 'c';
}

// True when every handle of this process open on the file allows deletion (and so renaming). Called with
// the share table's lock held.
bool AllowsDeletion(const struct stat& info) {
    const auto opens = Shares().byFile.find({info.st_dev, info.st_ino});
    if (opens == Shares().byFile.end()) return true;
    for (const SShareEntry* open : opens->second) {
        if (!(open->share & FILE_SHARE_DELETE)) return false;
    }
    return true;
}

std::string ParentFolder(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// Puts a folder's entries on the disk.
bool SyncFolder(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

}  // namespace

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   SECURITY_ATTRIBUTES* /*security*/, DWORD creationDisposition, DWORD /*flagsAndAttributes*/,
                   HANDLE /*templateFile*/) {
    if ((desiredAccess & ~(GENERIC_READ | GENERIC_WRITE)) != 0 || creationDisposition < CREATE_NEW ||
        creationDisposition > TRUNCATE_EXISTING) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    if (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE)) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    SHostPath target;
    const DWORD resolved = ResolveGamePath(fileName, target);
    if (resolved != ERROR_SUCCESS) return FailHandle(resolved);
    if (!target.ParentExists()) return FailHandle(ERROR_PATH_NOT_FOUND);

    SFileHooksForTest hooks;
    if (FindHooks(target.path, hooks) && hooks.openError != ERROR_SUCCESS) return FailHandle(hooks.openError);

    SShareTable& shares = Shares();
    // Held from the look at the file until the new handle is registered. Otherwise two threads
    // could both find no conflict and both open the file.
    std::lock_guard<std::mutex> guard(shares.lock);
    struct stat info {};
    const bool existed = ::stat(target.path.c_str(), &info) == 0;
    if (existed && S_ISDIR(info.st_mode)) return FailHandle(ERROR_ACCESS_DENIED);
    if (target.trailingSeparator) return FailHandle(ERROR_INVALID_NAME);
    if (existed) {
        if (creationDisposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
        const auto opens = shares.byFile.find({info.st_dev, info.st_ino});
        // An open with no data access takes no part in sharing, neither here nor in the table. The
        // test has to come before the open, because O_TRUNC would already have emptied a file that
        // another handle protects.
        if (opens != shares.byFile.end() && desiredAccess != 0 &&
            ShareConflict(opens->second, desiredAccess, shareMode)) {
            return FailHandle(ERROR_SHARING_VIOLATION);
        }
    } else if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING) {
        return FailHandle(ERROR_FILE_NOT_FOUND);
    }

    int flags = O_CLOEXEC;
    switch (desiredAccess) {
        case GENERIC_READ | GENERIC_WRITE:
            flags |= O_RDWR;
            break;
        case GENERIC_WRITE:
            flags |= O_WRONLY;
            break;
        case GENERIC_READ:
            flags |= O_RDONLY;
            break;
        // O_PATH is only for a file that is there already: it makes open ignore O_CREAT, so
        // creating needs an ordinary read-only descriptor.
        default:
            // Attributes only: a descriptor that can be asked about the file but moves no data.
            flags |= (existed && (creationDisposition == OPEN_EXISTING || creationDisposition == OPEN_ALWAYS))
                         ? O_PATH
                         : O_RDONLY;
            break;
    }
    switch (creationDisposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            break;
    }
    const int descriptor = ::open(target.path.c_str(), flags, 0666);
    if (descriptor < 0) {
        const int error = errno;
        // Only a CREATE_NEW open can meet EEXIST here, and it answers ERROR_FILE_EXISTS as the
        // check above does, not the ERROR_ALREADY_EXISTS of ErrorFromErrno.
        return FailHandle(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error, ERROR_GEN_FAILURE));
    }

    auto file = std::make_shared<SOpenFile>();
    file->descriptor = descriptor;
    file->hostPath = target.path;
    file->shareEntry = {desiredAccess, shareMode};
    struct stat opened {};
    if (desiredAccess != 0 && ::fstat(descriptor, &opened) == 0) {
        file->identity = {opened.st_dev, opened.st_ino};
        // The address stays good because the SOpenFile is on the heap; moving the shared pointer
        // below does not move the object.
        shares.byFile[file->identity].push_back(&file->shareEntry);
        file->shareRegistered = true;
    }
    // The handle table's lock is taken inside the share table's here, so no code may take them the
    // other way round.
    HANDLE handle = new CStateObject<SOpenFile>(std::move(file));
    const bool reportExisting =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    // ERROR_ALREADY_EXISTS with a valid handle is success: it tells the caller that the file was
    // there before.
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) {
    return Transfer(EDirection::Read, file, static_cast<char*>(buffer), nullptr, bytesToRead, bytesRead,
                    overlapped);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped) {
    return Transfer(EDirection::Write, file, nullptr, static_cast<const char*>(buffer), bytesToWrite,
                    bytesWritten, overlapped);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    const std::shared_ptr<SOpenFile> state = LookUp<SOpenFile>(file);
    if (!state) return Fail(ERROR_INVALID_HANDLE);
    if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    struct stat info {};
    if (::fstat(state->descriptor, &info) != 0) return Fail(ErrorFromErrno(errno, ERROR_READ_FAULT));
    size->QuadPart = info.st_size;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    const std::shared_ptr<SOpenFile> state = LookUp<SOpenFile>(file);
    if (!state) return Fail(ERROR_INVALID_HANDLE);
    if (!(state->shareEntry.access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    SFileHooksForTest hooks;
    if (FindHooks(state->hostPath, hooks) && hooks.writeError != ERROR_SUCCESS) return Fail(hooks.writeError);
    if (::fsync(state->descriptor) != 0) return Fail(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    const std::shared_ptr<SOpenFile> state = LookUp<SOpenFile>(file);
    if (!state) return Fail(ERROR_INVALID_HANDLE);
    struct statx info {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself. statx is used because
    // fstat has no birth time; not every file system records one, so the returned mask is tested
    // and the last write stands in when it is absent.
    if (::statx(state->descriptor, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &info) != 0) {
        return Fail(ErrorFromErrno(errno, ERROR_READ_FAULT));
    }
    const FILETIME written = ToFileTime(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    if (creation != nullptr) {
        *creation = (info.stx_mask & STATX_BTIME) ? ToFileTime(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                                                  : written;
    }
    if (lastAccess != nullptr) *lastAccess = ToFileTime(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
    if (lastWrite != nullptr) *lastWrite = written;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (utc == nullptr || local == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const ULONGLONG ticks = TicksOf(*utc);
    // Whole seconds since 1970, used only to find the time zone offset. The fraction of a second
    // is not lost, because the offset is added to the ticks.
    const std::time_t seconds =
        static_cast<std::time_t>(ticks / kTicksPerSecond) - static_cast<std::time_t>(kEpochDifferenceSeconds);
    std::tm parts{};
    // localtime_r does not look at TZ again by itself.
    ::tzset();
    if (::localtime_r(&seconds, &parts) == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // The offset in force at that moment, daylight saving included: two hours ahead of UTC is 7200
    // seconds, or 72000000000 ticks.
    const std::int64_t shift =
        static_cast<std::int64_t>(parts.tm_gmtoff) * static_cast<std::int64_t>(kTicksPerSecond);
    if ((shift < 0 && ticks < static_cast<ULONGLONG>(-shift)) ||
        (shift > 0 && ticks > static_cast<ULONGLONG>(INT64_MAX) - static_cast<ULONGLONG>(shift))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const ULONGLONG shifted = ticks + static_cast<ULONGLONG>(shift);
    *local = {static_cast<DWORD>(shifted & 0xFFFFFFFFu), static_cast<DWORD>(shifted >> 32)};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* split) {
    if (time == nullptr || split == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const ULONGLONG ticks = TicksOf(*time);
    // Tick counts above the signed range are refused; the largest accepted lies near the year
    // 30828, which still fits a WORD.
    if (ticks > static_cast<ULONGLONG>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    const ULONGLONG ticksPerDay = kTicksPerSecond * 86400;
    const auto days1601 = static_cast<std::int64_t>(ticks / ticksPerDay);
    ULONGLONG rest = ticks % ticksPerDay;

    // Civil date from a day count (proleptic Gregorian) counted from 0000-03-01, which lies 584,694
    // days before 1601-01-01.
    const std::int64_t days = days1601 + 584694;
    // The Gregorian calendar repeats every 400 years, or 146097 days. The first day of 1601 is day
    // 584694, which is era 4 and day 306 of it.
    const std::int64_t era = days / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399; without the corrections it would give 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The year starts in March, so the leap day comes last and the month lengths follow a pattern
    // of 153 days per five months. Day 306 gives 1532 / 153 = 10, then day 306 - 306 + 1 = 1 and
    // month 10 - 9 = 1.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February belong to the March year before, hence the added one: 0 + 4 * 400 + 1 =
    // 1601.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    split->wYear = static_cast<WORD>(year);
    split->wMonth = static_cast<WORD>(month);
    split->wDay = static_cast<WORD>(day);
    // 1601-01-01 was a Monday; Sunday is 0.
    split->wDayOfWeek = static_cast<WORD>((days1601 + 1) % 7);
    split->wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
    rest %= kTicksPerSecond * 3600;
    split->wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60));
    rest %= kTicksPerSecond * 60;
    split->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    // A millisecond is 10000 ticks; the finer part is dropped, so 1234567 ticks become 123.
    split->wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / 10000);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteFileA(const char* fileName) {
    SHostPath target;
    const DWORD resolved = ResolveGamePath(fileName, target);
    if (resolved != ERROR_SUCCESS) return Fail(resolved);
    if (!target.ParentExists()) return Fail(ERROR_PATH_NOT_FOUND);
    if (!target.Exists()) return Fail(ERROR_FILE_NOT_FOUND);

    SShareTable& shares = Shares();
    std::lock_guard<std::mutex> guard(shares.lock);
    struct stat info {};
    if (::stat(target.path.c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (target.trailingSeparator) return Fail(ERROR_INVALID_NAME);
    const auto opens = shares.byFile.find({info.st_dev, info.st_ino});
    if (opens != shares.byFile.end()) {
        for (const SShareEntry* open : opens->second) {
            // Linux would unlink an open file without complaint; this gives Windows callers the
            // sharing violation they expect.
            if (!(open->share & FILE_SHARE_DELETE)) return Fail(ERROR_SHARING_VIOLATION);
        }
    }
    if (::unlink(target.path.c_str()) != 0) return Fail(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileExA(const char* existingFileName, const char* newFileName, DWORD flags) {
    if ((flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    SHostPath source;
    DWORD resolved = ResolveGamePath(existingFileName, source);
    if (resolved != ERROR_SUCCESS) return Fail(resolved);
    if (!source.Exists()) return Fail(source.ParentExists() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    SHostPath target;
    resolved = ResolveGamePath(newFileName, target);
    if (resolved != ERROR_SUCCESS) return Fail(resolved);
    if (!target.ParentExists()) return Fail(ERROR_PATH_NOT_FOUND);
    for (const std::string* hostPath : {&source.path, &target.path}) {
        SFileHooksForTest hooks;
        if (FindHooks(*hostPath, hooks) && hooks.moveError != ERROR_SUCCESS) return Fail(hooks.moveError);
    }

    std::lock_guard<std::mutex> guard(Shares().lock);
    struct stat sourceInfo {};
    if (::stat(source.path.c_str(), &sourceInfo) != 0) return Fail(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    if (S_ISDIR(sourceInfo.st_mode) || source.trailingSeparator || target.trailingSeparator) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!AllowsDeletion(sourceInfo)) return Fail(ERROR_SHARING_VIOLATION);
    struct stat targetInfo {};
    // An existing target needs the replace flag and, like the source, no open handle that
    // withholds delete sharing. After these checks rename replaces the target in one step.
    if (target.Exists() && ::stat(target.path.c_str(), &targetInfo) == 0) {
        if (S_ISDIR(targetInfo.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (!AllowsDeletion(targetInfo)) return Fail(ERROR_SHARING_VIOLATION);
    }
    if (::rename(source.path.c_str(), target.path.c_str()) != 0) {
        return Fail(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // The target folder is synced first, and the source folder only if it is another one. A
        // failure here is reported although the rename has already happened. File contents are not
        // synced; FlushFileBuffers does that.
        const std::string targetFolder = ParentFolder(target.path);
        const std::string sourceFolder = ParentFolder(source.path);
        if (!SyncFolder(targetFolder) || (sourceFolder != targetFolder && !SyncFolder(sourceFolder))) {
            return Fail(ERROR_WRITE_FAULT);
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetFileAttributesA(const char* fileName) {
    SHostPath target;
    const DWORD resolved = ResolveGamePath(fileName, target);
    if (resolved != ERROR_SUCCESS) {
        SetLastError(resolved);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info {};
    if (!target.Exists() || ::stat(target.path.c_str(), &info) != 0) {
        SetLastError(target.ParentExists() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // A trailing separator is fine for a folder, which has returned by now; on a file it makes the
    // name invalid.
    if (target.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return ::access(target.path.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL CreateDirectoryA(const char* pathName, SECURITY_ATTRIBUTES* /*security*/) {
    SHostPath target;
    const DWORD resolved = ResolveGamePath(pathName, target);
    if (resolved != ERROR_SUCCESS) return Fail(resolved);
    if (target.Exists()) return Fail(ERROR_ALREADY_EXISTS);
    if (!target.ParentExists()) return Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(target.path.c_str(), 0777) != 0) return Fail(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* findData) {
    if (findData == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
    SHostPath folder;
    std::string pattern;
    // The whole folder is read at once and handed out as a sorted snapshot; files created or
    // deleted afterwards do not change the names a search already begun returns.
    const DWORD resolved = ResolveGameSearchPath(fileName, folder, pattern);
    if (resolved != ERROR_SUCCESS) return FailHandle(resolved);
    struct stat info {};
    if (!folder.Exists() || ::stat(folder.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return FailHandle(ERROR_PATH_NOT_FOUND);
    }
    if (pattern.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);

    DIR* listing = ::opendir(folder.path.c_str());
    if (listing == nullptr) return FailHandle(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name(entry->d_name);
        // The drive root has no "." or ".." entries on Windows.
        if (folder.depth == 0 && (name == "." || name == "..")) continue;
        if (MatchesPattern(name, pattern)) names.push_back(name);
    }
    ::closedir(listing);
    if (names.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
    std::sort(names.begin(), names.end(), LessIgnoringCase);

    auto state = std::make_shared<SFindState>();
    state->entries.reserve(names.size());
    for (const std::string& name : names) {
        state->entries.push_back(
            DescribeEntry(folder.path == "/" ? "/" + name : folder.path + "/" + name, name));
    }
    *findData = state->entries.front();
    state->next = 1;
    HANDLE handle = new CStateObject<SFindState>(std::move(state));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findData) {
    const std::shared_ptr<SFindState> state = LookUp<SFindState>(findFile);
    if (!state) return Fail(ERROR_INVALID_HANDLE);
    if (findData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Under the lock, two threads sharing a search each get a different entry. At the end findData
    // is left as it was, and the call can be repeated with the same answer.
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->next >= state->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *findData = state->entries[state->next++];
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    // Only a search handle may be closed here; a file handle is refused and stays open.
    if (!LookUp<SFindState>(findFile)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(findFile);
}

namespace {

// UTF-16 to UTF-8; false for a lone surrogate.
bool Utf16ToUtf8(const WCHAR* text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; text[i] != 0; ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // Reading one further stays within the text: the unit at i is not the terminator, so
            // at worst this is the terminator, which the range test refuses.
            const std::uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98
            // 80.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

// UTF-8 that this file made from valid UTF-16 back to UTF-16.
std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask drops the length marks: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = code << 6 | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        }
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

}  // namespace

HANDLE CreateFileW(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    std::string name;
    if (fileName != nullptr && !Utf16ToUtf8(fileName, name)) return FailHandle(ERROR_INVALID_NAME);
    return CreateFileA(fileName != nullptr ? name.c_str() : nullptr, desiredAccess, shareMode, security,
                       creationDisposition, flagsAndAttributes, templateFile);
}

UINT GetDriveTypeW(const WCHAR* rootPathName) {
    std::string root;
    if (rootPathName != nullptr && !Utf16ToUtf8(rootPathName, root)) return DRIVE_NO_ROOT_DIR;
    return GetDriveTypeA(rootPathName != nullptr ? root.c_str() : nullptr);
}

DWORD GetFullPathNameW(const WCHAR* fileName, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart) {
    std::string name;
    if (fileName != nullptr && !Utf16ToUtf8(fileName, name)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string full;
    const DWORD error = MakeFullDrivePath(fileName != nullptr ? name.c_str() : nullptr, full);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    const std::u16string wide = Utf8ToUtf16(full);
    // Lengths count UTF-16 units, not the UTF-8 bytes of the name. Too small a buffer is left
    // alone, and the answer then includes the terminator.
    if (buffer == nullptr || bufferLength <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    if (filePart != nullptr) {
        *filePart = wide.back() == u'\\' ? nullptr : buffer + wide.rfind(u'\\') + 1;
    }
    return static_cast<DWORD>(wide.size());
}

UINT GetDriveTypeA(const char* rootPathName) {
    bool currentDrive = rootPathName == nullptr;
    if (!currentDrive) {
        // At most four characters are looked at. That is enough to refuse "C:\x", while "C:",
        // "C:\" and "/" count as the current drive.
        const std::string root(rootPathName, ::strnlen(rootPathName, 4));
        currentDrive = root == "\\" || root == "/" ||
                       (root.size() >= 2 && root.size() <= 3 && IsDriveC(root[0]) && root[1] == ':' &&
                        (root.size() == 2 || root[2] == '\\' || root[2] == '/'));
    }
    if (!currentDrive) return DRIVE_NO_ROOT_DIR;
    const UINT overridden = driveTypeOverride.load(std::memory_order_relaxed);
    return overridden != 0 ? overridden : DRIVE_FIXED;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
    const std::string current = GetCurrentDirectoryDriveForm();
    if (current.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // bufferLength must exceed the length, because the terminator needs room too.
    if (buffer == nullptr || bufferLength <= current.size()) return static_cast<DWORD>(current.size() + 1);
    std::memcpy(buffer, current.c_str(), current.size() + 1);
    return static_cast<DWORD>(current.size());
}

DWORD GetFullPathNameA(const char* fileName, DWORD bufferLength, char* buffer, char** filePart) {
    std::string full;
    const DWORD error = MakeFullDrivePath(fileName, full);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    // For "C:\saves\a.dat", 14 characters, a buffer of 14 gets the answer 15 and stays untouched,
    // while a buffer of 15 is filled and answers 14. filePart then points at "a.dat"; a path
    // ending in a backslash gives null.
    if (buffer == nullptr || bufferLength <= full.size()) return static_cast<DWORD>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) {
        *filePart = full.back() == '\\' ? nullptr : buffer + full.rfind('\\') + 1;
    }
    return static_cast<DWORD>(full.size());
}

bool SetFileHooksForTest(const char* gamePath, const SFileHooksForTest& hooks) {
    SHostPath target;
    if (ResolveGamePath(gamePath, target) != ERROR_SUCCESS) return false;
    SHookTable& table = Hooks();
    std::lock_guard<std::mutex> guard(table.lock);
    // Stored under the resolved host path, the key FindHooks gets from open files, so a hook also
    // takes hold on handles opened earlier. A second call for the same path replaces the first.
    table.byHostPath[target.path] = hooks;
    anyFileHooks.store(true, std::memory_order_release);
    return true;
}

void SetDriveTypeForTest(UINT driveType) {
    driveTypeOverride.store(driveType, std::memory_order_relaxed);
}

void ResetFileHooksForTest() {
    SHookTable& table = Hooks();
    std::lock_guard<std::mutex> guard(table.lock);
    table.byHostPath.clear();
    anyFileHooks.store(false, std::memory_order_release);
    driveTypeOverride.store(0, std::memory_order_relaxed);
}

}  // namespace win32
