// A drawable, animated model as the game sees it: up to 32 parts (pooled engine model objects, part 0 the
// base part) with up to 32 shadow models that follow them, a double-buffered per-frame block that this
// frame's motion jobs write while the passes draw the other half, per-view fades, and the draw and state
// flags that choose its passes. Instances live in the model draw manager's pool. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class CCountedResource;
class CModelData;
class CModelObjectChannel;
class CMotionData2;
class CSceneContext;
class IMemoryAllocator;
class IModelAttachment;
struct S_CLOTH_SET;
struct S_MATERIAL_PARAMETER_SET;
struct S_MODEL_SKELETON;
struct S_SKELETON_BONE;
template <class T>
struct TModelTable;
}  // namespace zuno
class CModelDrawPass;
class CPooledModelObject;
struct SBumpArena;
struct SShadowBox;

// One half of an instance's frame block (192 bytes).
struct SModelFrameHalf {
    // Written by the unit model's pose step; the second is the instance's world matrix.
    zuno::S_MATRIX44 matrices[2];
    // Per view: every part queued for the view is drawn with this colour scale; a is the product of the
    // view's visibility and budget fades.
    zuno::S_VECTOR4 viewColours[2];
    std::uint32_t flags;  // kFrame*
    std::uint32_t visibleParts;
    std::uint32_t shadowModels;
    float viewDistance[2];  // the sort key of the main passes
    float axisDepth[2];     // depth along the view axis: the sort key of the shadow passes
    float sortBias;         // subtracted from the view distance when instances are ordered
};
static_assert(sizeof(SModelFrameHalf) == 192);

// The model's box and the matrix that places it in the world (null: the box is in world space).
struct SModelBounds {
    zuno::S_VECTOR4 min;
    zuno::S_VECTOR4 max;
    const zuno::S_MATRIX44* matrix;
};

// What the motion jobs of this frame work with, refreshed every frame.
struct SModelBoneBinding {
    const zuno::S_MODEL_SKELETON* skeleton;
    const zuno::S_SKELETON_BONE* bones;
    zuno::S_MATRIX44* current;  // the block written this frame
    std::int32_t boneCount;
    std::uint16_t boneTableValues[2];  // the skeleton's bone count and id-map length
    std::uint32_t* boneState;          // the base part's bone-set index
    SModelFrameHalf* jobHalf;
    const void* boneMap;
    zuno::S_MATRIX44* previous;  // the block drawn this frame
};

// The visibility fade and the budget fade of one view.
struct SModelViewFade {
    float visibility;
    float budget;
    float timer;  // seconds; no budget fade starts while it runs
    std::uint8_t visibilityFadingIn;
    std::uint8_t visibilityFadingOut;
    std::uint8_t budgetFadingOut;
    std::uint8_t budgetFadingIn;
};

// What the unit pose job samples (the unit model sets it, idle when it takes the instance): the
// primary and secondary motions with their frames, the primary's blend weight into the kept pose, the
// bone turned towards the turn weight (kNoTurnBone: none), and a value whose zero keeps the sampled root
// height.
struct SInstanceMotion {
    static constexpr std::uint16_t kNoTurnBone = 0xFFFF;

    const zuno::CMotionData2* primary;
    const zuno::CMotionData2* secondary;
    float primaryFrame;
    float secondaryFrame;
    float weight;
    float turnWeight;
    std::uint16_t turnBone;
    float zeroTest;
    // The root track's translation of the last sample, for the unit's root motion.
    zuno::S_VECTOR4 rootTrack;
};

// A part's private copy of its model data's parameter-list table, the table it replaced, and the model data
// that uses it (one reference held while it does).
struct SPartParameterLists {
    zuno::CModelData* modelData;
    zuno::TModelTable<zuno::S_MATERIAL_PARAMETER_SET*>* copy;
    zuno::TModelTable<zuno::S_MATERIAL_PARAMETER_SET*>* original;
};

// Its part files:
//   game/render/model_instance.cpp         the instance, its parts and frame blocks
//   game/render/model_instance_motion.cpp  the motion step, the parts' cloth and material parameters
//   game/camera/unit_pose.cpp              the pose jobs and the per-view classification of a unit's model
//   game/render/draw_sorting.cpp           queueing its parts into the draw passes
class CModelInstance {
public:
    static constexpr std::uint32_t kMaxParts = 32;
    static constexpr float kBudgetFadeSeconds = 2.0f;

    // Frame-block flags; the pairs are per view (view 0, view 1).
    static constexpr std::uint32_t kFrameRemoved = 0x1;  // the owning unit is leaving the battle
    static constexpr std::uint32_t kFrameHidden[2] = {0x4, 0x8};
    static constexpr std::uint32_t kFrameFaded[2] = {0x10, 0x20};
    static constexpr std::uint32_t kFrameShadowless[2] = {0x40, 0x80};
    static constexpr std::uint32_t kFrameBeyondFar[2] = {0x400, 0x800};
    static constexpr std::uint32_t kFrameBudgetFaded[2] = {0x1000, 0x2000};
    static constexpr std::uint32_t kFrameOverlay[2] = {0x4000, 0x40000};  // per player
    static constexpr std::uint32_t kFrameNoSingleShadow = 0x8000;

