// The camera zones of stage map objects: while a player stands near an object that carries a camera zone, the
// player's camera is asked for the stage camera its zone record (section 5 of the stage parameter table)
// describes; the map objects near each player are highlighted. Main thread only.
#pragma once

#include <cstdint>

class CMapObject;
struct SStagePresetShot;

// Zone record types.
enum EStageCameraZoneType : std::int32_t {
    kZoneNearby = 0,       // the requests of the objects near the player
    kZoneFollow = 1,       // follow camera with pitch limits
    kZoneFollowYaw = 2,    // follow camera at the record's yaw
    kZoneLine = 3,         // line camera from the record's point
    kZoneFocusObject = 4,  // focus on the zone object
    kZoneLineOffset = 5,   // line camera at an offset turned by the object's facing
    kZoneFocusFar = 6,     // focus on the zone object from further away
    kZoneFocusPoint = 7,   // line camera held on the record's point
    kZoneFollowFacing = 8,  // as type 2, the yaw from the object's facing
    kZoneLineOffsetFixed = 9,  // as type 5, the aspect always fixed
};

// What the zones keep of one player.
struct StageCameraZonePlayer {
    static constexpr std::uint32_t kMaxNearby = 16;

    CMapObject* nearest = nullptr;
    // The nearest object when it carries a camera zone.
    CMapObject* zoneObject = nullptr;
    // In frames while an object is nearest, else 0.
    float zoneTime = 0.0f;
    std::int32_t zoneType = 0;
    // Set: the zone object's second record is used.
    std::int32_t alternate = 0;
    std::uint32_t nearbyCount = 0;
    CMapObject* nearby[kMaxNearby] = {};
};

class CStageCameraZones {
public:
    static constexpr float kNearRange = 3000.0f;
    static constexpr std::uint32_t kZonePriority = 131;
    static constexpr std::uint32_t kNearbyPriority = 130;

    StageCameraZonePlayer players[2];
};

// The global zones, made on the first call; null when they cannot be allocated. The stage's deferred object
// set-up that the first call once completed is done by the stage manager's load here, so `flag` is unused.
CStageCameraZones* GetStageCameraZones(std::int32_t flag);
// Frees the zones and clears the global pointer (the battle's release, before the stage goes).
void ReleaseStageCameraZones();

// The per-frame step, in nominal frames: for each local player with a camera set, the nearest map object,
// the zone time, the zone's camera request and the highlight of the nearby objects; then the gimmick events'
// step. Nothing without zones, a stage, a battle or a map-object table.
void UpdateNearestMapObjects(CStageCameraZones* zones, float frames);

// Every part of the player's nearby objects glows (on 1, at the level) or stops glowing (on 0).
void HighlightNearbyObjects(const StageCameraZonePlayer& zone, std::uint8_t on, std::uint8_t level);

// The glow level of highlighted parts at the map-object clock t: truncate(sin(frac(t) x pi) x 255).
std::uint8_t GetHighlightGlowLevel(float clock);

// Shared with the stage object's zone cameras of section 4, whose records put these fields at the same
// offsets. A follow request with nothing set yet: every camera value the present preset's, pitch limits that
// do not clamp, neither switch.
SStagePresetShot MakeZonePresetRequest();
// Pitch and distance of a camera `d` away and `h` above (flatPitch when h is about 0); false when the
// distance is too short to ask for.
bool OrbitFromZone(float d, float h, float flatPitch, float* pitch, float* distance);
// The follow request of a record: pitch and distance from the values at 8 and 12, limited to the pitches at
// 52 and 56 (degrees; -90 and 90 set no limit).
SStagePresetShot MakeZoneFollowRequest(const std::uint8_t* record);
