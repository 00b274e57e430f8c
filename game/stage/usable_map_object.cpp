/*
 * Decides which stage objects a unit can use from where it stands, and picks the one to offer each
 * player. InitUsable reads the object's list entry, AddInteractionPoint then adds the places it
 * can be used from, and FindInteractionPoint tests a unit against them. The table's search runs
 * that test over its objects and adds a screen test, and OfferUsableObjects flags the winner. The
 * open bit in usableFlags matters throughout: a closed object is not found, and saving keeps the
 * bit. Carried objects can also be hidden, attached to a matrix and put back.
 */
#include "game/stage/usable_map_object.h"

#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/game_camera.h"
#include "game/stage/breakable_map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/unit/unit.h"

namespace {

constexpr std::uint8_t kEntryKindRide = 6;
constexpr std::uint8_t kEntryKindPrompt = 4;
constexpr std::uint32_t kAnchorDirection = 16;
constexpr std::uint32_t kAnchorOffset = 32;
constexpr std::int32_t kDoorType = 20;
constexpr std::int32_t kLeverType = 43;
constexpr std::int32_t kBoxTargetType = 0;
constexpr float kNoDistance = 10000.0f;

void PutU32(std::uint8_t*& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
    out += 4;
}

float Distance(const zuno::S_VECTOR4& a, const float b[3]) {
    const float dx = a.x - b[0];
    const float dy = a.y - b[1];
    const float dz = a.z - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether the point lies inside the target's local box widened across the ground; the horizontal distance
// from the box centre in the target's frame.
bool InsideTargetBox(const CMapObject& target, const zuno::S_VECTOR4& point, float* distance) {
    zuno::S_MATRIX44 world;
    std::memcpy(world.m, target.instance->worldMatrix, sizeof(world.m));
    zuno::S_MATRIX44 inverse;
    InvertRigidMatrix(&inverse, &world);
    const float* m = &inverse.m[0][0];
    float local[3];
    for (int k = 0; k < 3; ++k) local[k] = point.x * m[k] + point.y * m[4 + k] + point.z * m[8 + k] + m[12 + k];
    const float* c = target.instance->boxCenter;
    const float* h = target.instance->boxHalfExtents;
    const float dx = local[0] - c[0];
    const float dz = local[2] - c[2];
    *distance = std::sqrt(dx * dx + dz * dz);
    // The margin widens x and z only; the height must fit the box itself. The distance above is
    // set for points outside too.
    return std::fabs(dx) <= h[0] + CUsableMapObject::kBoxMargin && std::fabs(dz) <= h[2] + CUsableMapObject::kBoxMargin &&
           std::fabs(local[1] - c[1]) <= h[1];
}

}  // namespace

// ---- CUsableMapObject ----

CUsableMapObject* CUsableMapObject::FromObject(CMapObject* object) {
    // One bit for each object type that counts as usable. The range test has to come before the
    // shift, because shifting a 64-bit value by a negative count or by 64 or more is undefined.
    constexpr std::uint64_t kUsableTypes = (1ull << 2) | (1ull << 16) | (1ull << 20) | (1ull << 21) | (1ull << 43) |
                                           (1ull << 46);
    if (object == nullptr || object->type < 0 || object->type >= 64 || ((kUsableTypes >> object->type) & 1) == 0)
        return nullptr;
    // The cast is not checked at run time, so objects of the types in the mask must really be
    // CUsableMapObject.
    return static_cast<CUsableMapObject*>(object);
}

int CUsableMapObject::InitUsable(const MapObjectCreateContext& context) {
    if (InitProp(context) == 0) return 0;
    stageModel = context.model;
    // Must be set before ReadKindEntry, which looks the entry up in sceneData.
    sceneData = context.lists;
    fragments = context.fragments;
    state = kUsableState;
    user = nullptr;
    ReadKindEntry();
    usableKind = kKindNone;
    if (kindEntry != nullptr) {
        const std::uint8_t entryKind = kindEntry[SStageKeyedListLayout::kList7Kind];
        // Entry kind 6 gives a ride, 4 a prompt and other values a plain object; without an entry
        // the kind stays kKindNone.
        usableKind = entryKind == kEntryKindRide ? kKindRide : entryKind == kEntryKindPrompt ? kKindPrompt : kKindPlain;
    }
    // The points are emptied here, so AddInteractionPoint has to come after this call. It also
    // depends on the usableKind set above.
    pointCount = 0;
    userCount = 0;
    currentPoint = -1;
    return 1;
}

void CUsableMapObject::ReadKindEntry() {
    const std::uint16_t key = placement != nullptr ? zuno::LoadU16(placement + SMapObjectPlacementLayout::kLinkKey)
                                                   : SStageKeyedListLayout::kNoKey;
    kindEntry = sceneData != nullptr ? sceneData->FindEntry7(key) : nullptr;
    // Overwrites the whole flag word, so a gate state set earlier is lost.
    usableFlags = kindEntry != nullptr ? kindEntry[SStageKeyedListLayout::kList7Flags] : 1u;
}

void CUsableMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* resetPlacement) {
    ReadKindEntry();
    CPropMapObject::Reset(model, resetPlacement);
}

