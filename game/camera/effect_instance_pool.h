// Running battle effects: a fixed-size instance binds one effect of a resource slot and decides, frame by
// frame, where it is (on a bone, on a followed matrix, in screen space), whether it still runs and how it
// fades. Instances live in eight lists created once; a spawn takes the free head of a list.
#pragma once

#include <cstdint>

#include "engine/scene/model_attachment.h"
#include "math/math_types.h"

namespace zuno {
class CCamera;
class CEffectObject;
class CEffectSystem;
class IMemoryAllocator;
}  // namespace zuno

class CEffectInstance;
class CEffectInstanceList;
class CEffectInstancePool;
class CEffectResourceSlot;
struct SEffectTableRow;

// The placement attachment of an instance: answers with the one matrix it follows (the identity when it
// follows none).
class CEffectBoneAttachment : public zuno::IModelAttachment {
public:
    void GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    void GetInverseMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    void MultiplyMatrix(std::uint32_t index, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override;
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t index) override;

    zuno::S_MATRIX44* matrix = nullptr;
};

// A model an instance drives in place of an effect (flag 8).
class IEffectDrivenModel {
public:
    virtual ~IEffectDrivenModel() = default;
    virtual void SetOpacity(float opacity) = 0;
    // Every word of the model's matrix but its opacity word.
    virtual void SetMatrixKeepingOpacity(const zuno::S_MATRIX44& matrix) = 0;
};

class CEffectInstance {
public:
    static constexpr std::uint32_t kFlagLive = 0x1;
    static constexpr std::uint32_t kFlagFading = 0x2;
    static constexpr std::uint32_t kFlagOwnsCopy = 0x4;
    static constexpr std::uint32_t kFlagDrivesModel = 0x8;
    static constexpr std::uint32_t kFlagStopRequested = 0x20;
    static constexpr std::uint32_t kFlagFollowsBone = 0x40;
    static constexpr std::uint32_t kFlagFollowsTransform = 0x80;
    static constexpr std::uint32_t kFlagEndless = 0x100;
    static constexpr std::uint32_t kFlagKeep = 0x200;
    static constexpr std::uint32_t kFlagBake = 0x400;
    static constexpr std::uint32_t kFlagHoldAtFadeEnd = 0x800;
    static constexpr std::uint32_t kFlagHeld = 0x1000;
    static constexpr std::uint32_t kFlagScreenSpace = 0x2000;
    static constexpr std::uint32_t kFlagStartPending = 0x4000;
    static constexpr std::uint32_t kFlagOneShot = 0x8000;
    static constexpr std::uint32_t kFlagFirstScreenOnly = 0x10000;
    static constexpr std::uint32_t kFlagSecondScreenOnly = 0x20000;
    static constexpr std::uint32_t kFlagStepped = 0x40000;
    static constexpr std::uint32_t kFlagAdded = 0x80000;
    static constexpr std::uint32_t kFlagEndedKept = 0x100000;
    static constexpr std::uint32_t kFlagRereadPlacement = 0x400000;
    static constexpr std::uint32_t kFlagPositionOnly = 0x800000;
    static constexpr std::uint32_t kFlagSplitLayersOnly = 0x1000000;
    static constexpr std::uint32_t kFlagOtherLayersOnly = 0x2000000;
    static constexpr std::uint32_t kFlagRestartPending = 0x4000000;
    static constexpr std::uint32_t kFlagPlacementChanged = 0x8000000;
    static constexpr std::uint32_t kFlagGrowsWhileFading = 0x20000000;
    static constexpr std::uint32_t kFlagOffScreenPointer = 0x40000000;
    static constexpr std::uint32_t kFlagSecondAttachment = 0x80000000;

    static constexpr std::uint16_t kNoSlot = 7;
    // A 60-frame second: fades are given in frames.
    static constexpr float kFramesPerSecond = 60.0f;

    using Behaviour = void (*)(CEffectInstance* instance, float step);

    bool IsLive() const { return (flags & kFlagLive) != 0; }

