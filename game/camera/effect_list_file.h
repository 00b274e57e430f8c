// An effect list file opened in memory (game/camera/effect_list_format.h): where each entry's effect file
// image lies and how long it is. The entries point into the caller's image, which must outlive the list.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CEffectListFile {
public:
    CEffectListFile() = default;
    ~CEffectListFile() { Close(); }
    CEffectListFile(const CEffectListFile&) = delete;
    CEffectListFile& operator=(const CEffectListFile&) = delete;

    // 1 when the image is a list whose offsets lie inside it in ascending order and whose entries each hold
    // their header and the effect data it announces; else 0, nothing kept, and GetFailureOffset says where.
    // The entry tables come from the allocator.
    int Open(const void* image, std::uint32_t size, zuno::IMemoryAllocator* allocator);
    // Frees the entry tables; the count becomes 0.
    void Close();

    std::uint32_t GetCount() const { return count; }
    // Null and 0 for an index outside the list.
    const std::uint8_t* GetEntry(std::uint32_t i) const { return i < count ? entries[i] : nullptr; }
    std::uint32_t GetEntrySize(std::uint32_t i) const { return i < count ? sizes[i] : 0; }
    // Where entry i's header begins in the file.
    std::uint32_t GetEntryOffset(std::uint32_t i) const;
    std::uint32_t GetFailureOffset() const { return failureOffset; }

private:
    zuno::IMemoryAllocator* allocator = nullptr;
    const std::uint8_t* image = nullptr;
    const std::uint8_t** entries = nullptr;
    std::uint32_t* sizes = nullptr;
    std::uint32_t count = 0;
    std::uint32_t failureOffset = 0;
};
