// The process-wide game-system manager: it creates and keeps the shared rendering, effect, stage and
// loading singletons, loads the game database, owns the resource pools, the session's stage tables, the
// player views and camera sets and the three worker channels, and holds the play sessions (their
// parameters and the session frame block that the channels receive every frame). The sessions themselves
// are in spine/game_session.cpp. Part files: spine/game_system_manager.cpp, game_session.cpp,
// load_steps.cpp, background_job_kinds.cpp and content_package_merge.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/worker_channels.h"
#include "game/battle/close_up_view.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/session_camera_set.h"
#include "game/data/game_database.h"
#include "game/data/resource_pools.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit_action_tuning.h"

namespace zuno {
class CCountedResource;
class IMemoryAllocator;
}
class CGameDatabase;
class CGameSessionParam;
class CBattleParamTable;
class CStageFrameDriver;
struct VariantRow;

// The level parameters of the battle, for the units (LoadLevelParams).
struct SSessionLevelParams {
    std::uint8_t difficulty;
    std::uint16_t baseValue;
    std::uint16_t valueA;
    std::uint16_t groupB[6];
    std::uint16_t valueF;
    std::uint16_t groupG[6];
};

// The 18,704-byte block copied to the worker channels every frame. Its layout belongs to its readers; the
// head holds what the session code fills, the stage registers its query record at byte 1,024, the battle
// frame fills the units' values at byte 2,048, the rest is theirs.
struct SSessionFrameBlock {
    static constexpr int kTableRows = 17;
    static constexpr int kTableRowWords = 8;
    static constexpr int kExtraWords = 3;
    static constexpr std::uint32_t kFlagTwoPlayers = 0x1;
    static constexpr std::size_t kStageRecordOffset = 1024;
    static constexpr std::size_t kUnitValuesOffset = 2048;

    struct SHead {
        std::int32_t unitRecordSize;
        std::int32_t unitValue;
        std::int32_t cleared[3];
        std::uint32_t flags;
        const SMotionEntry* motion87;
        std::int32_t motion87Count;
        const SMotionEntry* motion86;
        std::int32_t motion86Count;
        // Past the table's 16-byte head.
        const std::uint8_t* sharedActions;
        std::uint16_t sharedActionsFirst;
        std::uint32_t tableRows[kTableRows][kTableRowWords];
        std::uint32_t extraWords[kExtraWords];
        SSessionLevelParams level;
    };

    SHead head;
    std::uint8_t stageRecords[kUnitValuesOffset - sizeof(SHead)];
    // Filled by the battle frame before each movement pass.
    SUnitFrameValues units;
    std::uint8_t readers[CWorkerChannels::kFrameBlockSize - kUnitValuesOffset - sizeof(SUnitFrameValues)];
};
static_assert(sizeof(SSessionFrameBlock) == CWorkerChannels::kFrameBlockSize);
static_assert(sizeof(SSessionFrameBlock::SHead) <= SSessionFrameBlock::kStageRecordOffset,
              "the stage registers its record at byte 1,024");
static_assert(offsetof(SSessionFrameBlock, units) == SSessionFrameBlock::kUnitValuesOffset);

class CGameSystemManager {
public:
    static constexpr int kSessionWords = 10;
    static constexpr int kAchievementFlagCount = 40;
    static constexpr int kPlayerCount = 2;
    // Character kinds 0 to 116 can have portrait images.
    static constexpr int kCharacterImageKinds = 117;

    // Start-up in three stages: Start, then LoadDatabase; the argument is not used. 0 when the application
    // is closing before a stage or a stage fails.
    int Initialize(std::int32_t unused);
    // Creates the shared singletons in the game's order; 0 at the first failure (what was made stays), and
    // at once when they already exist.
    int Start();
    // The 22 tables of the game database, the override table, the event-scene tables and the motion mask
    // and content index tables; 1 when all loaded.
    int LoadDatabase();
    // Releases the session and every singleton in the game's order; each only when present.
    void Shutdown();

    // The view of player 0 or 1; view 0 for both while the battle manager's session shares it.
    CSceneEnvironmentController* GetPlayerState(std::int32_t player);

