/*
 * Loads the text files of the current language into one flat array of string pointers and answers
 * lookups by kind, section and index. A file is read into a temporary image, its strings are
 * expanded and copied into a longer-lived buffer, and the image is freed. The kinds share the main
 * buffer, except the extra kind, which has its own and can be loaded and freed separately. Since
 * lookups take no lock, loading and releasing must not run beside readers, and pointers into a
 * buffer end with it.
 */
#include "game/data/text_tables.h"

#include <array>
#include <cstring>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "draw2d/text/text_tags.h"

namespace {

// The capacity of each list: sections longer than their list are cut.
struct SKindLayout {
    // Must not exceed the 15 capacities. A section counted here without a capacity gets a list of
    // 0 entries, so its texts are dropped.
    int sectionCount;
    std::uint32_t capacities[15];
};

// Rows are indexed by kind and must keep the order of kTextSectionCounts and kEnglishTextFileIds.
constexpr SKindLayout kKindLayouts[kTextKindCount] = {
    {kTextSectionCounts[0], {47, 2351, 2350, 1344, 64, 32}},
    {kTextSectionCounts[1], {300, 900, 100, 100, 301, 293, 732, 99, 4, 40, 270}},
    {kTextSectionCounts[2], {75, 75, 75, 81, 81, 50, 97, 97, 9, 179, 39, 7}},
    {kTextSectionCounts[3], {290, 500, 128, 67, 166, 128, 64, 22, 28, 410, 15, 150, 221, 221, 256}},
    {kTextSectionCounts[4], {145, 135, 397, 209, 20, 56, 301, 100, 7, 320, 190, 80, 84}},
    {kTextSectionCounts[5], {256}},
};

// Where each list starts in the one entry array: kinds in order, sections in order.
constexpr std::array<std::array<std::uint32_t, 16>, kTextKindCount> MakeListStarts() {
    // 16 places hold up to 15 section starts and the end position behind the last of them.
    std::array<std::array<std::uint32_t, 16>, kTextKindCount> starts{};
    std::uint32_t next = 0;
    for (int kind = 0; kind < kTextKindCount; ++kind) {
        for (int section = 0; section < kKindLayouts[kind].sectionCount; ++section) {
            // The capacities add up across kinds: kind 0 starts its lists at 0, 47, 2398, 4748,
            // 6092 and 6156 and ends at 6188, where kind 1 begins.
            starts[kind][section] = next;
            next += kKindLayouts[kind].capacities[section];
        }
        // ClearKind uses this end position as its loop bound.
        starts[kind][kKindLayouts[kind].sectionCount] = next;
    }
    return starts;
}
constexpr auto kListStarts = MakeListStarts();
// The end of the last kind is the size of the whole array. Index 1 is that end only while the last
// kind has exactly one section.
constexpr std::uint32_t kEntryCount = kListStarts[kTextKindCount - 1][1];

// Loaded on "InitializeApp" before any reader exists (kind 2 on the thread of the screen that needs it);
// lookups take no lock.
struct STextTables {
    // A null entry means nothing is loaded there; GetTableText turns it into empty text.
    const char* entries[kEntryCount] = {};
    // Also serves as the loaded flag: LoadAllTextTables returns at once while it is set.
    char* mainBuffer = nullptr;
    char* extraBuffer = nullptr;
    // Pool 1 as it was when the buffers were taken; they go back to it.
    zuno::IMemoryAllocator* owner = nullptr;
};
STextTables g_tables;

constexpr const char* kEmptyText = "";

// Drops the pointers without freeing any text; the buffers belong to the load and release
// functions.
void ClearKind(int kind) {
    for (std::uint32_t i = kListStarts[kind][0]; i < kListStarts[kind][kKindLayouts[kind].sectionCount];
         ++i) {
        g_tables.entries[i] = nullptr;
    }
}

// Fills one list from the section at sectionOffset of the image.
void FillSection(const std::uint8_t* image, std::uint32_t size, std::uint32_t sectionOffset,
                 const char** list, std::uint32_t capacity, char* buffer, std::uint32_t bufferCapacity,
                 std::uint32_t* used) {
    // Done before any check, so that an early return or a skipped string leaves empty text and no
    // pointer from an earlier load.
    for (std::uint32_t i = 0; i < capacity; ++i) list[i] = kEmptyText;
    // Also catches the offset equal to size that FillTextTable passes when the offset table is cut
    // short.
    if (sectionOffset >= size) return;
    const std::uint8_t* section = image + sectionOffset;
    const std::uint32_t sectionSize = size - sectionOffset;
    zuno::CByteReader entries(section, sectionSize);
    std::uint32_t count = entries.ReadU32();
    // Entries beyond the list are ignored, which keeps the writes below inside this section's part
    // of the array.
    if (count > capacity) count = capacity;
    char expanded[kTextStringLimit];
    for (std::uint32_t g = 0; g < count; ++g) {
        const std::uint32_t stringOffset = entries.ReadU32();
        entries.Skip(STextSectionLayout::kEntryBytes - 4);
        // The entry table ran past the image: this and every later entry stays empty.
        if (entries.HasError()) return;
        // Skips this string alone: the reader already stands at the next entry, so later ones keep
        // their index.
        if (stringOffset >= sectionSize) continue;
        const char* text = reinterpret_cast<const char*>(section + stringOffset);
        // The terminator must lie inside the section, or the expansion below would read on past
        // the image.
        if (std::memchr(text, '\0', sectionSize - stringOffset) == nullptr) continue;
        if (ExpandButtonTags(expanded, kTextStringLimit, text) == 0) continue;
        // The length includes the terminator. With 10 bytes free, a string of 9 bytes needs 10 and
        // is dropped, while one of 8 is stored and leaves 1 byte.
        const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(expanded)) + 1;
        // Strings that would fill the buffer are dropped, so that the buffer never runs full; later, shorter
        // ones are still tried.
        if (length >= bufferCapacity - *used) continue;
        std::memcpy(buffer + *used, expanded, length);
        // The list points into the buffer, not the image, which is why the image can be freed
        // after loading.
        list[g] = buffer + *used;
        *used += length;
    }
}

}  // namespace

