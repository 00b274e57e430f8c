// CApplication's run: the start-up on the loader thread, the game start, the scene state transitions, the
// frame's update and render and the ordered shutdown. The class's state, timing and present are in
// app/application.cpp.
#include "app/application.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "app/app_window.h"
#include "app/dlc_registry.h"
#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "app/input_config.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/pad_state.h"
#include "app/platform_client.h"
#include "spine/achievement_manager.h"
#include "spine/game_system_manager.h"
#include "spine/save_manager.h"
#include "app/system_settings.h"
#include "app/thread.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "game/camera/effect_manager.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state.h"
#include "flow/scene_state_manager.h"
#include "flow/state_init_thread.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_tables.h"
#include "game/render/post_effect_controller.h"
#include "game/render/screen_shaders.h"
#include "game/seams/seam_log.h"
#include "game/sound/sound_system.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_shaders.h"
#include "online/network_system.h"
#include "platform/dinput/dinput_script.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_window.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/command_buffer_2d.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/ui_system.h"
#include "ui/widgets/loading_indicator.h"

namespace {

// The colour is packed as alpha, red, green, blue from the top byte down, so 0xFF000000 is full
// alpha with no colour in it.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
// The loader and loading frames give the other threads this much room per frame.
constexpr win32::DWORD kLoadingFrameSleep = 3;
constexpr std::int32_t kLoaderLevel = 3;
constexpr std::uint32_t kLoaderStackSize = 0x8000;
constexpr const char* kLoaderName = "InitializeApp";

constexpr const char* kNoSoundDeviceText = "No valid sound devices found.";

// The effect manager's pool: its use once the pools are carved, read again once every system is gone, so that
// the call log shows whether the effects gave back all they took.
constexpr int kEffectPoolNumber = 2;
// Prepare sets this right after the pools are carved, and it stays 0 when carving fails. Shutdown
// reads it for the memory line.
std::int32_t effectPoolBytesAtStart = 0;

// Gives 0 when the pool does not exist, so it can also be asked after a start that failed before
// the pools were carved. To give a real figure at the end it has to run before FreeMemoryPools.
std::int32_t EffectPoolBytesInUse() {
    zuno::IMemoryAllocator* pool = GetPool(kEffectPoolNumber);
    return pool != nullptr ? pool->BytesInUse() : 0;
}

// What a new game left in the live record: both players' entry rows, the default character and the
// costume slot-0 flag that every character shares ("mixed" when they differ). Empty without a record.
std::string DescribeProgressRecord() {
    // The first character's flag is the reference and the others are compared with it. If it is 1
    // and one other character has 0, the line ends in "mixed"; if they agree, it ends in "1".
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return {};
    const std::uint8_t costume = record->characters[0].costumeFlags[0];
    const bool shared =
        std::all_of(std::begin(record->characters), std::end(record->characters),
                    [costume](const CCharacterProgress& c) { return c.costumeFlags[0] == costume; });
    const SBattleSetupArea& setup = record->setup;
    return "CProgressRecord: entry rows " + std::to_string(setup.entryRows[0]) + "/" +
           std::to_string(setup.entryRows[1]) + ", default character " +
           std::to_string(setup.defaultCharacterValue) + ", costume flags " +
           (shared ? std::to_string(costume) : std::string("mixed"));
}

// VARNHOLT_CALL_LOG names a file that receives, at shutdown, the calls the least forms recorded during the
// run, one name a line, then the record line, then the effect pool's use at start and at the end, then the
// lifecycle trace: what a headless run did, for the end-to-end test.
void WriteCallLog(const std::string& recordLine, const std::string& memoryLine, const CLifecycleTrace& lifecycle) {
    // The setting doubles as the switch: without a path the function returns before it takes the
    // recorded calls or builds any text.
    const std::string path = win32::GetPlatformSetting("VARNHOLT_CALL_LOG");
    if (path.empty()) return;
    std::string text;
    for (const SSeamCall& call : TakeSeamCalls()) {
        text += call.name;
        text += '\n';
    }
    // An empty record line means there was no progress record at shutdown. It is left out
    // altogether, so a reader of the log must not count on a fixed number of lines between the
    // calls and the lifecycle trace.
    if (!recordLine.empty()) text += recordLine + '\n';
    text += memoryLine + '\n';
    for (std::uint32_t i = 0; i < lifecycle.GetCount(); ++i) {
        const CLifecycleTrace::SStep& step = lifecycle.GetStep(i);
        text += "lifecycle: ";
        text += step.name;
        // Steps appended without a number carry kNoValue and print the name alone. A numbered one
        // reads "lifecycle: CScreenFx::Reset 3", a plain one "lifecycle: CreateCanvas".
        if (step.value != CLifecycleTrace::kNoValue) text += ' ' + std::to_string(step.value);
        text += '\n';
    }
    // CREATE_ALWAYS empties a log left by an earlier run, and the share mode of 0 keeps others
    // from opening the file until the handle is closed. If the file cannot be made, the log is
    // dropped and the shutdown goes on.
    win32::HANDLE file = win32::CreateFileA(path.c_str(), win32::GENERIC_WRITE, 0, nullptr,
                                            win32::CREATE_ALWAYS, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win32::InvalidHandleValue()) return;
    win32::DWORD written = 0;
    win32::WriteFile(file, text.data(), static_cast<win32::DWORD>(text.size()), &written, nullptr);
    win32::CloseHandle(file);
}

// A plain function, so that its address fits loadingDraw. Render calls it inside the first 2D
// section, after the place where the scene states draw.
void DrawSceneLoading() {
    GetSceneStateManager().DrawLoadingFrame();
}

// The file read manager reports a failed file on the thread that waited for it.
void QuitOnFatalRead() {
    // This may run on a thread other than the main one, so nothing is torn down here. Run's loop
    // tests quit at the top of a pass, which lets the frame in progress finish before Shutdown
    // starts.
    GetApplication().NoteEndReason("a file of the game data failed for good");
    GetApplication().RequestQuit();
}

// A step that read the game data failed: what the archives show to be damaged, when they show it.
std::string WithDataDamage(const std::string& what) {
    // With damage text D, "the effect files could not be loaded" becomes "the effect files could
    // not be loaded: D". Without a file read manager, or with no damage to report, the text comes
    // back as it was.
    const CFileReadManager* files = GetFileReadManager();
    const std::string damage = files != nullptr ? files->DescribeDamage() : std::string();
    return damage.empty() ? what : what + ": " + damage;
}

}  // namespace