    // Content index table queries: a key (a resource row) installed from a content package, its package
    // index and its entry index in the package (-1 when the key is absent).
    int IsContentKeyInstalled(std::int32_t key) const;
    std::int32_t FindContentPackage(std::int32_t key) const;
    std::int32_t FindContentEntry(std::int32_t key) const;
    // Writes the keys of the package in table order, at most capacity of them; their number.
    int ListContentKeysOfPackage(std::int32_t package, std::int32_t* keys, int capacity) const;

    // Puts the stage table of stage s in place of the session's; *holder receives the session's image
    // (null when nothing was swapped). The two images must hold the same record count.
    void SwapStageTable(std::int32_t stage, std::int32_t subIndex, std::uint8_t** holder);
    // Swaps back with the image in the holder and frees it; the holder is cleared.
    void RestoreStageTable(std::uint8_t** holder);

    // Preloads the voice files of the battle's speakers; 0 without a battle manager or speaker list.
    int PreloadBattleVoices();

    // Merge the installed content packages into the game tables (spine/content_package_merge.cpp).
    int LoadContentPackages(zuno::IMemoryAllocator* allocator);
    int ApplyContentPackage(int packageId, int character, int variantSlot, int variantRow,
                            zuno::IMemoryAllocator* allocator);

    // Sessions (spine/game_session.cpp).
    void BeginSession(const CGameSessionParam& param);
    // Releases everything the session loaded; any time, also twice.
    void ReleaseSession();
    void PrepareResourceTables();
    void LoadLevelParams();

    // Resource pool requests. Empties every request list, points the default loaders at the loader context
    // and refreshes its character-kind table.
    void ResetResourcePools();
    // The texture slot of a resource row and texture variant; -1 for a row the database does not hold.
    std::int32_t ResolveTextureSlot(std::int32_t row, std::int32_t variant) const;
    // The character (16-byte character record) whose resources stand for the character.
    std::int32_t GetBaseResourceRow(std::int32_t character) const;
    // The character's variant row for a selector (a stage); null when it has none.
    const VariantRow* GetVariantRow(std::int32_t character, std::int32_t selector) const;
    // Requests the row's model and texture and, unless noLinks is set, its linked rows and kinds.
    void RequestResourceRow(std::int32_t row, std::uint32_t linkMotionFlags, int noLinks,
                            std::uint32_t modelFlags, int textureBit0, std::int32_t variant, int textureBit8);
    // Requests the rows shared by every battle (628 to 641).
    void RequestSharedRows();
    // Requests the motion set of a character-kind row.
    void RequestMotionSet(std::int32_t kindRow, std::uint32_t flags);
    // 1 when every slot the character needs is loaded.
    int IsCharacterResident(std::int32_t character, std::int32_t variant) const;
    // 1 when the row's flag bit 1 is clear.
    int IsRowUnshared(std::int32_t row) const;

    // ---- load steps (load_steps.cpp) and background jobs (background_job_kinds.cpp) ----
    // Load step 3: creates the battle manager with the session's views and live-unit limit; 0 on failure.
    int SetUpBattleManager();
    // Load step 9: the requests of every battle, the roster's characters and their message blocks.
    void RequestSessionResources();
    // Resource phase 0 to 8, or all of them for a phase above 8; readerFlag opens and closes the content
    // reader. 0 when a phase fails (the reader is then released).
    int LoadResourcePhases(int readerFlag, int phase);
    // Load step 27: the render-pass lists of view 0 and, unless the session has one view, view 1.
    void BuildRenderPasses();
    // Requests what a character joining a running battle needs (job kind 6).
    void RequestCharacter(std::int32_t character, std::int32_t variant, int flag, int formFlag,
                          std::int32_t selector);
    // Requests a character-select row with its effects' packages flagged (job kind 18).
    void RequestCharacterForEffects(std::int32_t row, std::int32_t kind, std::int32_t variant);
    // Releases the row's parts by flag bit: 1 model, 2 texture, 4 motion set and character slot, 8 the
    // battle voice bits of the row's voice indices. Only loaded, unpinned slots are released.
    void ReleaseResourceRow(std::int32_t row, std::int32_t variant, std::int32_t motionSet,
                            std::int32_t characterSlot, std::uint32_t flags);
    // Releases the rows and kinds the row links to; nothing for row 33.
    void ReleaseLinkedRows(std::int32_t row, std::int32_t variant);
    // ---- end of load steps and background jobs ----