int GetTextSectionCount(int kind) {
    return kind >= 0 && kind < kTextKindCount ? kKindLayouts[kind].sectionCount : 0;
}

std::uint32_t GetTextSectionCapacity(int kind, int section) {
    // The count is 0 for a kind out of range, so this one test covers both arguments before the
    // layout is indexed.
    if (section < 0 || section >= GetTextSectionCount(kind)) return 0;
    return kKindLayouts[kind].capacities[section];
}

std::uint32_t GetTextFileId(int kind) {
    if (kind < 0 || kind >= kTextKindCount) return 0;
    // For kind 3 and language index 2 this gives 12870 + 16 = 12886.
    return kEnglishTextFileIds[kind] + kTextLanguageFileStep * static_cast<std::uint32_t>(GetLanguageIndex());
}

int FillTextTable(const void* image, std::uint32_t size, char* buffer, std::uint32_t capacity,
                  std::uint32_t* used, int kind) {
    // used carries over from one kind to the next in a shared buffer. It must not exceed capacity,
    // or the free space computed in FillSection would wrap to a huge number.
    if (kind < 0 || kind >= kTextKindCount || buffer == nullptr || used == nullptr || *used > capacity)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    // A null image gets a reader of size 0, so the reads fail and the kind's lists come out empty
    // without touching the image.
    zuno::CByteReader offsets(bytes, image != nullptr ? size : 0);
    offsets.Skip(STextTableLayout::kSectionOffsets);
    for (int section = 0; section < kKindLayouts[kind].sectionCount; ++section) {
        // An offset table cut short reads as offset 0 past its end, which the error sends outside the image.
        std::uint32_t sectionOffset = offsets.ReadU32();
        if (offsets.HasError()) sectionOffset = size;
        FillSection(bytes, size, sectionOffset, &g_tables.entries[kListStarts[kind][section]],
                    kKindLayouts[kind].capacities[section], buffer, capacity, used);
    }
    // Only a buffer that came in full is full now: nothing fits in it.
    return *used < capacity ? 1 : 0;
}

int LoadTextTable(char* buffer, std::uint32_t capacity, std::uint32_t* used, int kind) {
    if (kind < 0 || kind >= kTextKindCount) return 0;
    // A null buffer is a request to unload the kind, and used is not looked at; that is how
    // FreeExtraTextTable passes null for it.
    if (buffer == nullptr) {
        ClearKind(kind);
        return 1;
    }
    CFileReadManager* manager = GetFileReadManager();
    if (manager == nullptr) return 0;
    zuno::IMemoryAllocator* allocator = manager->GetDefaultAllocator();
    std::uint32_t size = 0;
    void* image = LoadFileById(GetTextFileId(kind), allocator, &size);
    // A failed read returns before the lists are touched, so the kind keeps the entries it had.
    if (image == nullptr) return 0;
    const int result = FillTextTable(image, size, buffer, capacity, used, kind);
    // The strings were copied out, so the image goes back to the allocator it was loaded with.
    allocator->Free(image);
    return result;
}

