#include "app/application.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "spine/achievement_manager.h"
#include "app/app_window.h"
#include "app/back_read_mgr.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "spine/game_system_manager.h"
#include "app/input_config.h"
#include "app/memory_pools.h"
#include "app/pace_timer.h"
#include "app/pad_state.h"
#include "spine/save_manager.h"
#include "app/system_settings.h"
#include "app/thread.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_param_table.h"
#include "game/camera/effect_manager.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_startup_save_check.h"
#include "flow/state_title.h"
#include "game/sound/sound_system.h"
#include "game/stage/stage_shaders.h"
#include "online/network_system.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/store/store_client.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"
#include "platform/win32/win32_window.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "tests/support/spine_fixture.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/hud_draw_routines.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/tagged_pool.h"
#include "draw2d/texture_set.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/texture_request_queue.h"
#include "ui/resources/ui_resource_set.h"
#include "draw2d/text/font.h"
#include "ui/ui_system.h"
#include "ui/widgets/loading_indicator.h"

namespace {

using Strings = std::vector<std::string>;

constexpr win32::DWORD kBound = 10000;

// ---- process-wide creators ------------------------------------------------------------------------------

using BattleManagerTest = CEngineFixture;

TEST_F(BattleManagerTest, OneManagerLivesInSlot15FromItsCreationToTheSessionRelease) {
    CFailingAllocator battleHeap(64 << 20);
    CBattleManager* manager = CreateBattleManager(&battleHeap, BattleCreateParams{&battleHeap});
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(BattleManagerTable[kBattleManagerSlot], manager);
    // The existing manager is handed back as it is, not initialised again.
    manager->timeScale = 0.5f;
    EXPECT_EQ(CreateBattleManager(&battleHeap, BattleCreateParams{&battleHeap}), manager);
    EXPECT_EQ(manager->timeScale, 0.5f);
    CGameSystemManager* systems = CreateGameSystemManager(Heap());
    ASSERT_NE(systems, nullptr);
    EXPECT_EQ(CreateGameSystemManager(Heap()), systems);

    systems->ReleaseSession();
    EXPECT_EQ(BattleManagerTable[kBattleManagerSlot], nullptr);
    EXPECT_EQ(BattleManagerTable[kUnitManagerSlot], nullptr);
    EXPECT_EQ(battleHeap.BytesInUse(), 0);
    // The manager's shutdown finds no battle manager left to release.
    ReleaseGameSystemManager();
    EXPECT_EQ(GetGameSystemManager(), nullptr);
    EXPECT_EQ(battleHeap.BytesInUse(), 0);
    EXPECT_EQ(Heap()->CountUsedBlocks(), 0);
    TakeSeamCalls();
}

// ---- start-up --------------------------------------------------------------------------------------------

using ApplicationTest = CSpineFixture;

// The least forms the loader calls, and the application's steps on the loader thread.
const Strings kLoaderCalls = {};

const Strings kLoaderSteps = {"CreateFileReadManager",
                              "CreateParamDatabase",
                              "CProgressRecord::Create",
                              "CreateInputConfig",
                              "InitUiSystem",
                              "CreateScreenShaders",
                              "CreateScreenFxManager",
                              "CScreenFx::Reset 0",
                              "CScreenFx::Reset 1",
                              "CScreenFx::Reset 2",
                              "CScreenFx::Reset 3",
                              "CScreenFx::Reset 4",
                              "CScreenFx::Reset 5",
                              "CreateCanvas",
                              "CSoundSystem::Create",
                              "CNetworkSystem::InitMessagePool",
                              "CSceneStateManager::Init"};

// The application's steps before the loader starts, on the main thread.
const Strings kPrepareSteps = {"CThread::Create", "StartPlatformConnection"};

// The least forms that the game start calls (among them those of the game-system manager's start), and the
// application's steps of the game start.
const Strings kGameStartCalls = {"CreateStageFrameDriver"};

const Strings kGameStartSteps = {"CreateContentTextRegistry",
                                 "CreateDlcRegistry",
                                 "CreateAchievementManager",
                                 "CreateSaveManager",
                                 "CreateGameSystemManager",
                                 "CGameSystemManager::Initialize",
                                 "CEffectResourceLoader::Load 0",
                                 "CreateLoadingIndicator"};

// The least forms that the shutdown releases, among them those of the game-system manager's shutdown.
const Strings kShutdownCalls = {"ReleaseStageFrameDriver"};

// The application's shutdown steps once the game has started; without a game-system manager there is no
// session to release.
Strings ShutdownSteps(bool gameStarted) {
    Strings steps = {"CSceneStateManager::Teardown",
                     "CProgressRecord::Destroy",
                     "ReleaseParamDatabase",
                     "DestroySaveManager",
                     "StopAchievementManager",
                     "DestroyAchievementManager",
                     "ReleaseDlcRegistry",
                     "ReleaseContentTextRegistry",
                     "CNetworkSystem::ReleaseMessagePool",
                     "CGameSystemManager::ReleaseSession",
                     "ReleaseGameSystemManager",
                     "ShutdownUiSystem",
                     "CSoundSystem::Shutdown",
                     "CScreenFxManager::Shutdown",
                     "ReleaseScreenFxManager",
                     "ReleaseCanvas",
                     "DestroyScreenShaders",
                     "ReleaseStageAccessoryCreators",
                     "ReleaseInputConfig",
                     "ReleaseFileReadManager",
                     "ReleasePlatformConnection",
                     "CThread::Stop"};
    if (!gameStarted)
        steps.erase(std::find(steps.begin(), steps.end(), "CGameSystemManager::ReleaseSession"));
    return steps;
}

// Every process-wide system of the application is gone, the store client with them.
void ExpectEverySystemReleased() {
    EXPECT_EQ(GetFileReadManager(), nullptr);
    EXPECT_EQ(GetParamDatabase(), nullptr);
    EXPECT_EQ(GetProgressRecord(), nullptr);
    EXPECT_EQ(GetInputConfig(), nullptr);
    EXPECT_EQ(GetContentTextRegistry(), nullptr);
    EXPECT_EQ(GetDlcRegistry(), nullptr);
    EXPECT_EQ(GetAchievementManager(), nullptr);
    EXPECT_EQ(GetSaveManager(), nullptr);
    EXPECT_EQ(GetGameSystemManager(), nullptr);
    EXPECT_EQ(GetBackReadMgr(), nullptr);
    EXPECT_EQ(GetBattleParamTable(), nullptr);
    EXPECT_EQ(TagTargetPool, nullptr);
    EXPECT_EQ(PlainTargetPool, nullptr);
    EXPECT_EQ(GetCanvas(), nullptr);
    EXPECT_EQ(GetScreenFxManager(), nullptr);
    EXPECT_FALSE(AreStageAccessoryCreatorsRegistered());
    EXPECT_EQ(store::StoreUtils(), nullptr);
    EXPECT_EQ(CSoundSystem::GetDeviceCore(), nullptr);
    EXPECT_EQ(zuno::CSoundDevice::GetDevice(), nullptr);
    EXPECT_EQ(xaudio2::TakeVoicesLeftAtRelease(), 0u);
    EXPECT_EQ(GetPool(1)->TotalSize(), 0);
    EXPECT_EQ(GetNetworkSystem().poolBlock, nullptr);
    EXPECT_EQ(GetOnlineMessagePool(), nullptr);
}

TEST_F(ApplicationTest, LoaderBuildsTheSystemsInOrderOnItsThreadWhileBlackFramesArePresented) {
    StartShell();
    TakeSeamCalls();
    win32::ResetPresentedFramesForTest();
    StartApplication();

    Strings main;
    Strings loader;
    TakeNamesByThread(&main, &loader);
    EXPECT_EQ(loader, kLoaderCalls);
    EXPECT_EQ(main, Strings{});
    Strings mainSteps;
    Strings loaderSteps;
    TakeLifecycleStepsByThread(&mainSteps, &loaderSteps);
    EXPECT_EQ(loaderSteps, kLoaderSteps);
    EXPECT_EQ(mainSteps, kPrepareSteps);
    EXPECT_NE(GetFileReadManager(), nullptr);
    EXPECT_NE(GetParamDatabase(), nullptr);
    EXPECT_NE(GetProgressRecord(), nullptr);
    EXPECT_NE(GetInputConfig(), nullptr);
    // The online message pool, on its block of pool 1.
    const CNetworkSystem& network = GetNetworkSystem();
    ASSERT_NE(network.poolBlock, nullptr);
    EXPECT_EQ(GetPool(1)->GetAllocationInfo(network.poolBlock)->tag, 43u);
    ASSERT_NE(GetOnlineMessagePool(), nullptr);
    EXPECT_EQ(GetOnlineMessagePool()->CountUsedBlocks(), 0);
    // The store client runs for the rest of the run.
    EXPECT_NE(store::StoreUtils(), nullptr);
    CApplication& application = GetApplication();
    EXPECT_EQ(application.initResult.load(), 1);
    EXPECT_EQ(application.mainThreadId, win32::GetCurrentThreadId());
    EXPECT_EQ(application.frameRateMode, CApplication::kFrameRate60);
    ASSERT_NE(application.pacer, nullptr);
    EXPECT_EQ(application.pacer->GetPaceTimer()->GetPeriod(), CThread::kPeriod60);
    EXPECT_EQ(GetSceneStateManager().currentId, 0);
    // The UI on the sample tree: the font, and the atlas and sets B and C of English.
    EXPECT_NE(GetFont().texture, nullptr);
    EXPECT_EQ(GetUiAtlas().textureFileId, 3569);
    EXPECT_EQ(GetUiAtlas().entryCount, 285);
    EXPECT_EQ(GetUiSetB().layoutFileId, 3572);
    EXPECT_EQ(GetUiSetC().layoutFileId, 3584);
    EXPECT_EQ(Get2DFillLevel(), 220);
    // The canvas, from the sample frame texture, size table and canvas texture.
    ASSERT_NE(GetCanvas(), nullptr);
    EXPECT_EQ(GetCanvas()->allocator, GetPool(3));
    EXPECT_EQ(GetCanvas()->sideTailWidth, 48.0f);
    // The screen effect manager, its slots empty and its six effects reset.
    const CScreenFxManager* screenFx = GetScreenFxManager();
    ASSERT_NE(screenFx, nullptr);
    for (const CScreenFxManager::SSlot& slot : screenFx->slots) EXPECT_EQ(slot.effect, nullptr);
    EXPECT_EQ(screenFx->wipe1.state, CScreenFx::kReverse);
    EXPECT_EQ(screenFx->fade1.fill.rect[2], static_cast<float>(GetScreenWidth()));
    // The sound device, made on the loader thread from the sound pool.
    ASSERT_NE(zuno::CSoundDevice::GetDevice(), nullptr);
    EXPECT_EQ(zuno::CSoundDevice::GetDevice()->GetAllocator(), GetPool(4));

    ASSERT_GE(win32::GetPresentedFrameCount(), 1u);
    const d3d9::CFrameLog& frame =
        d3d9::GetLastFrameLog(zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice());
    ASSERT_FALSE(frame.Clears().empty());
    EXPECT_EQ(frame.Clears()[0].color, 0xFF000000u);
    EXPECT_EQ(frame.Clears()[0].z, 1.0f);
}

TEST_F(ApplicationTest, BootEntersStateZeroOnItsThreadAndGoesOnToStateFive) {
    StartShell();
    StartApplication();
    TakeSeamCalls();
    TakeLifecycleSteps();
    // The loader made the keyboard and read the sample key sets.
    ASSERT_NE(GetInputConfig(), nullptr);
    EXPECT_NE(GetInputConfig()->keyboard, nullptr);
    EXPECT_EQ(GetInputConfig()->keyboardMode[0], 0);
    CApplication& application = GetApplication();
    // The boot state uncovers the screen.
    CScreenFxManager* screenFx = GetScreenFxManager();
    screenFx->SetCovered();
    std::fill(std::begin(UiResourceGroupMasks), std::end(UiResourceGroupMasks), 0x10);
    application.ApplyStateTransition();

    // The boot reset the UI's start record: the title and the menus load every group set again.
    EXPECT_EQ(UiResourceGroupMasks[CStateTitle::kId], kAllUiResourceSets);
    EXPECT_EQ(UiResourceGroupMasks[32], 0x2);
    EXPECT_EQ(UiResourceGroupMasks[0], 0);
    Strings main;
    Strings entry;
    TakeNamesByThread(&main, &entry);
    // The manager's start-up has its own order test; here its milestones among the game start's calls.
    EXPECT_EQ(Filter(entry, kGameStartCalls), kGameStartCalls);
    // Loading frames draw the loading callback and nothing of the states.
    EXPECT_TRUE(main.empty());
    EXPECT_EQ(screenFx->fade1.alpha, 0.0f);
    EXPECT_FALSE(screenFx->IsSlotBusy(CScreenFxManager::kFade1));
    Strings mainSteps;
    Strings entrySteps;
    TakeLifecycleStepsByThread(&mainSteps, &entrySteps);
    EXPECT_EQ(entrySteps, kGameStartSteps);
    EXPECT_EQ(mainSteps, Strings{"ApplyStateTransition 0"});
    EXPECT_NE(GetContentTextRegistry(), nullptr);
    EXPECT_NE(GetDlcRegistry(), nullptr);
    EXPECT_NE(GetAchievementManager(), nullptr);
    EXPECT_NE(GetSaveManager(), nullptr);
    // The game start's last step made the loading indicator.
    EXPECT_NE(GetLoadingIndicator(), nullptr);
    // The game-system manager started and loaded its database and the override table.
    CGameSystemManager* systems = GetGameSystemManager();
    ASSERT_NE(systems, nullptr);
    EXPECT_NE(systems->database, nullptr);
    EXPECT_NE(GetBackReadMgr(), nullptr);
    ASSERT_NE(GetBattleParamTable(), nullptr);
    EXPECT_EQ(GetBattleParamTable()->loaded, 1);
    // Both tagged pools hold four render targets of the screen's size.
    for (const CTaggedPool* pool : {TagTargetPool, PlainTargetPool}) {
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(pool->GetNodeCount(), CTaggedPool::kCapacity);
        for (int i = 0; i < CTaggedPool::kCapacity; ++i) {
            const zuno::CDX9Texture* target = pool->GetNodes()[i].payload;
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->GetRecord()->width, GetScreenWidth());
            EXPECT_EQ(target->GetRecord()->height, GetScreenHeight());
        }
    }
    EXPECT_EQ(application.loadingDraw != nullptr, true);
    CSceneStateManager& manager = GetSceneStateManager();
    EXPECT_EQ(manager.flags & CSceneStateManager::kFlagThreadedEntry, 0);

