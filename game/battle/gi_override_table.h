// A stage's GI tables (game/battle/gi_table_format.h): loaded once before the battle set-up is built, they
// fill GiOverrideRecord and GiOverrideLists (game/battle/battle_setup_override.h) from the last table of the
// stage's file that parses.
#pragma once

#include <cstdint>

#include "game/battle/gi_table_format.h"
#include "game/data/gi_table.h"
#include "game/data/typed_value_reader.h"

namespace zuno {
class IMemoryAllocator;
}

// A cursor over a table's records and their 8-byte values.
class CGiReader : public CTypedValueReader {
public:
    // A 16-bit value stores its low half into a 32-bit out.
    void ReadCustomValue(void* out, const STypedValue& record) override;
    // The value at the cursor: types 0 and 3 give the 32-bit payload, type 1 the 16-bit one; the cursor
    // moves 8 bytes either way. 1 (and counter raised) on a readable value, else 0.
    int ReadValue(std::uint32_t* out, std::uint8_t* counter);
    // The record header at the cursor; 0 when the section has no more bytes.
    int ReadRecordHeader(std::uint8_t* valueCount, std::uint16_t* type);
};

// One GI table, parsed in place from the table resource that CGiTable::Attach holds. The table's memory is
// the file buffer's, never the table object's to free.
class CGiOverrideTable : public CGiTable {
public:
    void Reset() override;
    // 1 when the resource's table has the magic and version; then the table, its section offsets and the
    // two record counts are taken over. A table that fails leaves what an earlier one set.
    int Parse() override;
    // A reader over section s, from its start to the table's end; empty when the offset lies past the end.
    void OpenSection(int section, CGiReader& reader) const;
    // A reader over the identity record at the data start.
    void OpenIdentity(CGiReader& reader) const;

    zuno::IMemoryAllocator* owner = nullptr;
    const std::uint8_t* table = nullptr;
    std::uint32_t tableSize = 0;
    std::uint32_t sectionOffsets[SGiTableLayout::kSectionCount] = {};
    std::uint16_t section3Count = 0;
    std::uint16_t section4Count = 0;
};

// Creates the table set on the work pool and reads the stage's tables; null when a set is already loaded,
// or when the set cannot be made or the tables read (nothing is then kept).
CGiOverrideTable* LoadGiTables(std::int32_t stage);
// Reads the stage's table file and applies its last table that parses; 1 on success. 0 when a file is
// already held or tables were read, when there is no set, or when the file is missing or its container
// runs past it; both override records are reset first in every case but the first.
int ReadGiTables(std::int32_t stage);
// Parses the tables of a stage's file image (single: one table resource, else a container of them) into
// the set and applies the last that parses; the number that parsed, or -1 when the container's directory
// runs past the image. The set points into the image afterwards.
std::int32_t ReadGiTableImage(CGiOverrideTable& set, std::uint8_t* image, std::uint32_t bytes, bool single);
// Resets both override records and applies sections 3 and 4 of the table, in file order.
void ApplyGiOverrides(const CGiOverrideTable& table);
// Frees the file buffer and the set, and clears the loaded-table count.
void ReleaseGiTables();
CGiOverrideTable* GetGiTables();
// The number of tables the last read parsed.
std::int32_t GetLoadedGiTableCount();
