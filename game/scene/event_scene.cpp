/*
 * Loads, plays, skips and unloads one event scene, starting from a request kept in the global
 * EventSceneRequest. BeginLoad reads or queues the files, PollLoad reports when they are in, and
 * Start takes over the stage, lights, sound filter and units, which End and Unload give back. Each
 * frame Update runs the play commands due at the current frame, then Advance runs the advance
 * commands, captions and clock and tells whether the scene goes on. The command streams write back
 * into the scene, as with endFrame and segmentIndex. A quick scene loads just its file and runs
 * its commands without waiting for frames.
 */
#include "game/scene/event_scene.h"

#include <cmath>
#include <cstring>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/background_jobs.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/render/screen_fade_service.h"
#include "game/scene/caption_banner_service.h"
#include "game/scene/scene_character_model.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "game/stage/lighting_preset_format.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/data/resource_pools.h"
#include "game/unit/unit.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "math/byte_reader.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "spine/game_system_manager.h"

namespace {

constexpr std::int32_t kEntryFlagCount = static_cast<std::int32_t>(CProgressRecord::kStoryEntries);
constexpr std::uint8_t kEntryReached = 0x20;
SPlacementMarkerTable g_markers;

constexpr std::uint32_t kRowVariantCount = SEventSceneRowLayout::kVariantCount;
constexpr std::uint32_t kRowCaptionFiles = SEventSceneRowLayout::kCaptionFiles;
constexpr std::uint32_t kRowSegments = SEventSceneRowLayout::kSegments;
constexpr std::uint32_t kRowTextures = SEventSceneRowLayout::kTextures;
constexpr std::uint32_t kRowOrigin = SEventSceneRowLayout::kOrigin;
constexpr std::uint32_t kRowYaw = SEventSceneRowLayout::kYaw;
constexpr std::uint16_t kNone16 = SEventSceneRowLayout::kNoEntry;

constexpr std::uint32_t kScenePool = 11;
constexpr std::uint32_t kCaptionPool = 1;
constexpr std::uint32_t kPairTableHeader = 16;
constexpr std::uint8_t kNoPairScene = 255;
constexpr std::int32_t kMaxPreloadVoices = 128;
constexpr float kFramesPerSecond = 60.0f;
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;
constexpr float kSkipTimer = 100.0f;
// The stage's view mode while a scene plays.
constexpr std::int32_t kSceneStageMode = 2;
// Camera set flags: a skip hands the view back at once (0x18); an ended battle scene returns the camera (8).
constexpr std::uint32_t kCameraSetSkipFlags = 0x18;
constexpr std::uint32_t kCameraSetEndFlag = 0x8;
constexpr std::int32_t kFadeQuadLayer = 14;
// Captions: 28-pixel glyphs wrapped at 1,088 and centred line by line from x 96, the last line's foot at 661.
constexpr std::int32_t kCaptionGlyph = 28;
constexpr std::int32_t kCaptionWidth = 1088;
constexpr std::int32_t kCaptionX = 96;
constexpr std::int32_t kCaptionBottom = 661;
constexpr std::int32_t kCaptionAlign = 3;
// Where the timed light targets lie in the light set: eight vectors of the first half of the record, then
// the same again with another last one.
constexpr std::uint32_t kLightTargetOffsets[CEventScene::kTimedLights] = {0,  16, 28, 44, 56, 72, 84, 100, 156,
                                                                           0,  16, 28, 44, 56, 72, 84, 100, 172};
// The caption-less fade of scenes 94 to 120 is their own.
constexpr std::int32_t kOwnFadeFirst = 94;
constexpr std::int32_t kOwnFadeLast = 120;

// Background job kinds of the load, in the order they are queued.
constexpr std::uint32_t kJobEffects = 13;
constexpr std::uint32_t kJobVoices = 12;
constexpr std::uint32_t kJobTexture = 15;
constexpr std::uint32_t kJobFirstSegment = 16;
constexpr std::uint32_t kJobSoundBank = 14;
constexpr std::uint32_t kJobCharacter = 9;
constexpr std::uint32_t kJobCostumeTexture = 11;
constexpr std::int32_t kAllResourcePhases = 9;
constexpr std::int32_t kNoCostume = -1;

const std::uint8_t* SceneRow(std::int32_t id) {
    if (id < 0 || id > SEventSceneRowLayout::kLastScene) return nullptr;
    const CGameDatabase* database = GetGameDatabase();
    return database != nullptr ? database->GetEventSceneRow(id) : nullptr;
}

std::uint16_t RowU16(const std::uint8_t* row, std::uint32_t at) {
    return zuno::LoadU16(row + at);
}

// Clears the caller's own pointer through the reference, so a second call on it does nothing.
void FreeOn(zuno::IMemoryAllocator* allocator, void*& block) {
    if (block != nullptr && allocator != nullptr) allocator->Free(block);
    block = nullptr;
}

void ClearRequest() {
    EventSceneRequest = SEventSceneRequest{};
}

// The officer's costume: the load argument of the variant row its scene appearance comes from.
std::int32_t OfficerCostume(const COfficer& officer) {
    std::uint8_t costume = 0;
    officer.GetSceneModel(nullptr, &costume, nullptr);
    return costume;
}

void FillAnchor(const COfficer* officer) {
    if (officer == nullptr) return;
    EventSceneRequest.anchorOfficer = officer;
    EventSceneRequest.anchorByte = officer->kind;
    EventSceneRequest.anchorCharacter = officer->characterId;
    EventSceneRequest.anchorCostume = static_cast<std::uint16_t>(OfficerCostume(*officer));
}

// Keys 0 and 1 are the two players' officers and key 2 is the request's anchor. A missing officer
// leaves its key at the struct's default.
SSceneCharacterKeys SceneCharacterKeys() {
    SSceneCharacterKeys keys;
    if (const CBattleRoster* roster = GetBattleRoster(); roster != nullptr) {
        for (std::uint32_t player = 0; player < 2; ++player) {
            const COfficer* officer = roster->GetPlayerOfficer(player);
            if (officer == nullptr) continue;
            keys.character[player] = officer->characterId;
            keys.costume[player] = OfficerCostume(*officer);
        }
    }
    if (EventSceneRequest.anchorOfficer != nullptr) {
        keys.character[2] = EventSceneRequest.anchorCharacter;
        keys.costume[2] = EventSceneRequest.anchorCostume;
    }
    return keys;
}

// The game database keeps no character substitution table (no file holds one), so scene ids stand as the
// row names them; the keys still give their costumes.
std::int32_t ResolveRowCharacter(std::int32_t* id, const std::uint8_t* row) {
    return ResolveSceneCharacter(id, SceneCharacterKeys(), nullptr, 0, EventSceneRequest.kind, row);
}

// The costume a scene row gives character c: its override pairs, then its costumes of characters 0 and 9,
// else `fallback`.
std::int32_t RowCostume(const std::uint8_t* row, std::int32_t c, std::int32_t fallback) {
    using L = SEventSceneRowLayout;
    // The first matching pair wins, and pairs come before the two own fields: a pair (9, 2) gives
    // costume 2 even when the field for character 9 says 1. Each pair is 4 bytes, with the
    // character in the first two.
    for (int p = 0; p < L::kCostumePairCount; ++p) {
        const std::uint8_t* pair = row + L::kCostumePairs + 4 * p;
        if (zuno::LoadU16(pair) == c) return zuno::LoadU16(pair + 2);
    }
    const std::int32_t own0 = zuno::LoadS32(row + L::kCostumeOfCharacter0);
    const std::int32_t own9 = zuno::LoadS32(row + L::kCostumeOfCharacter9);
    if (c == 0 && own0 != kNoCostume) return own0;
    if (c == 9 && own9 != kNoCostume) return own9;
    return fallback;
}

// The row slot's bit of the character mask: 40 slots over 32 bits.
std::uint32_t SlotBit(std::int32_t k) {
    return 1u << (static_cast<std::uint32_t>(k) & 31u);
}

// The first player's view state, whose active light set the scene takes over while it plays.
CSceneEnvironmentController* FirstView() {
    CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr ? system->GetPlayerState(0) : nullptr;
}

// Flags on the first player's camera set, when the battle has one (a remote player's is not ours online).
void FlagFirstPlayerCamera(std::uint32_t bits) {
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    if (director == nullptr || IsOnlinePlay() || !director->HasPlayerCamera(0)) return;
    director->GetPlayerCameraSet(0)->flags |= bits;
}

void SetEffectTimeScale(float scale) {
    if (CEffectManager* effects = GetEffectManager(); effects != nullptr) effects->timeScale = scale;
}

// Used with two pairs of values: timer 100 and scale 0 when a skip is requested, timer -1 and
// scale 1 when the skip or the scene is over.
void SetBattleSkip(float timer, float scale) {
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr) {
        battle->timeScaleTimer = timer;
        battle->timeScale = scale;
    }
}

}  // namespace