    for (int frame = 0; frame < 3; ++frame) RunFrame();
    EXPECT_EQ(manager.currentId, 5);
    EXPECT_EQ(manager.previousId, 0);
    ASSERT_NE(manager.stack[0], nullptr);
    EXPECT_EQ(typeid(*manager.stack[0]), typeid(CStateStartupSaveCheck));
    EXPECT_EQ(application.quit.load(), 0);
    EXPECT_EQ(TakeLifecycleSteps(), Strings{"ApplyStateTransition 5"});
    // Every frame updates the slots: the save check fades in from black, and a fade-out advances.
    EXPECT_EQ(screenFx->slots[0].effect, &screenFx->fade1);
    EXPECT_LT(screenFx->fade1.alpha, 255.0f);
    screenFx->StartFadeOut();
    RunFrame();
    EXPECT_GT(screenFx->fade1.alpha, 0.0f);
    // and its second draw pass puts a covering fade over everything the frame drew.
    screenFx->SetCovered();
    RunFrame();
    const std::vector<CUiFixture::SQuad> quads =
        CUiFixture::Quads(d3d9::GetLastFrameLog(zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice()));
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(quads.back().corners[0].color, 0xFF000000u);
    EXPECT_EQ(quads.back().corners[3].x, GetScreenWidth() - 0.5f);

