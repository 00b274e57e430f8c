// The texts that installed content packages bring (costume names, item names and descriptions), linked
// into the text tables so that the ordinary lookups return them; and the flagging and loading of the
// per-character package data of the characters a battle or a menu is about to use.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CEffectLoadRequest;

struct SContentSlotName {
    char name[64];  // at most 63 characters, zero-terminated
    std::int16_t entryRow;
    std::int16_t slot;
};
static_assert(sizeof(SContentSlotName) == 68);

struct SContentItemText {
    char name[64];   // at most 63 characters, zero-terminated
    char text[512];  // at most 511 characters, zero-terminated
    std::uint16_t index;
    std::uint16_t itemRow;
};
static_assert(sizeof(SContentItemText) == 580);

class CContentTextRegistry {
public:
    static constexpr int kMaxSlotNames = 50;
    static constexpr int kMaxItemTexts = 50;
    // Items whose text id is below this get their name and description linked.
    static constexpr std::int32_t kItemTextLinkCount = 221;
    // Indexes below this get the name linked as a battle name.
    static constexpr std::uint32_t kBattleNameLinkCount = 500;

    // Stores the name and text, then links them into the text tables (kind 3: section 12 and 13 at the
    // item row's text id, section 1 at the index); 0 when 50 item texts are in use.
    int AddItemText(std::uint32_t index, std::uint32_t itemRow, const char* name, const char* text);
    // The name of a package's costume for (entry row, slot); 0 when 50 slot names are in use.
    int AddSlotName(const char* name, std::int32_t entryRow, std::int32_t slot);
    // 1 when a slot name for (entry row, slot) is in use.
    int HasSlotName(std::int32_t entryRow, std::int32_t slot) const;
    // That slot name, or the empty string.
    const char* FindSlotName(std::int32_t entryRow, std::int32_t slot) const;

    zuno::IMemoryAllocator* owner = nullptr;
    std::int16_t slotNameCount = 0;
    std::uint16_t itemTextCount = 0;
    SContentSlotName slotNames[kMaxSlotNames] = {};
    SContentItemText itemTexts[kMaxItemTexts] = {};
};

// Creates the registry empty on the allocator once; null when it cannot be made.
CContentTextRegistry* CreateContentTextRegistry(zuno::IMemoryAllocator* allocator);
void ReleaseContentTextRegistry();
// The registry, or null.
CContentTextRegistry* GetContentTextRegistry();

// At most this many content packages are loaded for one set of flags.
inline constexpr int kMaxMarkedPackages = 16;

// Flags, in the effect load request, the character (below 212) and, with follow, its linked characters
// (without their own links) and its model parts, from the four (link, part) pairs at +64 of its
// game-database character row.
void MarkCharacterResourceDeps(CEffectLoadRequest* request, std::int32_t character, int follow);
// The distinct content packages of the flagged characters, in character order, at most 16; their count.
int CollectMarkedPackages(const CEffectLoadRequest& request, std::int32_t* packages);
// Reads the per-character effect data of every flagged character from its content package and hands it
// to the effect manager's package effect sets; 1 on success, 0 at the first failure (the content reader
// then stays open). Load steps and background jobs call it on their threads; it waits for the file reads.
int LoadMarkedCharacterPackages(const CEffectLoadRequest& request, zuno::IMemoryAllocator* allocator);