// ---- the run ---------------------------------------------------------------------------------------------

int CApplication::Run() {
    // The frame lock is made before anything else and outlives Shutdown, because Render holds it
    // around each frame. Run returns 1 when the start fails and the stored exit code after a
    // normal run.
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    frameLock = system != nullptr ? system->CreateCriticalSection() : nullptr;
    if (frameLock == nullptr) {
        NoteStartupFailure("the frame lock could not be made");
        startupFailed = true;
        return 1;
    }
    lifecycle.Append("ReadPlatformLanguage");
    language = ReadPlatformLanguage();
    // On failure InitializeApp has already run Shutdown, so only the lock is left to release here.
    // Calling Shutdown again would tear the systems down twice.
    if (InitializeApp() == 0) {
        startupFailed = true;
        frameLock->Release();
        frameLock = nullptr;
        return 1;
    }
    // The first scene state is entered before the loop; the later transitions go through Update.
    ApplyStateTransition();
    // The first pass has nothing to render yet.
    for (bool first = true; quit.load() == 0; first = false) {
        // A pass draws the state as the last Update left it, then updates, then presents. The
        // first pass is therefore Update and Present, the second Render, Update and Present. A
        // quit request made during Update still lets that pass present its frame.
        if (!first) Render(nullptr, true);
        Update();
        Present();
    }
    Shutdown();
    frameLock->Release();
    frameLock = nullptr;
    return exitCode.load();
}

