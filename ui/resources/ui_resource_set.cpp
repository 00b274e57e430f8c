/*
 * Holds the UI's numbered texture arrays and works out which of their items the current game
 * needs. A set is first allocated as an array of null slots; Build then fills the empty ones from
 * single files or from one pack, in full or only where IsNeeded agrees, and Release empties them
 * while the array stays. Slots are read and written atomically, so one thread can fill them while
 * another looks items up. Above the sets lie the resource groups, one bit each in a mask per scene
 * state, through which a scene loads, tests and releases what it uses.
 */
#include "ui/resources/ui_resource_set.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "math/byte_reader.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/roster/battle_character_table.h"
#include "draw2d/texture_set.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/menu_resource_package.h"
#include "ui/resources/texture_pack.h"
#include "ui/resources/ui_resource_set_format.h"
#include "ui/ui_system.h"

namespace {

using ENeed = CUiResourceSet::ENeed;

// Members 6 and 7 take at most this many items of their pack, and need every item from kAreaSharedItems on.
constexpr std::uint32_t kAreaItemCount = 31;
constexpr std::uint32_t kAreaSharedItems = 30;
constexpr std::uint32_t kCardPictureCount = 52;
constexpr std::uint32_t kCardPictureLastKey = 36;
constexpr std::uint32_t kCardPictureKeyShift = 27;
constexpr std::uint32_t kNeutralBattlePortrait = 81;
// Member 9: stage rows whose first byte (their mode) is at most 1 show the selected stage image.
constexpr std::size_t kStageImageModeByte = 0;
constexpr std::uint8_t kLastSelectableImageMode = 1;
// Key table rows: the group byte, then the two character bytes.
constexpr std::size_t kKeyRowGroup = 4;
constexpr std::size_t kKeyRowCharacters = 5;

// The file sets take their item count, the first file id for each language and the rule IsNeeded
// applies. The pack sets take one pack id per language; where no count is given, Allocate reads it
// from the pack.
CUiFileResourceSet g_member0(kCardPictureCount, kCardPictureFiles, ENeed::CardPicture);
CUiFileResourceSet g_member1(1, kHubBannerFiles, ENeed::Always);
CUiFileResourceSet g_member2(81, kVariantImageFiles, ENeed::VariantImage);
CUiFileResourceSet g_member3(6, kGroupImageFiles, ENeed::CharacterGroup);
CUiFileResourceSet g_member4(1, kCardBackFiles, ENeed::Always);
CUiPackResourceSet g_member5(kCharacterPacks, ENeed::CharacterId);
CUiPackResourceSet g_member6(kAreaPanelPacks, ENeed::StageArea, kAreaItemCount);
CUiPackResourceSet g_member7(kAreaImagePacks, ENeed::StageAreaImage, kAreaItemCount);
CUiFileResourceSet g_member8(1, kStatusFrameFiles, ENeed::Always);
CStageImageResourceSet g_member9(kStageImagePacks);
CUiPackResourceSet g_member10(kBattlePortraitPacks, ENeed::BattleOrNeutral);
CUiPackResourceSet g_member11(kBattleNamePacks, ENeed::BattleCharacter);
CUiFileResourceSet g_member12(81, kVariantSmallFiles, ENeed::VariantImage);
CUiPackResourceSet g_member13(kBattleIconPacks, ENeed::BattleCharacter);
CUiPackResourceSet g_member14(kCharacterIconPacks, ENeed::Always);

CUiResourceSet* const kMembers[CUiResourceSet::kMemberCount] = {
    &g_member0, &g_member1, &g_member2,  &g_member3,  &g_member4,  &g_member5,  &g_member6, &g_member7,
    &g_member8, &g_member9, &g_member10, &g_member11, &g_member12, &g_member13, &g_member14};
// Must name each member from 0 to 14 exactly once: one left out would never be allocated, and one
// listed twice would make AllocateUiResourceSets fail, since Allocate refuses a set that already
// has its array.
constexpr std::int32_t kStartOrder[CUiResourceSet::kMemberCount] = {11, 10, 14, 13, 12, 2, 1, 0,
                                                                    5,  4,  3,  8,  9,  7, 6};

// The texture set of group set 4.
CTextureSet g_groupTextureSet(kGroupTextureSetBase);

std::uint32_t ByLanguage(const std::uint32_t (&ids)[5]) {
    return SelectByLanguage(ids[0], ids[1], ids[2], ids[3], ids[4]);
}

zuno::IMemoryAllocator* FileAllocator() {
    const CFileReadManager* reads = GetFileReadManager();
    return reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
}

// What the players in play show: each active player's entry row and current variant row.
struct SPlayerInPlay {
    const EntryRow* entry;
    const VariantRow* variant;  // null when the entry has no current variant
};

// Returns how many entries of players were filled. They are packed from the front: if the first
// player's row is out of range, the second player's data lands in players[0]. Without a record or
// database the result is 0.
std::int32_t PlayersInPlay(SPlayerInPlay (&players)[2]) {
    CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return 0;
    const std::int32_t active = (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0 ? 2 : 1;
    std::int32_t found = 0;
    for (std::int32_t player = 0; player < active; ++player) {
        const std::uint32_t row = record->setup.entryRows[player];
        if (row >= std::size(database->entryRows)) continue;
        const EntryRow& entry = database->entryRows[row];
        const VariantRow* variant = nullptr;
        const CCharacterProgress* progress = record->GetCharacterRecordOfEntry(row);
        // Both the costume slot and the variant id it leads to are range-checked; if either fails,
        // the player still counts but with a null variant.
        if (progress != nullptr && progress->costumeSlot < EntryRow::kMaxVariants) {
            const std::uint32_t id = entry.variantIds[progress->costumeSlot];
            if (id < std::size(database->variantRows)) variant = &database->variantRows[id];
        }
        players[found++] = {&entry, variant};
    }
    return found;
}

// The area row of the current stage, from the parameter database's area table.
std::uint32_t CurrentAreaRow(const CParamDatabase& database) {
    // Without a progress record the area falls back to row 0.
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? database.FindListIndex(record->setup.stageEntry) : 0;
}

}  // namespace

// Works in two stages. Rules that do not depend on the players are answered in the first switch;
// the others are tested against each player in play, and one match is enough. An index no rule
// accepts gives 0.
int CUiResourceSet::IsNeeded(std::uint32_t index) const {
    switch (need) {
        case ENeed::Always:
            return 1;
        case ENeed::BattleCharacter:
            return index < kBattleCharacterTableSize && BattleCharacterTable[index] != 0 ? 1 : 0;
        case ENeed::BattleOrNeutral:
            // The neutral portrait is wanted in every battle, whatever the character table says.
            if (index == kNeutralBattlePortrait) return 1;
            return index < kBattleCharacterTableSize && BattleCharacterTable[index] != 0 ? 1 : 0;
        case ENeed::StageArea:
        case ENeed::StageAreaImage: {
            if (index >= kAreaSharedItems) return 1;
            const CParamDatabase* database = GetParamDatabase();
            if (database == nullptr) return 0;
            const std::uint32_t row = CurrentAreaRow(*database);
            // Member 6 is indexed by the area row itself, member 7 by the 16-bit image number
            // stored in that row's condition group.
            if (need == ENeed::StageArea) return index == row ? 1 : 0;
            return index == zuno::LoadU16(&database->conditionGroups[row][2]) ? 1 : 0;
        }
        default:
            break;
    }
    if (need == ENeed::CardPicture && index >= kCardPictureCount) return 0;
    SPlayerInPlay players[2] = {};
    const std::int32_t active = PlayersInPlay(players);
    // Not checked for null here: PlayersInPlay returns 0 without a database, so the loop that uses
    // it does not run.
    const CParamDatabase* database = GetParamDatabase();
    for (std::int32_t p = 0; p < active; ++p) {
        const SPlayerInPlay& player = players[p];
        switch (need) {
            case ENeed::CardPicture: {
                if (player.variant == nullptr) break;
                std::uint32_t key = player.variant->value2;
                // Keys above 36 share pictures with lower ones: 37 becomes 10, the same picture as
                // key 10, and 78 becomes 51, the last picture. The subtraction cannot wrap, as the
                // key is at least 37 here.
                if (key > kCardPictureLastKey) key -= kCardPictureKeyShift;
                if (key == index) return 1;
                break;
            }
            case ENeed::VariantImage:
                if (player.variant != nullptr && player.variant->value0 == index) return 1;
                break;
            case ENeed::CharacterId:
                if (player.entry->key == index) return 1;
                break;
            case ENeed::CharacterGroup:
                // A row lists two characters of one group. The item is needed when the player's
                // character is either of them and the row's group byte equals the index.
                for (const auto& row : database->growthKeyRows) {
                    const bool lists = row[kKeyRowCharacters] == player.entry->character ||
                                       row[kKeyRowCharacters + 1] == player.entry->character;
                    if (lists && row[kKeyRowGroup] == index) return 1;
                }
                break;
            default:
                break;
        }
    }
    return 0;
}

// Empties the slots but keeps the array and count, so a later Build can fill the set again without
// a new Allocate.
void CUiResourceSet::Release() {
    if (items == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        zuno::CDX9TexContext* texture = Slot(i);
        // The slot is cleared before the reference is dropped, so a thread that looks it up from
        // now on gets null and not a texture being released.
        Publish(i, nullptr);
        if (texture != nullptr) texture->Release();
    }
}

zuno::CDX9TexContext* CUiResourceSet::GetItem(std::uint32_t index) const {
    // Null here can mean a set being reloaded, an index past the end, a set without an array or an
    // item that was not loaded; callers have to cope with all four.
    if (reloading.load(std::memory_order_acquire) != 0 || index >= count || items == nullptr) return nullptr;
    return Slot(index);
}

void CUiResourceSet::Destroy() {
    // The textures must go first, because Release finds them through the array freed next.
    Release();
    FreeUiMemory(items);
    items = nullptr;
    count = 0;
}

int CUiResourceSet::AllocateItems(std::uint32_t itemCount) {
    // Keeps the byte count within a signed 32-bit size: with 8-byte pointers the limit is
    // 268435455 items.
    if (itemCount > 0x7FFFFFFFu / sizeof(*items)) return 0;
    // An empty set still gets one slot's worth of memory, so items is non-null after success even
    // when count is 0.
    const auto bytes = static_cast<std::int32_t>(std::max<std::uint32_t>(itemCount, 1) * sizeof(*items));
    auto** array = static_cast<zuno::CDX9TexContext**>(AllocUiMemory(bytes));
    if (array == nullptr) return 0;
    std::memset(array, 0, static_cast<std::size_t>(bytes));
    items = array;
    count = itemCount;
    return 1;
}

// Acquire here pairs with the release in Publish: whoever sees a texture pointer also sees the
// texture as it was before publishing. All access to a slot after allocation has to go through
// these two. Neither checks the index or the array.
zuno::CDX9TexContext* CUiResourceSet::Slot(std::uint32_t index) const {
    return std::atomic_ref<zuno::CDX9TexContext*>(items[index]).load(std::memory_order_acquire);
}

void CUiResourceSet::Publish(std::uint32_t index, zuno::CDX9TexContext* texture) {
    std::atomic_ref<zuno::CDX9TexContext*>(items[index]).store(texture, std::memory_order_release);
}

int CUiFileResourceSet::Allocate() {
    if (IsAllocated()) return 0;
    return AllocateItems(fixedCount);
}

int CUiFileResourceSet::Build(std::int32_t onlyNeeded, std::int32_t /*unused*/) {
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        // Filled slots are skipped, so building again only fills gaps, including items whose file
        // failed last time. Such failures do not change the result of 1.
        if (Slot(i) != nullptr || (onlyNeeded != 0 && IsNeeded(i) == 0)) continue;
        Publish(i, LoadTextureFile(ByLanguage(languageBases) + i));
    }
    return 1;
}

