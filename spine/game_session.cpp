/*
 * Turns the progress record into a battle session on the game-system manager and takes the
 * previous session down. StartGameSession releases the old session, fills a parameter record from
 * the online host or from the progress record, creates the battle setup builder with it, then
 * rewrites most of its words from the prepared battle section before BeginSession copies them.
 * PrepareResourceTables and LoadLevelParams write into the session frame that BeginSession zeroes,
 * so they belong after it. ReleaseSession waits for running loads before it frees what they could
 * still be filling.
 */
#include "spine/game_session.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/content_package.h"
#include "app/game_session_param.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "app/memory_pools.h"
#include "spine/load_steps.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_setup_builder.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/render/battle_intro_sequence.h"
#include "game/render/character_material_setup.h"
#include "game/render/model_display_scene.h"
#include "game/render/model_draw_manager.h"
#include "game/roster/battle_roster.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_line_table.h"
#include "game/stage/stage_camera_zones.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_sub_object.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "sound/core/pavo_device_core.h"
#include "ui/battle/battle_hud.h"
#include "ui/menu/menu_hud_state.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/ui_session_resources.h"
#include "ui/ui_system.h"

namespace {

// The progress flag bit that selects the language-dependent battle picture.
constexpr std::uint32_t kFlagBattlePicture = 1u << 19;
constexpr std::int32_t kUnitRecordSize = 15360;
constexpr std::int32_t kUnitValue = 3688;
// Motion pool slots whose entries PrepareResourceTables publishes in the frame head; either may be
// unloaded.
constexpr std::int32_t kMotionSlotA = 87;
constexpr std::int32_t kMotionSlotB = 86;
// Where PrepareResourceTables takes its rows and its three further words from.
constexpr CGameDatabase::ETable kRowTable = CGameDatabase::kTable32;
constexpr CGameDatabase::ETable kExtraWordTable = CGameDatabase::kTable2;
constexpr std::uint32_t kExtraWordOffset = 16;
// Lowest base value on the hardest difficulty: a level row with 800 is raised to 1000, one with
// 1200 stays as it is.
constexpr std::uint16_t kLevelBaseFloor = 1000;
constexpr std::uint8_t kHardestDifficulty = 3;
constexpr std::uint8_t kArenaMode = 2;
// The arena's rules that an arena battle passes to the battle setup builder.
constexpr std::uint32_t kArenaRuleWords = 4;
constexpr std::uint32_t kArenaSideValues = 3;
// The online flag with which the guest builds its own parameters and its online value B is 1.
constexpr std::uint32_t kOnlineFlagOwnParams = 0x100;
// The recommended level of a stage row (its byte at +94).
constexpr std::size_t kRecommendedLevelByte = 6;

// The host's record: scenario below 64, map below 499, stage-file index at most 32, view layout 0 to 3,
// characters below 206, or 255 (no character) or 999.
constexpr std::uint32_t kScenarioCount = 64;
constexpr std::uint32_t kMapCount = 499;
constexpr std::uint32_t kMaxStageFile = 32;
constexpr std::uint32_t kViewLayoutCount = 4;
constexpr std::uint32_t kCharacterIdCount = 206;
constexpr std::uint32_t kUnsetCharacter = 255;

// Both the sound system's listener and the device's own one are put back, since a battle may have
// moved them.
void ResetListeners() {
    const SSoundListenerVectors& reset = kSoundSystemResetListener;
    CSoundSystem::SetListener(reset.position, reset.front, reset.up);
    // The device's own default listener, every part of it; without a device there is nothing to reset.
    if (CPavoDeviceCore* device = CSoundSystem::GetDeviceCore())
        device->SetListener(&kDefaultPavoListener, kPavoListenerAll);
}

std::uint8_t ScenarioMapByte(std::uint32_t scenario) {
    const CParamDatabase* parameters = GetParamDatabase();
    // A missing database or an unknown scenario gives 0, which StartGameSession then uses as map 0
    // and stage file 0.
    if (parameters == nullptr || scenario >= parameters->file12861Table1.size()) return 0;
    return parameters->file12861Table1[scenario][0];
}

// Words 2 to 10 and the characters of an offline arena battle, from the battle section's arena rules.
void TakeArenaSettings(const CBattleProgress& battle, CGameSessionParam& param) {
    // The rules land in consecutive words from kStageFile on, so this depends on the order of the
    // word constants in CGameSessionParam.
    for (std::uint32_t i = 0; i < kArenaRuleWords; ++i) {
        param.words[CGameSessionParam::kStageFile + i] = battle.GetArenaRuleWord(i);
    }
    for (std::uint32_t i = 0; i < kArenaSideValues; ++i) {
        param.words[CGameSessionParam::kOnlineValueA + i] = battle.GetArenaSideValue(i);
    }
    // The saved member count is capped at the number of character words, so a larger one cannot
    // write past them.
    const std::uint32_t members =
        std::min<std::uint32_t>(battle.GetArenaMemberCount(), CGameSessionParam::kCharacterCount);
    for (std::uint32_t i = 0; i < members; ++i) {
        const std::uint16_t id = battle.GetArenaMemberRow(i);
        // An empty member keeps the value that Reset gave its word; later members are not moved up
        // into the gap.
        if (id != CGameSessionParam::kNoCharacter) param.words[CGameSessionParam::kFirstCharacter + i] = id;
    }
    // Here the resume word carries an arena rule for the setup builder; StartGameSession
    // overwrites it with the real resume flag afterwards.
    param.words[CGameSessionParam::kResume] = battle.GetArenaRuleByte();
    param.words[CGameSessionParam::kExtraValue] = battle.GetArenaValue();
}

}  // namespace