// ---- requests ----

void RequestEventScene(std::int32_t id, std::int32_t argument) {
    RecordSeamCall("RequestEventScene");
    // The second officer may have been set before this request, so it is carried over the clear.
    const void* second = EventSceneRequest.secondOfficer;
    ClearRequest();
    EventSceneRequest.secondOfficer = second;
    EventSceneRequest.sceneId = id;
    EventSceneArgument = argument;
    EventSceneRequested = 1;
    if (const CBattleRoster* roster = GetBattleRoster(); roster != nullptr) FillAnchor(roster->GetPlayerOfficer(0));
}

void RequestBattleEventScene(std::int32_t id) {
    // The anchor here is the roster's officer 0, and player 0's officer goes second; an earlier
    // second officer stays only when there is no such officer. EventSceneArgument is left alone,
    // unlike in RequestEventScene.
    const void* second = EventSceneRequest.secondOfficer;
    ClearRequest();
    EventSceneRequest.sceneId = id;
    EventSceneRequest.inBattle = 1;
    EventSceneRequest.secondOfficer = second;
    EventSceneRequested = 1;
    if (const CBattleRoster* roster = GetBattleRoster(); roster != nullptr) {
        FillAnchor(roster->GetOfficer(0));
        if (const COfficer* own = roster->GetPlayerOfficer(0); own != nullptr) EventSceneRequest.secondOfficer = own;
    }
}

std::int32_t RequestRandomEventScene(const std::uint8_t* table, std::uint32_t size, std::int32_t i) {
    // Entry i is two bytes behind a 16-byte header: for i = 3 they are bytes 22 and 23, so size
    // must be at least 24. The 64-bit sum keeps a large i from wrapping.
    if (table == nullptr || i < 0 || kPairTableHeader + 2 * static_cast<std::uint64_t>(i) + 2 > size)
        return SEventSceneRequest::kNoScene;
    const std::uint8_t first = table[kPairTableHeader + 2 * i];
    const std::uint8_t second = table[kPairTableHeader + 2 * i + 1];
    std::int32_t id = first;
    // 255 in the second byte means that the pair has one scene only, and no random step is taken
    // then; otherwise one random bit picks between the two.
    if (second != kNoPairScene && ((StepRandom() >> 16) & 1u) != 0) id = second;
    RequestEventScene(id, 0);
    return id;
}

const std::uint8_t* RequestedEventSceneRow() {
    if (EventSceneRequest.sceneId == SEventSceneRequest::kNoScene) return nullptr;
    return SceneRow(EventSceneRequest.sceneId);
}

// Start places a scene of this kind at the marker nearest the first player's unit, not by the
// origin in its row.
int IsPlayerAnchoredScene() {
    const std::uint8_t* row = RequestedEventSceneRow();
    return row != nullptr && RowU16(row, SEventSceneRowLayout::kKind) == SEventSceneRowLayout::kKindVictory ? 1 : 0;
}

// A skip of this kind of scene starts its fade two updates later than others, see RequestSkip.
int IsClosingScene() {
    const std::uint8_t* row = RequestedEventSceneRow();
    return row != nullptr && RowU16(row, SEventSceneRowLayout::kKind) == SEventSceneRowLayout::kKindClosing ? 1 : 0;
}

int IsEventSceneEnabled() {
    const std::uint8_t* row = RequestedEventSceneRow();
    return row != nullptr && row[SEventSceneRowLayout::kAvailable] != 0 ? 1 : 0;
}

int LoadScenePlacementMarkers() {
    std::uint32_t size = 0;
    zuno::IMemoryAllocator* pool = GetPool(kScenePool);
    void* file = LoadFileById(SPlacementMarkerLayout::kFile, pool, &size);
    if (file == nullptr) return 0;
    const int loaded = ReadPlacementMarkers(static_cast<const std::uint8_t*>(file), size, &g_markers);
    // The file goes as soon as it is read, so the marker table must not point into it.
    FreeOn(pool, file);
    return loaded;
}

const SPlacementMarkerTable& ScenePlacementMarkers() {
    return g_markers;
}

// Hands out a reference so that callers can write the flag. Without a record, or for an entry out
// of range, they get the spare byte, set to 0 again on each such call, so a value written to it is
// not read back later.
std::uint8_t& ProgressEntryFlag(std::int32_t entry) {
    static std::uint8_t spare = 0;
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || entry < 0 || entry >= kEntryFlagCount) {
        spare = 0;
        return spare;
    }
    return record->storyEntryFlags[entry];
}