    TakeSeamCalls();
    StopApplication();
    EXPECT_EQ(Filter(TakeNames(), kShutdownCalls), kShutdownCalls);
    EXPECT_EQ(TakeLifecycleSteps(), ShutdownSteps(true));
    ExpectEverySystemReleased();
}

// Threads of the process as the system lists them.
std::size_t CountProcessThreads() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A joined thread has returned from its routine, but the system may list it a moment longer.
bool WaitForThreadCountAtMost(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountProcessThreads() > count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(ApplicationTest, TheSoundSystemHoldsTheDeviceFromCreateToShutdown) {
    StartShell();
    // The pools as start-up carves them; whatever the test finds, the sound system and they go again.
    struct SSoundPools {
        ~SSoundPools() {
            CSoundSystem::Shutdown();
            ReleaseFileReadManager();
            FreeMemoryPools();
        }
    } pools;
    ASSERT_EQ(CarveMemoryPools(), 1);
    // The sound-effect manager reads the common banks of the sample tree.
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    const std::int32_t soundBlocks = GetPool(4)->CountUsedBlocks();
    const std::size_t threads = CountProcessThreads();

    ASSERT_EQ(CSoundSystem::Create(), 1);
    EXPECT_FALSE(IsSoundDeviceMissing());
    zuno::CSoundDevice* device = zuno::CSoundDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetAllocator(), GetPool(4));
    CPavoDeviceCore* core = CSoundSystem::GetDeviceCore();
    ASSERT_EQ(core, device->GetDeviceCore());
    // The core holds the start listener: still at the origin, facing +z with +y up; its scale and
    // factors were not sent and keep the core's own.
    PavoListener listener{};
    ASSERT_EQ(core->GetListener(&listener), 0);
    const PavoListener sent = {{0.0f, 0.0f, 0.0f, 0.0f},
                               {0.0f, 0.0f, 0.0f, 0.0f},
                               {0.0f, 0.0f, 1.0f, 0.0f},
                               {0.0f, 1.0f, 0.0f, 0.0f},
                               1.0f,
                               1.0f,
                               1.0f};
    EXPECT_EQ(std::memcmp(&listener, &sent, sizeof(listener)), 0);
    EXPECT_EQ(core->GetPanner().focusDistance, 200.0f);
    EXPECT_EQ(core->GetPanner().focusFactor, 1.0f);
    // The device thread and the mixer's pass thread run.
    EXPECT_GT(CountProcessThreads(), threads);
    // The listener reaches the panner with the first update's commit.
    EXPECT_EQ(core->GetPanner().front.z, -1.0f);
    CSoundSystem::Update(1.0f);
    EXPECT_EQ(core->GetPanner().front.z, 1.0f);

    CSoundSystem::Shutdown();
    EXPECT_EQ(CSoundSystem::GetDeviceCore(), nullptr);
    EXPECT_EQ(zuno::CSoundDevice::GetDevice(), nullptr);
    EXPECT_EQ(xaudio2::TakeVoicesLeftAtRelease(), 0u);
    EXPECT_TRUE(WaitForThreadCountAtMost(threads)) << CountProcessThreads() << " threads, " << threads;
    EXPECT_EQ(GetPool(4)->CountUsedBlocks(), soundBlocks);
    // Nothing is left to shut down or to update.
    CSoundSystem::Shutdown();
    CSoundSystem::Update(1.0f);
    EXPECT_EQ(zuno::CSoundDevice::GetDevice(), nullptr);
}

