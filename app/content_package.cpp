/*
 * Reads entries of costume packages through the DLC registry and manages the one content reader.
 * Open loads just the entry table; ReadEntry looks up an offset and size in it and loads that
 * range with a separate registry call. A non-null entryTable is what marks a package as open.
 */
#include "app/content_package.h"

#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "app/event_holder.h"
#include "app/game_singleton.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"

namespace {

CContentReader* g_reader = nullptr;

}  // namespace

int CContentPackageFile::Open(zuno::IMemoryAllocator* allocator_, std::int32_t packageId_) {
    // Closing first means that a failed Open leaves the object closed, even if another package was
    // open before.
    Close();
    const CDlcRegistry* registry = GetDlcRegistry();
    if (registry == nullptr || allocator_ == nullptr || registry->FindCostumePackage(packageId_) == nullptr)
        return 0;
    entryTable = static_cast<std::uint8_t*>(registry->LoadPackageFile(kDlcKindCostume, packageId_, allocator_,
                                                                      0, SPackageEntryTableLayout::kBytes));
    if (entryTable == nullptr) return 0;
    // Stored only once the table is loaded, so that Close finds either both the table and the
    // allocator that frees it, or no table.
    allocator = allocator_;
    packageId = packageId_;
    return 1;
}

void CContentPackageFile::Close() {
    if (entryTable != nullptr) allocator->Free(entryTable);
    entryTable = nullptr;
    allocator = nullptr;
    packageId = -1;
}

std::uint32_t CContentPackageFile::GetRevision() const {
    if (entryTable == nullptr) return 0;
    return zuno::LoadU32(entryTable + 4 * SPackageEntryTableLayout::kRevisionWord);
}

void* CContentPackageFile::ReadEntry(zuno::IMemoryAllocator* entryAllocator, std::uint32_t index,
                                     std::uint32_t* sizeOut) const {
    const CDlcRegistry* registry = GetDlcRegistry();
    using Table = SPackageEntryTableLayout;
    if (entryTable == nullptr || registry == nullptr || index >= Table::kEntryCount) return nullptr;
    // The index is below the table's 32 entries, so both words lie inside it.
    const std::uint32_t offset = zuno::LoadU32(entryTable + 4 * (Table::kFirstOffsetWord + index));
    // Offsets and sizes are two parallel runs of 4-byte words: entry 5 has its size in word
    // kFirstSizeWord + 5.
    const std::uint32_t size = zuno::LoadU32(entryTable + 4 * (Table::kFirstSizeWord + index));
    return registry->LoadPackageFile(kDlcKindCostume, packageId, entryAllocator, offset, size, sizeOut);
}

int CreateContentReader(zuno::IMemoryAllocator* allocator) {
    const auto setUp = [](CContentReader* reader) {
        reader->registry = GetDlcRegistry();
        // Needs the reader's allocator member to be filled in before this callback runs.
        reader->event = CreateEventHolder(reader->allocator, false);
        return reader->event != nullptr;
    };
    CContentReader* reader =
        CreateGameSingleton<CContentReader, &CContentReader::allocator>(g_reader, allocator, setUp);
    return reader != nullptr ? 1 : 0;
}

void ReleaseContentReader() {
    ReleaseGameSingleton<CContentReader, &CContentReader::allocator>(g_reader, [](CContentReader* reader) {
        reader->busy = 0;
        // The event is given back through the reader's own allocator member, so this must happen
        // while the reader still exists.
        if (reader->event != nullptr) reader->event->Destroy(reader->allocator);
    });
}

CContentReader* GetContentReader() {
    return g_reader;
}
