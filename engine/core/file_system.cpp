/*
 * Gives callers files by handle and leaves opening and reading to the device workers. Create lays
 * the system out in the caller's memory, Mount ties a name to a drive, and Open resolves a path to
 * a mount, pairs a free record (the handle's side) with a free entry (the native file's side) and
 * queues the record at the mount's device. Handle calls run under the file-system lock, which
 * WaitDone leaves while it waits, so a handle must be decoded again after a wait. Views are
 * further records on one entry, whose use count decides when the native file closes.
 */
#include "engine/core/file_system.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/core/file_device.h"
#include "engine/core/file_system_local.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

namespace {

// The object sits at a 64-byte boundary with its file entries this far behind it; the system's 192
// extra bytes pay for the alignment and for this header.
constexpr std::size_t kObjectSpan = 128;
constexpr std::int32_t kDeviceCount = 3;
// A handle is the record index shifted up by five bits with a counter of 1 to 31 below it: index 3
// and counter 7 give 3 * 32 + 7 = 103.
constexpr std::uint64_t kHandleCounterMask = 31;
constexpr int kHandleIndexShift = 5;

using CLockGuard = win32::CCriticalSectionLock;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}
bool IsControl(char c) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Appends text to out (length characters so far), cut to the capacity with its NUL; the new length.
std::size_t AppendBounded(char* out, std::size_t length, std::size_t capacity, const char* text) {
    while (*text != '\0' && length + 1 < capacity) out[length++] = *text++;
    out[length] = '\0';
    return length;
}

std::int32_t DeviceCountOf(std::uint32_t flags) {
    return ((flags & kSystemFlagDisc) != 0) + ((flags & kSystemFlagHdd) != 0) +
           ((flags & kSystemFlagNetwork) != 0);
}

std::int32_t MountCountOf(const S_SYSTEM_DESC& description) {
    return description.mountEntries + ((description.flags & kSystemFlagMountCurrentDrive) != 0 ? 1 : 0);
}

// The device row of a drive type; -1 for the types without one.
std::int32_t DeviceIndexForDriveType(win32::UINT driveType) {
    switch (driveType) {
        case win32::DRIVE_CDROM:
            return kFileDeviceDisc;
        case win32::DRIVE_REMOVABLE:
        case win32::DRIVE_FIXED:
        case win32::DRIVE_RAMDISK:
            return kFileDeviceHdd;
        case win32::DRIVE_REMOTE:
            return kFileDeviceNetwork;
        default:
            return -1;
    }
}

std::int32_t MediaCodeOf(const CFileDevice* device) {
    switch (device->GetKind()) {
        case kFileDeviceDisc:
            return kFileMediaDisc;
        case kFileDeviceHdd:
            return kFileMediaHdd;
        default:
            return kFileMediaNetwork;
    }
}

bool IsBusy(std::int32_t state) {
    return state >= kFileStateOpening && state <= kFileStateCancelling;
}

// A handle of 0 marks the record as free. Index, lock, done event and list links are not touched,
// so the record must be out of its mount's list before.
void ResetRecordFields(S_OPEN_FILE* record) {
    record->handle = 0;
    record->kind = -1;
    record->state = kFileStateIdle;
    record->mount = nullptr;
    record->priority = kFileDefaultPriority;
    record->openFlags = 0;
    record->entry = nullptr;
    record->viewBase = 0;
    record->size = 0;
    record->position = 0;
    record->isView = false;
    record->buffer = nullptr;
    record->pendingSize = 0;
    record->pendingPosition = 0;
    record->errorCode = 0;
}

// Leaves the lock and the use count to the caller. It also forgets the native handle without
// closing it, so ReleaseEntry copies the handle first.
void ClearEntryFields(S_FILE_ENTRY* entry) {
    entry->inUse = 0;
    entry->openFlags = 0;
    entry->nativeHandle = nullptr;
    entry->path[0] = '\0';
    entry->creationTime = {};
    entry->lastWriteTime = {};
    entry->lastAccessTime = {};
    entry->nativeSize = 0;
    entry->mediaCode = 0;
    entry->mount = nullptr;
}

void InitializeMount(S_FILE_MOUNT* mount, std::int32_t index) {
    mount->index = index;
    mount->name[0] = '\0';
    mount->source[0] = '\0';
    mount->currentDirectory[0] = '\0';
    mount->device = nullptr;
    mount->openFiles = nullptr;
    win32::InitializeCriticalSection(&mount->lock);
    mount->previous = nullptr;
    mount->next = nullptr;
}

void UnlinkMount(S_FILE_MOUNT** head, S_FILE_MOUNT* mount) {
    if (mount->previous != nullptr) mount->previous->next = mount->next;
    if (mount->next != nullptr) mount->next->previous = mount->previous;
    if (*head == mount) *head = mount->next;
    mount->previous = nullptr;
    mount->next = nullptr;
}

// New mounts go to the front, so searches of the active list meet the latest mount first.
void PushMount(S_FILE_MOUNT** head, S_FILE_MOUNT* mount) {
    mount->previous = nullptr;
    mount->next = *head;
    if (*head != nullptr) (*head)->previous = mount;
    *head = mount;
}

// Adds the record at the tail of its mount's list of open files; false when it is in a list already.
bool LinkToMount(S_FILE_MOUNT* mount, S_OPEN_FILE* record) {
    CLockGuard guard(&mount->lock);
    // A record alone in the list has no neighbours, so the head is compared as well.
    if (record->mountPrevious != nullptr || record->mountNext != nullptr || mount->openFiles == record)
        return false;
    S_OPEN_FILE* tail = mount->openFiles;
    while (tail != nullptr && tail->mountNext != nullptr) tail = tail->mountNext;
    if (tail == nullptr) {
        mount->openFiles = record;
    } else {
        tail->mountNext = record;
        record->mountPrevious = tail;
    }
    return true;
}

void UnlinkFromMount(S_OPEN_FILE* record) {
    S_FILE_MOUNT* mount = record->mount;
    if (mount == nullptr) return;
    CLockGuard guard(&mount->lock);
    if (record->mountPrevious != nullptr) record->mountPrevious->mountNext = record->mountNext;
    if (record->mountNext != nullptr) record->mountNext->mountPrevious = record->mountPrevious;
    if (mount->openFiles == record) mount->openFiles = record->mountNext;
    record->mountPrevious = nullptr;
    record->mountNext = nullptr;
}

std::int32_t StateOf(S_OPEN_FILE* record) {
    CLockGuard guard(&record->lock);
    return record->state;
}

void SetState(S_OPEN_FILE* record, std::int32_t state) {
    CLockGuard guard(&record->lock);
    record->state = state;
}

