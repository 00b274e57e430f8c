/*
 * Creates, feeds and takes down the long-lived objects that battles share: render targets and
 * settings, the database, the resource pools and the tables read from files. Initialize runs Start
 * and then LoadDatabase; a failing step returns 0 and leaves what already exists for Shutdown to
 * release. In between, the request methods turn rows and kinds into slots of the model, texture,
 * motion and character pools, and IsCharacterResident follows the same row links to tell whether
 * those slots have loaded. The stage table can be exchanged in place for another stage's and put
 * back later.
 */
#include "spine/game_system_manager.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/content_index_format.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/game_singleton.h"
#include "math/byte_reader.h"
#include "game/stage/stage_camera_zones.h"
#include "game/stage/lighting_preset_format.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/motion_mask_format.h"
#include "game/data/pool_file_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_tables.h"
#include "game/render/model_draw_manager.h"
#include "game/render/post_effect_controller.h"
#include "game/render/screen_target_pool.h"
#include "draw2d/tagged_pool.h"
#include "game/roster/battle_roster.h"
#include "game/scene/event_scene_tables.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_line_table.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_sub_object.h"
#include "online/online_session.h"
#include "sound/core/pavo_device_core.h"
#include "ui/battle/battle_hud.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/ui_session_resources.h"
#include "ui/ui_system.h"

namespace {

// Null until CreateGameSystemManager sets it, so callers test what GetGameSystemManager returns.
CGameSystemManager* g_manager = nullptr;

// Passes of the render settings.
constexpr std::int32_t kRenderPassCapacity = 400;
// Arguments for GetPool. A block has to go back to the pool it came from, which is why FreeImage
// and LoadImage both use kPoolSingletons.
constexpr int kPoolSingletons = 1;
constexpr int kPoolMission = 5;
constexpr int kPoolFileData = 6;
constexpr int kPoolBattle = 8;
// Stage-table file indexes: stages up to 24 have their own, 25 to 58 share eight fewer, the rest file 0.
constexpr std::int32_t kLastOwnStageFile = 24;
constexpr std::int32_t kLastSharedStageFile = 58;
constexpr std::int32_t kSharedStageFileOffset = 8;

void SwapBytes(std::uint8_t* a, std::uint8_t* b, std::size_t count) {
    std::swap_ranges(a, a + count, b);
}

// The image's record count when its length holds all of its records, else -1.
std::int64_t CountStageRecords(const std::uint8_t* image, std::uint64_t length) {
    if (image == nullptr || length < SDatabaseHeaderLayout::kBytes) return -1;
    // The count is widened to 64 bits, so the product below cannot wrap around and let an
    // oversized count pass the length test.
    const std::uint64_t count = zuno::LoadU32(image);
    if (count * kLightingPresetBytes + SDatabaseHeaderLayout::kBytes > length) return -1;
    return static_cast<std::int64_t>(count);
}

// Exchanges the records and then the headers of two stage-table images of count records.
void ExchangeStageTables(std::uint8_t* a, std::uint8_t* b, std::uint32_t count) {
    // Only the bytes change places; both blocks keep their addresses and owners. The caller must
    // have checked that each image holds count whole records.
    SwapBytes(a + SDatabaseHeaderLayout::kBytes, b + SDatabaseHeaderLayout::kBytes,
              std::size_t{count} * kLightingPresetBytes);
    SwapBytes(a, b, SDatabaseHeaderLayout::kBytes);
}

void ClearRenderPasses(CSceneRenderSettings* settings) {
    for (std::int32_t view = 0; view < CSceneRenderSettings::kViewCount; ++view) {
        settings->ClearPassLists(view);
        settings->ClearSecondPassLists(view);
    }
}

// Takes both members by reference and resets them, so a second call does nothing. Use it only for
// blocks from the singleton pool, as LoadImage returns them.
void FreeImage(std::uint8_t*& image, std::uint32_t& size) {
    if (image != nullptr) GetPool(kPoolSingletons)->Free(image);
    image = nullptr;
    size = 0;
}

// The caller owns the returned block and checks it for null.
std::uint8_t* LoadImage(std::uint32_t fileId, std::uint32_t* size) {
    return static_cast<std::uint8_t*>(LoadFileById(fileId, GetPool(kPoolSingletons), size));
}

// Unloads the pool, clears the manager's pointer, resets the default loader and frees the pool.
template <class Pool>
void DestroyResourcePool(Pool*& managerPointer) {
    // The local copy is needed because the manager's pointer is cleared while the pool still has
    // its loader to reset.
    Pool* pool = managerPointer;
    if (pool == nullptr) return;
    pool->ReleaseAll();
    managerPointer = nullptr;
    pool->ResetDefaultLoader();
    Pool::Destroy();
}

// Of the shared rows, 635 is never requested and 641 only in the first stage of game modes 0 and 1.
constexpr std::int32_t kSkippedSharedRow = 635;
// Rows up to 610 have texture variants, at most six of them.
constexpr std::int32_t kLastVariantRow = 610;
constexpr std::int32_t kTextureVariants = 6;

// Drops what was requested from the pool and hands it the loader context again; a pool that was
// not created is skipped.
template <class Pool>
void ClearPoolRequests(Pool* pool, SResourceLoaderContext* context) {
    if (pool == nullptr) return;
    pool->ClearRequests();
    pool->SetLoaderContext(context);
}

// The battle's stage id and game mode from the progress record's battle section; 0 without a record.
std::uint16_t BattleStageId() {
    // The fallback of 0 is also a valid stage and mode, so without a record RequestSharedRows
    // behaves as in the first stage of mode 0.
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.stageEntry : 0;
}

std::uint8_t BattleGameMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

// Entry rows, characters and stage variants of the parameter database.
constexpr std::uint8_t kOwnResourcesFlag = 0x08;
constexpr std::int32_t kStageVariantEntries = 74;
constexpr std::int32_t kStageVariantColumns = 23;
constexpr std::uint8_t kNoSelector = 255;
// This lies above kVariantRowCount, so the one range check at the end of GetVariantRow also turns
// "no variant" into null.
constexpr std::uint16_t kNoVariant = 0xFFFF;
constexpr std::int32_t kVariantRowCount = 301;

// Character numbers are signed here, so negative ones are refused explicitly before the comparison
// with the table's size.
const SFile12850Row* FindCharacterRecord(const CParamDatabase* params, std::int32_t character) {
    if (params == nullptr || character < 0 ||
        character >= static_cast<std::int32_t>(std::size(params->file12850Table1))) {
        return nullptr;
    }
    return &params->file12850Table1[character];
}

const EntryRow* FindEntryRow(const CParamDatabase* params, std::uint32_t entry) {
    if (params == nullptr || entry >= std::size(params->entryRows)) return nullptr;
    return &params->entryRows[entry];
}

}  // namespace

