/*
 * Runs the life of a spinning battlefield prop on top of pooled draw objects. Spawn borrows a
 * model instance and one part object from the draw manager and fills them from the type's
 * parameter row. Update then ages, moves and turns the prop, hands its matrices to the instance
 * and starts or drops the glow effect. Despawn gives the borrowed objects back. Instance, part and
 * glow are handed the addresses of matrices inside the prop, so it must stay at one address while
 * it has a model. ReleaseModelHolder does a similar return for a unit model's holder.
 */
#include "game/camera/orbiting_model.h"

#include <algorithm>
#include <cmath>

#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_object_steps.h"
#include "game/camera/unit_model.h"
#include "game/camera/unit_pose.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/resource_pools.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"
#include "game/render/pooled_model_object.h"
#include "game/sound/se_manager.h"
#include "math/trigonometry.h"
#include "spine/game_system_manager.h"

namespace {

constexpr std::int32_t kSpawnSoundBank = 0;
constexpr std::int32_t kSpawnSound = 7;
// Kind 10 of the effect table's spawn: an effect of no player.
constexpr std::int32_t kGlowSpawnKind = 10;
constexpr std::uint16_t kGlowHideBits = 0x02 | 0x40;
// A glow let go at once fades out over one 60th of a second.
constexpr float kGlowFadeFrames = 1.0f;
// Homing: the speed in units per 60th of a second grows from 10 by 90 over the first second of homing.
constexpr float kHomingStartSpeed = 10.0f;
constexpr float kHomingSpeedGain = 90.0f;
constexpr float kFramesPerSecond = 60.0f;
constexpr std::uint32_t kStateCleared = 0x10;

const zuno::S_MATRIX44 kIdentity = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                     {0.0f, 1.0f, 0.0f, 0.0f},
                                     {0.0f, 0.0f, 1.0f, 0.0f},
                                     {0.0f, 0.0f, 0.0f, 1.0f}}};

bool IsHomingType(std::int32_t type) {
    return type >= COrbitingModel::kFirstLargeType && type <= COrbitingModel::kLastLargeType;
}

// The seconds a homing prop lies still before it moves; without the database it homes at once.
float HomingDelay() {
    // The stored delay is in hundredths of a second: 150 gives 1.5 seconds.
    const CGameDatabase* database = GetGameDatabase();
    return database != nullptr ? database->GetHomingDelay() / 100.0f : 0.0f;
}

// An unknown type gets indices of 0xFF, past both the 14 model rows and the 4 glow rows, so the
// later range tests turn it into no model data and no glow.
SPropType PropTypeOf(std::int32_t type) {
    SPropType row = {0xFF, 0xFF, 0};
    const CParamDatabase* params = GetParamDatabase();
    if (params == nullptr || type < 0 || !params->GetPropType(static_cast<std::uint32_t>(type), &row))
        return {0xFF, 0xFF, 0};
    return row;
}

// The prop model's data, none for an index past the prop rows or a row not loaded.
zuno::CModelData* PropModelData(std::uint8_t modelIndex) {
    // Index 13 is the last accepted and maps to row 641. A parameter row's 0xFF stops here, before
    // any pool is asked.
    const CGameSystemManager* system = GetGameSystemManager();
    if (modelIndex >= COrbitingModel::kModelRows || system == nullptr || system->modelPool == nullptr) return nullptr;
    const std::int32_t row = COrbitingModel::kFirstModelRow + modelIndex;
    if (system->modelPool->IsSlotLoaded(row) == 0) return nullptr;
    const SModelSlot* slot = system->modelPool->GetSlot(row);
    return slot != nullptr && slot->modelCount > 0 && slot->models != nullptr ? slot->models[0] : nullptr;
}

zuno::CDX9TexContext* PropTextureSet(std::uint8_t modelIndex) {
    const CGameSystemManager* system = GetGameSystemManager();
    if (modelIndex >= COrbitingModel::kModelRows || system == nullptr || system->texturePool == nullptr)
        return nullptr;
    // Textures have their own slot numbers, so the model row is resolved to one first and the
    // loaded test is made on the result.
    const std::int32_t slot = system->ResolveTextureSlot(COrbitingModel::kFirstModelRow + modelIndex, 0);
    if (system->texturePool->IsSlotLoaded(slot) == 0) return nullptr;
    const STextureSlot* textures = system->texturePool->GetSlot(slot);
    return textures != nullptr && textures->textureCount > 0 ? textures->textures[0] : nullptr;
}

// Matrices here keep the translation in the fourth row, as Update also does.
zuno::S_MATRIX44 Translation(const zuno::S_VECTOR4& at) {
    zuno::S_MATRIX44 out = kIdentity;
    out.m[3][0] = at.x;
    out.m[3][1] = at.y;
    out.m[3][2] = at.z;
    return out;
}

// Takes the caller's pointer by reference and nulls it, so a second call does nothing. The model
// is let go before the object returns to the pool. The manager must not be null.
void ReleasePartObject(CModelDrawManager* manager, CPooledModelObject*& object) {
    if (object == nullptr) return;
    object->ReleaseModel();
    CPooledModelObject* ref = object;
    manager->motionObjectPool.Release(&ref);
    object = nullptr;
}

}  // namespace

