/*
 * Turns the map objects around each player's unit into camera requests and a pulsing glow. Once
 * per update, UpdateNearestMapObjects looks up the nearby objects, takes the nearest one as the
 * zone object if it has zone data, and passes the stage's parameter table to RequestZone. The zone
 * record's type then picks a follow, line or focus camera to start on the battle's camera
 * director; without a zone object, nearby objects ask for theirs at a lower priority floor. What
 * must last between updates lives in the per-player entries of one shared CStageCameraZones,
 * created on first use.
 */
#include "game/stage/stage_camera_zones.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/battle/stage_frame_driver.h"
#include "game/event/gimmick_event_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_param_table.h"
#include "game/stage/usable_map_object.h"
#include "game/unit/unit.h"

namespace {

using L = SStageCameraZoneLayout;

constexpr float kSmall = 1.1920929e-5f;
constexpr float kDegrees = 0.017453292f;
constexpr float kPi = 3.14159265f;
// A computed orbit distance has to exceed this, strictly, before it is put into a request; at 50
// or less the distance stays unset.
constexpr float kMinRequestDistance = 50.0f;
// Both flat pitches lie about 0.1 degree from a quarter turn (1.5707963): the follow one just past
// it, the yaw one just short. OrbitFromZone returns them when the height is practically zero.
constexpr float kFollowFlatPitch = 1.5725436f;
constexpr float kYawFlatPitch = 1.5690529f;
// These two are in degrees, as the records have them, and double as the marks for "no limit"; they
// are compared before any conversion to radians.
constexpr float kNoMinPitch = -90.0f;
constexpr float kNoMaxPitch = 90.0f;
constexpr float kZoneBound = 100000.0f;
// Two views side by side: the line camera turns no further than 20 degrees.
constexpr float kSplitLineLimit = 0.34906584f;
constexpr float kDiagonal = 0.70710677f;
// The key of the line camera that only a single view takes.
constexpr std::uint8_t kSingleViewKey = 27;
// Usable kinds that the zones treat apart.
constexpr std::int32_t kRideKind = CUsableMapObject::kKindRide;
// Follow parameters of a preset request: the pitch limits and the first of the five approach rates.
constexpr int kPresetMinPitch = 3;
constexpr int kPresetMaxPitch = 4;
constexpr int kPresetFirstRate = 5;
constexpr float kYawRates[5] = {8.0f, 4.0f, 8.0f, 4.0f, 4.0f};

// Null until the first GetStageCameraZones and again after ReleaseStageCameraZones, so a pointer
// kept across the release must not be used.
CStageCameraZones* g_zones = nullptr;

float F(const std::uint8_t* record, std::uint32_t offset) {
    return zuno::LoadF32(record + offset);
}

// The kind the zones look at: a usable object's usable kind, else its node kind (5: a camera zone).
std::int32_t ZoneKind(CMapObject* object) {
    if (CUsableMapObject* usable = CUsableMapObject::FromObject(object)) return usable->GetUsableKind();
    return object->GetKind();
}

// Built afresh for each player in each update, so the point is the unit's position in that frame;
// twoViews means that the battle has at least two players.
struct SZoneContext {
    CCameraDirector* director;
    std::int32_t player;
    bool twoViews;
    // Where the player's camera set stands.
    zuno::S_VECTOR4 point;
};

// Works on whichever camera is active at the time of the call, so callers run it after their start
// request. Without an active camera nothing happens.
void FixAspect(const SZoneContext& c) {
    if (CGameCamera* camera = c.director->GetActiveCamera(c.player))
        camera->requestedAspect = CCameraDirector::AspectForViewLayout(GetGameSystemManager());
}

// Starts from bounds so wide that they hardly restrict anything. Callers with two views then
// replace bounds[2] by the turn limit, which is in radians.
SLineCameraRequest LineRequest(const zuno::S_VECTOR4& point) {
    SLineCameraRequest request;
    request.point = point;
    request.bounds[0] = request.bounds[1] = request.bounds[2] = kZoneBound;
    request.limits[0] = request.limits[1] = -1.0f;
    request.scale = 1.0f;
    return request;
}

// The yaw of a type-8 zone from the object's facing: across x for codes 0 and 4, along z for 2 and 6.
float FacingYaw(const CMapObject* object, const zuno::S_VECTOR4& point) {
    // With the object at x = 500 and the player at x = 200, code 0 gives +90 degrees; once the
    // player is past x = 500 it gives -90. Equal coordinates count as the object being ahead, and
    // odd codes give 0.
    const float* at = object->GetWorldPosition();
    switch (object->facing) {
        case 0: case 4: return (at[0] >= point.x ? 90.0f : -90.0f) * kDegrees;
        case 2: case 6: return (at[2] >= point.z ? 0.0f : 180.0f) * kDegrees;
        default: return 0.0f;
    }
}

// The offset (a, b) turned by the facing code: a quarter turn per even code, the diagonals between.
void TurnOffset(std::uint8_t facing, float a, float b, float* x, float* z) {
    // The offset (0, 100) becomes (70.7, 70.7) for code 1, (100, 0) for code 2 and (0, -100) for
    // code 4, so each code adds 45 degrees from +z towards +x. A code above 7 leaves the offset
    // unturned.
    const float d = kDiagonal;
    switch (facing) {
        case 0: *x = a; *z = b; break;
        case 1: *x = d * (a + b); *z = d * (b - a); break;
        case 2: *x = b; *z = -a; break;
        case 3: *x = d * (b - a); *z = -d * (a + b); break;
        case 4: *x = -a; *z = -b; break;
        case 5: *x = -d * (a + b); *z = d * (a - b); break;
        case 6: *x = -b; *z = a; break;
        case 7: *x = d * (a - b); *z = d * (a + b); break;
        default: *x = a; *z = b; break;
    }
}

void RequestFollowYaw(const SZoneContext& c, const std::uint8_t* record, float yaw, std::uint32_t p) {
    SStagePresetShot request = MakeZonePresetRequest();
    request.values[CFollowCamera::kYaw] = yaw;
    float distance = 0.0f;
    // The pitch is written in either case, the distance only when it is long enough; otherwise the
    // request keeps its unset mark there.
    if (OrbitFromZone(F(record, L::kValue1), F(record, L::kValue2), kYawFlatPitch,
                      &request.values[CFollowCamera::kPitch], &distance))
        request.values[CFollowCamera::kDistance] = distance;
    for (std::uint32_t i = 0; i < 3; ++i) request.values[CFollowCamera::kRight + i] = F(record, L::kOffsets + 4 * i);
    // Overwrites the five rates that InitCameraFollowSettings put into params 5 to 9, so yaw zones
    // approach at their own speeds.
    for (int i = 0; i < 5; ++i) request.params[kPresetFirstRate + i] = kYawRates[i];
    request.words[0] = 1;
    request.words[1] = 1;
    c.director->StartStageCamera(c.player, request, p);
}

void RequestLine(const SZoneContext& c, const std::uint8_t* record, std::uint32_t p) {
    // Leaves without any request, so with two views a record of this key does not touch the
    // player's camera.
    if (c.twoViews && record[L::kKey] == kSingleViewKey) return;
    SLineCameraRequest request =
        LineRequest({F(record, L::kPoint), F(record, L::kPoint + 4), F(record, L::kPoint + 8), 1.0f});
    if (c.twoViews) request.bounds[2] = kSplitLineLimit;
    c.director->StartLineCamera(c.player, request, p);
    FixAspect(c);
}

void RequestLineOffset(const SZoneContext& c, const CMapObject* object, const std::uint8_t* record,
                       std::int32_t type, std::uint32_t p) {
    float x = 0.0f;
    float z = 0.0f;
    TurnOffset(object->facing, F(record, L::kOffsets), F(record, L::kOffsets + 8), &x, &z);
    const float* at = object->GetWorldPosition();
    SLineCameraRequest request = LineRequest({at[0] + x, at[1] + F(record, L::kOffsets + 4), at[2] + z, 1.0f});
    // Only kZoneLineOffset narrows its turn for two views. The fixed type keeps the wide bounds
    // but has its aspect set in any layout, while a plain offset zone in a single view leaves the
    // aspect alone.
    const bool split = type == kZoneLineOffset && c.twoViews;
    if (split) request.bounds[2] = kSplitLineLimit;
    c.director->StartLineCamera(c.player, request, p);
    if (split || type == kZoneLineOffsetFixed) FixAspect(c);
}

void RequestFocusObject(const SZoneContext& c, const CMapObject* object, std::int32_t type, std::uint32_t p) {
    // The caller passes the larger of the record's priority and kZonePriority, so a record that
    // asks for more than kZonePriority starts no focus camera.
    if (p != CStageCameraZones::kZonePriority) return;
    const float* at = object->GetWorldPosition();
    SFocusCameraRequest request;
    request.target = {at[0], at[1], at[2], 1.0f};
    // Eye and target begin at the same point, the object's position.
    request.eye = request.target;
    request.values[0] = 1.0f;
    request.values[1] = 0.25f;
    if (type == kZoneFocusFar) request.limits[0] = 1200.0f;
    c.director->StartFocusCamera(c.player, request, 0, p);
}

// The request of one record; `object` is the object whose zone it is.
void Request(const SZoneContext& c, const CMapObject* object, const std::uint8_t* record, std::int32_t type,
             std::uint32_t p) {
    switch (type) {
        case kZoneFollow:
            c.director->StartStageCamera(c.player, MakeZoneFollowRequest(record), p);
            break;
        case kZoneFollowYaw:
            RequestFollowYaw(c, record, F(record, L::kYaw) * kDegrees, p);
            break;
        case kZoneFollowFacing:
            RequestFollowYaw(c, record, FacingYaw(object, c.point), p);
            break;
        case kZoneLine:
            RequestLine(c, record, p);
            break;
        case kZoneLineOffset:
        case kZoneLineOffsetFixed:
            RequestLineOffset(c, object, record, type, p);
            break;
        case kZoneFocusPoint:
            // Unlike RequestLine, this neither checks the single-view key nor narrows the turn for
            // two views.
            c.director->StartLineCamera(
                c.player, LineRequest({F(record, L::kPoint), F(record, L::kPoint + 4), F(record, L::kPoint + 8), 1.0f}),
                p);
            FixAspect(c);
            break;
        case kZoneFocusObject:
        case kZoneFocusFar:
            RequestFocusObject(c, object, type, p);
            break;
        default:
            break;
    }
}

const std::uint8_t* ZoneRecord(const CStageParamTable* table, std::uint16_t index) {
    // An index at or past the section's count has no record.
    return table != nullptr && index != CMapObject::kNone16 ? table->GetRecord(kStageCameraZoneSection, index)
                                                            : nullptr;
}

// Without a zone object: the nearby objects that carry a camera zone ask for their first record's camera.
void RequestNearby(const SZoneContext& c, const StageCameraZonePlayer& zone, const CStageParamTable* table) {
    for (std::uint32_t i = 0; i < zone.nearbyCount; ++i) {
        CMapObject* object = zone.nearby[i];
        // A ride passes without zone data; if its first record index is the none value, ZoneRecord
        // returns null and it is skipped below.
        if (ZoneKind(object) != kRideKind && !object->HasZoneData()) continue;
        const std::uint8_t* record = ZoneRecord(table, object->zoneRecords[0]);
        if (record == nullptr) continue;
        const auto type = static_cast<std::int8_t>(record[L::kType]);
        // The types left out here, such as the focus-object and facing ones, start a camera only
        // through the zone object itself.
        if (type != kZoneFollow && type != kZoneFollowYaw && type != kZoneLine && type != kZoneLineOffset &&
            type != kZoneFocusPoint)
            continue;
        // The record can raise its priority above the floor but not go below it.
        Request(c, object, record, type, std::max<std::uint32_t>(record[L::kPriority], CStageCameraZones::kNearbyPriority));
    }
}

void RequestZone(const SZoneContext& c, StageCameraZonePlayer& zone, const CStageParamTable* table) {
    if (zone.zoneObject == nullptr) {
        RequestNearby(c, zone, table);
        return;
    }
    const std::uint8_t* record = ZoneRecord(table, zone.zoneObject->zoneRecords[zone.alternate != 0 ? 1 : 0]);
    if (record == nullptr) return;
    const auto type = static_cast<std::int8_t>(record[L::kType]);
    // Stored only once a record is found; without a zone object or record the previous type stays.
    zone.zoneType = type;
    const std::uint32_t p = std::max<std::uint32_t>(record[L::kPriority], CStageCameraZones::kZonePriority);
    // Such a zone starts no camera of its own but lets the nearby objects ask, at their floor and
    // not at kZonePriority. A ride as the zone object suppresses even that.
    if (type == kZoneNearby) {
        if (ZoneKind(zone.zoneObject) != kRideKind) RequestNearby(c, zone, table);
        return;
    }
    Request(c, zone.zoneObject, record, type, p);
}

}  // namespace

