// The character shader tables' five files (game/render/character_shader_tables_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/render/character_shader_tables_format.h"
#include "tools/content/archive_writer.h"

namespace content {

class CCharacterShaderTablesWriter {
public:
    using Row = std::array<float, 4>;

    // Every row zero, tables D and E zero.
    CCharacterShaderTablesWriter();
    // A row past 31 is ignored.
    void SetParameterRow(std::uint32_t n, const Row& row);
    void SetRimColour(std::uint32_t n, const Row& row);
    void SetColourRow(std::uint32_t n, const Row& row);
    // The five files under their ids.
    void AddTo(ArchiveContent& archives) const;

    std::vector<std::uint8_t> parameterRows;
    std::vector<std::uint8_t> rimColours;
    std::vector<std::uint8_t> colourRows;
    // The whole of file 24: 16 leading bytes, then table D.
    std::vector<std::uint8_t> tableDFile;
    std::vector<std::uint8_t> tableE;
};

}  // namespace content