// Offline the entry counts when the lock is off and bit 0x20 of its flag is set: 0x21 passes, 0x01
// does not. In an online session, until the players are committed, the online entry list decides
// instead, and a nonzero kRunOnlineSecondWord refuses every entry.
int IsProgressEntryEnabled(std::int32_t entry) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || entry < 0 || entry >= kEntryFlagCount) return 0;
    // The entry lock (the save header's byte) leaves no entry played.
    const int local = record->entryLock == 0 && (record->storyEntryFlags[entry] & kEntryReached) != 0 ? 1 : 0;
    if (!IsOnlinePlay() || GetOnlineSession() == nullptr) return local;
    // Once the session's players are committed the local rule holds online too.
    if ((record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) != 0) return local;
    if (record->RunWord(kRunOnlineSecondWord) != 0) return 0;
    return record->onlineEntryList[entry] != 0 ? 1 : 0;
}

// ---- loading ----

CEventScene::~CEventScene() {
    Unload(1);
}

std::int32_t CEventScene::RowKind() const {
    return row != nullptr ? RowU16(row, SEventSceneRowLayout::kKind) : 0;
}

// The request's variant comes in counted from 1 and leaves counted from 0: with 3 variants, 3
// becomes 2. A value outside 1 to count takes the random one, which is 0 or 1 however many there
// are, and 0 when there are fewer than two. Running this twice on one request would shift the
// variant.
void CEventScene::ChooseVariant() {
    const std::int32_t count = RowU16(row, kRowVariantCount);
    std::int32_t variant = 0;
    if (count >= 2) variant = static_cast<std::int32_t>((StepRandom() >> 16) & 1u);
    const std::int32_t wanted = EventSceneRequest.variant;
    if (wanted >= 1 && wanted <= count) variant = wanted - 1;
    EventSceneRequest.variant = variant;
}

int CEventScene::BeginLoad(std::int32_t id) {
    fileAllocator = GetPool(EventSceneArgument != 0 ? kCaptionPool : kScenePool);
    loadedId = id;
    if (loadState != kStateUnloaded) return 0;
    const std::uint8_t* found = SceneRow(id);
    if (found == nullptr) return 0;
    row = found;
    EventSceneRequest.kind = RowKind();
    if (EventSceneRequest.kind == SEventSceneRowLayout::kKindVictory) ChooseVariant();
    motionHalf = 1;
    segmentCounter = 0;
    // PollLoad takes an idle job queue to mean that this load is done, so older jobs must be
    // finished before new ones are queued.
    if (CBackReadMgr* jobs = GetBackReadMgr(); jobs != nullptr && (jobs->IsBusy() || jobs->HasJobs()))
        jobs->WaitIdle(true);
    // Comes before QueueLoadJobs, whose direct path picks the voices to preload from the caption
    // table.
    LoadCaptionTexts();
    std::uint32_t size = 0;
    // A missing file does not stop the load here; Start refuses the scene later.
    sceneFile = static_cast<std::uint8_t*>(LoadFileById(SEventSceneFileLayout::kFileBase + id, fileAllocator, &size));
    sceneFileSize = sceneFile != nullptr ? size : 0;
    quickFile = 0;
    pendingCharacterMask = 0;
    textureRequests = 0;
    textureRequestSlots[0] = textureRequestSlots[1] = -1;
    QueueLoadJobs(id);
    loadState = kStateLoading;
    return 1;
}

// With a background job manager the work is queued and PollLoad watches it; without one the steps
// run directly here before returning.
void CEventScene::QueueLoadJobs(std::int32_t id) {
    // Scene characters and their costume textures are requested by the scene characters' own load.
    const bool background = GetBackReadMgr() != nullptr;
    if (background) {
        SubmitBackgroundJob(kJobEffects, static_cast<std::uint32_t>(id), 0, 0, 0, 0, 0);
        SubmitBackgroundJob(kJobVoices, 0, 0, 0, 0, 0, 0);
    } else {
        RecordSeamCall("LoadSceneEffects");
        std::int32_t voices[kMaxPreloadVoices];
        std::int32_t n = 0;
        // Voice numbers are the caption's text index plus 1, as UpdateCaptions plays them: text 0
        // is voice 1. At most 128 are gathered.
        for (std::int32_t i = 0; i < captionEntryCount && n < kMaxPreloadVoices; ++i)
            voices[n++] = static_cast<std::int32_t>(ReadCaptionEntry(captionTable, i).textIndex) + 1;
        if (n > 0) PreloadVoiceFiles(voices, n, GetPool(kCaptionPool));
        preloadedVoices = n;
    }
    QueueCharacterLoads(background);
    for (std::int32_t t = 0; t < 2; ++t) {
        const std::uint16_t index = RowU16(row, kRowTextures + 2 * t);
        if (index == kNone16) continue;
        if (background) SubmitBackgroundJob(kJobTexture, index, 0, 0, 0, 0, 0);
        else LoadEventTexture(index);
    }
    if (background) {
        SubmitBackgroundJob(kJobFirstSegment, 0, 0, 0, 0, 0, 0);
        SubmitBackgroundJob(kJobSoundBank, static_cast<std::uint32_t>(id), 0, 0, 0, 0, 0);
        return;
    }
    LoadFirstMotionSegment();
    // Scenes from kBankSharedFrom on use one shared bank. The data and header files are spaced two
    // apart, so bank 3 lies at base + 6 in each.
    const std::int32_t s = id < SEventSceneFiles::kBankSharedFrom ? id : SEventSceneFiles::kBankShared;
    CSeManager& sounds = GetSeManager();
    // A resident bank is dropped before its slot is filled again; bank7Kind is set only when the
    // new load succeeds.
    if (sounds.GetBankSlot(CSeManager::kSoundSetBank).loaded != 0) sounds.UnloadBank(CSeManager::kSoundSetBank);
    if (sounds.LoadBank(CSeManager::kSoundSetBank, 69, SEventSceneFiles::kBankDataBase + 2 * s,
                        SEventSceneFiles::kBankHeaderBase + 2 * s, GetPool(kCaptionPool), GetPool(kScenePool)) != 0)
        sounds.bank7Kind = s;
}

