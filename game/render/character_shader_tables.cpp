/*
 * Copies five archive files into fixed-size tables and hands out single rows of three of them by
 * index. Load fetches the files one at a time and passes each image to ReadTable, which picks the
 * destination by file id and checks the length before writing. The object sits in a slot of
 * BattleManagerTable; the setup given at creation only stores the loading allocator, so Load has
 * to be called separately before the rows hold file data.
 */
#include "game/render/character_shader_tables.h"

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "math/byte_reader.h"

namespace {

using Layout = SCharacterShaderTablesLayout;
using SRow = CCharacterShaderTables::SRow;

// Does no length check of its own: the caller must have shown that 512 bytes remain.
void ReadRows(zuno::CByteReader& reader, SRow* rows) {
    for (std::uint32_t i = 0; i < Layout::kRowCount; ++i) {
        rows[i].x = reader.ReadF32();
        rows[i].y = reader.ReadF32();
        rows[i].z = reader.ReadF32();
        rows[i].w = reader.ReadF32();
    }
}

// Row 0 passes the check and comes back as a normal pointer, so a caller that treats 0 as none
// must test for it first.
const SRow* Row(const SRow* rows, std::int32_t n) {
    return n >= 0 && n < static_cast<std::int32_t>(Layout::kRowCount) ? &rows[n] : nullptr;
}

}  // namespace

int CCharacterShaderTables::ReadTable(std::uint32_t fileId, const void* image, std::uint32_t size) {
    zuno::CByteReader reader(image, size);
    // A table is only written once its whole file has been found there, so a short file leaves it as it was.
    const auto whole = [&](std::uint32_t skip, std::uint32_t bytes) {
        // The null test comes first so that the reader is not used on a missing image. Table D
        // needs 16 + 7200 = 7216 bytes: a file of 7215 has 7199 left after the skip and is
        // refused. A longer file is accepted and its tail ignored.
        return image != nullptr && reader.Skip(skip) && reader.GetRemaining() >= bytes;
    };
    switch (fileId) {
        case Layout::kParameterRowsFileId:
        case Layout::kRimColoursFileId:
        case Layout::kColourRowsFileId: {
            if (!whole(0, Layout::kRowTableBytes)) return 0;
            ReadRows(reader, fileId == Layout::kParameterRowsFileId ? parameterRows
                             : fileId == Layout::kRimColoursFileId  ? rimColours
                                                                    : colourRows);
            return 1;
        }
        case Layout::kTableDFileId:
            if (!whole(Layout::kTableDOffset, Layout::kTableDBytes)) return 0;
            reader.ReadBytes(tableD, Layout::kTableDBytes);
            return 1;
        case Layout::kTableEFileId:
            if (!whole(0, Layout::kTableEBytes)) return 0;
            reader.ReadBytes(tableE, Layout::kTableEBytes);
            return 1;
        default:
            return 0;
    }
}

int CCharacterShaderTables::Load(zuno::IMemoryAllocator* allocator) {
    failedFileId = 0;
    failedOffset = 0;
    for (const std::uint32_t fileId :
         {Layout::kParameterRowsFileId, Layout::kRimColoursFileId, Layout::kColourRowsFileId,
          Layout::kTableDFileId, Layout::kTableEFileId}) {
        std::uint32_t size = 0;
        void* image = LoadFileById(fileId, allocator, &size);
        // Makes a missing file report offset 0, whatever the loader left in size.
        if (image == nullptr) size = 0;
        const int read = ReadTable(fileId, image, size);
        // Freed before the result is tested, so the failure return does not leak the image.
        if (image != nullptr) allocator->Free(image);
        if (read == 0) {
            failedFileId = fileId;
            failedOffset = size;
            return 0;
        }
    }
    return 1;
}

const CCharacterShaderTables::SRow* CCharacterShaderTables::GetParameterRow(std::int32_t n) const {
    return Row(parameterRows, n);
}

const CCharacterShaderTables::SRow* CCharacterShaderTables::GetRimColour(std::int32_t n) const {
    return Row(rimColours, n);
}

const CCharacterShaderTables::SRow* CCharacterShaderTables::GetColourRow(std::int32_t n) const {
    return Row(colourRows, n);
}

CCharacterShaderTables* CreateCharacterShaderTables(zuno::IMemoryAllocator* allocator,
                                                    zuno::IMemoryAllocator* loadingAllocator) {
    return CreateGameSingleton<CCharacterShaderTables>(
        BattleManagerTable[kCharacterShaderTablesSlot], allocator,
        [loadingAllocator](CCharacterShaderTables* tables) { tables->loadingAllocator = loadingAllocator; });
}

void FreeCharacterShaderTables() {
    ReleaseGameSingleton<CCharacterShaderTables>(BattleManagerTable[kCharacterShaderTablesSlot]);
}

CCharacterShaderTables* GetCharacterShaderTables() {
    return static_cast<CCharacterShaderTables*>(BattleManagerTable[kCharacterShaderTablesSlot]);
}
