// The battle-time owner of the gimmick event system: one controller per gimmick-bearing map object, the
// running tracks and zones, the shared variables and frame timers, the per-frame attack bits, the
// interaction and gauge lists others read, the log of navigation changes and the positional sound queue.
// Created with the stage, stepped from the stage's map-object step, saved into the mid-battle image.
#pragma once

#include <cstdint>

class CGimmickEventController;
class CGimmickTrack;
class CGimmickZone;
class CMapObject;
class CMapObjectTable;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct GimmickTimer {
    std::uint32_t state = 0;
    std::int32_t counter = 0;
};

struct GimmickNavChange {
    std::int16_t x = 0;
    std::int16_t z = 0;
    std::int16_t kind = 0;
    std::int16_t direction = 0;
    std::int16_t flag = 0;
    std::int16_t extra = 0;
};

struct GimmickGaugeEntry {
    std::int16_t instance = 0;
    std::uint8_t partNamed = 0;
    std::uint8_t part = 0;
};

struct GimmickSoundRequest {
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t key = -1;
    float distance = 0.0f;
};

class CGimmickEventManager {
public:
    static constexpr std::uint32_t kMaxControllers = 384;
    static constexpr std::uint32_t kVariables = 8;
    static constexpr std::uint32_t kTimers = 8;
    static constexpr std::uint32_t kSoundRequests = 16;
    static constexpr std::uint32_t kAttackBitCount = 2048;
    static constexpr std::uint32_t kTimerStopped = 0;
    static constexpr std::uint32_t kTimerUp = 1;
    static constexpr std::uint32_t kTimerDown = 2;
    // Navigation-change kinds.
    static constexpr std::int16_t kNavGate = 0;
    static constexpr std::int16_t kNavLink = 1;
    static constexpr std::int16_t kNavLinkFlag = 2;
    static constexpr std::int16_t kNavOneWay = 3;

    // Replaces the manager (a new one, reset) on the allocator, keeping the second (the path table's); sets
    // the global pointer. Null, with nothing left, without memory.
    static CGimmickEventManager* Create(zuno::IMemoryAllocator* mainAllocator,
                                        zuno::IMemoryAllocator* secondAllocator);
    // Clears and frees the manager and clears the global pointer.
    static void Destroy();

    CGimmickEventManager() = default;
    CGimmickEventManager(const CGimmickEventManager&) = delete;
    CGimmickEventManager& operator=(const CGimmickEventManager&) = delete;
    ~CGimmickEventManager();

    int Reset();
    // Frees zones, navigation changes, tracks, the kind handles, the interaction list and the table, and
    // releases the controllers from the last to the first.
    void Clear();
    // Loads the event table and makes its kind handles: 1 when the manager can take map objects.
    std::int32_t LoadEventTable();
    // Loads the table from an image the caller keeps (the archive load's second half); 1 when it is sound.
    std::int32_t TakeEventTable(std::uint8_t* image, std::uint32_t size, bool owned);
    // Makes a controller for the map object at the instance index: 1, or 0 when none was made.
    std::int32_t AddController(CMapObject* object, std::uint32_t instanceIndex);
    // For an object whose controller is shared: joins the first controller of its id when there is one.
    std::int32_t AddOrLinkController(CMapObject* object, std::uint32_t instanceIndex);
    CGimmickEventController* GetController(std::uint32_t serial) const;
    CGimmickEventController* FindLinkedController(std::int32_t id) const;
    std::uint32_t GetControllerCount() const { return controllerCount; }

    // The frame: RunControllers, TickTimers and ClearAttackBits unless game time is frozen, then the
    // tracks, the slots and sound requests, and the zones.
    void StepFrame(float step, bool frozen);
    void RunControllers();
    void TickTimers();
    void ClearAttackBits();
    void UpdateTracks(float step);
    void Update(std::int32_t frameStep);
    void UpdateZones(float step);

