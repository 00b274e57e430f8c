/*
 * Turns a list of entries into a database table image: one fixed-size row for each entry, in the
 * order given, with three signed 32-bit columns set through CDatabaseFileWriter.
 */
#include "tools/content/content_index_writer.h"

#include "tools/content/game_database_writer.h"

namespace content {

std::vector<std::uint8_t> WriteContentIndex(const std::vector<SContentIndexEntry>& entries) {
    using Entry = SContentIndexEntryLayout;
    CDatabaseFileWriter table(static_cast<std::uint32_t>(entries.size()), Entry::kBytes);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        table.SetS32(i, Entry::kKey, entries[i].key);
        table.SetS32(i, Entry::kPackage, entries[i].package);
        table.SetS32(i, Entry::kEntry, entries[i].entry);
    }
    return table.Image();
}

}  // namespace content
