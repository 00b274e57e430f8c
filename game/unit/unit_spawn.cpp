// A unit's spawn from its request and the game database's unit tables, its later changes of identity and
// its release.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "app/application.h"
#include "math/byte_reader.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/data/unit_type_movement_format.h"
#include "game/roster/battle_roster.h"
#include "game/roster/unit_controller.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/afterimage.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"

namespace {

using Character = SCharacterRowLayout;
using Group = SKindRowLayout;
using Type = SUnitTypeRowLayout;
using Movement = SUnitTypeMovementLayout;

// Serves twice in SetupPose: as the tilt from which a direction is flattened, and as the length
// below which the flattened rest is too short to normalise.
constexpr float kDirectionEpsilon = 1.1920929e-5f;
// Heights and offsets are measured from a character 111 units tall.
constexpr float kBaseHeight = 111.0f;
constexpr float kLargeScale = 1.3f;
constexpr float kDrawnLarge = 1.5f;
constexpr float kFadeInSpeed = 6.0f;
constexpr float kRecoverySeconds = 10.0f;
constexpr std::int32_t kVariantDraws = 20;
// The group row and the model that keep their detail level.
constexpr std::int32_t kFixedDetailGroup = 82;
constexpr std::int32_t kFixedDetailModel = 91;
// Attach points: the role pairs of the first five, the look-at's three and the gauge tint's.
constexpr std::int32_t kAttachRoles[5][2] = {{98, 21}, {100, 22}, {99, 11}, {101, 12}, {100, 6}};
constexpr std::uint32_t kAttachFlags = 0x1E;
constexpr std::int32_t kLookAtRoles[3] = {5, 2, 4};
constexpr std::int32_t kLookAtFirstPoint = 6;
constexpr std::uint32_t kFixedPointFlags = 0x61;
constexpr std::int32_t kRootPoint = 5;
constexpr std::int32_t kTintPoint = 9;
constexpr std::int32_t kTintRole = 182;
constexpr std::uint32_t kTintPointFlags = 0x3E1;
// The look turns a full circle a second at rest, weighted over its three bones.
constexpr float kLookSpeed = 6.2831855f;
constexpr float kLookWeights[3] = {0.4f, 0.3f, 0.3f};
// Part display defaults.
constexpr std::uint8_t kPartPattern = 0x20;
constexpr std::uint8_t kPartColour = 150;
constexpr std::uint8_t kPendingDisplayMode = 0x04;
constexpr std::uint8_t kDisplayMode = 4;
// The alternate move set of a type that has one: its action rows lie 40 rows on.
constexpr std::uint32_t kAlternateRows = 40;
constexpr std::uint32_t kTypeFlagAlternateMoves = 0x2;
constexpr std::uint32_t kTypeFlagAfterimage = 0x80;
// The first action row of a unit that starts with a smaller first gauge; the share it keeps.
constexpr std::uint32_t kActionGaugeBonus = 0x80000;
constexpr float kGaugeBonusShare = 0.6f;
constexpr float kGaugeBonusMaximum = 0.4f;
// Types of this kind have a body model.
constexpr std::int16_t kBodyKind = 7;
constexpr std::int32_t kLinkedUnitKind = 3;
// Status word 1 of a unit that started with the smaller first gauge.
constexpr std::uint32_t kStatus1GaugeBonus = 0x200;
// requestFlags word 1 set at spawn.
constexpr std::uint32_t kRequest1Spawned = 0x200;

std::uint16_t U16(const std::uint8_t* row, std::uint32_t at) {
    return zuno::LoadU16(row + at);
}
// Reinterprets the sign, so 0xFFFF reads as -1. BuildCancelMask depends on this to find its
// negative columns.
std::int16_t S16(const std::uint8_t* row, std::uint32_t at) {
    return static_cast<std::int16_t>(zuno::LoadU16(row + at));
}
std::uint32_t U32(const std::uint8_t* row, std::uint32_t at) {
    return zuno::LoadU32(row + at);
}
float F32(const std::uint8_t* row, std::uint32_t at) {
    return zuno::LoadF32(row + at);
}

// Adds the new maximum to the present value and caps it, so a gauge at zero or above ends full: 80
// refilled with a maximum of 120 gives min(200, 120) = 120. The sum is taken in 32 bits because
// two large 16-bit values could overflow. The smoothed value jumps along, so it does not have to
// catch up.
void FillGauge(SUnitGauge& gauge, std::int16_t maximum) {
    gauge.maximum = maximum;
    gauge.value = static_cast<std::int16_t>(std::min<std::int32_t>(gauge.value + maximum, maximum));
    gauge.smoothed = static_cast<float>(gauge.value);
}

// Clears the bit when off as well, so the result does not depend on what the word held before.
void SetFlag(std::uint32_t& word, std::uint32_t flag, bool on) {
    word = on ? word | flag : word & ~flag;
}

// A variant below 16 as it is; else random draws, a special variant only while the manager allows more.
std::int16_t ChooseVariant(std::int32_t typeId, std::int16_t asked) {
    if (asked < UnitSpawnParams::kRandomVariant) return asked;
    CUnitManager* units = GetUnitManager();
    std::int16_t variant = 0;
    // The bounded number of draws ends the loop even when special variants keep coming up and
    // there is no room for them.
    for (std::int32_t draw = 0; draw < kVariantDraws; ++draw) {
        variant = static_cast<std::int16_t>((StepRandom() >> 16) & 15);
        // An ordinary variant leaves the count alone. Without a unit manager there is no limit to
        // check, so the first draw stands.
        if (units == nullptr || !IsSpecialVariant(typeId, variant)) return variant;
        if (units->specialVariantCount < units->specialVariantLimit) {
            ++units->specialVariantCount;
            return variant;
        }
    }
    return variant;
}

// A special variant gives its place back to the unit manager's count (never below 0).
void LowerSpecialVariantCount(std::int32_t typeId, std::int32_t variant) {
    // Called for a spawn whose model fails and from Release, with the same IsSpecialVariant test
    // that ChooseVariant counts by.
    CUnitManager* units = GetUnitManager();
    if (units != nullptr && units->specialVariantCount > 0 && IsSpecialVariant(typeId, variant))
        --units->specialVariantCount;
}

// A bone of the skeleton, or -1 for a role the type's skeleton has no bone of.
std::int32_t BoneOfRole(const CGameDatabase* database, std::int32_t type, std::int32_t role) {
    // The table has its own mark for a missing bone. Folding it and negative cells into -1 lets
    // callers test for a value below zero.
    const std::int32_t bone = database != nullptr ? database->GetUnitTableCell(type, role) : -1;
    return bone < 0 || bone == SBoneTableLayout::kNoBone ? -1 : bone;
}

}  // namespace

