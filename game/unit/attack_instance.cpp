/*
 * Carries an attack from a pooled instance to its end: it is linked into a holder unit's list,
 * given a parameter unit for its stats, placed and aimed from a table row, moved step by step,
 * then stopped and sometimes replaced by a follow-up. The parameter unit has to be set before the
 * launch, which copies side and scale from it. Ending is two-stage: a request only sets flags, and
 * the real teardown comes later. Hit records form a second list per character, through which one
 * attack can set off another. Pools are reached through the battle manager's table and may be
 * absent.
 */
#include "game/unit/attack_instance.h"

#include <algorithm>
#include <cmath>

#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/game_camera.h"
#include "game/camera/unit_display_spawns.h"
#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_manager.h"
#include "game/data/game_database.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/attack_launch.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"
#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "spine/game_system_manager.h"

namespace {

// A running launch number: the frame timer's low word would give every attack of a frame under a stepped
// clock the same id, and the targets' hit memories would then refuse all but the first.
std::int32_t lastAttackId = 0;

constexpr float kFramesPerSecond = 60.0f;
// Stage cells of 500 units.
constexpr float kStageCellScale = 0.002f;

void SetPosition(CAttackInstance& attack, const zuno::S_VECTOR4& at) {
    float* row = attack.shape.placement.m[3];
    row[0] = at.x;
    row[1] = at.y;
    row[2] = at.z;
    row[3] = at.w;
}

void Negate(float* v) {
    for (int i = 0; i < 4; ++i) v[i] = -v[i];
}

CHitRecordLists* HitRecordLists() { return static_cast<CHitRecordLists*>(BattleManagerTable[kHitRecordListsSlot]); }

// Whether the 500-unit cell under the point lies inside the stage grid; always so without a stage.
bool InsideStageGrid(const zuno::S_VECTOR4& at) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->areaGrid == nullptr) return true;
    const float cellX = at.x * kStageCellScale;
    const float cellZ = at.z * kStageCellScale;
    // Converting a non-finite float to an integer is undefined, so such a point counts as outside.
    // A finite x of 1250 gives 2.5 and so lies in cell 2.
    if (!std::isfinite(cellX) || !std::isfinite(cellZ)) return false;
    const auto x = static_cast<std::int64_t>(cellX);
    const auto z = static_cast<std::int64_t>(cellZ);
    return x >= 0 && x < stage->areaGrid->width && z >= 0 && z < stage->areaGrid->height;
}

float GroundHeightAt(const zuno::S_VECTOR4& at) {
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) return 0.0f;
    if (!std::isfinite(at.x) || !std::isfinite(at.z)) return stage->defaultHeight;
    const float point[4] = {at.x, at.y, at.z, 1.0f};
    // Starting from the default means that a query which writes nothing still leaves a usable
    // height.
    float height = stage->defaultHeight;
    stage->QueryHeight(point, &height);
    return height;
}

}  // namespace

// Only the live flag changes here; handing the node back to its pool is the caller's work. A
// second call returns false, which lets callers avoid releasing the same node twice.
bool CAttackInstance::ReleaseFromPool() {
    const bool live = (flags & kFlagLive) != 0;
    flags &= ~kFlagLive;
    return live;
}

// Follows a single redirect and not a chain of them. The ailment bit is read at the time of the
// call, so the answer can differ from the parameter unit stored at launch.
CUnit* GetAttackParameterRoot(const CAttackInstance& attack) {
    constexpr std::uint32_t kAilmentRootRedirect = 0x1000;
    CUnit* unit = attack.parameterUnit;
    if (unit != nullptr && (unit->ailmentFlags & kAilmentRootRedirect) != 0 && unit->redirectUnit != nullptr)
        return unit->redirectUnit;
    return unit;
}

CAttackInstance* AcquireAttackInstance(CPoolHolder<CAttackInstance>* pool) {
    if (pool == nullptr) return nullptr;
    CAttackInstance* attack = pool->pool.Acquire();
    if (attack == nullptr || (attack->flags & CAttackInstance::kFlagLive) != 0) return nullptr;
    // The reset zeroes all flags, so the live bit has to be set after it.
    attack->ResetForLaunch();
    attack->flags = CAttackInstance::kFlagLive;
    return attack;
}

// Clears what an earlier use of the pooled instance left behind. The list links, owner, parameter
// unit and attack id are not touched, as AttachAttack and Launch give them their values.
void CAttackInstance::ResetForLaunch() {
    hitCount = 0;
    mapHitCount = 0;
    flags = 0;
    row = nullptr;
    hitRow = nullptr;
    seenAction = nullptr;
    lastStruck = nullptr;
    recordedUnit = nullptr;
    frontEffect = nullptr;
    backEffect = nullptr;
    rowEffects = {};
    elapsed = 0.0f;
    followTimer = 0.0f;
    rehitTimerA = 0.0f;
    rehitTimerB = 0.0f;
    target = nullptr;
    linkedObject = nullptr;
    linkedUnit = nullptr;
    heldRow = nullptr;
    spare = -1.0f;
    lockId = -1;
    // A hit list lent to the earlier attack points back at this instance, so that link is cut
    // before reuse.
    DetachHitList();
}

void CAttackInstance::TakeNewAttackId() {
    // The counter is shared with Launch, so a renewed id cannot match one that another running
    // attack was given, short of the counter wrapping.
    attackId = ++lastAttackId;
}