// The comparisons are unsigned, so a negative number sent as a word counts as huge and fails. With
// these limits stage file 32 passes and 33 does not; character 205 passes, 206 does not, while 255
// and 999 do.
bool IsHostSessionParamInRange(const std::uint32_t* words) {
    if (words[CGameSessionParam::kScenario] >= kScenarioCount ||
        words[CGameSessionParam::kMap] >= kMapCount || words[CGameSessionParam::kStageFile] > kMaxStageFile ||
        words[CGameSessionParam::kViewLayout] >= kViewLayoutCount) {
        return false;
    }
    for (int i = 0; i < CGameSessionParam::kCharacterCount; ++i) {
        const std::uint32_t id = words[CGameSessionParam::kFirstCharacter + i];
        if (id >= kCharacterIdCount && id != kUnsetCharacter && id != CGameSessionParam::kNoCharacter)
            return false;
    }
    return true;
}

int StartGameSession() {
    CProgressRecord* record = GetProgressRecord();
    // Only a battle the player chose to resume resumes, once; the snapshot stays held until a save replaces
    // it or the selection check drops it.
    const bool resume =
        record != nullptr && record->TakeResumeRequest() != 0 && record->snapshot.holdsSnapshot != 0;
    // The old session is released before the check for a missing record, so that early return
    // leaves no session running either.
    ReleaseUiResourceSets(kAllUiResourceSets);
    CGameSystemManager* manager = GetGameSystemManager();
    if (manager != nullptr) manager->ReleaseSession();
    if (CVoiceLineTable* voices = GetVoiceLineTable()) voices->ClearRequests();
    if (record == nullptr) return 1;

    CBattleProgress& battle = record->battle;
    // A resumed battle takes its section back from the held snapshot; the new battle's reset then leaves it.
    if (resume) battle.RestoreFromSaveImage();
    CLoadProgress& progress = GetLoadProgress();
    if (!progress.IsActive()) {
        // The step is zeroed before the active flag is raised, so the new load does not start out
        // with the step of the last one.
        progress.step.store(0);
        progress.SetFlags(CLoadProgress::kFlagActive);
        progress.screen.Begin((battle.progressFlags & kFlagBattlePicture) == 0 ? 1 : 0);
    }

    // Null offline, so the later tests of this pointer also mean "online play with a session". The
    // shared seed goes into the global generator state here, before the branch below reads that
    // state back.
    COnlineSession* online = IsOnlinePlay() ? GetOnlineSession() : nullptr;
    if (online != nullptr) RandomState.store(online->sharedSeed);

    const SBattleSetupArea& setup = record->setup;
    const std::uint32_t onlineFlags = record->OnlineFlags();
    CGameSessionParam param;
    param.Reset();
    // A guest takes the host's parameters, but only words that its own builder could have produced.
    const bool takeHost = online != nullptr && (onlineFlags & kOnlineFlagOwnParams) == 0 &&
                          setup.gameMode == kArenaMode && IsHostSessionParamInRange(online->hostParams);
    if (takeHost) {
        // The host's words replace the whole record, seed included, so nothing from the local
        // set-up is mixed in.
        std::copy(std::begin(online->hostParams), std::end(online->hostParams), param.words);
        record->SetHostValues(online->hostValues[0], online->hostValues[1], online->hostValues[2] != 0);
    } else {
        param.words[CGameSessionParam::kScenario] = setup.byte37;
        param.words[CGameSessionParam::kMap] = setup.stageEntry;
        // A resumed battle reuses the seed it was started with. A new one takes the generator's
        // current state and saves it in the battle section, where a later resume finds it.
        if (resume) {
            param.words[CGameSessionParam::kSeed] = battle.GetSavedSeed();
        } else {
            param.words[CGameSessionParam::kSeed] = RandomState.load();
            battle.SetSavedSeed(param.words[CGameSessionParam::kSeed]);
        }
        if (setup.gameMode == kArenaMode) TakeArenaSettings(battle, param);
    }
    // Online, the shared seed overrides whichever seed was chosen above, even the saved one of a
    // resumed battle.
    if (online != nullptr) param.words[CGameSessionParam::kSeed] = online->sharedSeed;

    // The builder gets the words as they stand here; the assignments further down change them for
    // the manager's session, so creating it later would feed it different values.
    CreateBattleSetupBuilder(param);
    battle.ResetForNewBattle();
    if (CBattleMission* mission = GetBattleMission()) mission->carriedOverWord = 0;
    // The flag is written in both cases, so one left over from an earlier resumed battle does not
    // mark a new one.
    if (resume) {
        battle.progressFlags |= kProgressFlagResumed;
    } else {
        battle.progressFlags &= ~kProgressFlagResumed;
    }

    // The scenario the builder settled on, as the battle section now holds it.
    const std::uint8_t scenario = battle.setup.byte37;
    const std::uint8_t mapByte = ScenarioMapByte(scenario);
    // The online values need the set-up's online byte at 1 and online messaging on.
    const bool onlineValues = setup.bonusSwitch == 1 && (onlineFlags & SOnlineFlags::kOffline) == 0;
    param.words[CGameSessionParam::kScenario] = scenario;
    // The session's map is the scenario table's byte, not the stage entry that the builder was
    // given.
    param.words[CGameSessionParam::kMap] = mapByte;
    // Map bytes from 32 up fall back to stage file 0: 31 stays 31, 32 becomes 0.
    param.words[CGameSessionParam::kStageFile] = mapByte < kMaxStageFile ? mapByte : 0;
    param.words[CGameSessionParam::kStageSubIndex] = 0;
    param.words[CGameSessionParam::kViewLayout] = (battle.progressFlags & kProgressFlagTwoViews) != 0 ? 2 : 0;
    param.words[CGameSessionParam::kTwoPlayer] =
        (battle.progressFlags & kProgressFlagSecondPlayer) != 0 ? 1 : 0;
    param.words[CGameSessionParam::kOnlineValueA] = onlineValues ? 1 : 0;
    param.words[CGameSessionParam::kOnlineValueB] =
        onlineValues && (onlineFlags & kOnlineFlagOwnParams) != 0 ? 1 : 0;
    param.words[CGameSessionParam::kLoadStepFlags] = CGameSessionParam::kBattleLoadSteps;
    param.words[CGameSessionParam::kResume] = resume ? 1 : 0;
    if (manager != nullptr) manager->BeginSession(param);
    return 1;
}

