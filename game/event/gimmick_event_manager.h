// Least form: the gimmick event manager keeps its suspend flag, its list of stage areas with their save and
// the attack bits; its frame step does nothing; it loads no event table and takes no map-object registrations, holds no controllers, runs no gimmicks, keeps no entries by gimmick id (so no item is
// ever triggered and hits and firings passed to an entry go nowhere) and does not clear the attack bits
// each frame.
#pragma once

#include <cstdint>

class CAttackInstance;
class CUnit;
class CMapObject;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CGimmickEventController;

struct GimmickStageArea {
    std::int32_t kind = 0;
    float box[6] = {};
    std::int32_t value = 0;
};

// The gimmick system's second object: track data with one buffer, freed by the stage release.
struct GimmickTrackData {
    zuno::IMemoryAllocator* allocator = nullptr;
    void* buffer = nullptr;
};

class CGimmickEventManager {
public:
    static constexpr std::uint32_t kAreaRoom = 32;
    static constexpr std::int32_t kOverrideAreaKind = 6;

    // Created on the main allocator with its track data on the second; sets the global pointer. Null, with
    // nothing left, without memory.
    static CGimmickEventManager* Create(zuno::IMemoryAllocator* mainAllocator,
                                        zuno::IMemoryAllocator* secondAllocator);
    // Stops, releases the contents, frees the manager and clears the global pointer.
    static void Destroy();
    // Frees the track data with its buffer.
    static void FreeTrackData();
    void Stop();
    void ReleaseContents();
    void Clear();
    // One frame of the gimmicks with both players' units (either may be null), in nominal frames.
    void Step(CUnit* player0, CUnit* player1, float frames);
    void Suspend() { suspended = 1; }
    void Resume() { suspended = 0; }
    bool AddArea(const GimmickStageArea& area);
    // Whether the entry of a gimmick id has an item whose triggered flag (bit 0) is set.
    bool HasTriggeredItem(std::uint16_t gimmickId) const;
    // Whether the first item of a gimmick id's entry carries the flag.
    bool HasFirstItemFlag(std::uint16_t gimmickId, std::uint32_t flag) const;
    // Passes an attack that hit an object of the gimmick id to its entry.
    void PassHit(std::uint16_t gimmickId, CAttackInstance* attack);
    // Tells the entry of a gimmick id that its object fired.
    void NotifyTriggered(std::uint16_t gimmickId);
    // Loads the event table and makes its handles: 1 when the manager can take map-object registrations.
    std::int32_t LoadEventTable();
    // Makes a controller for the map object at the instance index: 1, or 0 when none was made.
    std::int32_t AddController(CMapObject* object, std::uint32_t instanceIndex);
    // The same for an object whose controller is shared: joins the controller of its definition when there
    // is one.
    std::int32_t AddOrLinkController(CMapObject* object, std::uint32_t instanceIndex);
    // The controller of a serial; null when the serial is not below the count.
    CGimmickEventController* GetController(std::uint32_t serial) const;
    // The attack bits: bit n says an attack of row n was processed this frame; rows past the set are not
    // kept.
    static constexpr std::uint32_t kAttackBitCount = 2048;
    void MarkAttackUsed(std::uint32_t row);
    bool WasAttackUsed(std::uint32_t row) const;
    std::uint8_t* SaveState(std::uint8_t* buffer) const;
    const std::uint8_t* RestoreState(const std::uint8_t* buffer, const std::uint8_t* end);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t suspended = 0;
    GimmickStageArea areas[kAreaRoom];
    std::uint32_t areaCount = 0;
    std::uint32_t attackBits[kAttackBitCount / 32] = {};
};

CGimmickEventManager* GetGimmickEventManager();
GimmickTrackData* GetGimmickTrackData();