    // Empty record: no slot, no effect, identity matrices.
    void Init();
    // Binds the slot's effect at the column without a reference; the effect or null.
    zuno::CEffectObject* BindShared(std::int32_t column, const CEffectResourceSlot* slot,
                                    std::uint16_t slotIndex);
    // Binds a started copy of the slot's effect made with the allocator; the copy or null.
    zuno::CEffectObject* BindClone(std::int32_t column, const CEffectResourceSlot* slot,
                                   std::uint16_t slotIndex, zuno::IMemoryAllocator* allocator);
    // Returns the instance to the free part of its list and clears it.
    void Reset();

    // Live and not kept: returned at the next list update.
    void RequestStop();
    // Live with an effect: its emitters stop and it ends once its particles are gone; else a stop request.
    void Stop();
    // Live only: fades out over the frames.
    void SetFadeTime(float frames);
    // Fades out over the frames and holds at the end instead of stopping.
    void FadeOutAndHold(float frames);

    // Live only: the local matrix, after the table row's local transform.
    void SetWorldMatrix(const zuno::S_MATRIX44& matrix);
    // Follows a copy of the matrix.
    void SetTransform(const zuno::S_MATRIX44& matrix, bool restart);
    // Follows the caller's matrix, which must outlive the instance's use of it.
    void SetTransformSource(zuno::S_MATRIX44* matrix, bool restart);
    // Follows a bone of the source.
    void AttachToBone(std::int32_t bone, zuno::IModelAttachment* source, bool restart);
    // Re-reads the placement after the bone source changed.
    void RefreshAttachment();
    // Places the instance in screen space: the UI matrix's translation is a pixel position (null: identity).
    void SetScreenPlacement(const zuno::S_MATRIX44* uiMatrix);
    // Places the instance at screen pixel (0, 0) in screen space.
    void SetScreenOrigin();
    // The per-frame placement behaviour of kind 0 to 4 (game/camera/effect_behaviour.cpp).
    void SetBehaviour(std::uint8_t kind);
    // Bakes the placement into the containers once.
    void ApplyWorldToComponents();
    // The table row's emitter parameters (game/camera/effect_table.cpp).
    void ApplyTableParams();
    // The matrix as local matrix and into every container.
    void SetEffectMatrices(const zuno::S_MATRIX44& matrix);

    // One frame: placement, restart, start, pre-roll, end test, one-shot, fade, behaviour.
    void Update(float step);

    CEffectInstance* previous = nullptr;
    CEffectInstance* next = nullptr;
    CEffectInstanceList* owner = nullptr;
    zuno::IMemoryAllocator* copyAllocator = nullptr;
    zuno::CEffectObject* effect = nullptr;
    zuno::IModelAttachment* boneSource = nullptr;
    CEffectBoneAttachment attachment;
    IEffectDrivenModel* model = nullptr;
    zuno::S_MATRIX44 placementMatrix = {};
    zuno::S_MATRIX44 localMatrix = {};
    zuno::S_MATRIX44* transformSource = nullptr;
    float preRoll = 0.0f;
    const SEffectTableRow* tableRow = nullptr;
    std::uint16_t slot = kNoSlot;
    std::int16_t column = -1;
    std::int16_t userId = -1;
    std::uint32_t flags = 0;
    // Layers whose mask shares a bit skip the instance.
    std::uint16_t hideBits = 0;
    std::int16_t boneIndex = -1;
    std::int16_t secondBoneIndex = -1;
    float fadeRemaining = 0.0f;
    float fadeRate = 0.0f;
    // Kept for the instance's users; not read here.
    float userScale = 1.0f;
    std::int32_t userWords[2] = {-1, -1};
    Behaviour behaviour = nullptr;
    // In the live part of its list's chain (taken and not yet returned).
    bool inLivePart = false;

private:
    void ClearState();
    void DropEffect();
    void PlaceComponents();
    void UpdateModel(float step);
    void PointOffScreen();
    void PlaceOnScreen();
    // The end of a fade: held with 0x200 or 0x800, else a stop request.
    void EndFade();
};