// Returns 1 for a spawned unit and 0 on failure. The three database rows are checked before the
// record is touched, so a failed lookup leaves the old unit's data in place; a failed model leaves
// a rebuilt record. The setup steps lean on each other: the model comes first, then the parameters
// read its sizes and counts, and the links, action tables and pose read the parameters.
int CUnit::Spawn(const UnitSpawnParams& params, std::int32_t key) {
    const CGameDatabase* database = GetGameDatabase();
    if (database == nullptr) return 0;
    const std::uint8_t* group = database->GetKindRow(params.groupRow);
    const std::uint8_t* character = database->GetCharacterRow(params.typeId);
    const std::uint8_t* type = database->GetCharacterRow2(params.typeId);
    if (group == nullptr || character == nullptr || type == nullptr) return 0;

    // What the pool gave the record stays with it; every other field starts afresh.
    CUnit* const next = poolNext;
    CUnit* const last = poolLast;
    CAttackInstance* const firstBody = attackListFirst;
    CAttackInstance* const secondBody = attackListLast;
    zuno::CSceneContext* const context = sceneContext;
    // The effects of the record's last unit end before the record is made afresh.
    effectState.Reset();
    // The action effects of the record's last unit end before the record is made afresh.
    effectSlots.ReleaseAll();
    // Rebuilds the unit in its own storage, so its address stays the same. The pool links, attack
    // list ends and scene context had to be read into locals first, because this wipes them.
    std::destroy_at(this);
    ::new (static_cast<void*>(this)) CUnit;
    ResetActionState(actionState);
    poolNext = next;
    poolLast = last;
    attackListFirst = firstBody;
    attackListLast = secondBody;
    sceneContext = context;

    identity.key = key;
    // A plain assignment, so it must come before SetupModelLinks, SetupParameters and
    // ApplyTypeRows, which add their own bits to this word.
    kindFlags = params.noGround != 0 ? kKindNoGround : 0;
    identity.costumeId = params.costumeId;
    // Chosen before the model because the variant picks the model's database column. It may take a
    // place in the special variant count, which the failure path below gives back.
    identity.variant = ChooseVariant(params.typeId, params.variant);
    const std::uint32_t modelVariant =
        database->GetMaskedColumn(params.typeId, params.groupRow, identity.variant);
    // SetupParameters and ApplyScale read the character's sizes through this pointer, so it has to
    // be set before they run.
    model.characterRow = character;
    if (CreateModel(params.typeId, params.isPlayer, params.isPartner, params.modelParam, params.costumeId,
                    type, modelVariant) == 0) {
        LowerSpecialVariantCount(params.typeId, identity.variant);
        return 0;
    }
    const std::uint32_t characterFlags = U32(character, Character::kFlags);
    if ((character[0] & CUnitDisplayRequests::kUseCommonDefinitions) != 0)
        displayRequests.definitionFlags |= CUnitDisplayRequests::kUseCommonDefinitions;

    // Must come before SetupParameters: FillGauge adds to the value it finds, and the active flag
    // and side set below would be lost by a later reset.
    status = {};
    status.Reset({});
    status.self = this;
    status.statusFlags.words[0] |= CUnitStatus::kActive;
    if ((characterFlags & Character::kFlagFlaggedVariant) != 0)
        status.statusFlags.words[0] |= CUnitStatus::kSummonedCopy;
    if (params.side != UnitSpawnParams::kNoSide) status.side = params.side;

    // The group's scale is the default and stands for a scale mode that none of the branches name.
    float scale = zuno::LoadF32(group + Group::kScale);
    if (params.scaleMode == UnitSpawnParams::kScaleRandom) {
        // Sixteen steps of 0.01 from 0.85 to 1.00: a draw of 7 gives 0.92 and a draw of 15 gives
        // 1.00.
        scale = static_cast<float>((StepRandom() >> 16) & 15) * 0.01f + 0.85f;
    } else if (params.scaleMode == UnitSpawnParams::kScaleLarge) {
        scale = kLargeScale;
    } else if (params.scaleMode == UnitSpawnParams::kScaleGiven) {
        scale = params.scale;
    }
    const std::int32_t motionIndex = U16(group, Group::kMotionSet);
    // Needs the created model for its bone and part counts, and fills the type id, type flags and
    // height values that the following steps use.
    SetupParameters(params.groupRow, params.typeId, type, motionIndex, scale);

    SetupMotionSets(motionIndex);

    attackEnable = 1;
    // Runs after SetupParameters because the attach points look up bones by the identity's type id
    // and check them against its bone count.
    SetupModelLinks(params.typeId, character, group);

    SetupActionTables(params.groupRow);
    // Takes the table and first row that SetupActionTables has just set; both are still null if
    // the unit's own table is not loaded.
    InitActionState(actionState, actionTable, actionSlots[0].row, this);
    BuildCancelMask(character);

    SetupPose(params.position, params.direction);
    ResetPartDisplay();

    TakeAfterimageRecord();
    input.focusIndices[0] = -1;
    input.focusIndices[1] = -1;
    // The first ground query and lights: a fresh unit stands on the ground, lit as the stage is, from its
    // first frame on.
    QueryGround(GetStageManager(), nullptr, params.groundMode);
    // Copied after the ground query so that both heights start equal.
    groundHeightCopy = groundHeight;
    const CBattleManager* battle = GetBattleManager();
    CopySceneLights(battle != nullptr ? battle->viewController[0] : nullptr);
    ApplyTypeRows(group, character, type);
    targetingInts[0] = -1;
    stateFlags.words[1] &= ~kState1Parked;
    // Replaces the speed of 1 that ResetPartDisplay set, so it has to come after that call.
    if (params.fadeIn != 0) fadeSpeed = kFadeInSpeed;
    return 1;
}