std::uint32_t CUsableMapObject::GetSaveSize() const {
    return CPropMapObject::GetSaveSize() + 4;
}

std::uint8_t* CUsableMapObject::SaveState(std::uint8_t* out) const {
    out = CPropMapObject::SaveState(out);
    PutU32(out, usableFlags);
    return out;
}

const std::uint8_t* CUsableMapObject::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    std::uint8_t words[4];
    const std::uint8_t* at = CPropMapObject::LoadState(in, end);
    at = LoadKindWords(at, end, words, sizeof(words));
    // Taken only when the word could be read. The base class has already done its part by then, so
    // a failed load can leave that part changed.
    if (at != nullptr) usableFlags = zuno::LoadU32(words);
    return at;
}

void CUsableMapObject::OnHit(std::int32_t part, CAttackInstance* /*attack*/, const float* point,
                             const float* direction) {
    map_object_breaks::OnHit(*this, fragments, part, point, direction);
}

void CUsableMapObject::OnBlast(std::int32_t part, CUnit* /*unit*/, const float* point, const float* direction) {
    map_object_breaks::OnBlast(*this, fragments, part, point, direction);
}

void CUsableMapObject::SetBreakState(std::int32_t kind, std::int32_t side, std::int32_t force,
                                     const float* direction) {
    map_object_breaks::SetBreakState(*this, fragments, kind, side, force, direction);
}

int CUsableMapObject::Claim(CUnit* newUser) {
    // A second unit is refused while another holds the object. The same unit may claim again, and
    // null releases it whoever the user is.
    if (newUser != nullptr && user != nullptr && user != newUser) return 0;
    user = newUser;
    return 1;
}

void CUsableMapObject::SetGateState(std::int32_t gateState) {
    if (gateState < kGateOpening || gateState > kGateClosed) return;
    CPropMapObject::SetGateState(gateState);
    if (gateState == kGateOpening || gateState == kGateOpen)
        usableFlags |= kOpen;
    else
        usableFlags &= ~kOpen;
}

std::int32_t CUsableMapObject::GetGateState() const {
    // Only the one bit is read back, so the answer is never fully open or closed: after
    // SetGateState(kGateOpen) this returns kGateOpening.
    return (usableFlags & kOpen) != 0 ? kGateOpening : kGateClosing;
}

std::int32_t CUsableMapObject::GetUsableKind() const {
    return usableKind;
}

std::int32_t CUsableMapObject::GetEffectiveKind() const {
    const std::int32_t gate = GetGateState();
    if ((usableFlags & kUsable) == 0 || gate == kGateClosing || gate == kGateClosed || usableKind == kKindRide)
        return kKindNone;
    return usableKind;
}

int CUsableMapObject::PutBack(std::int32_t /*flag*/) {
    return 1;
}

std::int32_t CUsableMapObject::GetPlayerValue(std::int32_t /*player*/) const {
    return 1;
}

// Drops the value, as GetPlayerValue here is 1 for everyone. The table's search calls this on
// objects out of reach whatever their class.
void CUsableMapObject::SetPlayerValue(std::int32_t /*value*/, std::int32_t /*player*/) {}

