/*
 * Loads a texture and its list of source rectangles as two files chosen by language, and keeps the
 * rectangles in UI memory. Load makes the texture first, because ReadLayout checks each rectangle
 * against the texture's size, and then calls the virtual Build. For the UI atlas that step turns
 * selected entries into the corner coordinates GetIconRect hands out. The icon table is shared by
 * the whole process and holds zeros until the atlas is first built.
 */
#include "draw2d/texture_set.h"

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "math/byte_reader.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "draw2d/texture_set_format.h"
#include "draw2d/ui_memory.h"

namespace {

// The atlas entry of each icon rectangle.
constexpr std::int32_t kIconEntries[kIconRectCount] = {
    63,  66,  64,  65,  79,  61,  62,  67,  68,  69,  70,  73,  73,  74,  74,  71,  72,  67,  69,  63,  63,
    63,  75,  76,  77,  78,  66,  66,  66,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,
    28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,
    49,  50,  51,  52,  53,  156, 152, 153, 154, 155, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222,
    223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243,
    244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264,
    265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284,
};

// Written by CUiAtlas::Build alone; Unload does not clear it, so the last built rectangles remain.
SIconRect g_iconRects[kIconRectCount] = {};

CUiAtlas g_uiAtlas;
CTextureSet g_uiSetB(kUiSetBTextureBase);
CTextureSet g_uiSetC(kUiSetCTextureBase);

}  // namespace

bool CTextureSet::Load() {
    if (loaded != 0) return true;
    // Put back to 0 on failure, so that a later call tries again.
    loaded = 1;
    textureFileId = static_cast<std::int32_t>(TextureFileId());
    layoutFileId = static_cast<std::int32_t>(LayoutFileId());
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    std::uint32_t size = 0;
    // A texture kept from a failed load is used again, so the retry reads just the layout file.
    if (texture == nullptr) {
        void* image = LoadFileById(TextureFileId(), files, &size);
        if (image != nullptr) {
            texture = CreateTextureFromFileImage(image, size, 0);
            files->Free(image);
        }
    }
    void* layout = texture != nullptr ? LoadFileById(LayoutFileId(), files, &size) : nullptr;
    bool read = false;
    if (layout != nullptr) {
        read = ReadLayout(static_cast<const std::uint8_t*>(layout), size);
        files->Free(layout);
    }
    if (read && Build()) return true;
    // Also reached when Build refuses: the entries go, the texture stays.
    FreeEntries();
    loaded = 0;
    return false;
}

void CTextureSet::Unload() {
    // Runs first, while a derived class can still reach the entries and the texture.
    OnUnload();
    FreeEntries();
    if (texture != nullptr) texture->Release();
    texture = nullptr;
    loaded = 0;
}

bool CTextureSet::Build() {
    return true;
}

void CTextureSet::OnUnload() {}

std::uint32_t CTextureSet::TextureFileId() const {
    // For the UI atlas in German (index 3) this is 3569 + 26 * 3 = 3647, and its layout file is
    // 3648.
    return textureBase + kTextureSetLanguageStep * static_cast<std::uint32_t>(GetLanguageIndex());
}

std::uint32_t CTextureSet::LayoutFileId() const {
    return TextureFileId() + 1;
}

STextureSetEntry CTextureSet::GetEntry(std::int32_t n) const {
    if (entries == nullptr || n < 0 || n >= entryCount) return {};
    return entries[n];
}

bool CTextureSet::ReadLayout(const std::uint8_t* image, std::uint32_t size) {
    FreeEntries();
    zuno::CByteReader header(image, size);
    wideEntries = header.ReadU8() == kLayoutWideTag ? 1 : 0;
    // The tag byte is already read, so skipping 19 more lands on offset 20.
    header.Skip(kLayoutCountOffset - 1);
    const std::uint32_t count = header.ReadU32();
    const std::uint32_t entryBytes = wideEntries != 0 ? kLayoutWideEntryBytes : kLayoutEntryBytes;
    // The sum is 64-bit so that a huge count cannot wrap past the check: three wide entries need
    // 32 + 3 * 20 = 92 bytes. Passing it also proves the size is at least 32, which the
    // subtraction for the second reader relies on.
    if (header.HasError() || kLayoutEntriesOffset + std::uint64_t{count} * entryBytes > std::uint64_t{size}) {
        return false;
    }
    // An empty layout is valid and leaves the entries null; GetEntry then answers zeros.
    if (count == 0) return true;
    entries = static_cast<STextureSetEntry*>(
        AllocUiMemory(static_cast<std::int32_t>(count * sizeof(STextureSetEntry))));
    if (entries == nullptr) return false;
    // Entries are pixels of the texture's first image: a box that leaves it would be drawn from outside.
    const zuno::S_TEXTURE_RECORD* record = texture != nullptr ? texture->GetRecord(0) : nullptr;
    // Without a record both sizes are 0, and any box that is not all zero is refused.
    const std::int64_t textureWidth = record != nullptr ? record->width : 0;
    const std::int64_t textureHeight = record != nullptr ? record->height : 0;
    const auto within = [](std::int64_t edge, std::int64_t size) { return edge >= 0 && edge <= size; };
    zuno::CByteReader reader(image + kLayoutEntriesOffset, size - kLayoutEntriesOffset);
    for (std::uint32_t i = 0; i < count; ++i) {
        STextureSetEntry& entry = entries[i];
        entry.x = static_cast<std::int32_t>(reader.ReadU32());
        entry.y = static_cast<std::int32_t>(reader.ReadU32());
        entry.width = static_cast<std::int32_t>(reader.ReadU32());
        entry.height = static_cast<std::int32_t>(reader.ReadU32());
        entry.extra = wideEntries != 0 ? static_cast<std::int32_t>(reader.ReadU32()) : 0;
        // Both edges are tested, the far one summed in 64 bits to avoid overflow. In a texture 256
        // wide, x 250 with width 6 ends at 256 and passes; width 7 fails the whole layout.
        if (!within(entry.x, textureWidth) || !within(std::int64_t{entry.x} + entry.width, textureWidth) ||
            !within(entry.y, textureHeight) || !within(std::int64_t{entry.y} + entry.height, textureHeight)) {
            FreeEntries();
            return false;
        }
    }
    // Set last, so GetEntry gives no entry of a layout that was refused halfway.
    entryCount = static_cast<std::int32_t>(count);
    return true;
}

void CTextureSet::FreeEntries() {
    if (entries != nullptr) FreeUiMemory(entries);
    entries = nullptr;
    entryCount = 0;
}

// Icon 0 takes entry 63: x 32, y 16, width 24 and height 24 would become the corners 32, 16, 56,
// 40. Several icons may share one entry.
bool CUiAtlas::Build() {
    for (std::int32_t i = 0; i < kIconRectCount; ++i) {
        const STextureSetEntry entry = GetEntry(kIconEntries[i]);
        g_iconRects[i] = {static_cast<float>(entry.x), static_cast<float>(entry.y),
                          static_cast<float>(std::int64_t{entry.x} + entry.width),
                          static_cast<float>(std::int64_t{entry.y} + entry.height)};
    }
    return true;
}

CTextureSet& GetUiAtlas() {
    return g_uiAtlas;
}

CTextureSet& GetUiSetB() {
    return g_uiSetB;
}

CTextureSet& GetUiSetC() {
    return g_uiSetC;
}

// The reference points into the shared table, so a later atlas build changes the values seen
// through it.
const SIconRect& GetIconRect(std::int32_t index) {
    return g_iconRects[index >= 0 && index < kIconRectCount ? index : 0];
}