// Kinds from 117 up have no row. Callers must handle null, as MotionSetOfKind does by returning
// -1.
const std::uint8_t* FindKindRow(std::int32_t kind) {
    constexpr std::int32_t kCharacterKindRows = 117;
    const CGameDatabase* database = GetGameDatabase();
    return database != nullptr && kind < kCharacterKindRows ? database->GetKindRow(kind) : nullptr;
}

// The stored set has 16 bits, so -1 cannot be confused with a real one.
std::int32_t MotionSetOfKind(std::int32_t kind) {
    const std::uint8_t* row = FindKindRow(kind);
    return row != nullptr ? zuno::LoadU16(row + SKindRowLayout::kMotionSet) : -1;
}

// Stage 24 uses index 24 and stage 25 uses 25 - 8 = 17, the same file as stage 17; stage 58 uses
// 50. Stage 59 or a negative one falls back to index 0.
std::uint32_t GetStageTableFileId(std::int32_t stage) {
    std::int32_t index = 0;
    if (stage >= 0 && stage <= kLastOwnStageFile) {
        index = stage;
    } else if (stage > kLastOwnStageFile && stage <= kLastSharedStageFile) {
        index = stage - kSharedStageFileOffset;
    }
    return kLightingPresetFileId + static_cast<std::uint32_t>(index);
}

// ---- start-up ---------------------------------------------------------------------------------------------

int CGameSystemManager::Initialize(std::int32_t /*unused*/) {
    // Asked again between the long steps, so closing the window during start-up ends it at the
    // next step. The caller gets the same 0 as after a failure.
    const auto closing = [] { return GetApplication().quit.load() != 0; };
    if (closing() || Start() == 0) return 0;
    if (closing() || database == nullptr || LoadDatabase() == 0) return 0;
    return closing() ? 0 : 1;
}