void CUsableMapObject::AddInteractionPoint(CMapObject* target) {
    if (pointCount >= kMaxPoints) return;
    // No target means near the object's own anchor. A target of type 0 is tested by its box; other
    // targets are tested so only for a ride, and otherwise the point is stored but does not match.
    std::uint32_t kind = kPointNear;
    if (target != nullptr) {
        if (target->type == kBoxTargetType)
            kind = kPointInBox;
        else
            kind = usableKind == kKindRide ? kPointRideBox : kPointNever;
    }
    pointKinds[pointCount] = kind;
    pointTargets[pointCount] = target;
    ++pointCount;
    // The cast gives null for a null target, so target is read only when there is one. A usable
    // target in kUsableState records this object as a user, once, while it has room.
    auto* usable = dynamic_cast<CUsableMapObject*>(target);
    if (usable == nullptr || target->GetState(0) != kUsableState) return;
    for (std::uint32_t i = 0; i < usable->userCount; ++i)
        if (usable->users[i] == this) return;
    if (usable->userCount < kMaxUsers) usable->users[usable->userCount++] = this;
}

int CUsableMapObject::FindInteractionPoint(const CUnit* unit, float* distance) {
    const std::int32_t gate = GetGateState();
    // A closed object still reports how far its anchor is, and currentPoint stays as it was.
    if (gate == kGateClosing || gate == kGateClosed) {
        float anchor[4];
        GetAnchorPoint(anchor);
        if (unit != nullptr && distance != nullptr) *distance = Distance(unit->position, anchor);
        return 0;
    }
    if (unit == nullptr) {
        currentPoint = -1;
        return 0;
    }
    // A mounted unit can only use rides. Neither distance nor currentPoint is changed on this way
    // out.
    if (unit->HasAnyStateFlag(0, CUnit::kState1Mounted) != 0 && usableKind != kKindRide) return 0;
    // The first matching point in the order of adding wins, not the nearest.
    for (std::uint32_t i = 0; i < pointCount; ++i) {
        float d = 0.0f;
        bool match = false;
        switch (pointKinds[i]) {
            case kPointNear: {
                float anchor[4];
                GetAnchorPoint(anchor);
                d = Distance(unit->position, anchor);
                match = d < kNearRange;
                break;
            }
            case kPointInBox:
            case kPointRideBox:
                match = pointTargets[i] != nullptr && InsideTargetBox(*pointTargets[i], unit->position, &d);
                break;
            default: break;
        }
        // Written for points that fail too, so after a miss it holds the distance of the last
        // point tested, leaving out those of kPointNever.
        if (distance != nullptr && pointKinds[i] != kPointNever) *distance = d;
        if (match) {
            currentPoint = static_cast<std::int32_t>(i);
            return 1;
        }
    }
    currentPoint = -1;
    return 0;
}

// ---- CUsableMapObjectB ----

std::uint32_t CUsableMapObjectB::GetSaveSize() const {
    return CUsableMapObject::GetSaveSize() + 8;
}

std::uint8_t* CUsableMapObjectB::SaveState(std::uint8_t* out) const {
    out = CUsableMapObject::SaveState(out);
    PutU32(out, eventKey);
    PutU32(out, eventMode);
    return out;
}

const std::uint8_t* CUsableMapObjectB::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    // Checked whole first, so that a short record changes nothing.
    if (in == nullptr || end < in || static_cast<std::uintptr_t>(end - in) < GetSaveSize()) return nullptr;
    const std::uint8_t* at = CUsableMapObject::LoadState(in, end);
    std::uint8_t words[8];
    at = LoadKindWords(at, end, words, sizeof(words));
    if (at == nullptr) return nullptr;
    eventKey = zuno::LoadU32(words);
    eventMode = zuno::LoadU32(words + 4);
    return at;
}

std::int32_t CUsableMapObjectB::GetPlayerValue(std::int32_t player) const {
    return player == 0 || player == 1 ? static_cast<std::int32_t>(playerValues[player]) : 0;
}

void CUsableMapObjectB::SetPlayerValue(std::int32_t value, std::int32_t player) {
    if (player == 0 || player == 1) playerValues[player] = static_cast<std::uint32_t>(value);
}

// ---- CUsableMapObjectC ----

int CUsableMapObjectC::InitCarried(const MapObjectCreateContext& context) {
    if (InitUsable(context) == 0) return 0;
    std::memcpy(homeMatrix, instance->worldMatrix, sizeof(homeMatrix));
    return 1;
}