void CUnit::SetupMotionSets(std::int32_t motionIndex) {
    const CMotionResourcePool* motions = CMotionResourcePool::Get();
    if (motions == nullptr) return;
    // The id is noted even if the slot is not loaded, and motionData then keeps its fresh value.
    // The shared sets differ: their ids are stored just for loaded slots.
    if (motions->IsSlotLoaded(motionIndex) != 0) motionData = motions->GetSlot(motionIndex);
    motionId = static_cast<std::int16_t>(motionIndex);
    for (int i = 0; i < 2; ++i) {
        const std::int32_t slot = CMotionResourcePool::kSharedSlots[i];
        if (motions->IsSlotLoaded(slot) == 0) continue;
        sharedMotionSets[i] = motions->GetSlot(slot);
        sharedMotionIds[i] = static_cast<std::int16_t>(slot);
    }
}

void CUnit::SetupActionTables(std::int32_t groupRow) {
    const CCharacterResourcePool* characters = CCharacterResourcePool::Get();
    if (characters == nullptr) return;
    const SCharacterSlot* own = characters->IsSlotLoaded(groupRow) != 0 ? characters->GetSlot(groupRow) : nullptr;
    const SCharacterSlot* common = characters->IsSlotLoaded(CCharacterResourcePool::kSharedSlot) != 0
                                       ? characters->GetSlot(CCharacterResourcePool::kSharedSlot)
                                       : nullptr;
    // The unit's own table is required, and without it none of the action fields or effect tables
    // are set. A missing common table merely leaves slot 1 and the common effects null.
    if (own == nullptr || own->actionTable == nullptr) return;
    // Takes both the type's flag and an odd variant: with the flag, variant 5 uses the alternate
    // rows and variant 4 the usual ones.
    const bool alternate =
        (identity.typeFlags.words[0] & kTypeFlagAlternateMoves) != 0 && (identity.variant & 1) != 0;
    const auto firstRow = [alternate](const std::uint8_t* table) -> const std::uint8_t* {
        // A table starts with its row count, and the rows follow the header. With 41 rows the
        // alternate set starts at row 40; with exactly 40 there is no such row and the first one
        // is used. The same rule serves the unit's own table and the common one.
        if (table == nullptr) return nullptr;
        const std::uint8_t* rows = table + SDatabaseHeaderLayout::kBytes;
        // Only a table that holds the alternate rows moves on to them.
        return alternate && zuno::LoadU32(table) > kAlternateRows ? rows + kAlternateRows * SActionRecordLayout::kBytes
                                                                  : rows;
    };
    // Points at the table's header, not at a row, unlike the row pointers in the action slots. The
    // count is the header's first word.
    actionTable = own->actionTable;
    actionTableCount = static_cast<std::int32_t>(zuno::LoadU32(own->actionTable));
    actionSlots[0].row = firstRow(own->actionTable);
    actionSlots[1].row = firstRow(common != nullptr ? common->actionTable : nullptr);
    effectSlots.Init();
    effectSlots.unitTable = own->actionEffects;
    effectSlots.commonTable = common != nullptr ? common->actionEffects : nullptr;
}

