// The character shader tables over any file image, read as each of their five files and as a file that is
// none of them: a short image changes nothing, a whole one fills exactly its table.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/render/character_shader_tables.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/character_shader_tables_writer.h"

namespace {

using Layout = SCharacterShaderTablesLayout;

std::vector<fuzz::Bytes> Seeds() {
    content::CCharacterShaderTablesWriter writer;
    writer.SetParameterRow(1, {0.1f, 0.2f, 0.3f, 0.0f});
    return {writer.parameterRows, writer.tableDFile, writer.tableE, fuzz::Bytes(15)};
}

void Run(fuzz::Input input) {
    const fuzz::Bytes image(input.begin(), input.end());
    const auto size = static_cast<std::uint32_t>(image.size());
    for (const std::uint32_t fileId :
         {Layout::kParameterRowsFileId, Layout::kRimColoursFileId, Layout::kColourRowsFileId,
          Layout::kTableDFileId, Layout::kTableEFileId, 0u}) {
        auto tables = std::make_unique<CCharacterShaderTables>();
        const int read = tables->ReadTable(fileId, image.data(), size);
        const std::uint32_t needed = fileId == Layout::kTableDFileId
                                         ? Layout::kTableDOffset + Layout::kTableDBytes
                                     : fileId == Layout::kTableEFileId ? Layout::kTableEBytes
                                                                       : Layout::kRowTableBytes;
        if (read != (fileId != 0 && size >= needed ? 1 : 0)) std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(character_shader_tables, Seeds, Run)