// A request the device refused: the handle fails at once.
std::int32_t FailRefused(S_OPEN_FILE* record) {
    {
        CLockGuard guard(&record->lock);
        record->errorCode = kFileErrorFailed;
        record->state = kFileStateFailed;
    }
    // The caller reset the event before it tried to queue; without this a wait on the handle would
    // never end.
    win32::SetEvent(record->doneEvent);
    return kFileErrorFailed;
}

}  // namespace

// ---- set-up and shutdown ---------------------------------------------------------------------------------

std::int32_t CFileSystem::GetMemorySize(const S_SYSTEM_DESC* description) {
    static_assert(sizeof(CFileSystem) <= kObjectSpan);
    // The arrays and devices follow each other without padding, so each element size has to be a
    // multiple of the next type's alignment.
    static_assert(sizeof(S_FILE_ENTRY) % alignof(S_OPEN_FILE) == 0);
    static_assert(sizeof(S_OPEN_FILE) % alignof(S_FILE_MOUNT) == 0);
    static_assert(sizeof(S_FILE_MOUNT) % alignof(CFileDevice) == 0);
    if (description == nullptr) return 0;
    const std::int64_t files = description->openFiles > 0 ? description->openFiles : 0;
    const std::int64_t mounts = MountCountOf(*description) > 0 ? MountCountOf(*description) : 0;
    const std::int64_t bytes =
        files * static_cast<std::int64_t>(sizeof(S_FILE_ENTRY) + sizeof(S_OPEN_FILE)) +
        mounts * static_cast<std::int64_t>(sizeof(S_FILE_MOUNT)) +
        DeviceCountOf(description->flags) * static_cast<std::int64_t>(sizeof(CFileDevice));
    // A description this large cannot be had; the allocation of the clamped size fails instead.
    constexpr std::int64_t kLargest = INT32_MAX - 192;
    return static_cast<std::int32_t>(bytes < kLargest ? bytes : kLargest);
}

std::int32_t CFileSystem::Create(CFileSystem** out, const S_SYSTEM_DESC* description, void* memory,
                                 std::int32_t memorySize) {
    if (out == nullptr || memory == nullptr || description == nullptr ||
        static_cast<std::int64_t>(memorySize) < static_cast<std::int64_t>(GetMemorySize(description)) + 192) {
        return kFileErrorInvalidArgument;
    }
    // Rounds up to 64: an address ending in 0x10 moves 48 bytes on to 0x40. The worst case is 63
    // bytes, which with the 128 of the object's span gives 191 and stays within the extra 192.
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(memory) + 63) & ~std::uintptr_t{63};
    CFileSystem* fileSystem = new (reinterpret_cast<void*>(at)) CFileSystem();
    win32::InitializeCriticalSection(&fileSystem->lock);
    fileSystem->memoryBlock = memory;
    const std::int32_t code = fileSystem->Initialize(*description);
    if (code != 0) {
        win32::DeleteCriticalSection(&fileSystem->lock);
        return code;
    }
    *out = fileSystem;
    return 0;
}

// Builds entries, records, mounts and devices in that order and counts the array elements as they
// are made, so that TearDown can undo a start that failed half way. The automatic mount comes
// after state is 1, since Mount refuses a system that is not running.
std::int32_t CFileSystem::Initialize(const S_SYSTEM_DESC& description) {
    const std::int32_t files = description.openFiles;
    const std::int32_t mountTotal = MountCountOf(description);
    if (files <= 0 || mountTotal <= 0 || DeviceCountOf(description.flags) == 0 ||
        description.ioPriority < -2 || description.ioPriority > 2) {
        return kFileErrorInvalidArgument;
    }
    {
        CLockGuard guard(&lock);
        CDX9System* system = CDX9System::GetSystem();
        if (system != nullptr && system->GetFileSystem() != nullptr && system->GetFileSystem() != this) {
            return kFileErrorSystemHasFileSystem;
        }
        if (state == 1) return kFileErrorAlreadyRunning;

        auto* cursor = reinterpret_cast<std::uint8_t*>(this) + kObjectSpan;
        entries = reinterpret_cast<S_FILE_ENTRY*>(cursor);
        cursor += sizeof(S_FILE_ENTRY) * static_cast<std::size_t>(files);
        records = reinterpret_cast<S_OPEN_FILE*>(cursor);
        cursor += sizeof(S_OPEN_FILE) * static_cast<std::size_t>(files);
        mounts = reinterpret_cast<S_FILE_MOUNT*>(cursor);
        cursor += sizeof(S_FILE_MOUNT) * static_cast<std::size_t>(mountTotal);

        for (std::int32_t i = 0; i < files; ++i) {
            S_FILE_ENTRY* entry = new (&entries[i]) S_FILE_ENTRY{};
            win32::InitializeCriticalSection(&entry->lock);
            ClearEntryFields(entry);
            // Any count of 0 or less means free; after its first use an entry rests at 0.
            entry->useCount = -1;
            ++entryCount;
        }
        for (std::int32_t i = 0; i < files; ++i) {
            S_OPEN_FILE* record = new (&records[i]) S_OPEN_FILE{};
            ResetRecordFields(record);
            record->index = i;
            win32::InitializeCriticalSection(&record->lock);
            // Manual reset and set from the start: a wait on a record without a request returns at
            // once, and all waiters of a finished one wake together.
            record->doneEvent = win32::CreateEventA(nullptr, win32::TRUE, win32::TRUE, nullptr);
            ++recordCount;
            if (record->doneEvent == nullptr) {
                TearDown();
                return kFileErrorFailed;
            }
        }
        // The free list runs from the highest index down to 0.
        for (std::int32_t i = 0; i < mountTotal; ++i) {
            S_FILE_MOUNT* mount = new (&mounts[i]) S_FILE_MOUNT{};
            InitializeMount(mount, i);
            PushMount(&freeMounts, mount);
            ++mountCount;
        }
        for (std::int32_t kind = 0; kind < kDeviceCount; ++kind) {
            // The flag bits 0 to 2 are taken in the order of the kinds here, while DeviceCountOf
            // sized the memory by the named flags: both have to describe the same bits.
            if ((description.flags & (1u << kind)) == 0) continue;
            devices[kind] = new (cursor) CFileDevice(kind);
            cursor += sizeof(CFileDevice);
            const std::int32_t code = devices[kind]->Start(description.ioPriority);
            if (code != 0) {
                TearDown();
                return code;
            }
        }
        slashNames = (description.flags & kSystemFlagSlashNames) != 0;
        nativePathsAllowed = (description.flags & kSystemFlagNativePaths) != 0;
        state = 1;
    }

    if ((description.flags & kSystemFlagMountCurrentDrive) != 0) {
        char directory[win32::MAX_PATH + 1] = {};
        const win32::DWORD length = win32::GetCurrentDirectoryA(win32::MAX_PATH, directory);
        const char* colon = std::strchr(directory, ':');
        // A working directory of C:\game mounts drive C: under the name C:, or /C with slash
        // names. A directory without a colon is passed over, and Mount's answer is not looked at,
        // so the system also starts without this mount.
        if (length > 0 && length < win32::MAX_PATH && colon != nullptr) {
            const std::size_t driveLength = static_cast<std::size_t>(colon - directory) + 1;
            char drive[win32::MAX_PATH + 1] = {};
            std::memcpy(drive, directory, driveLength);
            char name[win32::MAX_PATH + 2] = {};
            if (slashNames) {
                name[0] = '/';
                std::memcpy(name + 1, directory, driveLength - 1);
            } else {
                std::memcpy(name, drive, driveLength);
            }
            Mount(drive, name);
        }
    }
    return 0;
}

