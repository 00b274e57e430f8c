/*
 * Brings installed content packages into the game data in numbered steps with a short sleep
 * between them. RunStartupContentLoader runs them in order: create the content reader, scan the
 * package registry, load costume, scenario and unlock packages, load the game system's packages,
 * then apply the content to the progress record and validate its selections. A reset request or a
 * pending system message ends the run between steps. Results land in the shared registry,
 * parameter database and text registry, and the owner's running and done flags report progress.
 */
#include "flow/startup_content_loader.h"

#include <cstring>

#include "app/application.h"
#include "app/content_package.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "flow/scenario_package_format.h"
#include "flow/state_system_message.h"
#include "platform/win32/win32_sync.h"

namespace {

constexpr std::uint32_t kScenarioKeyBase = kScenarioStageEntry;
constexpr std::uint32_t kSecondSectionKeyBase = 60;
constexpr std::uint32_t kRowKeyBase = 100;
constexpr win32::DWORD kStepSleepMs = 10;
constexpr int kStepCount = 7;

bool IsAborted() {
    return GetApplication().resetRequest.load() != 0;
}

// Tested between steps only; the package loops inside a step test IsAborted alone, so a system
// message lets the current step finish.
bool ShouldStop() {
    return IsAborted() || PendingSystemMessage.load() != nullptr;
}

std::uint32_t ReadU32(const std::uint8_t* image, std::uint32_t offset) {
    std::uint32_t value = 0;
    // Copied bytewise because an offset from the file need not be aligned; the value is read in
    // the host's byte order, little-endian like the file's.
    std::memcpy(&value, image + offset, sizeof(value));
    return value;
}

// A zero-terminated text at offset that ends within the image; null otherwise.
const char* TextAt(const std::uint8_t* image, std::uint32_t size, std::uint32_t offset) {
    // Also keeps size - offset from wrapping in the search below.
    if (offset >= size) return nullptr;
    if (std::memchr(image + offset, 0, size - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(image + offset);
}

// Where a scenario package's parts lie, checked against its size.
struct SScenarioParts {
    std::uint32_t sectionStart[3];
    std::uint32_t sectionEnd[3];
    // Both texts point into the image, so they are valid only while it is.
    const char* name;
    const char* description;
};

// Fills parts only from offsets checked against the image; on false, parts may be half filled and
// must not be used. language must be below 5, which the caller checks.
bool ParseScenarioPackage(const std::uint8_t* image, std::uint32_t size, std::uint32_t language,
                          SScenarioParts* parts) {
    using Layout = SScenarioPackageLayout;
    if (size < Layout::kHeaderBytes) return false;
    const std::uint32_t textBlock = ReadU32(image, Layout::kTextBlockOffset);
    // The sections must start behind the header and may not go backwards, so no length derived
    // from them wraps; equal starts give an empty section.
    std::uint32_t previous = Layout::kHeaderBytes;
    for (int i = 0; i < 3; ++i) {
        parts->sectionStart[i] = ReadU32(image, Layout::kSectionOffsets[i]);
        if (parts->sectionStart[i] < previous) return false;
        previous = parts->sectionStart[i];
    }
    // textBlock is held against size first, so the subtraction cannot wrap. The five entries of 16
    // bytes need 80 bytes from there on.
    if (textBlock < previous || textBlock > size ||
        size - textBlock < Layout::kLanguageCount * Layout::kLanguageEntryBytes)
        return false;
    parts->sectionEnd[0] = parts->sectionStart[1];
    parts->sectionEnd[1] = parts->sectionStart[2];
    parts->sectionEnd[2] = textBlock;
    // Language 2 has its entry at textBlock + 32, with the name offset at + 36 and the description
    // offset at + 44.
    const std::uint32_t entry = textBlock + language * Layout::kLanguageEntryBytes;
    const std::uint32_t nameOffset = ReadU32(image, entry + Layout::kNameOffset);
    const std::uint32_t descriptionOffset = ReadU32(image, entry + Layout::kDescriptionOffset);
    // Offsets from the text block; one that wraps past the file's end is as bad as one beyond it.
    if (nameOffset > size - textBlock || descriptionOffset > size - textBlock) return false;
    parts->name = TextAt(image, size, textBlock + nameOffset);
    parts->description = TextAt(image, size, textBlock + descriptionOffset);
    return parts->name != nullptr && parts->description != nullptr;
}

// One step of the loader; the content reader lives from step 0 to the end of step 2.
void RunStep(SStartupContentLoader* owner, int step) {
    CDlcRegistry* registry = GetDlcRegistry();
    switch (step) {
        case 0:
            // Step 0 runs without a stop test, so running is set on every run.
            owner->running.store(1, std::memory_order_release);
            CreateContentReader(GetPool(15));
            break;
        case 1:
            if (GetContentReader() != nullptr && registry != nullptr && (registry->flags & kDlcFlagScanned) == 0)
                registry->Scan();
            break;
        case 2:
            if (GetContentReader() == nullptr) break;
            FindNewestCostumePackage(GetPool(11));
            LoadScenarioPackages(GetPool(11));
            LoadUnlockPackage(GetPool(11));
            ReleaseContentReader();
            break;
        case 3:
            if (CGameSystemManager* manager = GetGameSystemManager(); manager != nullptr)
                manager->LoadContentPackages(GetPool(11));
            break;
        case 4:
            // Selections are validated in the next step, after installed content has been applied
            // to the record.
            if (CProgressRecord* record = GetProgressRecord(); record != nullptr && registry != nullptr)
                record->ApplyInstalledContent();
            break;
        case 5:
            if (CProgressRecord* record = GetProgressRecord(); record != nullptr) record->ValidateSelections();
            break;
        default:
            break;
    }
}

}  // namespace

void AddScenarioPackage(std::uint32_t number, const std::uint8_t* image, std::uint32_t size) {
    const auto language = static_cast<std::uint32_t>(GetLanguageIndex());
    SScenarioParts parts = {};
    if (language >= SScenarioPackageLayout::kLanguageCount || !ParseScenarioPackage(image, size, language, &parts))
        return;
    CParamDatabase* database = GetParamDatabase();
    if (database != nullptr) {
        // The first two sections share scenarioTable under different keys, while the third has its
        // own table. Package 3 registers its second section under 63 and its third under 103.
        const std::uint32_t keys[3] = {number + kScenarioKeyBase, number + kSecondSectionKeyBase, number + kRowKeyBase};
        CScenarioSectionTable* tables[3] = {&database->scenarioTable, &database->scenarioTable,
                                            &database->scenarioRowTable};
        for (int i = 0; i < 3; ++i) {
            tables[i]->Register(database->allocator, keys[i], image + parts.sectionStart[i],
                                parts.sectionEnd[i] - parts.sectionStart[i]);
        }
    }
    if (CContentTextRegistry* texts = GetContentTextRegistry(); texts != nullptr) {
        texts->AddItemText(number + kScenarioKeyBase, number + kRowKeyBase, parts.name, parts.description);
    }
}

// Flags are only added: a zero in the file leaves an earlier unlock in place. A file of 10 bytes
// gives 10 / 4 = 2 flags, and one longer than 188 bytes still gives 47.
void ApplyUnlockPackage(CDlcRegistry* registry, const std::uint8_t* image, std::uint32_t size) {
    // A short file gives only its whole flags.
    std::uint32_t count = size / SUnlockPackageLayout::kFlagBytes;
    if (count > SUnlockPackageLayout::kFlagCount) count = SUnlockPackageLayout::kFlagCount;
    for (std::uint32_t j = 0; j < count; ++j) {
        if (image[j * SUnlockPackageLayout::kFlagBytes] != 0) registry->unlockBytes[j] = 1;
    }
}

std::int32_t RunStartupContentLoader(SStartupContentLoader* owner) {
    for (int step = 0; step < kStepCount; ++step) {
        if (step > 0 && ShouldStop()) break;
        RunStep(owner, step);
        if (step < kStepCount - 1) win32::Sleep(kStepSleepMs);
    }
    // A loader stopped in step 2 leaves no reader behind.
    ReleaseContentReader();
    // Stored last with release order, so a thread that reads done with acquire order also sees the
    // loaded data.
    owner->done.store(1, std::memory_order_release);
    return 1;
}

void FindNewestCostumePackage(zuno::IMemoryAllocator* pool) {
    CDlcRegistry* registry = GetDlcRegistry();
    if (registry == nullptr || (registry->flags & kDlcFlagCostume) == 0) return;
    std::int32_t newest = -1;
    std::uint32_t newestRevision = 0;
    for (std::int32_t number = 0; number < static_cast<std::int32_t>(kCostumePackageCount) && !IsAborted(); ++number) {
        if (registry->IsRegistered(kDlcKindCostume, number) == 0) continue;
        CContentPackageFile file;
        // A package that cannot be opened ends the whole search and leaves newestCostumePackage as
        // it was.
        if (file.Open(pool, number) == 0) return;
        // Numbers rise, so a later package wins only with a greater revision.
        if (newest < 0 || file.GetRevision() > newestRevision) {
            newest = number;
            newestRevision = file.GetRevision();
        }
    }
    // Nothing is stored when no package was registered; after a reset request the best one found
    // so far is stored.
    if (newest >= 0) registry->newestCostumePackage = newest;
}

void LoadScenarioPackages(zuno::IMemoryAllocator* pool) {
    const CDlcRegistry* registry = GetDlcRegistry();
    CFileReadManager* files = GetFileReadManager();
    if (registry == nullptr || (registry->flags & kDlcFlagScenario) == 0 || pool == nullptr || files == nullptr)
        return;
    for (std::int32_t number = 0; number < static_cast<std::int32_t>(kScenarioPackageCount) && !IsAborted(); ++number) {
        const CDlcPackage* package = registry->FindPackage(kDlcKindScenario, number);
        if (package == nullptr) continue;
        // A file the pool could never hold is refused before anything is allocated.
        if (package->fileSize == 0 || package->fileSize > static_cast<std::uint64_t>(pool->TotalSize())) continue;
        const auto size = static_cast<std::uint32_t>(package->fileSize);
        auto* image = static_cast<std::uint8_t*>(pool->Allocate(static_cast<std::int32_t>(size), &kGameAllocInfo));
        // One package without memory is skipped, and the next ones still get their try.
        if (image == nullptr) continue;
        if (files->LoadLooseFile(package->path, image, 0, size, nullptr)) {
            AddScenarioPackage(static_cast<std::uint32_t>(number), image, size);
        }
        // Freed whether or not the load succeeded, so this loop holds at most one scenario image
        // at a time.
        pool->Free(image);
    }
}

void LoadUnlockPackage(zuno::IMemoryAllocator* pool) {
    CDlcRegistry* registry = GetDlcRegistry();
    if (registry == nullptr || (registry->flags & kDlcFlagUnlock) == 0 || pool == nullptr) return;
    if (registry->IsRegistered(kDlcKindUnlock, 0) == 0) return;
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(registry->LoadPackageFile(kDlcKindUnlock, 0, pool, 0, 0, &size));
    if (image == nullptr) return;
    ApplyUnlockPackage(registry, image, size);
    pool->Free(image);
}
