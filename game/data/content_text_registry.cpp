/*
 * Stores names and texts from content packages in fixed arrays, links the item texts into the text
 * tables, and loads effect data for flagged characters. For loading, MarkCharacterResourceDeps
 * first sets flags in a request; LoadMarkedCharacterPackages then has CollectMarkedPackages turn
 * them into a list of distinct packages, opens each listed package once and passes the entries of
 * its flagged characters to the effect manager. The stored texts and the loading share no state.
 */
#include "game/data/content_text_registry.h"

#include <cstring>

#include "app/content_package.h"
#include "app/content_package_format.h"
#include "app/game_singleton.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"

namespace {

CContentTextRegistry* g_registry = nullptr;

constexpr int kItemTextKind = 3;
constexpr int kBattleNameSection = 1;
constexpr int kItemNameSection = 12;
constexpr int kItemDescriptionSection = 13;

// The empty half of a character row's (link, part) pair.
constexpr std::uint16_t kNoLink = 0xFFFF;

// Copies at most capacity - 1 characters of text and always terminates.
void CopyCut(char* destination, std::size_t capacity, const char* text) {
    std::size_t length = 0;
    while (text != nullptr && length + 1 < capacity && text[length] != '\0') ++length;
    // A null text leaves length 0 and ends as an empty string; memcpy is skipped because it must
    // not get a null source.
    if (length != 0) std::memcpy(destination, text, length);
    destination[length] = '\0';
}

bool IsFlagged(const CEffectLoadRequest& request, std::int32_t character) {
    return request.characterFlags[character] != 0;
}

}  // namespace

int CContentTextRegistry::AddItemText(std::uint32_t index, std::uint32_t itemRow, const char* name,
                                      const char* text) {
    if (itemTextCount >= kMaxItemTexts) return 0;
    SContentItemText& entry = itemTexts[itemTextCount++];
    CopyCut(entry.name, sizeof(entry.name), name);
    CopyCut(entry.text, sizeof(entry.text), text);
    entry.index = static_cast<std::uint16_t>(index);
    entry.itemRow = static_cast<std::uint16_t>(itemRow);
    const CParamDatabase* database = GetParamDatabase();
    // Without a database, or with an item row out of range, the text is still stored and the call
    // returns 1; only these two links are left out.
    if (database != nullptr && itemRow < CParamDatabase::kItemRowCount) {
        const std::int32_t textId = database->itemRows[itemRow].itemTextId;
        if (textId >= 0 && textId < kItemTextLinkCount) {
            // The registry's copies are linked, not the strings passed in, so the caller's buffers
            // need not outlive the call.
            LinkTableText(kItemTextKind, kItemNameSection, static_cast<std::uint32_t>(textId), entry.name);
            LinkTableText(kItemTextKind, kItemDescriptionSection, static_cast<std::uint32_t>(textId),
                          entry.text);
        }
    }
    // Does not depend on the item row: index 499 is linked even when the row is out of range, 500
    // is not.
    if (index < kBattleNameLinkCount) LinkTableText(kItemTextKind, kBattleNameSection, index, entry.name);
    return 1;
}

// Does not look for an existing pair: if the same (entry row, slot) is added twice, both take a
// place and FindSlotName returns the first.
int CContentTextRegistry::AddSlotName(const char* name, std::int32_t entryRow, std::int32_t slot) {
    if (slotNameCount >= kMaxSlotNames) return 0;
    SContentSlotName& entry = slotNames[slotNameCount++];
    CopyCut(entry.name, sizeof(entry.name), name);
    entry.entryRow = static_cast<std::int16_t>(entryRow);
    entry.slot = static_cast<std::int16_t>(slot);
    return 1;
}

int CContentTextRegistry::HasSlotName(std::int32_t entryRow, std::int32_t slot) const {
    for (int i = 0; i < slotNameCount; ++i) {
        if (slotNames[i].entryRow == entryRow && slotNames[i].slot == slot) return 1;
    }
    return 0;
}

const char* CContentTextRegistry::FindSlotName(std::int32_t entryRow, std::int32_t slot) const {
    for (int i = 0; i < slotNameCount; ++i) {
        if (slotNames[i].entryRow == entryRow && slotNames[i].slot == slot) return slotNames[i].name;
    }
    return "";
}

