// The merge of the costume packages into the game tables: CGameSystemManager's LoadContentPackages and
// ApplyContentPackage. The package reader is in app/content_package.cpp.
#include "spine/game_system_manager.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/content_index_format.h"
#include "app/content_package.h"
#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/content_text_registry.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"

namespace {

std::uint32_t ReadWord(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t offset) {
    zuno::CByteReader reader(bytes, size);
    reader.Skip(offset);
    return reader.ReadU32();
}

void PutWord(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint32_t kTableHeaderBytes = SDatabaseHeaderLayout::kBytes;

// Package keys of the first tables, of the later ones, and the end of their range.
constexpr std::int32_t kLaterKeyStart = 212;
constexpr std::int32_t kKeyEnd = 611;

// Where a package may write: the numbers that its file name carries.
constexpr std::int32_t kEntryRowCount = 206;
constexpr std::int32_t kVariantSlotCount = 16;
constexpr std::int32_t kVariantRowCount = 301;

constexpr std::int32_t kPackageIdCount = 128;
// The most content keys one package can bring into the tables.
constexpr int kMaxPackageKeys = kKeyEnd;

// A table image of the game database with the bytes its buffer holds.
struct SDatabaseTable {
    std::uint8_t* image;
    std::uint32_t capacity;

    // The rows that both the table's count and its buffer hold.
    std::uint32_t RowCount(std::uint32_t rowBytes) const {
        if (image == nullptr || capacity < kTableHeaderBytes) return 0;
        return std::min(ReadWord(image, capacity, 0), (capacity - kTableHeaderBytes) / rowBytes);
    }
};

SDatabaseTable FindDatabaseTable(CGameDatabase* database, CGameDatabase::ETable table) {
    if (database == nullptr || database->tableAllocator == nullptr) return {nullptr, 0};
    std::uint8_t* image = database->GetMutableTable(table);
    if (image == nullptr) return {nullptr, 0};
    return {image, static_cast<std::uint32_t>(std::max(database->tableAllocator->BlockSize(image), 0))};
}

// Copies a counted table (a count word, a 12-byte rest of the head, count entries) over a destination of
// the given capacity, only as far as the source and the destination hold whole entries; a shortened copy
// gets the count of the entries it holds. Nothing when not even the head fits.
void CopyCountedTable(std::uint8_t* destination, std::uint32_t capacity, const std::uint8_t* source,
                      std::uint32_t size, std::uint32_t entryBytes) {
    if (destination == nullptr || capacity < kTableHeaderBytes || size < kTableHeaderBytes) return;
    const std::uint64_t wanted = std::uint64_t{ReadWord(source, size, 0)} * entryBytes + kTableHeaderBytes;
    const std::uint64_t room = std::min<std::uint64_t>(capacity, size);
    const std::uint32_t count =
        static_cast<std::uint32_t>((std::min(wanted, room) - kTableHeaderBytes) / entryBytes);
    std::memcpy(destination, source, kTableHeaderBytes + std::size_t{count} * entryBytes);
    PutWord(destination, count);
}

void MergeVariantRow(const std::uint8_t* image, std::uint32_t size, std::int32_t variantRow) {
    CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    zuno::CByteReader reader(image, size);
    reader.Skip(static_cast<std::uint32_t>(variantRow) * SPackageRecordBytes::kVariantRow);
    VariantRow row;
    row.value0 = reader.ReadU16();
    row.value2 = reader.ReadU16();
    row.value4 = reader.ReadU16();
    row.byte6 = reader.ReadU8();
    row.byte7 = reader.ReadU8();
    row.value8 = reader.ReadU16();
    if (!reader.HasError()) database->variantRows[variantRow] = row;
}

// Copies the row of each key from the package image (at 16 + key x rowBytes) to database row
// key - firstKey, for the keys firstKey to lastKey that both hold.
void MergeRows(const std::uint8_t* image, std::uint32_t size, std::uint32_t rowBytes,
               const SDatabaseTable& table, const std::int32_t* keys, int keyCount, std::int32_t firstKey,
               std::int32_t endKey) {
    const std::uint32_t rows = table.RowCount(rowBytes);
    for (int i = 0; i < keyCount; ++i) {
        const std::int32_t key = keys[i];
        if (key < firstKey || key >= endKey) continue;
        const std::uint64_t from =
            kTableHeaderBytes + std::uint64_t{static_cast<std::uint32_t>(key)} * rowBytes;
        const auto row = static_cast<std::uint32_t>(key - firstKey);
        if (from + rowBytes > size || row >= rows) continue;
        std::memcpy(table.image + kTableHeaderBytes + std::size_t{row} * rowBytes, image + from, rowBytes);
    }
}

// Copies the key's column of every row that the database table counts.
void MergeColumns(const std::uint8_t* image, std::uint32_t size, const SDatabaseTable& table,
                  const std::int32_t* keys, int keyCount) {
    const std::uint32_t rows = table.RowCount(SPackageRecordBytes::kColumnRow);
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint64_t rowStart =
            kTableHeaderBytes + std::uint64_t{row} * SPackageRecordBytes::kColumnRow;
        for (int i = 0; i < keyCount; ++i) {
            if (keys[i] < 0 || keys[i] >= static_cast<std::int32_t>(SPackageRecordBytes::kColumnCount))
                continue;
            const std::uint64_t at = rowStart + 2 * static_cast<std::uint32_t>(keys[i]);
            if (at + 2 > size) continue;
            std::memcpy(table.image + at, image + at, 2);
        }
    }
}

// The name text: a count that must be 5, then five (string offset, unused word) pairs; the string of the
// interface language becomes the slot name of (character, variant slot).
void MergeNameText(const std::uint8_t* image, std::uint32_t size, std::int32_t character, std::int32_t slot) {
    CContentTextRegistry* registry = GetContentTextRegistry();
    if (registry == nullptr) return;
    zuno::CByteReader reader(image, size);
    if (reader.ReadU32() != SPackageNameTextLayout::kStringCount) return;
    std::uint32_t offsets[SPackageNameTextLayout::kStringCount];
    for (std::uint32_t& offset : offsets) {
        offset = reader.ReadU32();
        reader.Skip(SPackageNameTextLayout::kEntryBytes - 4);
        if (offset >= size) return;
    }
    if (reader.HasError()) return;
    const std::uint32_t chosen = offsets[GetLanguageIndex()];
    const char* text = reinterpret_cast<const char*>(image + chosen);
    if (std::memchr(text, '\0', size - chosen) == nullptr) return;
    registry->AddSlotName(text, character, slot);
}

}  // namespace