// A blank request in which callers fill only what they want to change. The pitch limits are set
// after InitCameraFollowSettings because that call fills the same params array.
SStagePresetShot MakeZonePresetRequest() {
    SStagePresetShot request;
    std::fill(std::begin(request.values), std::end(request.values), kCameraValueUnset);
    InitCameraFollowSettings(request.params);
    request.params[kPresetMinPitch] = kNoMinPitch * kDegrees;
    request.params[kPresetMaxPitch] = kNoMaxPitch * kDegrees;
    request.words[0] = 0;
    request.words[1] = 0;
    return request;
}

// Treats d and h as the legs of a right triangle: the pitch is the angle from the h side and the
// distance the hypotenuse. For d = 300 and h = 400 the pitch is about 36.9 degrees and the
// distance 400 / 0.8 = 500. An h near zero takes the flat branch, since h / cos would there divide
// one vanishing number by another. Both outputs are written even when the result is false.
bool OrbitFromZone(float d, float h, float flatPitch, float* pitch, float* distance) {
    if (std::fabs(h) < kSmall) {
        *pitch = flatPitch;
        *distance = d;
        return d > kMinRequestDistance;
    }
    *pitch = std::atan2(d, h);
    *distance = h / std::cos(*pitch);
    return *distance > kMinRequestDistance;
}