// One list: its instances form one chain, the live ones first from the active head, the free ones after
// them from the free head.
class CEffectInstanceList {
public:
    // Frees the block, 0 capacity.
    void ReleaseInstances();
    // Takes a block of `count` instances from the allocator and links them; the capacity obtained.
    std::uint32_t Create(std::uint32_t count, zuno::IMemoryAllocator* from);
    // Links the block in array order, nothing live.
    void LinkAll();
    // Unlinks a live instance behind the free head; the instance that followed it.
    CEffectInstance* Remove(CEffectInstance* instance);
    // The free head, now live; null when the list is full.
    CEffectInstance* TakeFree();
    // Every live instance back to the free part (the keep flag cleared first with `dropKeep`).
    void ResetLive(bool dropKeep);

    std::uint32_t capacity = 0;
    std::uint32_t activeCount = 0;
    CEffectInstance* instances = nullptr;
    CEffectInstance* first = nullptr;
    CEffectInstance* activeHead = nullptr;
    CEffectInstance* tail = nullptr;
    CEffectInstance* freeHead = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;
    // The set the list belongs to (its cameras and slots).
    CEffectInstancePool* poolSet = nullptr;
};

// The eight lists and the state of the layer step that walks them.
class CEffectInstancePool {
public:
    static constexpr std::uint32_t kPoolCount = 8;
    static constexpr std::uint32_t kCapacities[kPoolCount] = {512, 8, 8, 128, 128, 16, 32, 16};
    static constexpr std::uint32_t kNoPool = 8;
    static constexpr std::uint32_t kNoLayer = 13;

    // Creates each list with its capacity; false when a block could not be had.
    bool CreateLists();
    // Returns every instance and frees the blocks.
    void ReleaseAll();
    // Returns every instance, kept ones too.
    void StopAll();
    // A free instance of the pool bound to the effect at the column of resource slot `slot`; null when the
    // pool is full or the binding fails.
    CEffectInstance* Spawn(std::int32_t column, std::uint16_t slot, std::uint32_t pool);
    // The resource slot of an index; null for 7 (none) and beyond.
    const CEffectResourceSlot* GetSlot(std::uint16_t slot) const;
    // Steps every live instance of the pool and returns those that stopped.
    void UpdatePool(std::uint32_t pool, float step);
    // Adds the current pool's instances that the current layer shows to the effect system's open display
    // list; the number added.
    std::int32_t CollectLayer(float step, zuno::CEffectSystem* system, std::uint32_t mask);

    // Whether the instance is one of the lists' (a pointer kept past a release of the set is not).
    bool Owns(const CEffectInstance* instance) const;
    // Live instances of a pool.
    std::uint32_t CountLive(std::uint32_t pool) const {
        return pool < kPoolCount ? lists[pool].activeCount : 0;
    }

    zuno::IMemoryAllocator* owner = nullptr;
    // The effect allocator: the lists' blocks and owned effect copies.
    zuno::IMemoryAllocator* allocator = nullptr;
    CEffectInstanceList lists[kPoolCount];
    bool updating = false;
    std::uint32_t currentPool = kNoPool;
    std::uint32_t currentLayer = kNoLayer;

    // Set by the effect manager for its layer steps: the camera whose record the effect system holds, the
    // layer cameras 0 to 2 that screen-space instances use, and whether two players share a split view.
    // Without them, off-screen pointers and screen placement are left as they are.
    zuno::CCamera* currentCamera = nullptr;
    zuno::CCamera* layerCameras[3] = {};
    bool splitView = false;
    // The effect manager's seven resource slots, which instances bind their effects from.
    const CEffectResourceSlot* resourceSlots = nullptr;
    static constexpr std::uint16_t kSlotCount = 7;
};

// Creates the pool set once on the allocator with its eight lists; null on failure.
CEffectInstancePool* CreateEffectInstancePool(zuno::IMemoryAllocator* allocator);
// Returns every instance and frees the pool set; nothing when there is none.
void ReleaseEffectInstancePool();
CEffectInstancePool* GetEffectInstancePool();
