// The stage object: everything of the loaded stage that is drawn or animated. It owns the render context
// that the scene builder, the materials and the map objects share, the per-view render data of the two
// views, the eight scene coordinators that the scene renderer calls at fixed points of a view's passes, the
// zone cameras and the optional extra model. All of it runs on the main thread; the scene builder reads the
// render context between its kick and the end of its pass, while the main thread leaves it alone.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/camera.h"
#include "engine/scene/scene.h"

namespace zuno {
class CDX9TexContext;
class CDX9Texture;
class CModelData;
class CSceneContext;
class CTerrainDisplayList;
class IMemoryAllocator;
}  // namespace zuno

class CMapObjectTable;
class CFragmentManager;
class CStageJobSystem;
class CStageManager;
class CStageMaterialQueue;
class CStageMaterialSet;
class CStageMotionSet;
class CStageObject;
class CStageModelBlock;
class CStageObjectLists;
class CStageParamTable;
class CStagePool;
class CStageSceneBuilder;
class CStageSkyView;
class CStageTerrain;
class CStageTerrainState;
class CStageViewData;
class StageViewGrid;

// The context the stage object shares with the materials, the map objects and the scene builder. The
// selected view's fields are copies of one view data's entries (CStageViewData::Select).
struct StageRenderContext {
    CStageObject* stageObject = nullptr;
    CStageParamTable* paramTable = nullptr;
    CStageJobSystem* jobSystem = nullptr;
    CStageSceneBuilder* sceneBuilder = nullptr;
    std::uint32_t viewMode = 0;
    float distanceScale = 1.0f;
    float distanceBias = 0.0f;
    std::uint32_t* viewParamBlock = nullptr;
    struct StageViewParams* viewParams = nullptr;
    CStageMotionSet* motionSet = nullptr;
    zuno::S_MATRIX44 viewMatrix = {};
    StageViewGrid* viewGrid = nullptr;
    CStageMaterialSet* materialSet = nullptr;
    CStageObjectLists* objectLists = nullptr;
    CMapObjectTable* mapObjectTable = nullptr;
    CStageMaterialQueue* materialQueue = nullptr;
    zuno::CTerrainDisplayList* terrainList = nullptr;
    CFragmentManager* fragments = nullptr;
    CStagePool* pool = nullptr;
    // The selected view's lent target and its owned target.
    zuno::CDX9Texture* targetWords[2] = {};
    std::int32_t viewIndex = 0;
};

// The light contexts a view draws the stage with; the finishing load step sets the third, fourth and fifth
// from the player descriptors. Each is held with one reference.
struct StageViewParams {
    static constexpr int kContextCount = 5;

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CSceneContext* contexts[kContextCount] = {};
    std::uint32_t words[2] = {};

    // Replaces context `slot` (0..4), taking a reference on the new one before the old one loses its own.
    void SetContext(int slot, zuno::CSceneContext* context);
    void Release();
};

// The render data of one view, built by the finishing load step.
class CStageViewData {
public:
    static constexpr int kParamBlockWords = 22;
    static constexpr std::uint32_t kLightFlag = 0x1;
    static constexpr float kTerrainDetail = 0.6666667f;

    // Material queue capacities for one and for two views: instance list; part list and draw records;
    // render items.
    struct SQueueBudget {
        std::int32_t instances;
        std::int32_t parts;
        std::int32_t renderItems;
    };
    static constexpr SQueueBudget kOneViewBudget = {1920, 7680, 30720};
    static constexpr SQueueBudget kTwoViewBudget = {1024, 4096, 16384};

    // Null (with everything it made released) when any of its records cannot be made.
    static CStageViewData* Create(zuno::IMemoryAllocator* allocator, StageRenderContext* context,
                                  CStageManager* manager, CStageTerrain* terrain, std::int32_t view,
                                  bool twoViews);
    void Destroy();

    // Copies this view's entries into the render context.
    void Select();

    zuno::IMemoryAllocator* allocator = nullptr;
    StageRenderContext* context = nullptr;
    float unitScale = 1.0f;
    zuno::S_MATRIX44 viewMatrix = {};
    std::uint32_t viewMode = 0;
    std::uint32_t words[2] = {};
    std::uint32_t paramBlock[kParamBlockWords] = {};
    StageViewParams params;
    StageViewGrid* grid = nullptr;
    CStageMaterialQueue* materialQueue = nullptr;
    zuno::CTerrainDisplayList* terrainList = nullptr;
    // The target the frame driver lends the view for the frame (not owned), and one the view data releases.
    zuno::CDX9Texture* targetWords[2] = {};
    std::int32_t viewIndex = 0;
    std::uint32_t flags = 0;
};

// One of the stage object's eight scene coordinators: its execute calls one stage object operation.
class CStageCoordinator final : public zuno::ISceneCoordinator {
public:
    using Operation = void (CStageObject::*)(zuno::CScene* scene);

    void Execute(zuno::CScene* scene) override;

    StageRenderContext* context = nullptr;
    Operation operation = nullptr;
};

// The zone camera of one view: the player it follows, the zone it last stood in, and its position.
struct StageZoneCamera {
    static constexpr std::int32_t kNoPlayer = 2;

