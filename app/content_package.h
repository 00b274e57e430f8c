// Costume package files (app/content_package_format.h) and the content reader. The content reader is the
// small singleton that exists while packages are read; the merge of the packages into the game tables is
// CGameSystemManager::LoadContentPackages and ApplyContentPackage (spine/content_package_merge.cpp),
// which the start-up content loader runs on its own thread while nothing else uses the game tables.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CDlcRegistry;
class CEventHolder;

class CContentPackageFile {
public:
    CContentPackageFile() = default;
    CContentPackageFile(const CContentPackageFile&) = delete;
    CContentPackageFile& operator=(const CContentPackageFile&) = delete;
    ~CContentPackageFile() { Close(); }

    // Reads the entry table of the registered costume package with that id; 1 when it was read.
    int Open(zuno::IMemoryAllocator* allocator, std::int32_t packageId);
    // Frees the entry table; the file is closed afterwards, also when it was not open.
    void Close();
    // Entry index (below 32) of the open package in a new buffer from the allocator (tag 43); sizeOut
    // (may be null) receives its size. Null for a closed file, an index of 32 or more, or a range that
    // cannot be read.
    void* ReadEntry(zuno::IMemoryAllocator* allocator, std::uint32_t index, std::uint32_t* sizeOut) const;

    std::int32_t GetPackageId() const { return packageId; }
    // The open package's revision, the first word of its entry table; 0 for a closed file.
    std::uint32_t GetRevision() const;

private:
    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t packageId = -1;
    std::uint8_t* entryTable = nullptr;
};

class CContentReader {
public:
    zuno::IMemoryAllocator* allocator = nullptr;
    CDlcRegistry* registry = nullptr;
    CEventHolder* event = nullptr;  // manual reset, created clear
    std::int32_t busy = 0;
};

// Makes the one reader on the allocator (tag 43) over the content package registry; 1 when it exists or
// was made, 0 (and no reader) when its event cannot be made.
int CreateContentReader(zuno::IMemoryAllocator* allocator);
// Closes the reader's event and frees it; nothing when there is none.
void ReleaseContentReader();
// The reader, or null.
CContentReader* GetContentReader();