void CUnit::BuildCancelMask(const std::uint8_t* characterRow) {
    // One bit for each column whose signed value is negative: negative values in columns 0 and 3
    // give the mask 0x9.
    std::uint32_t cancel = 0;
    for (int column = 0; column < Character::kCancelColumnCount; ++column)
        if (S16(characterRow, Character::kCancelColumns + 2 * static_cast<std::uint32_t>(column)) < 0)
            cancel |= 1u << column;
    cancelMask = cancel;
}

void CUnit::TakeAfterimageRecord() {
    // Tests the type flags, so SetupParameters must have filled them. If the pool has no node to
    // give, the unit simply goes without an afterimage.
    if ((identity.typeFlags.words[0] & kTypeFlagAfterimage) == 0) return;
    const CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && battle->trailNodePool != nullptr) afterimage = battle->trailNodePool->pool.Acquire();
    // A node comes back as its last unit left it: start with no clones.
    if (afterimage != nullptr) {
        afterimage->timer = -1.0f;
        for (CUnit*& clone : afterimage->clones) clone = nullptr;
    }
}

void CUnit::ReturnAfterimageRecord() {
    // The pointer is cleared at the end, so a second call does nothing.
    if (afterimage == nullptr) return;
    // The clones leave with the unit they trail.
    afterimage->Hide(1);
    const CBattleManager* battle = GetBattleManager();
    // Goes back after the clones are hidden, since from here on another unit may take the node.
    // Without a battle or pool the unit just drops its pointer.
    if (battle != nullptr && battle->trailNodePool != nullptr) battle->trailNodePool->pool.Release(afterimage);
    afterimage = nullptr;
}

int CUnit::CreateModel(std::int32_t type, std::int32_t isPlayer, std::int32_t isPartner,
                       std::int32_t modelParam, std::int32_t costume, const std::uint8_t* typeRow,
                       std::uint32_t modelVariant) {
    const bool bodyKind = typeRow != nullptr && S16(typeRow, Type::kKind) == kBodyKind;
    if (!model.Create(type, modelParam, static_cast<std::int16_t>(costume), modelVariant, bodyKind, false)) {
        // Gives back whatever a failed creation had already built, so the caller has no model to
        // clean up.
        model.Release();
        return 0;
    }
    const CBattleManager* battle = GetBattleManager();
    // A battle of one view lights units with three lights.
    const bool threeLights =
        battle != nullptr && (battle->stateFlags & CBattleManager::kStateNoSecondView) != 0;
    if (sceneContext != nullptr) {
        const std::uint32_t lights =
            std::min<std::uint32_t>(sceneContext->GetCapacity(0), threeLights ? 3 : 2);
        // The light count sits in the low four bits of the state and the other bits are kept. It
        // is capped by what the context can hold: a capacity of 4 in a battle of one view gives 3,
        // a capacity of 1 gives 1.
        sceneContext->state = (sceneContext->state & ~0xFu) | lights;
    }
    // Exposure and draw flags follow three groups: players, partners and the others. A unit marked
    // as both player and partner gets the player's exposure.
    if (isPlayer == 0 && isPartner == 0) {
        model.drawFlags |= CUnitModel::kDrawOtherUnit;
        model.exposureGroup = CUnitModel::kExposureOther;
    } else {
        model.drawFlags &= ~CUnitModel::kDrawOtherUnit;
        model.stateFlags |= CUnitModel::kStatePlayer;
        model.exposureGroup = isPlayer != 0 ? CUnitModel::kExposurePlayer : CUnitModel::kExposurePartner;
    }
    return 1;
}

void CUnit::SetupModelLinks(std::int32_t type, const std::uint8_t* characterRow,
                            const std::uint8_t* groupRow) {
    // The points have fixed places: 0 to 4 are the paired roles, 5 the root, 6 to 8 the look-at
    // bones and 9 the gauge tint. They are all emptied first, because the look-at and tint points
    // are filled just for units that have them.
    for (SUnitAttachPoint& point : attachPoints) point = {};
    lookTarget = {};
    lookYaw = lookPitch = 0.0f;
    std::fill(std::begin(lookLimits), std::end(lookLimits), 0.0f);
    lookSpeed = kLookSpeed;
    std::copy(std::begin(kLookWeights), std::end(kLookWeights), std::begin(lookWeights));
    lookFlags = 0;
    lookMode = 0;
    SetupAttachPoints();
    SetupLookAt();
    attachPoints[kRootPoint] = {};
    attachPoints[kRootPoint].boneIndex = 0;
    attachPoints[kRootPoint].flags = kFixedPointFlags;
    if (characterRow != nullptr && (U32(characterRow, Character::kFlags) & Character::kFlagGaugeTint) != 0) {
        // Set together with the point's flags even if the skeleton lacks the bone; the point's
        // index is then -1.
        kindFlags |= kKindGaugeTint;
        const CGameDatabase* database = GetGameDatabase();
        attachPoints[kTintPoint].boneIndex = BoneOfRole(database, type, kTintRole);
        attachPoints[kTintPoint].flags = kTintPointFlags;
    }
    model.groupWord =
        groupRow != nullptr && (U32(groupRow, Group::kFlags) & Group::kFlagModelWord) != 0 ? 1 : 0;
}