// Requests the scene's models that are not resident and marks their row slots for
// ReleaseCharacterLoads. The direct path gathers its requests and runs the load phases once at the
// end; the background path queues one job per model.
void CEventScene::QueueCharacterLoads(bool background) {
    using L = SEventSceneRowLayout;
    CGameSystemManager* system = GetGameSystemManager();
    const CModelResourcePool* models = system != nullptr ? system->modelPool : nullptr;
    const CTextureResourcePool* textures = system != nullptr ? system->texturePool : nullptr;
    if (!background && system != nullptr) system->ResetResourcePools();
    bool requested = false;
    for (std::int32_t k = 0; k < L::kCharacterCount; ++k) {
        std::int32_t c = RowU16(row, L::kCharacters + 2 * static_cast<std::uint32_t>(k));
        if (c == kNone16) continue;
        // May replace c, so it runs before the slot is looked up; its result is the costume used
        // when the row names none.
        const std::int32_t resolved = ResolveRowCharacter(&c, row);
        if (models == nullptr || models->IsSlotLoaded(c) == 0) {
            pendingCharacterMask |= SlotBit(k);
            const std::int32_t costume = RowCostume(row, c, resolved);
            if (background) {
                SubmitBackgroundJob(kJobCharacter, static_cast<std::uint32_t>(c), 0, 0,
                                    static_cast<std::uint32_t>(costume), 0, 0);
            } else if (system != nullptr) {
                system->RequestResourceRow(c, 0, 0, 0xFFFFFFFFu, 0, costume, 0);
                requested = true;
            }
            continue;
        }
        // A resident model may still want the texture of another costume.
        const std::int32_t costume = RowCostume(row, c, kNoCostume);
        if (!background || costume == kNoCostume || system == nullptr) continue;
        const std::int32_t slot = system->ResolveTextureSlot(c, costume);
        if (slot < 0 || (textures != nullptr && textures->IsSlotLoaded(slot) != 0)) continue;
        SubmitBackgroundJob(kJobCostumeTexture, static_cast<std::uint32_t>(slot), 0, 0, 0, 0, 0);
        // Remembered so that ReleaseCharacterLoads can free the texture; there is room for two.
        if (textureRequests < 2) textureRequestSlots[textureRequests++] = slot;
    }
    if (requested) system->LoadResourcePhases(1, kAllResourcePhases);
}

void CEventScene::ReleaseCharacterLoads() {
    using L = SEventSceneRowLayout;
    CGameSystemManager* system = GetGameSystemManager();
    CModelResourcePool* models = system != nullptr ? system->modelPool : nullptr;
    CTextureResourcePool* textures = system != nullptr ? system->texturePool : nullptr;
    // Looks the row up again by loadedId, because InitPlayback may have moved row to the scene now
    // requested.
    const std::uint8_t* loadedRow = SceneRow(loadedId);
    if (loadedId != SEventSceneRequest::kNoScene && loadedRow != nullptr && system != nullptr) {
        for (std::int32_t k = 0; k < L::kCharacterCount; ++k) {
            if ((pendingCharacterMask & SlotBit(k)) == 0) continue;
            std::int32_t c = RowU16(loadedRow, L::kCharacters + 2 * static_cast<std::uint32_t>(k));
            if (c == kNone16) continue;
            const std::int32_t costume = RowCostume(loadedRow, c, ResolveRowCharacter(&c, loadedRow));
            if (models != nullptr) models->ReleaseSlot(c);
            if (textures != nullptr) textures->ReleaseSlot(system->ResolveTextureSlot(c, costume));
        }
    }
    for (std::int32_t i = 0; i < textureRequests && i < 2; ++i)
        if (textures != nullptr && textures->IsSlotLoaded(textureRequestSlots[i]) != 0)
            textures->ReleaseSlot(textureRequestSlots[i]);
}

void CEventScene::LoadEventTexture(std::int32_t index) {
    // Every slot of the scene's texture file table names file 0.
    if (index < 0) index = 0;
    // The index is held to 0 to 4, so 7 becomes 4. A slot below 0 is empty, and the 0 stored at
    // the end marks it as taken.
    if (index > 4) index = 4;
    if (textures[index] >= 0) return;
    RecordSeamCall("CEventScene::LoadEventTexture");
    textures[index] = 0;
}

void CEventScene::LoadFirstMotionSegment() {
    // Does nothing when the buffer is there, so it can be called again. The block comes from
    // fileAllocator, which Unload must still hold to free it.
    if (row == nullptr || segmentBuffers[0] != nullptr) return;
    const std::uint16_t file = RowU16(row, kRowSegments + SEventSceneRowLayout::kSegmentMotionFile);
    if (file == kNone16) return;
    segmentBuffers[0] = LoadFileById(SEventSceneFiles::kMotionFileBase + file, fileAllocator);
}

void CEventScene::LoadCaptionTexts() {
    zuno::IMemoryAllocator* pool = GetPool(kCaptionPool);
    // Set first, so that every early return below leaves printable strings. Without texts no
    // timing tables are loaded, and then no captions or voices start.
    for (const char*& text : captionStrings) text = "";
    if (pool == nullptr) return;
    std::uint32_t size = 0;
    const std::uint32_t file = SCaptionTextLayout::kFiles[GetLanguageIndex()];
    captionTexts = static_cast<std::uint8_t*>(LoadFileById(file, pool, &size));
    if (captionTexts == nullptr) return;
    if (ReadCaptionTexts(captionTexts, size, captionStrings) == 0) return;
    LoadCaptionTables();
}

int CEventScene::LoadCaptionTables() {
    zuno::IMemoryAllocator* pool = GetPool(kCaptionPool);
    for (std::int32_t i = 0; i < kCaptionFiles; ++i) {
        const std::uint16_t value = RowU16(row, kRowCaptionFiles + 2 * i);
        // A row may leave caption files out; a named one that cannot be loaded ends the work with
        // 0 before the caption table is set.
        if (value == SCaptionTimingLayout::kNone) continue;
        std::uint32_t size = 0;
        captionFiles[i] =
            static_cast<std::uint8_t*>(LoadFileById(SCaptionTimingLayout::kFileBase + value, pool, &size));
        if (captionFiles[i] == nullptr) return 0;
        captionFileSizes[i] = size;
    }
    // Playback is driven by file 0 here. With no entries in it, captionTable stays null and
    // UpdateCaptions starts nothing.
    const std::int32_t count = CountCaptionEntries(captionFiles[0], captionFileSizes[0]);
    if (count > 0) {
        captionTable = captionFiles[0];
        captionEntryCount = count;
    }
    return 1;
}

void CEventScene::ReleaseCaptions() {
    zuno::IMemoryAllocator* pool = GetPool(kCaptionPool);
    for (std::int32_t i = 0; i < kCaptionFiles; ++i) {
        void* block = captionFiles[i];
        FreeOn(pool, block);
        captionFiles[i] = nullptr;
        captionFileSizes[i] = 0;
    }
    void* texts = captionTexts;
    FreeOn(pool, texts);
    captionTexts = nullptr;
    captionTable = nullptr;
    captionEntryCount = 0;
    // The strings are reset once the text block is gone, so that none can still point into it.
    for (const char*& text : captionStrings) text = "";
}

