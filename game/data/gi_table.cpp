/*
 * Finds where the data of a loaded table image begins and passes it to the virtual Parse. The
 * image stays in parsing until Parse succeeds, so ReleaseImage can still free it after a failure.
 */
#include "game/data/gi_table.h"

#include <memory>

#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"

namespace {
CGiTable g_staticTable;
}  // namespace

void CGiTable::Construct() {
    // Rebuilt in place, so references from GetStaticGiTable stay valid.
    std::destroy_at(&g_staticTable);
    std::construct_at(&g_staticTable);
}

CGiTable& GetStaticGiTable() {
    return g_staticTable;
}

void CGiTable::Reset() {
    parsing = nullptr;
    data = nullptr;
    dataSize = 0;
    for (std::uint64_t& word : state) word = 0;
    attached = nullptr;
}

void CGiTable::ReleaseImage() {
    if (parsing == nullptr) return;
    if (CFileReadManager* manager = GetFileReadManager()) manager->GetDefaultAllocator()->Free(parsing);
    parsing = nullptr;
}

int CGiTable::Attach(void* image, std::uint32_t size) {
    attached = image;
    zuno::CByteReader header(image, size);
    const std::uint64_t count = header.ReadU32();
    header.Skip(4);
    const std::uint64_t extra = header.ReadU32();
    // Count 2 and extra 16 give 4 + 16 + 16 = 36, so the image must be longer than 36 bytes; 64
    // bits keep the sum from wrapping.
    const std::uint64_t start = 4 + count * 8 + extra;
    if (header.HasError() || start >= size) return 0;
    data = static_cast<const std::uint8_t*>(image) + start;
    dataSize = static_cast<std::uint32_t>(size - start);
    parsing = image;
    if (Parse() == 0) return 0;
    parsing = nullptr;
    return 1;
}
