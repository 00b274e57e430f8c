/*
 * Gives positioned, blocking reads from either a disk file or a block of memory, behind one
 * interface. The state field tells whether the object is closed, backed by memory or on a certain
 * kind of drive, and Read chooses its path by it. An open object must be closed before it can be
 * opened again. The reference count is kept apart from this: it neither opens nor closes anything.
 */
#include "sound/stream/pavo_str_file.h"

#include <cstring>
#include <string>

#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"

namespace {

void SetError(std::uint32_t* error, std::uint32_t value) {
    if (error != nullptr) *error = value;
}

// The classic Windows path limit, terminator included. A longer full path leaves the file as
// kOtherFile, but it still opens.
constexpr win32::DWORD kFullPathCapacity = 260;

}  // namespace

CPavoStrFile::CPavoStrFile() : handle(win32::InvalidHandleValue()) {}

CPavoStrFile::~CPavoStrFile() {
    if (handle != win32::InvalidHandleValue()) win32::CloseHandle(handle);
    handle = win32::InvalidHandleValue();
    size = 0;
    source = nullptr;
    state = kClosed;
}

int CPavoStrFile::OpenMemory(const void* data, std::uint32_t bytes, std::uint32_t* error) {
    SetError(error, 0);
    if (IsOpen()) return kAlreadyOpen;
    if (data == nullptr) return kBadArgument;
    // The block is borrowed, not copied, so it must stay valid until the file is closed. A size of
    // 0 is accepted.
    source = static_cast<const std::uint8_t*>(data);
    size = bytes;
    state = kMemory;
    return 0;
}

std::uint32_t CPavoStrFile::StateOfFullPath(const char* fullPath) {
    const std::size_t length = std::strlen(fullPath);
    // Only a drive path such as C:\music\a.str passes; a network path starts with a backslash and
    // counts as kOtherFile. The length test comes first, so the indexing stays inside the string.
    if (length < 3 || length >= kFullPathCapacity || fullPath[0] == '\\' || fullPath[1] != ':' ||
        fullPath[2] != '\\') {
        return kOtherFile;
    }
    const std::string root(fullPath, 3);
    switch (win32::GetDriveTypeA(root.c_str())) {
        case win32::DRIVE_FIXED:
            return kFixedDisk;
        case win32::DRIVE_CDROM:
            return kOptical;
        default:
            return kOtherFile;
    }
}

int CPavoStrFile::FinishOpen(win32::HANDLE opened, std::uint32_t* error) {
    // Fetched before another system call can replace it. It is stored on success too, so callers
    // must judge by the return value, not by the error.
    SetError(error, win32::GetLastError());
    if (opened == win32::InvalidHandleValue()) return kOpenFailed;
    win32::LARGE_INTEGER fileSize{};
    if (!win32::GetFileSizeEx(opened, &fileSize)) {
        SetError(error, win32::GetLastError());
        win32::CloseHandle(opened);
        return kOpenFailed;
    }
    size = static_cast<std::uint64_t>(fileSize.QuadPart);
    handle = opened;
    // A provisional state that already makes the file count as open; OpenA and OpenW refine it
    // when they can tell the drive type.
    state = kOtherFile;
    return 0;
}

int CPavoStrFile::OpenA(const char* name, std::uint32_t* error) {
    SetError(error, 0);
    if (IsOpen()) return kAlreadyOpen;
    if (name == nullptr) return kBadArgument;
    const win32::HANDLE opened = win32::CreateFileA(name, win32::GENERIC_READ, win32::FILE_SHARE_READ,
                                                    nullptr, win32::OPEN_EXISTING, 0, nullptr);
    const int result = FinishOpen(opened, error);
    if (result != 0) return result;
    char full[kFullPathCapacity];
    const win32::DWORD length = win32::GetFullPathNameA(name, kFullPathCapacity, full, nullptr);
    // The path call returns 0 on failure and the needed size when the buffer is too small; in both
    // cases the buffer is not used.
    if (length >= 3 && length < kFullPathCapacity) state = StateOfFullPath(full);
    return 0;
}