SStagePresetShot MakeZoneFollowRequest(const std::uint8_t* record) {
    SStagePresetShot request = MakeZonePresetRequest();
    float pitch = 0.0f;
    float distance = 0.0f;
    const bool far = OrbitFromZone(F(record, L::kValue1), F(record, L::kValue2), kFollowFlatPitch, &pitch, &distance);
    // A limit of -90 or 90 leaves the request's default, which does not clamp.
    const float maxPitch = F(record, L::kMaxPitch);
    const float minPitch = F(record, L::kMinPitch);
    // Clamping changes the pitch but not the distance: a 36.9 degree pitch with a maximum of 30
    // becomes 30 and keeps its distance of 500. The minimum is applied second, so it wins if the
    // two limits cross.
    if (maxPitch != kNoMaxPitch) {
        request.params[kPresetMaxPitch] = maxPitch * kDegrees;
        pitch = std::min(pitch, request.params[kPresetMaxPitch]);
    }
    if (minPitch != kNoMinPitch) {
        request.params[kPresetMinPitch] = minPitch * kDegrees;
        pitch = std::max(pitch, request.params[kPresetMinPitch]);
    }
    request.values[CFollowCamera::kPitch] = pitch;
    if (far) request.values[CFollowCamera::kDistance] = distance;
    return request;
}

