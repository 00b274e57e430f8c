/*
 * Takes a standing stage prop through a hit, a fall, an item drop and its disappearance. A hit
 * that passes the player, camera and navigation tests records where the attack was and asks for
 * per-frame updates. From then on each Update runs one step chosen by toppleState: pick the point
 * where the item will land, turn and fade the parts, then hide the object. The steps share
 * elapsed, which is zeroed again before the fall is timed. Blasts and break states are passed to
 * the shared breakable helpers, and a save made in mid-fall is written as an already settled
 * object.
 */
#include "game/stage/topple_map_object.h"

#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/game_camera.h"
#include "game/roster/defeat_drops.h"
#include "game/stage/area_grid.h"
#include "game/stage/breakable_map_object.h"
#include "game/stage/field_grid_flags.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

constexpr float kScreenProbe = 50.0f;
constexpr float kSideProbe = 50.0f;
constexpr float kAttackerReach = 400.0f;
constexpr float kAttackerStep = 40.0f;
constexpr float kAboveGround = 50.0f;
// A navigation cell is 2500 units wide (1 / 0.0004).
constexpr float kLinkCellScale = 0.0004f;
constexpr std::int32_t kHitSounds[] = {0, 2};
constexpr std::uint32_t kAnchorOffset = 32;

const CStageManager* StageOf(const CMapObject& object) {
    return object.table != nullptr ? object.table->stageManager : nullptr;
}

// The local player (0 or 1) whose character is the unit or rides it, else -1.
std::int32_t LocalPlayerOf(const CUnit* unit) {
    // The unit's own player index is tried first, and its mountUnit only when that index is
    // neither 0 nor 1. A null unit makes both candidates null and yields -1.
    const CUnit* candidates[] = {unit, unit != nullptr ? unit->mountUnit : nullptr};
    for (const CUnit* u : candidates) {
        if (u == nullptr) continue;
        const std::int32_t player = u->GetPlayerIndex();
        if (player == 0 || player == 1) return player;
    }
    return -1;
}

bool NavigationCellOf(float x, float z, std::int32_t* cx, std::int32_t* cz) {
    // The comparisons are negated so that NaN is refused as well. The upper bound keeps the casts
    // in range: 1.0e9 * 0.0004 is 400000. As an example, x = 6000 gives 2.4 and so cell 2.
    if (!(x >= 0.0f) || !(z >= 0.0f) || !(x < 1.0e9f) || !(z < 1.0e9f)) return false;
    *cx = static_cast<std::int32_t>(x * kLinkCellScale);
    *cz = static_cast<std::int32_t>(z * kLinkCellScale);
    return true;
}

}  // namespace

// A failed base initialiser returns before any topple field is filled. typeParameter keeps the
// placed value, while itemType is the working copy that DropItem overwrites.
int CToppleMapObject::InitTopple(const MapObjectCreateContext& context) {
    if (InitProp(context) == 0) return 0;
    stageModel = context.model;
    sceneData = context.lists;
    fragments = context.fragments;
    typeParameter = static_cast<std::int32_t>(context.typeParameter);
    itemType = typeParameter;
    return 1;
}

void CToppleMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    CPropMapObject::Reset(model, resetPlacement);
    attacker = nullptr;
    // DropItem replaces itemType with the result of the drop option, so the placed value has to be
    // restored for the next fall. attackerPosition and fallPoint may stay stale, because OnHit and
    // ChooseFallPoint write them before anything reads them.
    itemType = typeParameter;
    itemDropped = 0;
    toppleState = kStanding;
    elapsed = 0.0f;
}