int LoadAllTextTables() {
    if (g_tables.mainBuffer != nullptr) return 1;
    zuno::IMemoryAllocator* pool = GetPool(1);
    // Both failure paths below release these names again, directly or through
    // ReleaseAllTextTables.
    if (LoadButtonTagNames(pool) == 0) return 0;
    g_tables.owner = pool;
    g_tables.mainBuffer =
        static_cast<char*>(pool->Allocate(static_cast<std::int32_t>(kMainTextBufferSize), &kGameAllocInfo));
    if (g_tables.mainBuffer == nullptr) {
        ReleaseButtonTagNames();
        return 0;
    }
    // Shared by the whole loop, so the strings of one kind are placed after those of the kind
    // before.
    std::uint32_t used = 0;
    for (int kind : {0, 1, 2, 3, 4, 5}) {
        // The extra kind is passed a null buffer, which clears its entries instead of loading its
        // file.
        char* buffer = kind == kExtraTextKind ? nullptr : g_tables.mainBuffer;
        if (LoadTextTable(buffer, kMainTextBufferSize, &used, kind) != 0) continue;
        // Undone whole, so that a later call loads again instead of answering 1 over half the texts.
        ReleaseAllTextTables();
        return 0;
    }
    return 1;
}

void ReleaseAllTextTables() {
    FreeExtraTextTable();
    // The entries are cleared before the main buffer is freed, so none is left pointing into
    // released memory.
    for (int kind = 0; kind < kTextKindCount; ++kind) ClearKind(kind);
    if (g_tables.mainBuffer != nullptr) g_tables.owner->Free(g_tables.mainBuffer);
    g_tables.mainBuffer = nullptr;
    ReleaseButtonTagNames();
}

int LoadExtraTextTable() {
    // A second call while loaded does nothing; the buffer doubles as the flag, as it does for the
    // main texts.
    if (g_tables.extraBuffer != nullptr) return 1;
    zuno::IMemoryAllocator* pool = GetPool(1);
    if (pool == nullptr) return 0;
    g_tables.owner = pool;
    g_tables.extraBuffer =
        static_cast<char*>(pool->Allocate(static_cast<std::int32_t>(kExtraTextBufferSize), &kGameAllocInfo));
    if (g_tables.extraBuffer == nullptr) return 0;
    std::uint32_t used = 0;
    if (LoadTextTable(g_tables.extraBuffer, kExtraTextBufferSize, &used, kExtraTextKind) != 0) return 1;
    // Resets the buffer to null, so a later call tries the load again.
    FreeExtraTextTable();
    return 0;
}

int FreeExtraTextTable() {
    if (g_tables.extraBuffer == nullptr) return 1;
    g_tables.owner->Free(g_tables.extraBuffer);
    g_tables.extraBuffer = nullptr;
    // With a null buffer this just clears the kind's entries, which then read as empty text.
    LoadTextTable(nullptr, 0, nullptr, kExtraTextKind);
    return 1;
}

const char* GetTableText(int kind, int section, std::uint32_t index) {
    // The capacity is 0 for a bad kind or section, so this test covers all three arguments. An
    // index within capacity but beyond the file's own count reads as empty text.
    if (index >= GetTextSectionCapacity(kind, section)) return kEmptyText;
    const char* text = g_tables.entries[kListStarts[kind][section] + index];
    return text != nullptr ? text : kEmptyText;
}

// Stores the pointer itself, not a copy, so the text must outlive the entry. Clearing or reloading
// the kind drops the link without freeing the text, and a null text reads as empty.
void LinkTableText(int kind, int section, std::uint32_t index, const char* text) {
    if (index >= GetTextSectionCapacity(kind, section)) return;
    g_tables.entries[kListStarts[kind][section] + index] = text;
}

const char* GetNameText(std::uint32_t index) {
    return GetTableText(0, 3, index);
}
const char* GetMessageText(std::uint32_t index) {
    return GetTableText(1, 0, index);
}
const char* GetMessageTextFrom100(std::uint32_t index) {
    // The limit keeps the sum inside the 300 messages, with 199 reaching the last at 299, and
    // stops a huge index from wrapping round to a small one.
    return index < 200 ? GetTableText(1, 0, index + 100) : kEmptyText;
}
const char* GetMessageTableText(std::uint32_t index) {
    return GetTableText(0, 1, index);
}
const char* GetResultText(std::uint32_t index) {
    return GetTableText(1, 7, index);
}
const char* GetMessageFormat(std::uint32_t index) {
    return GetTableText(1, 9, index);
}
const char* GetKind2NameA(std::uint32_t index) {
    return GetTableText(2, 5, index);
}
const char* GetKind2NameB(std::uint32_t index) {
    return GetTableText(2, 6, index);
}
const char* GetKind2NameC(std::uint32_t index) {
    return GetTableText(2, 7, index);
}
const char* GetEntryNameTextById(std::uint32_t index) {
    return GetTableText(3, 0, index);
}
const char* GetNameListText(std::uint32_t index) {
    return GetTableText(3, 1, index);
}
const char* GetKind3Text5(std::uint32_t index) {
    return GetTableText(3, 5, index);
}
const char* GetSystemText(std::uint32_t index) {
    return GetTableText(4, 2, index);
}
const char* GetDialogText(std::uint32_t index) {
    return GetTableText(4, 3, index);
}
const char* GetVariantNameText(std::uint32_t index) {
    return GetTableText(4, 6, index);
}
const char* GetMenuText(std::uint32_t index) {
    return GetTableText(5, 0, index);
}
const char* GetShortPartyName(std::uint32_t index) {
    return GetTableText(3, 6, index);
}
const char* GetPartyName(std::uint32_t index) {
    return GetTableText(3, 14, index);
}
const char* GetNodeNameText(std::uint32_t index) {
    return GetTableText(3, 12, index);
}