// Expects the direction to be of unit length and the parameter unit to be set already. The steps
// depend on each other: velocity comes before aiming, placement before the effects that follow it,
// and the side effects come last.
void CAttackInstance::Launch(const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& along, std::int32_t attach,
                             const std::uint8_t* attackRow, CUnit* launcher, float lifetimeSeconds) {
    RecordSeamCall("CAttackInstance::Launch");
    const AttackRow launchRow(attackRow);
    owner = launcher;
    if (launcher != nullptr) unitScale = launcher->identity.scale;
    // A negative lifetime asks for the row's own; zero is taken as given.
    lifetime = lifetimeSeconds < 0.0f ? launchRow.Float(STable30Layout::kLifetime) : lifetimeSeconds;
    constexpr std::uint32_t kKindLongerBySkill = 0x4000000;
    if (launcher != nullptr && launchRow.HasFlags(kKindLongerBySkill, 0)) {
        constexpr std::uint8_t kSkillLonger = 48;
        constexpr std::uint32_t kAilmentsCleared = 0x80001;
        // The skill value is a percentage on top: a lifetime of 4 seconds with a value of 25
        // becomes 5 seconds.
        lifetime += lifetime * static_cast<float>(launcher->skills.GetValueA(kSkillLonger)) / 100.0f;
        if (launcher->IsPlayerControlled()) {
            launcher->ailmentFlags &= ~kAilmentsCleared;
            launcher->ailmentTimers[0] = 0.0f;
        }
    }
    SetPosition(*this, position);
    // All three positions start equal, so nothing that compares them sees movement before the
    // first Move.
    previousPosition = position;
    endPosition = position;
    // With a zero in the row, the shape's first four parameters become the launch point, the same
    // place where Move keeps the start of a sweep. Otherwise they keep what was set before the
    // call.
    if (launchRow.U16(STable30Layout::kSweepFromLaunch) == 0) {
        shape.params[0] = position.x;
        shape.params[1] = position.y;
        shape.params[2] = position.z;
        shape.params[3] = position.w;
    }
    direction = along;
    SetFrameAlong(along);
    const float speed = launchRow.Float(STable30Layout::kSpeed);
    velocity = {along.x * speed, along.y * speed, along.z * speed, along.w * speed};
    // Aiming rescales the horizontal velocity, so the row's speed must already be in it.
    if (launchRow.HasFlags(AttackRow::kKindAimed, 0)) AimAtTarget(launchRow);
    radius = launchRow.Float(STable30Layout::kRadius);
    height = launchRow.Float(STable30Layout::kHeight);
    row = attackRow;
    hitRow = nullptr;
    // The new id makes this launch a fresh attack for hit memories even when the instance has been
    // used before.
    attackId = ++lastAttackId;
    hitCount = 0;
    attachIndex = static_cast<std::uint8_t>(attach);
    hitEffect = static_cast<std::int16_t>(launchRow.U16(STable30Layout::kHitEffect));
    hitSound = attackRow[STable30Layout::kHitSound];
    // When there is a parameter unit, this replaces the scale taken from the launcher above, so a
    // redirected attack uses the size of the unit whose stats it uses.
    RefreshParameterStats();
    // The effects are given the placement matrix by reference and follow it, so it must be
    // complete here, and the instance must stay at its address while they live.
    frontEffect = SpawnEffect(shape.placement, launchRow.U16(STable30Layout::kEffectIds));
    backEffect = SpawnEffect(shape.placement, launchRow.U16(STable30Layout::kEffectIds + 2));
    SpawnLaunchEffect();
    constexpr std::uint32_t kHitALargeVolume = 0xC00000;
    constexpr std::uint32_t kFlagLargeVolumeSkip = 0x2800;
    // An attack without the large volume bits stays where it was launched during its first Move,
    // which then drops the flag.
    flags |= (launchRow.HitFlagsA() & kHitALargeVolume) != 0 ? kFlagLargeVolumeSkip : kFlagSkipFirstMove;
    // Hit records copy the row's size and the attack id, and the player slow motion takes the
    // lifetime, so all of these must be final by now.
    RunLaunchSideEffects(launchRow);
}

// Writes an orthonormal frame into the first three placement rows and leaves the position row
// alone. The direction must have unit length, since it is stored as it is. Forward (0, 0, 1) gives
// right (1, 0, 0) and up (0, 1, 0).
void CAttackInstance::SetFrameAlong(const zuno::S_VECTOR4& along) {
    constexpr float kNearlyVertical = 0.9999881f;
    zuno::S_VECTOR4 right;
    zuno::S_VECTOR4 up;
    // Within about 0.28 degrees of vertical the cross product with world up is nearly zero and
    // could not be normalised, so the other branch builds up from the x axis instead. Straight up
    // gives up (0, 0, -1) and right (1, 0, 0).
    if (std::fabs(along.y) < kNearlyVertical) {
        // right = (0, 1, 0) x forward, normalised; up = forward x right.
        right = {along.z, 0.0f, -along.x, 0.0f};
        const float length = std::sqrt(right.x * right.x + right.z * right.z);
        right = {right.x / length, 0.0f, right.z / length, 0.0f};
        up = {along.y * right.z - along.z * right.y, along.z * right.x - along.x * right.z,
              along.x * right.y - along.y * right.x, 0.0f};
    } else {
        const float length = std::sqrt(along.z * along.z + along.y * along.y);
        up = {0.0f, along.z / length, -along.y / length, 0.0f};
        right = {up.y * along.z - up.z * along.y, up.z * along.x - up.x * along.z, up.x * along.y - up.y * along.x,
                 0.0f};
    }
    const zuno::S_VECTOR4 axes[3] = {right, up, along};
    for (int i = 0; i < 3; ++i) {
        float* out = shape.placement.m[i];
        out[0] = axes[i].x;
        out[1] = axes[i].y;
        out[2] = axes[i].z;
        out[3] = axes[i].w;
    }
}

// Treats the attack as a thrown body: it rises and falls back to launch height in 2 * vy /
// gravity, and the horizontal speed is scaled to cover the planned distance in that time. The
// vertical speed is kept, so the arc's height does not change. If no usable target or arc exists,
// the row's velocity stands.
void CAttackInstance::AimAtTarget(const AttackRow& launchRow) {
    if (owner == nullptr) return;
    CUnit* aimedAt = owner->IsPlayerControlled() ? owner->lockTarget : GetLaunchTarget(*owner);
    if (aimedAt == nullptr || !aimedAt->IsActive() || aimedAt->IsDefeated() || aimedAt->IsRemovePending()) return;
    constexpr float kShortOfTarget = 100.0f;
    constexpr float kNearestPlan = 350.0f;
    constexpr float kShare = 0.8f;
    const float dx = aimedAt->position.x - owner->position.x;
    const float dz = aimedAt->position.z - owner->position.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    const float gravity = std::fabs(launchRow.Float(STable30Layout::kAccelerations + 4));
    const float horizontal = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    if (gravity <= 0.0f || horizontal <= 0.0f) return;
    const float flight = 2.0f * velocity.y / gravity;
    // Written as a negated comparison so that a NaN is refused together with a flat or downward
    // launch.
    if (!(flight > 0.0f)) return;
    // The floor keeps a near target from giving a tiny or negative speed: at distance 200 the plan
    // is 350, not 100.
    const float needed = std::max(distance - kShortOfTarget, kNearestPlan) / flight;
    // Distance 2100 with vy 20 and gravity 1 gives a flight of 40 and a needed speed of 50. The
    // share lowers that to 40, so a horizontal speed of 25 is multiplied by 1.6.
    const float factor = kShare * needed / horizontal;
    velocity.x *= factor;
    velocity.z *= factor;
}