TEST_F(ApplicationTest, NoSoundDeviceTellsThePlayerReleasesWhatExistsAndFails) {
    StartShell();
    // A machine without sound: the sound device cannot be made.
    ::setenv("VARNHOLT_AUDIO", "none", 1);
    TakeSeamCalls();
    CApplication& application = GetApplication();
    application.frameLock = zuno::CDX9System::GetSystem()->CreateCriticalSection();

    EXPECT_EQ(application.InitializeApp(), 0);
    application.frameLock->Release();
    application.frameLock = nullptr;

    Strings main;
    Strings loader;
    TakeNamesByThread(&main, &loader);
    // No device: the sound players are never started.
    EXPECT_EQ(loader, kLoaderCalls);
    EXPECT_EQ(GetNetworkSystem().poolBlock, nullptr) << "the loader stopped before the online message pool";
    EXPECT_EQ(main, Strings{});
    // The loader stopped at the sound system; the shutdown ran every step on the main thread.
    Strings mainSteps;
    Strings loaderSteps;
    TakeLifecycleStepsByThread(&mainSteps, &loaderSteps);
    const auto soundStep = std::find(kLoaderSteps.begin(), kLoaderSteps.end(), "CSoundSystem::Create");
    EXPECT_EQ(loaderSteps, Strings(kLoaderSteps.begin(), soundStep + 1));
    Strings expectedMain = kPrepareSteps;
    for (const std::string& step : ShutdownSteps(false)) expectedMain.push_back(step);
    EXPECT_EQ(mainSteps, expectedMain);
    ExpectEverySystemReleased();
    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No valid sound devices found.");
    EXPECT_EQ(boxes[0].caption, "VARNHOLT");
    EXPECT_NE(boxes[0].type & win32::MB_TOPMOST, 0u);
    // Full screen: the window is hidden first.
    EXPECT_EQ(win32::GetWindowLongA(GetAppWindow().window, win32::GWL_STYLE) &
                  static_cast<win32::LONG>(win32::WS_VISIBLE),
              0);
    EXPECT_EQ(application.initResult.load(), 2);
    EXPECT_EQ(application.pacer, nullptr);
    EXPECT_EQ(CPaceTimer::GetCount(), 0);
    EXPECT_TRUE(IsSoundDeviceMissing());
}

