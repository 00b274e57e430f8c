/*
 * Keeps the models of a display slot posed, drawn and moving, and works out which of their parts
 * show. A holder is filled by Load, given a motion by Play and advanced by Step, which poses and
 * submits the model before moving its clocks. A slot owns three holders and a world matrix that
 * RebuildWorld derives from its place and facing. A holder with a parent hangs on one of the
 * parent's bones instead, reading that matrix as it stands at the time of its own Step. The free
 * functions look up motion records and combine part masks.
 */
#include "game/render/display_model_slot.h"

#include <cstring>

#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/table_entry_lookup.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_motion_list_format.h"
#include "game/scene/scene_character_model.h"
#include "game/stage/scene_view_pass.h"
#include "math/byte_reader.h"
#include "math/matrix_math.h"

namespace {

zuno::S_MATRIX44 Identity() {
    zuno::S_MATRIX44 m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

}  // namespace

// Linear search in which the first match wins. The count must fit the buffer, since no byte size
// is passed to check it against.
const std::uint8_t* FindMotionRecord(const std::uint8_t* records, std::uint32_t count, std::int32_t modelId) {
    if (records == nullptr || modelId < 0) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + i * SMotionAttachmentRecordLayout::kBytes;
        if (zuno::LoadU16(record + SMotionAttachmentRecordLayout::kModelId) == modelId) return record;
    }
    return nullptr;
}

const std::uint8_t* FindMotionModelRecord(const std::uint8_t* table, std::uint32_t size,
                                          std::int32_t modelId) {
    // The upper limit keeps the cast below from wrapping: 65541 would otherwise be looked up as
    // model 5.
    if (table == nullptr || modelId < 0 || modelId > 0xFFFF) return nullptr;
    return FindTableEntryByKey(table, size, static_cast<std::uint16_t>(modelId)).entry;
}

std::uint32_t GetModelBasePartMask(std::int32_t modelId) {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* record = database != nullptr ? database->GetCharacterRow(modelId) : nullptr;
    // All bits set is neutral in the AND of ComputeModelPartMask, so the variant and hidden words
    // decide alone.
    if (record == nullptr) return ~0u;
    return zuno::LoadU32(record + SCharacterRowLayout::kMaskWords) &
           zuno::LoadU32(record + SCharacterRowLayout::kMaskWords + 4);
}

// The row is only range-checked and does not select anything. A result of 0 can mean a refused
// argument as well as a model with no part showing.
std::uint32_t ComputeModelPartMask(std::int32_t modelId, std::int32_t variant, std::int32_t row,
                                   std::int32_t addIndex, std::int32_t removeIndex, std::int32_t addOverride,
                                   std::int32_t removeOverride, const std::uint8_t* modelRecord) {
    const CDisplayPartTables* tables = GetDisplayPartTables();
    SDisplayPartTable part;
    if (row < 0 || row > 2 || modelId < 0 || modelId >= kDisplayModelIdLimit || tables == nullptr ||
        !tables->Find(modelId, &part))
        return 0;
    const std::int32_t addColumn =
        modelRecord != nullptr ? zuno::LoadU16(modelRecord + SMotionModelRecordLayout::kAddColumn) : 0;
    const std::int32_t removeColumn =
        modelRecord != nullptr ? zuno::LoadU16(modelRecord + SMotionModelRecordLayout::kRemoveColumn) : 0;
    // An override replaces the sum and is not added to it: index 2 with column 5 gives 7, an
    // override of 3 gives 3, and an override of -1 leaves 7.
    const std::int32_t a = addOverride >= 0 ? addOverride : addIndex + addColumn;
    const std::int32_t r = removeOverride >= 0 ? removeOverride : removeIndex + removeColumn;
    // The columns are indexed with values from the data: one outside the 16 words names no mask.
    constexpr std::int32_t kWords = SDisplayPartTable::kColumnWords;
    if (variant < 0 || variant >= kWords || a < 0 || a >= kWords || r < 0 || r >= kWords) return 0;
    // The order matters: added parts come after the hidden words and can bring a part back, while
    // removal comes last and wins. With base 1111, variant 0111 and hidden1 0001 the first step
    // gives 0110; adding 1001 gives 1111, and removing 1000 leaves 0111.
    return ((GetModelBasePartMask(modelId) & part.variants[variant] & ~part.hidden1 & ~part.hidden2) |
            part.add[a]) &
           ~part.remove[r];
}