int CUsableMapObjectC::Claim(CUnit* newUser) {
    return ClaimAndHide(newUser);
}

int CUsableMapObjectC::ClaimAndHide(CUnit* newUser) {
    if (newUser == nullptr) {
        // Releasing does not show the object again: its display state and parts stay as they are
        // until PutBack(0).
        user = nullptr;
        return 1;
    }
    if (user != nullptr) return user == newUser ? 1 : 0;
    // A new claim needs kGatePassable in the state flags; a release or a repeated claim by the
    // holder does not.
    if ((StateFlags() & kGatePassable) == 0) return 0;
    user = newUser;
    SetDisplayState(2);
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) SetPartActive(i, false);
    return 1;
}

std::int32_t CUsableMapObjectC::ApplyAnchorMatrix(std::int32_t /*anchor*/, const float matrix[16]) {
    return AttachByAnchor(matrix);
}

std::int32_t CUsableMapObjectC::AttachByAnchor(const float matrix[16]) {
    StateFlags() |= kUpdateWanted;
    float world[16];
    std::memcpy(world, matrix, sizeof(world));
    if (const std::uint8_t* anchor = GetPartCount() != 0 ? GetPartAnchor(0) : nullptr) {
        zuno::S_VECTOR4 from = {zuno::LoadF32(anchor + kAnchorDirection), zuno::LoadF32(anchor + kAnchorDirection + 4),
                                zuno::LoadF32(anchor + kAnchorDirection + 8), 0.0f};
        const float length = std::sqrt(from.x * from.x + from.y * from.y + from.z * from.z);
        // A zero direction cannot be normalised; the matrix's rotation is then kept and only the
        // offset applies.
        if (length > 0.0f) {
            from = {from.x / length, from.y / length, from.z / length, 0.0f};
            // The anchor's direction turned onto the object's own Y axis, so that the matrix's Y axis takes it.
            const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
            zuno::S_VECTOR4 q;
            QuaternionFromTwoVectors(&q, &from, &up);
            zuno::S_MATRIX44 turn;
            MatrixFromQuaternion(&turn, &q);
            float rows[16];
            std::memcpy(rows, turn.m, sizeof(rows));
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    world[r * 4 + c] = rows[r * 4] * matrix[c] + rows[r * 4 + 1] * matrix[4 + c] + rows[r * 4 + 2] * matrix[8 + c];
        }
        float offset[3];
        for (int k = 0; k < 3; ++k) offset[k] = zuno::LoadF32(anchor + kAnchorOffset + 4 * k);
        // Places the object so that its anchor offset falls on the matrix's position. It uses the
        // turned axes in world, so it must follow the turn. With unturned axes, offset (0, 10, 0)
        // and a matrix at (5, 50, 0), the object goes to (5, 40, 0).
        for (int k = 0; k < 3; ++k)
            world[12 + k] = matrix[12 + k] - (offset[0] * world[k] + offset[1] * world[4 + k] + offset[2] * world[8 + k]);
    }
    SetWorldMatrix(world);
    // The qualified name calls the base version even if a derived class overrides it.
    CMapObject::GetCellBounds(cellBounds);
    return kAttached;
}

int CUsableMapObjectC::PutBack(std::int32_t flag) {
    if (flag != 0) return 1;
    // Undoes the hiding done by ClaimAndHide. user is not cleared here; Claim(nullptr) does that.
    SetWorldMatrix(homeMatrix);
    StateFlags() |= kViewBits;
    const std::uint32_t count = GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) SetPartActive(i, true);
    CMapObject::GetCellBounds(cellBounds);
    SetDisplayState(0);
    return 1;
}

// ---- the table's search ----

CMapObject* CMapObjectTable::FindUsableObject(const CUnit* unit, float* distance, std::uint32_t* count,
                                              CMapObject** list, std::uint32_t capacity) {
    if (count != nullptr) *count = 0;
    if (unit == nullptr) return nullptr;
    const std::int32_t player = unit->GetPlayerIndex();
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    const CGameCamera* camera = director != nullptr && director->HasPlayerCamera(player)
                                    ? director->GetActiveCamera(player)
                                    : nullptr;
    // Without a player camera there is no screen to test against, so the search does not run and
    // distance is not written.
    if (camera == nullptr) return nullptr;
    return FindUsableObjectInView(unit, camera->camera.viewProjection, player, distance, count, list, capacity);
}