// The order follows what each step needs: the material set-up takes the scene of the render
// settings, and the draw manager registers its passes in those settings. A failure returns at once
// without undoing earlier steps, since Shutdown copes with a partial start.
int CGameSystemManager::Start() {
    zuno::IMemoryAllocator* pool1 = GetPool(kPoolSingletons);
    zuno::IMemoryAllocator* pool6 = GetPool(kPoolFileData);
    zuno::IMemoryAllocator* pool8 = GetPool(kPoolBattle);

    // A target pool that still exists belongs to an earlier start that was not shut down; going on
    // would overwrite its pointer.
    if (TagTargetPool != nullptr) return 0;
    TagTargetPool = NewGameObject<CTaggedPool>(pool1, kTagTargetFill, pool1);
    if (TagTargetPool == nullptr) return 0;
    // Pools left empty by a failed target leave their users drawing without off-screen targets.
    TagTargetPool->Create(pool1);
    // This has to come before the next line, which already uses PlainTargetPool.
    if (!CreateTargetPool(pool1)) return 0;
    PlainTargetPool->Create(pool1);
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    zuno::IMemoryAllocator* engineAllocator = system != nullptr ? system->GetAllocator() : nullptr;
    CSceneRenderSettings* settings = CreateSceneRenderSettings(pool1, kRenderPassCapacity, engineAllocator);
    if (settings == nullptr) return 0;
    // Set-up runs only while the settings have no scene yet, so settings that already have one
    // keep it.
    if (settings->scene == nullptr && settings->Setup({kRenderPassCapacity, engineAllocator}) == 0) return 0;
    if (CPostEffectController::Create(pool1) == nullptr) return 0;
    CSceneEnvironmentTable* environment = CreateSceneEnvironmentTable(pool1);
    if (environment == nullptr || environment->Setup(pool6, pool8) == 0) return 0;
    CEffectManager* effects = CreateEffectManager(pool1);
    if (effects == nullptr || effects->Initialize() == 0) return 0;
    CCharacterMaterialSetup* materials = CreateCharacterMaterialSetup(pool1);
    if (materials == nullptr || materials->Setup(settings->scene) == 0) return 0;
    ClearRenderPasses(settings);
    if (channels.CreateChannels() == 0) return 0;
    stageFrameDriver = CreateStageFrameDriver(pool1);
    if (stageFrameDriver == nullptr) return 0;
    // Only the empty database is made here; its contents come from LoadDatabase once Start has
    // succeeded.
    database = CreateGameDatabase(pool1, pool8, pool6);
    if (database == nullptr) return 0;
    battleParamTable = CreateBattleParamTable(GetPool(kPoolMission), GetPool(kPoolMission));
    if (battleParamTable == nullptr) return 0;
    // The five pools are all handed the same loaderContext, a member of this manager, and Shutdown
    // destroys them while the manager still exists.
    motionPool = CMotionResourcePool::Create(pool1, pool8, &loaderContext);
    if (motionPool == nullptr) return 0;
    modelPool = CModelResourcePool::Create(pool1, pool8, &loaderContext);
    if (modelPool == nullptr) return 0;
    texturePool = CTextureResourcePool::Create(pool1, pool8, &loaderContext);
    if (texturePool == nullptr) return 0;
    modelPairPool = CModelPairPool::Create(pool1, pool8, &loaderContext);
    if (modelPairPool == nullptr) return 0;
    characterPool = CCharacterResourcePool::Create(pool1, pool8, &loaderContext);
    if (characterPool == nullptr) return 0;
    // The lists are emptied once more so that the draw manager registers its passes into empty
    // ones.
    ClearRenderPasses(settings);
    CModelDrawManager* drawManager = CreateModelDrawManager(pool1);
    if (drawManager == nullptr) return 0;
    if (drawManager->Setup(pool8) == 0) return 0;
    drawManager->RegisterDrawPasses(settings, 0);
    CCharacterShaderTables* shaderTables = CreateCharacterShaderTables(pool1, pool8);
    if (shaderTables == nullptr || shaderTables->Load(pool8) == 0) return 0;
    if (CreateBackReadMgr(pool1) == nullptr) return 0;
    std::fill(std::begin(achievementFlags), std::end(achievementFlags), std::uint8_t{0});
    for (CCloseUpView& view : closeUpViews)
        if (view.Initialize() == 0) return 0;
    // The last step's result is the result of the whole start.
    return SetUpSharedLayout(pool1);
}