// The tests come before any write, so a refused hit leaves the object standing and a later one can
// still topple it.
void CToppleMapObject::OnHit(std::int32_t /*part*/, CAttackInstance* attack, const float* /*point*/,
                             const float* /*direction*/) {
    // An accepted hit sets kUpdateWanted and Settle clears it, so further hits during the fall
    // stop here.
    if ((StateFlags() & kUpdateWanted) != 0 || attack == nullptr) return;
    const std::int32_t player = LocalPlayerOf(attack->GetOwnerUnit());
    CBattleManager* battle = GetBattleManager();
    if (player < 0 || battle == nullptr) return;
    const CUnit* character = battle->playerUnit[player];

    // On that player's screen: some corner of a 100-unit cube about the box centre is inside the view.
    CCameraDirector* director = battle->cameraDirector;
    const CGameCamera* camera =
        director != nullptr && director->HasPlayerCamera(player) ? director->GetActiveCamera(player) : nullptr;
    if (camera == nullptr) return;
    float centre[3];
    float half[3];
    GetWorldBox(centre, half);
    // In each of these four corners x and z have the same sign, so the probes span one upright
    // diagonal plane of the cube.
    static constexpr float kCorners[4][3] = {{-1, -1, -1}, {1, 1, 1}, {-1, 1, -1}, {1, -1, 1}};
    bool seen = false;
    for (const auto& c : kCorners) {
        const zuno::S_VECTOR4 p = {centre[0] + c[0] * kScreenProbe, centre[1] + c[1] * kScreenProbe,
                                   centre[2] + c[2] * kScreenProbe, 1.0f};
        if (!camera->IsOutsideViewVolume(p)) seen = true;
    }
    if (!seen) return;

    // From another navigation cell only through an open link one step toward the player (x first, then z).
    const CStageManager* stage = StageOf(*this);
    std::int32_t ox = 0;
    std::int32_t oz = 0;
    std::int32_t px = 0;
    std::int32_t pz = 0;
    // The link test is skipped, and the hit goes on, when the character is null, when either
    // position has no valid cell or when both share a cell.
    if (character != nullptr && NavigationCellOf(centre[0], centre[2], &ox, &oz) &&
        NavigationCellOf(character->position.x, character->position.z, &px, &pz) && (ox != px || oz != pz)) {
        const CNavigationGrid* grid = stage != nullptr ? stage->navigationGrid : nullptr;
        // Directions 1, 3, 5, 7: +x, -z, -x, +z.
        const std::int32_t direction = px > ox ? 1 : px < ox ? 5 : pz < oz ? 3 : 7;
        const NavCell* cell =
            grid != nullptr ? grid->GetCellAt(static_cast<std::uint32_t>(ox), static_cast<std::uint32_t>(oz)) : nullptr;
        // Without a grid the cell is null, so the hit is refused before grid is dereferenced.
        if (cell == nullptr || grid->GetNeighbourCell(cell, direction) == nullptr ||
            !grid->IsLinkPassable(cell, direction, 0)) {
            return;
        }
    }
    // Settle clears the update flag but leaves toppleState at kFallen, so this is the test that
    // stops a vanished object from being toppled again before a Reset.
    if (toppleState != kStanding) return;

    elapsed = 0.0f;
    attacker = attack;
    const zuno::S_VECTOR4 at = attack->Position();
    attackerPosition[0] = at.x;
    attackerPosition[1] = at.y;
    attackerPosition[2] = at.z;
    toppleState = kHit;
    StateFlags() |= kUpdateWanted;
    CStageAreaData* area = stage != nullptr ? stage->areaData : nullptr;
    // The fall has already been started by now; returning from here on only leaves out the sounds.
    if (quiet != 0 || area == nullptr) return;
    // Both keys are checked before either is played, so a nonzero parameter on one of them
    // silences the pair.
    for (std::int32_t key : kHitSounds)
        if (area->GetSoundParam(key) != 0) return;
    const float* position = GetWorldPosition();
    for (std::int32_t key : kHitSounds) area->PlaySound(key, position[0], position[1], position[2], 1.0f, 1);
}

void CToppleMapObject::OnBlast(std::int32_t part, CUnit* /*unit*/, const float* point, const float* direction) {
    map_object_breaks::OnBlast(*this, fragments, part, point, direction);
}

void CToppleMapObject::SetBreakState(std::int32_t kind, std::int32_t side, std::int32_t force,
                                     const float* direction) {
    map_object_breaks::SetBreakState(*this, fragments, kind, side, force, direction);
}

// The switch reads toppleState once, so a state set in one call is acted on in the next: the point
// is chosen in one update, the turn begins in the following one, and Settle runs in the update
// after the fall ends. elapsed grows first, so the first Fall already sees one frame of time.
void CToppleMapObject::Update(const CStageModelBlock* model, float seconds) {
    CPropMapObject::Update(model, seconds);
    elapsed += seconds;
    switch (toppleState) {
        case kHit: ChooseFallPoint(); break;
        case kFalling: Fall(seconds); break;
        case kFallen: Settle(); break;
        default: break;
    }
}