// Sets up what must exist before the loader thread can run: the pools, the pacing thread, the
// frame rate and the platform connection. It reports through initResult, where 0 means still
// starting, 1 ready and 2 failed; on success it leaves the value alone, and InitializeApp starts
// the loader only on 0.
void CApplication::Prepare() {
    clearColour = 0;
    mainThreadId = win32::GetCurrentThreadId();
    // The pools come first because the pacing thread, the platform connection and the loader's
    // systems are all handed one of them.
    if (CarveMemoryPools() == 0) {
        NoteStartupFailure("out of memory: the memory pools do not fit the master heap");
        initResult = 2;
        return;
    }
    // Sampled before any system is built on the pools, so the figure is a fair base for the one
    // taken at shutdown.
    effectPoolBytesAtStart = EffectPoolBytesInUse();
    lifecycle.Append("CThread::Create");
    pacer = CThread::Create(GetPool(1));
    if (pacer == nullptr) {
        NoteStartupFailure("the pacing thread could not start");
        initResult = 2;
        return;
    }
    // Only the value 1 selects 30 frames a second; any other value of the setting runs at 60.
    if (SystemSettings.values[kSettingVsync] == 1) {
        SetFrameRate30();
    } else {
        SetFrameRate60();
    }
    // The 30 frame mode has to reach the display at once, and appliedRefreshMode records that it
    // did. At 60 neither the display mode nor the record is touched here.
    if (frameRateMode == kFrameRate30) {
        GetAppWindow().ApplyDisplayMode();
        appliedRefreshMode = kFrameRate30;
    }
    lifecycle.Append("StartPlatformConnection");
    StartPlatformConnection(GetPool(1));
}

// Runs the loader thread while the main thread keeps presenting black frames, then judges the
// result. It returns 1 with the systems ready. Otherwise it returns 0 after telling the player
// about a missing sound device, where that is the cause, and after shutting down whatever was
// built.
int CApplication::InitializeApp() {
    Prepare();
    if (initResult.load() == 0) {
        zuno::IMemoryAllocator* pool6 = GetPool(6);
        CNamedThread* loader = CreateNamedThread(pool6, this, &CApplication::LoaderRoutine, kLoaderLevel,
                                                 false, kLoaderStackSize, kLoaderName);
        // Without a loader initResult stays 0. The test further down accepts only 1, so this case
        // takes the failure path just as a 2 does.
        if (loader == nullptr) NoteStartupFailure("the loader thread could not start");
        if (loader != nullptr) {
            loader->Wake();
            // Black frames keep the screen alive; the systems being built are not touched here.
            while (!loader->IsStopRequested()) {
                // The device is used directly instead of through Render, which would ask the scene
                // state manager, the screen effects and the UI for their parts while the loader is
                // still building them.
                if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) {
                    if (device->BeginFrame(zuno::kClearAll, kOpaqueBlack, 1.0f)) device->EndFrame();
                    device->Present();
                }
                // The loader reports only through initResult. Once that is no longer 0 this thread
                // sets the loader's stop event, and the loop condition sees it after one last
                // sleep.
                if (initResult.load() != 0) loader->GetStopEvent()->Set();
                win32::Sleep(kLoadingFrameSleep);
            }
            // The thread object came from pool 6: Destroy ends its use, and only then may its
            // memory go back to the same pool.
            loader->Destroy(pool6);
            pool6->Free(loader);
        }
    }
    if (initResult.load() == 1) return 1;

    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) {
        if (device->BeginFrame(zuno::kClearColor, 0, 1.0f)) device->EndFrame();
    }
    // LoadSystems returns 0 without noting a reason when the sound device is missing, so the note
    // is made here, next to the message for the player.
    if (IsSoundDeviceMissing()) {
        NoteStartupFailure("no valid sound device");
        CAppWindow& appWindow = GetAppWindow();
        // A full-screen window could cover the message box, so it is hidden first. A windowed one
        // stays visible.
        if (appWindow.windowed == 0) win32::ShowWindow(appWindow.window, win32::SW_HIDE);
        win32::MessageBoxA(appWindow.window, kNoSoundDeviceText, kGameTitle,
                           win32::MB_OK | win32::MB_TOPMOST);
    }
    // This can follow a failure at any step, even before the pools exist, so each step of Shutdown
    // has to cope with a system that was never made.
    Shutdown();
    return 0;
}

