#include "tools/content/content_index_writer.h"

#include "tools/content/game_database_writer.h"

namespace content {

std::vector<std::uint8_t> WriteContentIndex(const std::vector<SContentIndexEntry>& entries) {
    CDatabaseFileWriter table(static_cast<std::uint32_t>(entries.size()), kContentIndexEntryBytes);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        table.SetS32(i, 0, entries[i].key);
        table.SetS32(i, 4, entries[i].package);
        table.SetS32(i, 8, entries[i].entry);
    }
    return table.Image();
}

}  // namespace content