int CEventScene::BeginQuickLoad(std::int32_t id) {
    loadedId = id;
    if (loadState != kStateUnloaded) return 0;
    const std::uint8_t* found = SceneRow(id);
    if (found == nullptr) return 0;
    row = found;
    std::uint32_t size = 0;
    sceneFile = static_cast<std::uint8_t*>(
        LoadFileById(SEventSceneFileLayout::kFileBase + id, GetPool(kScenePool), &size));
    sceneFileSize = sceneFile != nullptr ? size : 0;
    // Tells Unload that the file came from kScenePool and not from fileAllocator, and PollLoad
    // that the scene file alone is enough.
    quickFile = 1;
    loadState = kStateLoading;
    return 1;
}

int CEventScene::PollLoad() {
    if (loadState == kStateLoaded) return 1;
    if (loadState != kStateLoading) return 0;
    if (CBackReadMgr* jobs = GetBackReadMgr(); jobs != nullptr) {
        if (jobs->IsBusy()) return 0;
        // Reads the jobs queued are collected here, without waiting for them.
        bool failed = false;
        if (CFileReadManager* reads = GetFileReadManager(); reads != nullptr && !reads->CollectReads(&failed, false))
            return 0;
        if (GetApplication().quit.load() != 0) jobs->Drain();
        if (jobs->IsBusy() || jobs->HasJobs()) return 0;
    }
    loadState = kStateLoaded;
    if (quickFile != 0) return sceneFile != nullptr ? 1 : 0;
    // A full scene must also have its first motion segment; captions, characters and sounds are
    // not tested.
    return sceneFile != nullptr && segmentBuffers[0] != nullptr ? 1 : 0;
}

void CEventScene::Unload(std::int32_t restoreRequest) {
    // The buffers go while fileAllocator is still set; it is cleared last, after the scene file
    // that may also be on it.
    for (void*& buffer : segmentBuffers) FreeOn(fileAllocator, buffer);
    // Must come before the mask and the texture slots are cleared, as it reads both.
    ReleaseCharacterLoads();
    textureRequests = 0;
    textureRequestSlots[0] = textureRequestSlots[1] = -1;
    pendingCharacterMask = 0;
    for (std::int32_t& texture : textures) texture = -1;
    CSeManager& sounds = GetSeManager();
    if (loadedId != SEventSceneRequest::kNoScene) {
        // The library's pause on the bank's instances goes before the bank does.
        sounds.GetRequestPool().ResumeBank7Requests();
        if (sounds.GetBankSlot(CSeManager::kSoundSetBank).loaded != 0) sounds.UnloadBank(CSeManager::kSoundSetBank);
        sounds.bank7Kind = CSeManager::kNoBank7Kind;
    }
    if (preloadedVoices > 0) ReleaseVoicePreload();
    preloadedVoices = 0;
    ReleaseCaptions();
    // A scene unloaded before its end (a reset, a skip out of the state) still lets its banner go.
    if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr) banner->DestroyBanner();
    void* file = sceneFile;
    if (quickFile != 0) FreeOn(GetPool(kScenePool), file);
    else FreeOn(fileAllocator, file);
    sceneFile = nullptr;
    sceneFileSize = 0;
    quickFile = 0;
    sounds.filterOff &= ~1;
    SetEffectTimeScale(1.0f);
    loadState = kStateUnloaded;
    // Back to 0, so that BeginLoad uses kScenePool unless a new request brings an argument.
    EventSceneArgument = 0;
    // With 1 the request is emptied down to the scene id; with another value it stays whole, so a
    // request already made for the next scene survives.
    if (restoreRequest == 1) {
        ClearRequest();
        EventSceneRequest.sceneId = loadedId;
    }
    fileAllocator = nullptr;
}

// The counterpart of BeginQuickLoad. It frees from kScenePool and touches no captions, sounds or
// characters, so a scene loaded by BeginLoad must go through Unload.
void CEventScene::UnloadQuick(std::int32_t clearRequest) {
    void* file = sceneFile;
    FreeOn(GetPool(kScenePool), file);
    sceneFile = nullptr;
    sceneFileSize = 0;
    quickFile = 0;
    loadState = kStateUnloaded;
    if (clearRequest == 1) {
        ClearRequest();
        EventSceneRequest.sceneId = loadedId;
    }
}

// ---- playback ----

void CEventScene::BindStreams() {
    // Stream k is tied to reader k. A section that is missing or fails Parse leaves the reader
    // without commands, and such a stream is not made active. Bind comes after Parse, since it
    // copies the command pointer and count.
    SSceneStreamSpan spans[SEventSceneFileLayout::kStreams];
    LocateSceneStreams(sceneFile, sceneFileSize, spans);
    for (std::int32_t k = 0; k < SEventSceneFileLayout::kStreams; ++k) {
        readers[k].Reset();
        if (spans[k].data != nullptr) {
            readers[k].image = spans[k].data;
            readers[k].imageSize = spans[k].size;
            readers[k].Parse();
        }
        streams[k].Reset();
        streams[k].Bind(&readers[k], this, lightBlock[0]);
    }
}

int CEventScene::Start(void* cameraRecord) {
    EventSceneRequest.startReady = 0;
    sceneId = EventSceneRequest.sceneId;
    // Tested before the stage, sounds or units are touched, so a start refused here leaves nothing
    // to give back.
    if (sceneFile == nullptr) return 0;
    stageCamera = cameraRecord;
    AttachToStage();
    // Every scene sound plays, repeats within a frame included.
    GetSeManager().filterOff |= 1;
    BindStreams();
    std::memset(shown, 0, sizeof(shown));
    InitPlayback();
    playing = 1;
    kind2SkipArmed = 0;
    cameraCut = 0xFFFFFFFFu;
    loadState = kStatePlaying;
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr) battle->HideUnitsForEventScene();
    const std::int32_t kind = RowKind();
    if (row == nullptr) {
        // No row to place by: the scene stands where it stood.
    } else if (kind == 0 || kind == SEventSceneRowLayout::kKindClosing) {
        origin[0] = static_cast<float>(zuno::LoadS32(row + kRowOrigin));
        origin[1] = static_cast<float>(zuno::LoadS32(row + kRowOrigin + 4));
        origin[2] = static_cast<float>(zuno::LoadS32(row + kRowOrigin + 8));
        origin[3] = 1.0f;
        rotation[0] = 0.0f;
        // Whole degrees become radians: 90 gives about 1.571.
        rotation[1] = static_cast<float>(zuno::LoadS32(row + kRowYaw)) * kDegreesToRadians;
        rotation[2] = 0.0f;
        rotation[3] = 1.0f;
    } else if (kind == SEventSceneRowLayout::kKindVictory) {
        const CBattleManager* battle = GetBattleManager();
        const CUnit* unit = battle != nullptr ? battle->playerUnit[0] : nullptr;
        if (unit != nullptr) PlaceSceneNearPosition(unit->position.x, 0.0f, unit->position.z);
    } else {
        return 0;
    }
    std::memcpy(savedOrigin, origin, sizeof(origin));
    std::memcpy(savedRotation, rotation, sizeof(rotation));
    return 1;
}