// The thread receives the application as its plain pointer argument. The result is stored after
// LoadSystems has returned, so when the main thread reads 1 the systems are complete; storing it
// earlier would let the main thread go on with half of them.
std::uint32_t CApplication::LoaderRoutine(CNamedThread* /*thread*/, void* self) {
    auto* application = static_cast<CApplication*>(self);
    application->initResult = application->LoadSystems() != 0 ? 1 : 2;
    return 0;
}

// Builds the systems in the order they need each other and stops at the first required one that
// fails, returning 0. It undoes nothing itself: what was already made is left for the Shutdown
// call in InitializeApp.
int CApplication::LoadSystems() {
    zuno::IMemoryAllocator* pool1 = GetPool(1);
    // The hook is in place before the manager exists, so that even its first failing read can end
    // the run. Shutdown removes it after the manager is gone.
    SetFileReadQuitHook(&QuitOnFatalRead);
    // Each step is written to the trace before it runs, so after a failed start the last start-up
    // entry names the step that did not finish. New steps should keep that order.
    lifecycle.Append("CreateFileReadManager");
    CFileReadManager* files = CreateFileReadManager(pool1);
    if (files == nullptr) return NoteStartupFailure(GetFileReadStartFailure());
    // A damaged archive ends the start here, whichever of its files the run would have read first.
    if (const std::string damage = files->DescribeDamage(); !damage.empty())
        return NoteStartupFailure(damage);
    lifecycle.Append("CreateParamDatabase");
    if (CreateParamDatabase(pool1) == 0) {
        return NoteStartupFailure(WithDataDamage("the parameter database could not be loaded"));
    }
    lifecycle.Append("CProgressRecord::Create");
    if (CProgressRecord::Create(pool1) == 0) {
        return NoteStartupFailure("the progress record could not be made");
    }
    ResetPadStates();
    lifecycle.Append("CreateInputConfig");
    CreateInputConfig(pool1);
    lifecycle.Append("InitUiSystem");
    if (InitUiSystem() == 0) return NoteStartupFailure("the UI system could not start");
    lifecycle.Append("CreateScreenShaders");
    if (CreateScreenShaders(pool1) == nullptr) return NoteStartupFailure("the screen shaders could not be made");
    lifecycle.Append("CreateScreenFxManager");
    if (CreateScreenFxManager(GetPool(3)) == 0) {
        return NoteStartupFailure("the screen effects could not be made");
    }
    CScreenFxManager* screenFx = GetScreenFxManager();
    // The slots are emptied before the effects are reset one by one. The trace carries the
    // effect's id, so a failed reset shows which effect it was.
    screenFx->ClearSlots();
    for (std::int32_t id = 0; id < CScreenFxManager::kEffectCount; ++id) {
        lifecycle.Append("CScreenFx::Reset", id);
        if (!screenFx->GetEffect(id)->Reset())
            return NoteStartupFailure("the screen effects could not be made");
    }
    // Its users skip a missing canvas, so the start goes on without one.
    lifecycle.Append("CreateCanvas");
    CreateCanvas(GetPool(3));
    // Fails when there is no usable sound device, which the failure path tells the player, or when the
    // common sound banks, the voice index or the music link file cannot be read.
    lifecycle.Append("CSoundSystem::Create");
    if (CSoundSystem::Create() == 0) {
        // A missing device returns a bare 0 because InitializeApp notes that case and shows the
        // message. The other sound failures are noted here, with any damage found in the archives.
        return IsSoundDeviceMissing() ? 0
                                      : NoteStartupFailure(WithDataDamage(GetSoundStartFailure()));
    }
    lifecycle.Append("CNetworkSystem::InitMessagePool");
    GetNetworkSystem().InitMessagePool();
    lifecycle.Append("CSceneStateManager::Init");
    GetSceneStateManager().Init();
    return 1;
}

