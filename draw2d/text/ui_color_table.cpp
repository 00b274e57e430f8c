/*
 * Copies the colour file's records into the shared table and then frees the image; a failed load
 * runs the same reader on an empty image, so older colours do not survive it.
 */
#include "draw2d/text/ui_color_table.h"

#include <cstring>

#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"

void ReadUiColorTable(const void* image, std::uint32_t size) {
    std::memset(UiColorTable, 0, sizeof(UiColorTable));
    zuno::CByteReader reader(image, size);
    // A partial record at the end is dropped: 10 bytes fill entries 0 and 1.
    for (std::int32_t i = 0; i < kUiColorCount && reader.GetRemaining() >= kUiColorRecordBytes; ++i)
        reader.ReadBytes(UiColorTable[i], kUiColorRecordBytes);
}

std::int32_t LoadUiColorTable() {
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    std::uint32_t size = 0;
    void* image = LoadFileById(kUiColorTableFileId, files, &size);
    if (image == nullptr) {
        ReadUiColorTable(nullptr, 0);
        return 0;
    }
    ReadUiColorTable(image, size);
    files->Free(image);
    return 1;
}