CDisplayModelHolder::CDisplayModelHolder() {
    Empty();
}

// Resets the playing state only. The unit model is not released here, so release it first when it
// is loaded, as ReleaseModels does.
void CDisplayModelHolder::Empty() {
    loaded = 0;
    motion = nullptr;
    motionTime = 0.0f;
    blendElapsed = 0.0f;
    blendTime = 0.0f;
    speed = 1.0f;
    loop = 0;
    parent = nullptr;
    parentBone = -1;
}

bool CDisplayModelHolder::Load(std::int32_t holderIndex, std::int32_t modelId, std::int32_t textureVariant,
                               CUnitModel* parentModel, std::int32_t bone, std::uint32_t partMask,
                               void* /*owner*/) {
    if (loaded != 0) return false;
    if (!model.Create(modelId, 0, static_cast<std::int16_t>(textureVariant), ~0u, false, true)) {
        // Drops whatever a failed Create left behind. As loaded is still 0, Load may be called
        // again.
        model.Release();
        return false;
    }
    if (auto* instance = static_cast<CModelInstance*>(model.instance); instance != nullptr)
        instance->SetPartsExposureGroup(0);
    model.exposureGroup = 0;
    poseFlag = 1;
    const CGameDatabase* database = GetGameDatabase();
    modelRecord = database != nullptr ? database->GetCharacterRow(modelId) : nullptr;
    // Held without ownership and dereferenced in each Step, so the parent must stay alive until
    // this holder is emptied.
    parent = parentModel;
    parentBone = bone;
    // Must come before SetPartMask, which does nothing while loaded is 0.
    loaded = 1;
    SetPartMask(holderIndex, partMask);
    return true;
}

// Restarts the clock at 0 even when the same motion is already playing. Speed keeps its value, and
// a negative blend time counts as no blend.
void CDisplayModelHolder::Play(float blend, const SPresentationMotion* next, bool looping) {
    if (loaded == 0) return;
    blendElapsed = 0.0f;
    blendTime = blend > 0.0f ? blend : 0.0f;
    motion = next;
    motionTime = 0.0f;
    loop = looping ? 1 : 0;
}

// In seconds: 60 frames at 30 per second last 2.0.
float CDisplayModelHolder::Duration() const {
    return motion != nullptr ? static_cast<float>(motion->frameCount) / motion->framesPerSecond : 0.0f;
}

bool CDisplayModelHolder::Step(std::int32_t /*holderIndex*/, float step, CSceneViewPass* viewPass,
                               const zuno::S_MATRIX44& slotWorld, SBumpArena* arena,
                               const float* poseParameters, float viewDepth) {
    if (loaded == 0) return false;
    // Speed scales the blend as well as the motion, so a holder at speed 2 also blends in half the
    // time.
    const float d = speed * step;
    const zuno::S_MATRIX44* world = &slotWorld;
    const auto* parentInstance =
        parent != nullptr ? static_cast<const CModelInstance*>(parent->instance) : nullptr;
    // Without a parent instance, a current pose or a valid bone, the model falls back to the
    // slot's own matrix.
    if (parentInstance != nullptr && parentBone >= 0 && parentInstance->binding.current != nullptr &&
        parentBone < parentInstance->binding.boneCount)
        world = &parentInstance->binding.current[parentBone];
    // The weight is the elapsed share of the blend: 0.05 of 0.2 gives 0.25. It is used before the
    // clock moves, so the first step after Play has weight 0. Clearing blendTime at the end sends
    // later steps down the unblended path and keeps the division away from zero.
    if (blendTime > 0.0f) {
        ApplyModelPoseBlended(model, motion, motionTime, blendElapsed / blendTime, *world, arena,
                              poseParameters);
        blendElapsed += d;
        if (blendTime <= blendElapsed) {
            blendTime = 0.0f;
            blendElapsed = 0.0f;
        }
    } else {
        ApplyModelPose(model, motion, motionTime, *world, arena, poseParameters);
    }
    CSceneCharacterModel::UpdateDistanceScale(model, viewDepth);
    CModelDrawManager* manager = GetModelDrawManager();
    if (manager != nullptr && model.instance != nullptr)
        manager->SubmitModel(static_cast<CModelInstance*>(model.instance),
                             viewPass != nullptr ? viewPass->shadowVolume : nullptr);
    // A model without a motion has still been posed and submitted above, but has no end to report.
    if (motion == nullptr) return false;
    motionTime += d;
    const float duration = Duration();
    if (motionTime <= duration) return false;
    // A loop carries the excess over: 2.05 in a motion of 2.0 restarts at 0.05. Otherwise the time
    // is held at the end, so each later step that moves forward returns true again.
    motionTime = loop != 0 ? motionTime - duration : duration;
    return true;
}

