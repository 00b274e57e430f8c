/*
 * Picks the source of a scenario's mission data: the installed package first, then the archive.
 * The interface language selects the resource in both, as an index added to the package's
 * directory words or as the choice of archive base.
 */
#include "game/battle/mission_file.h"

#include "app/application.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "game/event/mission_file_format.h"

std::uint8_t* LoadScenarioMissionData(zuno::IMemoryAllocator* allocator, std::uint32_t scenario,
                                      std::uint32_t* sizeOut) {
    const std::uint32_t language = static_cast<std::uint32_t>(GetLanguageIndex());
    if (scenario >= kMissionFirstPackageNumber && scenario <= kMissionLastPackageNumber) {
        const CDlcRegistry* registry = GetDlcRegistry();
        // Packages count from 0, so scenario 60 is package 0 and scenario 109 is package 49.
        const auto package = static_cast<std::int32_t>(scenario - kMissionFirstPackageNumber);
        if (registry != nullptr && registry->IsRegistered(kDlcKindScenario, package) != 0) {
            void* data = registry->LoadPackageResource(kDlcKindScenario, package, allocator,
                                                       kMissionPackageOffsetWord + language,
                                                       kMissionPackageSizeWord + language, sizeOut);
            // A failed package read falls through to the archive instead of returning null.
            if (data != nullptr) return static_cast<std::uint8_t*>(data);
        }
    }
    return static_cast<std::uint8_t*>(LoadFileById(kMissionFileLanguageBases[language] + scenario, allocator, sizeOut));
}

std::uint8_t* LoadMissionFile(zuno::IMemoryAllocator* allocator, std::uint32_t number, std::uint32_t* sizeOut) {
    return LoadScenarioMissionData(allocator, number, sizeOut);
}
