// Texture sets: one texture file with a layout of source rectangles (sprite cells) for the current interface
// language. Drawing code takes a set's texture file and its entries and passes them to the sprite functions;
// the UI atlas also builds the icon rectangle table that text drawing uses for icon glyphs. Main thread, and
// the loader thread at UI start-up.
#pragma once

#include <cstdint>

#include "draw2d/texture_set_format.h"

namespace zuno {
class CDX9TexContext;
}

// Texture pixels; the fifth value is 0 in layouts of 16-byte entries.
struct STextureSetEntry {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    std::int32_t extra;
};

class CTextureSet {
public:
    explicit constexpr CTextureSet(std::uint32_t textureBase) : textureBase(textureBase) {}
    virtual ~CTextureSet() = default;

    // Nothing (true) when loaded. Otherwise loads the language's texture file (unless a texture is held) and
    // layout file and builds; false, unloaded, when a file is missing or the layout does not fit its file.
    // A texture already made stays.
    bool Load();
    // Frees the entries and drops the texture.
    void Unload();
    // After a load; the base answers true.
    virtual bool Build();
    virtual void OnUnload();
    // The ids of the current interface language.
    std::uint32_t TextureFileId() const;
    std::uint32_t LayoutFileId() const;
    // Entry n; all zero (a rectangle that draws nothing) at or past the count.
    STextureSetEntry GetEntry(std::int32_t n) const;

    // Owned, from the UI allocator.
    STextureSetEntry* entries = nullptr;
    // The ids the last load asked for.
    std::int32_t textureFileId = 0;
    std::int32_t layoutFileId = 0;
    // One reference held.
    zuno::CDX9TexContext* texture = nullptr;
    std::int32_t entryCount = 0;
    std::int32_t loaded = 0;
    // 1 when the layout has 20-byte entries.
    std::uint8_t wideEntries = 0;

private:
    // Copies the layout's entries; false when it is cut short.
    bool ReadLayout(const std::uint8_t* image, std::uint32_t size);
    void FreeEntries();

    std::uint32_t textureBase;
};

// The UI atlas: its build fills the icon rectangle table.
class CUiAtlas final : public CTextureSet {
public:
    constexpr CUiAtlas() : CTextureSet(kUiAtlasTextureBase) {}
    bool Build() override;
};

CTextureSet& GetUiAtlas();
CTextureSet& GetUiSetB();
CTextureSet& GetUiSetC();

// Texture pixels of the UI atlas's texture 0.
struct SIconRect {
    float x0;
    float y0;
    float x1;
    float y1;
};
inline constexpr std::int32_t kIconRectCount = 146;
// Rectangle i, made from its atlas entry at the atlas's build; all zero when the entry is missing. Rectangle
// 0 for an index outside the table.
const SIconRect& GetIconRect(std::int32_t index);