// Writes to every part of the objects in the player's current list; switching off also forces the
// level to 0.
void HighlightNearbyObjects(const StageCameraZonePlayer& zone, std::uint8_t on, std::uint8_t level) {
    const std::uint8_t shown = on != 0 ? level : 0;
    for (std::uint32_t i = 0; i < zone.nearbyCount; ++i) {
        CMapObject* object = zone.nearby[i];
        const std::uint32_t count = object->GetPartCount();
        for (std::uint32_t part = 0; part < count; ++part) {
            MapObjectPart& record = object->parts[part];
            record.glowFlag = on;
            record.glowLevel = shown;
        }
    }
}

// One half sine wave per unit of the clock: a clock of 2.25 gives sin(45 degrees) * 255, cut to
// 180, 2.5 gives the peak of 255, and whole numbers give 0.
std::uint8_t GetHighlightGlowLevel(float clock) {
    const float fraction = clock - std::floor(clock);
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(std::sin(fraction * kPi) * 255.0f));
}

CStageCameraZones* GetStageCameraZones(std::int32_t /*flag*/) {
    if (g_zones == nullptr) g_zones = NewGameObject<CStageCameraZones>(GetPool(1));
    return g_zones;
}

// Deletes from pool 1, the pool the object was created in; the two must stay the same.
void ReleaseStageCameraZones() {
    if (g_zones != nullptr) DeleteGameObject(g_zones, GetPool(1));
    g_zones = nullptr;
}