// The caller holds the file-system lock. Records go before the devices because a file opened by
// native path hangs in its device's own mount, and the table's mounts go last because releasing a
// record takes its mount's lock.
void CFileSystem::TearDown() {
    // Requests still queued would be served into freed records and their callers' buffers: all are
    // cancelled first, then waited for, which the device threads finish without this lock.
    for (std::int32_t i = 0; i < recordCount; ++i) {
        S_OPEN_FILE* record = &records[i];
        CLockGuard guard(&record->lock);
        // A closing record is left as it is, so its worker still closes the native file.
        if (record->handle != 0 && IsBusy(record->state) && record->state != kFileStateClosing) {
            record->state = kFileStateCancelling;
        }
    }
    for (std::int32_t i = 0; i < recordCount; ++i) {
        win32::WaitForSingleObject(records[i].doneEvent, win32::INFINITE);
    }
    for (std::int32_t i = 0; i < recordCount; ++i) {
        S_OPEN_FILE* record = &records[i];
        if (record->handle != 0) ReleaseRecord(record);
        win32::CloseHandle(record->doneEvent);
        win32::DeleteCriticalSection(&record->lock);
        record->~S_OPEN_FILE();
    }
    recordCount = 0;
    records = nullptr;
    for (std::int32_t i = 0; i < entryCount; ++i) {
        S_FILE_ENTRY* entry = &entries[i];
        if (entry->nativeHandle != nullptr) win32::CloseHandle(entry->nativeHandle);
        win32::DeleteCriticalSection(&entry->lock);
        entry->~S_FILE_ENTRY();
    }
    entryCount = 0;
    entries = nullptr;
    for (std::int32_t i = 0; i < mountCount; ++i) {
        CLockGuard guard(&mounts[i].lock);
        mounts[i].device = nullptr;
    }
    for (CFileDevice*& device : devices) {
        if (device == nullptr) continue;
        // Complete unqueues a record before it sets the event waited for above, so Stop finds
        // empty queues and can join the worker before the destructor deletes its lock.
        device->Stop();
        device->~CFileDevice();
        device = nullptr;
    }
    for (std::int32_t i = 0; i < mountCount; ++i) {
        win32::DeleteCriticalSection(&mounts[i].lock);
        mounts[i].~S_FILE_MOUNT();
    }
    mountCount = 0;
    mounts = nullptr;
    freeMounts = nullptr;
    activeMounts = nullptr;
    defaultMount = nullptr;
}

std::int32_t CFileSystem::Shutdown() {
    CLockGuard guard(&lock);
    if (state != 1) return kFileErrorNotRunning;
    state = 0;
    TearDown();
    return 0;
}

// ---- mounts and paths ------------------------------------------------------------------------------------

std::int32_t CFileSystem::Mount(const char* source, const char* name) {
    CLockGuard guard(&lock);
    if (state != 1) return kFileErrorNotRunning;
    if (source == nullptr || name == nullptr) return kFileErrorInvalidArgument;
    // A mount entry holds no more than this; longer texts would be cut.
    if (std::strlen(name) > static_cast<std::size_t>(kFileMaxMountName) ||
        std::strlen(source) > static_cast<std::size_t>(kFileMaxPath)) {
        return kFileErrorInvalidArgument;
    }
    for (const char* c = source; *c != '\0'; ++c) {
        if (IsControl(*c)) return kFileErrorBadPath;
    }
    // The search starts at the second character, so a drive has at least one letter; the test for
    // an empty source keeps it from starting behind the NUL. For D:/data the colon is at 1 and
    // driveLength is 1.
    const char* colon = source[0] != '\0' ? std::strchr(source + 1, ':') : nullptr;
    if (colon == nullptr) return kFileErrorBadPath;
    const std::size_t driveLength = static_cast<std::size_t>(colon - source);

    const std::size_t nameLength = std::strlen(name);
    if (nameLength < 2) return kFileErrorInvalidArgument;
    if (slashNames) {
        if (name[0] != '/') return kFileErrorInvalidArgument;
        // Each slash must be followed by a name character: /data and /data/maps pass, /data/ and
        // //data do not. Case counts in the comparison below, while names of the colon form are
        // compared without it.
        for (std::size_t i = 0; i < nameLength; ++i) {
            if (name[i] == '/') {
                if (i + 1 >= nameLength || !IsNameCharacter(name[i + 1])) return kFileErrorInvalidArgument;
            } else if (!IsNameCharacter(name[i])) {
                return kFileErrorInvalidArgument;
            }
        }
        for (S_FILE_MOUNT* mount = activeMounts; mount != nullptr; mount = mount->next) {
            if (std::strcmp(mount->name, name) == 0) return kFileErrorMountExists;
        }
    } else {
        for (std::size_t i = 0; i < nameLength; ++i) {
            // A colon may stand only at the end, as in data:, and ResolvePath includes it when it
            // looks for the mount.
            if (name[i] == ':' && i + 1 == nameLength) continue;
            if (!IsNameCharacter(name[i])) return kFileErrorInvalidArgument;
        }
        if (FindActiveMount(name, nameLength) != nullptr) return kFileErrorMountExists;
    }

    for (S_FILE_MOUNT* mount = freeMounts; mount != nullptr; mount = mount->next) {
        // A longer drive name passes over all the entries, as does a drive type without a device
        // row, and the answer is then kFileErrorNoMountEntry although entries may be free.
        if (driveLength != 1) continue;
        char root[4] = {source[0], ':', '\\', '\0'};
        const std::int32_t deviceIndex = DeviceIndexForDriveType(win32::GetDriveTypeA(root));
        if (deviceIndex < 0) continue;
        CFileDevice* device = devices[deviceIndex];
        if (device == nullptr) return kFileErrorNoDevice;
        {
            CLockGuard mountGuard(&mount->lock);
            if (mount->device != nullptr) return kFileErrorAlreadyRunning;
            std::memcpy(mount->name, name, nameLength + 1);
            std::memcpy(mount->source, source, std::strlen(source) + 1);
            mount->currentDirectory[0] = '\0';
            mount->device = device;
        }
        // This moves the entry's links to the active list, so the walk over the free list has to
        // end here.
        UnlinkMount(&freeMounts, mount);
        PushMount(&activeMounts, mount);
        // The first mount serves paths without a mount name. With slash names there is no default
        // until SetCurrentDirectory sets one.
        if (!slashNames && defaultMount == nullptr) defaultMount = mount;
        return 0;
    }
    return kFileErrorNoMountEntry;
}

