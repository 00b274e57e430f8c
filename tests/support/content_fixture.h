// The archive fixture with what content packages merge into: the sample parameter database with its
// texts, the sample game database, the content text registry, the content package registry and a
// game-system manager holding the content index (archive file 3). Tests change `archives` and write
// package files before Load.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/content_package_format.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/content_package_writer.h"

class CDlcRegistry;
class CGameSystemManager;

class CContentFixture : public CArchiveFixture {
protected:
    // Placeholder entries of the sample content index, which merged indexes may fill.
    static constexpr std::uint32_t kIndexCapacity = 32;

    explicit CContentFixture(std::string folderPrefix) : CArchiveFixture(std::move(folderPrefix)) {}

    void SetUp() override;
    void TearDown() override;

    // Writes the archives and creates everything above; fatal failures when any of it is missing.
    void Load();
    // Writes a package file into "FILE_DX9/DLC/EFIGS/" (or the folder given).
    void WritePackage(const std::string& name, const std::vector<std::uint8_t>& image,
                      const std::string& where = kContentPackageFolder);

    // A content index table image (archive file 3 or package entry 0): entries {key, package, entry}.
    struct SIndexEntry {
        std::uint32_t key;
        std::int32_t package;
        std::int32_t entry;
    };
    static std::vector<std::uint8_t> ContentIndex(const std::vector<SIndexEntry>& entries);

    content::ArchiveContent archives;
    CGameSystemManager* manager = nullptr;
    CDlcRegistry* registry = nullptr;
};