// Calls the database's loaders through a table of member pointers, in the table's order, and stops
// at the first failure. The battle parameters, both event scene tables and the two index images
// follow.
int CGameSystemManager::LoadDatabase() {
    if (database == nullptr) return 0;
    for (const GameDatabaseLoader loader : GameDatabaseLoaderTable) {
        if ((database->*loader)() == 0) return 0;
    }
    if (battleParamTable == nullptr || battleParamTable->Load(kBattleParamTableFileId) == 0) return 0;
    if (LoadEventSceneTables(0) == 0 || LoadEventSceneTables(1) == 0) return 0;
    // Images from an earlier call are freed first, so loading again does not leak them.
    FreeImage(motionMaskTable, motionMaskSize);
    FreeImage(contentIndexTable, contentIndexSize);
    motionMaskTable = LoadImage(kMotionMaskFileId, &motionMaskSize);
    contentIndexTable = LoadImage(kContentIndexFileId, &contentIndexSize);
    // Both images are required. If only one loads, the result is 0 and the other stays with the
    // manager until Shutdown.
    return motionMaskTable != nullptr && contentIndexTable != nullptr ? 1 : 0;
}

// ---- shutdown ---------------------------------------------------------------------------------------------

void CGameSystemManager::Shutdown() {
    // The session goes first, while the pools, channels and database behind it still exist.
    // Several calls below repeat its steps and then find little or nothing left to do.
    ReleaseSession();
    ReleaseBackReadMgr();
    channels.WaitChannelsIdle();
    DestroyBattleHud();
    ReleaseUiResourceSets(kAllUiResourceSets);
    // The release frees the object that the member points to, so the member is cleared right after
    // it, as with the battle parameter table and the stage frame driver.
    ReleaseGameDatabase();
    database = nullptr;
    CBattleParamTable::Destroy();
    battleParamTable = nullptr;
    // The channels are released only after the wait above has let their work finish.
    channels.ReleaseChannels();
    for (CCloseUpView& view : closeUpViews) view.Release();

    ReleaseStageEnvironment();
    FreeStageSubObject();
    ReleaseStageCameraZones();
    if (CStageManager* stage = GetStageManager()) stage->Release();
    CSeManager& sounds = GetSeManager();
    sounds.UnloadBank(CSeManager::kStageBank);
    sounds.StopAmbient(CSeManager::kAmbientStopFadeMs);
    const SSoundListenerVectors& reset = kSoundSystemResetListener;
    CSoundSystem::SetListener(reset.position, reset.front, reset.up);
    if (CPavoDeviceCore* device = CSoundSystem::GetDeviceCore())
        device->SetListener(&kDefaultPavoListener, kPavoListenerAll);
    sounds.UnloadBattleBanks();

    ReleaseBattleRoster();
    DestroyBattleMission();

    ReleaseEffectManager();
    if (CPostEffectController* posts = GetPostEffectController()) posts->Destroy();
    // The driver holds a node of the first tagged pool.
    ReleaseStageFrameDriver();
    stageFrameDriver = nullptr;
    ReleaseTaggedPools();

    FreeBattleManager();
    FreeCharacterShaderTables();
    ReleaseModelDrawManager();
    CCharacterMaterialSetup* materials = GetCharacterMaterialSetup();
    // This only empties the material set-up; the object itself is freed near the end, after the
    // pools are gone.
    if (materials != nullptr) materials->Release();

    for (CSessionCameraSet& cameras : playerCameras) cameras.Reset();
    for (CPlayerViewController& view : playerViews) view.Release();
    // ReleaseSession has normally freed both tables already. The checks repeat its rule: clear the
    // borrowed pointers first, then free the block.
    if (stageCameraTable != nullptr) {
        for (CSessionCameraSet& cameras : playerCameras) cameras.BindStageCameraTable(nullptr);
        FreeImage(stageCameraTable, stageCameraTableSize);
    }
    if (stageTable != nullptr) {
        for (CPlayerViewController& view : playerViews) view.presetTable = nullptr;
        FreeImage(stageTable, stageTableSize);
    }

    // The pools go after the draw manager and the materials, which work with the resources they
    // hold.
    DestroyResourcePool(modelPairPool);
    DestroyResourcePool(texturePool);
    DestroyResourcePool(modelPool);
    DestroyResourcePool(motionPool);
    DestroyResourcePool(characterPool);

    ReleaseLoadingPicture();
    ReleaseShared2DBatchSet();

    // The game leaves these to the release of their pools; freeing them lets a later start in the same
    // process (tests, a reset) find none.
    ReleaseCharacterMaterialSetup();
    ReleaseSceneEnvironmentTable();
    ReleaseSceneRenderSettings();
    FreeImage(motionMaskTable, motionMaskSize);
    FreeImage(contentIndexTable, contentIndexSize);
}

// ---- queries ----------------------------------------------------------------------------------------------