const char* GetGuideText(std::uint32_t guide, std::uint32_t position) {
    // Positions 3 and 5 trade places in the file; the others stand where they are. Guide 2 at
    // position 3 reads entry 14 + 5 = 19.
    static constexpr std::uint32_t kPositionPlaces[7] = {0, 1, 2, 5, 4, 3, 6};
    // Limiting guide before the multiplication keeps guide * 7 from wrapping.
    if (position >= 7 || guide > kGuideTextLast / 7) return kEmptyText;
    const std::uint32_t entry = guide * 7 + kPositionPlaces[position];
    // The division admits the whole group of 7 that holds the last entry, so the entry itself is
    // tested as well.
    return entry <= kGuideTextLast ? GetTableText(4, 12, entry) : kEmptyText;
}
const char* GetItemCaptionText(std::uint32_t index) {
    return GetTableText(4, 1, index);
}
const char* GetChapterNameText(std::uint32_t index) {
    return GetTableText(3, 8, index);
}

namespace {

// Null stands for both a missing database and a row out of range; the callers turn it into empty
// text.
const EntryRow* FindEntryRow(std::uint32_t entryRow) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || entryRow >= std::size(database->entryRows)) return nullptr;
    return &database->entryRows[entryRow];
}

}  // namespace

const char* GetEntryNameText(std::uint32_t entryRow) {
    const EntryRow* row = FindEntryRow(entryRow);
    return row != nullptr ? GetEntryNameTextById(row->nameTextId) : kEmptyText;
}

const char* GetEntryNameText2(std::uint32_t entryRow) {
    const EntryRow* row = FindEntryRow(entryRow);
    return row != nullptr ? GetEntryNameTextById(row->secondNameTextId) : kEmptyText;
}

const char* GetCharacterNameText(std::uint32_t entryRow, std::uint32_t form, std::uint32_t variant) {
    const CParamDatabase* database = GetParamDatabase();
    const CharacterTextRow* row = database != nullptr ? database->GetCharacterTextRow(entryRow) : nullptr;
    if (row == nullptr) return kEmptyText;
    // Form 2 is the u16 that the two key bytes make.
    const std::uint32_t ids[5] = {row->nameForm0, row->nameForm1,
                                  static_cast<std::uint32_t>(row->key1 | (row->key2 << 8)), row->nameForm3,
                                  row->nameForm4};
    if (form >= 5) return kEmptyText;
    std::uint32_t id = ids[form];
    // Form 1 changes to the name of form 3 when the variant matches either key byte: with key1 at
    // 4, variant 4 shows nameForm3 and a variant matching neither keeps nameForm1.
    if (form == 1 && (variant == row->key1 || variant == row->key2)) id = row->nameForm3;
    return GetNameText(id);
}

const char* GetPartText(std::uint32_t row, std::uint32_t index) {
    // These two parts take their text from the menu list, ahead of the database checks, so they
    // answer even with no database loaded.
    if (row == 1 && index == 1) return GetMenuText(81);
    if (row == 17 && index == 0) return GetMenuText(82);
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= database->file12853Table1.size() ||
        index >= database->file12853Table1[row].size() - 5) {
        return kEmptyText;
    }
    // Text ids begin at element 5 of the row, hence the 5 taken off its size above: index 0 reads
    // element 5.
    return GetTableText(3, 4, database->file12853Table1[row][5 + index]);
}

const char* GetEntrySlotName(std::uint32_t entryRow, std::uint32_t slot) {
    const CContentTextRegistry* registry = GetContentTextRegistry();
    const auto row = static_cast<std::int32_t>(entryRow);
    const auto column = static_cast<std::int32_t>(slot);
    // A name in the registry takes precedence over the entry table. It is asked before the range
    // checks, so it can also answer for rows or slots the table does not have.
    if (registry != nullptr && registry->HasSlotName(row, column) != 0) {
        return registry->FindSlotName(row, column);
    }
    const EntryRow* entry = FindEntryRow(entryRow);
    if (entry == nullptr || slot >= EntryRow::kMaxVariants) return kEmptyText;
    return GetVariantNameText(entry->variantIds[slot]);
}
