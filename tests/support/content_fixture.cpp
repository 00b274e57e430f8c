/*
 * Gathers the sample archives in memory during SetUp, so a test can alter them before Load writes
 * them to disk and builds the databases and registries over them. Load creates objects in
 * dependency order and stops at the first failure. TearDown releases them before the base fixture
 * frees the pools they were made on.
 */
#include "tests/support/content_fixture.h"

#include "app/application.h"
#include "app/archive_format.h"
#include "app/content_index_format.h"
#include "app/content_package.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/content_text_registry.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tools/content/content_index_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

void CContentFixture::SetUp() {
    CArchiveFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // checked here.
    if (HasFatalFailure()) return;
    content::AddSampleParamFiles(archives);
    content::AddSampleTexts(archives);
    content::AddSampleGameDatabase(archives);
    // All 32 rows start as placeholders with key 0xFFFF and -1 for package and entry.
    archives[kContentIndexFileId] = {
        ContentIndex(std::vector<SIndexEntry>(kIndexCapacity, SIndexEntry{0xFFFF, -1, -1})), false};
}

void CContentFixture::TearDown() {
    ReleaseContentReader();
    // The manager is still null when the test never called Load or Load stopped before creating
    // it.
    if (manager != nullptr) {
        // LoadFileById took the table from pool 1, so it goes back there while the manager still
        // holds the pointer.
        GetPool(1)->Free(manager->contentIndexTable);
        manager->contentIndexTable = nullptr;
        ReleaseGameSystemManager();
        manager = nullptr;
    }
    ReleaseDlcRegistry();
    registry = nullptr;
    ReleaseContentTextRegistry();
    ReleaseGameDatabase();
    ReleaseParamDatabase();
    ReleaseAllTextTables();
    ResetApplication();
    CArchiveFixture::TearDown();
}

void CContentFixture::Load() {
    // The archives must be on disk before the file read manager starts, because the loads below
    // read from them.
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
    CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(database->Load(), 1);
    ASSERT_NE(CreateContentTextRegistry(GetPool(1)), nullptr);
    ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
    registry = GetDlcRegistry();
    manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    // The manager has to exist first: it receives both the table pointer and, through the last
    // argument, the table's size.
    manager->contentIndexTable =
        static_cast<std::uint8_t*>(LoadFileById(kContentIndexFileId, GetPool(1), &manager->contentIndexSize));
    ASSERT_NE(manager->contentIndexTable, nullptr);
}

void CContentFixture::WritePackage(const std::string& name, const std::vector<std::uint8_t>& image,
                                   const std::string& where) {
    ASSERT_TRUE(content::WriteContentPackage(where, name, image));
}

std::vector<std::uint8_t> CContentFixture::ContentIndex(const std::vector<SIndexEntry>& entries) {
    std::vector<content::SContentIndexEntry> rows;
    for (const SIndexEntry& entry : entries) {
        rows.push_back({static_cast<std::int32_t>(entry.key), entry.package, entry.entry});
    }
    return content::WriteContentIndex(rows);
}