// The words are copied, so the caller's record may be a local. The load-step word is kept a second
// time as sessionFlags.
void CGameSystemManager::BeginSession(const CGameSessionParam& param) {
    std::copy(param.words, param.words + kSessionWords, sessionParams);
    sessionFlags = param.words[CGameSessionParam::kLoadStepFlags];
    sessionActive = 1;
    // Zeroing the frame also clears the table pointers and level values of the last session; the
    // two-player flag is set only afterwards because this would erase it.
    std::memset(&sessionFrame, 0, sizeof(sessionFrame));
    if (param.words[CGameSessionParam::kTwoPlayer] != 0)
        sessionFrame.head.flags |= SSessionFrameBlock::kFlagTwoPlayers;
}

// Runs before a new session and again from Shutdown, so it has to cope with parts that were never
// created or are already gone. Objects made by Start, such as the draw manager and the resource
// pools, are emptied here but stay alive for the next session.
void CGameSystemManager::ReleaseSession() {
    // Loads must come to rest first: one still running could write into memory that the steps
    // below give back.
    channels.WaitChannelsIdle();
    ReleaseContentReader();
    if (CBackReadMgr* reads = GetBackReadMgr()) {
        reads->WaitIdle(true);
    }
    // The load progress's flags and loading window, and the help bar unless state 24 keeps it.
    GetLoadProgress().Reset();
    ReleaseLoadingPicture();
    const CProgressRecord* progress = GetProgressRecord();
    // StartGameSession restores or resets the battle section only after this call, so the flag is
    // read before the new battle rewrites it.
    if (progress != nullptr && (progress->battle.progressFlags & kFlagBattlePicture) != 0)
        ReleaseBattlePicture();
    DestroyBattleHud();

    ReleaseStageEnvironment();
    FreeStageSubObject();
    ReleaseStageCameraZones();
    if (CStageManager* stage = GetStageManager()) stage->Release();

    CSeManager& sounds = GetSeManager();
    sounds.stageBankIndex = CSeManager::kNoStage;
    sounds.UnloadBank(CSeManager::kStageBank);
    sounds.UnloadBank(CSeManager::kSecondStageBank);
    sounds.StopAmbient(CSeManager::kAmbientStopFadeMs);
    ResetListeners();
    sounds.UnloadBattleBanks();

    ReleaseBattleRoster();
    DestroyBattleMission();
    ReleaseBattleSetupBuilder();
    FreeBattleManager();

    if (CModelDrawManager* drawManager = GetModelDrawManager()) {
        // The passes are emptied while the pooled models still exist; the pools are released
        // further down.
        drawManager->ResetAllDrawPasses();
        drawManager->ResetOverlayDrawPasses();
    }
    FreeModelDisplayScene();
    // The sequence lives on the battle's pool, which does not outlast the battle.
    ReleaseBattleIntroSequence();
    ReleaseMenuHudState();
    FreeUiTwoViewRecord();

    for (CSessionCameraSet& cameras : playerCameras) cameras.Reset();
    for (CPlayerViewController& view : playerViews) view.Release();
    if (CEffectManager* effects = GetEffectManager()) {
        // Effects are freed only after the display lists have finished with them.
        effects->WaitForDisplayLists();
        effects->ReleaseBattleEffects();
        effects->ReleaseRequestedEffects();
    }

    if (stageCameraTable != nullptr) {
        // Each camera set is unbound before the table is freed, so none keeps a pointer into the
        // returned block. The views' preset pointers below follow the same rule.
        for (CSessionCameraSet& cameras : playerCameras) cameras.BindStageCameraTable(nullptr);
        GetPool(1)->Free(stageCameraTable);
        stageCameraTable = nullptr;
        stageCameraTableSize = 0;
    }
    if (stageTable != nullptr) {
        for (CPlayerViewController& view : playerViews) view.presetTable = nullptr;
        GetPool(1)->Free(stageTable);
        stageTable = nullptr;
        stageTableSize = 0;
    }

    if (modelPairPool != nullptr) modelPairPool->ReleaseAll();
    if (texturePool != nullptr) texturePool->ReleaseAll();
    if (modelPool != nullptr) modelPool->ReleaseAll();
    if (motionPool != nullptr) motionPool->ReleaseAll();
    if (characterPool != nullptr) characterPool->ReleaseAll();
    if (CCharacterMaterialSetup* materials = GetCharacterMaterialSetup()) materials->ReleaseStageTextures();

    // Only these two are cleared; sessionParams and sessionFrame keep their contents until the
    // next BeginSession overwrites them.
    sessionActive = 0;
    sessionFlags = 0;
}