int CGameSystemManager::LoadContentPackages(zuno::IMemoryAllocator* allocator) {
    if (allocator == nullptr) allocator = GetPool(6);
    const CDlcRegistry* registry = GetDlcRegistry();
    if (registry == nullptr || (registry->flags & kDlcFlagCostume) == 0) return 1;
    if (CreateContentReader(GetPool(1)) == 0) return 0;
    CContentPackageFile main;
    if (main.Open(allocator, registry->newestCostumePackage) == 0) return 0;

    std::uint32_t size = 0;
    if (auto* index =
            static_cast<std::uint8_t*>(main.ReadEntry(allocator, SPackageEntries::kContentIndex, &size))) {
        CopyCountedTable(contentIndexTable, contentIndexSize, index, size, SContentIndexEntryLayout::kBytes);
        allocator->Free(index);
    }
    if (auto* characters = static_cast<std::uint8_t*>(
            main.ReadEntry(allocator, SPackageEntries::kContentCharacters, &size))) {
        const SDatabaseTable table = FindDatabaseTable(GetGameDatabase(), CGameDatabase::kTable1);
        CopyCountedTable(table.image, table.capacity, characters, size,
                         SPackageRecordBytes::kContentCharacter);
        allocator->Free(characters);
    }
    main.Close();

    for (std::int32_t id = 0; id < kPackageIdCount && GetApplication().quit.load() == 0; ++id) {
        const CDlcPackage* package = registry->FindCostumePackage(id);
        if (package == nullptr) continue;
        ApplyContentPackage(id, package->numbers[1], package->numbers[2], package->numbers[3], allocator);
    }
    ReleaseContentReader();
    return 1;
}

int CGameSystemManager::ApplyContentPackage(int packageId, int character, int variantSlot, int variantRow,
                                            zuno::IMemoryAllocator* allocator) {
    // The numbers come from the file name and index fixed tables.
    if (character < 0 || character >= kEntryRowCount || variantSlot < 0 || variantSlot >= kVariantSlotCount ||
        variantRow < 0 || variantRow >= kVariantRowCount) {
        return 0;
    }
    CContentPackageFile package;
    if (package.Open(allocator, packageId) == 0) return 0;
    std::int32_t keys[kMaxPackageKeys];
    const int keyCount = ListContentKeysOfPackage(packageId, keys, kMaxPackageKeys);
    if (CParamDatabase* parameters = GetParamDatabase()) {
        parameters->entryRows[character].variantIds[variantSlot] = static_cast<std::uint16_t>(variantRow);
    }
    CGameDatabase* database = GetGameDatabase();
    // The tables every costume package merges, in merge order.
    using Entries = SPackageEntries;
    const std::uint32_t entries[] = {
        Entries::kVariantRows,        Entries::kCharacterRows,   Entries::kSecondRows, Entries::kColumnTable,
        Entries::kLaterCharacterRows, Entries::kLaterSecondRows, Entries::kNameText};
    for (const std::uint32_t entry : entries) {
        std::uint32_t size = 0;
        auto* image = static_cast<std::uint8_t*>(package.ReadEntry(allocator, entry, &size));
        if (image == nullptr) continue;
        switch (entry) {
            case Entries::kVariantRows:
                MergeVariantRow(image, size, variantRow);
                break;
            case Entries::kCharacterRows:
                MergeRows(image, size, SCharacterRowLayout::kBytes,
                          FindDatabaseTable(database, CGameDatabase::kTableA1), keys, keyCount, 0,
                          kLaterKeyStart);
                break;
            case Entries::kSecondRows:
                MergeRows(image, size, SPackageRecordBytes::kSecondRow,
                          FindDatabaseTable(database, CGameDatabase::kTableB1), keys, keyCount, 0,
                          kLaterKeyStart);
                break;
            case Entries::kColumnTable:
                MergeColumns(image, size, FindDatabaseTable(database, CGameDatabase::kTable14), keys,
                             keyCount);
                break;
            case Entries::kLaterCharacterRows:
                MergeRows(image, size, SCharacterRowLayout::kBytes,
                          FindDatabaseTable(database, CGameDatabase::kTableA2), keys, keyCount,
                          kLaterKeyStart, kKeyEnd);
                break;
            case Entries::kLaterSecondRows:
                MergeRows(image, size, SPackageRecordBytes::kSecondRow,
                          FindDatabaseTable(database, CGameDatabase::kTableB2), keys, keyCount,
                          kLaterKeyStart, kKeyEnd);
                break;
            default:
                MergeNameText(image, size, character, variantSlot);
                break;
        }
        allocator->Free(image);
    }
    return 1;
}