void CToppleMapObject::ChooseFallPoint() {
    toppleState = kFalling;
    float centre[3];
    float half[3];
    GetWorldBox(centre, half);
    const CStageManager* stage = StageOf(*this);
    const CAreaGrid* grid = stage != nullptr ? stage->areaGrid : nullptr;
    // A blocked centre skips the fall: the next Update settles the object, and this path never
    // reaches DropItem.
    if (grid != nullptr && grid->IsBlocked({centre[0], centre[1], centre[2], 1.0f}, true)) {
        toppleState = kFallen;
        return;
    }
    // The object must not stand in its own way while the sides are tested.
    const std::uint32_t ownFlags = instance->partFlagsUnion;
    // No return may be added between here and the line that restores the flags, or the object
    // would be left without them.
    instance->partFlagsUnion = 0;
    auto blocked = [&](float dx, float dz) {
        const zuno::S_VECTOR4 p = {centre[0] + dx, centre[1], centre[2] + dz, 1.0f};
        return (grid != nullptr && grid->IsBlocked(p, true)) || IsPointClearOfMapObjects(p) == 0;
    };
    // An axis counts as blocked only when the points 50 units out on both its sides are. One open
    // side on each axis keeps the drop at the centre.
    const bool blockedX = blocked(-kSideProbe, 0.0f) && blocked(kSideProbe, 0.0f);
    const bool blockedZ = blocked(0.0f, kSideProbe) && blocked(0.0f, -kSideProbe);
    instance->partFlagsUnion = ownFlags;

    fallPoint[0] = centre[0];
    fallPoint[1] = centre[1];
    fallPoint[2] = centre[2];
    fallPoint[3] = 1.0f;
    const float dx = centre[0] - attackerPosition[0];
    const float dz = centre[2] - attackerPosition[2];
    const float across = std::sqrt(dx * dx + dz * dz);
    // When wedged and hit from at most 400 units away, the object drops its item 40 units from the
    // attack, on the line toward the object. With the attack at x = 0 and the object at x = 300 on
    // the same z, dx / across is 1 and the item lands at x = 40. At zero distance there is no
    // direction, so the step is left out instead of dividing by zero. attacker is only compared
    // with null, not read through.
    if ((blockedX || blockedZ) && attacker != nullptr && across <= kAttackerReach) {
        fallPoint[0] = attackerPosition[0] + (across > 0.0f ? dx / across * kAttackerStep : 0.0f);
        fallPoint[1] = attackerPosition[1];
        fallPoint[2] = attackerPosition[2] + (across > 0.0f ? dz / across * kAttackerStep : 0.0f);
    }
    float ground = stage != nullptr ? stage->defaultHeight : 0.0f;
    if (stage != nullptr && stage->QueryGround(fallPoint, &ground, nullptr, nullptr) == 0) ground = stage->defaultHeight;
    // The point is put 50 above the ground unless the ground is higher than the point, which then
    // keeps its height. Ground 100 with a point at 300 gives 150; ground 400 leaves it at 300.
    if (!(ground > fallPoint[1])) fallPoint[1] = ground + kAboveGround;
    // The fall is timed from this moment, not from the hit.
    elapsed = 0.0f;
}

void CToppleMapObject::DropItem() {
    // Fall calls this in each frame past kDropTime and again at its end, so the flag is what
    // limits a fall to one item. It is set even without a battle to spawn into, so the drop is not
    // retried.
    if (itemDropped != 0) return;
    itemType = ApplyDropOption(itemType, -1);
    if (CBattleManager* battle = GetBattleManager())
        battle->SpawnProp(itemType, {fallPoint[0], fallPoint[1], fallPoint[2], 1.0f}, itemByte);
    itemDropped = 1;
}

