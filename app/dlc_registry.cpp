/*
 * Finds installed packages by trying to open each name of a fixed list, and keeps one heap record
 * per file it finds. Scan hands each path to AddPackage, which creates the record, reads kind and
 * numbers out of the file name and drops it again if its key is taken. Look-ups are linear
 * searches by kind and first number, and the two loaders build on them. Scanning uses the engine
 * file system directly, while loading goes through the file read manager, which must therefore
 * exist before the first load.
 */
#include "app/dlc_registry.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/content_package_format.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/game_singleton.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "engine/core/memory_allocator.h"

namespace {

CDlcRegistry* g_registry = nullptr;

// The order here is the order of registration, so GetPackage's indices follow it with absent files
// left out. The longest path is 19 folder characters, 23 name characters and the terminator, 43
// bytes, which must stay within kPathCapacity because Scan copies without a check.
constexpr const char* kPackageNames[CDlcRegistry::kPackageNameCount] = {
    "COS_000_037_003_272.bin", "COS_001_031_001_280.bin", "COS_002_026_002_278.bin",
    "COS_003_039_003_273.bin", "COS_004_043_003_275.bin", "COS_005_010_004_276.bin",
    "COS_006_022_003_277.bin", "COS_007_002_008_274.bin", "COS_008_028_002_279.bin",
    "COS_009_036_001_281.bin", "COS_010_037_001_260.bin", "COS_011_037_002_261.bin",
    "COS_012_038_001_262.bin", "COS_013_041_001_265.bin", "COS_014_039_002_264.bin",
    "COS_015_043_002_267.bin", "COS_016_010_003_269.bin", "COS_017_022_002_271.bin",
    "COS_018_039_001_263.bin", "COS_019_043_001_266.bin", "COS_020_010_002_268.bin",
    "COS_021_022_001_270.bin", "COS_022_000_007_250.bin", "COS_023_001_005_251.bin",
    "COS_024_004_001_255.bin", "COS_025_003_003_254.bin", "COS_026_005_001_256.bin",
    "COS_027_002_006_252.bin", "COS_028_006_002_257.bin", "COS_029_009_003_258.bin",
    "COS_030_002_007_253.bin", "COS_031_010_001_259.bin", "SCENARIO_DLC_000.bin",
    "SCENARIO_DLC_001.bin",    "SCENARIO_DLC_002.bin",    "SCENARIO_DLC_003.bin",
    "SCENARIO_DLC_004.bin",    "SCENARIO_DLC_005.bin",    "SCENARIO_DLC_006.bin",
    "SCENARIO_DLC_007.bin",    "SCENARIO_DLC_008.bin",    "SCENARIO_DLC_009.bin",
};

// Room for the folder and the longest name.
constexpr std::size_t kPathCapacity = 64;

// Where a name's numbers stand: the kind of the prefix and the character offsets of numbers 1 to 4
// (0: the number is not part of the name).
struct SNameLayout {
    const char* prefix;
    std::int32_t kind;
    std::size_t offsets[CDlcPackage::kNumberCount];
};
// "COS_001_031_001_280.bin" has its numbers at 4, 8, 12 and 16 and gives 1, 31, 1 and 280. The
// first matching prefix wins, so a new prefix that begins with an existing one has to stand before
// it.
constexpr SNameLayout kNameLayouts[] = {
    {"SCENARIO_DLC", kDlcKindScenario, {13, 0, 0, 0}},
    {"UNL", kDlcKindUnlock, {4, 0, 0, 0}},
    {"COS", kDlcKindCostume, {4, 8, 12, 16}},
    {"RIG", kDlcKindExtra, {4, 0, 0, 0}},
};

// Three decimal digits at the offset; 0 when they lie beyond the end of the name, and only the digits
// before a first other character count.
std::int32_t ReadNumber(const char* name, std::size_t length, std::size_t offset) {
    // With the offset at 4, "COS_12" has length 6 and gives 0, since 4 + 3 lies past the end,
    // while "COS_1x3" gives 1, because reading stops at the x.
    if (offset + 3 > length) return 0;
    std::int32_t value = 0;
    for (std::size_t i = offset; i < offset + 3; ++i) {
        if (name[i] < '0' || name[i] > '9') break;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

// Looks at the part after the last slash. A name without a known prefix leaves the package at
// kDlcKindNone with all numbers 0, the defaults of a new record.
void ParseName(const char* path, CDlcPackage* package) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const std::size_t length = std::strlen(name);
    for (const SNameLayout& layout : kNameLayouts) {
        if (std::strncmp(name, layout.prefix, std::strlen(layout.prefix)) != 0) continue;
        package->kind = layout.kind;
        for (int n = 0; n < CDlcPackage::kNumberCount; ++n) {
            if (layout.offsets[n] != 0) package->numbers[n] = ReadNumber(name, length, layout.offsets[n]);
        }
        return;
    }
}

// Opens the file through the engine file system, takes its size and closes it again; false when it does
// not open.
bool ReadFileSize(const char* path, std::uint64_t* size) {
    // Goes round the read manager's request table, so probing for a file that is not installed
    // leaves no read failure behind.
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    zuno::CFileSystem* fileSystem = system != nullptr ? system->GetFileSystem() : nullptr;
    if (fileSystem == nullptr) return false;
    std::uint64_t handle = 0;
    if (fileSystem->Open(path, zuno::kFileAccessRead, zuno::kFileDefaultPriority, &handle, false) != 0) {
        return false;
    }
    *size = fileSystem->GetSize(handle);
    fileSystem->Close(&handle);
    return true;
}

// Costume and extra packages share one flag, so that flag alone does not tell which of them is
// present. An unknown kind gives 0, which changes nothing when it is combined into the flags.
std::uint32_t KindFlag(std::int32_t kind) {
    switch (kind) {
        case kDlcKindScenario:
            return kDlcFlagScenario;
        case kDlcKindUnlock:
            return kDlcFlagUnlock;
        case kDlcKindCostume:
        case kDlcKindExtra:
            return kDlcFlagCostume;
        default:
            return 0;
    }
}

}  // namespace

// The result is 1 even when no package exists. The scanned flag with all others clear is how that
// case shows.
int CDlcRegistry::Scan() {
    for (const char* name : kPackageNames) {
        char path[kPathCapacity];
        const std::size_t folderLength = std::strlen(kContentPackageFolder);
        std::memcpy(path, kContentPackageFolder, folderLength);
        // The extra byte copies the name's terminator, which ends the joined path.
        std::memcpy(path + folderLength, name, std::strlen(name) + 1);
        std::uint64_t size = 0;
        // Serves as an existence test; CreatePackage opens the file again and takes the size that
        // is kept.
        if (!ReadFileSize(path, &size)) continue;
        AddPackage(path);
    }
    flags |= kDlcFlagScanned;
    return 1;
}

// The record is made before the duplicate test because its key, kind and first number, is known
// once the name has been parsed.
int CDlcRegistry::AddPackage(const char* path) {
    if (path == nullptr) return 0;
    CDlcPackage* package = CreatePackage(path);
    if (package == nullptr) return 0;
    if (IsRegistered(package->kind, package->numbers[0]) != 0 || packageCount == kMaxPackages) {
        DeletePackage(package);
        return 0;
    }
    // Set after the rejection above, so a refused package leaves no trace in the flags.
    flags |= KindFlag(package->kind);
    packages[packageCount++] = package;
    return 1;
}

// Gives a complete package or null, with nothing left allocated on failure. The copy of the path
// and the record both live on the registry's owner.
CDlcPackage* CDlcRegistry::CreatePackage(const char* path) const {
    auto* package = NewGameObject<CDlcPackage>(owner);
    if (package == nullptr) return nullptr;
    package->owner = owner;
    const std::size_t length = std::strlen(path) + 1;
    package->path = static_cast<char*>(owner->Allocate(static_cast<std::int32_t>(length), &kGameAllocInfo));
    // The path buffer is still unfilled when the size cannot be read, which is harmless because
    // DeletePackage frees it without reading it.
    if (package->path == nullptr || !ReadFileSize(path, &package->fileSize)) {
        DeletePackage(package);
        return nullptr;
    }
    std::memcpy(package->path, path, length);
    ParseName(path, package);
    return package;
}

// The path goes first, since both its pointer and its allocator are read from the package. A null
// path marks a package whose creation stopped early.
void CDlcRegistry::DeletePackage(CDlcPackage* package) const {
    if (package->path != nullptr) package->owner->Free(package->path);
    DeleteGameObject(package, package->owner);
}

int CDlcRegistry::IsRegistered(std::int32_t kind, std::int32_t number1) const {
    return FindPackage(kind, number1) != nullptr ? 1 : 0;
}

// Numbers 2 to 4 take no part in the comparison. AddPackage refuses a second package with the same
// key, so at most one can match.
const CDlcPackage* CDlcRegistry::FindPackage(std::int32_t kind, std::int32_t number1) const {
    for (int i = 0; i < packageCount; ++i) {
        if (packages[i]->kind == kind && packages[i]->numbers[0] == number1) return packages[i];
    }
    return nullptr;
}

const CDlcPackage* CDlcRegistry::FindCostumePackage(std::int32_t packageId) const {
    return FindPackage(kDlcKindCostume, packageId);
}

// The caller owns the returned buffer and frees it to the allocator it passed in.
void* CDlcRegistry::LoadPackageFile(std::int32_t kind, std::int32_t number1,
                                    zuno::IMemoryAllocator* allocator, std::uint64_t offset,
                                    std::uint64_t size, std::uint32_t* sizeOut) const {
    const CDlcPackage* package = FindPackage(kind, number1);
    CFileReadManager* reader = GetFileReadManager();
    if (package == nullptr || allocator == nullptr || reader == nullptr) return nullptr;
    if (size == 0) size = package->fileSize;
    // The allocators count in signed 32-bit sizes.
    if (size == 0 || size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    void* buffer = allocator->Allocate(static_cast<std::int32_t>(size), &kGameAllocInfo);
    if (buffer == nullptr) return nullptr;
    // No allocator is passed on, so a failed read leaves the buffer alone and it is freed here.
    // Passing it would make the read manager free the buffer as well.
    if (!reader->LoadLooseFile(package->path, buffer, offset, size, nullptr)) {
        allocator->Free(buffer);
        return nullptr;
    }
    if (sizeOut != nullptr) *sizeOut = static_cast<std::uint32_t>(size);
    return buffer;
}

void* CDlcRegistry::LoadPackageResource(std::int32_t kind, std::int32_t number1,
                                        zuno::IMemoryAllocator* allocator, std::uint32_t offsetWord,
                                        std::uint32_t sizeWord, std::uint32_t* sizeOut) const {
    // Reads just far enough to hold the higher of the two words. Entry 7 has its offset in word 11
    // and its size in word 43, so (43 + 1) x 4 = 176 bytes are read.
    const std::uint32_t directoryBytes = (std::max(offsetWord, sizeWord) + 1) * 4;
    std::uint32_t read = 0;
    auto* directory = static_cast<std::uint8_t*>(LoadPackageFile(kind, number1, allocator, 0, directoryBytes, &read));
    if (directory == nullptr) return nullptr;
    const bool whole = read >= directoryBytes;
    const std::uint32_t offset = whole ? zuno::LoadU32(directory + offsetWord * 4) : 0;
    const std::uint32_t size = whole ? zuno::LoadU32(directory + sizeWord * 4) : 0;
    // Both words have been copied out by now, so the directory need not take up room while the
    // resource is loaded.
    allocator->Free(directory);
    // A size of 0 would read the whole package.
    if (size == 0) return nullptr;
    return LoadPackageFile(kind, number1, allocator, offset, size, sizeOut);
}

int CreateDlcRegistry(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CDlcRegistry>(g_registry, allocator) != nullptr ? 1 : 0;
}

void ReleaseDlcRegistry() {
    ReleaseGameSingleton<CDlcRegistry>(g_registry, [](CDlcRegistry* registry) {
        // The list holds the pointers to the packages, so they are deleted while the registry
        // still exists.
        for (int i = 0; i < registry->packageCount; ++i) registry->DeletePackage(registry->packages[i]);
    });
}

CDlcRegistry* GetDlcRegistry() {
    return g_registry;
}
