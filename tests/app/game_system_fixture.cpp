/*
 * Prepares sample archives and a game system manager for tests, then checks that releasing the
 * manager returns its pool memory. SetUp only collects file contents, so a test can alter them
 * before Open writes the archives and creates the managers.
 */
#include "game_system_fixture.h"

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/seams/seam_log.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_system_tables.h"
#include "tools/content/sample_texts.h"

void CGameSystemFixture::SetUp() {
    CArchiveFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so it has to be checked here.
    if (HasFatalFailure()) return;
    ResetApplication();
    content::AddSampleGameDatabase(files);
    content::AddSampleSystemTables(files);
    content::AddSampleParamFiles(files);
    content::AddSampleTexts(files);
}

void CGameSystemFixture::Open() {
    ReleaseGameSystemManager();
    ReleaseFileReadManager();
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // Counted after the file read manager exists, so its memory belongs to the baseline.
    for (std::size_t i = 0; i < std::size(kWatchedPools); ++i)
        bytesBefore[i] = GetPool(kWatchedPools[i])->BytesInUse();
    manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    TakeSeamCalls();
}

void CGameSystemFixture::TearDown() {
    ReleaseGameSystemManager();
    // Open alone fills bytesBefore, so without a manager nothing is compared.
    if (manager != nullptr) {
        for (std::size_t i = 0; i < std::size(kWatchedPools); ++i) {
            EXPECT_EQ(GetPool(kWatchedPools[i])->BytesInUse(), bytesBefore[i]) << "pool " << kWatchedPools[i];
        }
    }
    ResetApplication();
    TakeSeamCalls();
    CArchiveFixture::TearDown();
}

std::vector<std::string> CGameSystemFixture::TakeNames() {
    std::vector<std::string> names;
    for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
    return names;
}