CSceneEnvironmentController* CGameSystemManager::GetPlayerState(std::int32_t player) {
    const CBattleManager* battle = GetBattleManager();
    const COnlineSession* online = GetOnlineSession();
    // With one shared view, or in online play, both players are given the first view, whatever
    // number is asked for.
    if (battle != nullptr && (battle->modeWord == CBattleManager::kSharedViewMode ||
                              (online != nullptr && online->onlinePlay != 0))) {
        return &playerViews[0];
    }
    // Numbers other than 1 mean the first view too, so the index cannot leave the array.
    return &playerViews[player == 1 ? 1 : 0];
}

// Searches from the start, so of two entries with the same key the first one wins. The result
// points into contentIndexTable and is valid only until that image is freed or loaded again.
const std::uint8_t* CGameSystemManager::FindContentIndexEntry(std::int32_t key) const {
    if (contentIndexTable == nullptr || contentIndexSize < SDatabaseHeaderLayout::kBytes) return nullptr;
    // Only the entries that the image really holds.
    const std::uint32_t room =
        (contentIndexSize - SDatabaseHeaderLayout::kBytes) / SContentIndexEntryLayout::kBytes;
    // The image's own count is limited by its length: with a count of 5 but room for two entries,
    // only two are searched.
    const std::uint32_t count = std::min(zuno::LoadU32(contentIndexTable), room);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry =
            contentIndexTable + SDatabaseHeaderLayout::kBytes + i * SContentIndexEntryLayout::kBytes;
        if (static_cast<std::int32_t>(zuno::LoadU32(entry + SContentIndexEntryLayout::kKey)) == key)
            return entry;
    }
    return nullptr;
}

// An entry whose package word reads as -1 counts as not installed, just like a key without an
// entry.
int CGameSystemManager::IsContentKeyInstalled(std::int32_t key) const {
    return FindContentPackage(key) >= 0 ? 1 : 0;
}

// The stored word is read as signed, so -1 can mean no table, no entry for the key, or an entry
// that itself holds -1.
std::int32_t CGameSystemManager::FindContentPackage(std::int32_t key) const {
    const std::uint8_t* entry = FindContentIndexEntry(key);
    return entry != nullptr
               ? static_cast<std::int32_t>(zuno::LoadU32(entry + SContentIndexEntryLayout::kPackage))
               : -1;
}

std::int32_t CGameSystemManager::FindContentEntry(std::int32_t key) const {
    const std::uint8_t* entry = FindContentIndexEntry(key);
    return entry != nullptr
               ? static_cast<std::int32_t>(zuno::LoadU32(entry + SContentIndexEntryLayout::kEntry))
               : -1;
}

// Writes matching keys in table order and returns how many it wrote. The scan ends when the
// caller's array is full, so a result equal to capacity may leave further keys unlisted.
int CGameSystemManager::ListContentKeysOfPackage(std::int32_t package, std::int32_t* keys,
                                                 int capacity) const {
    if (contentIndexTable == nullptr || contentIndexSize < SDatabaseHeaderLayout::kBytes || keys == nullptr)
        return 0;
    const std::uint32_t room =
        (contentIndexSize - SDatabaseHeaderLayout::kBytes) / SContentIndexEntryLayout::kBytes;
    const std::uint32_t count = std::min(zuno::LoadU32(contentIndexTable), room);
    int found = 0;
    for (std::uint32_t i = 0; i < count && found < capacity; ++i) {
        const std::uint8_t* entry =
            contentIndexTable + SDatabaseHeaderLayout::kBytes + i * SContentIndexEntryLayout::kBytes;
        if (static_cast<std::int32_t>(zuno::LoadU32(entry + SContentIndexEntryLayout::kPackage)) == package) {
            keys[found++] = static_cast<std::int32_t>(zuno::LoadU32(entry + SContentIndexEntryLayout::kKey));
        }
    }
    return found;
}

// ---- stage-table swap -------------------------------------------------------------------------------------

void CGameSystemManager::SwapStageTable(std::int32_t stage, std::int32_t /*subIndex*/,
                                        std::uint8_t** holder) {
    // Without a stage table the holder is not touched. Otherwise it is null unless the exchange
    // succeeds, and then it owns the loaded block, which now contains the original records until
    // RestoreStageTable takes them back.
    if (stageTable == nullptr || holder == nullptr) return;
    *holder = nullptr;
    std::uint32_t size = 0;
    std::uint8_t* image = LoadImage(GetStageTableFileId(stage), &size);
    if (image == nullptr) return;
    // Records are exchanged in place, so both images must hold the manager's count whole.
    const std::int64_t count = CountStageRecords(stageTable, stageTableSize);
    // Both counts must be equal: if the manager's table has 40 records and the loaded one 38, the
    // loaded one is freed and nothing changes.
    if (count < 0 || CountStageRecords(image, size) != count) {
        GetPool(kPoolSingletons)->Free(image);
        return;
    }
    // Exchanging the contents rather than the pointers keeps the address of stageTable, so views
    // that already refer to it see the new records.
    ExchangeStageTables(stageTable, image, static_cast<std::uint32_t>(count));
    *holder = image;
}