void CUnit::SetupAttachPoints() {
    const CGameDatabase* database = GetGameDatabase();
    for (int i = 0; i < 5; ++i) {
        SUnitAttachPoint& point = attachPoints[i];
        // The first role of a pair gives the matrix the point refers to and the second its bone
        // index. They are resolved separately, so a skeleton may have one without the other.
        const std::int32_t matrixBone = BoneOfRole(database, identity.typeId, kAttachRoles[i][0]);
        const std::int32_t bone = BoneOfRole(database, identity.typeId, kAttachRoles[i][1]);
        // A bone the model does not have must not become a pointer past the matrix array, so such
        // a point gets null instead.
        const bool hasMatrix = matrixBone >= 0 && matrixBone < identity.boneCount && boneMatrices != nullptr;
        point.boneMatrix = hasMatrix ? &boneMatrices[matrixBone] : nullptr;
        point.boneIndex = bone;
        point.flags = kAttachFlags;
    }
}

void CUnit::SetupLookAt() {
    // Types numbered from the database's second table on get no look-at, and neither does an
    // unset, negative type.
    if (identity.typeId < 0 || identity.typeId >= CGameDatabase::kSecondTableFirstId) return;
    const CGameDatabase* database = GetGameDatabase();
    std::int32_t bones[3];
    for (int i = 0; i < 3; ++i) {
        // The three bones are found before a point is written. If one is missing, the points stay
        // empty and the look-at flag stays off, so there is no half-built look-at.
        bones[i] = BoneOfRole(database, identity.typeId, kLookAtRoles[i]);
        if (bones[i] < 0) return;
    }
    for (int i = 0; i < 3; ++i) {
        SUnitAttachPoint& point = attachPoints[kLookAtFirstPoint + i];
        point.boneMatrix = nullptr;
        point.boneIndex = bones[i];
        point.flags = kFixedPointFlags;
    }
    kindFlags |= kKindLookAt;
}

// Works from the unscaled sizes in the rows, so repeated calls do not build on one another: a
// scale of 1.3 followed by 1.0 gives back the original sizes. It needs typeRow for the contact
// radii and spawnScale for the speed.
void CUnit::ApplyScale(float scale) {
    const std::uint8_t* character = model.characterRow;
    const float height = character != nullptr ? U16(character, Character::kHeight) : 0.0f;
    identity.scale = scale;
    identity.radius = (character != nullptr ? U16(character, Character::kRadius) : 0.0f) * scale;
    identity.width = (character != nullptr ? U16(character, Character::kWidth) : 0.0f) * scale;
    identity.height = height * scale;
    // The difference from the base height, scaled and cut toward zero: height 151 at scale 1.5
    // gives 60, height 100 at scale 1.3 gives -14. SetupPose raises or lowers the position by it.
    identity.heightOffset = static_cast<std::int32_t>((height - kBaseHeight) * scale);
    // Relative to the scale at spawn, not to 1: a unit spawned at 0.9 and later set to 1.8 gets 2.
    // The fallback of 1 avoids dividing by a spawn scale of zero.
    identity.speedScale = identity.spawnScale > 0.0f ? scale / identity.spawnScale : 1.0f;
    const CGameDatabase* database = GetGameDatabase();
    // The scaled radius as a multiple of the database's base radius; without a database the radius
    // itself is used.
    identity.collisionScale = identity.radius / (database != nullptr ? database->GetUnitRadiusBase() : 1.0f);
    for (int i = 0; i < Movement::kContactRadiusCount; ++i) {
        const std::uint32_t at = Movement::kContactRadii + 4 * static_cast<std::uint32_t>(i);
        contactRadii[i] = typeRow != nullptr ? F32(typeRow, at) * scale : 0.0f;
    }
}