// Puts the playback fields at their start, then lets the setup pass fill in what the streams know,
// so PrepareStreams must come last.
void CEventScene::InitPlayback() {
    for (CEventCommandStream*& stream : activeStreams) stream = nullptr;
    fadeQuad.Initialize();
    if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr) banner->CreateBanner();
    fadeQuad.target[0] = fadeQuad.target[1] = fadeQuad.target[2] = 0;
    fadeQuad.colour[0] = fadeQuad.colour[1] = fadeQuad.colour[2] = fadeQuad.colour[3] = 0;
    // The requested scene's row takes over if there is one; otherwise the loaded row stays.
    row = RequestedEventSceneRow() != nullptr ? RequestedEventSceneRow() : row;
    phase = kPhaseNormal;
    frame = 0;
    frameDelta = 1;
    time = 0.0f;
    speed = 1.0f;
    rate = 1.0f;
    // Stays at -1 unless a setup command gives the end; CheckContinue then ends the scene as soon
    // as a stream has run out.
    endFrame = -1;
    segmentIndex = 0;
    // Starting at -1 makes the first rate come out as 1: timeNow becomes 0, and (0 + 1) /
    // frameDelta 1 = 1.
    timeNow = timePrevious = -1.0f;
    timeOverride = 0;
    for (std::int32_t& cut : cutFrames) cut = kNoCut;
    captionRemaining = 0.0f;
    captionVisible = 1;
    captionIndex = 0;
    captionText[0] = 0;
    endFadeStarted = 0;
    TakeLightSet();
    if (sceneId != SEventSceneRequest::kNoScene) {
        // Streams without commands stay null and are passed over by the loops that run them.
        for (std::int32_t k = 0; k < SEventSceneFileLayout::kStreams; ++k)
            if (readers[k].commands != nullptr) activeStreams[k] = &streams[k];
    }
    PrepareStreams();
}

void CEventScene::AttachToStage() {
    CStageManager* stage = GetStageManager();
    if (stage == nullptr) return;
    // Saved before the stage enters the scene, since End puts this mode back.
    savedStageMode = stage->viewMode;
    stage->EnterEventScene();
    stage->viewMode = kSceneStageMode;
}

void CEventScene::TakeLightSet() {
    CSceneEnvironmentController* view = FirstView();
    if (view != nullptr) {
        const std::uint8_t* current = view->GetPreset(view->presetIndex);
        if (current == nullptr) current = view->GetPreset(0);
        // Without a light set table the view keeps its own lights rather than a blank copy.
        if (current != nullptr) {
            std::memcpy(lightBlock[0], current, kLightSetBytes);
            std::memcpy(lightBlock[1], current, kLightSetBytes);
            // The view is switched to a copy held in the scene, so changes during play do not
            // reach its preset table. End drops the override if it still points here.
            view->overridePreset = lightBlock[0];
        }
    }
    for (std::int32_t k = 0; k < kTimedLights; ++k) {
        lightTargets[k] = lightBlock[0] + kLightTargetOffsets[k];
        // Each slot starts with the value its target already has, and frame 0 marks it as unused.
        std::memcpy(timedLights[k].value, lightTargets[k], sizeof(timedLights[k].value));
        timedLights[k].frame = 0;
    }
}

void CEventScene::ApplyTimedLightValues() {
    for (std::int32_t k = 0; k < kTimedLights; ++k) {
        STimedLight& slot = timedLights[k];
        // A value is due once the scene is past its frame: one set for 30 is written at frame 31
        // or later, then the slot is free again. Frame 0 cannot serve as a due time.
        if (slot.frame == 0 || slot.frame >= frame || lightTargets[k] == nullptr) continue;
        std::memcpy(lightTargets[k], slot.value, sizeof(slot.value));
        slot.frame = 0;
    }
}

void CEventScene::PrepareStreams() {
    for (CEventCommandStream* stream : activeStreams) {
        if (stream == nullptr) continue;
        // The setup pass rewinds only when it succeeds, so the position is put back here in any
        // case. Frame 0 in both fields makes the commands before the first marker due at once.
        stream->RunSetupPass();
        stream->commandIndex = 0;
        stream->cursor = stream->reader->commands;
        stream->latestFrame = 0;
        stream->nextFrame = 0;
    }
}

// Must run before Advance in a frame: the streams' Play sets the latest frame that their Advance
// works up to.
int CEventScene::Update(float step) {
    fadeQuad.Update(step);
    if (endFadeStarted == 0 && frame >= endFrame - kEndFadeFrames) {
        fadeQuad.timer = -kEndFadeSeconds;
        fadeQuad.duration = -kEndFadeSeconds;
        fadeQuad.target[0] = fadeQuad.target[1] = fadeQuad.target[2] = 0;
        endFadeStarted = 1;
    }
    if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr) banner->UpdateBanner(step);
    UpdateStreams();
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr) battle->UpdateUnitsDuringEventScene(step);
    return 1;
}

// Without a fade service nothing is started, and UpdateStreams then goes straight on from the fade
// phase.
void CEventScene::StartSkipTransition() {
    if (IScreenFadeService* screen = GetScreenFadeService(); screen != nullptr)
        screen->StartFadeLayer(kSkipTransitionSeconds, 1);
}

// A skip moves one phase per call: Arm, Armed, FadeOut, Skipping. Closing scenes begin at Arm and
// others at FadeOut, and FadeOut lasts until the screen effect in slot 0 is over. In a call that
// is not skipping, the streams play the current frame and the effect speed follows scene time.
int CEventScene::UpdateStreams() {
    timeOverride = 0;
    if (phase == kPhaseArm) {
        phase = kPhaseArmed;
    } else if (phase == kPhaseArmed) {
        phase = kPhaseFadeOut;
        StartSkipTransition();
    } else if (phase == kPhaseFadeOut) {
        const IScreenFadeService* screen = GetScreenFadeService();
        if (screen == nullptr || !screen->IsSlotEffectActive(0)) phase = kPhaseSkipping;
    }
    // Not part of the chain above, so the skip runs in the same call that sees the fade end. Play
    // is left out; CheckContinue then finishes the phase with PostSkip.
    if (phase == kPhaseSkipping) {
        loadState = kStateSkipping;
        int all = 1;
        for (CEventCommandStream* stream : activeStreams)
            if (stream != nullptr) all &= stream->Skip();
        loadState = kStatePlaying;
        return 1;
    }
    int all = 1;
    for (CEventCommandStream* stream : activeStreams)
        if (stream != nullptr) all &= stream->Play(frame);
    // Guards the division, and keeps the last rate while the frame stands still.
    if (frameDelta != 0) {
        // timeOverride is cleared at the top of each call, so a timeNow set during Play holds for
        // this call only.
        if (timeOverride == 0) timeNow = static_cast<float>(frame);
        // Two frames with timeNow going from 10 to 12 give 1; a jump to 14 gives 2. Going back two
        // frames also gives 1, as both signs turn. A negative rate reaches the effects as 1.
        rate = (timeNow - timePrevious) / static_cast<float>(frameDelta);
        timePrevious = timeNow;
        SetEffectTimeScale(rate >= 0.0f ? rate : 1.0f);
    }
    return all;
}