S_FILE_MOUNT* CFileSystem::FindActiveMount(const char* name, std::size_t nameLength) {
    for (S_FILE_MOUNT* mount = activeMounts; mount != nullptr; mount = mount->next) {
        if (std::strlen(mount->name) == nameLength && EqualIgnoringCase(mount->name, name, nameLength))
            return mount;
    }
    return nullptr;
}

// Joins relative to base, segment by segment, with one slash before each; out needs room for
// kFileMaxPath + 1 characters. Base /maps and relative ../sound/./a.wav give /maps, then an empty
// text, then /sound and /sound/a.wav.
std::int32_t CFileSystem::CombinePath(const char* base, const char* relative, char* out) {
    constexpr std::size_t kLimit = static_cast<std::size_t>(kFileMaxPath);
    std::size_t length = 0;
    for (const char* c = base; *c != '\0'; ++c) {
        if (IsControl(*c)) return kFileErrorBadPath;
        if (length >= kLimit) return kFileErrorPathTooLong;
        out[length++] = IsSeparator(*c) ? '/' : *c;
    }
    out[length] = '\0';

    const char* segment = relative;
    while (*segment != '\0') {
        const char* end = segment;
        while (*end != '\0' && !IsSeparator(*end)) {
            if (IsControl(*end)) return kFileErrorBadPath;
            ++end;
        }
        const std::size_t segmentLength = static_cast<std::size_t>(end - segment);
        // An empty segment comes from a doubled separator or one at the start of relative, so
        // callers skip a leading one themselves.
        if (segmentLength == 0) return kFileErrorBadPath;
        if (segmentLength == 2 && segment[0] == '.' && segment[1] == '.') {
            // Climbing stops at the first separator of the result: never above the mount's root.
            char* last = std::strrchr(out, '/');
            if (last == nullptr) return kFileErrorBadPath;
            *last = '\0';
            length = static_cast<std::size_t>(last - out);
        } else if (!(segmentLength == 1 && segment[0] == '.')) {
            if (length + 1 + segmentLength > kLimit) return kFileErrorPathTooLong;
            out[length++] = '/';
            std::memcpy(out + length, segment, segmentLength);
            length += segmentLength;
            out[length] = '\0';
        }
        if (*end == '\0') break;
        segment = end + 1;
        if (*segment == '\0') {
            // A trailing separator names a folder and stays.
            if (length + 1 > kLimit) return kFileErrorPathTooLong;
            out[length++] = '/';
            out[length] = '\0';
        }
    }
    return 0;
}

// Splits a path into its mount and the rest below it, which starts with a slash unless empty. The
// caller holds the file-system lock, as the mount list is walked. With slash names the root itself
// resolves with the answer 0 and no mount.
std::int32_t CFileSystem::ResolvePath(const char* path, S_FILE_MOUNT** outMount, char* outPath) {
    if (outMount == nullptr || outPath == nullptr) return kFileErrorInvalidArgument;
    *outMount = nullptr;
    outPath[0] = '\0';
    if (path == nullptr || (path[0] == '\\' && path[1] == '\\')) return kFileErrorBadPath;

    if (slashNames) {
        char combined[kFileMaxPath + 1];
        std::int32_t code = 0;
        if (path[0] == '/' && path[1] == '\0') {
            std::strcpy(combined, "/");
        } else if (path[0] == '/') {
            code = CombinePath("", path + 1, combined);
        } else {
            char base[kFileMaxMountName + kFileMaxPath + 2] = {};
            // With default mount /data in folder /maps, a.bin becomes /data/maps/a.bin. Without a
            // default the base is empty and data/a.bin is read as /data/a.bin.
            if (defaultMount != nullptr) {
                CLockGuard mountGuard(&defaultMount->lock);
                std::snprintf(base, sizeof(base), "%s%s", defaultMount->name, defaultMount->currentDirectory);
            }
            code = CombinePath(base, path, combined);
        }
        if (code != 0) return code;
        if (combined[0] == '\0' || (combined[0] == '/' && combined[1] == '\0')) {
            std::strcpy(outPath, combined);
            return 0;
        }
        for (S_FILE_MOUNT* mount = activeMounts; mount != nullptr; mount = mount->next) {
            const std::size_t nameLength = std::strlen(mount->name);
            if (std::strncmp(combined, mount->name, nameLength) != 0) continue;
            // The name must end where a path segment ends: mount /data must not catch
            // /database/a.bin. Where names nest, the latest matching mount wins, as it is nearer
            // the front of the list.
            const char next = combined[nameLength];
            if (next != '\0' && !IsSeparator(next)) continue;
            // The combined path is at most kFileMaxPath long, so its rest always fits.
            std::strcpy(outPath, combined + nameLength);
            *outMount = mount;
            return 0;
        }
        return kFileErrorBadPath;
    }

    S_FILE_MOUNT* mount = defaultMount;
    const char* rest = path;
    if (const char* colon = std::strchr(path, ':')) {
        // The name is looked up with its colon. With the current folder /maps, data:a.bin gives
        // /maps/a.bin and data:/a.bin gives /a.bin.
        mount = FindActiveMount(path, static_cast<std::size_t>(colon - path) + 1);
        rest = colon + 1;
    }
    if (mount == nullptr) return kFileErrorBadPath;
    std::int32_t code;
    if (IsSeparator(rest[0])) {
        // Skips the separator, which CombinePath would take for an empty segment.
        code = CombinePath("", rest + 1, outPath);
    } else {
        CLockGuard mountGuard(&mount->lock);
        code = CombinePath(mount->currentDirectory, rest, outPath);
    }
    if (code != 0) {
        outPath[0] = '\0';
        return code;
    }
    *outMount = mount;
    return 0;
}