    std::int32_t player = kNoPlayer;
    std::int32_t zoneType = 0;
    std::int32_t zoneKey = 0;
    std::int32_t enabled = 0;
    zuno::S_VECTOR4 position = {};
    float scale = 1.0f;
};

// What a stage's creation is given.
struct SStageObjectParams {
    zuno::IMemoryAllocator* allocator;
    CStageManager* manager;
    std::int32_t stageIndex;
    // 1 when the stage draws two views.
    std::int32_t twoViews;
};

class CStageObject {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr int kViewCount = 2;
    static constexpr int kCoordinatorCount = 8;
    static constexpr std::int32_t kZoneRequestPriority = 0x82;
    static constexpr std::uint32_t kExtraModelFileBase = 3185;
    static constexpr std::uint32_t kExtraTextureFileBase = 3186;

    // Disable bits: the terrain coordinators, the material coordinators 5 and 7, coordinator 6, coordinator 4.
    static constexpr std::uint8_t kDisableTerrain = 0x1;
    static constexpr std::uint8_t kDisableMaterials = 0x2;
    static constexpr std::uint8_t kDisableSecondPass = 0x4;
    static constexpr std::uint8_t kDisableExtraModel = 0x8;
    // The stage environment's water pass.
    static constexpr std::uint8_t kDisableWater = 0x10;

    // Render pass priorities and the stage-pass flag of list A.
    static constexpr std::int32_t kFirstPassPriority = 32;
    static constexpr std::int32_t kTerrainPriority = 33;
    static constexpr std::int32_t kExtraModelPriority = 35;
    static constexpr std::int32_t kSecondPassPriority = 65;
    static constexpr std::int32_t kShadowPriority = 32;

    // Null when the object itself cannot be allocated; a job system, parameter tables or terrain that
    // cannot be made fail the creation (the object is released first).
    static CStageObject* Create(const SStageObjectParams& params);
    // Stores the scene builder, builds both view data and selects view 0; 0 when a view data cannot be built.
    int Finish(CStageSceneBuilder* builder);
    // Nothing for number -1; else the extra model and its texture; 0 when either file is missing.
    int LoadExtraModel(zuno::IMemoryAllocator* allocator, std::int32_t stage, std::int32_t number);
    void Release();

    // Adds the coordinators to both views' pass lists of the scene render settings.
    void RegisterRenderPasses();

    // Per frame, main thread. 1 when the scene builder took the kick.
    int PreUpdateAndKick(float dt);
    void SubmitViewCamera(std::int32_t view, const zuno::S_CAMERA& camera);
    void SetViewLight(std::int32_t view, const zuno::S_VECTOR4& direction);
    void RunStagePass();

    // Coordinator operations.
    void DrawTerrainToTarget(zuno::CScene* scene);
    void DrawTerrainScene(zuno::CScene* scene);
    void DrawExtraModel(zuno::CScene* scene);
    void DrawFirstMaterialPass(zuno::CScene* scene);
    void DrawSecondMaterialPass(zuno::CScene* scene);
    void SetDepthOnlyStates(zuno::CScene* scene);

    // The view target coordinators draw into: the selected view's lent target, else the current view's.
    zuno::CDX9Texture* GetViewTarget() const;
    // Switches the zone camera requests of one view on or off.
    void SetZoneCameraEnabled(std::int32_t enabled, std::int32_t view);

    zuno::IMemoryAllocator* allocator = nullptr;
    CStageManager* manager = nullptr;
    zuno::CDX9TexContext* stageTexture = nullptr;
    zuno::CDX9TexContext* textureSet = nullptr;
    // The base file's type, node class and material class tables; null when the file has none readable.
    CStageModelBlock* modelBlock = nullptr;
    void* auxiliary[2] = {};
    // The stage's own motion clips; null when the stage has none or they do not read.
    CStageMotionSet* motionSet = nullptr;
    void* references[2] = {};
    StageRenderContext context;
    std::uint32_t viewMask = 1;
    CStageViewData* views[kViewCount] = {};
    CStageCoordinator coordinators[kCoordinatorCount];
    CStageSceneBuilder* sceneBuilder = nullptr;
    CStageTerrain* terrain = nullptr;
    CStageTerrainState* terrainState = nullptr;
    std::uint8_t disableFlags = 0;
    zuno::CModelData* extraModel = nullptr;
    zuno::CDX9TexContext* extraTexture = nullptr;
    CStageSkyView* extraDisplays[kViewCount] = {};
    float frameTime = 0.0f;
    std::int32_t currentView = 0;
    StageZoneCamera zoneCameras[kViewCount];
    // Per map object, whether it took a view entry in this stage pass.
    std::uint8_t* seenBytes = nullptr;
    std::uint32_t seenCount = 0;
    // 0 while an event scene plays in the battle, 1 again once it has ended.
    std::int32_t captionWord = 1;

private:
    CStageObject() = default;
    ~CStageObject() = default;

    int Setup(const SStageObjectParams& params);
    void RunZoneCamera(std::int32_t view);
    void UpdatePointLight();
};

// When a stage exists and its pass is pending: the stage pass, the end of the builder's frame, and the
// pending flag cleared. The render pass calls it at its first stage-pass entry; event scenes and the battle
// driver before their kick.
void RunPendingStagePass();