// 0 ends the scene. A skip takes two calls: the first runs PostSkip and still answers 1, the next
// flags the camera, resets battle time and answers 0.
int CEventScene::CheckContinue() {
    if (phase == kPhaseSkipping) {
        bool any = false;
        for (CEventCommandStream* stream : activeStreams) {
            if (stream == nullptr) continue;
            stream->PostSkip();
            any = true;
        }
        phase = any ? kPhaseSkipped : kPhaseNormal;
        return 1;
    }
    if (phase == kPhaseSkipped) {
        FlagFirstPlayerCamera(kCameraSetSkipFlags);
        SetBattleSkip(-1.0f, 1.0f);
        return 0;
    }
    int all = 1;
    for (CEventCommandStream* stream : activeStreams)
        if (stream != nullptr) all &= stream->Advance();
    if (all == 1) return 1;
    // A finished stream alone does not end the scene: with endFrame 300 it goes on through frame
    // 300 and stops at 301. While all streams still have commands, endFrame is not looked at.
    return endFrame < frame ? 0 : 1;
}

void CEventScene::UpdateCaptions(float step) {
    if (captionRemaining > 0.0f) {
        captionRemaining -= step;
        if (captionRemaining < 0.0f) captionRemaining = 0.0f;
    }
    if (captionTable != nullptr && captionIndex < captionEntryCount) {
        const SCaptionEntry entry = ReadCaptionEntry(captionTable, static_cast<std::uint32_t>(captionIndex));
        // At most one caption starts in a call, so two due at the same frame start one call apart.
        if (static_cast<std::int64_t>(entry.startFrame) <= frame) {
            CSoundSystem::GetVoiceStreamPlayer().Play(static_cast<std::int32_t>(entry.textIndex) + 1);
            // Frames become seconds, the unit of step: 90 frames are 1.5.
            captionRemaining = static_cast<float>(entry.durationFrames) / kFramesPerSecond;
            const char* text = entry.textIndex < SCaptionTextLayout::kMaxTexts ? captionStrings[entry.textIndex] : "";
            std::strncpy(captionText, text != nullptr ? text : "", sizeof(captionText) - 1);
            captionText[sizeof(captionText) - 1] = 0;
            ++captionIndex;
            // A held caption stays hidden although its voice and timer have started.
            captionVisible = entry.hold == 0 ? 1 : 0;
        }
    }
    if (captionVisible == 0 && captionIndex > 0 && captionTable != nullptr) {
        const SCaptionEntry last = ReadCaptionEntry(captionTable, static_cast<std::uint32_t>(captionIndex - 1));
        // Time since the caption began, as its length less what remains: 90 frames long with 1.0 s
        // left makes 0.5 s, enough for a delay of 30 frames.
        const float shown = static_cast<float>(last.durationFrames) / kFramesPerSecond - captionRemaining;
        if (static_cast<float>(last.delayFrames) / kFramesPerSecond <= shown) captionVisible = 1;
    }
}

int CEventScene::Advance(float step) {
    // Decided on the frame just played, before the clock moves on. When the scene is over, time,
    // frame and frameDelta keep their last values.
    const int c = CheckContinue();
    ApplyTimedLightValues();
    if (step > 0.0f) UpdateCaptions(step);
    if (c == 1) {
        const std::int32_t old = frame;
        time += speed * step;
        // frame is rounded from the running time, so no rounding error adds up: at 0.11 s, 6.6 +
        // 0.5 = 7.1 gives frame 7.
        frame = static_cast<std::int32_t>(time * kFramesPerSecond + 0.5f);
        if (speed <= 0.0f) {
            if (time < 0.0f) time = 0.0f;
            frame = static_cast<std::int32_t>(time * kFramesPerSecond + 0.5f);
            // A rewind never leaves the current motion segment.
            if (segmentIndex > 0 && segmentIndex < kSegments && frame < cutFrames[segmentIndex]) {
                // time is set from the frame as well, or the next step would start from below the
                // cut. A cut at 150 gives 2.5 s.
                frame = cutFrames[segmentIndex];
                time = static_cast<float>(frame) / kFramesPerSecond;
            }
        }
        // Can be 0 for a short step and negative on a rewind; UpdateStreams allows for both.
        frameDelta = frame - old;
    }
    return c;
}

void CEventScene::DrawCaptionText() const {
    const CProgressRecord* record = GetProgressRecord();
    if (captionVisible == 0 || record == nullptr || record->subtitleSetting == 0 || captionRemaining <= 0.0f)
        return;
    CTextStyle style;
    style.applyMask |= CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    style.glyphWidth = style.glyphHeight = kCaptionGlyph;
    char wrapped[kWrapTextLimit];
    // The wrapped copy serves only to count lines; captionText itself is drawn with wrapping on,
    // so the width and glyph size must stay the same in both.
    const std::int32_t lines = CTextContext::WrapText(GetThreadTextContext(), wrapped, captionText, kCaptionWidth, &style);
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.effect = CTextStyle::kEffectOutline4;
    params.colorIndex = 0;
    params.color2Index = 1;
    params.glyphWidth = params.glyphHeight = kCaptionGlyph;
    params.applyMask |= CTextStyle::kApplyEffect | CTextStyle::kApplyColorIndex | CTextStyle::kApplyColor2Index |
                        CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    params.wrap = 1;
    params.align = kCaptionAlign;
    params.maxWidth = kCaptionWidth;
    // The block grows upwards from its foot: two lines start at 661 - 56 = 605.
    DrawText(kCaptionX, kCaptionBottom - kCaptionGlyph * lines, captionText, &params);
}

