// Least form: no stage is loaded, restored or drawn; the manager keeps the loaded flag, the view values and
// the stage rows that the stage code gives it.
// The global stage manager and the stage sub-object of a session.
#pragma once

#include <cstdint>

class CAreaGrid;
namespace zuno {
class CDX9Texture;
class IMemoryAllocator;
}  // namespace zuno

// One of the stage's two view objects.
class CStageView {
public:
    void SetValues(std::int32_t a, std::int32_t b, std::int32_t c);

    std::int32_t values[3] = {};
    // A render target of the first tagged pool while one is attached to the view.
    zuno::CDX9Texture* payload = nullptr;
    // Counted by the view's scene; cleared with the state words when the stage sets its scene up.
    std::int32_t drawCounter = 0;
    std::int32_t stateWords[4] = {};
};

class CStageManager {
public:
    // Stage rows: byte 1 the sky, word 1 the water value (0: no water), and from byte 8 one signed byte per
    // stage variant naming an extra set (-1: none).
    static constexpr std::uint32_t kStageRowBytes = 64;
    static constexpr std::uint32_t kExtraSetBytes = 8;
    static constexpr std::uint32_t kVariantCount = kStageRowBytes - kExtraSetBytes;

    // Completes the stage load.
    void FinishLoad();
    // The per-view set-up of a session; 0 on failure.
    int FinishViewSetup();
    // Loads the stage's extra set on the allocator; 0 on failure.
    int LoadExtraSet(zuno::IMemoryAllocator* allocator, std::int32_t stage, std::int32_t set);
    // The stage's part of the snapshot, or null.
    void RestoreFromSnapshot(const std::uint8_t* part);
    // Registers a record of the session frame block or a half of the stage spatial index.
    void RegisterViewRecord(const void* record);
    // Inserts the stage's pass entry of view 0 or 1.
    void SetViewPass(std::int32_t view);
    // The current stage's row (row 0 for stages above 31), or null while no rows are loaded.
    const std::uint8_t* GetCurrentStageRow() const;
    // Releases the stage on session end.
    void ReleaseStage();

    // Set from LoadStage to ReleaseStage, while the stage object with its views exists.
    std::int32_t stageLoaded = 0;
    std::int32_t singleView = 0;
    // kViewFlagSecond while the stage draws a second view.
    static constexpr std::uint32_t kViewFlagSecond = 0x2;
    std::uint32_t viewFlags = 0;
    std::int32_t stageIndex = 0;
    // The stage rows the stage code loads, with their count.
    const std::uint8_t* stageRows = nullptr;
    std::uint32_t stageRowCount = 0;
    CStageView views[2];
    // The loaded stage's area grid, null while none is loaded.
    const CAreaGrid* areaGrid = nullptr;
};

// The load of a stage: {0, pool 8, pool 6, pool 7, map, sub-index, 1}.
struct SStageLoadArgs {
    std::int32_t word0;
    zuno::IMemoryAllocator* stageAllocator;
    zuno::IMemoryAllocator* fileAllocator;
    zuno::IMemoryAllocator* dataAllocator;
    std::int32_t map;
    std::int32_t subIndex;
    std::int32_t word6;
};
// Loads the stage; 0 on failure.
int LoadStage(const SStageLoadArgs& args);

CStageManager& GetStageManager();

// Creates the stage sub-object once on pool 8; 0 on failure.
int CreateStageSubObject(std::int32_t resume);
// Frees it on pool 8; nothing when there is none.
void FreeStageSubObject();
bool HasStageSubObject();
