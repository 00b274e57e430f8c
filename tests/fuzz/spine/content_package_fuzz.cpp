// Content packages and their names: the input's parts are a package file name and a costume package.
// The package is installed under the name "COS_003_039_003_273.bin" and merged into the sample tables as
// the start-up content loader merges it; the name part is registered as a package path of its own.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/application.h"
#include "app/content_index_format.h"
#include "app/content_package.h"
#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "game/data/content_text_registry.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/content_index_writer.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr const char* kPackageName = "COS_003_039_003_273.bin";
constexpr std::int32_t kPackageId = 3;

void Fill(content::ArchiveContent& sample) {
    content::AddSampleParamFiles(sample);
    content::AddSampleTexts(sample);
    content::AddSampleGameDatabase(sample);
    // A content index whose keys 211 to 216 come from package 3, entry 0.
    std::vector<content::SContentIndexEntry> index;
    for (std::int32_t key = 211; key <= 216; ++key) index.push_back({key, 3, 0});
    index.resize(32, {0xFFFF, -1, -1});
    sample[kContentIndexFileId] = {content::WriteContentIndex(index), false};
}

const content::ArchiveContent& Sample() {
    return fuzz::SampleContent<Fill>();
}

std::vector<fuzz::Bytes> Seeds() {
    content::CContentPackageWriter package;
    package.SetRevision(2);
    std::map<std::uint32_t, fuzz::Bytes> characters;
    for (std::uint32_t key = 211; key <= 216; ++key)
        characters[key] = fuzz::Bytes(608, static_cast<std::uint8_t>(key));
    fuzz::Bytes variants(274 * 12, 0);
    for (std::size_t i = 273 * 12; i < variants.size(); ++i) variants[i] = 1;
    package.SetEntry(6, variants);
    package.SetEntry(7, content::BuildKeyedRowTable(608, characters));
    package.SetEntry(8, content::BuildKeyedRowTable(352, {{212, fuzz::Bytes(352, 2)}}));
    package.SetEntry(9, content::BuildCountedTable(8, {fuzz::Bytes(8, 1), fuzz::Bytes(8, 2)}));
    package.SetEntry(10, content::BuildKeyedRowTable(432, {{1, fuzz::Bytes(432, 3)}}));
    package.SetEntry(13,
                     content::BuildPackageNameText({"English", "French", "Italian", "German", "Spanish"}));
    return {
        fuzz::JoinParts({fuzz::BytesOf(kPackageName), package.Image()}),
        fuzz::JoinParts({fuzz::BytesOf("SCENARIO_DLC_001.bin"), content::CContentPackageWriter().Image()})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    if (!fuzz::StartArchives(Sample()) ||
        !content::WriteContentPackage(kContentPackageFolder, kPackageName,
                                      fuzz::Bytes(parts[1].begin(), parts[1].end()))) {
        std::abort();
    }
    CGameDatabase* database = nullptr;
    CGameSystemManager* manager = nullptr;
    if (CreateParamDatabase(GetPool(1)) != 1 ||
        (database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6))) == nullptr ||
        database->Load() != 1 || CreateContentTextRegistry(GetPool(1)) == nullptr ||
        CreateDlcRegistry(GetPool(1)) != 1 || (manager = CreateGameSystemManager(GetPool(1))) == nullptr) {
        std::abort();
    }
    manager->contentIndexTable = static_cast<std::uint8_t*>(
        LoadFileById(kContentIndexFileId, GetPool(1), &manager->contentIndexSize));
    // The name part as a file name: never a path of folders.
    std::string name;
    for (const std::uint8_t c : parts[0]) {
        if (c != 0 && c != '/' && c != '\\' && name.size() < 64) name += static_cast<char>(c);
    }
    // Registered first, so that the scan's own package comes second when the names share an id.
    if (!name.empty() && name != "." && name != ".." &&
        content::WriteContentPackage("FILE_DX9/OTHER", name, fuzz::Bytes(parts[1].begin(), parts[1].end()))) {
        GetDlcRegistry()->AddPackage((std::string("FILE_DX9/OTHER/") + name).c_str());
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path("FILE_DX9/OTHER") / name, ignored);
    }
    GetDlcRegistry()->Scan();
    // What the start-up step that compares the packages' revisions would choose: the installed one.
    GetDlcRegistry()->newestCostumePackage = kPackageId;
    manager->LoadContentPackages(GetPool(6));

    ReleaseContentReader();
    GetPool(1)->Free(manager->contentIndexTable);
    manager->contentIndexTable = nullptr;
    ReleaseGameSystemManager();
    ReleaseDlcRegistry();
    ReleaseContentTextRegistry();
    ReleaseGameDatabase();
    ReleaseParamDatabase();
    ReleaseAllTextTables();
    ResetApplication();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(content_package, Seeds, Run)