void CAttackInstance::RunLaunchSideEffects(const AttackRow& launchRow) {
    CBattleManager* manager = GetBattleManager();
    constexpr std::uint32_t kLaunchShakes = 0xF00;
    if (launchRow.HasFlags(0, kLaunchShakes)) {
        // The three strong shakes also set the kind of the owner's pad feedback.
        constexpr std::uint32_t kLaunchStrongShakes = 0x700;
        const std::uint32_t shakes = launchRow.LaunchFlags() & kLaunchStrongShakes;
        if (owner != nullptr && shakes != 0) owner->rumbleKind = (shakes & 0x300) != 0 ? 7 : 6;
        if (manager != nullptr) StartLaunchShake(*manager, launchRow.LaunchFlags());
    }
    RunOwnerSideEffects(launchRow);
    // Rows with either hittable bit get a record that lets other attacks set them off. Create
    // itself turns away a null owner and characters outside the player slots.
    if (launchRow.HasFlags(0, AttackRow::kLaunchHittableMode0 | AttackRow::kLaunchHittableMode1))
        CHitRecord::Create(this, owner);
    constexpr std::uint32_t kLaunchPlayerSlow = 0x1000;
    if (manager != nullptr && launchRow.HasFlags(0, kLaunchPlayerSlow) && owner != nullptr &&
        owner->IsPlayerControlled())
        manager->slowTimer = lifetime;
    RunSpecialKind(launchRow);
    constexpr std::uint32_t kRequestImmuneOnce = 0x1000000;
    constexpr std::uint32_t kFlagImmuneOnce = 0x4000;
    // The request is copied into the attack at launch, so a later change of the owner's request
    // flags does not alter this attack.
    if (owner != nullptr && owner->requestFlags.HasAny(kRequestImmuneOnce, 0)) flags |= kFlagImmuneOnce;
    // Slow motion and the cut effect act on what the player sees, so attacks between other units
    // stop here.
    if (!InvolvesPlayer(launchRow)) return;
    RunPlayerSlowMotion(launchRow);
    StartCutEffect(launchRow);
}

bool CAttackInstance::InvolvesPlayer(const AttackRow& launchRow) const {
    constexpr std::uint32_t kLaunchAlwaysFull = 0x2;
    constexpr std::uint32_t kEventsWithPlayer = 0x1000 | 0x2000 | 0x8 | 0x800;
    if (owner == nullptr) return true;  // the world attacker
    return owner->IsPlayerControlled() || (owner->kindFlags & (CUnit::kKindPlayerSlot | CUnit::kKindWorldAttacker)) != 0 ||
           launchRow.HasFlags(0, kLaunchAlwaysFull) || (owner->attackEvents & kEventsWithPlayer) != 0;
}

void CAttackInstance::StartLaunchShake(CBattleManager& manager, std::uint32_t launchFlags) {
    if (manager.cameraDirector == nullptr) return;
    // Strength and frames by the first shake bit: 0x100, 0x200, 0x400, 0x800.
    constexpr float kStrengths[] = {48.0f, 24.0f, 12.0f, 4.0f};
    constexpr float kFrames[] = {15.0f, 15.0f, 15.0f, 4.0f};
    constexpr float kFalloffRange = 4000.0f;
    constexpr std::int32_t kShakeKind = 3;
    constexpr std::int32_t kShakePriority = 64;
    // The caller has made sure that one of the four bits is set, so reaching index 3 without a
    // match means 0x800. With several bits set the lowest wins, which is also the strongest shake:
    // 0x100 with 0x400 gives 48.
    int strength = 0;
    while (strength < 3 && (launchFlags & (0x100u << strength)) == 0) ++strength;
    const zuno::S_VECTOR4 at = Position();
    for (std::int32_t player = 0; player < 2; ++player) {
        const CGameCamera* camera = manager.cameraDirector->GetActiveCamera(player);
        // Each player's camera is judged by itself, so one launch can shake one view and leave the
        // other still.
        if (camera == nullptr || camera->IsOutsideViewVolume(at)) continue;
        const zuno::S_VECTOR4& eye = camera->camera.eye;
        const float dx = at.x - eye.x;
        const float dy = at.y - eye.y;
        const float dz = at.z - eye.z;
        // The falloff is linear. At 1000 units 0.75 is left, so strength 48 becomes 36, and from
        // 4000 units on there is no shake.
        const float falloff = 1.0f - std::sqrt(dx * dx + dy * dy + dz * dz) / kFalloffRange;
        if (falloff <= 0.0f) continue;
        manager.cameraDirector->StartCameraShake(kFrames[strength], player, kShakeKind, kStrengths[strength] * falloff,
                                                 nullptr, 0, kShakePriority);
    }
}

// Appends the attack at the newest end of the holder's list, so walking from the first entry goes
// from oldest to newest. The attack must not be in a list already, as its old neighbours are not
// repaired.
void CUnit::AttachAttack(CAttackInstance* attack) {
    CUnit* holder = GetLinkOwner();
    constexpr std::uint32_t kPairCompanion = 0x400;
    // Companions can point at each other, so the climb stops after eight steps instead of running
    // forever.
    for (int guard = 0; (holder->pairFlags & kPairCompanion) != 0 && holder->companionUnit != nullptr && guard < 8;
         ++guard)
        holder = holder->companionUnit;
    attack->slot = CAttackInstance::kSlotPooled;
    attack->olderLink = holder->attackListLast;
    attack->newerLink = nullptr;
    if (holder->attackListLast != nullptr) holder->attackListLast->newerLink = attack;
    if (holder->attackListFirst == nullptr) holder->attackListFirst = attack;
    holder->attackListLast = attack;
    // The world unit's attacks have no owner unit but sit in its attack list.
    attack->owner = (holder->kindFlags & kKindWorldAttacker) != 0 ? nullptr : holder;
    // The owner has to be set first, because the context flags are read from it. The holder is
    // passed rather than the owner, which is null for world attacks.
    attack->SetParameterUnit(holder);
}

