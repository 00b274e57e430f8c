// The registry of installed downloadable-content packages: the files of a fixed list of names in
// kContentPackageFolder (app/content_package_format.h). A package's kind and numbers come from its file name;
// other parts ask whether a package is present and read byte ranges of its file. Packages are added only by
// the start-up scan; after it, any thread may read the registry without a lock.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

// Package kinds, from the start of the file name.
inline constexpr std::int32_t kDlcKindCostume = 0;   // "COS"
inline constexpr std::int32_t kDlcKindScenario = 1;  // "SCENARIO_DLC"
inline constexpr std::int32_t kDlcKindExtra = 2;     // "RIG"
inline constexpr std::int32_t kDlcKindUnlock = 3;    // "UNL"
inline constexpr std::int32_t kDlcKindNone = 4;

// Bits of CDlcRegistry::flags.
inline constexpr std::uint32_t kDlcFlagCostume = 0x1;  // a costume or extra package
inline constexpr std::uint32_t kDlcFlagScenario = 0x2;
inline constexpr std::uint32_t kDlcFlagUnlock = 0x4;
inline constexpr std::uint32_t kDlcFlagScanned = 0x8;  // Scan has run

class CDlcPackage {
public:
    static constexpr int kNumberCount = 4;

    zuno::IMemoryAllocator* owner = nullptr;
    char* path = nullptr;  // a copy on owner
    std::uint64_t fileSize = 0;
    std::int32_t kind = kDlcKindNone;
    // Three decimal digits each; a costume package's number 1 is its package id, numbers 2 to 4 its
    // character, variant slot and variant row.
    std::int32_t numbers[kNumberCount] = {};
};

class CDlcRegistry {
public:
    static constexpr int kPackageNameCount = 42;
    // Every package comes from one of the scanned names, so the list never holds more.
    static constexpr int kMaxPackages = kPackageNameCount;

    // Registers every package file of the fixed list that exists, in list order, and sets kDlcFlagScanned;
    // 1.
    int Scan();
    // Creates the package for the file and registers it, unless one of the same kind and number 1 is
    // registered already; 1 when it was added.
    int AddPackage(const char* path);
    // 1 when a package of the kind with that number 1 is registered.
    int IsRegistered(std::int32_t kind, std::int32_t number1) const;
    // The first registered package of the kind with that number 1, or null.
    const CDlcPackage* FindPackage(std::int32_t kind, std::int32_t number1) const;
    // The costume package with that package id, or null.
    const CDlcPackage* FindCostumePackage(std::int32_t packageId) const;
    // size bytes from offset of the package's file (the whole file for size 0) in a new buffer from the
    // allocator (tag 43); sizeOut (may be null) receives its size. Null when the package is not
    // registered or the range cannot be read.
    void* LoadPackageFile(std::int32_t kind, std::int32_t number1, zuno::IMemoryAllocator* allocator,
                          std::uint64_t offset, std::uint64_t size, std::uint32_t* sizeOut = nullptr) const;

    // The resource whose offset and size the package's directory (at the start of its file) holds in the u32
    // words offsetWord and sizeWord, read as LoadPackageFile reads a range; null when the directory is cut
    // short, names size 0, or the range cannot be read.
    void* LoadPackageResource(std::int32_t kind, std::int32_t number1, zuno::IMemoryAllocator* allocator,
                              std::uint32_t offsetWord, std::uint32_t sizeWord, std::uint32_t* sizeOut = nullptr) const;

    int GetPackageCount() const { return packageCount; }
    const CDlcPackage* GetPackage(int index) const { return packages[index]; }

    zuno::IMemoryAllocator* owner = nullptr;
    // The costume package the content loader chose as the newest (largest revision); -1 until it does.
    std::int32_t newestCostumePackage = -1;
    std::uint32_t flags = 0;
    // Set by the content loader from the unlock package: 1 for each flag the package holds.
    static constexpr int kUnlockByteCount = 47;
    std::uint8_t unlockBytes[kUnlockByteCount] = {};

private:
    friend void ReleaseDlcRegistry();

    CDlcPackage* CreatePackage(const char* path) const;
    void DeletePackage(CDlcPackage* package) const;

    CDlcPackage* packages[kMaxPackages] = {};
    int packageCount = 0;
};

// Creates the registry on the allocator once; 1 when it exists.
int CreateDlcRegistry(zuno::IMemoryAllocator* allocator);
// Deletes every package, then frees the registry; nothing when there is none.
void ReleaseDlcRegistry();
// The registry, or null.
CDlcRegistry* GetDlcRegistry();
