// Costume package files (app/content_package_format.h): the entry table, then the entries' bytes. And the
// entries the game merges from them: counted tables, row tables and the five-language name text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/content_package_format.h"

namespace content {

class CContentPackageWriter {
public:
    void SetRevision(std::uint32_t value) { revision = value; }
    // The bytes of entry index (below 32; others are ignored), laid out after the table in index order.
    void SetEntry(std::uint32_t index, std::vector<std::uint8_t> bytes);
    // Replaces the table words of an entry with the given ones, for fixtures of broken packages.
    void OverrideEntryRange(std::uint32_t index, std::uint32_t offset, std::uint32_t size);

    std::vector<std::uint8_t> Image() const;

private:
    struct SRange {
        std::uint32_t offset;
        std::uint32_t size;
    };

    std::uint32_t revision = 0;
    std::array<std::vector<std::uint8_t>, SPackageEntryTableLayout::kEntryCount> entries;
    std::map<std::uint32_t, SRange> overrides;
};

// A counted table such as entry 9, the content character table: the count word, 12 zero bytes, then the
// entries' bytes, each entryBytes long (cut or padded with zeros). Entry 0 is a content index
// (tools/content/content_index_writer.h).
std::vector<std::uint8_t> BuildCountedTable(std::uint32_t entryBytes,
                                            const std::vector<std::vector<std::uint8_t>>& entries);

// A row table keyed by content key: a 16-byte head whose count is the largest key + 1, then rows of
// rowBytes with the row of key k at 16 + k x rowBytes (rows are cut or padded with zeros).
std::vector<std::uint8_t> BuildKeyedRowTable(std::uint32_t rowBytes,
                                             const std::map<std::uint32_t, std::vector<std::uint8_t>>& rows);

// The name text; the words not read are written 0.
std::vector<std::uint8_t> BuildPackageNameText(
    const std::array<std::string, SPackageNameTextLayout::kStringCount>& names);

// Writes the package under folder (made when missing); false when it cannot be written.
bool WriteContentPackage(const std::string& folder, const std::string& name,
                         const std::vector<std::uint8_t>& image);

}  // namespace content