// Chooses whose stats the attack uses in three steps, each working on the result of the one
// before: a linked unit's summoner, then the officer's unit, then the redirect. The order matters:
// an officer's unit that is itself redirected still leads on to the redirect target.
void CAttackInstance::SetParameterUnit(CUnit* unit) {
    CUnit* chosen = unit;
    if (chosen != nullptr && (chosen->kindFlags & CUnit::kKindLinked) != 0 && chosen->summoner != nullptr) {
        const CUnit* summoner = chosen->summoner;
        // A remove bit in the other half is a removal asked for the next frame.
        const bool leaving = (summoner->model.NextHalf().flags & CUnitModel::kFrameRemove) != 0;
        // If the summoner is inactive or about to be removed, the linked unit keeps its own stats.
        if (summoner->IsActive() && !leaving) chosen = chosen->summoner;
    }
    // A priority unit fights with its roster officer's stats while that officer's squad has a unit.
    if (chosen != nullptr && chosen->status.statusFlags.HasAny(0, CUnit::kStatus1Priority) &&
        chosen->status.controller != nullptr && chosen->status.controller->officer != nullptr) {
        if (CUnit* officerUnit = chosen->status.controller->officer->GetUnit()) chosen = officerUnit;
    }
    if (chosen != nullptr && (chosen->ailmentFlags & CUnit::kAilmentRedirect) != 0 && chosen->redirectUnit != nullptr)
        chosen = chosen->redirectUnit;
    parameterUnit = chosen;
    if (chosen != nullptr && chosen->IsPlayerControlled())
        flags |= kFlagPlayerParameter;
    else
        flags &= ~kFlagPlayerParameter;
    // Context flags come from the owner, not from the unit chosen for stats; the argument stands
    // in when there is no owner.
    const CUnit* context = owner != nullptr ? owner : unit;
    const std::uint32_t contextFlags = context != nullptr ? context->attackContextFlags : 0;
    // The whole context group is replaced, so bits from an earlier owner do not survive a
    // reflection.
    flags = (flags & ~kFlagsFromContext) | (contextFlags & kFlagsFromContext);
}

void CAttackInstance::ResetFor(CUnit* unit) {
    // This assignment must come before SetParameterUnit, which adds the player and context bits to
    // the same word.
    flags = kFlagLive;
    externalHits = nullptr;
    row = nullptr;
    seenAction = nullptr;
    SetParameterUnit(unit);
}

void CAttackInstance::RefreshParameterStats() {
    // Without a parameter unit, the side and scale from before are kept. Otherwise they are
    // copies, so a later change in the unit reaches the attack only through another refresh.
    if (parameterUnit == nullptr) return;
    side = parameterUnit->status.side;
    unitScale = parameterUnit->identity.scale;
}

// Only marks the attack. It stays live and linked, and its effects go on, until End or a list
// release takes it down.
void CAttackInstance::RequestEnd() {
    endPosition = Position();
    flags = (flags & ~kFlagWaitBeforeHits) | kFlagsEnding;
}

CUnit* CAttackInstance::GetOwnerUnit() const {
    if (owner == nullptr) return nullptr;
    return owner->stateFlags.HasAny(0, CUnit::kState1Linked) && owner->linkedUnit != nullptr ? owner->linkedUnit
                                                                                            : owner;
}

void CAttackInstance::Reflect(CUnit* newOwner) {
    flags &= ~kFlagsEnding;
    // The key is read before the owner is replaced; 0 stands for a world attack, which has no
    // owner.
    previousOwnerKey = owner != nullptr ? owner->identity.key : 0;
    // Negating right and forward but not up is a half turn about the attack's own up axis, which
    // keeps the frame's handedness. Negating a single axis would mirror it.
    Negate(shape.placement.m[0]);
    Negate(shape.placement.m[2]);
    Negate(&velocity.x);
    owner = newOwner;
    // The new owner is already in place because the context flags come from it, and the stats
    // refresh follows because it copies from the unit chosen here.
    SetParameterUnit(newOwner);
    RefreshParameterStats();
    flags |= kFlagReflected;
    // Resetting the elapsed time gives the reflected attack its whole lifetime again.
    elapsed = 0.0f;
}

// The step is in units of 1/60 s, so velocities are distances per such frame.
void CAttackInstance::Move(float step) {
    const zuno::S_VECTOR4 start = Position();
    previousPosition = start;
    // The sweep starts where the last step ended, so a fast sphere covers the whole path between
    // two positions and does not jump over what lies between them.
    if (shape.type == HitShapeSweptSphere) {
        shape.params[0] = start.x;
        shape.params[1] = start.y;
        shape.params[2] = start.z;
        shape.params[3] = start.w;
    }
    const bool still = row != nullptr && AttackRow(row).HasFlags(AttackRow::kKindStill, 0);
    if (!still && (flags & kFlagSkipFirstMove) == 0) {
        SetPosition(*this, {start.x + velocity.x * step, start.y + velocity.y * step, start.z + velocity.z * step,
                            start.w + velocity.w * step});
    }
    // Cleared even for still rows, so the first-move rule covers a single call.
    flags &= ~kFlagSkipFirstMove;
    zuno::S_VECTOR4 at = Position();
    // An attack outside the grid ends here, before the ground query, and its end position is the
    // point where it left.
    if (!InsideStageGrid(at)) {
        endPosition = at;
        flags = (flags & ~(kFlagWaitBeforeHits | kFlagSkipFirstMove)) | kFlagsEnding;
        return;
    }
    // The ground height is taken after the horizontal move, so the attack sits on the ground of
    // its new place and its own vertical speed has no lasting effect.
    if (row != nullptr && AttackRow(row).HasFlags(AttackRow::kKindFollowsGround, 0)) {
        at.y = GroundHeightAt(at);
        SetPosition(*this, at);
    }
    constexpr std::uint16_t kSpecialScreenSpace = 17;
    if (row != nullptr && AttackRow(row).IsSpecialKind(kSpecialScreenSpace)) PlaceScreenSpaceEffect();
}