// The second stage of the start, for the objects that belong to a game. A failed step returns 0
// and leaves the earlier objects in place; ShutdownGame and Shutdown release them later.
int CApplication::InitializeGame() {
    zuno::IMemoryAllocator* pool1 = GetPool(1);
    lifecycle.Append("CreateContentTextRegistry");
    if (CreateContentTextRegistry(pool1) == nullptr) {
        return NoteStartupFailure("the content text registry could not be made");
    }
    lifecycle.Append("CreateDlcRegistry");
    if (CreateDlcRegistry(pool1) == 0) {
        return NoteStartupFailure("the content package registry could not be made");
    }
    lifecycle.Append("CreateAchievementManager");
    if (CreateAchievementManager(pool1) == 0) {
        return NoteStartupFailure("the achievement manager could not start");
    }
    lifecycle.Append("CreateSaveManager");
    if (CreateSaveManager(pool1) == 0) return NoteStartupFailure("the save manager could not be made");
    SeedRandom();
    lifecycle.Append("CreateGameSystemManager");
    CGameSystemManager* systems = CreateGameSystemManager(pool1);
    if (systems == nullptr) {
        return NoteStartupFailure(WithDataDamage("the game database could not be loaded"));
    }
    lifecycle.Append("CGameSystemManager::Initialize");
    // Initialize says only that it failed. The checks below look for traces of the cause, the most
    // specific first, and return at the first match; the order matters because a later system may
    // be missing just because an earlier one failed.
    if (systems->Initialize(0) == 0) {
        const CCharacterMaterialSetup* materials = GetCharacterMaterialSetup();
        // A failedFileId of 0 means that no file failed. Any other number goes into the message,
        // so a 1234 would give "the character shader file 1234 could not be loaded".
        if (materials != nullptr && materials->shaderSet.failedFileId != 0) {
            return NoteStartupFailure(WithDataDamage("the character shader file " +
                                                     std::to_string(materials->shaderSet.failedFileId) +
                                                     " could not be loaded"));
        }
        const CCharacterShaderTables* tables = GetCharacterShaderTables();
        if (tables != nullptr && tables->failedFileId != 0) {
            return NoteStartupFailure(WithDataDamage("the character shader table file " +
                                                     std::to_string(tables->failedFileId) +
                                                     " could not be loaded"));
        }
        // The post effects are made once the scene's render settings are: their file is the one missing.
        const CSceneRenderSettings* settings = GetSceneRenderSettings();
        if (settings != nullptr && settings->scene != nullptr && GetPostEffectController() == nullptr)
            return NoteStartupFailure(WithDataDamage("the post effects could not be loaded"));
        // The effect manager starts after them: one that did not start lacks one of its files.
        const CEffectManager* effects = GetEffectManager();
        if (effects != nullptr && !effects->IsStarted())
            return NoteStartupFailure(WithDataDamage("the effect files could not be loaded"));
        // Nothing above explained the failure, so it is put down to the game database.
        return NoteStartupFailure(WithDataDamage("the game database could not be loaded"));
    }
    // Until loadingDraw is set, LoadingFrame neither renders nor presents; it only keeps the
    // sound, the reset requests and the sleep going.
    loadingDraw = &DrawSceneLoading;
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return NoteStartupFailure("the effect manager could not be made");
    // The shared slot: the textures and meshes every effect slot without its own falls back to.
    lifecycle.Append("CEffectResourceLoader::Load", 0);
    if (effects->sharedLoader.Load(0) == 0) {
        return NoteStartupFailure(WithDataDamage("the effect resources could not be loaded"));
    }
    lifecycle.Append("CreateLoadingIndicator");
    if (CreateLoadingIndicator() == nullptr) return NoteStartupFailure("the loading indicator could not start");
    return 1;
}