TEST_F(ApplicationTest, VsyncOneAtStartRunsAt30FramesPerSecond) {
    ASSERT_EQ(WriteRegistryDword(1, "Vsync", kSettingsSubKey), 1);
    StartShell();
    StartApplication();
    CApplication& application = GetApplication();
    EXPECT_EQ(application.frameRateMode, CApplication::kFrameRate30);
    EXPECT_EQ(application.appliedRefreshMode, CApplication::kFrameRate30);
    EXPECT_EQ(application.pacer->GetPaceTimer()->GetPeriod(), 33332);
    EXPECT_EQ(GetAppWindow().refreshRate, 30);
    EXPECT_EQ(SystemSettings.values[kSettingVsync], 1u);
    EXPECT_EQ(zuno::CDX9GraphicsDevice::GetDevice()->GetDisplayParam().presentInterval, 1);

    // Back to 60: a Vsync of 1 becomes 0.
    application.SetFrameRate60();
    EXPECT_EQ(application.frameRateMode, CApplication::kFrameRate60);
    EXPECT_EQ(application.pacer->GetPaceTimer()->GetPeriod(), 16666);
    EXPECT_EQ(GetAppWindow().refreshRate, 60);
    EXPECT_EQ(SystemSettings.values[kSettingVsync], 0u);
}

// ---- the frame -------------------------------------------------------------------------------------------

// Counts the statistics answers the store client delivers.
class CStatsAnswerCounter {
public:
    void OnReceived(store::SUserStatsReceived* /*result*/) { ++count; }
    int count = 0;
};

TEST_F(ApplicationTest, RenderUpdateAndPresentRunTheirStepsInOrder) {
    StartShell();
    StartApplication();
    GetApplication().ApplyStateTransition();
    RunFrame();
    CRecordingState* state = PutRecordingState(5);
    CApplication& application = GetApplication();
    CEffectManager* effects = GetEffectManager();
    ASSERT_NE(effects, nullptr);
    // The UI's update filled the screen layer: the render draws it (which empties it) and takes the flag.
    effects->layerContent[CEffectManager::kScreenLayer] = 1;
    UiScreenLayerUpdated = 1;

    application.Render(nullptr, true);
    const Strings render = {"State::PreDraw", "State::Draw", "State::PostDraw"};
    EXPECT_EQ(TakeNames(), render);
    EXPECT_EQ(UiScreenLayerUpdated, 0);
    EXPECT_EQ(effects->layerContent[CEffectManager::kScreenLayer], 0u);

    // The screen layer only on request.
    effects->layerContent[CEffectManager::kScreenLayer] = 1;
    application.Render(nullptr, true);
    EXPECT_EQ(TakeNames(), render);
    EXPECT_EQ(effects->layerContent[CEffectManager::kScreenLayer], 1u);
    effects->layerContent[CEffectManager::kScreenLayer] = 0;

    // The update commits the sound device's pending changes: a listener set now reaches the panner.
    CPavoDeviceCore* sound = CSoundSystem::GetDeviceCore();
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->SetListener(&kDefaultPavoListener, kPavoListenerAll), 0);
    ASSERT_EQ(sound->GetPanner().front.z, 1.0f);
    // The UI update pumps the texture requests: a request placed by hand makes the queue busy.
    CTextureRequestQueue& requests = GetTextureRequestQueue();
    ASSERT_NE(requests.freeList, nullptr);
    requests.requests = requests.freeList;
    requests.freeList = requests.freeList->next;
    requests.requests->next = nullptr;
    application.Update();
    EXPECT_EQ(TakeNames(), (Strings{"State::Update"}));
    EXPECT_EQ(requests.busy, 1);
    requests.Cancel();
    EXPECT_FLOAT_EQ(state->lastStep, application.GetStepFrames());
    EXPECT_EQ(sound->GetPanner().front.z, -1.0f);

    // Every present pumps the store client: a statistics answer asked for is delivered by the next one.
    CStatsAnswerCounter answers;
    store::CStoreCallback<CStatsAnswerCounter, store::SUserStatsReceived> callback(
        &answers, &CStatsAnswerCounter::OnReceived);
    ASSERT_TRUE(store::StoreRegisterCallback(&callback, store::SUserStatsReceived::kCallbackId));
    ASSERT_NE(store::StoreUserStats(), nullptr);
    const std::uint32_t frames = application.frameCount;
    const std::uint32_t random = RandomState.load();
    ResetPadStates();
    ASSERT_TRUE(store::StoreUserStats()->RequestCurrentStats());
    application.Present();
    EXPECT_EQ(TakeNames(), Strings{});
    EXPECT_EQ(answers.count, 1);
    // A new application polls from its first present: no controller is attached.
    EXPECT_EQ(GetPadState(0).noPad, 1);
    EXPECT_EQ(application.frameCount, frames + 1);
    EXPECT_EQ(RandomState.load(), random * 1103515245u + 12345u);

    application.stepRandom = 0;
    application.pollPads = 0;
    ResetPadStates();
    ASSERT_TRUE(store::StoreUserStats()->RequestCurrentStats());
    application.Present();
    EXPECT_EQ(TakeNames(), Strings{});
    EXPECT_EQ(answers.count, 2);
    EXPECT_EQ(GetPadState(0).noPad, 0);
    EXPECT_EQ(RandomState.load(), random * 1103515245u + 12345u);
}