    std::int32_t sessionParams[kSessionWords] = {};
    std::uint8_t achievementFlags[kAchievementFlagCount] = {};
    // Set when a playing character goes down in battle.
    std::int32_t downSwitch = 0;
    std::int32_t sessionActive = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
    CPlayerViewController playerViews[kPlayerCount];
    CSessionCameraSet playerCameras[kPlayerCount];
    CWorkerChannels channels;
    CStageFrameDriver* stageFrameDriver = nullptr;
    CGameDatabase* database = nullptr;
    CBattleParamTable* battleParamTable = nullptr;
    CMotionResourcePool* motionPool = nullptr;
    CModelPairPool* modelPairPool = nullptr;
    CModelResourcePool* modelPool = nullptr;
    CTextureResourcePool* texturePool = nullptr;
    CCharacterResourcePool* characterPool = nullptr;
    // Images on pool 1 with their exact byte lengths.
    std::uint8_t* stageTable = nullptr;
    std::uint32_t stageTableSize = 0;
    std::uint8_t* stageCameraTable = nullptr;
    std::uint32_t stageCameraTableSize = 0;
    std::uint8_t* motionMaskTable = nullptr;
    std::uint32_t motionMaskSize = 0;
    // Archive file 3, or entry 0 of the main content package when packages are installed.
    std::uint8_t* contentIndexTable = nullptr;
    std::uint32_t contentIndexSize = 0;
    alignas(16) SSessionFrameBlock sessionFrame = {};
    BattleFrameRecord battleFrame;
    SResourceLoaderContext loaderContext = {};
    std::uint32_t sessionFlags = 0;
    std::int32_t sharedRowMode = 0;
    // The mode the placed-object requests read: under kPlacedObjectVariantMode they take template variant 4.
    std::int32_t modeValue = 0;
    std::int32_t poolResetPending = 0;
    // The configured split-view layout, 0 to 3: one view, side by side, stacked, two quarter views.
    std::int32_t viewLayout = 0;
    // Per character kind, the image pair that the screens showing the character hand in; null: none.
    SCharacterImagePair* characterImages[kCharacterImageKinds] = {};
    // The shared part resource every pickup prop's model is given when the battle spawns it; null: none.
    zuno::CCountedResource* propResource = nullptr;

    // The motion steps the movement pass gives unit models: the normal one, and the one of units with
    // collision priority.
    float normalMotionStep = 0.0f;
    float priorityMotionStep = 0.0f;
    // The screen bursts' tuning: the scale percentage, the scale a burst grows from, how far it springs out
    // from the screen centre, and its grow and life times in frames of 1/60 s.
    struct SBurstTuning {
        float scalePercent = 100.0f;
        float baseScale = 0.3f;
        float pushOut = 40.0f;
        float growFrames = 12.0f;
        float lifeFrames = 45.0f;
    };
    SBurstTuning burstTuning;
    // The close-up views of players 0 and 1, kept for the whole run.
    CCloseUpView closeUpViews[kPlayerCount];
    // Set once a paired move was made with a group of four officers.
    std::uint8_t fullGroupUsed = 0;
    // The state flags; while the hold flag is set the battle holds: no event scene starts, no focus is taken,
    // the views' environments and the sound listener hold still.
    static constexpr std::uint32_t kStateHold = 0x2;
    std::uint32_t stateFlags = 0;
    // The party's experience curve: the level ratios r[0..11], then the curve's total.
    static constexpr std::int32_t kExperienceRatios = 12;
    float experienceCurve[kExperienceRatios + 1] = {};
    // Set when a player cycles the party panel to another partner.
    std::uint8_t partnerChanged = 0;

private:
    // The entry of the key in the content index table, or null.
    const std::uint8_t* FindContentIndexEntry(std::int32_t key) const;
};

// The existing manager, or a new one on the allocator; null when it cannot be made.
CGameSystemManager* CreateGameSystemManager(zuno::IMemoryAllocator* allocator);
// Shuts the manager down and frees it; nothing when there is none.
void ReleaseGameSystemManager();
CGameSystemManager* GetGameSystemManager();

// The row of a character kind (0 to 116) in the game database's table 0, or null.
const std::uint8_t* FindKindRow(std::int32_t kind);
// The kind's motion set; -1 for a kind without a row.
std::int32_t MotionSetOfKind(std::int32_t kind);

// The stage-table file of stage s: 14543 + s up to 24, 14543 + s - 8 for 25 to 58, else 14543.
std::uint32_t GetStageTableFileId(std::int32_t stage);