// Loads a single item whether or not it is needed. The set must be allocated and the index below
// its count, as nothing here checks either.
int CUiFileResourceSet::LoadItem(std::uint32_t index) {
    if (Slot(index) == nullptr) Publish(index, LoadTextureFile(ByLanguage(languageBases) + index));
    return 1;
}

// A fixed count needs no file access. Otherwise the whole pack is read just to learn its item
// count, and the image is freed again; Build reads it a second time. A missing, damaged or empty
// pack gives 0.
int CUiPackResourceSet::Allocate() {
    if (IsAllocated()) return 0;
    if (fixedCount != 0) return AllocateItems(fixedCount);
    zuno::IMemoryAllocator* files = FileAllocator();
    if (files == nullptr) return 0;
    std::uint32_t size = 0;
    void* image = LoadFileById(ByLanguage(languagePacks), files, &size);
    if (image == nullptr) return 0;
    CTexturePack pack;
    const std::uint32_t itemCount = pack.Read(image, size) != 0 ? pack.GetCount() : 0;
    files->Free(image);
    return itemCount != 0 ? AllocateItems(itemCount) : 0;
}

int CUiPackResourceSet::Build(std::int32_t onlyNeeded, std::int32_t /*unused*/) {
    if (GetCount() == 0) return 1;
    if (fixedCount != 0) loaded.store(1, std::memory_order_release);
    zuno::IMemoryAllocator* files = FileAllocator();
    if (files == nullptr) return 0;
    std::uint32_t size = 0;
    void* image = LoadFileById(ByLanguage(languagePacks), files, &size);
    if (image == nullptr) return 0;
    CTexturePack pack;
    if (pack.Read(image, size) == 0) {
        files->Free(image);
        return 0;
    }
    // A pack shorter than a fixed count leaves the slots past its end empty.
    const std::uint32_t items = std::min(GetCount(), pack.GetCount());
    for (std::uint32_t i = 0; i < items; ++i) {
        // Skipped items cost no texture, but the whole pack file has been read by then even if
        // nothing is missing.
        if (Slot(i) != nullptr || (onlyNeeded != 0 && IsNeeded(i) == 0)) continue;
        const CTexturePack::SItem item = pack.GetItem(i);
        Publish(i, CreateTextureFromFileImage(item.data, item.size, 0));
    }
    // The items point into this image, so it can be freed only after the last texture has been
    // created.
    files->Free(image);
    return 1;
}