CMapObject* CMapObjectTable::FindUsableObjectInView(const CUnit* unit, const zuno::S_MATRIX44& viewProjection,
                                                    std::int32_t player, float* distance, std::uint32_t* count,
                                                    CMapObject** list, std::uint32_t capacity) {
    std::uint32_t found = 0;
    CMapObject* best = nullptr;
    float bestDistance = kNoDistance;
    const std::uint16_t* first = categoryLists[2][0];
    const std::uint16_t* end = categoryLists[2][1];
    for (const std::uint16_t* at = first; unit != nullptr && at != nullptr && at != end; ++at) {
        if (*at >= objectCount || objectsByIndex == nullptr) continue;
        CUsableMapObject* object = CUsableMapObject::FromObject(objectsByIndex[*at]);
        if (object == nullptr || object->GetState(0) != CUsableMapObject::kUsableState) continue;
        const std::int32_t kind = object->usableKind;
        if (kind != CUsableMapObject::kKindRide && kind != CUsableMapObject::kKindPrompt &&
            (object->anchors == nullptr || object->anchorCount <= 0)) {
            continue;
        }
        float d = kNoDistance;
        if (object->FindInteractionPoint(unit, &d) == 0) {
            if (player == 0 || player == 1) object->SetPlayerValue(0, player);
            continue;
        }
        // found counts only what was stored: it stops at capacity and stays 0 without a list, even
        // when a best object is returned.
        if (list != nullptr && found < capacity) list[found++] = object;
        // An object without an entry can be listed but does not become the best one.
        if (object->kindEntry == nullptr) continue;
        float anchor[4];
        object->GetAnchorPosition(anchor);
        const float* m = &viewProjection.m[0][0];
        float clip[4];
        for (int k = 0; k < 4; ++k)
            clip[k] = anchor[0] * m[k] + anchor[1] * m[4 + k] + anchor[2] * m[8 + k] + anchor[3] * m[12 + k];
        // A w of 0 cannot be divided by; 2 lies outside the -1 to 1 range and puts the anchor off
        // screen.
        const float x = clip[3] != 0.0f ? clip[0] / clip[3] : 2.0f;
        const float y = clip[3] != 0.0f ? clip[1] / clip[3] : 2.0f;
        const bool onScreen = x > -1.0f && x < 1.0f && y > -1.0f && y < 1.0f;
        // Levers and doors in reach win whatever their distance or place on screen, and set the
        // distance that later objects must beat. With a prompt at 120, a door at 300 and another
        // prompt at 200, both prompts on screen, the door replaces the first and the last replaces
        // the door, so list order matters. Rides of other types are not chosen.
        if ((onScreen && d < bestDistance && kind != CUsableMapObject::kKindRide) || object->type == kLeverType ||
            object->type == kDoorType) {
            best = object;
            bestDistance = d;
        }
    }
    if (count != nullptr) *count = found;
    if (distance != nullptr) *distance = bestDistance;
    return best;
}

void CMapObjectTable::OfferUsableObjects() {
    const CBattleManager* battle = GetBattleManager();
    for (std::int32_t player = 0; player < 2; ++player) {
        // The previous offer is withdrawn first, so an object keeps its flag only if it is offered
        // again. The cast reads the old object, so it must still be alive.
        if (auto* before = dynamic_cast<CUsableMapObjectB*>(offeredUsable[player])) before->offeredFlags[player] = 0;
        offeredUsable[player] = nullptr;
        const CUnit* unit = battle != nullptr ? battle->playerUnit[player] : nullptr;
        if (unit == nullptr) continue;
        float distance = 0.0f;
        std::uint32_t count = 0;
        CMapObject* offered = FindUsableObject(unit, &distance, &count, nullptr, 0);
        auto* usable = dynamic_cast<CUsableMapObjectB*>(offered);
        // The search's single winner decides: when it is of another class or kind, no second
        // choice is tried.
        if (usable == nullptr) continue;
        const std::int32_t kind = usable->GetUsableKind();
        if (kind != CUsableMapObject::kKindPlain && kind != CUsableMapObject::kKindPrompt) continue;
        usable->offeredFlags[player] = 1;
        offeredUsable[player] = usable;
    }
}