    // 0 only for a null track.
    int AddTrack(CGimmickTrack* track);
    int StopTracksOfKind(std::int32_t kind);
    int StopTracksOfKindOn(std::int32_t kind, const CMapObject* object);
    int AddZone(CGimmickZone* zone);
    CGimmickZone* FindZone(std::uint32_t serial, std::uint32_t zoneId) const;
    void RemoveZone(std::uint32_t serial, std::uint32_t zoneId);
    void QueueSound(std::int32_t key, const float position[4]);
    void ClearSoundRequests();
    // Appends to the interaction list; 0 without memory.
    int AddInteractiveObject(std::uint32_t instanceIndex);
    void RemoveInteractiveObject(std::uint32_t instanceIndex);
    int AddGaugeEntry(const GimmickGaugeEntry& entry);
    void RemoveGaugeEntry(const GimmickGaugeEntry& entry);
    // A peer's trigger of unit `unit` of controller `serial` in game mode 11: the unit counts as met and
    // started, so the next run steps its actions. 1 when applied.
    int ApplyPeerTrigger(std::uint32_t serial, std::uint32_t unit);
    // Logs a navigation change for the save; 0 without memory.
    int LogNavChange(const GimmickNavChange& change);

    // The attack bits: bit n says an attack of id n was processed this frame.
    void MarkAttackUsed(std::uint32_t row);
    bool WasAttackUsed(std::uint32_t row) const;

    // Rebuilds the saved track whose record starts at `record`: the record's end, or null when it does not fit
    // before end or its type is unknown. A record naming a missing controller, unit, action or object is
    // passed over.
    const std::uint8_t* RestoreTrack(const std::uint8_t* record, const std::uint8_t* end);
    // The surface attribute of the last surface zone that holds the point; `attribute` is kept without one.
    void ApplySurfaceZones(const float point[3], std::uint32_t* attribute) const;

    // The gimmick state block at buffer; the end.
    std::uint8_t* SaveState(std::uint8_t* buffer) const;
    // Reads the block back; null when it does not fit before end, its counts disagree with the manager's, or
    // a track record's type is unknown.
    const std::uint8_t* RestoreState(const std::uint8_t* buffer, const std::uint8_t* end);
    // The most bytes SaveState writes now.
    std::uint64_t SaveStateBound() const;

    CGimmickEventController* controllers[kMaxControllers] = {};
    std::uint32_t controllerCount = 0;
    CGimmickTrack* tracks = nullptr;
    GimmickTimer timers[kTimers] = {};
    std::int32_t variables[kVariables] = {};
    CGimmickZone* zones = nullptr;
    GimmickNavChange* navChanges = nullptr;
    std::uint32_t navChangeCount = 0;
    std::uint32_t navChangeRoom = 0;
    std::uint32_t* interactionList = nullptr;
    std::uint32_t interactionCount = 0;
    std::uint32_t interactionRoom = 0;
    GimmickGaugeEntry* gaugeList = nullptr;
    std::uint32_t gaugeCount = 0;
    std::uint32_t gaugeRoom = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* second = nullptr;
    // The kind blocks of the loaded table (each checked whole), at most 256.
    const std::uint8_t* kindBlocks[256] = {};
    std::uint32_t kindBytes[256] = {};
    std::uint32_t kindCount = 0;
    std::uint8_t* table = nullptr;
    bool tableOwned = false;
    std::uint32_t nextSerial = 0;
    std::uint32_t attackBits[kAttackBitCount / 32] = {};
    // Set while an event scene plays: queued sounds are dropped and slot sounds fade.
    std::int32_t muted = 0;
    // Set by the stage while flagged objects' effects are hidden.
    std::int32_t hideFlagged = 0;
    GimmickSoundRequest soundRequests[kSoundRequests];
};

CGimmickEventManager* GetGimmickEventManager();
// The stage's map-object table, whose instance indices the controllers name; null without a stage.
CMapObjectTable* GimmickMapObjects();
// The positions the slots and the sound queue measure against: with a camera director, a player whose camera
// is in a path or event mode or has a request pending observes from that camera (the second observer absent);
// otherwise the battle's first and second player units. An absent observer sits at (-10000, -10000, -10000).
void GetGimmickObserverPositions(float first[4], float second[4]);