void CToppleMapObject::Fall(float seconds) {
    bool ends = false;
    if (elapsed > kFallTime) {
        // The clamp keeps the fade below from going under zero in the last frame.
        elapsed = kFallTime;
        ends = true;
    }
    if (elapsed > kDropTime) DropItem();
    const std::uint8_t* anchor = anchors != nullptr && anchorCount > 0 ? anchors : nullptr;
    if (anchor == nullptr) {
        // Without an anchor there is nothing to turn about, so the fall ends in its first frame.
        ends = true;
    } else if (MapObjectPart* part = GetPart(1)) {
        // Part 1 turns over about its local X axis through the first anchor's point.
        float pivot[3];
        for (int k = 0; k < 3; ++k) pivot[k] = zuno::LoadF32(anchor + kAnchorOffset + 4 * k);
        // This is one frame's share, added to what earlier frames turned. At 1/60 s it is about
        // -0.027 rad (1.6 degrees), which builds up to roughly 75 degrees over 0.8 s.
        const float angle = kFallAngle * seconds / kFallTime;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // Row-vector turn about X through the pivot: T(-pivot) Rx T(pivot), then the part's matrix.
        const float turn[16] = {1, 0, 0, 0,
                                0, c, s, 0,
                                0, -s, c, 0,
                                0, pivot[1] - pivot[1] * c + pivot[2] * s, pivot[2] - pivot[1] * s - pivot[2] * c, 1};
        // The turn is the left factor, so it acts in the part's own space before the matrix the
        // part already has. The result is built in out because m is still being read while it is
        // computed.
        float* m = part->partWorldMatrix;
        float out[16];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                out[r * 4 + k] = turn[r * 4] * m[k] + turn[r * 4 + 1] * m[4 + k] + turn[r * 4 + 2] * m[8 + k] +
                                 turn[r * 4 + 3] * m[12 + k];
        std::memcpy(m, out, sizeof(out));
    }
    if (elapsed > kFadeStart) {
        // Goes from 1 at 0.5 s to 0 at 0.8 s; 0.65 s gives 0.5. partWord is an integer, so the
        // float's bit pattern is copied into it, not its converted value.
        const float fade = 1.0f - (elapsed - kFadeStart) / (kFallTime - kFadeStart);
        std::uint32_t bits;
        std::memcpy(&bits, &fade, sizeof(bits));
        const std::uint32_t count = GetPartCount();
        for (std::uint32_t i = 0; i < count; ++i) parts[i].partWord = bits;
    }
    if (!ends) return;
    elapsed = 0.0f;
    toppleState = kFallen;
    // Needed for falls that end before kDropTime, such as those without an anchor; after an
    // earlier drop it does nothing.
    DropItem();
}

void CToppleMapObject::Settle() {
    // Clearing kUpdateWanted also ends the updates that this object asked for when it was hit.
    StateFlags() &= ~(kEnabled | kUpdateWanted | kViewBits);
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        SetPartActive(i, false);
        parts[i].partState = 1;
        parts[i].collidable = 0;
    }
}

std::uint8_t* CToppleMapObject::SaveState(std::uint8_t* out) const {
    const bool falling = toppleState == kHit || toppleState == kFalling;
    // Standing and fallen objects are saved just as they are.
    if (!falling) return CPropMapObject::SaveState(out);
    // Written as it will settle: gone once the item is out, else back on its feet.
    const std::uint32_t liveFlags = instance->stateFlags;
    const std::uint32_t count = GetPartCount();
    std::uint8_t liveStates[32];
    std::uint8_t liveCollidable[32];
    // The backup arrays hold 32 entries. Parts beyond that are not altered below, so they need no
    // restoring.
    const std::uint32_t kept = count < 32 ? count : 32;
    for (std::uint32_t i = 0; i < kept; ++i) {
        liveStates[i] = parts[i].partState;
        liveCollidable[i] = parts[i].collidable;
    }
    if (itemDropped != 0) {
        instance->stateFlags &= ~(kEnabled | kUpdateWanted | kViewBits);
    } else {
        instance->stateFlags = (instance->stateFlags | kEnabled | kViewBits) & ~kUpdateWanted;
        for (std::uint32_t i = 0; i < kept; ++i) {
            parts[i].partState = 0;
            // The standing value is rebuilt from the part definition, where bit 0 of the flags
            // tells whether the part collides.
            parts[i].collidable = partDefs[std::size_t{i} * SStageMeshLayout::kBytes + SStageMeshLayout::kFlags] & 1;
        }
    }
    out = CPropMapObject::SaveState(out);
    // The live flags and parts were changed in place for the base class to save, so they must be
    // put back before returning, or saving would disturb a fall in progress.
    instance->stateFlags = liveFlags;
    for (std::uint32_t i = 0; i < kept; ++i) {
        parts[i].partState = liveStates[i];
        parts[i].collidable = liveCollidable[i];
    }
    return out;
}