// Takes the attack out of its neighbours' links, launches the row's follow-up if its conditions
// hold, ends the effects and returns a pooled instance. A null row skips the follow-up and the cut
// effect but not the rest. The instance must not be used after the call, since its node may be
// handed out again.
void CAttackInstance::End(CUnit* unit, const std::uint8_t* endRow) {
    if (olderLink != nullptr) olderLink->newerLink = newerLink;
    if (newerLink != nullptr) newerLink->olderLink = olderLink;
    olderLink = nullptr;
    newerLink = nullptr;
    voice.Stop();
    DetachHitList();
    ReleaseBySpecialKind(endRow);
    DisarmPointEffect(endRow);
    CUnit* launcher = unit;
    constexpr std::uint32_t kPairCompanion = 0x400;
    bool launcherIsLinked = false;
    // In a companion pair without a mount, the follow-up is launched by the linked unit and not by
    // the unit whose attack ends.
    if (unit != nullptr && unit->mountUnit == nullptr && unit->companionUnit != nullptr &&
        (unit->companionUnit->pairFlags & kPairCompanion) != 0 && linkedUnit != nullptr &&
        (linkedUnit->pairFlags & kPairCompanion) != 0) {
        launcher = linkedUnit;
        launcherIsLinked = true;
    }
    CAttackInstance* followUp = nullptr;
    if (endRow != nullptr) {
        const AttackRow ending(endRow);
        const std::uint16_t followId = ending.FollowUpRow();
        const bool endedEarly = lifetime > elapsed;
        const CGameDatabase* database = GetGameDatabase();
        const std::uint8_t* followRow =
            followId != STable30Layout::kNoRow && database != nullptr ? database->GetAttackRow(followId) : nullptr;
        // A row marked for early follow-ups needs lifetime still left. Rows with hittable mode 0
        // are left out because CHitRecord::Detonate launches their follow-up, and it would
        // otherwise come twice.
        if (followRow != nullptr && (!ending.HasFlags(AttackRow::kKindFollowUpIfEarly, 0) || endedEarly) &&
            !ending.HasFlags(0, AttackRow::kLaunchHittableMode0) && launcher != nullptr && launcher->IsActive()) {
            followUp = LaunchFollowUp(*this, launcher, followRow);
            if (followUp != nullptr) {
                // The follow-up inherits this attack's stats source, except when the linked unit
                // launched it: then it keeps what its own launch chose.
                if (!launcherIsLinked) {
                    followUp->SetParameterUnit(parameterUnit);
                    followUp->RefreshParameterStats();
                }
                constexpr std::uint32_t kFlagOfficerAttack = 0x80000;
                if ((flags & kFlagOfficerAttack) != 0) {
                    followUp->flags |= kFlagOfficerAttack;
                    followUp->officerAttack = officerAttack;
                    followUp->officerPercent = officerPercent;
                    followUp->linkedObject = linkedObject;
                    // The side must be set after the refresh above, which would overwrite it with
                    // the parameter unit's side.
                    followUp->side = side;
                }
                followUp->flags |= flags & kFlagReflected;
            }
        }
        // A single follow-up may take over the effects it has none of; the rest fade.
        if (followUp != nullptr && ending.HasFlags(AttackRow::kKindHandsOverEffects, 0) &&
            AttackRow(followRow).PatternCount() == 1) {
            for (CEffectInstance* CAttackInstance::*slot : {&CAttackInstance::frontEffect, &CAttackInstance::backEffect}) {
                if (this->*slot == nullptr || followUp->*slot != nullptr) continue;
                followUp->*slot = this->*slot;
                // Clearing the slot keeps EndEffects below from stopping an effect that now
                // belongs to the follow-up.
                this->*slot = nullptr;
            }
            // The effects handed over still follow this instance's matrix, so they are moved to
            // the follow-up's before this instance goes back to the pool.
            followUp->FollowEffects();
        }
    }
    if (endRow != nullptr) EndCutEffect(AttackRow(endRow));
    constexpr float kExpiryAllowance = 0.0011920929f;
    // The allowance lets an attack that stopped a rounding error short count as expired: with
    // lifetime 1.0 and elapsed 0.9995 its effects end at once, while an earlier end lets endless
    // ones wind down.
    EndEffects(elapsed + kExpiryAllowance > lifetime);
    voice.Stop();
    auto* pool = static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot]);
    // Instances with a slot below kSlotPooled do not belong to the pool. The live test keeps a
    // node that was already released from being returned twice.
    if (slot >= kSlotPooled && (flags & kFlagLive) != 0) {
        flags &= ~kFlagLive;
        CAttackInstance* self = this;
        if (pool != nullptr) pool->pool.Release(self);
    }
}

bool CAttackInstance::CanHitMapObjects() const {
    constexpr float kWindowAllowance = 0.0000119f;
    constexpr float kMaxReachSquared = 1000000.0f;
    if (owner == nullptr || hitRow == nullptr) return false;
    const AttackRow attackRow(hitRow);
    const float at = elapsed + kWindowAllowance;
    // The window includes its start and excludes its end. The small allowance lets a time that
    // summed to just under the start still count.
    if (!(at >= attackRow.Float(STable30Layout::kHitWindowStart) && at < attackRow.Float(STable30Layout::kHitWindowEnd)))
        return false;
    if (!owner->GetLinkOwner()->IsActive()) return false;
    if (parameterUnit == nullptr || !parameterUnit->GetLinkOwner()->IsActive()) return false;
    constexpr std::uint32_t kHitAUtility = 0x100000;
    if ((flags & (kFlagHeld | kFlagContext40)) != 0 || (attackRow.HitFlagsA() & kHitAUtility) != 0) return false;
    // Attacks outside the pool skip the distance test; a pooled one must be within 1000 units of
    // its owner, compared in squares to save the root.
    if (slot < kSlotPooled) return true;
    const zuno::S_VECTOR4 here = Position();
    const float dx = here.x - owner->position.x;
    const float dy = here.y - owner->position.y;
    const float dz = here.z - owner->position.z;
    return dx * dx + dy * dy + dz * dz < kMaxReachSquared;
}

bool CAttackInstance::AddMapHit(CMapObject* object) {
    if (object == nullptr) return false;
    // An empty list always goes back to the attack's own slots, which drops a lent list once its
    // contacts are used up.
    if (mapHitCount <= 0) {
        mapHitCount = 0;
        mapHits = mapHitSlots;
    }
    // A list lent from elsewhere that still holds contacts is not written.
    if (mapHits != mapHitSlots || mapHitCount >= kMapHitListSize) return false;
    // An object is listed once per list, so one that touches the shape in several places gives a
    // single contact.
    for (std::int32_t i = 0; i < mapHitCount; ++i)
        if (mapHits[i] == object) return false;
    mapHits[mapHitCount++] = object;
    return true;
}

// With a trail list the unit goes there without its part, yet the hit count still rises. The count
// can therefore be larger than the number of filled entries in the attack's own arrays. Duplicates
// are not filtered here, and false means that the target list is full.
bool CAttackInstance::AddHit(CUnit* unit, std::uint8_t part, SAttackTrail* list) {
    if (list != nullptr) {
        if (list->count < 0 || list->count >= kTrailListSize) return false;
        list->units[list->count++] = unit;
        ++hitCount;
        return true;
    }
    if (hitCount >= kHitListSize) return false;
    hitUnits[hitCount] = unit;
    hitParts[hitCount] = part;
    ++hitCount;
    return true;
}

void CAttackInstance::SortHitsByRank() {
    // Trail hits raise the count without filling these arrays, so it is clamped to their size.
    const int count = std::min<int>(hitCount, kHitListSize);
    // An insertion sort that is stable, so units of equal class stay in the order they were hit.
    // Classes 3, 1, 2 become 1, 2, 3, and each part index moves with its unit.
    for (int i = 1; i < count; ++i) {
        CUnit* unit = hitUnits[i];
        const std::uint8_t part = hitParts[i];
        int j = i;
        for (; j > 0 && hitUnits[j - 1]->status.unitClass > unit->status.unitClass; --j) {
            hitUnits[j] = hitUnits[j - 1];
            hitParts[j] = hitParts[j - 1];
        }
        hitUnits[j] = unit;
        hitParts[j] = part;
    }
}

