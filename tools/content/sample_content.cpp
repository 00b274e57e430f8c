#include "tools/content/sample_content.h"

#include <filesystem>

#include "tools/content/archive_writer.h"

namespace content {

bool WriteSampleContent(const std::string& root) {
    // Each format the game learns to read adds its entries here.
    const ArchiveContent archives;
    return WriteArchives((std::filesystem::path(root) / kArchiveFolder).string(), archives);
}

}  // namespace content