    // drawFlags.
    static constexpr std::uint32_t kDrawDrawable = 0x1;
    static constexpr std::uint32_t kDrawForcedHidden = 0x2;  // the visibility fade runs down
    static constexpr std::uint32_t kDrawFadeCapable = 0x20;
    static constexpr std::uint32_t kDrawHasCloth = 0x40;
    static constexpr std::uint32_t kDrawLargeBounds = 0x80;
    static constexpr std::uint32_t kDrawClothReset = 0x100;    // this frame: reset the cloth at once
    static constexpr std::uint32_t kDrawClothRestart = 0x200;  // this frame: restart it with the time scale
    static constexpr std::uint32_t kDrawClothRequests = kDrawClothReset | kDrawClothRestart;
    static constexpr std::uint32_t kDrawKeepPose = 0x400;  // copy last frame's matrices before the step
    static constexpr std::uint32_t kDrawShadowCaster = 0x800;
    static constexpr std::uint32_t kDrawMotionStepped = 0x2000;
    static constexpr std::uint32_t kDrawHighlight = 0x4000;  // a prop's, while a player's paired move runs

    // stateFlags. The holder sets the low four from its model: two-pass when its model row names two-pass
    // parts; stage-owned for characters that ask for it (their flag 0x20); may cast shadows when the parts
    // carry a second bone set, which the shadow models are drawn with; three bone sets and more let the motion
    // detail follow the view distance.
    static constexpr std::uint32_t kStateTwoPass = 0x1;
    static constexpr std::uint32_t kStateStageOwned = 0x2;
    static constexpr std::uint32_t kStateMayCastShadow = 0x4;
    static constexpr std::uint32_t kStateThreeBoneSets = 0x8;
    static constexpr std::uint32_t kStateHidden = 0x20;
    static constexpr std::uint32_t kStateProp = 0x40;
    static constexpr std::uint32_t kStatePrivateParameters = 0x80;
    static constexpr std::uint32_t kStateClothQueued = 0x100;
    // A part copies at most this many parameter lists.
    static constexpr std::uint32_t kMaxParameterLists = 12;
    // Shortest and longest motion step, seconds.
    static constexpr float kMinMotionStep = 1.0f / 90.0f;
    static constexpr float kMaxMotionStep = 1.0f / 30.0f;

    // Draw-word bits (of part 0: the whole instance).
    static constexpr std::uint16_t kDrawWordOverride = 0x1;
    static constexpr std::uint16_t kDrawWordTranslucent = 0x2;
    static constexpr std::uint16_t kDrawWordNoMotion = 0x2 | 0x4;

    CModelInstance() { Clear(); }
    // The parity pointer points into the instance itself.
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;

    // Everything zero and null, the parity pointer on the instance's own word.
    void Clear();
    // Ready for a new user: the removed bit gone, both halves' colours (1, 1, 1, 1), the fades full and
    // still, no parts.
    void ResetForUse();

    // The half this frame's sorting and drawing read, and the half this frame's motion jobs write.
    SModelFrameHalf& CurrentHalf() { return halves[(*parity & 1u) ^ 1u]; }
    const SModelFrameHalf& CurrentHalf() const { return halves[(*parity & 1u) ^ 1u]; }
    SModelFrameHalf& JobHalf() { return halves[*parity & 1u]; }
    const SModelFrameHalf& JobHalf() const { return halves[*parity & 1u]; }

    // The binding from the base part as it stands: last frame's block becomes the previous one.
    void RefreshMotionBinding();
    // Once per frame after the motion step: a new matrix block for the base part from the arena (none
    // when the arena is used up), last frame's block to be drawn.
    void AdvanceFrameBlocks(SBumpArena* arena);
    // Steps the motion of the parts into this frame's block and queues their jobs on the channel; the
    // alternate step serves instances shown in a player's overlay.
    void UpdateMotion(zuno::CModelObjectChannel* channel, SBumpArena* arena, float step, float alternateStep);
    // Parts 1.. and their shadow models draw and write the instance's current block.
    void ShareMatricesWithParts();

    // The cloth of parts 1..: the push of the wind (only with kDrawHasCloth), a reset request, and the
    // restart of one part's or one shadow model's cloth with the instance's time scale.
    void SetPartsClothForce(const zuno::S_VECTOR4& force);
    void ClearPartsClothForce();
    void ResetPartsCloth();
    void RestartPartCloth(std::uint32_t index);
    void RestartShadowModelCloth(std::uint32_t index);

