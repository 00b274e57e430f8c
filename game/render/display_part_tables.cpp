/*
 * Indexes the display part file by model id and decodes a record each time one is asked for. Parse
 * walks the records once and notes where each id starts; Find then reads from the same image,
 * which must therefore outlive the tables. The loaded file is held in file-level state, while a
 * shared pointer selects the tables in use.
 */
#include "game/render/display_part_tables.h"

#include <cstring>

#include "app/file_read_manager.h"
#include "engine/core/memory_allocator.h"
#include "math/byte_reader.h"

namespace {

using Layout = SDisplayPartTableLayout;

// Points at g_loaded or at tables handed in by a caller, which are not owned here.
const CDisplayPartTables* g_tables = nullptr;
// The tables the game loaded, their image and the allocator it came from.
CDisplayPartTables g_loaded;
void* g_loadedImage = nullptr;
zuno::IMemoryAllocator* g_loadedAllocator = nullptr;

void ReadColumn(zuno::CByteReader& reader, std::uint32_t* words) {
    for (std::uint32_t i = 0; i < Layout::kColumnWords; ++i) words[i] = reader.ReadU32();
}

}  // namespace

// Clears everything before reading, so a failed parse, or one of null data, leaves tables in which
// Find returns false.
int CDisplayPartTables::Parse(const void* data, std::uint32_t bytes) {
    std::memset(records, 0, sizeof(records));
    image = nullptr;
    size = 0;
    failureOffset = 0;
    zuno::CByteReader reader(data, bytes);
    const std::uint32_t count = reader.ReadU32();
    reader.Skip(Layout::kHeaderBytes - 4);
    for (std::uint32_t i = 0; i < count && !reader.HasError(); ++i) {
        const std::uint32_t at = reader.GetOffset();
        const std::uint16_t id = reader.ReadU16();
        // Skipping to the record's end proves that it is complete before its offset is stored.
        reader.Skip(Layout::kBytes - 2);
        if (reader.HasError()) break;
        // Stored plus one so that 0 can mean no record: the first, at byte 16, is kept as 17.
        if (id < Layout::kModelIdLimit && records[id] == 0) records[id] = at + 1;
    }
    if (reader.HasError()) {
        std::memset(records, 0, sizeof(records));
        failureOffset = reader.GetErrorOffset();
        return 0;
    }
    image = static_cast<const std::uint8_t*>(data);
    size = bytes;
    return 1;
}

bool CDisplayPartTables::Find(std::int32_t modelId, SDisplayPartTable* out) const {
    if (image == nullptr || modelId < 0 || modelId >= Layout::kModelIdLimit || records[modelId] == 0)
        return false;
    zuno::CByteReader reader(image, size);
    // Undoes the plus one and steps over the id and the unread word: 17 becomes byte 20.
    reader.Skip(records[modelId] - 1 + Layout::kHidden1);
    out->hidden1 = reader.ReadU32();
    out->hidden2 = reader.ReadU32();
    ReadColumn(reader, out->variants);
    ReadColumn(reader, out->add);
    ReadColumn(reader, out->remove);
    return !reader.HasError();
}

int LoadDisplayPartTables(zuno::IMemoryAllocator* allocator) {
    ReleaseDisplayPartTables();
    std::uint32_t size = 0;
    void* image = LoadFileById(Layout::kFileId, allocator, &size);
    if (image == nullptr) return 0;
    if (g_loaded.Parse(image, size) == 0) {
        allocator->Free(image);
        return 0;
    }
    g_loadedImage = image;
    g_loadedAllocator = allocator;
    g_tables = &g_loaded;
    return 1;
}

void ReleaseDisplayPartTables() {
    // Tables set by a caller stay selected.
    if (g_tables == &g_loaded) g_tables = nullptr;
    // Drops the pointer into the image before the image is freed.
    g_loaded.Parse(nullptr, 0);
    if (g_loadedImage != nullptr && g_loadedAllocator != nullptr) g_loadedAllocator->Free(g_loadedImage);
    g_loadedImage = nullptr;
    g_loadedAllocator = nullptr;
}

const CDisplayPartTables* GetDisplayPartTables() {
    return g_tables;
}

void SetDisplayPartTables(const CDisplayPartTables* tables) {
    g_tables = tables;
}
