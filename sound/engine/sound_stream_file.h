// The engine's stream file: a sound stream file that reads through the engine file system, by name or as a
// window of an already open file (an archive entry). The engine's stream sets and the game's sound layer
// hand these to the stream players.
#pragma once

#include <cstdint>

#include "sound/stream/pavo_str_file.h"

namespace zuno {

class CFileSystem;

class CSoundStreamFile : public CPavoStrFile {
public:
    CSoundStreamFile() = default;
    // Forgets the file-system handle without closing it: owners call Close first.
    ~CSoundStreamFile() override;

    // OpenByName with read access at priority 5.
    int OpenA(const char* name, std::uint32_t* error) override;
    // Closes the file-system handle and waits for its pending operations.
    int Close(std::uint32_t* error) override;
    // A positioned read through the file system that waits for it; a failed handle is cleared first.
    int Read(void* buffer, std::uint32_t bytes, std::uint64_t position, std::uint32_t* error) override;
    bool IsOpen() const override;
    // 0 idle, 1 busy, 4 failed, 2 otherwise (and without a handle or file system).
    int GetIoState() const override;
    // Kinds 0 to 4 set the file-system priorities 0, 4, 5, 6 and 7.
    int SetPriority(std::uint32_t kind) override;

    // Opens a path of the file system with its flags and priority.
    int OpenByName(const char* name, std::uint32_t flags, std::int32_t priority, std::uint32_t reserved,
                   std::uint32_t* error);
    // Opens bytes offset .. offset + size of the open file `parent` as a file of its own (the file system's
    // view), with the view's flags and priority.
    int OpenRange(std::uint64_t parent, std::uint64_t offset, std::uint64_t size, std::uint32_t flags,
                  std::int32_t priority, std::uint32_t* error);

    std::uint64_t GetHandle() const { return fileHandle; }

    // The Win32 error code a file-system result stands for.
    static std::uint32_t FileSystemErrorToWin32(std::int32_t result);

private:
    static CFileSystem* FileSystem();
    std::uint32_t StateOfMedia(std::uint64_t handle) const;

    std::uint64_t fileHandle = 0;
    std::uint32_t openWord = 0;  // cleared on open and close
};

}  // namespace zuno
