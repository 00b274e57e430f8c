/*
 * Keeps one array of menu textures built from a single pack file and answers which of them the
 * current stage and players show. SetAllocator has to come before Load, because the array comes
 * from that pool; without one, Load ends with an empty list that still counts as loaded. Load
 * drops the old list, reads the pack into a temporary image, makes the textures and frees the
 * image. For a partial load it asks IsMenuTextureNeeded about each index, which goes from the
 * progress record to rows of the parameter database and compares the texture indices found there.
 */
#include "ui/resources/ui_texture_list.h"

#include <iterator>
#include <limits>

#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "ui/resources/texture_pack.h"

namespace {

CUiTextureList g_uiTextureList;

constexpr std::uint16_t kNoKey = 0xFFFF;
// Area rows: five 6-byte texture entries from +58, two texture indices each.
constexpr std::size_t kAreaTextureEntries = 58;
// Entry 2, for example, starts at 58 + 2 * 6 = 70, with its indices at 70 and 72; the last two
// bytes of an entry are not read here.
constexpr std::size_t kAreaTextureEntryBytes = 6;
constexpr std::size_t kAreaTextureEntryCount = 5;
// Character group rows: the two character bytes.
constexpr std::size_t kGroupRowCharacters = 5;
// Group records: twelve keys in 4-byte steps, then the thirteenth.
constexpr std::size_t kGroupRecordKeyStep = 4;
constexpr std::size_t kGroupRecordKeys = 12;
constexpr std::size_t kGroupRecordExtraKey = 48;
// Extra character texture rows: the character byte, then the key at +2.
constexpr std::size_t kExtraRowCharacter = 0;
constexpr std::size_t kExtraRowKey = 2;

// The key itself, or one of the 24 texture indices of its expansion row.
bool KeyShows(const CParamDatabase& database, std::uint16_t key, std::uint32_t index) {
    // Tested before the direct comparison, so that an empty key never matches, not even index
    // 65535.
    if (key == kNoKey) return false;
    if (key == index) return true;
    // A key past the expansion table can still name a texture directly, but it has no row to
    // search.
    if (key >= std::size(database.file12854Table2)) return false;
    for (const std::int16_t listed : database.file12854Table2[key]) {
        // The table holds signed values: a stored -1 becomes 65535 here and so equals kNoKey.
        // Compared without the cast, it would widen to 4294967295 and slip past that test.
        const auto texture = static_cast<std::uint16_t>(listed);
        if (texture != kNoKey && texture == index) return true;
    }
    return false;
}

bool StageShows(const CParamDatabase& database, const CProgressRecord& record, std::uint32_t index) {
    const std::uint8_t* row =
        database.conditionGroups[database.FindListIndex(record.setup.stageEntry)].data();
    for (std::size_t entry = 0; entry < kAreaTextureEntryCount; ++entry) {
        const std::uint8_t* textures = row + kAreaTextureEntries + entry * kAreaTextureEntryBytes;
        if (zuno::LoadU16(textures) == index || zuno::LoadU16(textures + 2) == index) return true;
    }
    return false;
}

// The first group row that lists the character in either byte selects the record with the same row
// number; a character listed nowhere uses record 0.
bool CharacterShows(const CParamDatabase& database, std::uint32_t character, std::uint32_t index) {
    std::size_t groupRow = 0;
    for (std::size_t row = 0; row < database.growthKeyRows.size(); ++row) {
        const auto& bytes = database.growthKeyRows[row];
        if (bytes[kGroupRowCharacters] == character || bytes[kGroupRowCharacters + 1] == character) {
            groupRow = row;
            break;
        }
    }
    const std::uint8_t* record = database.growthLimitRows[groupRow].data();
    for (std::size_t key = 0; key < kGroupRecordKeys; ++key) {
        if (KeyShows(database, zuno::LoadU16(record + key * kGroupRecordKeyStep), index)) return true;
    }
    if (KeyShows(database, zuno::LoadU16(record + kGroupRecordExtraKey), index)) return true;
    // The search goes on after a row of this character fails to match, since several rows may
    // carry the same character.
    for (const auto& row : database.file12854Table5) {
        if (row[kExtraRowCharacter] == character &&
            KeyShows(database, zuno::LoadU16(&row[kExtraRowKey]), index))
            return true;
    }
    return false;
}

}  // namespace

void CUiTextureList::Load(std::int32_t onlyNeeded) {
    ReleaseAll();
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    std::uint32_t size = 0;
    void* image = files != nullptr ? LoadFileById(kPackFileId, files, &size) : nullptr;
    CTexturePack pack;
    const std::uint32_t itemCount = image != nullptr && pack.Read(image, size) != 0 ? pack.GetCount() : 0;
    // Without room for the array the list stays empty, as for an unreadable pack.
    if (itemCount != 0 && ownerPool != nullptr &&
        itemCount <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) / sizeof(*items)) {
        // The bound above keeps this product within a signed 32-bit size; with 4-byte pointers it
        // admits up to 536870911 items.
        const auto bytes = static_cast<std::int32_t>(itemCount * sizeof(*items));
        // Zeroed memory matters: slots skipped below stay null, which ReleaseAll and GetItem's
        // callers rely on.
        items = static_cast<zuno::CDX9TexContext**>(ownerPool->AllocateZeroed(bytes, &kGameAllocInfo));
    }
    if (items != nullptr) {
        count = itemCount;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (onlyNeeded != 0 && IsMenuTextureNeeded(i) == 0) continue;
            const CTexturePack::SItem item = pack.GetItem(i);
            items[i] = CreateTextureFromFileImage(item.data, item.size, 0);
        }
    }
    // The pack was read from this image, so it is kept until the last texture has been made.
    if (image != nullptr) files->Free(image);
    loaded = 1;
}

// Also runs at the start of each Load, so it must cope with an empty list and with null slots.
void CUiTextureList::ReleaseAll() {
    if (items != nullptr) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (items[i] != nullptr) items[i]->Release();
        }
        ownerPool->Free(items);
    }
    items = nullptr;
    count = 0;
    loaded = 0;
}

// A second allocator is refused because ReleaseAll returns the array to ownerPool, which must
// still be the pool it came from.
int CUiTextureList::SetAllocator(zuno::IMemoryAllocator* allocator) {
    if (ownerPool != nullptr) return 0;
    ownerPool = allocator;
    loaded = 0;
    return 1;
}

void CUiTextureList::ClearCountersWhenIdle() {
    if (items != nullptr) return;
    loaded = 0;
    count = 0;
}

// No reference is added for the caller, so the pointer should not be kept across the next Load or
// ReleaseAll.
zuno::CDX9TexContext* CUiTextureList::GetItem(std::uint32_t index) const {
    return items != nullptr && index < count ? items[index] : nullptr;
}

CUiTextureList& GetUiTextureList() {
    return g_uiTextureList;
}

// Without the database or the record nothing counts as needed, so a partial Load then makes an
// array of null slots.
int IsMenuTextureNeeded(std::uint32_t index) {
    const CParamDatabase* database = GetParamDatabase();
    CProgressRecord* record = GetProgressRecord();
    if (database == nullptr || record == nullptr) return 0;
    if (StageShows(*database, *record, index)) return 1;
    const std::int32_t players = (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0 ? 2 : 1;
    for (std::int32_t player = 0; player < players; ++player) {
        const std::uint32_t row = record->setup.entryRows[player];
        // An entry row outside the table gives no character to look up, so that player adds
        // nothing.
        if (row >= std::size(database->entryRows)) continue;
        if (CharacterShows(*database, database->entryRows[row].character, index)) return 1;
    }
    return 0;
}