void CEventScene::DrawCaption() {
    DrawCaptionText();
    if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr) banner->DrawBanner();
    const std::int32_t id = EventSceneRequest.sceneId;
    if ((id >= kOwnFadeFirst && id <= kOwnFadeLast) || fadeQuad.alpha == 0) return;
    const S2DRect rect = {fadeQuad.rect[0], fadeQuad.rect[1], fadeQuad.rect[2], fadeQuad.rect[3]};
    const std::uint32_t colour = static_cast<std::uint32_t>(fadeQuad.alpha) << 24 |
                                 static_cast<std::uint32_t>(fadeQuad.colour[0]) << 16 |
                                 static_cast<std::uint32_t>(fadeQuad.colour[1]) << 8 | fadeQuad.colour[2];
    FillRect2D(rect, &colour, k2DDefaultDepth, kFadeQuadLayer, 0);
}

void CEventScene::RequestSkip() {
    if (phase != kPhaseNormal) return;
    if (RowKind() == SEventSceneRowLayout::kKindClosing) {
        // Arm makes UpdateStreams start the transition two updates later, where other kinds start
        // it at once.
        phase = kPhaseArm;
        kind2SkipArmed = 1;
    } else {
        phase = kPhaseFadeOut;
        StartSkipTransition();
    }
    SetBattleSkip(kSkipTimer, 0.0f);
}

void CEventScene::RequestSkipInBattle() {
    // Goes straight to the fade for every kind, closing scenes included.
    if (phase != kPhaseNormal) return;
    phase = kPhaseFadeOut;
    StartSkipTransition();
    skipFrame = kNoCut;
    SetBattleSkip(kSkipTimer, 0.0f);
}

void CEventScene::ReleaseStreams() {
    // Covers all streams, active or not, and stops the pads as well. Their reader pointers are
    // gone afterwards, so BindStreams is needed before another start.
    for (CEventCommandStream& stream : streams) stream.Release();
}

void CEventScene::End() {
    for (CEventCommandStream*& stream : activeStreams) stream = nullptr;
    if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr) banner->DestroyBanner();
    SetBattleSkip(-1.0f, 1.0f);
    captionRemaining = 0.0f;
    captionVisible = 1;
    captionIndex = 0;
    loadState = kStateEnded;
    if (EventSceneRequest.inBattle != 0) FlagFirstPlayerCamera(kCameraSetEndFlag);
    ReleaseStreams();
    if (CStageManager* stage = GetStageManager(); stage != nullptr) {
        stage->viewMode = savedStageMode;
        stage->LeaveEventScene();
    }
    // The view's own light sets come back.
    if (CSceneEnvironmentController* view = FirstView(); view != nullptr && view->overridePreset == lightBlock[0])
        view->overridePreset = nullptr;
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr) battle->RestoreUnitsAfterEventScene();
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    playing = 0;
}

// Takes over no stage, lights, sounds, camera or units, and runs no setup pass. The streams stand
// at their first command, ready for RunAllCommands.
int CEventScene::StartQuick() {
    EventSceneRequest.startReady = 0;
    sceneId = EventSceneRequest.sceneId;
    BindStreams();
    for (CEventCommandStream*& stream : activeStreams) stream = nullptr;
    phase = kPhaseNormal;
    frame = 0;
    frameDelta = 1;
    endFrame = -1;
    time = 0.0f;
    if (sceneId != SEventSceneRequest::kNoScene) {
        for (std::int32_t k = 0; k < SEventSceneFileLayout::kStreams; ++k)
            if (readers[k].commands != nullptr) activeStreams[k] = &streams[k];
    }
    playing = 1;
    kind2SkipArmed = 0;
    loadState = kStatePlaying;
    return 1;
}

// 1 means that there was nothing to run. A stream stops at its EndScene or at a failing command,
// and the others still run.
int CEventScene::RunAllCommands() {
    int none = 1;
    for (CEventCommandStream* stream : activeStreams) {
        if (stream == nullptr) continue;
        stream->RunImmediatePass();
        none = 0;
    }
    return none;
}

// Gives back only battle time and the streams, as StartQuick took over nothing else.
void CEventScene::EndQuick() {
    SetBattleSkip(-1.0f, 1.0f);
    for (CEventCommandStream*& stream : activeStreams) stream = nullptr;
    loadState = kStateEnded;
    ReleaseStreams();
    playing = 0;
    kind2SkipArmed = 0;
}

void CEventScene::PlaceSceneNearPosition(float x, float y, float z) {
    const CStageManager* stage = GetStageManager();
    std::int32_t group = stage != nullptr ? stage->stageIndex : 0;
    if (group < 0 || group >= static_cast<std::int32_t>(SPlacementMarkerLayout::kGroupSlots)) group = 0;
    // A distance worked out from NaN compares false with everything, which would make the first
    // marker win whatever the others hold.
    if (!std::isfinite(x) || !std::isfinite(z)) x = z = 0.0f;
    const SPlacementMarkerGroup& markers = g_markers.groups[group];
    std::uint32_t best = 0;
    float bestDistance = 0.0f;
    for (std::uint32_t m = 0; m < markers.count; ++m) {
        const SPlacementMarker& marker = markers.markers[m];
        // Adds the three axis distances rather than taking the straight line: from 0, a marker at
        // (3, 0, 4) is 7 away and loses to (6, 0, 0) at 6. On equal distances the earlier marker
        // stays.
        const float distance = std::fabs(static_cast<float>(marker.x) - x) +
                               std::fabs(static_cast<float>(marker.y) - y) +
                               std::fabs(static_cast<float>(marker.z) - z);
        if (m == 0 || distance < bestDistance) {
            best = m;
            bestDistance = distance;
        }
    }
    const SPlacementMarker& chosen = markers.markers[best];
    origin[0] = static_cast<float>(chosen.x);
    origin[1] = static_cast<float>(chosen.y);
    origin[2] = static_cast<float>(chosen.z);
    origin[3] = 1.0f;
    rotation[0] = 0.0f;
    rotation[1] = static_cast<float>(chosen.yaw) * kDegreesToRadians;
    rotation[2] = 0.0f;
    rotation[3] = 1.0f;
}

// ---- the event scene state's steps ----

void CEventScene::StartRequestScene(CStageManager* /*stage*/) {
    // Only notes that the step was called and changes nothing in the scene, as do the steps below
    // it down to PlaceCamera.
    RecordSeamCall("CEventScene::StartRequestScene");
}

void CEventScene::EndRequestScene() {
    RecordSeamCall("CEventScene::EndRequestScene");
}

void CEventScene::BindResources() {
    RecordSeamCall("CEventScene::BindResources");
}

void CEventScene::UnbindResources() {
    RecordSeamCall("CEventScene::UnbindResources");
}

void CEventScene::SetUpReplay() {
    RecordSeamCall("CEventScene::SetUpReplay");
}

void CEventScene::CleanUp() {
    RecordSeamCall("CEventScene::CleanUp");
}

void CEventScene::PlaceCamera() {
    RecordSeamCall("CEventScene::PlaceCamera");
}