std::int32_t CFileSystem::SetCurrentDirectory(const char* path) {
    CLockGuard guard(&lock);
    if (state != 1) return kFileErrorNotRunning;
    S_FILE_MOUNT* mount = nullptr;
    char resolved[kFileMaxPath + 1];
    const std::int32_t code = ResolvePath(path, &mount, resolved);
    if (code != 0) return code;
    const std::size_t length = std::strlen(resolved);
    // CombinePath puts a slash before each segment, so a kept one would be doubled in the base.
    if (length > 0 && resolved[length - 1] == '/') resolved[length - 1] = '\0';
    if (mount != nullptr) {
        CLockGuard mountGuard(&mount->lock);
        std::strcpy(mount->currentDirectory, resolved);
    }
    // One call can thus move to another mount. The root of slash names gives null, and relative
    // names then start at the root. Whether the folder exists is not checked.
    defaultMount = mount;
    return 0;
}

// For files outside the mounts. The mount given back is the device's own, with an empty source, so
// outPath has to hold the full native path; OpenNative turns its slashes back into backslashes.
// outMount is written only on success.
std::int32_t CFileSystem::ResolveNativePath(const char* path, S_FILE_MOUNT** outMount, char* outPath) {
    for (const char* c = path; *c != '\0'; ++c) {
        if (IsControl(*c)) return kFileErrorBadPath;
    }
    CFileDevice* device = nullptr;
    if (path[0] == '\\' && path[1] == '\\') {
        if (std::strlen(path) > static_cast<std::size_t>(kFileMaxPath)) return kFileErrorPathTooLong;
        std::strcpy(outPath, path);
        for (char* c = outPath + 2; *c != '\0'; ++c) {
            if (*c == '\\') *c = '/';
        }
        device = devices[kFileDeviceNetwork];
    } else {
        char full[kFileMaxPath + 1];
        // Relative paths are completed from the process's working directory, not from the folder
        // set by SetCurrentDirectory above. A buffer that is too small shows as a length of at
        // least its size.
        const win32::DWORD length = win32::GetFullPathNameA(path, sizeof(full), full, nullptr);
        if (length == 0) return kFileErrorBadPath;
        if (length >= sizeof(full)) return kFileErrorPathTooLong;
        const char* colon = std::strchr(full, ':');
        if (colon == nullptr || colon == full) return kFileErrorBadPath;
        char root[kFileMaxPath + 2] = {};
        std::memcpy(root, full, static_cast<std::size_t>(colon - full) + 1);
        std::strcat(root, "\\");
        const std::int32_t deviceIndex = DeviceIndexForDriveType(win32::GetDriveTypeA(root));
        if (deviceIndex >= 0) device = devices[deviceIndex];
        std::strcpy(outPath, full);
        for (char* c = outPath; *c != '\0'; ++c) {
            if (*c == '\\') *c = '/';
        }
    }
    if (device == nullptr) return kFileErrorBadPath;
    *outMount = device->GetOwnMount();
    return 0;
}

// ---- records, entries and handles ------------------------------------------------------------------------

// Every call on a handle starts here: the file-system lock is held for the whole call, then the checks run
// in the order the calls answer them: a running system, the caller's argument, a handle of an open record.
class CFileSystem::CHandleCall {
public:
    CHandleCall(CFileSystem* system, std::uint64_t handle, bool argumentValid = true) : guard(&system->lock) {
        if (system->state != 1) {
            code = kFileErrorNotRunning;
        } else if (!argumentValid) {
            code = kFileErrorInvalidArgument;
        } else {
            record = system->DecodeHandle(handle);
            if (record == nullptr) code = kFileErrorBadHandle;
        }
    }

    std::int32_t code = 0;  // 0 to go on with the record, else the call's answer
    S_OPEN_FILE* record = nullptr;

private:
    // Held until the object leaves scope at the end of the calling method. WaitDone leaves it in
    // between, so after a wait the record here has to be checked again by its handle.
    win32::CCriticalSectionLock guard;
};

std::uint64_t CFileSystem::MakeHandle(std::int32_t recordIndex) {
    // The low five bits change with every handle made and are never 0, so a handle is never 0 and a
    // reused record answers to a new handle.
    std::uint64_t counter = 0;
    do {
        counter = handleCounter++ & kHandleCounterMask;
    } while (counter == 0);
    return (static_cast<std::uint64_t>(recordIndex) << kHandleIndexShift) | counter;
}

S_OPEN_FILE* CFileSystem::DecodeHandle(std::uint64_t handle) {
    if ((handle & kHandleCounterMask) == 0) return nullptr;
    const std::uint64_t index = handle >> kHandleIndexShift;
    if (index >= static_cast<std::uint64_t>(recordCount)) return nullptr;
    S_OPEN_FILE* record = &records[index];
    CLockGuard guard(&record->lock);
    // A released record has handle 0, which matches none; after TearDown recordCount is 0 and no
    // index gets this far.
    return record->handle == handle ? record : nullptr;
}

// The record stays free until a handle is written into it, so the file-system lock must be held
// from here to that point.
S_OPEN_FILE* CFileSystem::FindFreeRecord() {
    for (std::int32_t i = 0; i < recordCount; ++i) {
        CLockGuard guard(&records[i].lock);
        if (records[i].handle == 0) return &records[i];
    }
    return nullptr;
}

S_FILE_ENTRY* CFileSystem::FindFreeEntry() {
    for (std::int32_t i = 0; i < entryCount; ++i) {
        CLockGuard guard(&entries[i].lock);
        if (entries[i].useCount <= 0) return &entries[i];
    }
    return nullptr;
}

void CFileSystem::ReleaseEntry(S_FILE_ENTRY* entry) {
    win32::HANDLE native = nullptr;
    {
        CLockGuard guard(&entry->lock);
        if (--entry->useCount > 0) return;
        native = entry->nativeHandle;
        ClearEntryFields(entry);
        entry->useCount = 0;
    }
    if (native != nullptr) win32::CloseHandle(native);
}

// Frees a record and wakes its waiters, which then find that their handle no longer matches. It
// does not take the record out of a device queue, so no request may be queued. The mount and the
// entry are needed for the first steps, hence the fields are reset last.
void CFileSystem::ReleaseRecord(S_OPEN_FILE* record) {
    {
        CLockGuard guard(&record->lock);
        if (record->handle != 0 && record->state != kFileStateIdle) record->state = kFileStateClosing;
    }
    UnlinkFromMount(record);
    // The entry's last user closes the native file there.
    if (record->entry != nullptr) ReleaseEntry(record->entry);
    {
        CLockGuard guard(&record->lock);
        const std::int32_t index = record->index;
        ResetRecordFields(record);
        record->index = index;
    }
    win32::SetEvent(record->doneEvent);
}