namespace {

void SetRehitTimer(CAttackInstance& attack, float CAttackInstance::*timer, float interval) {
    // A negative interval means no second hit, so it is stored as the never value.
    const float value = interval < 0.0f ? CAttackInstance::kRehitNever : interval;
    attack.*timer = value;
    // Instances without a row share the timer with their direct neighbours that have none either.
    // It reaches one link each way, not the whole list.
    if (attack.row != nullptr) return;
    for (CAttackInstance* neighbour : {attack.olderLink, attack.newerLink})
        if (neighbour != nullptr && neighbour->row == nullptr) neighbour->*timer = value;
}

}  // namespace

void CAttackInstance::SetRehitTimerA(float interval) { SetRehitTimer(*this, &CAttackInstance::rehitTimerA, interval); }

void CAttackInstance::SetRehitTimerB(float interval) { SetRehitTimer(*this, &CAttackInstance::rehitTimerB, interval); }

bool CAttackInstance::KeepsFollowing(float step) {
    constexpr std::uint16_t kSpecialBoost = 5;
    constexpr std::uint32_t kStatusStunned = 0x40;
    constexpr std::uint32_t kStatus1Linked = 0x80;
    constexpr std::uint32_t kAttr33Word1 = 0x2;
    constexpr float kFollowSeconds = 1.0f;
    if (row == nullptr || !AttackRow(row).IsSpecialKind(kSpecialBoost) || owner == nullptr) return false;
    CUnit& o = *owner;
    if (o.status.statusFlags.HasAny(kStatusStunned, kStatus1Linked) || o.IsRetreated() || o.IsDefeated())
        return false;
    // Move types 7 and 8 restart the one-second window and choose the target again. The last
    // player attacker may be null, which the test below turns into false.
    if (o.moveType == 7 || o.moveType == 8) {
        followTimer = 0.0f;
        target = o.lastPlayerAttacker;
    }
    // The window is tested before the step is added, so the step that crosses one second still
    // follows: from 0.99 s this call can return true and the next one cannot.
    const bool running = followTimer < kFollowSeconds;
    followTimer += step;
    if (!running || target == nullptr) return false;
    const auto follows = [](const CUnit* unit) {
        return unit != nullptr && unit->actionAttributes.HasAny(0, kAttr33Word1);
    };
    // The companion is asked as well, so a target keeps being followed when only its partner has
    // the attribute.
    return follows(target) || follows(target->companionUnit);
}

// Clears both ends of the link, so neither side is left pointing at the other. A second call does
// nothing.
void CAttackInstance::DetachHitList() {
    if (externalHits == nullptr) return;
    externalHits->attack = nullptr;
    externalHits = nullptr;
}

// Gives up what the attack holds without launching a follow-up, and leaves the list links and the
// pool to the caller.
void CAttackInstance::Detach() {
    if (row != nullptr) ReleaseBySpecialKind(row);
    DisarmPointEffect(row);
    DetachHitList();
    EndEffects(false);
}

CEffectInstance* CAttackInstance::SpawnEffect(zuno::S_MATRIX44& matrix, std::uint16_t effectRow) {
    constexpr std::uint16_t kNoEffect = 0xFFFF;
    // Hidden from the layers of unit effects, and from the overlay layer.
    constexpr std::uint16_t kHideUnitEffects = 0x02;
    constexpr std::uint16_t kHideOverlay = 0x40;
    constexpr std::uint32_t kSessionReducedEffects = 0x4;
    if (effectRow == kNoEffect) return nullptr;
    CEffectInstance* effect = SpawnEffectFollowing(effectRow, &matrix);
    if (effect == nullptr) return nullptr;
    // The keep bit stays on while the attack holds the effect; EndEffect takes it off.
    effect->flags |= CEffectInstance::kFlagKeep;
    const CGameSystemManager* system = GetGameSystemManager();
    // In a session with reduced effects neither hide bit is added. Otherwise the overlay bit is
    // left off only for owners in a player slot or of the extra kind.
    if (system == nullptr || (system->sessionFlags & kSessionReducedEffects) == 0) {
        effect->hideBits |= kHideUnitEffects;
        const CUnit* unit = GetOwnerUnit();
        const std::uint32_t shownTo = CUnit::kKindExtra | CUnit::kKindPlayerSlot;
        if (unit == nullptr || (unit->kindFlags & shownTo) == 0) effect->hideBits |= kHideOverlay;
    }
    return effect;
}

// Unlike the front and back effects, this one is placed once and no pointer to it is kept, so it
// neither follows the attack nor ends with it.
void CAttackInstance::SpawnLaunchEffect() {
    constexpr std::uint16_t kNoEffect = 0xFFFF;
    constexpr std::int32_t kNoPlayerKind = 10;
    constexpr float kNearlyVertical = 0.9999881f;
    CEffectManager* effects = GetEffectManager();
    if (rowEffects.launchRow == kNoEffect || effects == nullptr) return;
    CEffectInstance* effect = effects->tables[0].SpawnEffect(rowEffects.launchRow, 1, kNoPlayerKind);
    if (effect == nullptr) return;
    const zuno::S_VECTOR4 at = Position();
    const zuno::S_VECTOR4 translation = {at.x, at.y, at.z, 1.0f};
    zuno::S_MATRIX44 frame = {};
    // The same limit as in SetFrameAlong: near vertical, world up is almost parallel to the
    // direction and gives no side axis.
    if (std::fabs(direction.y) < kNearlyVertical) {
        const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        MakeBasisFromDirection(&frame, &direction, &up, &translation);
    } else {
        // Straight up or down: forward is the direction as it is, the side axis comes from x.
        const zuno::S_VECTOR4& d = direction;
        zuno::S_VECTOR4 side = {0.0f, d.z, -d.y, 0.0f};  // d x (1, 0, 0)
        NormalizeVector3(&side);
        const zuno::S_VECTOR4 across = {side.y * d.z - side.z * d.y, side.z * d.x - side.x * d.z,
                                        side.x * d.y - side.y * d.x, 0.0f};
        const zuno::S_VECTOR4 rows[4] = {across, side, {d.x, d.y, d.z, 0.0f}, translation};
        for (int i = 0; i < 4; ++i) {
            frame.m[i][0] = rows[i].x;
            frame.m[i][1] = rows[i].y;
            frame.m[i][2] = rows[i].z;
            frame.m[i][3] = rows[i].w;
        }
    }
    zuno::S_MATRIX44 identity = {};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    effect->localMatrix = identity;
    effect->SetTransform(frame, true);
    effect->flags |= CEffectInstance::kFlagStartPending;
}

