// The display part tables (game/render/display_part_table_format.h) over a loaded file image: which parts a
// display model shows for a part variant, which a motion adds and removes, and which its group hides.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/render/display_part_table_format.h"

namespace zuno {
class IMemoryAllocator;
}

// One model's part table: the three 16-word columns and the group record's two hidden-part words.
struct SDisplayPartTable {
    static constexpr std::int32_t kColumnWords = SDisplayPartTableLayout::kColumnWords;
    std::uint32_t variants[kColumnWords];
    std::uint32_t add[kColumnWords];
    std::uint32_t remove[kColumnWords];
    std::uint32_t hidden1;
    std::uint32_t hidden2;
};

class CDisplayPartTables {
public:
    // Indexes the image, which stays the caller's and must outlive the tables. 0, with no table found
    // afterwards and the failing offset kept, when the header or a record lies past the image's end.
    int Parse(const void* image, std::uint32_t size);
    // The model's table into out; false when the model has none.
    bool Find(std::int32_t modelId, SDisplayPartTable* out) const;
    std::uint32_t GetFailureOffset() const { return failureOffset; }

private:
    const std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
    std::uint32_t failureOffset = 0;
    // One past the record offset of each model id; 0 when it has none.
    std::uint32_t records[SDisplayPartTableLayout::kModelIdLimit] = {};
};

// Loads the tables' file on the allocator and makes them the ones the display scene reads; 0 when the file
// is missing or corrupt (the scene then shows no part of a model that needs a table).
int LoadDisplayPartTables(zuno::IMemoryAllocator* allocator);
void ReleaseDisplayPartTables();
// The tables the display scene reads; null while none are set. Tests set their own.
const CDisplayPartTables* GetDisplayPartTables();
void SetDisplayPartTables(const CDisplayPartTables* tables);