CContentTextRegistry* CreateContentTextRegistry(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CContentTextRegistry>(g_registry, allocator);
}

void ReleaseContentTextRegistry() {
    ReleaseGameSingleton<CContentTextRegistry>(g_registry);
}

CContentTextRegistry* GetContentTextRegistry() {
    return g_registry;
}

void MarkCharacterResourceDeps(CEffectLoadRequest* request, std::int32_t character, int follow) {
    if (request == nullptr || character < 0 || character >= CEffectLoadRequest::kCharacters) return;
    // Set before the database is consulted, so the character itself is flagged even when its links
    // cannot be read.
    request->characterFlags[character] = 1;
    const CGameDatabase* database = GetGameDatabase();
    if (follow == 0 || database == nullptr) return;
    const std::uint8_t* row = database->GetCharacterRow(character);
    if (row == nullptr) return;
    zuno::CByteReader pairs(row + SCharacterRowLayout::kLinkPairs, SCharacterRowLayout::kLinkPairCount * 4);
    for (int i = 0; i < SCharacterRowLayout::kLinkPairCount; ++i) {
        const std::uint16_t link = pairs.ReadU16();
        const std::uint16_t part = pairs.ReadU16();
        // A pair with both halves empty ends the list: after (15, none), (none, 3), (none, none),
        // character 15 and, if in range, part 3 are flagged, and a fourth pair is ignored.
        if (link == kNoLink && part == kNoLink) return;
        // Passing 0 for follow keeps the recursion one level deep, so characters that link to each
        // other cannot loop; the callee's range check drops a link of 212 or more.
        if (link != kNoLink) MarkCharacterResourceDeps(request, link, 0);
        if (part != kNoLink && part < CEffectLoadRequest::kModelParts) request->modelPartFlags[part] = 1;
    }
}

int CollectMarkedPackages(const CEffectLoadRequest& request, std::int32_t* packages) {
    const CGameSystemManager* manager = GetGameSystemManager();
    if (manager == nullptr) return 0;
    int count = 0;
    for (std::int32_t c = 0; c < CEffectLoadRequest::kCharacters && count < kMaxMarkedPackages; ++c) {
        if (!IsFlagged(request, c)) continue;
        const std::int32_t package = manager->FindContentPackage(c);
        if (package < 0) continue;
        // Characters can share a package: if 3, 5 and 9 are in packages 2, 7 and 2, the list
        // becomes 2, 7. The caller's array needs room for kMaxMarkedPackages values.
        bool known = false;
        for (int i = 0; i < count && !known; ++i) known = packages[i] == package;
        if (!known) packages[count++] = package;
    }
    return count;
}

int LoadMarkedCharacterPackages(const CEffectLoadRequest& request, zuno::IMemoryAllocator* allocator) {
    std::int32_t packages[kMaxMarkedPackages];
    // A null manager gives count 0 here, so the loop below, which uses the manager unchecked, does
    // not run.
    const int count = CollectMarkedPackages(request, packages);
    if (CreateContentReader(GetPool(1)) == 0) return 0;
    const CGameSystemManager* manager = GetGameSystemManager();
    for (int i = 0; i < count; ++i) {
        CContentPackageFile package;
        if (package.Open(allocator, packages[i]) == 0) return 0;
        for (std::int32_t c = 0; c < CEffectLoadRequest::kCharacters; ++c) {
            if (!IsFlagged(request, c) || manager->FindContentPackage(c) != packages[i]) continue;
            const std::int32_t entryIndex = manager->FindContentEntry(c);
            // One flagged character without a usable entry fails the whole load; effect sets
            // already handed over are not taken back.
            if (entryIndex < 0 || entryIndex > SPackageEntries::kLastEffectIndex) return 0;
            std::uint32_t size = 0;
            void* data =
                package.ReadEntry(allocator,
                                  static_cast<std::uint32_t>(SPackageEntries::kFirstEffect +
                                                             SPackageEntries::kEffectStride * entryIndex),
                                  &size);
            if (data == nullptr) return 0;
            if (CEffectManager* effects = GetEffectManager()) effects->packageSets.AddPackage(c, data, size);
            // Reached without an effect manager too, in which case the entry is read and dropped.
            allocator->Free(data);
        }
    }
    ReleaseContentReader();
    return 1;
}
