// The engine's file layer: mounts, paths, handles and device workers over the platform's files.
#pragma once

#include <cstdint>

namespace zuno {

struct S_SYSTEM_DESC;

class CFileSystem {
public:
    // Bytes the file system needs for this description (the system object adds 192).
    static std::int32_t GetMemorySize(const S_SYSTEM_DESC* description);
    // Places and initialises the file system in the memory at its first 64-byte boundary; 0 or a
    // negative code.
    static std::int32_t Create(CFileSystem** out, const S_SYSTEM_DESC* description, void* memory,
                               std::int32_t memorySize);
    std::int32_t Shutdown();
    std::int32_t SetCurrentDirectory(const char* path);

    bool IsRunning() const { return state == 1; }
    // The block the file system was created in, which its creator frees after Shutdown.
    void* GetMemoryBlock() const { return memoryBlock; }

private:
    std::int32_t state = 0;
    void* memoryBlock = nullptr;
};

}  // namespace zuno