std::int32_t CFileSystem::AttachRecord(S_OPEN_FILE* record, S_FILE_MOUNT* mount) {
    {
        CLockGuard guard(&record->lock);
        if (record->handle != 0) return kFileErrorFailed;
    }
    if (!LinkToMount(mount, record)) return kFileErrorFailed;
    CLockGuard guard(&record->lock);
    record->mount = mount;
    record->kind = 0;
    record->errorCode = 0;
    record->state = kFileStateIdle;
    record->viewBase = 0;
    record->size = 0;
    record->position = 0;
    record->isView = false;
    record->handle = MakeHandle(record->index);
    win32::SetEvent(record->doneEvent);
    return 0;
}

void CFileSystem::WaitDone(S_OPEN_FILE* record) {
    // Expects the file-system lock to be held exactly once. The workers do not need that lock, but
    // other callers do, and a second hold would shut them out for the whole wait. On return the
    // record may already belong to another handle.
    win32::HANDLE done = record->doneEvent;
    win32::LeaveCriticalSection(&lock);
    win32::WaitForSingleObject(done, win32::INFINITE);
    win32::EnterCriticalSection(&lock);
}

std::int32_t CFileSystem::WaitRequest(S_OPEN_FILE* record, std::uint64_t handle) {
    WaitDone(record);
    CLockGuard guard(&record->lock);
    // Another thread may have closed the handle while this one waited.
    if (record->handle != handle) return kFileErrorBadHandle;
    if (record->state == kFileStateOpen) return 0;
    if (record->state == kFileStateFailed) return record->errorCode;
    return kFileErrorFailed;
}

// ---- opening ---------------------------------------------------------------------------------------------

std::int32_t CFileSystem::SubmitOpen(S_OPEN_FILE* record) {
    const std::uint32_t access = record->openFlags & kFileAccessMask;
    if (access == 0) return kFileErrorInvalidArgument;
    CFileDevice* device = record->mount->device;
    // The first parameter row is the one that is not writable. These tests come before the state
    // changes, so a refused record is still idle.
    if ((access & kFileAccessWrite) != 0 && !device->IsWritable()) return kFileErrorNotWritable;
    {
        CLockGuard guard(&record->lock);
        if (record->state == kFileStateOpen) return kFileErrorAlreadyOpen;
        if (record->state != kFileStateIdle) return kFileErrorBusy;
        record->state = kFileStateOpening;
    }
    // Reset before queueing: the worker may finish at once, and a later reset would wipe out its
    // signal and leave the waiter hanging.
    win32::ResetEvent(record->doneEvent);
    if (!device->Enqueue(record)) return FailRefused(record);
    return 0;
}

// Looks for a mount first and tries a native path when that fails, unless kFileMountsOnly is set;
// kFileNativeOnly skips the mounts. outHandle is written only on success, and failures after the
// entry is taken give it and the record back.
std::int32_t CFileSystem::Open(const char* path, std::uint32_t flags, std::int32_t priority,
                               std::uint64_t* outHandle, bool noWait) {
    CLockGuard guard(&lock);
    if (state != 1) return kFileErrorNotRunning;
    if (path == nullptr || outHandle == nullptr) return kFileErrorInvalidArgument;

    S_FILE_MOUNT* mount = nullptr;
    char resolved[kFileMaxPath + 1] = {};
    bool viaMount = false;
    if ((flags & kFileNativeOnly) == 0) {
        const std::int32_t code = ResolvePath(path, &mount, resolved);
        if (code != 0 && (flags & kFileMountsOnly) != 0) return code;
        viaMount = code == 0 && mount != nullptr;
    }
    if (!viaMount) {
        if (!nativePathsAllowed && (flags & kFileNativeOnly) == 0) return kFileErrorBadPath;
        const std::int32_t code = ResolveNativePath(path, &mount, resolved);
        if (code != 0) return code;
    }
    // The device joins the source and the path into one native path of at most kFileMaxPath characters.
    if (std::strlen(mount->source) + std::strlen(resolved) > static_cast<std::size_t>(kFileMaxPath)) {
        return kFileErrorPathTooLong;
    }

    S_FILE_ENTRY* entry = FindFreeEntry();
    S_OPEN_FILE* record = FindFreeRecord();
    if (entry == nullptr || record == nullptr) return kFileErrorNoFreeRecord;
    {
        CLockGuard entryGuard(&entry->lock);
        if (entry->useCount > 0) return kFileErrorFailed;
        ClearEntryFields(entry);
        entry->inUse = 1;
        std::strcpy(entry->path, resolved);
        entry->openFlags = flags;
        entry->mediaCode = MediaCodeOf(mount->device);
        entry->mount = mount;
        entry->useCount = 1;
    }
    {
        CLockGuard recordGuard(&record->lock);
        record->openFlags = flags;
        record->priority = priority;
        record->entry = entry;
    }
    std::int32_t code = AttachRecord(record, mount);
    if (code != 0) {
        ReleaseEntry(entry);
        CLockGuard recordGuard(&record->lock);
        record->entry = nullptr;
        return code;
    }
    // Copied now, because after the wait the record may already carry another handle.
    const std::uint64_t handle = record->handle;
    code = SubmitOpen(record);
    if (code != 0) {
        ReleaseRecord(record);
        return code;
    }
    // The caller gets the handle while the file is still opening. If that open fails later, the
    // handle stays valid in the failed state and still has to be closed.
    if (noWait) {
        *outHandle = handle;
        return 0;
    }
    code = WaitRequest(record, handle);
    // Another thread has released the record, so it must not be released again here.
    if (code == kFileErrorBadHandle) return code;
    if (code != 0) {
        ReleaseRecord(record);
        return code;
    }
    *outHandle = handle;
    return 0;
}

