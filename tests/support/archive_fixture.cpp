/*
 * Builds each test's surroundings from the outside in: an emptied folder, the services, the engine
 * system in the arena, then the master heap and the pools carved from it. TearDown takes them down
 * from the pools outwards. The master buffer outlives single tests and is shared by the suite.
 */
#include "tests/support/archive_fixture.h"

#include <cstdlib>
#include <system_error>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "spine/game_services.h"
#include "platform/win32/win32_file.h"

std::unique_ptr<std::uint8_t[]> CArchiveFixture::master;

void CArchiveFixture::SetUpTestSuite() {
    // Plain new leaves the bytes unwritten; make_unique would zero them and touch the whole
    // buffer.
    master.reset(new std::uint8_t[kMasterArenaSize]);
}

void CArchiveFixture::TearDownTestSuite() {
    master.reset();
}

void CArchiveFixture::SetUp() {
    const char* home = std::getenv("VARNHOLT_HOME");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::path(home != nullptr ? home : "/tmp") / (prefix + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    RegisterGameServices();

    const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 64, 1, 1, 0, 0, nullptr};
    system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(InitMasterHeap(master.get()), 1);
    ASSERT_EQ(CarveMemoryPools(), 1);
}

void CArchiveFixture::TearDown() {
    ReleaseFileReadManager();
    SetFileReadQuitHook(nullptr);
    win32::ResetFileHooksForTest();
    FreeMemoryPools();
    ReleaseMasterHeap();
    while (zuno::CDX9System* current = zuno::CDX9System::GetSystem()) current->Release();
    // Leaves the folder before deleting it, since Windows refuses to remove a process's current
    // directory.
    std::filesystem::current_path(previousFolder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