// The menu background draws first in the frame's 2D pass, under everything after it, and the update steps it.
TEST_F(ApplicationTest, TheMenuBackgroundDrawsUnderTheFrameAndStepsWithIt) {
    StartShell();
    StartApplication();
    PutRecordingState(5);
    CMenuBackground& background = GetMenuBackground();
    ASSERT_EQ(background.Load(), 1);
    ASSERT_NE(background.image, nullptr) << "the sample picture";
    background.SetMode(1);
    background.spawn = 0;
    const float bannerX = background.elements[1].x;
    StatusIndicator* indicator = GetStatusIndicator();
    ASSERT_NE(indicator, nullptr);
    indicator->textNumber = 1;

    CApplication& application = GetApplication();
    application.Render(nullptr, true);
    application.Present();
    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice());
    const std::vector<CUiFixture::SQuad> quads = CUiFixture::Quads(frame);
    // The backdrop, four banners and four corners, then the UI frame's last pass.
    ASSERT_EQ(quads.size(), 10u);
    EXPECT_EQ(quads[0].texture, CUiFixture::D3DTextureOf(background.image));
    EXPECT_EQ(quads[9].texture, CUiFixture::D3DTextureOf(GetUiAtlas().texture));

    application.Update();
    EXPECT_FLOAT_EQ(background.elements[1].x, bannerX + 0.5f * application.GetStepFrames());
    background.Release();
}

// The third 2D pass flushes what the UI queued in it (the status indicator's icon, from the atlas), and
// the update moves the UI clock on by the frame's seconds.
TEST_F(ApplicationTest, TheUiFrameFlushesTheLastPassAndItsClockRuns) {
    StartShell();
    StartApplication();
    PutRecordingState(5);
    StatusIndicator* indicator = GetStatusIndicator();
    ASSERT_NE(indicator, nullptr);
    indicator->textNumber = 1;
    CApplication& application = GetApplication();
    application.Render(nullptr, true);
    application.Present();
    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice());
    const std::vector<CUiFixture::SQuad> quads = CUiFixture::Quads(frame);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].texture, CUiFixture::D3DTextureOf(GetUiAtlas().texture));
    EXPECT_EQ(indicator->frameCounter, 1);
    EXPECT_EQ(Get2DFillLevel(), 220);

    const float clock = UiClock;
    UiDimmedThisFrame = 1;
    application.Update();
    EXPECT_FLOAT_EQ(UiClock, clock + application.stepSeconds);
    EXPECT_EQ(UiDimmedThisFrame, 0);
}

// The anti-aliasing level that the movie's question asks for reaches the render targets at the next
// present, once; a level the adapter refuses for the back-buffer format changes nothing.
TEST_F(ApplicationTest, PresentAppliesAPendingAntiAliasingLevelOnce) {
    StartShell();
    StartApplication();
    PutRecordingState(5);
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::CDX9Texture* target = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    ASSERT_NE(target, nullptr);
    CApplication& application = GetApplication();
    EXPECT_EQ(application.pendingMultiSample, CApplication::kNoPendingMultiSample);

    application.pendingMultiSample = 1;
    application.Present();
    EXPECT_EQ(device->GetTargetMultiSample(), 1u);
    EXPECT_EQ(device->GetDisplayParam().multiSample, 1);
    EXPECT_EQ(application.pendingMultiSample, CApplication::kNoPendingMultiSample);

    d3d9::SetMultiSampleAnswerForTest(d3d9::D3DFMT_A8R8G8B8, d3d9::D3DMULTISAMPLE_4_SAMPLES,
                                      d3d9::D3DERR_NOTAVAILABLE);
    EXPECT_FALSE(IsMultiSampleSupported(1, 2, 1));
    SetMultiSampleLevel(device, 2);
    EXPECT_EQ(device->GetTargetMultiSample(), 1u);

    application.pendingMultiSample = 0;
    application.Present();
    EXPECT_EQ(device->GetTargetMultiSample(), 0u);
    EXPECT_EQ(application.pendingMultiSample, CApplication::kNoPendingMultiSample);
    target->Release();
}