// Returns what the caller's slot should hold afterwards: the same effect, or null if it has died
// in the meantime. Effects that are already fading, or that end by themselves, are left as they
// are.
CEffectInstance* CAttackInstance::UpdateEffectFade(CEffectInstance* effect) const {
    // The fade begins this long before the row's end time.
    constexpr float kFadeLead = 0.083333336f;
    if (effect == nullptr) return nullptr;
    if ((effect->flags & CEffectInstance::kFlagFading) != 0 || (effect->flags & CEffectInstance::kFlagEndless) == 0)
        return effect;
    if ((rowEffects.flags & kRowFadesEffects) == 0 || !(elapsed > rowEffects.endTime - kFadeLead)) return effect;
    if (!effect->IsLive()) return nullptr;
    // The fade lasts until the effect's own end time. With row end 1.0 and effect end 1.5 it
    // begins just after 0.917 s and takes 0.583 s, which ends it at 1.5.
    effect->FadeOutAndHold((rowEffects.effectEndTime - rowEffects.endTime + kFadeLead) * CEffectInstance::kFramesPerSecond);
    if ((rowEffects.flags & kRowEffectsGrow) != 0) effect->flags |= CEffectInstance::kFlagGrowsWhileFading;
    return effect;
}

void CAttackInstance::EndEffect(CEffectInstance* effect, bool atOnce) const {
    constexpr float kEndFadeFrames = 10.0f;
    if (effect == nullptr || !effect->IsLive()) return;
    const std::uint32_t keepAndHold = CEffectInstance::kFlagKeep | CEffectInstance::kFlagHoldAtFadeEnd;
    // An effect already fading towards a hold needs no new stop: without the two bits it can
    // finish when the fade is over.
    if ((effect->flags & CEffectInstance::kFlagHoldAtFadeEnd) != 0) {
        effect->flags &= ~keepAndHold;
        return;
    }
    if ((effect->flags & CEffectInstance::kFlagHeld) != 0) {
        effect->flags &= ~CEffectInstance::kFlagKeep;
        effect->RefreshAttachment();
        effect->RequestStop();
        return;
    }
    effect->RefreshAttachment();
    // Rows that fade their effects get a short ten-frame fade here even when an end at once was
    // asked for.
    if ((rowEffects.flags & kRowFadesEffects) != 0) {
        effect->SetFadeTime(kEndFadeFrames);
        effect->flags &= ~keepAndHold;
        return;
    }
    effect->flags &= ~keepAndHold;
    // An endless effect is asked to stop so that it can wind down; a finite one, or any with
    // atOnce, is stopped directly.
    if ((effect->flags & CEffectInstance::kFlagEndless) != 0 && !atOnce) {
        effect->RequestStop();
    } else {
        effect->Stop();
    }
}

void CAttackInstance::EndEffects(bool atOnce) {
    EndEffect(frontEffect, atOnce);
    EndEffect(backEffect, atOnce);
    // The pointers are dropped in every case, since an effect without the keep bit no longer
    // belongs to the attack.
    frontEffect = nullptr;
    backEffect = nullptr;
}

void CAttackInstance::FollowEffects() {
    for (CEffectInstance** slot : {&frontEffect, &backEffect}) {
        CEffectInstance* effect = *slot;
        if (effect == nullptr) continue;
        // An effect handed over by an ended attack takes up this one's frame.
        if (effect->IsLive() && effect->transformSource != &shape.placement && (effect->flags & CEffectInstance::kFlagFollowsTransform) != 0)
            effect->SetTransformSource(&shape.placement, false);
        *slot = UpdateEffectFade(effect);
    }
}

// Tears down a whole list from its oldest attack without launching follow-ups. It sees only the
// first attack, so the unit's own list pointers are left to the caller.
void ReleaseAttackList(CAttackInstance* first) {
    auto* pool = static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot]);
    for (CAttackInstance* attack = first; attack != nullptr;) {
        // The next link is read before it is cleared and before the node returns to the pool,
        // where it could be reused.
        CAttackInstance* newer = attack->newerLink;
        attack->olderLink = nullptr;
        attack->newerLink = nullptr;
        attack->Detach();
        const bool live = attack->ReleaseFromPool();
        if (live && attack->slot >= CAttackInstance::kSlotPooled && pool != nullptr)
            pool->pool.Release(attack);
        attack = newer;
    }
}

void CAttackInstance::StepAll(CUnit* unit, float firstStep, float secondStep) {
    if (unit == nullptr) return;
    for (CAttackInstance* attack = unit->attackListFirst; attack != nullptr; attack = attack->newerLink) {
        if (attack->slot < kSlotPooled || (attack->flags & kFlagLive) == 0) continue;
        // The real step for rows that ignore slow motion, else the scaled one; in 1/60 s units.
        const bool real = attack->row != nullptr && AttackRow(attack->row).HasFlags(0, AttackRow::kLaunchRealStep);
        // A step of 1/60 s becomes 1.0 here. Move only marks an attack as ending and does not
        // unlink it, so reading the next link afterwards is valid.
        attack->Move(kFramesPerSecond * (real ? firstStep : secondStep));
    }
}

// Finds the character behind the unit and gives it a record for this attack. Null means no record:
// a missing argument, a character outside the player slots, no record lists, or no free record
// even after making room.
CHitRecord* CHitRecord::Create(CAttackInstance* attack, CUnit* unit) {
    if (attack == nullptr || unit == nullptr) return nullptr;
    CUnit* character = unit->GetLinkOwner();
    if (character->stateFlags.HasAny(0, CUnit::kState1Linked) && character->linkedUnit != nullptr)
        character = character->linkedUnit;
    if ((character->kindFlags & CUnit::kKindPlayerSlot) == 0) return nullptr;
    CHitRecordLists* lists = HitRecordLists();
    if (lists == nullptr) return nullptr;
    const std::int32_t player = character->identity.ownerPlayer;
    CHitRecord* record = lists->Acquire(player);
    if (record == nullptr) {
        // When the player's list is used up, the character's oldest record is released and its
        // attack ended, so a new hittable attack replaces the oldest one.
        CHitRecord* oldest = character->hitRecordHead;
        while (oldest != nullptr && oldest->older != nullptr) oldest = oldest->older;
        if (oldest != nullptr) oldest->Release(true);
        record = lists->Acquire(player);
        if (record == nullptr) return nullptr;
    }
    record->listIndex = static_cast<std::uint8_t>(player);
    record->Init(attack, character);
    return record;
}