void UpdateNearestMapObjects(CStageCameraZones* zones, float frames) {
    CStageManager* stage = GetStageManager();
    CBattleManager* battle = GetBattleManager();
    CMapObjectTable* table = stage != nullptr ? stage->mapObjects : nullptr;
    // Leaving here also skips the gimmick manager's step at the end.
    if (zones == nullptr || battle == nullptr || table == nullptr) return;
    CCameraDirector* director = battle->cameraDirector;
    // Computed once, so the objects lit for both players pulse in step.
    const std::uint8_t level = GetHighlightGlowLevel(table->clock);
    for (std::int32_t player = 0; player < 2; ++player) {
        // Online, only the local player has a camera set here.
        if (director == nullptr || !director->HasPlayerCamera(player)) continue;
        StageCameraZonePlayer& zone = zones->players[player];
        // Must come before the search, which overwrites the list: an object that has just gone out
        // of range would otherwise keep its glow. It also precedes the unit check, so the glow
        // goes out when there is no unit.
        HighlightNearbyObjects(zone, 0, 0);
        // The camera set stands at its player's unit; before the unit exists there is nothing to be near.
        const CUnit* unit = battle->playerUnit[player];
        if (unit == nullptr) continue;
        const SZoneContext context = {director, player, battle->playerCount >= 2, unit->position};
        const float point[3] = {context.point.x, context.point.y, context.point.z};
        CMapObject* nearest = table->FindNearestNearby(point, CStageCameraZones::kNearRange, zone.nearby,
                                                       StageCameraZonePlayer::kMaxNearby, &zone.nearbyCount);
        if (nearest != nullptr) {
            CMapObject* zoneObject = nearest->HasZoneData() ? nearest : nullptr;
            // The time restarts when either the nearest object or the zone object changes, and the
            // current frames are added right after, so with steps of 1 a new object counts 1, 2,
            // 3.
            if (zoneObject != zone.zoneObject || nearest != zone.nearest) zone.zoneTime = 0.0f;
            zone.zoneObject = zoneObject;
            zone.zoneTime += frames;
        } else {
            zone.zoneObject = nullptr;
            zone.zoneTime = 0.0f;
        }
        // Stored only now because the comparison above needs the previous nearest object.
        zone.nearest = nearest;
        // Runs even when nothing is nearest; RequestZone then falls back to the nearby list.
        RequestZone(context, zone, stage->paramTable);
        HighlightNearbyObjects(zone, 1, level);
    }
    if (CGimmickEventManager* gimmicks = GetGimmickEventManager()) {
        const CStageFrameDriver* driver = GetStageFrameDriver();
        // Stepped once per update, after both players' zones; without a frame driver the step
        // counts as not frozen.
        gimmicks->StepFrame(frames, driver != nullptr && driver->stepFrozen != 0);
    }
}