    // Points four material parameters of every part with private parameter lists (CloneParameterLists
    // first: shared lists would keep pointers into this instance after it is gone) at the part's own draw
    // settings: "fFluxaThreshold", "f2FluxaAdditionalTexOffset", "f3FluxaMaskBlendScale",
    // "fFluxaAdditionalTexThreshold".
    void BindFluxaParameters();
    // Gives every part whose model data is the instance's own copy private copies of its parameter lists
    // (table tag 43, lists tag 7) and sets kStatePrivateParameters; 1 when done. 0, with every part's lists
    // as they were and nothing kept, when a copy cannot be had or a part has no lists or more than
    // kMaxParameterLists.
    int CloneParameterLists(zuno::IMemoryAllocator* allocator);
    // With kStatePrivateParameters: every part back on its model data's lists, the copies freed.
    void FreeParameterLists();

    // Part settings, for every present part.
    void RestorePartsPattern();
    void SetPartsRimColour(std::uint8_t row);  // not on parts whose draw mode is locked
    void SetPartsTextureChoice(std::uint8_t choice);
    void SetPartsDistanceScale(float scale);
    void SetPartsExposureGroup(std::uint8_t group);
    void SetPartsPlayerFlag();
    void SetPartsCharacterId(std::uint16_t id);
    bool HasPlayerFlaggedPart() const;
    void ApplyPartDrawWords();
    // The part mask shifted to shadow-model numbering (bit i = part i + 1), without the shadow models that
    // are missing or lack the shadow bone set.
    std::uint32_t FilterActiveParts(std::uint32_t mask) const;

    // Fades of one view, stepped by the unit model's update.
    void StepVisibilityFade(std::uint32_t view, float rate, float step);
    void StepBudgetFade(std::uint32_t view, float rate, float step);
    // False while the view's fade timer runs; else starts a 2 s budget fade out (or in).
    bool StartFadeOut(std::uint32_t view);
    bool StartFadeIn(std::uint32_t view);

    // The world-space box of the model.
    void BuildShadowBox(SShadowBox* out) const;

    // Queueing into the draw passes (with the sorting): parts 1..n-1 with the given kind and colour.
    void QueueParts(CModelDrawPass* pass, std::int32_t kind, const zuno::S_VECTOR4* colour);
    void QueuePartsTwoPass(CModelDrawPass* mainPass, CModelDrawPass* twoPass, const zuno::S_VECTOR4* colour);
    void QueuePartsPlain(CModelDrawPass* pass, const zuno::S_VECTOR4* colour);
    void QueueShadowParts(CModelDrawPass* pass);
    void QueueShadowPartsMasked(CModelDrawPass* pass, std::uint32_t mask);

    std::uint16_t motionLevel;  // the bone set the parts are animated and drawn with
    SInstanceMotion motion;
    SModelBounds bounds;
    SModelBoneBinding binding;
    SModelFrameHalf halves[2];
    std::uint32_t ownParity;
    const std::uint32_t* parity;  // the draw manager's frame parity word once set up
    SModelViewFade fades[2];
    std::uint32_t drawFlags;
    std::uint32_t partCount;         // 1..32; part 0 is the base part
    std::uint32_t shadowModelCount;  // n - 1 when every part has one
    std::uint32_t shadowBoneSet;
    const void* boneMap;                     // the unit model's
    zuno::CCountedResource* sharedResource;  // given to every part when it is queued
    std::uint32_t queueValue;                // given to every part when it is queued
    std::uint16_t requestedDrawWords[kMaxParts];
    std::uint16_t appliedDrawWords[kMaxParts];
    // A part with a colour is queued with it, and so are the parts after it.
    const zuno::S_VECTOR4* partColours[kMaxParts];
    CPooledModelObject* parts[kMaxParts];
    CPooledModelObject* shadowModels[kMaxParts];  // shadow model i follows part i + 1
    zuno::IModelAttachment* extension;            // the unit model's
    // The lights a close-up view gives the instance while it shows it; null for the view's own.
    zuno::CSceneContext* sceneContext;
    std::uint32_t stateFlags;
    std::uint32_t twoPassParts;  // parts drawn in the two-pass pass when the instance is two-pass
    std::uint32_t multiSkeleton;   // 1 while the parts may carry more than one skeleton
    // This frame's cloth restarts use it when it is not negative; the motion step sets it back to -1.
    float clothTimeScale;
    SPartParameterLists partParameters[kMaxParts];
    zuno::IMemoryAllocator* parameterAllocator;  // that the copies came from
    CModelInstance* next;
    CModelInstance* previous;
};

// The model-object channel's job writer as the motion step uses it. A job opens for a part (false while one
// is open or when its head no longer fits); the finish record composes the open part's matrices; a cloth
// job steps the part's cloth set by step seconds, with the finish before (only simple lists) or inside it.
bool BeginModelJob(zuno::CModelObjectChannel* channel, CPooledModelObject* part);
void FinishModelJob(zuno::CModelObjectChannel* channel);
void QueueClothJob(zuno::CModelObjectChannel* channel, float step, zuno::S_CLOTH_SET* set);
void QueueSimpleClothJob(zuno::CModelObjectChannel* channel, float step, zuno::S_CLOTH_SET* set);