// Makes a read-only window on an open file as a second record of the same entry. Nothing is
// queued, so the view is open at once. Its base is kept from the start of the file, while
// positions and sizes seen through the handle are its own.
std::int32_t CFileSystem::OpenView(std::uint64_t handle, std::uint64_t offset, std::uint64_t size,
                                   std::uint32_t flags, std::int32_t priority, std::uint64_t* outHandle) {
    const CHandleCall call(this, handle, outHandle != nullptr);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* parent = call.record;
    S_OPEN_FILE* record = FindFreeRecord();
    if (record == nullptr) return kFileErrorNoFreeRecord;

    S_FILE_ENTRY* entry = parent->entry;
    if (parent->kind != 0 || entry == nullptr) return kFileErrorInvalidArgument;
    std::uint64_t nativeSize = 0;
    std::uint32_t entryFlags = 0;
    {
        CLockGuard entryGuard(&entry->lock);
        // Also turns away a parent that is still opening or whose handle was dropped after a
        // failed read.
        if (entry->inUse == 0 || entry->nativeHandle == nullptr) return kFileErrorInvalidArgument;
        nativeSize = entry->nativeSize;
        entryFlags = entry->openFlags;
    }
    if (parent->isView) {
        // Subtracting instead of adding keeps large numbers from wrapping. In a view at 1000 of
        // 500 bytes, offset 100 and size 50 pass, as 100 is at most 450, and become file offset
        // 1100.
        if (size > parent->size || offset > parent->size - size) return kFileErrorInvalidArgument;
        offset += parent->viewBase;
    }
    if (offset >= nativeSize || size > nativeSize - offset) return kFileErrorInvalidArgument;
    const std::uint32_t access = flags & kFileAccessMask;
    if (access == 0) return kFileErrorInvalidArgument;
    if (access != kFileAccessRead) return kFileErrorNotWritable;
    if ((entryFlags & kFileAccessMask) != kFileAccessRead) return kFileErrorNotReadable;

    if (!LinkToMount(parent->mount, record)) return kFileErrorFailed;
    {
        CLockGuard entryGuard(&entry->lock);
        // Keeps the native file open for the view when the parent is closed first.
        ++entry->useCount;
    }
    CLockGuard recordGuard(&record->lock);
    record->mount = parent->mount;
    record->openFlags = flags & ~std::uint32_t{0xE};
    record->viewBase = offset;
    record->size = size;
    record->priority = priority;
    record->entry = entry;
    record->position = 0;
    record->isView = true;
    record->kind = 0;
    record->errorCode = 0;
    record->state = kFileStateOpen;
    record->handle = MakeHandle(record->index);
    win32::SetEvent(record->doneEvent);
    *outHandle = record->handle;
    return 0;
}

// ---- closing ---------------------------------------------------------------------------------------------

std::int32_t CFileSystem::CloseRecord(S_OPEN_FILE* record, std::uint64_t handle) {
    std::int32_t useCount = 0;
    {
        CLockGuard entryGuard(&record->entry->lock);
        useCount = record->entry->useCount;
    }
    CFileDevice* device = record->mount->device;
    // With other users left the native file stays open, and a device that cannot write has no
    // writes to wait for; in both cases ReleaseRecord does all the work on this thread.
    if (useCount > 1 || !device->IsWritable()) {
        ReleaseRecord(record);
        return 0;
    }
    // A writable device closes on its own thread, behind whatever it still writes.
    SetState(record, kFileStateClosing);
    win32::ResetEvent(record->doneEvent);
    if (!device->Enqueue(record)) return FailRefused(record);
    WaitDone(record);
    // The device only closed the native file; the record is freed here, under the file-system lock, so
    // that no other caller can take it before this one has finished with it.
    if (DecodeHandle(handle) == record) ReleaseRecord(record);
    return 0;
}

std::int32_t CFileSystem::Close(std::uint64_t* handle) {
    const CHandleCall call(this, handle != nullptr ? *handle : 0, handle != nullptr);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    const std::int32_t current = StateOf(record);
    // Close does not wait for a running request: the caller has to wait for it or cancel it first.
    if (IsBusy(current)) return kFileErrorBusy;
    // An idle record that still has its handle was closed by its worker for another caller, who
    // releases it; here only the caller's copy is cleared.
    if (current != kFileStateIdle) {
        const std::int32_t code = CloseRecord(record, *handle);
        if (code != 0) return code;
    }
    *handle = 0;
    return 0;
}

// Cancels what is running, waits, and starts over if another thread has queued a new request
// meanwhile. A handle that no longer decodes after the wait counts as closed.
std::int32_t CFileSystem::ForceClose(std::uint64_t handle) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    for (;;) {
        bool pending = false;
        {
            CLockGuard recordGuard(&record->lock);
            if (IsBusy(record->state)) {
                if (record->state != kFileStateClosing) record->state = kFileStateCancelling;
                pending = true;
            }
        }
        if (pending) WaitDone(record);
        if (DecodeHandle(handle) != record) return 0;
        const std::int32_t current = StateOf(record);
        if (IsBusy(current)) continue;
        // The worker has closed the file but the closing caller is not back yet; that caller's own
        // decode then finds the handle gone.
        if (current == kFileStateIdle) {
            ReleaseRecord(record);
            return 0;
        }
        if (CloseRecord(record, handle) != 0 && DecodeHandle(handle) == record) ReleaseRecord(record);
        return 0;
    }
}

// ---- reading and positions -------------------------------------------------------------------------------

std::int32_t CFileSystem::StartRead(S_OPEN_FILE* record, std::uint64_t position, void* buffer,
                                    std::uint64_t size, std::uint64_t* outCount) {
    // Answers 0 for a queued read, 1 when there is nothing to read, else an error. The caller has
    // checked that the file is open with no request running. With size 100, position 90 and 50
    // bytes asked for, 10 are read; position 200 becomes 100 and reads none.
    std::uint64_t clamped = 0;
    {
        CLockGuard guard(&record->lock);
        if (position > record->size) position = record->size;
        clamped = size < record->size - position ? size : record->size - position;
        record->position = position;
        // This is what will be read, known before the transfer; it is not corrected when the read
        // fails later.
        if (outCount != nullptr) *outCount = clamped;
        // Nothing to transfer completes at once, without a native read at the end of the file.
        if (clamped == 0) return 1;
        if (buffer == nullptr) return kFileErrorInvalidArgument;
        record->pendingPosition = position;
        record->pendingSize = clamped;
        // The worker writes here after this call has returned, so the buffer must live until the
        // request is done.
        record->buffer = static_cast<std::uint8_t*>(buffer);
        record->state = kFileStateReading;
    }
    win32::ResetEvent(record->doneEvent);
    if (!record->mount->device->Enqueue(record)) return FailRefused(record);
    return 0;
}

namespace {

// The common gate of the operations that need an open, idle handle: 0 to go on, else the answer.
std::int32_t CheckIdle(S_OPEN_FILE* record) {
    // What passes is a file that is open with no request running; kFileStateIdle itself stands for
    // no open file. A failed handle answers its old error again until ClearError is called.
    CLockGuard guard(&record->lock);
    if (record->state == kFileStateIdle) return kFileErrorNotOpen;
    if (IsBusy(record->state)) return kFileErrorBusy;
    if (record->state == kFileStateFailed) return record->errorCode;
    return 0;
}

}  // namespace

