// The stream file: what every stream reader reads a sound through, over a block of memory or a Win32
// file. Readers and players hold it by reference count; the engine's stream file derives from it to read
// through the engine file system.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

class CPavoStrFile {
public:
    // Result codes.
    static constexpr int kNotOpen = -3;
    static constexpr int kNoFileSystem = -4;
    static constexpr int kBadArgument = -5;
    static constexpr int kBadHandle = -6;
    static constexpr int kAlreadyOpen = -8;
    static constexpr int kOpenFailed = -9;
    static constexpr int kReadFailed = -10;
    static constexpr int kNotSupported = -11;

    // States.
    static constexpr std::uint32_t kClosed = 0;
    static constexpr std::uint32_t kOptical = 1;
    static constexpr std::uint32_t kMemory = 2;
    static constexpr std::uint32_t kFixedDisk = 3;
    static constexpr std::uint32_t kOtherFile = 5;

    CPavoStrFile();
    // Closes a Win32 file; files of the engine file system are closed by their owners first.
    virtual ~CPavoStrFile();
    CPavoStrFile(const CPavoStrFile&) = delete;
    CPavoStrFile& operator=(const CPavoStrFile&) = delete;

    // Each operation may store a Win32 error code in `error` (may be null).
    virtual int OpenMemory(const void* data, std::uint32_t size, std::uint32_t* error);
    virtual int OpenW(const win32::WCHAR* name, std::uint32_t* error);
    virtual int OpenA(const char* name, std::uint32_t* error);
    virtual int Close(std::uint32_t* error);
    // Exactly `bytes` bytes at `position`, or an error: a short read is -10.
    virtual int Read(void* buffer, std::uint32_t bytes, std::uint64_t position, std::uint32_t* error);
    virtual bool IsOpen() const;
    // 2 (idle) for memory and Win32 files.
    virtual int GetIoState() const;
    virtual int SetPriority(std::uint32_t kind);

    std::uint64_t GetSize() const { return size; }
    // The image at offset, or null for a file or an offset beyond the size.
    const std::uint8_t* GetMemoryPointer(std::uint64_t offset) const;
    std::uint32_t GetState() const { return state; }
    bool IsMemory() const { return state == kMemory; }
    bool IsReferenced() const;

    // The first reference runs OnFirstReference, the last one's release OnLastReference. Any thread.
    void AddRef();
    void Release();

    // The state a file opened by its full path gets: a fixed drive 3, an optical one 1, anything else
    // (a network path, another drive kind) 5.
    static std::uint32_t StateOfFullPath(const char* fullPath);

protected:
    virtual void OnFirstReference();
    virtual void OnLastReference();

    int ReadMemory(void* buffer, std::uint32_t bytes, std::uint64_t position) const;

    std::uint64_t size = 0;
    const std::uint8_t* source = nullptr;
    std::uint32_t state = kClosed;
    win32::HANDLE handle;
    volatile win32::LONG references = 0;

private:
    int FinishOpen(win32::HANDLE opened, std::uint32_t* error);
};