// ---- scene state transitions -----------------------------------------------------------------------------

void CApplication::ApplyStateTransition() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.ApplyTransition();
    // The exchange takes the deferred request and clears it in one step, so one that arrives just
    // afterwards is kept for the next transition. Whatever resetRequest held before is
    // overwritten.
    resetRequest = deferredResetRequest.exchange(0);
    if ((manager.flags & CSceneStateManager::kFlagThreadedEntry) != 0) loadingDraw = &DrawSceneLoading;
    // Entering a state can take long, so it is given LoadingFrame as a callback to keep the screen
    // and sound alive. loadingDraw has to be set before this call.
    EnterCurrentState(manager, GetPool(1), &CApplication::LoadingFrameRoutine, this);
    // The state entered, not the one shown: a threaded entry may still be loading behind its screen.
    lifecycle.Append("ApplyStateTransition", manager.currentId);
    // A scripted run's waits follow the states the game enters, not the frames a machine takes to load.
    dinput::NoteSceneStateEntered(manager.currentId);
    // The request may be the deferred one taken above or one that LoadingFrame gathered during the
    // entry. If the state cannot be reset yet, resetRequest stays set and Update tries again.
    if (resetRequest.load() != 0 && manager.CanResetVisibleState() != 0) manager.ClearStack();
}

void CApplication::LoadingFrameRoutine(void* self) {
    static_cast<CApplication*>(self)->LoadingFrame();
}

void CApplication::LoadingFrame() {
    CSceneStateManager& manager = GetSceneStateManager();
    // The states are not drawn, since the one being entered may be only half built. Render still
    // asks the visible state, if there is one, for its clear flags.
    if (loadingDraw != nullptr) Render(loadingDraw, false);
    CSoundSystem::Update(GetStepFrames());
    if (loadingDraw != nullptr) {
        // The frame just drawn is presented from here only while an indicator exists and its state
        // is 0.
        const CLoadingIndicator* indicator = GetLoadingIndicator();
        if (indicator != nullptr && indicator->state == 0) Present();
    }
    // The bits are merged, not assigned, so a request already waiting is not lost. Once one is
    // set, each loading frame asks the file reads to abort, which shortens a load whose result
    // will be thrown away.
    if (manager.CanResetVisibleState() != 0) resetRequest.fetch_or(GlobalResetRequest.load());
    if (resetRequest.load() != 0) {
        if (CFileReadManager* reads = GetFileReadManager()) reads->RequestAbort();
    }
    win32::Sleep(kLoadingFrameSleep);
}

void CApplication::ClearSceneStack() {
    // The reads are told to abort before the states that may be waiting for them are dropped.
    // Clearing resetRequest at the end makes one request clear the stack once.
    if (CFileReadManager* reads = GetFileReadManager()) reads->RequestAbort();
    GetSceneStateManager().ClearStack();
    resetRequest = 0;
}

// ---- the frame -------------------------------------------------------------------------------------------