// Replaces the general rules: the one item needed is the one ChooseItem picks for the current
// stage.
int CStageImageResourceSet::IsNeeded(std::uint32_t index) const {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && index == ChooseItem(record->setup.stageEntry) ? 1 : 0;
}

// Unlike in the other sets, the argument is a stage row and not an item index. The base class
// still applies the reloading and range checks to the chosen item.
zuno::CDX9TexContext* CStageImageResourceSet::GetItem(std::uint32_t stageRow) const {
    return CUiResourceSet::GetItem(ChooseItem(stageRow));
}

std::uint32_t CStageImageResourceSet::ChooseItem(std::uint32_t stageRow) const {
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    // The tests run left to right, so the row is looked up only with a database and a row in
    // range. Mode 0 or 1 goes on to the chosen variant; mode 2, or any failed test, gives the last
    // item, which is item 7 in a set of 8.
    if (database == nullptr || record == nullptr || stageRow >= kStageRowCount ||
        database->battleRows[stageRow].bytes0[kStageImageModeByte] > kLastSelectableImageMode)
        return GetCount() != 0 ? GetCount() - 1 : 0;
    // The set-up record's 16-bit word after the stage id: the stage image variant the player chose.
    return record->setup.value8;
}

void CUiPackResourceSet::Release() {
    CUiResourceSet::Release();
    loaded.store(0, std::memory_order_release);
}

