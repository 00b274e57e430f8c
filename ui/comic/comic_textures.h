// The pictures of the current comic: two texture files of panel pictures (0..15 and 16..31), one of inset
// pictures, and the size tables that give each picture's design size. Main thread.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
class IMemoryAllocator;
struct S_TEXTURE_RECORD;
}  // namespace zuno

class CComicTextures {
public:
    static constexpr std::int32_t kPicturesPerFile = 16;

    CComicTextures() = default;
    ~CComicTextures();
    CComicTextures(const CComicTextures&) = delete;
    CComicTextures& operator=(const CComicTextures&) = delete;

    // Releases what is held.
    void Init();
    // The three picture files and the two size tables of comic i; 0 when any is missing.
    std::int32_t Load(std::int32_t comic);
    // Panel picture n (0..31): its texture file and the image inside it; false outside the image counts.
    bool GetTexture(std::int32_t n, const zuno::CDX9TexContext** file, std::uint32_t* image) const;
    // Inset picture n.
    bool GetInsetTexture(std::int32_t n, const zuno::CDX9TexContext** file, std::uint32_t* image) const;
    // The design size of panel (inset) picture n from its size table; zeros past the table.
    void GetPictureSize(std::int32_t n, bool inset, std::uint32_t* width, std::uint32_t* height) const;
    void Release();

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CDX9TexContext* panelsA = nullptr;
    zuno::CDX9TexContext* panelsB = nullptr;
    zuno::CDX9TexContext* insets = nullptr;
    std::uint8_t* panelSizes = nullptr;
    std::uint32_t panelSizesBytes = 0;
    std::uint8_t* insetSizes = nullptr;
    std::uint32_t insetSizesBytes = 0;
};