void CApplication::Update() {
    // Update runs in a fixed order: measure the frame, handle resets, apply a pending transition,
    // then advance the sound, the state and the UI. A reset can come from the manager's own flag,
    // an online request or the global request, and only the first that applies is looked at in a
    // frame.
    MeasureFrame();

    CSceneStateManager& manager = GetSceneStateManager();
    if ((manager.flags & CSceneStateManager::kFlagResetRequested) != 0) {
        // The flag is cleared only together with the stack, so a reset the visible state refuses
        // is tried again in the next frame.
        if (manager.CanResetVisibleState() != 0) {
            ClearSceneStack();
            manager.flags &= static_cast<std::uint8_t>(~CSceneStateManager::kFlagResetRequested);
        }
    } else if (OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0) {
        if (manager.CanResetVisibleState() != 0) ClearSceneStack();
        // The handled bits go whether or not the state allowed the reset, unlike the manager's
        // flag above, which waits for it.
        OnlineRequestWord &= ~kOnlineRequestHandled;
    } else {
        resetRequest.fetch_or(GlobalResetRequest.load());
        if (resetRequest.load() != 0 && manager.CanResetVisibleState() != 0) ClearSceneStack();
    }

    if (manager.IsTransitionPending() != 0) {
        manager.NotifyTransition();
        resetRequest = 0;
        ApplyStateTransition();
        // A state that could not be made is tried once more.
        if (manager.GetVisibleState() == nullptr) {
            // There is no third try. If the state is still missing, the update below skips it and
            // Render clears everything and draws without it.
            manager.NotifyTransition();
            resetRequest = 0;
            ApplyStateTransition();
        }
    }

    // One step value is shared by the sound, the menu background, the state and the UI, so they
    // all advance by the same time in a frame.
    const float step = GetStepFrames();
    CSoundSystem::Update(step);
    GetMenuBackground().Update(step);
    if (CSceneState* state = manager.GetVisibleState()) state->Update(step);
    UpdateUiSystem(step);

    // Sixtieths of a second at either frame rate.
    if (CProgressRecord* record = GetProgressRecord()) {
        // The sum is made in 64 bits so that it cannot wrap before it is limited: 4294967295 + 1
        // gives 4294967296 and is cut to the limit, where 32 bits would have given 0 and lost the
        // play time.
        const std::uint64_t sum = std::uint64_t{record->playTime} + static_cast<std::uint32_t>(frameRateMode);
        record->playTime = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kPlayTimeLimit));
    }
}

// Draws one frame under the frame lock. Run passes no loading routine and draws the states;
// LoadingFrame does the opposite.
void CApplication::Render(LoadingDrawRoutine loading, bool drawStates) {
    if (frameLock != nullptr) frameLock->Enter();
    CSceneStateManager& manager = GetSceneStateManager();
    CSceneState* active = manager.GetVisibleState();
    const std::uint32_t clearFlags = active != nullptr ? active->GetClearFlags() : zuno::kClearAll;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device != nullptr && device->BeginFrame(clearFlags, clearColour, 1.0f)) {
        if (drawStates) manager.PreDrawVisible();
        CScreenFxManager* screenFx = GetScreenFxManager();
        if (screenFx != nullptr) {
            // The effects advance here and not in Update, so they also move during loading frames,
            // when Update does not run.
            screenFx->Update(stepSeconds);
            screenFx->DrawFirstPass();
        }

        // The result is kept so that End2D is called only for a section that really began. The
        // drawing in between is attempted either way.
        bool in2D = device->Begin2D();
        GetMenuBackground().Draw();
        if (drawStates) manager.DrawVisible();
        if (loading != nullptr) loading();
        // The state's queued 2D commands have to be on screen before its post draw. In a loading
        // frame this flush is skipped, and the one in the next 2D section picks the commands up.
        if (drawStates) Flush2DCommands(device);
        if (in2D) device->End2D();

        if (drawStates) {
            manager.PostDrawVisible();
            CEffectManager* effects = GetEffectManager();
            // The layer is drawn only after the UI has marked it as updated, and clearing the mark
            // keeps it from being drawn again without a new update.
            if (effects != nullptr && UiScreenLayerUpdated != 0) {
                effects->DrawLayer(CEffectManager::kScreenLayer);
                UiScreenLayerUpdated = 0;
            }
        }

        in2D = device->Begin2D();
        Flush2DCommands(device);
        if (screenFx != nullptr) screenFx->DrawSecondPass();
        if (in2D) device->End2D();

        in2D = device->Begin2D();
        // The UI comes last, in a 2D section of its own, so it lies over the scene and both passes
        // of the screen effects.
        DrawUiFrame(device);
        if (in2D) device->End2D();
    }
    if (device != nullptr) device->EndFrame();
    if (frameLock != nullptr) frameLock->Leave();
}

