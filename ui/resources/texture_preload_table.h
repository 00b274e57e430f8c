// A table of 67 texture slots over the per-language preload block: a scene state flags the entries it needs
// and loads them in one call. Main thread only.
#pragma once

#include <cstdint>

#include "ui/resources/texture_preload_format.h"

namespace zuno {
class CDX9TexContext;
}

class CTexturePreloadTable {
public:
    static constexpr std::uint32_t kEntryCount = kPreloadBlockCount;

    // The file of entry i in the current interface language.
    static std::uint32_t GetFileId(std::uint32_t entry);

    // Loads every flagged entry into its slot (a missing or unreadable file leaves the slot as it was) and
    // sets every other slot to null without dropping its reference; then clears the flags. 1. Callers
    // release the table or clear its slots before they load again.
    int Load();
    // Drops the reference of every slot that holds one and sets it to null.
    void Release();

    // Set by the scene states when they prepare a load.
    std::int32_t prepared = 0;
    // Non-zero: load entry i.
    std::uint8_t flags[kEntryCount] = {};
    zuno::CDX9TexContext* slots[kEntryCount] = {};
};

CTexturePreloadTable& GetTexturePreloadTable();
