// The display model slots of the model display scene: one presentation character each, a main model with a
// head model (which plays the expressions) and one further attached model, its place on the stage, and the
// small machines of its body motion, its expression and its mouth. The scene steps them once per frame.
// Also the part-mask arithmetic of display models over their part tables.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/camera/unit_model.h"
#include "game/render/display_part_tables.h"
#include "math/math_types.h"

class CSceneViewPass;
struct SBumpArena;
struct SPresentationMotion;

// Model ids at or above this denote no model.
inline constexpr std::int32_t kDisplayModelIdLimit = SDisplayPartTableLayout::kModelIdLimit;

// The 12-byte attachment record of the model in the motion list, else null.
const std::uint8_t* FindMotionRecord(const std::uint8_t* records, std::uint32_t count, std::int32_t modelId);
// The 24-byte model record of the model in the motion list's keyed table, else null.
const std::uint8_t* FindMotionModelRecord(const std::uint8_t* table, std::uint32_t size,
                                          std::int32_t modelId);
// The AND of the two part words of the model's 608-byte record; all parts when the record is not loaded.
std::uint32_t GetModelBasePartMask(std::int32_t modelId);
// (base AND P.variant[variant] AND NOT G.hidden1 AND NOT G.hidden2 OR P.add[a]) AND NOT P.remove[r], with a
// and r the overrides when not negative, else the indexes plus the model record's columns. 0 for a row above
// 2, a model id of 643 or more, a missing table, or a column outside the table's 16 words.
std::uint32_t ComputeModelPartMask(std::int32_t modelId, std::int32_t variant, std::int32_t row,
                                   std::int32_t addIndex, std::int32_t removeIndex, std::int32_t addOverride,
                                   std::int32_t removeOverride, const std::uint8_t* modelRecord);

class CDisplayModelHolder {
public:
    CDisplayModelHolder();
    // Not loaded, no motion, no blend, speed 1, no loop, no parent.
    void Empty();
    // Creates the unit model and takes the part mask; false when already loaded or the model cannot be made.
    bool Load(std::int32_t holderIndex, std::int32_t modelId, std::int32_t textureVariant, CUnitModel* parent,
              std::int32_t parentBone, std::uint32_t partMask, void* owner);
    void Play(float blendTime, const SPresentationMotion* motion, bool loop);
    // Poses and submits the model, then advances its motion; true when the motion reached its end.
    bool Step(std::int32_t holderIndex, float step, CSceneViewPass* viewPass,
              const zuno::S_MATRIX44& slotWorld, SBumpArena* arena, const float* poseParameters,
              float viewDepth);
    void SetPartMask(std::int32_t holderIndex, std::uint32_t mask);
    float Duration() const;

    const std::uint8_t* modelRecord = nullptr;
    CUnitModel model;
    std::int32_t clothStepping = 1;
    std::int32_t poseFlag = 0;
    CUnitModel* parent = nullptr;
    std::int32_t parentBone = -1;
    const SPresentationMotion* motion = nullptr;
    float motionTime = 0.0f;
    float blendElapsed = 0.0f;
    float blendTime = 0.0f;
    float speed = 1.0f;
    std::int32_t loaded = 0;
    std::int32_t loop = 0;
};

class CDisplayModelSlot {
public:
    enum EHolder : std::int32_t { kMain = 0, kHead = 1, kAttached = 2, kHolders = 3 };
    static constexpr std::int32_t kNone = 9;
    static constexpr std::int32_t kMouthNone = 2;
    // Body phases; expression phases use 0 start, 1 loop, 3 end, 4 none.
    static constexpr std::int32_t kPhaseStart = 0;
    static constexpr std::int32_t kPhaseLoop = 1;
    static constexpr std::int32_t kPhaseEnd = 2;
    static constexpr std::int32_t kPhaseNone = 3;
    static constexpr std::int32_t kExpressionEnd = 3;
    static constexpr std::int32_t kExpressionNone = 4;

    // The values after construction.
    CDisplayModelSlot();
    void Construct();
    void Reset(std::int32_t index);
    void ReleaseModels();
    bool IsActive() const { return holders[kMain].loaded != 0; }
    // The world matrix from position + offset and direction + offset with the up vector (0, 1, 0).
    void RebuildWorld();

    zuno::S_MATRIX44 world;
    zuno::S_VECTOR4 position, positionOffset, direction, directionOffset;
    std::int32_t loadState;
    float poseParameters[4];
    CDisplayModelHolder holders[kHolders];
    std::int32_t key;
    std::int32_t index;
    std::int32_t body, expression;
    std::int32_t bodyRequest, expressionRequest;
    std::int32_t mouth, mouthRequest;
    std::int32_t bodyPhase, expressionPhase;
    std::uint32_t drawPriority, pendingDrawPriority;
    std::int32_t lipPermission, pendingLipPermission;
    std::int32_t lit, pendingLit;
    std::int32_t shown, slideActive, slideDirection;
    float slideProgress;
    std::int32_t slidOut, slideOffsetOn;
    float expressionEndSpeed, bodyLoopSpeed;
    float cameraHeight;
    std::int32_t expressionEnabled;
    float litAmount;
    std::int32_t appearing, disappearing, visible;

private:
    // The place and facing the world matrix was last built from: most frames nothing moves.
    zuno::S_VECTOR4 builtPlace = {}, builtFacing = {};
    bool worldBuilt = false;
};