// Publishes pointers into the pools' slots and copies of database words in the frame head. The
// pools keep ownership, so the pointers hold only while the slots stay loaded, and a slot not
// loaded yet gives null: run this after the loads.
void CGameSystemManager::PrepareResourceTables() {
    SSessionFrameBlock::SHead& head = sessionFrame.head;
    head.unitRecordSize = kUnitRecordSize;
    head.unitValue = kUnitValue;
    std::fill(std::begin(head.cleared), std::end(head.cleared), 0);

    if (motionPool == nullptr)
        motionPool = CMotionResourcePool::Create(GetPool(1), GetPool(8), &loaderContext);
    const SMotionSlot* slotA = motionPool != nullptr ? motionPool->GetSlot(kMotionSlotA) : nullptr;
    const SMotionSlot* slotB = motionPool != nullptr ? motionPool->GetSlot(kMotionSlotB) : nullptr;
    const bool loadedA = slotA != nullptr && slotA->IsLoaded();
    const bool loadedB = slotB != nullptr && slotB->IsLoaded();
    // Pointer and count change together, so a slot that is not loaded reads as null with 0
    // entries.
    head.motion87 = loadedA ? slotA->entries : nullptr;
    head.motion87Count = loadedA ? slotA->motionCount : 0;
    head.motion86 = loadedB ? slotB->entries : nullptr;
    head.motion86Count = loadedB ? slotB->motionCount : 0;

    if (characterPool == nullptr) {
        characterPool = CCharacterResourcePool::Create(GetPool(1), GetPool(8), &loaderContext);
    }
    const SCharacterSlot* shared =
        characterPool != nullptr ? characterPool->GetSlot(CCharacterResourcePool::kSharedSlot) : nullptr;
    head.sharedActions = nullptr;
    head.sharedActionsFirst = 0;
    if (shared != nullptr && shared->IsLoaded() && shared->actionTable != nullptr) {
        // The published pointer skips the image's header, whose first word is kept separately in
        // sharedActionsFirst. The copy by memcpy needs no alignment of the image.
        head.sharedActions = shared->actionTable + SDatabaseHeaderLayout::kBytes;
        std::memcpy(&head.sharedActionsFirst, shared->actionTable, sizeof(head.sharedActionsFirst));
    }

    // Only what the images hold: a row or word past an image's block stays as it was.
    CGameDatabase* tables = GetGameDatabase();
    zuno::IMemoryAllocator* tableAllocator = tables != nullptr ? tables->tableAllocator : nullptr;
    // The size comes from the allocator that holds the image, not from the file's own words;
    // without an image or allocator it is 0 and nothing is copied.
    const auto blockBytes = [&](const std::uint8_t* image) -> std::size_t {
        return image != nullptr && tableAllocator != nullptr ? std::max(tableAllocator->BlockSize(image), 0)
                                                             : 0;
    };
    if (const std::uint8_t* rows = tables != nullptr ? tables->GetTable(kRowTable) : nullptr) {
        constexpr std::size_t kRowBytes = sizeof(head.tableRows[0]);
        std::uint32_t count = 0;
        std::memcpy(&count, rows, sizeof(count));
        const std::size_t available = blockBytes(rows);
        // Three limits apply: the rows the frame has room for, the image's own count and the
        // block's real size. With a count of 10 but a block holding only three rows, rows 0 to 2
        // are copied and the loop breaks at row 3.
        for (std::uint32_t row = 0; row < SSessionFrameBlock::kTableRows && row < count; ++row) {
            const std::size_t at = SDatabaseHeaderLayout::kBytes + row * kRowBytes;
            if (at + kRowBytes > available) break;
            std::memcpy(head.tableRows[row], rows + at, kRowBytes);
        }
    }
    if (const std::uint8_t* words = tables != nullptr ? tables->GetTable(kExtraWordTable) : nullptr) {
        if (kExtraWordOffset + sizeof(head.extraWords) <= blockBytes(words)) {
            std::memcpy(head.extraWords, words + kExtraWordOffset, sizeof(head.extraWords));
        }
    }
}