CUiResourceSet& GetUiResourceSet(std::int32_t member) {
    // No range check: member must be from 0 to 14.
    return *kMembers[member];
}

CUiFileResourceSet& GetCardPictureSet() {
    return g_member0;
}

// Stops at the first failure and leaves the sets before it allocated. A second call without
// DestroyUiResourceSets in between returns 0 at once, as an allocated set refuses Allocate.
int AllocateUiResourceSets() {
    for (const std::int32_t member : kStartOrder) {
        if (kMembers[member]->Allocate() == 0) return 0;
    }
    return 1;
}

void DestroyUiResourceSets() {
    for (const std::int32_t member : kStartOrder) kMembers[member]->Destroy();
}

// Bit n of a state's mask stands for group n, so 0x2 asks for group 1 alone, the menu background.
// States not named here keep a mask of 0 and need no group.
void InitUiResourceGroupMasks() {
    constexpr std::int32_t kAllGroupStates[] = {9, 16, 23, 24, 31, 35};
    constexpr std::int32_t kBackgroundOnlyState = 32;
    std::fill(std::begin(UiResourceGroupMasks), std::end(UiResourceGroupMasks), 0);
    for (const std::int32_t state : kAllGroupStates) UiResourceGroupMasks[state] = kAllUiResourceSets;
    UiResourceGroupMasks[kBackgroundOnlyState] = 0x2;
}