// The render-target format mode is the render targets' anti-aliasing level: it reaches the device at once,
// its Direct3D targets with the next reset, and reads back what the device holds.
TEST_F(ApplicationTest, RenderTargetFormatModeSetsTheTargetsAntiAliasingLevel) {
    StartShell();
    StartApplication();
    PutRecordingState(5);
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::CDX9Texture* target = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    ASSERT_NE(target, nullptr);
    CApplication& application = GetApplication();

    application.SetRenderTargetFormatMode(1);
    EXPECT_EQ(device->GetTargetMultiSample(), 1u);
    EXPECT_EQ(application.GetRenderTargetFormatMode(), 1);
    ASSERT_TRUE(device->ResetDevice(&device->GetDisplayParam(), true));
    d3d9::IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetD3DDevice()->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &backBuffer),
              d3d9::D3D_OK);
    d3d9::D3DSURFACE_DESC desc = {};
    ASSERT_EQ(backBuffer->GetDesc(&desc), d3d9::D3D_OK);
    EXPECT_EQ(desc.MultiSampleType, d3d9::D3DMULTISAMPLE_2_SAMPLES);
    backBuffer->Release();

    // A level the adapter refuses leaves the device as it was.
    d3d9::SetMultiSampleAnswerForTest(d3d9::D3DFMT_A8R8G8B8, d3d9::D3DMULTISAMPLE_4_SAMPLES,
                                      d3d9::D3DERR_NOTAVAILABLE);
    application.SetRenderTargetFormatMode(2);
    EXPECT_EQ(application.GetRenderTargetFormatMode(), 1);

    application.SetRenderTargetFormatMode(0);
    EXPECT_EQ(device->GetTargetMultiSample(), 0u);
    EXPECT_EQ(application.GetRenderTargetFormatMode(), 0);
    target->Release();
}

TEST_F(ApplicationTest, PresentHandlesOneWindowMessage) {
    StartShell();
    StartApplication();
    PutRecordingState(5);
    const win32::HWND window = GetAppWindow().window;
    win32::MSG message = {};
    while (win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_REMOVE) != 0) {
    }
    ASSERT_TRUE(win32::PostMessageA(window, win32::WM_USER, 0, 0));
    ASSERT_TRUE(win32::PostMessageA(window, win32::WM_USER, 1, 0));

    GetApplication().Present();

    ASSERT_TRUE(win32::PeekMessageA(&message, window, win32::WM_USER, win32::WM_USER, win32::PM_REMOVE));
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_FALSE(win32::PeekMessageA(&message, window, win32::WM_USER, win32::WM_USER, win32::PM_REMOVE));
}

TEST_F(ApplicationTest, CloseIsAskedAndOnlyYesEndsTheRun) {
    StartShell();
    StartApplication();
    GetApplication().ApplyStateTransition();
    for (int frame = 0; frame < 3; ++frame) RunFrame();
    ASSERT_EQ(GetSceneStateManager().currentId, 5);
    CApplication& application = GetApplication();
    const win32::HWND window = GetAppWindow().window;

    win32::ScriptMessageBoxAnswerForTest(win32::IDNO);
    ASSERT_TRUE(win32::PostMessageA(window, win32::WM_CLOSE, 0, 0));
    RunFrame();
    RunFrame();
    EXPECT_EQ(application.quit.load(), 0);
    EXPECT_TRUE(win32::IsWindow(window));

    win32::ScriptMessageBoxAnswerForTest(win32::IDYES);
    ASSERT_TRUE(win32::PostMessageA(window, win32::WM_CLOSE, 0, 0));
    RunFrame();
    EXPECT_EQ(application.quit.load(), 1);
    EXPECT_EQ(application.exitCode.load(), 1);
    EXPECT_FALSE(win32::IsWindow(window));
    EXPECT_EQ(win32::GetMessageBoxRecordsForTest().size(), 2u);

    TakeSeamCalls();
    TakeLifecycleSteps();
    StopApplication();
    EXPECT_EQ(Filter(TakeNames(), kShutdownCalls), kShutdownCalls);
    EXPECT_EQ(TakeLifecycleSteps(), ShutdownSteps(true));
    ExpectEverySystemReleased();
}