// Undoes SwapStageTable. A second exchange brings the original records back into stageTable, and
// the block that is then freed holds the other stage's. Clearing the holder makes a repeated call
// do nothing.
void CGameSystemManager::RestoreStageTable(std::uint8_t** holder) {
    if (stageTable == nullptr || holder == nullptr || *holder == nullptr) return;
    std::uint8_t* image = *holder;
    const std::int64_t count = CountStageRecords(stageTable, stageTableSize);
    // The holder's image was checked whole when it was swapped in; its count must still match.
    if (count < 0 || zuno::LoadU32(image) != static_cast<std::uint32_t>(count)) return;
    ExchangeStageTables(stageTable, image, static_cast<std::uint32_t>(count));
    GetPool(kPoolSingletons)->Free(image);
    *holder = nullptr;
}

// ---- resource pool requests -------------------------------------------------------------------------------

void CGameSystemManager::ResetResourcePools() {
    ClearPoolRequests(motionPool, &loaderContext);
    ClearPoolRequests(modelPairPool, &loaderContext);
    ClearPoolRequests(modelPool, &loaderContext);
    ClearPoolRequests(texturePool, &loaderContext);
    ClearPoolRequests(characterPool, &loaderContext);
    // The shared context is refilled here for the loads that follow. The kind table is borrowed
    // from the database and is null while there is none.
    loaderContext.word0 = 0;
    loaderContext.characterKindTable =
        database != nullptr ? database->GetTable(CGameDatabase::kTable0) : nullptr;
}

// Shared rows use a fixed offset and need no database. Other rows read their texture base from the
// character row; a row without data gives -1.
std::int32_t CGameSystemManager::ResolveTextureSlot(std::int32_t row, std::int32_t variant) const {
    if (row >= kFirstSharedRow && row <= kLastSharedRow) return row + kSharedRowTextureOffset;
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (data == nullptr) return -1;
    const auto base = static_cast<std::int32_t>(zuno::LoadU32(data + SCharacterRowLayout::kTextureBase));
    const std::uint16_t variants = zuno::LoadU16(data + SCharacterRowLayout::kVariantCount);
    // With a base of 200 and 3 variants, variant 2 gives 202, while variant 3 or -1 gives plain
    // 200. Rows above 610 use the base whatever the variant.
    if (row <= kLastVariantRow && variant >= 0 && variants > variant) return base + variant;
    return base;
}

// Returns the character whose resources are to be used: itself when it is unknown or flagged as
// having its own, otherwise one of four common ones chosen by the entry row's byte14. A missing
// entry row counts as 0 and gives 5.
std::int32_t CGameSystemManager::GetBaseResourceRow(std::int32_t character) const {
    const CParamDatabase* params = GetParamDatabase();
    const SFile12850Row* record = FindCharacterRecord(params, character);
    if (record == nullptr) return character;
    if ((record->flags & kOwnResourcesFlag) != 0) return character;
    const EntryRow* entry = FindEntryRow(params, record->entryRow);
    switch (entry != nullptr ? entry->byte14 : 0) {
        case 0:
            return 5;
        case 1:
            return 315;
        case 2:
            return 530;
        default:
            return 810;
    }
}

// Finds the variant in one of two ways. A record whose byte2 is 255 reads the stage's column,
// provided its entry row is among the first 74; otherwise byte2 picks one of the entry's own
// variants. Null means that no usable row exists.
const VariantRow* CGameSystemManager::GetVariantRow(std::int32_t character, std::int32_t selector) const {
    const CParamDatabase* params = GetParamDatabase();
    const SFile12850Row* record = FindCharacterRecord(params, character);
    if (record == nullptr) return nullptr;
    const EntryRow* entry = FindEntryRow(params, record->entryRow);
    if (entry == nullptr) return nullptr;
    std::uint32_t variant = kNoVariant;
    if (record->byte2 == kNoSelector && record->entryRow < kStageVariantEntries) {
        // Stages past the last column share it: selector 30 reads column 22, and a negative one
        // reads column 0.
        const std::int32_t column = std::clamp(selector, 0, kStageVariantColumns - 1);
        // Only the low 16 bits count, so a stored -1 becomes 65535 and is refused by the range
        // check below.
        variant = params->stageVariantRows[record->entryRow].columns[column] & 0xFFFF;
    } else {
        // A record with 255 gets here only when its entry row is 74 or higher; it then takes the
        // entry's first variant.
        const std::uint8_t slot = record->byte2 == kNoSelector ? 0 : record->byte2;
        variant = slot < EntryRow::kMaxVariants ? entry->variantIds[slot] : kNoVariant;
    }
    if (variant >= static_cast<std::uint32_t>(kVariantRowCount)) return nullptr;
    return &params->variantRows[variant];
}