int COrbitingModel::Spawn(std::int32_t propType, const zuno::S_VECTOR4& at, zuno::CCountedResource* resource,
                          std::int32_t silent) {
    Despawn();
    CModelDrawManager* manager = GetModelDrawManager();
    CModelInstance* instance = nullptr;
    if (manager != nullptr) manager->instancePool.Acquire(&instance);
    // Also catches a missing draw manager, which is why the code below uses the manager untested.
    // The prop is then left empty by the Despawn above.
    if (instance == nullptr) return 0;
    instance->ResetForUse();
    model = instance;
    type = static_cast<std::uint8_t>(propType);
    collected = 0;
    const SPropType row = PropTypeOf(propType);
    // Index 2 gives row 73. Index 3 gives row 0, which is a real row and still glows; 4 and above
    // give kNoGlow.
    glowRow = row.glowIndex < std::size(kGlowRows) ? kGlowRows[row.glowIndex] : kNoGlow;

    // Both parts are the one model object: part 1 is what is drawn, with the prop's own matrix.
    zuno::CModelData* data = PropModelData(row.modelIndex);
    CPooledModelObject* object = nullptr;
    manager->motionObjectPool.Acquire(&object);
    // Without loaded model data the prop still spawns and returns 1; just the object's setup and
    // the bounds are skipped.
    if (object != nullptr && data != nullptr)
        InitModelObjectWithCloth(object, data, PropTextureSet(row.modelIndex), manager->allocator, nullptr);
    instance->partCount = 2;
    instance->shadowModelCount = 0;
    instance->shadowBoneSet = 0;
    instance->parts[0] = object;
    instance->parts[1] = object;
    for (SModelFrameHalf& half : instance->halves) half.visibleParts = 0xFFFFFFFFu;
    if (data != nullptr) {
        instance->bounds.min = data->boundsMin;
        instance->bounds.max = data->boundsMax;
    }
    // The box moves with the prop.
    instance->bounds.matrix = &matrix;
    instance->motion.primaryFrame = 1.0f;
    instance->motion.weight = 1.0f;
    instance->motion.turnWeight = 0.0f;
    instance->motion.turnBone = SInstanceMotion::kNoTurnBone;
    instance->motion.zeroTest = 0.0f;
    instance->sharedResource = resource;
    // Visibility starts at zero here, and Update sets it to 1.0 on its first run.
    for (SModelViewFade& fade : instance->fades) {
        fade.visibility = 0.0f;
        fade.visibilityFadingIn = 1;
    }
    instance->stateFlags &= ~kStateCleared;
    UpdateSkeletonCountFlags(*instance);

    matrix = Translation(at);
    position = at;
    // Both halves are filled because Update writes one half per call; the other would otherwise
    // lack this prop's position until its turn.
    for (SModelFrameHalf& half : instance->halves) {
        half.matrices[0] = matrix;
        half.matrices[1] = matrix;
        half.sortBias = kSortBias;
    }
    glowMatrix = matrix;
    if (propType == kAlternateTextureType) instance->SetPartsTextureChoice(1);
    spin = 0.0f;
    age = 0.0f;
    tag = 0;
    if (silent == 0) {
        const float where[4] = {at.x, at.y, at.z, 1.0f};
        GetSeManager().PlaySeAt(kSpawnSoundBank, kSpawnSound, where, 1);
    }
    instance->stateFlags |= CModelInstance::kStateProp;
    return 1;
}

// Pointers are tested and then nulled, so calling this on an empty prop, as Spawn may, is
// harmless.
void COrbitingModel::Despawn() {
    if (glow != nullptr) glow->RequestStop();
    glow = nullptr;
    CModelDrawManager* manager = GetModelDrawManager();
    if (model != nullptr && manager != nullptr) {
        // Part 1 shares part 0's object: it goes back once.
        model->parts[1] = nullptr;
        ReleasePartObject(manager, model->parts[0]);
        model->partCount = 0;
        // Update pointed this at the prop's own matrix, which the instance must not keep once it
        // is back in the pool.
        model->binding.previous = nullptr;
        CModelInstance* ref = model;
        manager->instancePool.Release(&ref);
    }
    model = nullptr;
    collected = 0;
}