std::int32_t CFileSystem::Read(std::uint64_t handle, void* buffer, std::uint64_t size,
                               std::uint64_t* outCount, bool noWait) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    std::int32_t code = CheckIdle(record);
    if (code != 0) return code;
    if ((record->openFlags & kFileAccessRead) == 0) return kFileErrorNotReadable;
    // Starts at the record's position, which the worker moves forward chunk by chunk, so reads in
    // a row follow each other through the file.
    code = StartRead(record, record->position, buffer, size, outCount);
    if (code == 1) return 0;
    if (code != 0 || noWait) return code;
    return WaitRequest(record, handle);
}

// Waits for its data and also moves the handle's position: after 10 bytes read at 40 the next Read
// starts at 50.
std::int32_t CFileSystem::ReadAt(std::uint64_t handle, std::uint64_t position, void* buffer,
                                 std::uint64_t size, std::uint64_t* outCount) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    std::int32_t code = CheckIdle(record);
    if (code != 0) return code;
    if ((record->openFlags & kFileAccessRead) == 0) return kFileErrorNotReadable;
    code = StartRead(record, position, buffer, size, outCount);
    if (code == 1) return 0;
    if (code != 0) return code;
    return WaitRequest(record, handle);
}

// Moves only the record's position; the device meets it at the next read, which starts with a
// first-size chunk when it does not continue where the worker stopped. With size 100, origin 2 and
// offset -30 give 70, and -130 gives 0.
std::int32_t CFileSystem::Seek(std::uint64_t handle, std::int64_t offset, std::int32_t origin,
                               std::uint64_t* outPosition) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    const std::int32_t code = CheckIdle(record);
    if (code != 0) return code;
    CLockGuard recordGuard(&record->lock);
    std::uint64_t base = 0;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = record->position;
            break;
        case 2:
            base = record->size;
            break;
        default:
            return kFileErrorInvalidArgument;
    }
    // Unsigned steps: a result below 0 becomes 0 and one past the size becomes the size.
    std::uint64_t position = 0;
    if (offset < 0) {
        // Negating as unsigned also works for the smallest offset, whose positive value does not
        // fit the signed type.
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(offset);
        position = back > base ? 0 : base - back;
    } else {
        const std::uint64_t ahead = static_cast<std::uint64_t>(offset);
        position = (base >= record->size || ahead > record->size - base) ? record->size : base + ahead;
    }
    record->position = position;
    if (outPosition != nullptr) *outPosition = position;
    return 0;
}

// During a read it answers where the request will end: with 40 of 100 bytes from 0 read, 40 + 60 =
// 100. A bad handle answers 0, the same as the start of a file.
std::uint64_t CFileSystem::Tell(std::uint64_t handle) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return 0;
    S_OPEN_FILE* record = call.record;
    CLockGuard recordGuard(&record->lock);
    return record->state == kFileStateReading ? record->position + record->pendingSize : record->position;
}

// The size found when the file was opened, or the view's own; 0 also for a bad handle and while
// the file is opening.
std::uint64_t CFileSystem::GetSize(std::uint64_t handle) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return 0;
    S_OPEN_FILE* record = call.record;
    CLockGuard recordGuard(&record->lock);
    return record->size;
}

std::int32_t CFileSystem::GetFileInfo(std::uint64_t handle, S_FILE_INFO* info) {
    const CHandleCall call(this, handle, info != nullptr);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    if (record->kind != 0 || record->entry == nullptr) return kFileErrorWrongKind;
    S_FILE_ENTRY* entry = record->entry;
    // Both locks are held together below, entry first; code that nests them has to keep that
    // order, or two threads can block each other.
    CLockGuard entryGuard(&entry->lock);
    info->type = 1;
    info->mediaCode = entry->mediaCode;
    {
        CLockGuard recordGuard(&record->lock);
        info->size = record->size;
    }
    info->creationTime = entry->creationTime;
    info->lastWriteTime = entry->lastWriteTime;
    info->lastAccessTime = entry->lastAccessTime;
    info->name[0] = '\0';
    // A view gets no name. A file opened by native path has the device's own mount, whose name is
    // empty, so the name is its full path.
    if (!record->isView && entry->mount != nullptr) {
        const std::size_t length = AppendBounded(info->name, 0, sizeof(info->name), entry->mount->name);
        AppendBounded(info->name, length, sizeof(info->name), entry->path);
    }
    return 0;
}

// ---- waiting, cancelling, state and priority -------------------------------------------------------------

std::int32_t CFileSystem::Wait(std::uint64_t handle, std::int32_t* outState) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    // Returns at once when no request is running. A failed request still answers 0 here: outState
    // tells how it ended, and the error code comes from the next read or seek.
    WaitDone(record);
    if (DecodeHandle(handle) != record) return kFileErrorBadHandle;
    if (outState != nullptr) *outState = StateOf(record);
    return 0;
}

std::int32_t CFileSystem::Cancel(std::uint64_t handle) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    {
        CLockGuard recordGuard(&record->lock);
        if (!IsBusy(record->state)) return kFileErrorNothingToCancel;
        // The worker looks at the state before and after a chunk and when the record's turn comes,
        // so a cancelled read ends as failed with kFileErrorCancelled. The 0 below says that the
        // request is over, not how: an open already under way can still succeed.
        record->state = kFileStateCancelling;
    }
    WaitDone(record);
    return 0;
}

std::int32_t CFileSystem::GetState(std::uint64_t handle) {
    const CHandleCall call(this, handle);
    if (call.code == kFileErrorNotRunning) return -1;
    return call.record != nullptr ? StateOf(call.record) : kFileStateIdle;
}

std::int32_t CFileSystem::ClearError(std::uint64_t handle) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    CLockGuard recordGuard(&record->lock);
    // A cancelled read leaves the native file open, so reading can go on. After a failed native
    // read the entry has lost its handle, and the next transfer fails with kFileErrorNative.
    if (record->state == kFileStateFailed) {
        record->state = kFileStateOpen;
        record->errorCode = 0;
    }
    return 0;
}

std::int32_t CFileSystem::GetPriority(std::uint64_t handle) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return kFileDefaultPriority;
    S_OPEN_FILE* record = call.record;
    CLockGuard recordGuard(&record->lock);
    return record->priority;
}

std::int32_t CFileSystem::SetPriority(std::uint64_t handle, std::int32_t priority) {
    const CHandleCall call(this, handle);
    if (call.code != 0) return call.code;
    S_OPEN_FILE* record = call.record;
    // The device files a queued request under this number: it must name one of its queues.
    if (priority < 0 || priority >= kFilePriorityCount) return kFileErrorInvalidArgument;
    CLockGuard recordGuard(&record->lock);
    if (record->state == kFileStateIdle) return kFileErrorNotOpen;
    // Only notes the number. The worker moves a queued record to the tail of the new queue before
    // its next step, so even a long read changes place between two chunks.
    record->priority = priority;
    return 0;
}

}  // namespace zuno