void CUnit::SetupParameters(std::int32_t groupRow, std::int32_t type, const std::uint8_t* typeRowData,
                            std::int32_t motionIndex, float scale) {
    // Stored before ApplyScale, which reads the contact radii from this row and would otherwise
    // set them to zero.
    typeRow = typeRowData;
    const std::uint8_t* character = model.characterRow;
    const float height = character != nullptr ? U16(character, Character::kHeight) : 0.0f;
    // Set before ApplyScale too, so that a freshly spawned unit has a speed scale of 1 whatever
    // its size.
    identity.spawnScale = scale;
    ApplyScale(scale);
    const bool ratio =
        typeRowData != nullptr && (U32(typeRowData, Type::kTypeFlags) & Type::kFlagHeightRatio) != 0;
    // Uses the character's unscaled height: 222 gives a ratio of 2, and the spawn scale does not
    // change it. Types without the flag keep 1.
    identity.heightRatio = ratio ? height / kBaseHeight : 1.0f;
    // Joins the character's sub id and the spawn key in one decimal number: sub id 12 and key 34
    // give 12034. Spawn has to set the key first, and the two parts stay readable as long as the
    // key is below 1000.
    identity.subKey = (character != nullptr ? U16(character, Character::kSubId) : 0) * 1000 + identity.key;
    // The cameras frame the unit by its character, whatever its scale.
    cameraDistance = character != nullptr ? U32(character, Character::kCameraDistance) : 0;
    cameraHeightOffset = character != nullptr ? S16(character, Character::kCameraHeightOffset) : 0;
    if (typeRowData != nullptr) {
        for (int i = 0; i < Type::kWordCount; ++i)
            identity.typeRowWords[i] =
                static_cast<std::int32_t>(U32(typeRowData, Type::kWords + 4 * static_cast<std::uint32_t>(i)));
        identity.value0 = static_cast<std::int32_t>(U32(typeRowData, Type::kWord));
        identity.typeKind = S16(typeRowData, Type::kKind);
        identity.typeFlags.words[0] = U32(typeRowData, Type::kTypeFlags);
        identity.typeFlags.words[1] = U32(typeRowData, Type::kTypeFlags + 4);
        // The movement layout describes the same row as the type layout, so both sets of offsets
        // apply to this one pointer.
        moveSpeed = F32(typeRowData, Movement::kMoveSpeed);
        runSpeed = F32(typeRowData, Movement::kRunSpeed);
        for (int i = 0; i < Movement::kJumpSpeedCount; ++i)
            jumpSpeeds[i] = F32(typeRowData, Movement::kJumpSpeeds + 4 * static_cast<std::uint32_t>(i));
        leapSpeed = F32(typeRowData, Movement::kLeapSpeed);
        diveSpeed = F32(typeRowData, Movement::kDiveSpeed);
    }
    // Until its first action picks one, the unit pushes with its usual radius.
    contactRadius = contactRadii[1];

    identity.playerIndex = CUnitIdentity::kNoPlayer;
    identity.ownerPlayer = CUnitIdentity::kNoPlayer;
    identity.extraPlayer = CUnitIdentity::kNoPlayer;
    identity.officerPlayer = 255;
    identity.groupSlot = 255;
    identity.motionIndex = static_cast<std::int16_t>(motionIndex);
    identity.groupRow = static_cast<std::int16_t>(groupRow);
    identity.typeId = static_cast<std::int16_t>(type);
    identity.guardRecoveryRate = 10;
    identity.holdRecoveryRate = 30;
    identity.rank = 255;
    identity.rankFlag = 0;
    identity.powerBonus = 0;
    identity.powerLevel = 0;
    // Counted on the created model. SetupAttachPoints later uses the bone count as its upper
    // bound.
    identity.boneCount = static_cast<std::int16_t>(model.BoneCount());
    identity.partCount = static_cast<std::int16_t>(model.PartCount());
    std::fill(std::begin(boneRemap), std::end(boneRemap), std::int16_t{-1});

    SUnitGauge* gauges[Type::kGaugeCount] = {&status.gauge1, &status.gauge2, &status.gauge3};
    for (int i = 0; i < Type::kGaugeCount; ++i) {
        const std::int16_t maximum =
            typeRowData != nullptr ? S16(typeRowData, Type::kGaugeMaxima + 2 * static_cast<std::uint32_t>(i))
                                   : 0;
        // A missing type row gives a maximum of 0 and so an empty gauge, not leftover values.
        FillGauge(*gauges[i], maximum);
    }
    // The base is kept apart from the gauge because the maximum can change later: ApplyGaugeBonus
    // works out its smaller maximum from this value.
    status.gauge1Base = status.gauge1.maximum;
    gauge2BaseMax = status.gauge2.maximum;
    status.recoverySeconds = kRecoverySeconds;

    if (model.partRatios != nullptr) kindFlags |= kKindPartRatios;
    // Strictly above 1.5, so the large scale mode at 1.3 does not count as large here; a group's
    // or a request's own scale can.
    if (scale > kDrawnLarge) model.stateFlags |= CUnitModel::kStateLarge;
}

void CUnit::ResetPartDisplay() {
    fadeSpeed = 1.0f;
    // The requested and current patterns, like the colours below, start with the same value, so a
    // fresh unit has no display change waiting.
    for (std::uint8_t* pattern : {partEventPattern, statePattern, patternRequest, patternCurrent})
        std::fill_n(pattern, 32, kPartPattern);
    std::fill(std::begin(colourRequest), std::end(colourRequest), kPartColour);
    std::fill(std::begin(colourCurrent), std::end(colourCurrent), kPartColour);
    highlightPattern = kPartPattern;
    pendingDisplayMode = kPendingDisplayMode;
    displayMode = kDisplayMode;
    patternOverride = 0;
    auraFlags = 0;
}

