/*
 * Runs each test against sample game content written to real archives. SetUp only fills `files` in
 * memory, so a test can alter entries before Open writes them and builds the file manager, device
 * and game-system manager in that order. Open also records pool usage just before the manager is
 * made, and TearDown compares against those figures once everything is released.
 */
#include "tests/spine/game_system_fixture.h"

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "spine/load_progress.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/seams/seam_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_system_tables.h"
#include "tools/content/sample_texts.h"
#include "tools/content/sample_ui.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/portrait_plate_format.h"

void CGameSystemFixture::SetUp() {
    CArchiveFixture::SetUp();
    // A fatal assertion returns only from the function it is in, so the caller has to check and
    // stop by itself.
    if (HasFatalFailure()) return;
    ResetApplication();
    content::AddSampleGameDatabase(files);
    content::AddSampleSystemTables(files);
    content::AddSampleParamFiles(files);
    content::AddSampleTexts(files);
    // The render settings' set-up reads the shadow-map shader.
    content::AddSampleShaders(files);
    content::AddSampleEffectResources(files);
    files[kPortraitFileBase] = {content::BuildSamplePortrait()};
}

void CGameSystemFixture::Open() {
    // Both go before the archives are rewritten, which lets a test call Open again after changing
    // `files`.
    ReleaseGameSystemManager();
    ReleaseFileReadManager();
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // The render settings' set-up needs the device for its scene, shadow targets and shader.
    MakeDevice();
    if (HasFatalFailure()) return;
    // Taken after the file manager and device exist, so their memory counts as baseline and not as
    // a leak.
    for (std::size_t i = 0; i < std::size(kWatchedPools); ++i)
        bytesBefore[i] = GetPool(kWatchedPools[i])->BytesInUse();
    manager = CreateGameSystemManager(GetPool(1));
    ASSERT_NE(manager, nullptr);
    // Discards the calls logged during creation, so a test sees just its own.
    TakeSeamCalls();
}

void CGameSystemFixture::MakeDevice() {
    // A second Open, or LoadPortrait after Open, keeps the existing device.
    if (device != nullptr) return;
    d3d9::ResetAdapterForTest();
    const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
    device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
    ASSERT_NE(device, nullptr);
    const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
    ASSERT_TRUE(device->ResetDevice(&display, true));
}

void CGameSystemFixture::LoadPortrait() {
    MakeDevice();
    if (HasFatalFailure()) return;
    ASSERT_EQ(LoadPlatePortrait(0), 1);
}

void CGameSystemFixture::TearDown() {
    ReleaseGameSystemManager();
    // The loading screen's plate lives on the pools that the test's end frees.
    GetLoadProgress().screen.End();
    // The portrait was made on the device, so it goes first.
    ReleasePlatePortrait();
    if (device != nullptr) device->Release();
    device = nullptr;
    // The manager is already released; the pointer only tells whether Open got far enough to
    // record a baseline.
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
    // Taking empties the log, so a second call returns only newer names.
    for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
    return names;
}
