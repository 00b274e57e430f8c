// The UI texture list: the menu textures of pack 3642, loaded whole or only those the current stage and
// party show, held until the list is released. UI start-up gives it the UI allocator; the menu packages, the
// collection and the pre-battle menus load and release it.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
class IMemoryAllocator;
}  // namespace zuno

class CUiTextureList {
public:
    static constexpr std::uint32_t kPackFileId = 3642;

    // Releases the list, then makes one texture per item of the pack (with onlyNeeded, only the items
    // IsMenuTextureNeeded asks for). An unreadable pack, or no room for the array, leaves the list empty;
    // either way the list counts as loaded.
    void Load(std::int32_t onlyNeeded);
    // Drops every texture and gives the array back.
    void ReleaseAll();
    // UI start-up: 0 when the list has an allocator already; otherwise takes this one and clears loaded.
    int SetAllocator(zuno::IMemoryAllocator* allocator);
    // UI shutdown, after ReleaseAll.
    void ClearAllocator() { ownerPool = nullptr; }
    // Load step 9: a list that holds no array (nothing loaded, or a load that found nothing) is made
    // unloaded with a zero count; a held array is left alone.
    void ClearCountersWhenIdle();

    // Item i; none past the count or for an item that was not made.
    zuno::CDX9TexContext* GetItem(std::uint32_t index) const;
    std::uint32_t GetCount() const { return count; }
    int IsLoaded() const { return loaded; }
    zuno::IMemoryAllocator* GetAllocator() const { return ownerPool; }

private:
    std::int32_t loaded = 0;
    zuno::IMemoryAllocator* ownerPool = nullptr;
    zuno::CDX9TexContext** items = nullptr;
    std::uint32_t count = 0;
};

CUiTextureList& GetUiTextureList();

// 1 when menu texture k is shown for the current stage (its area row's five texture entries) or for an
// active player's character (its group record's thirteen keys and the extra character texture rows, each
// key directly or through its expansion row).
int IsMenuTextureNeeded(std::uint32_t index);