void CUnit::SetupPose(const zuno::S_VECTOR4& where, const zuno::S_VECTOR4& direction) {
    // basePosition keeps the point as asked for, while position is shifted by the height offset: y
    // 10 with an offset of -11 gives -1. SpawnLinkedUnits passes on the unshifted point.
    basePosition = where;
    position = where;
    position.y += static_cast<float>(identity.heightOffset);
    upVector = {0.0f, 1.0f, 0.0f, 0.0f};
    facing = direction;
    // A direction that is already flat is taken as it is, without normalising, so its length is up
    // to the caller. A tilted one is flattened and brought to length 1: (3, 1, 4) becomes (0.6, 0,
    // 0.8). One that points straight up or down has no flat part and falls back to +x.
    if (std::fabs(facing.y) >= kDirectionEpsilon) {
        facing.y = 0.0f;
        const float length = std::sqrt(facing.x * facing.x + facing.z * facing.z);
        facing = length < kDirectionEpsilon
                     ? zuno::S_VECTOR4{1.0f, 0.0f, 0.0f, 0.0f}
                     : zuno::S_VECTOR4{facing.x / length, 0.0f, facing.z / length, facing.w};
    }
    modelFacing = facing;
    groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    // Needs the height ratio from SetupParameters.
    std::fill(std::begin(bodyRatio), std::end(bodyRatio), identity.heightRatio);
    if (const CBattleRoster* roster = GetBattleRoster();
        roster != nullptr && roster->FindAreaAt(position) != nullptr)
        placeFlags |= 0x20;
    // Called after position has its height offset, so the shifted place is the one committed.
    CommitPosition();
    moveTarget = {};
    moveValueA = 0.0f;
    launchSpeed = 0.0f;
}

void CUnit::ApplyTypeRows(const std::uint8_t* groupRow, const std::uint8_t* characterRow,
                          const std::uint8_t* typeRowData) {
    (void)typeRowData;
    if (characterRow != nullptr) {
        const std::uint32_t flags = U32(characterRow, Character::kFlags);
        // Both must match: the same model in another group, or another model in this group, still
        // follows the character's flag.
        const bool fixedDetail = identity.groupRow == kFixedDetailGroup &&
                                 U16(characterRow, Character::kModelId) == kFixedDetailModel;
        // The flags are set or cleared one by one, so the bits that SetupModelLinks and
        // SetupParameters added to this word survive.
        SetFlag(kindFlags, kKindDetailLevel, (flags & Character::kFlagDetailLevel) != 0 && !fixedDetail);
        SetFlag(kindFlags, 0x1000, (flags & Character::kFlagKind1000) != 0);
        SetFlag(kindFlags, 0x20000, (flags & Character::kFlagKind20000) != 0);
        SetFlag(kindFlags, 0x1000000, (flags & Character::kFlagKind1000000) != 0);
    }
    stateFlags.words[1] |= kState1Fresh;
    requestFlags.words[1] |= kRequest1Spawned;
    if (groupRow != nullptr) {
        status.typeRowValue = U32(groupRow, Group::kStatusWord);
        // Copied from the identity, where ApplyScale left it at 1 for a unit with a positive scale
        // at spawn.
        status.statusSpeed = identity.speedScale;
        status.groupRowWords[0] = U32(groupRow, Group::kStatusWords);
        status.groupRowWords[1] = U32(groupRow, Group::kStatusWords + 4);
    }
}

void CUnit::AttachController(CUnitController* controller) {
    if (controller == nullptr) return;
    status.controller = controller;
    // The kind's skills go to players and others alike; the general row below is just for units
    // that no player controls.
    AddKindSkills(controller->kind);
    if (!IsPlayerControlled()) ApplyGeneralRow(controller);
}

void CUnit::ApplyGeneralRow(CUnitController* controller) {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row =
        controller != nullptr && database != nullptr ? database->GetGeneralRow(controller->aiRow) : nullptr;
    // Without a controller, database or row the gauges and recovery time from SetupParameters stay
    // in force.
    if (row == nullptr) return;
    status.generalRow = row;
    // Replaces the type row's maximum. The base has to follow before ApplyGaugeBonus, which reads
    // it.
    FillGauge(status.gauge1, S16(row, SGeneralRowLayout::kGauge1Max));
    status.gauge1Base = status.gauge1.maximum;
    ApplyGaugeBonus();
    FillGauge(status.gauge2, S16(row, SGeneralRowLayout::kGauge2Max));
    gauge2BaseMax = status.gauge2.maximum;
    // The row counts in frames at 60 per second: 300 gives 5 seconds. This replaces the default
    // set in SetupParameters.
    status.recoverySeconds = static_cast<float>(S16(row, SGeneralRowLayout::kRecoveryFrames)) / 60.0f;
    if ((row[SGeneralRowLayout::kFlags] & SGeneralRowLayout::kFlagStatus) != 0)
        status.statusFlags.words[0] |= CUnitStatus::kGeneralFlag;
}

void CUnit::ApplyGaugeBonus() {
    // Judged by the first action row, so SetupActionTables has to run before a controller is
    // attached.
    const std::uint8_t* row = actionSlots[0].row;
    if (!stateFlags.HasAny(0, kState1Fresh) || IsPlayerControlled() || row == nullptr ||
        (U32(row, SActionRecordLayout::kAttributeWords) & kActionGaugeBonus) == 0) {
        return;
    }
    status.AddToGauge1(static_cast<float>(status.gauge1.value) * kGaugeBonusShare);
    // Taken from the base, which itself stays unchanged: a base of 1000 gives a maximum of 400. A
    // fraction is cut off.
    status.gauge1.maximum =
        static_cast<std::int16_t>(static_cast<float>(status.gauge1Base) * kGaugeBonusMaximum);
    status.statusFlags.words[1] |= kStatus1GaugeBonus;
}

