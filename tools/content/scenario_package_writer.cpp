/*
 * Serialises a scenario package into one byte image, and a set of unlock flags into another.
 * BuildScenarioPackage first works out how large the header must be, then appends each part at the
 * end of the image and writes the part's offset back into the header through PutU32. Header words
 * and language entries therefore have to exist, zeroed, before anything is appended behind them.
 * Parts follow each other without padding, in the order sections, texts, stage layout, GI tables,
 * mission files.
 */
#include "tools/content/scenario_package_writer.h"

#include <algorithm>
#include <cstring>

#include "game/battle/gi_table_format.h"
#include "game/battle/stage_layout_format.h"
#include "game/event/mission_file_format.h"

namespace content {

namespace {

// Overwrites four existing bytes in the host's byte order and never grows the image. The copy by
// memcpy allows offsets that are not aligned to four.
void PutU32(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value) {
    std::memcpy(image.data() + offset, &value, sizeof(value));
}

// Answers where the bytes begin, which is the image's old size. The source must not lie inside the
// image, since the insertion may move its storage.
std::uint32_t Append(std::vector<std::uint8_t>& image, const void* bytes, std::size_t size) {
    const auto offset = static_cast<std::uint32_t>(image.size());
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    image.insert(image.end(), begin, begin + size);
    return offset;
}

}  // namespace

std::vector<std::uint8_t> BuildScenarioPackage(const SScenarioPackage& package) {
    using Layout = SScenarioPackageLayout;
    using Directory = SStageLayoutPackageDirectory;
    const bool withLayout = !package.stageLayout.empty();
    const bool withGi = !package.giTables.empty();
    const bool withMissions = std::any_of(package.missionFiles.begin(), package.missionFiles.end(),
                                          [](const std::vector<std::uint8_t>& file) { return !file.empty(); });
    // The records overlay each other from the start of the file, so the largest end counts, not
    // the sum. Mission sizes in words 41 to 45, for example, need 46 words, or 184 bytes.
    std::uint32_t header = Layout::kHeaderBytes;
    if (withLayout || withGi) header = std::max(header, Directory::kBytes);
    if (withMissions) header = std::max(header, (kMissionPackageSizeWord + Layout::kLanguageCount) * 4);
    std::vector<std::uint8_t> image(header, 0);
    for (std::size_t i = 0; i < package.sections.size(); ++i) {
        const std::vector<std::uint8_t>& section = package.sections[i];
        // Append runs before PutU32 touches the image, so the offset is written into the storage
        // as it is after growing. A section's size is not recorded here.
        PutU32(image, Layout::kSectionOffsets[i], Append(image, section.data(), section.size()));
    }
    const auto textBlock = static_cast<std::uint32_t>(image.size());
    PutU32(image, Layout::kTextBlockOffset, textBlock);
    // Reserves the language entries in one run, so that the texts land behind them and the entries
    // stay at fixed positions.
    image.resize(image.size() + Layout::kLanguageCount * Layout::kLanguageEntryBytes, 0);
    for (std::uint32_t language = 0; language < Layout::kLanguageCount; ++language) {
        const std::uint32_t entry = textBlock + language * Layout::kLanguageEntryBytes;
        const std::string& name = package.names[language];
        const std::string& description = package.descriptions[language];
        // Text offsets count from the text block, not from the file, hence the subtraction. The
        // extra byte is the closing zero, so an empty name still takes one byte.
        PutU32(image, entry + Layout::kNameOffset, Append(image, name.c_str(), name.size() + 1) - textBlock);
        PutU32(image, entry + Layout::kDescriptionOffset,
               Append(image, description.c_str(), description.size() + 1) - textBlock);
    }
    if (withLayout) {
        // Unlike the texts, this offset counts from the start of the package.
        PutU32(image, Directory::kOffsetWord * 4, Append(image, package.stageLayout.data(), package.stageLayout.size()));
        PutU32(image, Directory::kSizeWord * 4, static_cast<std::uint32_t>(package.stageLayout.size()));
    }
    if (withGi) {
        PutU32(image, kGiPackageOffsetWord * 4, Append(image, package.giTables.data(), package.giTables.size()));
        PutU32(image, kGiPackageSizeWord * 4, static_cast<std::uint32_t>(package.giTables.size()));
    }
    for (std::uint32_t language = 0; language < Layout::kLanguageCount; ++language) {
        const std::vector<std::uint8_t>& file = package.missionFiles[language];
        // A language without a file leaves its offset and size words as they are.
        if (file.empty()) continue;
        PutU32(image, (kMissionPackageOffsetWord + language) * 4, Append(image, file.data(), file.size()));
        PutU32(image, (kMissionPackageSizeWord + language) * 4, static_cast<std::uint32_t>(file.size()));
    }
    return image;
}

std::vector<std::uint8_t> BuildUnlockPackage(const std::array<std::uint32_t, SUnlockPackageLayout::kFlagCount>& flags) {
    std::vector<std::uint8_t> image(SUnlockPackageLayout::kBytes, 0);
    for (std::size_t j = 0; j < flags.size(); ++j) PutU32(image, j * SUnlockPackageLayout::kFlagBytes, flags[j]);
    return image;
}

}  // namespace content