namespace {

bool IsGroupLoaded(std::int32_t index) {
    switch (index) {
        case 0:
            return GetMenuTextureSetHolder().IsLoaded() != 0;
        case 1:
            return GetMenuBackground().IsLoaded() != 0;
        case 2:
            return GetMenuResourcePackage().IsLoaded() != 0;
        case 3:
            // Group 3 is member 7 of the resource sets, tested through the set's own loaded flag.
            return g_member7.IsLoaded() != 0;
        default:
            return g_groupTextureSet.loaded != 0;
    }
}

void ReleaseGroup(std::int32_t index) {
    if (!IsGroupLoaded(index)) return;
    switch (index) {
        case 0:
            GetMenuTextureSetHolder().Release();
            break;
        case 1:
            GetMenuBackground().Release();
            break;
        case 2:
            GetMenuResourcePackage().Release();
            break;
        case 3:
            g_member7.Release();
            break;
        default:
            g_groupTextureSet.Unload();
            break;
    }
}

}  // namespace

// Only tests and loads nothing. A mask of 0 counts as loaded.
int AreUiResourceSetsLoaded(std::int32_t mask) {
    for (std::int32_t index = 0; index < kUiResourceGroupCount; ++index) {
        if ((mask & (1 << index)) != 0 && !IsGroupLoaded(index)) return 0;
    }
    return 1;
}

// Does more than test: groups of the state that are not yet loaded are loaded here, in index
// order, on the calling thread. Groups already loaded are skipped, so a call after a failure
// carries on where the last one stopped. A state out of range has an empty mask and gives 1.
int IsUiResourceGroupLoaded(std::int32_t sceneState) {
    const std::int32_t mask =
        sceneState >= 0 && sceneState < kUiResourceGroupStates ? UiResourceGroupMasks[sceneState] : 0;
    for (std::int32_t index = 0; index < kUiResourceGroupCount; ++index) {
        if ((mask & (1 << index)) == 0 || IsGroupLoaded(index)) continue;
        // Quit is looked at after each load, so shutdown waits for one group at most; the result
        // is then 0 even if that group loaded.
        if (LoadUiResourceSet(index) == 0 || GetApplication().quit.load() != 0) return 0;
    }
    return 1;
}

int LoadUiResourceSet(std::int32_t index) {
    switch (index) {
        case 0:
            return GetMenuTextureSetHolder().Load();
        case 1:
            return GetMenuBackground().Load();
        case 2:
            // The menu package needs the current scene state to choose its preview flag, so
            // currentId must already name the state being loaded for.
            return GetMenuResourcePackage().Load(GetSceneStateManager().currentId);
        case 3:
            // The first 0 asks for every item of the pack, not only those of the current stage's
            // area.
            return g_member7.Build(0, 0);
        case 4:
            return g_groupTextureSet.Load() ? 1 : 0;
        default:
            return 1;
    }
}

// Groups that are not loaded are passed over by ReleaseGroup, so a mask may name more than is in
// memory.
void ReleaseUiResourceSets(std::int32_t mask) {
    for (std::int32_t index = 0; index < kUiResourceGroupCount; ++index) {
        if ((mask & (1 << index)) != 0) ReleaseGroup(index);
    }
}