void CUnit::AddKindSkills(std::int32_t kind) {
    const CGameDatabase* database = GetGameDatabase();
    // Looks the kind up in the same table that Spawn reads its group row from.
    const std::uint8_t* row = database != nullptr ? database->GetKindRow(kind) : nullptr;
    if (row == nullptr) return;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint8_t id = row[Group::kSkillIds + i];
        // The row holds one-byte ids counted from the start of the kind skills, so the base is
        // added to reach the skill set's own numbering. An unused entry is skipped without ending
        // the loop.
        if (id != Group::kNoSkill) skills.Add(id + CSkillSet::kKindSkillBase, 0);
    }
}

void CUnit::SpawnLinkedUnits() {
    const std::uint8_t* character = model.characterRow;
    if (character == nullptr || (U32(character, Character::kFlags) & Character::kFlagLinkedUnits) == 0)
        return;
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr) return;
    for (int i = 0; i < Character::kLinkedUnitCount; ++i) {
        // An entry is four bytes: the type, then its group row.
        const std::uint32_t at = Character::kLinkedUnits + 4 * static_cast<std::uint32_t>(i);
        const std::uint16_t type = U16(character, at);
        // The first empty entry ends the list, so entries after a gap are not read.
        if (type == Character::kNoLink) break;
        SLinkedSpawnValues values;
        values.type = type;
        values.groupRow = U16(character, at + 2);
        // Uses basePosition because it is free of this unit's own height offset. The results keep
        // the order of the row's entries.
        summonSlotsA[i] =
            battle->SpawnLinkedUnit(this, values, basePosition, facing, 0, kLinkedUnitKind, nullptr, 0);
    }
}

// Gives the unit its two body volumes, which stay with the record: Spawn carries the list ends
// across the rebuild and ReleaseAttacks frees just what was launched after them.
void CUnit::CreateAttackObjects() {
    auto* pool = static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot]);
    if (pool == nullptr) return;
    CAttackInstance* bodies[2] = {};
    for (CAttackInstance*& body : bodies) {
        body = pool->pool.Acquire();
        // A node still marked live belongs to someone else and is not taken over.
        if (body == nullptr || (body->flags & CAttackInstance::kFlagLive) != 0) {
            body = nullptr;
            continue;
        }
        // The node keeps its pool links; the rest of it starts afresh.
        body->flags = CAttackInstance::kFlagLive;
        body->owner = nullptr;
        body->externalHits = nullptr;
        body->row = nullptr;
        body->olderLink = nullptr;
        body->newerLink = nullptr;
        body->parameterUnit = nullptr;
    }
    hitRecordHead = nullptr;
    // The list is built with both volumes or not at all, since ReleaseAttacks expects the second
    // one right behind the first.
    if (bodies[0] == nullptr || bodies[1] == nullptr) return;
    for (std::uint16_t i = 0; i < 2; ++i) {
        bodies[i]->owner = this;
        bodies[i]->slot = i;
    }
    // Slot 0 is the older end. Launched attacks follow the second volume through its newerLink, so
    // exchanging the two would break the walk in ReleaseAttacks.
    bodies[0]->newerLink = bodies[1];
    bodies[1]->olderLink = bodies[0];
    attackListFirst = bodies[0];
    attackListLast = bodies[1];
}

// Gives back what the unit holds but does not destroy the record; the next Spawn does that. The
// identity must still be intact here, since the type and variant decide whether a special variant
// place is returned.
void CUnit::Release() {
    LowerSpecialVariantCount(identity.typeId, identity.variant);
    if (voice.currentRequest != nullptr) voice.SetCurrentRequest(nullptr);
    voice.calledOut = 0;
    ReleaseAttacks();
    // Hides the clones and returns the node while the unit is still whole.
    ReturnAfterimageRecord();
    // Detached where the bones are now, before the model goes.
    effectState.ReleaseAll();
    effectSlots.ReleaseAll();
    model.Release();
    ghostModel.Release();
    ClearPermanentEffect(0.0f);
    hitEventCount = 0;
    receivedHitCount = 0;
    liveChildCount = 0;
    // Takes back the flag that Spawn set, after the unit's attacks, effects and models have been
    // released.
    status.statusFlags.words[0] &= ~CUnitStatus::kActive;
}

void CUnit::ReleaseAttacks() {
    // The two body volumes lead the list; launched attacks hang after the second and the list's last end
    // points at the newest of them.
    CAttackInstance* second = attackListFirst != nullptr ? attackListFirst->newerLink : nullptr;
    if (second != nullptr) {
        ReleaseAttackList(second->newerLink);
        // Cuts off the released attacks and moves the end back to the second volume, so the list
        // again holds just the two bodies and the record can be spawned anew.
        second->newerLink = nullptr;
        attackListLast = second;
    }
    CHitRecord::ReleaseAll(this);
}