int CPavoStrFile::OpenW(const win32::WCHAR* name, std::uint32_t* error) {
    SetError(error, 0);
    if (IsOpen()) return kAlreadyOpen;
    if (name == nullptr) return kBadArgument;
    const win32::HANDLE opened = win32::CreateFileW(name, win32::GENERIC_READ, win32::FILE_SHARE_READ,
                                                    nullptr, win32::OPEN_EXISTING, 0, nullptr);
    const int result = FinishOpen(opened, error);
    if (result != 0) return result;
    win32::WCHAR full[kFullPathCapacity];
    const win32::DWORD length = win32::GetFullPathNameW(name, kFullPathCapacity, full, nullptr);
    if (length >= 3 && length < kFullPathCapacity && full[0] != u'\\' && full[1] == u':' &&
        full[2] == u'\\') {
        // The drive query wants the root with its trailing backslash, so three characters and a
        // terminator are copied. Other drive types keep kOtherFile.
        const win32::WCHAR root[4] = {full[0], full[1], full[2], 0};
        const win32::UINT type = win32::GetDriveTypeW(root);
        if (type == win32::DRIVE_FIXED) state = kFixedDisk;
        if (type == win32::DRIVE_CDROM) state = kOptical;
    }
    return 0;
}

int CPavoStrFile::Close(std::uint32_t* error) {
    SetError(error, 0);
    // A memory file has no handle and skips this step, as does a file that is already closed.
    if (handle != win32::InvalidHandleValue()) {
        win32::CloseHandle(handle);
        SetError(error, win32::GetLastError());
    }
    handle = win32::InvalidHandleValue();
    source = nullptr;
    size = 0;
    state = kClosed;
    return 0;
}

int CPavoStrFile::ReadMemory(void* buffer, std::uint32_t bytes, std::uint64_t position) const {
    if (source == nullptr) return kNotOpen;
    // Testing the position first keeps the subtraction from wrapping, and no sum can overflow.
    // With a size of 100, 10 bytes at 90 are read, while 11 are refused outright instead of being
    // cut short.
    if (position > size || bytes > size - position) return kBadArgument;
    std::memcpy(buffer, source + position, bytes);
    return 0;
}

int CPavoStrFile::Read(void* buffer, std::uint32_t bytes, std::uint64_t position, std::uint32_t* error) {
    SetError(error, 0);
    if (!IsOpen()) return kNotOpen;
    if (buffer == nullptr) return kBadArgument;
    if (bytes == 0) return 0;
    if (state == kMemory) return ReadMemory(buffer, bytes, position);
    // The handle is synchronous, so this record only carries the offset and the call still blocks.
    // Position 0x100000010 splits into 0x10 and a high part of 1.
    win32::OVERLAPPED at{};
    at.Offset = static_cast<win32::DWORD>(position);
    at.OffsetHigh = static_cast<win32::DWORD>(position >> 32);
    win32::DWORD got = 0;
    if (!win32::ReadFile(handle, buffer, bytes, &got, &at)) {
        SetError(error, win32::GetLastError());
        return kReadFailed;
    }
    // A read that crosses the end of the file succeeds with fewer bytes; it is reported as failed
    // although the error stays 0.
    return got == bytes ? 0 : kReadFailed;
}

bool CPavoStrFile::IsOpen() const {
    return state != kClosed;
}

int CPavoStrFile::GetIoState() const {
    return 2;
}

int CPavoStrFile::SetPriority(std::uint32_t /*kind*/) {
    return kNotSupported;
}

const std::uint8_t* CPavoStrFile::GetMemoryPointer(std::uint64_t offset) const {
    // An offset equal to the size is allowed and gives the end of the block, which must not be
    // read through.
    if (state != kMemory || source == nullptr || offset > size) return nullptr;
    return source + offset;
}

bool CPavoStrFile::IsReferenced() const {
    return __atomic_load_n(&references, __ATOMIC_SEQ_CST) > 0;
}

void CPavoStrFile::AddRef() {
    // The hooks run only on the steps from 0 to 1 and from 1 to 0. Their bodies here are empty, so
    // dropping the last reference neither closes nor deletes the file.
    if (win32::InterlockedIncrement(&references) == 1) OnFirstReference();
}

void CPavoStrFile::Release() {
    if (win32::InterlockedDecrement(&references) == 0) OnLastReference();
}

void CPavoStrFile::OnFirstReference() {}

void CPavoStrFile::OnLastReference() {}