// Requests the model and texture of a row, then the same for each linked row and the motion set
// and character slot for each linked kind. Linked rows are requested with noLinks set, so their
// own links are not followed and two rows that link to each other cannot recurse endlessly.
void CGameSystemManager::RequestResourceRow(std::int32_t row, std::uint32_t linkMotionFlags, int noLinks,
                                            std::uint32_t modelFlags, int textureBit0, std::int32_t variant,
                                            int textureBit8) {
    if (modelPool != nullptr) modelPool->Request(row, modelFlags);
    // Variants outside 0 to 5 are requested as 0.
    const std::int32_t textureVariant = variant >= 0 && variant < kTextureVariants ? variant : 0;
    // The row sits in the upper 16 bits and the two switches in bits 8 and 0: row 12 with both set
    // gives 0x000C0101.
    const std::uint32_t textureFlags = (static_cast<std::uint32_t>(row) << 16) |
                                       (textureBit8 != 0 ? 0x100u : 0u) | (textureBit0 != 0 ? 1u : 0u);
    if (texturePool != nullptr) texturePool->Request(ResolveTextureSlot(row, textureVariant), textureFlags);
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (noLinks != 0 || data == nullptr) return;
    for (int i = 0; i < SCharacterRowLayout::kLinkPairCount; ++i) {
        const std::uint8_t* pair = data + SCharacterRowLayout::kLinkPairs + 4 * i;
        const std::uint16_t linked = zuno::LoadU16(pair);
        const std::uint16_t kind = zuno::LoadU16(pair + 2);
        // A pair with both halves empty ends the list. When only one half is empty, the other is
        // still requested.
        if (linked == SCharacterRowLayout::kNoLink && kind == SCharacterRowLayout::kNoLink) return;
        if (linked != SCharacterRowLayout::kNoLink) {
            // The database needs no check of its own here: data was read through it and is not
            // null.
            const std::uint8_t* linkedRow = database->GetCharacterRow(linked);
            const std::uint32_t linkedFlags =
                linkedRow != nullptr ? zuno::LoadU32(linkedRow + SCharacterRowLayout::kFlags) : 0;
            // A linked row follows the caller's variant only when its own flags ask for it;
            // otherwise its variant 0 is requested.
            const bool takesVariant =
                (linkedFlags & (SCharacterRowLayout::kFlagLinkedVariant | SCharacterRowLayout::kFlagShared)) !=
                0;
            RequestResourceRow(linked, 0, 1, 0xFFFFFFFF, textureBit0, takesVariant ? variant : 0,
                               textureBit8);
        }
        if (kind != SCharacterRowLayout::kNoLink) {
            RequestMotionSet(kind, linkMotionFlags);
            if (characterPool != nullptr) characterPool->Request(kind, 0);
        }
    }
}

void CGameSystemManager::RequestSharedRows() {
    const std::uint8_t mode = BattleGameMode();
    const bool lastRow = (mode == 0 || mode == 1) && BattleStageId() == 0;
    for (std::int32_t row = kFirstSharedRow; row <= kLastSharedRow; ++row) {
        // One row in the range is always left out, and the last one depends on the battle that the
        // progress record describes, so that record must be set before this runs.
        if (row == kSkippedSharedRow || (row == kLastSharedRow && !lastRow)) continue;
        if (modelPool != nullptr) modelPool->Request(row, 0);
        if (texturePool != nullptr)
            texturePool->Request(ResolveTextureSlot(row, 0), static_cast<std::uint32_t>(row) << 16);
    }
}

void CGameSystemManager::RequestMotionSet(std::int32_t kindRow, std::uint32_t flags) {
    const std::int32_t set = MotionSetOfKind(kindRow);
    // A kind without a row has no motion set, and its request is dropped without notice.
    if (set >= 0 && motionPool != nullptr) motionPool->Request(set, flags);
}

