/*
 * Fills a table of textures from the current language's file block, driven by flags that callers
 * set beforehand. Load uses up the flags, and Release drops the textures.
 */
#include "ui/resources/texture_preload_table.h"

#include <cstring>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"

namespace {
CTexturePreloadTable g_table;
}

std::uint32_t CTexturePreloadTable::GetFileId(std::uint32_t entry) {
    // Each language's block follows the previous one, so entry 5 in French is the first base plus
    // kPortraitRowCount plus 5.
    const std::uint32_t base =
        SelectByLanguage(kPreloadBlockBases[0], kPreloadBlockBases[1], kPreloadBlockBases[2],
                         kPreloadBlockBases[3], kPreloadBlockBases[4]);
    return base + entry;
}

int CTexturePreloadTable::Load() {
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    for (std::uint32_t i = 0; i < kEntryCount; ++i) {
        if (flags[i] == 0) {
            slots[i] = nullptr;
            continue;
        }
        std::uint32_t size = 0;
        // Without a file allocator the image stays null and the entry is skipped, so the Free
        // below runs only with a valid allocator.
        void* image = files != nullptr ? LoadFileById(GetFileId(i), files, &size) : nullptr;
        if (image == nullptr) continue;
        if (zuno::CDX9TexContext* made = CreateTextureFromFileImage(image, size, 0)) slots[i] = made;
        files->Free(image);
    }
    // The flags go even for entries that failed, so those are tried again only when flagged anew.
    std::memset(flags, 0, sizeof(flags));
    return 1;
}

void CTexturePreloadTable::Release() {
    for (zuno::CDX9TexContext*& slot : slots) {
        if (slot != nullptr) slot->Release();
        slot = nullptr;
    }
}

CTexturePreloadTable& GetTexturePreloadTable() {
    return g_table;
}