int COrbitingModel::Update(float step, std::int32_t fadeGlowNow) {
    if (model == nullptr) return 0;
    age += step;
    spin += step;
    // One subtraction is enough as long as a step is shorter than a full turn. The spin runs at
    // one radian per second, so a turn takes about 6.28 seconds.
    if (spin > kTwoPi) spin -= kTwoPi;

    if (IsHomingType(type)) {
        const float delay = HomingDelay();
        const CBattleManager* battle = GetBattleManager();
        zuno::S_VECTOR4 target;
        // With no target found the prop stays where it is, but its age runs on. The speed ramp
        // follows age, so a target found late is chased at the higher speed straight away.
        if (age >= delay && battle != nullptr && battle->FindPropTarget(position, &target) != 0) {
            // At a step of 1/60, half a second past the delay, this is 0.5 * 90 + 10 = 55 units
            // for the frame; from one second on it stays at 100.
            const float speed =
                step * kFramesPerSecond * (std::min(age - delay, 1.0f) * kHomingSpeedGain + kHomingStartSpeed);
            const float dx = target.x - position.x;
            const float dy = target.y - position.y;
            const float dz = target.z - position.z;
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Landing on the target prevents overshoot. With a positive step it also takes the
            // case of zero distance, which keeps the division below from dividing by zero.
            if (speed > distance) {
                position = target;
            } else {
                const float scale = speed / distance;
                position.x += dx * scale;
                position.y += dy * scale;
                position.z += dz * scale;
            }
        }
    }

    float sine = 0.0f;
    float cosine = 1.0f;
    SinCos(spin, &sine, &cosine);
    matrix = kIdentity;
    // Rotation about Y: at a quarter turn the model's x axis points along -z.
    matrix.m[0][0] = cosine;
    matrix.m[0][2] = -sine;
    matrix.m[2][0] = sine;
    matrix.m[2][2] = cosine;
    matrix.m[3][0] = position.x;
    // The bob shares the spin angle, so it peaks 25 units up at a quarter turn and 25 down at
    // three quarters. It stays out of position, so homing measures from the unbobbed point.
    matrix.m[3][1] = position.y + FastSin(spin) * kBobHeight;
    matrix.m[3][2] = position.z;

    SModelFrameHalf& written = model->JobHalf();
    written.matrices[0] = matrix;
    written.matrices[1] = matrix;
    glowMatrix = matrix;
    glowMatrix.m[3][1] += static_cast<float>(PropTypeOf(type).glowHeight);

    // The flags are read from the current half, not the job half written above. Being beyond the
    // far distance counts as hidden in that view.
    SModelFrameHalf& drawn = model->CurrentHalf();
    if ((drawn.flags & CModelInstance::kFrameBeyondFar[0]) != 0) drawn.flags |= CModelInstance::kFrameHidden[0];
    if ((drawn.flags & CModelInstance::kFrameBeyondFar[1]) != 0) drawn.flags |= CModelInstance::kFrameHidden[1];
    for (SModelViewFade& fade : model->fades) fade.visibility = 1.0f;

    // The part draws from the prop's own matrix, and so does the instance's drawn block.
    if (CPooledModelObject* part = model->parts[1]; part != nullptr) {
        // Parts 0 and 1 are the same object, so setting it through part 1 covers both.
        part->record.boneMatrices = &matrix;
        part->drawnMatrices = &matrix;
    }
    model->binding.previous = &matrix;

    const bool inNoView = (drawn.flags & CModelInstance::kFrameHidden[0]) != 0 &&
                          (drawn.flags & CModelInstance::kFrameHidden[1]) != 0;
    // The glow is dropped once both views hide the prop. When one shows it again, age is normally
    // past kGlowDelay already, so a new glow starts without another wait.
    if (inNoView || fadeGlowNow != 0) {
        if (glow != nullptr) {
            if (fadeGlowNow != 0)
                glow->SetFadeTime(kGlowFadeFrames);
            else
                glow->Stop();
        }
        glow = nullptr;
    } else if (glow != nullptr) {
        SetEffectObjectFade(glow->effect, 1.0f);
    } else if (age > kGlowDelay && glowRow != kNoGlow) {
        const CEffectManager* effects = GetEffectManager();
        // A failed spawn leaves the glow null, and the next visible frame tries again.
        glow = effects != nullptr ? effects->tables[0].SpawnEffect(glowRow, 1, kGlowSpawnKind) : nullptr;
        if (glow != nullptr) {
            glow->SetWorldMatrix(kIdentity);
            // The glow takes its place from glowMatrix, which is rewritten above on each Update,
            // so it follows the prop's spin, bob and homing.
            glow->SetTransformSource(&glowMatrix, true);
            glow->hideBits |= kGlowHideBits;
        }
    }
    return 1;
}

void ReleaseModelHolder(CUnitModel* holder) {
    if (holder == nullptr || holder->instance == nullptr) return;
    CModelInstance* instance = holder->instance;
    CModelDrawManager* manager = GetModelDrawManager();
    if (manager != nullptr) {
        if (instance->boneMap != nullptr) {
            auto* palette = const_cast<CBonePalette*>(static_cast<const CBonePalette*>(instance->boneMap));
            // The palette goes back to the pool it names; an index of 3 or more falls back to pool
            // 0 so the array is not overrun.
            manager->palettePools[palette->poolIndex < 3 ? palette->poolIndex : 0].Release(&palette);
            instance->boneMap = nullptr;
        }
        ReleasePartObject(manager, instance->parts[0]);
        CModelInstance* ref = instance;
        manager->instancePool.Release(&ref);
    }
    // Cleared even without a draw manager, so the holder never keeps an instance after this call.
    holder->instance = nullptr;
}