// Answers 1 only when the base character's row, the kind of its entry and the rows and kinds
// linked to it are all loaded. It requests nothing, so it can be asked repeatedly while loads run.
int CGameSystemManager::IsCharacterResident(std::int32_t character, std::int32_t variant) const {
    const std::int32_t base = GetBaseResourceRow(character);
    // The stage id serves as the column selector, so the same character can need different rows on
    // different stages.
    const VariantRow* variantRow = GetVariantRow(base, BattleStageId());
    if (variantRow == nullptr || modelPool == nullptr || texturePool == nullptr || motionPool == nullptr ||
        characterPool == nullptr) {
        return 0;
    }
    // A kind counts only when its character slot and its motion set are both there, matching the
    // pair that RequestResourceRow asks for.
    const auto isKindResident = [&](std::int32_t kind) {
        return characterPool->IsSlotLoaded(kind) != 0 && motionPool->IsSlotLoaded(MotionSetOfKind(kind)) != 0;
    };
    const auto isRowResident = [&](std::int32_t row) {
        return modelPool->IsSlotLoaded(row) != 0 &&
               texturePool->IsSlotLoaded(ResolveTextureSlot(row, variant)) != 0;
    };
    const std::int32_t row = variantRow->value0;
    if (!isRowResident(row)) return 0;
    const CParamDatabase* params = GetParamDatabase();
    const SFile12850Row* record = FindCharacterRecord(params, base);
    const EntryRow* entry = record != nullptr ? FindEntryRow(params, record->entryRow) : nullptr;
    if (entry == nullptr || !isKindResident(entry->value12)) return 0;
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    // Without row data there are no links to follow, so the checks already passed decide.
    if (data == nullptr) return 1;
    for (int i = 0; i < SCharacterRowLayout::kLinkPairCount; ++i) {
        const std::uint8_t* pair = data + SCharacterRowLayout::kLinkPairs + 4 * i;
        const std::uint16_t linked = zuno::LoadU16(pair);
        const std::uint16_t kind = zuno::LoadU16(pair + 2);
        // The list ends at the same empty pair as in RequestResourceRow; leaving the loop here
        // means that everything listed has loaded.
        if (linked == SCharacterRowLayout::kNoLink && kind == SCharacterRowLayout::kNoLink) break;
        if (linked != SCharacterRowLayout::kNoLink && !isRowResident(linked)) return 0;
        if (kind != SCharacterRowLayout::kNoLink && !isKindResident(kind)) return 0;
    }
    return 1;
}

// Returns 0 for a shared row and also for one without data, so 0 alone does not prove that the row
// is shared.
int CGameSystemManager::IsRowUnshared(std::int32_t row) const {
    const std::uint8_t* data = database != nullptr ? database->GetCharacterRow(row) : nullptr;
    if (data == nullptr) return 0;
    return (zuno::LoadU32(data + SCharacterRowLayout::kFlags) & SCharacterRowLayout::kFlagShared) == 0 ? 1 : 0;
}

// ---- voices -----------------------------------------------------------------------------------------------

int CGameSystemManager::PreloadBattleVoices() {
    // Returns 0 only when there is no battle or speaker list; an empty list still gives 1.
    const CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || battle->speakerList == nullptr) return 0;
    const SBattleSpeakerList& list = *battle->speakerList;
    constexpr std::int32_t kMaxVoices = 128;
    std::int32_t ids[kMaxVoices];
    std::int32_t count = 0;
    // The cap keeps the ids inside the local array, so speakers after the first 128 are not
    // preloaded. A null speaker array ends the loop before its first pass.
    for (std::int32_t i = 0; i < list.count && count < kMaxVoices && list.speakers != nullptr; ++i) {
        // The requested id is one above the speaker's third word: a word of 4 asks for 5.
        ids[count++] = list.speakers[i].words[2] + 1;
    }
    PreloadVoiceFiles(ids, count, nullptr);
    return 1;
}

// ---- the one manager --------------------------------------------------------------------------------------

CGameSystemManager* CreateGameSystemManager(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CGameSystemManager, &CGameSystemManager::allocator>(g_manager, allocator);
}

// Shutdown is passed in as a step of the release, because it works on the manager's members and
// needs the object to exist still.
void ReleaseGameSystemManager() {
    ReleaseGameSingleton<CGameSystemManager, &CGameSystemManager::allocator>(
        g_manager, [](CGameSystemManager* manager) { manager->Shutdown(); });
}

CGameSystemManager* GetGameSystemManager() {
    return g_manager;
}