void CDisplayModelHolder::SetPartMask(std::int32_t /*holderIndex*/, std::uint32_t mask) {
    if (loaded == 0) return;
    CSceneCharacterModel::SetMotionIndex(model, mask);
}

CDisplayModelSlot::CDisplayModelSlot() {
    Construct();
}

void CDisplayModelSlot::Construct() {
    world = Identity();
    worldBuilt = false;
    position = positionOffset = direction = directionOffset = {};
    loadState = -1;
    for (float& value : poseParameters) value = 0.0f;
    for (CDisplayModelHolder& holder : holders) holder.Empty();
    key = 255;
    index = 0;
    body = expression = kNone;
    bodyRequest = expressionRequest = kNone;
    mouth = mouthRequest = kMouthNone;
    bodyPhase = kPhaseNone;
    expressionPhase = kExpressionNone;
    drawPriority = pendingDrawPriority = 0;
    lipPermission = 0;
    pendingLipPermission = 1;
    shown = 1;
    slideActive = 0;
    slideDirection = 1;
    slideProgress = 1.0f;
    slidOut = 1;
    slideOffsetOn = 0;
    lit = 1;
    litAmount = 1.0f;
    pendingLit = 0;
    appearing = disappearing = 0;
    visible = 1;
    expressionEnabled = 0;
    cameraHeight = 0.0f;
    expressionEndSpeed = bodyLoopSpeed = 1.0f;
}

// Unlike Construct, starts body, expression and mouth at 0 with both phases looping. Fields not
// set here, such as key, lit, shown and the pose parameters, keep their values. Loaded models are
// not released.
void CDisplayModelSlot::Reset(std::int32_t slotIndex) {
    index = slotIndex;
    body = expression = 0;
    bodyRequest = expressionRequest = kNone;
    mouth = 0;
    mouthRequest = kMouthNone;
    bodyPhase = expressionPhase = kPhaseLoop;
    world = Identity();
    worldBuilt = false;
    position = positionOffset = direction = directionOffset = {};
    loadState = -1;
    for (CDisplayModelHolder& holder : holders) holder.Empty();
}

void CDisplayModelSlot::ReleaseModels() {
    for (CDisplayModelHolder& holder : holders) {
        // Has to precede Empty, which marks the holder as not loaded. All three holders are
        // emptied, so no parent pointer to a released model remains.
        holder.model.Release();
        holder.Empty();
    }
    loadState = -1;
}

// The early return for a vertical or zero facing also skips the place, so a changed position
// reaches the matrix only once the facing has a horizontal part.
void CDisplayModelSlot::RebuildWorld() {
    zuno::S_VECTOR4 place = {position.x + positionOffset.x, position.y + positionOffset.y,
                             position.z + positionOffset.z, 1.0f};
    zuno::S_VECTOR4 facing = {direction.x + directionOffset.x, direction.y + directionOffset.y,
                              direction.z + directionOffset.z, 0.0f};
    // A facing along the up vector has no basis: keep the last one.
    if (facing.x == 0.0f && facing.z == 0.0f) return;
    // The flag is needed because the stored place and facing start as zeros and say nothing about
    // a matrix until one has been built. The comparison is bitwise, so 0.0 against -0.0 merely
    // causes a rebuild.
    if (worldBuilt && std::memcmp(&place, &builtPlace, sizeof(place)) == 0 &&
        std::memcmp(&facing, &builtFacing, sizeof(facing)) == 0)
        return;
    const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    MakeBasisFromDirection(&world, &facing, &up, &place);
    builtPlace = place;
    builtFacing = facing;
    worldBuilt = true;
}
