// The file system's records, shared by the file system and its device workers: mount entries, file
// entries (one per native file) and open-file records (one per handle, and a device request while
// queued).
#pragma once

#include <cstdint>

#include "engine/core/file_system.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

struct S_FILE_MOUNT {
    std::int32_t index;  // its place in the array; -1 for a device's own entry
    char name[kFileMaxMountName + 1];
    char source[kFileMaxPath + 1];            // the native folder the name stands for
    char currentDirectory[kFileMaxPath + 1];  // '/'-separated, no trailing '/'; empty is the root
    CFileDevice* device;                      // null while the entry is free
    S_OPEN_FILE* openFiles;                   // the records that use this mount
    win32::CRITICAL_SECTION lock;             // guards the current directory and the open-file list
    S_FILE_MOUNT* previous;                   // in the free or the active list
    S_FILE_MOUNT* next;
};

struct S_FILE_ENTRY {
    win32::CRITICAL_SECTION lock;  // guards the use count and the native handle
    std::int32_t inUse;
    std::uint32_t openFlags;
    win32::HANDLE nativeHandle;   // null when none
    char path[kFileMaxPath + 1];  // inside the mount, '/'-separated
    S_FILE_TIME creationTime;
    S_FILE_TIME lastWriteTime;
    S_FILE_TIME lastAccessTime;
    std::uint64_t nativeSize;
    std::int32_t mediaCode;
    S_FILE_MOUNT* mount;
    std::int32_t useCount;  // -1 or 0 when free; the open and each view that shares the native file
};

struct S_OPEN_FILE {
    std::int32_t index;
    std::uint64_t handle;  // 0 while free
    std::int32_t kind;     // 0 an open file or view, -1 while free
    std::int32_t state;    // kFileState...
    S_FILE_MOUNT* mount;
    std::int32_t priority;  // the device queue, 0-7
    std::uint32_t openFlags;
    S_FILE_ENTRY* entry;
    std::uint64_t viewBase;  // offset of byte 0 of the handle in the native file
    std::uint64_t size;
    std::uint64_t position;  // from the view base
    bool isView;
    std::uint8_t* buffer;  // where the pending read goes next
    std::uint64_t pendingSize;
    std::uint64_t pendingPosition;
    std::int32_t errorCode;  // why the state is failed
    S_OPEN_FILE* queuePrevious;
    S_OPEN_FILE* queueNext;
    S_OPEN_FILE* mountPrevious;
    S_OPEN_FILE* mountNext;
    // Guards the state and the request's fields. Callers take it after the file-system lock and never
    // hold it while they take a device lock or wait; the worker takes it inside its device lock.
    win32::CRITICAL_SECTION lock;
    win32::HANDLE doneEvent;  // manual reset; set while no request of the handle is outstanding
};

}  // namespace zuno