void CGameSystemManager::LoadLevelParams() {
    SSessionLevelParams& level = sessionFrame.head.level;
    const CProgressRecord* progress = GetProgressRecord();
    const CParamDatabase* parameters = GetParamDatabase();
    if (progress == nullptr || parameters == nullptr) return;
    const CBattleProgress& battle = progress->battle;
    // An index into four values per difficulty: a corrupt save must not reach past them.
    const std::uint8_t difficulty = std::min(battle.difficulty, kHardestDifficulty);
    // The saved value is stored unclamped; only the index is limited, so a saved 5 is kept as 5
    // but reads the values at index 3.
    level.difficulty = battle.difficulty;

    // Levels count from 1 and rows from 0: level 12 reads row 11. Other game modes and stage
    // entries past the battle rows stay at row 0.
    std::int32_t row = 0;
    if (battle.setup.gameMode == 0 || battle.setup.gameMode == 1) {
        if (battle.setup.stageEntry < CParamDatabase::kBattleRowCount) {
            row = parameters->battleRows[battle.setup.stageEntry].bytes88[kRecommendedLevelByte] - 1;
        }
    } else if (battle.setup.gameMode == kArenaMode) {
        row = battle.GetArenaLevel() - 1;
    }
    const std::int32_t lastRow = static_cast<std::int32_t>(std::size(parameters->battleLevelRows)) - 1;
    // The clamp catches level 0, which gives row -1 and so reads row 0, and levels past the table,
    // which read the last row.
    const BattleLevelRow& levelRow = parameters->battleLevelRows[std::clamp(row, 0, lastRow)];

    level.baseValue = levelRow.baseValue;
    if (difficulty == kHardestDifficulty && level.baseValue < kLevelBaseFloor)
        level.baseValue = kLevelBaseFloor;
    level.valueA = levelRow.a[difficulty];
    std::copy(std::begin(levelRow.bcde[difficulty]), std::end(levelRow.bcde[difficulty]), level.groupB);
    level.valueF = levelRow.f[difficulty];
    std::copy(std::begin(levelRow.ghik[difficulty]), std::end(levelRow.ghik[difficulty]), level.groupG);
}

bool CSessionLoadService::BeginSession(const CGameSessionParam& param) {
    CGameSystemManager* manager = GetGameSystemManager();
    if (manager == nullptr) return false;
    manager->BeginSession(param);
    return true;
}

int CSessionLoadService::RunLoadSteps(int list, int direct) {
    // The leading colons pick the global function; without them the method would call itself
    // forever.
    return ::RunLoadSteps(list, direct);
}
