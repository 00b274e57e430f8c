/*
 * Builds the character shader tables as raw little-endian bytes in public buffers, which AddTo
 * copies into the archives under five file ids. The setters cover the three row tables; tables D
 * and E stay zero unless a caller writes their buffers directly.
 */
#include "tools/content/character_shader_tables_writer.h"

#include <cstring>

namespace content {

namespace {

using Layout = SCharacterShaderTablesLayout;

void PutRow(std::vector<std::uint8_t>& table, std::uint32_t n, const CCharacterShaderTablesWriter::Row& row) {
    // Dropping a row past the table keeps the writes below inside the buffer, whose size is fixed
    // by the constructor. Component 1 of row 2 starts at 2 * kRowBytes + 4.
    if (n >= Layout::kRowCount) return;
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &row[i], sizeof(bits));
        for (std::uint32_t b = 0; b < 4; ++b)
            table[n * Layout::kRowBytes + i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
}

}  // namespace

CCharacterShaderTablesWriter::CCharacterShaderTablesWriter()
    : parameterRows(Layout::kRowTableBytes),
      rimColours(Layout::kRowTableBytes),
      colourRows(Layout::kRowTableBytes),
      tableDFile(Layout::kTableDOffset + Layout::kTableDBytes),
      tableE(Layout::kTableEBytes) {}

void CCharacterShaderTablesWriter::SetParameterRow(std::uint32_t n, const Row& row) {
    PutRow(parameterRows, n, row);
}

void CCharacterShaderTablesWriter::SetRimColour(std::uint32_t n, const Row& row) {
    PutRow(rimColours, n, row);
}

void CCharacterShaderTablesWriter::SetColourRow(std::uint32_t n, const Row& row) {
    PutRow(colourRows, n, row);
}

// Copies the buffers as they are now, so later setter calls need another AddTo.
void CCharacterShaderTablesWriter::AddTo(ArchiveContent& archives) const {
    archives[Layout::kParameterRowsFileId] = {parameterRows};
    archives[Layout::kRimColoursFileId] = {rimColours};
    archives[Layout::kColourRowsFileId] = {colourRows};
    archives[Layout::kTableDFileId] = {tableDFile};
    archives[Layout::kTableEFileId] = {tableE};
}

}  // namespace content