void CHitRecord::Init(CAttackInstance* hittable, CUnit* unit) {
    attack = hittable;
    owner = unit;
    position = hittable->Position();
    constexpr float kDefaultSize = 100.0f;
    const bool hasRow = hittable->row != nullptr;
    // The row may be null here; its fields are read only when hasRow is set, and a default size is
    // used otherwise.
    const AttackRow attackRow(hittable->row);
    height = hasRow ? attackRow.Float(STable30Layout::kHeight) : kDefaultSize;
    radius = hasRow ? attackRow.Float(STable30Layout::kRadius) : kDefaultSize;
    // The id is kept because the instance is pooled: once it is launched again the pointer is
    // still valid but the id differs, and RefreshAll can tell them apart.
    attackId = hittable->attackId;
    triggered = 0;
    triggerMode = hasRow && attackRow.HasFlags(0, AttackRow::kLaunchHittableMode1) ? kTriggerByHitFlagsB
                                                                                    : kTriggerByHitFlagsA;
    older = unit->hitRecordHead;
    newer = nullptr;
    if (older != nullptr) older->newer = this;
    // New records go in at the head, so following the older links leads back to the first one
    // made.
    unit->hitRecordHead = this;
}

void CHitRecord::Release(bool endAttack) {
    // The list is repaired only while the owner is active; the head of an inactive owner still
    // names this record, and ReleaseAll clears it for that case.
    if (owner != nullptr && owner->IsActive()) {
        if (newer != nullptr) newer->older = older;
        if (older != nullptr) older->newer = newer;
        if (owner->hitRecordHead == this) owner->hitRecordHead = older;
    }
    newer = nullptr;
    older = nullptr;
    // The attack is only asked to end, and only if still live; its teardown follows the normal
    // path.
    if (endAttack && attack != nullptr && (attack->flags & CAttackInstance::kFlagLive) != 0) attack->RequestEnd();
    triggered = 0;
    CHitRecordLists* lists = HitRecordLists();
    CHitRecord* self = this;
    if (lists != nullptr && listIndex < CHitRecordLists::kListCount) lists->lists[listIndex].Release(self);
}

// Marks the record as triggered when a strike of the right kind overlaps its capsule, and launches
// nothing itself. The flag tests come before the overlap test, so most strikes are turned away
// cheaply.
bool CHitRecord::TestStrike(const CAttackInstance& striking) {
    const std::uint8_t* strikingRow = striking.hitRow;
    if (strikingRow == nullptr) return false;
    const AttackRow row(strikingRow);
    if (triggerMode == kTriggerByHitFlagsA && (row.HitFlagsA() & AttackRow::kHitASetsOffMode0) == 0) return false;
    if (triggerMode == kTriggerByHitFlagsB) {
        constexpr std::uint32_t kTypeSetsOffRecords = 0x8000;
        const CUnit* root = GetAttackParameterRoot(striking);
        if ((row.HitFlagsB() & AttackRow::kHitBSetsOffMode1) == 0 || root == nullptr ||
            !root->identity.typeFlags.HasAny(kTypeSetsOffRecords, 0))
            return false;
    }
    if (!striking.shape.OverlapsCapsule(position, radius, height)) return false;
    triggered = 1;
    return true;
}

// Launches the follow-up for mode 0 rows, asks the attack to end, and then releases the record.
// For other rows only the record goes, and their attack runs on.
void CHitRecord::Detonate() {
    CAttackInstance* hittable = attack;
    if (hittable != nullptr && hittable->row != nullptr &&
        AttackRow(hittable->row).HasFlags(0, AttackRow::kLaunchHittableMode0)) {
        const std::uint16_t followId = AttackRow(hittable->row).FollowUpRow();
        const CGameDatabase* database = GetGameDatabase();
        const std::uint8_t* followRow =
            followId != STable30Layout::kNoRow && database != nullptr ? database->GetAttackRow(followId) : nullptr;
        if (followRow != nullptr && owner != nullptr) {
            // An unrotated frame at the record's last position, so the follow-up does not take
            // over the direction in which the attack was flying.
            const zuno::S_MATRIX44 frame = {
                {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {position.x, position.y, position.z, 1}}};
            LaunchAttackRow(owner, followRow, &frame, 0);
        }
        hittable->RequestEnd();
    }
    // The attack has already been asked to end above where that applies, so the release is told
    // not to ask again.
    Release(false);
}

// Works in two passes: first it drops records whose attack is gone and moves the rest to their
// attack's position, then it tests the unit's own attacks against them. The order matters, as the
// overlap test uses those positions.
void CHitRecord::RefreshAll(CUnit* unit) {
    if (unit == nullptr) return;
    for (CHitRecord *record = unit->hitRecordHead, *older = nullptr; record != nullptr; record = older) {
        // Release clears the links, so the next record is read first.
        older = record->older;
        const CAttackInstance* attack = record->attack;
        // A live instance is not proof enough, because the pool may have given it to a new attack;
        // the id decides.
        if (attack == nullptr || (attack->flags & CAttackInstance::kFlagLive) == 0 || attack->IsEnding() ||
            attack->attackId != record->attackId) {
            record->Release(false);
            continue;
        }
        record->position = attack->Position();
    }
    if (unit->hitRecordHead == nullptr) return;
    for (const CAttackInstance* attack = unit->attackListFirst; attack != nullptr; attack = attack->newerLink) {
        if (attack->hitRow == nullptr) continue;
        const AttackRow row(attack->hitRow);
        // Attacks that can set off neither mode are skipped before the inner loop. One that can is
        // tested against every record, so a single strike may trigger several.
        if ((row.HitFlagsB() & AttackRow::kHitBSetsOffMode1) == 0 &&
            (row.HitFlagsA() & AttackRow::kHitASetsOffMode0) == 0)
            continue;
        for (CHitRecord* record = unit->hitRecordHead; record != nullptr; record = record->older)
            record->TestStrike(*attack);
    }
}

void CHitRecord::ReleaseAll(CUnit* unit) {
    if (unit == nullptr) return;
    for (CHitRecord *record = unit->hitRecordHead, *older = nullptr; record != nullptr; record = older) {
        older = record->older;
        // The attacks keep running; they only lose the chance to be set off.
        record->Release(false);
    }
    // Release leaves the head alone when the unit is inactive, so it is cleared here in either
    // case.
    unit->hitRecordHead = nullptr;
}