TEST_F(ApplicationTest, PlayTimeCountsSixtiethsAndStopsAtItsLimit) {
    StartShell();
    StartApplication();
    PutRecordingState(5);
    CApplication& application = GetApplication();
    CProgressRecord* record = GetProgressRecord();
    ASSERT_NE(record, nullptr);
    struct SCase {
        std::int32_t mode;
        std::uint32_t before;
        std::uint32_t after;
    };
    const SCase cases[] = {{1, 0, 1},
                           {2, 0, 2},
                           {2, 1000, 1002},
                           {1, kPlayTimeLimit - 1, kPlayTimeLimit},
                           {2, kPlayTimeLimit - 1, kPlayTimeLimit},
                           {1, kPlayTimeLimit, kPlayTimeLimit},
                           {2, 0xFFFFFFFFu, kPlayTimeLimit}};
    for (const SCase& c : cases) {
        application.frameRateMode = c.mode;
        record->playTime = c.before;
        application.Update();
        EXPECT_EQ(record->playTime, c.after) << "mode " << c.mode << " from " << c.before;
    }
    application.frameRateMode = CApplication::kFrameRate60;
}

TEST_F(ApplicationTest, ResetRequestsClearTheStackOnlyWhereTheStateAllowsIt) {
    StartShell();
    StartApplication();
    CApplication& application = GetApplication();
    CSceneStateManager& manager = GetSceneStateManager();
    enum class ESource { ManagerBit, Online, Global };
    struct SCase {
        const char* name;
        ESource source;
        std::int32_t state;
        bool cleared;
    };
    const SCase cases[] = {{"manager bit, main menu", ESource::ManagerBit, 23, true},
                           {"manager bit, other state", ESource::ManagerBit, 5, false},
                           {"online word, main menu", ESource::Online, 23, true},
                           {"online word, other state", ESource::Online, 5, false},
                           {"global request, main menu", ESource::Global, 23, true},
                           {"global request, other state", ESource::Global, 5, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        PutRecordingState(c.state);
        GlobalResetRequest = 0;
        application.resetRequest = 0;
        OnlineModeFlag = 0;
        OnlineRequestWord = 0x7;
        switch (c.source) {
            case ESource::ManagerBit:
                manager.flags |= CSceneStateManager::kFlagResetRequested;
                break;
            case ESource::Online:
                OnlineModeFlag = 1;
                break;
            case ESource::Global:
                GlobalResetRequest = 1;
                break;
        }

        application.Update();

        const Strings calls = Filter(TakeNames(), {"State::Terminate", "State::Leave"});
        EXPECT_EQ(calls, c.cleared ? (Strings{"State::Terminate", "State::Leave"}) : Strings{});
        ASSERT_NE(manager.stack[0], nullptr);
        EXPECT_EQ(manager.stack[0]->GetId(), c.cleared ? kSceneStateReset : c.state);
        EXPECT_EQ(
            manager.flags & CSceneStateManager::kFlagResetRequested,
            c.source == ESource::ManagerBit && !c.cleared ? CSceneStateManager::kFlagResetRequested : 0);
        // The online word's reset and return bits are handled, whatever the state.
        EXPECT_EQ(OnlineRequestWord, c.source == ESource::Online ? 0x1u : 0x7u);
        if (c.cleared) {
            EXPECT_EQ(application.resetRequest.load(), 0);
        }
        manager.flags &= static_cast<std::uint8_t>(~CSceneStateManager::kFlagResetRequested);
    }
    GlobalResetRequest = 0;
    application.resetRequest = 0;
}

// ---- a threaded state entry ------------------------------------------------------------------------------

win32::HANDLE g_entryRelease = nullptr;
std::atomic<int> g_loadingDraws{0};
std::atomic<std::uint32_t> g_entryThread{0};

// Waits in Enter until the test lets it go.
class CWaitingState final : public CSceneState {
public:
    std::int32_t GetId() override { return 38; }
    void Enter(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        g_entryThread = win32::GetCurrentThreadId();
        win32::WaitForSingleObject(g_entryRelease, kBound);
    }
};

// The loading callback: lets the entry go after three loading frames.
void CountLoadingDraws() {
    if (g_loadingDraws.fetch_add(1) + 1 == 3) win32::SetEvent(g_entryRelease);
}

TEST_F(ApplicationTest, ThreadedEntryDrawsLoadingFramesUntilTheStateHasEntered) {
    StartShell();
    StartApplication();
    CSceneStateManager& manager = GetSceneStateManager();
    manager.Teardown();
    g_entryRelease = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    g_loadingDraws = 0;
    void* memory = AllocSceneState(sizeof(CWaitingState));
    ASSERT_NE(memory, nullptr);
    manager.stack[0] = ::new (memory) CWaitingState();
    manager.top = 0;
    // Nothing to apply: the state is already in place and waits to be entered on its thread.
    manager.currentId = kSceneStateNone;
    manager.mode = CSceneStateManager::ModeReplace;
    manager.flags |= CSceneStateManager::kFlagThreadedEntry;
    manager.loadingCallback = &CountLoadingDraws;
    GetApplication().ApplyStateTransition();

    EXPECT_GE(g_loadingDraws.load(), 3);
    EXPECT_NE(g_entryThread.load(), 0u);
    EXPECT_NE(g_entryThread.load(), win32::GetCurrentThreadId());
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    win32::CloseHandle(g_entryRelease);
    g_entryRelease = nullptr;
}

}  // namespace