// ---- shutdown --------------------------------------------------------------------------------------------

void CApplication::Shutdown() {
    // The record goes with the game; what it held is read before.
    const std::string recordLine = DescribeProgressRecord();
    SetFrameRate60();
    lifecycle.Append("CSceneStateManager::Teardown");
    // The scene states go first, while the systems they use still exist.
    GetSceneStateManager().Teardown();
    ShutdownGame();
    lifecycle.Append("CNetworkSystem::ReleaseMessagePool");
    GetNetworkSystem().ReleaseMessagePool();
    if (CGameSystemManager* systems = GetGameSystemManager()) {
        lifecycle.Append("CGameSystemManager::ReleaseSession");
        systems->ReleaseSession();
    }
    lifecycle.Append("ReleaseGameSystemManager");
    ReleaseGameSystemManager();
    lifecycle.Append("ShutdownUiSystem");
    ShutdownUiSystem();
    lifecycle.Append("CSoundSystem::Shutdown");
    CSoundSystem::Shutdown();
    if (CScreenFxManager* screenFx = GetScreenFxManager()) {
        lifecycle.Append("CScreenFxManager::Shutdown");
        screenFx->Shutdown();
    }
    lifecycle.Append("ReleaseScreenFxManager");
    ReleaseScreenFxManager();
    lifecycle.Append("ReleaseCanvas");
    ReleaseCanvas();
    lifecycle.Append("DestroyScreenShaders");
    DestroyScreenShaders();
    lifecycle.Append("ReleaseStageAccessoryCreators");
    ReleaseStageAccessoryCreators();
    ReleaseCharacterAccessoryCreators();
    lifecycle.Append("ReleaseInputConfig");
    ReleaseInputConfig();
    lifecycle.Append("ReleaseFileReadManager");
    ReleaseFileReadManager();
    // The hook is removed only after the manager is gone, so a read that fails while it shuts down
    // still finds it.
    SetFileReadQuitHook(nullptr);
    lifecycle.Append("ReleasePlatformConnection");
    ReleasePlatformConnection();
    if (pacer != nullptr) {
        lifecycle.Append("CThread::Stop");
        // The pacing thread was made from pool 1, so it must have stopped before the pools are
        // freed below.
        pacer->Stop();
        pacer = nullptr;
    }
    // Equal figures mean the effects gave back what they took: with 1024 at the start, 1024 at the
    // end is expected and 1536 means that 512 bytes are still held. This has to be read before the
    // pools go.
    const std::string memoryLine = "effect pool: " + std::to_string(effectPoolBytesAtStart) +
                                   " bytes in use at start, " + std::to_string(EffectPoolBytesInUse()) + " at the end";
    WriteCallLog(recordLine, memoryLine, lifecycle);
    // The pools go last, because the systems released above live in them.
    FreeMemoryPools();
}

// Releases the game's own objects. The last four, from the save manager back to the content text
// registry, go in the reverse of the order in which InitializeGame makes them.
void CApplication::ShutdownGame() {
    SetFrameRate60();
    if (CProgressRecord* record = GetProgressRecord()) {
        lifecycle.Append("CProgressRecord::Destroy");
        record->Destroy();
    }
    lifecycle.Append("ReleaseParamDatabase");
    ReleaseParamDatabase();
    lifecycle.Append("DestroySaveManager");
    DestroySaveManager();
    lifecycle.Append("StopAchievementManager");
    StopAchievementManager();
    lifecycle.Append("DestroyAchievementManager");
    DestroyAchievementManager();
    lifecycle.Append("ReleaseDlcRegistry");
    ReleaseDlcRegistry();
    lifecycle.Append("ReleaseContentTextRegistry");
    ReleaseContentTextRegistry();
}
