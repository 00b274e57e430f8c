/*
 * Turns 32-byte action entries into axis-aligned world boxes and runs their lifetimes.
 * CreateGimmickZone reads the kind, allocates the matching class and hands the entry to Init,
 * which places the box by the world matrix of the controller's object. Update then counts the
 * lifetime down and answers 1 once it is spent; the zone does not remove itself, so the caller
 * acts on that answer. Attack zones also test both player units against the box and launch an
 * attack on those inside.
 */
#include "game/event/gimmick_zone.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_format.h"
#include "game/event/gimmick_track.h"
#include "game/stage/map_object.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"

namespace {

using Table = SGimmickTableLayout;

// Parameters are 16-bit and numbered from 1, so n = 3 reads the two bytes at kParams + 4; n must
// not be 0.
std::int32_t Param(const std::uint8_t* definition, std::uint32_t n) {
    return zuno::LoadU16(definition + Table::kParams + 2 * (n - 1));
}

// The same slot read as signed: 0xFFFF gives -1 here and 65535 from Param.
std::int32_t Signed(const std::uint8_t* definition, std::uint32_t n) {
    return static_cast<std::int16_t>(zuno::LoadU16(definition + Table::kParams + 2 * (n - 1)));
}

}  // namespace

// Every lookup is checked before the first field is written, so a failed call leaves the zone as
// it was. The matrix is read only here: Update does not move the box.
int CGimmickZone::Init(const std::uint8_t* definition, std::uint16_t controllerSerial) {
    const CGimmickEventManager* manager = GetGimmickEventManager();
    const CGimmickEventController* controller = manager != nullptr ? manager->GetController(controllerSerial) : nullptr;
    const CMapObject* object = controller != nullptr ? controller->GetMapObject() : nullptr;
    if (definition == nullptr || object == nullptr) return 0;
    std::memcpy(entry, definition, Table::kZoneWord + 4);
    // Cleared after the copy, so the definition's own bytes 28 to 31 do not stay in the entry.
    std::memset(entry + 28, 0, 4);
    serial = controllerSerial;
    zoneId = static_cast<std::uint8_t>(Param(definition, 1));
    kind = Param(definition, 2);
    const std::int32_t lifetime = Param(definition, 9);
    permanent = lifetime == 0 ? 1 : 0;
    remaining = lifetime > 0 ? ConvertGimmickFrames(static_cast<float>(lifetime)) : 0.0f;
    const float* m = object->instance->worldMatrix;
    const float corner[3] = {static_cast<float>(Signed(definition, 6)), static_cast<float>(Signed(definition, 7)),
                             static_cast<float>(Signed(definition, 8))};
    const float extent[3] = {static_cast<float>(Signed(definition, 3)), static_cast<float>(Signed(definition, 4)),
                             static_cast<float>(Signed(definition, 5))};
    // The corner takes rotation and translation, the extent rotation only, since it is a
    // direction. A negative extent grows the box downwards: corner 100 with extent -30 gives 70 to
    // 100, which keeps boxMin at or below boxMax.
    for (int k = 0; k < 3; ++k) {
        const float at = corner[0] * m[k] + corner[1] * m[4 + k] + corner[2] * m[8 + k] + m[12 + k];
        const float e = extent[0] * m[k] + extent[1] * m[4 + k] + extent[2] * m[8 + k];
        boxMin[k] = boxMax[k] = at;
        if (e >= 0.0f) boxMax[k] += e;
        else boxMin[k] += e;
    }
    return 1;
}

int CGimmickZone::Update(float step) {
    if (permanent != 0) return 0;
    remaining -= step;
    return remaining <= 0.0f ? 1 : 0;
}

bool CGimmickZone::ContainsPoint(const float point[3]) const {
    for (int k = 0; k < 3; ++k)
        if (point[k] < boxMin[k] || point[k] > boxMax[k]) return false;
    return true;
}

int CGimmickAttackZone::Init(const std::uint8_t* definition, std::uint16_t controllerSerial) {
    if (CGimmickZone::Init(definition, controllerSerial) == 0) return 0;
    // Needs the kind that the base Init has just stored.
    attackRow = kind == kAttackA ? 128 : 129;
    return 1;
}

int CGimmickAttackZone::Update(float step) {
    if (permanent == 0) {
        remaining -= step;
        if (remaining <= 0.0f) return 1;
    }
    // The event-scene calls step by 0: nobody is struck and nothing refills.
    if (!(step > 0.0f)) return 0;
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr) return 0;
    for (int p = 0; p < 2; ++p) {
        const CUnit* unit = battle->playerUnit[p];
        if (unit == nullptr) continue;
        // The counter refills whether or not the player is inside, and starts full. The first
        // contact therefore strikes at once; with a step of 1 the next strike comes 60 updates
        // later.
        dwell[p] = std::min(dwell[p] + step, kDwellFrames);
        const float at[3] = {unit->position.x, unit->position.y, unit->position.z};
        if (!ContainsPoint(at) || dwell[p] < kDwellFrames) continue;
        const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        battle->LaunchWorldAttack(attackRow, side, unit->position, up);
        dwell[p] = 0.0f;
    }
    return 0;
}

CGimmickZone* CreateGimmickZone(zuno::IMemoryAllocator* allocator, const std::uint8_t* definition,
                                std::uint16_t controllerSerial) {
    if (definition == nullptr) return nullptr;
    const std::int32_t kind = Param(definition, 2);
    CGimmickZone* zone = nullptr;
    if (kind == CGimmickZone::kAttackA || kind == CGimmickZone::kAttackB) zone = NewGameObject<CGimmickAttackZone>(allocator);
    else if (kind == CGimmickZone::kSurface) zone = NewGameObject<CGimmickZone>(allocator);
    if (zone == nullptr) return nullptr;
    // A zone that fails Init is destroyed here, so the caller gets a ready zone or null.
    if (zone->Init(definition, controllerSerial) == 0) {
        DestroyGimmickZone(allocator, zone);
        return nullptr;
    }
    return zone;
}

void DestroyGimmickZone(zuno::IMemoryAllocator* allocator, CGimmickZone* zone) {
    if (zone == nullptr) return;
    zone->Terminate();
    DeleteGameObject(zone, allocator);
}
