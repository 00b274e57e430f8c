/*
 * Runs the gimmick events of a stage. The event table is checked once on loading, then each
 * registered map object gets a controller built from its kind's block, or joins the controller
 * that already serves its group. StepFrame drives the rest: controllers run first, then timers,
 * and after them tracks, effects, queued sounds and zones. The manager owns the zones, tracks and
 * controllers and reaches them by serial, which is also the index in the controller array.
 * SaveState and RestoreState walk the same sections in the same order, so a change to one needs
 * the matching change in the other.
 */
#include "game/event/gimmick_event_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/game_camera.h"
#include "game/data/progress_record.h"
#include "game/event/gimmick_action.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_format.h"
#include "game/event/gimmick_track.h"
#include "game/event/gimmick_zone.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"
#include "online/online_session.h"

namespace {

using Table = SGimmickTableLayout;
using State = SGimmickStateLayout;

constexpr std::int32_t kTimerCeiling = 2147483647;
// Coordinate given to an observer that does not exist. At -10000 on each axis it lies about 17320
// from the origin, outside kQueueRange for positions around the origin.
constexpr float kAbsentObserver = -10000.0f;
constexpr float kQueueRange = 10000.0f;
constexpr std::uint32_t kInteractionStep = 64;
constexpr std::uint32_t kListStep = 16;

CGimmickEventManager* g_gimmickEvents = nullptr;

// Grows a list of T on the allocator by step entries when it is full; false without memory.
template <class T>
bool Reserve(zuno::IMemoryAllocator* allocator, T*& list, std::uint32_t count, std::uint32_t& room,
             std::uint32_t step) {
    // The list grows by a fixed step, not by doubling: with a step of 16 the room goes 0, 16, 32.
    // Entries are moved with memcpy, so T must be trivially copyable. When the allocation fails,
    // list and room are untouched and the entries already held stay valid.
    if (count < room) return true;
    if (allocator == nullptr) return false;
    const std::uint32_t grown = room + step;
    T* fresh = static_cast<T*>(allocator->Allocate(static_cast<std::int32_t>(grown * sizeof(T)), &kGameAllocInfo));
    if (fresh == nullptr) return false;
    if (list != nullptr) {
        std::memcpy(fresh, list, count * sizeof(T));
        allocator->Free(list);
    }
    list = fresh;
    room = grown;
    return true;
}

// Zeroes the pointer, the count and the room together, so that a later Reserve sees a full list of
// size 0 and allocates afresh instead of writing to freed memory.
template <class T>
void FreeList(zuno::IMemoryAllocator* allocator, T*& list, std::uint32_t& count, std::uint32_t& room) {
    if (list != nullptr && allocator != nullptr) allocator->Free(list);
    list = nullptr;
    count = 0;
    room = 0;
}

// Uses x, y and z; the fourth component of a position is ignored.
float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::uint8_t* AlignOut(std::uint8_t* at, std::uintptr_t to) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(at);
    // The outer remainder keeps an aligned address where it is. For 4-byte alignment, address 13
    // gives (4 - 1) % 4 = 3 and moves to 16, while address 16 gives 4 % 4 = 0.
    return at + ((to - address % to) % to);
}

// Writes the low 16 bits, lowest byte first, whatever the host's byte order, and moves the
// caller's cursor past them.
void Put16(std::uint8_t*& at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at += 2;
}

void Put32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    at += 4;
}

// Skips to the next multiple of `to` in the address space of the save buffer the reader covers.
void AlignIn(zuno::CByteReader& reader, const std::uint8_t* base, std::uintptr_t to) {
    // Padding depends on the real address, as it does in AlignOut, and not on the offset in the
    // block. A block must therefore be restored from a buffer aligned like the one it was saved
    // to, or the two sides skip different numbers of bytes.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base) + reader.GetOffset();
    reader.Skip(static_cast<std::uint32_t>((to - address % to) % to));
}

// Replays a logged navigation change on the grid and the gates.
void ReplayNavChange(const GimmickNavChange& change) {
    CNavigationGrid* grid = GetStageNavigationGrid();
    CMapObjectTable* table = GimmickMapObjects();
    const std::int32_t x = change.x;
    const std::int32_t z = change.z;
    // Direction 5 stands for all four sides, but just for the gate and link kinds. For the other
    // two it stays 5, fails the range check below and changes nothing.
    const bool all = change.direction == 5 && change.kind != CGimmickEventManager::kNavLinkFlag &&
                     change.kind != CGimmickEventManager::kNavOneWay;
    const std::int32_t first = all ? 0 : change.direction;
    const std::int32_t last = all ? 3 : change.direction;
    // Covers negative cells and directions outside 0 to 3, which also keeps the lookups in the
    // one-way tables inside their four entries.
    if (x < 0 || z < 0 || first < 0 || last > 3) return;
    for (std::int32_t d = first; d <= last; ++d) {
        switch (change.kind) {
            case CGimmickEventManager::kNavGate:
                if (table != nullptr)
                    table->SetGateState(x, z, d, change.flag != 0 ? CMapObject::kGateOpen : CMapObject::kGateClosed,
                                        nullptr);
                break;
            case CGimmickEventManager::kNavLink:
                if (grid != nullptr) grid->SetLinkOpen(x, z, d, change.flag != 0 ? 1 : 0);
                break;
            case CGimmickEventManager::kNavLinkFlag:
                // A change of this kind is replayed only when its extra field is 8; with any other
                // value it is passed over.
                if (grid != nullptr && change.extra == 8) grid->SetLayer1Passage(x, z, d, change.flag != 0 ? 1 : 0);
                break;
            // The link is set from the neighbouring cell looking back. Cell (3, 4) with direction
            // 1 gives neighbour (3, 3) and opposite side 3. The flag is inverted on the way:
            // nonzero passes 0, zero passes 1.
            case CGimmickEventManager::kNavOneWay: {
                static constexpr std::int32_t kDx[4] = {1, 0, -1, 0};
                static constexpr std::int32_t kDz[4] = {0, -1, 0, 1};
                static constexpr std::int32_t kOpposite[4] = {2, 3, 0, 1};
                const std::int32_t nx = x + kDx[d];
                const std::int32_t nz = z + kDz[d];
                if (grid != nullptr && nx >= 0 && nz >= 0)
                    grid->SetOneWayLink(nx, nz, kOpposite[d], change.flag != 0 ? 0 : 1);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

CGimmickEventManager* CGimmickEventManager::Create(zuno::IMemoryAllocator* mainAllocator,
                                                   zuno::IMemoryAllocator* secondAllocator) {
    // Tears down an earlier manager first, so at most one exists at a time.
    Destroy();
    CGimmickEventManager* manager = NewGameObject<CGimmickEventManager>(mainAllocator);
    if (manager == nullptr) return nullptr;
    manager->allocator = mainAllocator;
    manager->second = secondAllocator;
    manager->Reset();
    // Published after Reset, so the global pointer never leads to a manager whose allocators or
    // counters are not set up yet.
    g_gimmickEvents = manager;
    return manager;
}

void CGimmickEventManager::Destroy() {
    if (g_gimmickEvents == nullptr) return;
    CGimmickEventManager* manager = g_gimmickEvents;
    // The global is cleared before the teardown, so code reached from Clear that asks for the
    // manager gets null instead of one that is half taken down.
    g_gimmickEvents = nullptr;
    manager->Clear();
    DeleteGameObject(manager, manager->allocator);
}

CGimmickEventManager::~CGimmickEventManager() {
    // Clear leaves the gauge list alone, so its memory goes back here. The allocator member must
    // still be set at this point.
    FreeList(allocator, gaugeList, gaugeCount, gaugeRoom);
}

// Puts the counters, timers and variables back to their starting values. Controller pointers are
// dropped without being released, so on a manager that has been in use Clear has to run first, as
// LoadEventTable does.
int CGimmickEventManager::Reset() {
    controllerCount = 0;
    std::fill(std::begin(controllers), std::end(controllers), nullptr);
    interactionCount = 0;
    for (GimmickTimer& timer : timers) timer = {};
    // Timer 0 counts up from the start; the others keep their default state.
    timers[0].state = kTimerUp;
    std::fill(std::begin(variables), std::end(variables), 0);
    kindCount = 0;
    nextSerial = 0;
    ClearAttackBits();
    muted = 0;
    hideFlagged = 0;
    ClearSoundRequests();
    return 1;
}

// Releases what the stage built up. Tracks point at actions that belong to the controllers' units,
// so they are deleted before the controllers are released. Variables and timers are not touched
// here; that is left to Reset.
void CGimmickEventManager::Clear() {
    while (zones != nullptr) {
        CGimmickZone* zone = zones;
        // The next pointer is read before the zone is destroyed, since it lives inside the zone.
        zones = zone->next;
        DestroyGimmickZone(allocator, zone);
    }
    FreeList(allocator, navChanges, navChangeCount, navChangeRoom);
    while (tracks != nullptr) {
        CGimmickTrack* track = tracks;
        tracks = track->next;
        DeleteGameObject(track, allocator);
    }
    kindCount = 0;
    FreeList(allocator, interactionList, interactionCount, interactionRoom);
    // An image passed in with owned false stays the caller's, so it is forgotten but not freed.
    if (table != nullptr && tableOwned && allocator != nullptr) allocator->Free(table);
    table = nullptr;
    tableOwned = false;
    // Controllers are released in the reverse of their creation order. The index is tested before
    // it is lowered, which lets an unsigned counter stop at 0 without wrapping.
    for (std::uint32_t i = controllerCount; i-- > 0;) {
        if (controllers[i] == nullptr) continue;
        controllers[i]->Release(allocator);
        DeleteGameObject(controllers[i], allocator);
        controllers[i] = nullptr;
    }
    controllerCount = 0;
    nextSerial = 0;
    ClearSoundRequests();
}

std::int32_t CGimmickEventManager::LoadEventTable() {
    // A second start of the same stage registers its objects afresh.
    if (table != nullptr || controllerCount != 0) {
        Clear();
        Reset();
    }
    std::uint32_t size = 0;
    void* image = LoadFileById(Table::kFileId, allocator, &size);
    if (image == nullptr) return 0;
    // Ownership of the loaded image passes on here. TakeEventTable also frees it when the check
    // fails, so nothing is left to release on a 0 result.
    return TakeEventTable(static_cast<std::uint8_t*>(image), size, true);
}

// Checks every unit record of every kind against the image size before a kind becomes usable,
// because building the units relies on sizes checked beforehand. kindCount stays 0 until the whole
// table has passed, so one bad block rejects all of it and AddController then refuses every
// object.
std::int32_t CGimmickEventManager::TakeEventTable(std::uint8_t* image, std::uint32_t size, bool owned) {
    if (table != nullptr && tableOwned && allocator != nullptr) allocator->Free(table);
    table = image;
    tableOwned = owned;
    kindCount = 0;
    zuno::CByteReader file(image, size);
    // Limits the count to the fixed offset array; kinds past kMaxKinds are ignored.
    const std::uint32_t kinds = std::min(file.ReadU32(), Table::kMaxKinds);
    std::uint32_t offsets[Table::kMaxKinds] = {};
    for (std::uint32_t k = 0; k < kinds; ++k) offsets[k] = file.ReadU32();
    bool sound = !file.HasError();
    for (std::uint32_t k = 0; sound && k < kinds; ++k) {
        const std::uint32_t at = offsets[k];
        if (at > size) {
            sound = false;
            break;
        }
        // Unit offsets count from the start of the kind block, so the remaining size shrinks with
        // it. In a 1000-byte image a block at 400 may hold unit offsets up to 600.
        zuno::CByteReader block(image + at, size - at);
        const std::uint32_t units = block.ReadU32();
        // The unit count comes from the file, so the loop also ends at the first failed read; a
        // huge count cannot keep it running past the end of the data.
        for (std::uint32_t u = 0; u < units && !block.HasError(); ++u) {
            const std::uint32_t unitAt = block.ReadU32();
            if (block.HasError() || unitAt > size - at) {
                sound = false;
                break;
            }
            zuno::CByteReader record(image + at + unitAt, size - at - unitAt);
            record.Skip(Table::kConditionCount);
            // Two adjacent count bytes are added up, as the entries of both lists follow each
            // other and have the same size. Skipping over all of them proves that the record fits.
            const std::uint32_t entries = record.ReadU8() + std::uint32_t{record.ReadU8()};
            record.Skip(entries * Table::kEntryBytes);
            sound = sound && !record.HasError();
        }
        sound = sound && !block.HasError();
        kindBlocks[k] = image + at;
        // The size runs to the end of the image and not to the next block, so it is an upper limit
        // for reads and not the block's own length.
        kindBytes[k] = size - at;
    }
    if (!sound) {
        // An image that is not owned is only forgotten here; the caller still has to release it.
        if (tableOwned && allocator != nullptr) allocator->Free(table);
        table = nullptr;
        tableOwned = false;
        return 0;
    }
    kindCount = kinds;
    return 1;
}

// Makes the controller of one object from the kind byte in its stage node. The new controller's
// serial equals its index in the array, because controllerCount and nextSerial start at 0 and rise
// together. GetController and the saved serials depend on that, so entries must not be reordered
// or removed singly.
std::int32_t CGimmickEventManager::AddController(CMapObject* object, std::uint32_t instanceIndex) {
    if (object == nullptr || object->node == nullptr) return 0;
    const std::uint32_t kind = object->node[SStageNodeLayout::kGimmick];
    if (kind >= kindCount || nextSerial >= kMaxControllers) return 0;
    constexpr std::uint8_t kSharedController = 0x10;
    // With the shared bit set the controller carries the object's group index, so that later
    // objects of the group can find it. Otherwise it carries -1, which FindLinkedController
    // refuses to look up.
    const std::int32_t id = (object->node[SStageNodeLayout::kFlags] & kSharedController) != 0
                                ? static_cast<std::int32_t>(object->groupIndex)
                                : -1;
    CGimmickEventController* controller =
        CGimmickEventController::Create(allocator, kindBlocks[kind], kindBytes[kind],
                                        static_cast<std::uint16_t>(nextSerial),
                                        static_cast<std::uint16_t>(instanceIndex), id);
    if (controller == nullptr) return 0;
    controllers[controllerCount++] = controller;
    controller->flags |= CGimmickEventController::kRunFlag;
    ++nextSerial;
    return 1;
}

// The first object of a shared group creates the controller and later ones are attached to it.
// Objects without such a group always fall through to a controller of their own.
std::int32_t CGimmickEventManager::AddOrLinkController(CMapObject* object, std::uint32_t instanceIndex) {
    if (object == nullptr) return 0;
    if (CGimmickEventController* linked = FindLinkedController(static_cast<std::int32_t>(object->groupIndex)))
        return linked->AddLinkedObject(allocator, static_cast<std::uint16_t>(instanceIndex));
    return AddController(object, instanceIndex);
}

CGimmickEventController* CGimmickEventManager::GetController(std::uint32_t serial) const {
    return serial < controllerCount ? controllers[serial] : nullptr;
}

CGimmickEventController* CGimmickEventManager::FindLinkedController(std::int32_t id) const {
    if (id == -1) return nullptr;
    for (std::uint32_t i = 0; i < controllerCount; ++i)
        if (controllers[i] != nullptr && controllers[i]->objectId == id) return controllers[i];
    return nullptr;
}

void CGimmickEventManager::StepFrame(float step, bool frozen) {
    // A frozen frame skips the units, the timers and the clearing of the attack bits, while
    // tracks, effects, sounds and zones go on. Units run before the timers tick, so they see the
    // count left by the previous frame. The bits are cleared after the units have had their chance
    // to read them.
    if (!frozen) {
        RunControllers();
        TickTimers();
        ClearAttackBits();
    }
    UpdateTracks(step);
    // Effects and sounds advance by whole steps: 2.7 counts as 2, and 0.5 as 0. Tracks and zones
    // get the fraction too.
    Update(static_cast<std::int32_t>(std::floor(step)));
    UpdateZones(step);
}

void CGimmickEventManager::RunControllers() {
    for (std::uint32_t i = 0; i < controllerCount; ++i) {
        CGimmickEventController* controller = controllers[i];
        if (controller == nullptr) continue;
        if ((controller->flags & CGimmickEventController::kRunFlag) != 0) controller->RunEventUnits();
        // Contacts last for one unfrozen frame. They are dropped even when the controller's run
        // flag is off, so none pile up to be seen once it is switched on.
        controller->ResetContacts();
    }
}

void CGimmickEventManager::TickTimers() {
    for (GimmickTimer& timer : timers) {
        if (timer.state == kTimerUp) {
            // Holds at the largest 32-bit value instead of overflowing.
            if (timer.counter < kTimerCeiling) ++timer.counter;
        } else if (timer.state == kTimerDown) {
            if (timer.counter > 0) --timer.counter;
            // A countdown stops in the same tick that reaches 0: a counter of 1 becomes 0 and the
            // timer is stopped at once. One set to count down from 0 stops on its first tick.
            if (timer.counter <= 0) timer.state = kTimerStopped;
        }
    }
}

void CGimmickEventManager::ClearAttackBits() {
    std::fill(std::begin(attackBits), std::end(attackBits), 0u);
}

void CGimmickEventManager::UpdateTracks(float step) {
    // Walks by the address of the link, so removing the head needs no special case. When a track
    // is removed the link stays put, as it already leads to the follower. A track appended during
    // the walk is still reached in this frame.
    CGimmickTrack** link = &tracks;
    while (*link != nullptr) {
        CGimmickTrack* track = *link;
        if (track->Update(step) != 0) {
            *link = track->next;
            DeleteGameObject(track, allocator);
        } else {
            link = &track->next;
        }
    }
}

// Updates the slots of every controller against the observer positions, then plays the queued
// sounds and empties the queue.
void CGimmickEventManager::Update(std::int32_t frameStep) {
    const float step = static_cast<float>(frameStep);
    for (std::uint32_t i = 0; i < controllerCount; ++i) {
        CGimmickEventController* controller = controllers[i];
        if (controller == nullptr) continue;
        float first[4];
        float second[4];
        GetGimmickObserverPositions(first, second);
        controller->UpdateEffects(first, second, step);
        controller->UpdateSounds(first, second, step);
    }
    if (muted == 0) {
        CStageManager* stage = GetStageManager();
        CStageAreaData* area = stage != nullptr ? stage->areaData : nullptr;
        for (const GimmickSoundRequest& request : soundRequests) {
            // QueueSound fills the first empty slot, so the used ones stand at the front and the
            // first key of -1 ends the list.
            if (request.key == -1) break;
            if (area == nullptr || area->GetSoundParam(request.key) != 0) continue;
            area->PlaySound(request.key, request.position[0], request.position[1], request.position[2], 1.0f, 1);
        }
    }
    // Cleared even while muted or without an area, so requests made during a muted frame are lost
    // and do not sound later.
    ClearSoundRequests();
}

void CGimmickEventManager::UpdateZones(float step) {
    CGimmickZone** link = &zones;
    while (*link != nullptr) {
        CGimmickZone* zone = *link;
        if (zone->Update(step) != 0) {
            *link = zone->next;
            // Zones go through their own destroy function, unlike tracks, which are plain game
            // objects.
            DestroyGimmickZone(allocator, zone);
        } else {
            link = &zone->next;
        }
    }
}

// Takes the track over and puts it at the tail, so tracks are updated and saved in the order they
// were added. The list deletes the track once its Update returns nonzero.
int CGimmickEventManager::AddTrack(CGimmickTrack* track) {
    if (track == nullptr) return 0;
    track->next = nullptr;
    CGimmickTrack** link = &tracks;
    while (*link != nullptr) link = &(*link)->next;
    *link = track;
    return 1;
}

int CGimmickEventManager::StopTracksOfKind(std::int32_t kind) {
    return StopTracksOfKindOn(kind, nullptr);
}

// Deletes matching tracks at once, without a last Update. Without an object each track of the kind
// matches; with one, tracks are matched by object index, and a track without an object counts as
// -1. Returns 1 when at least one was removed.
int CGimmickEventManager::StopTracksOfKindOn(std::int32_t kind, const CMapObject* object) {
    int found = 0;
    const std::int32_t index = object != nullptr ? object->index : -1;
    CGimmickTrack** link = &tracks;
    while (*link != nullptr) {
        CGimmickTrack* track = *link;
        const std::int32_t trackIndex = track->object != nullptr ? track->object->index : -1;
        if (track->kind == kind && (object == nullptr || trackIndex == index)) {
            *link = track->next;
            DeleteGameObject(track, allocator);
            found = 1;
        } else {
            link = &track->next;
        }
    }
    return found;
}

int CGimmickEventManager::AddZone(CGimmickZone* zone) {
    if (zone == nullptr) return 0;
    // A zone already in the list must be caught before RemoveZone, which would find that same zone
    // by its serial and id and destroy it.
    for (CGimmickZone* at = zones; at != nullptr; at = at->next)
        if (at == zone) return 1;
    // Serial and zone id form a unique key: an earlier zone with the same pair is destroyed and
    // the new one takes its place at the tail.
    RemoveZone(zone->serial, zone->zoneId);
    zone->next = nullptr;
    CGimmickZone** link = &zones;
    while (*link != nullptr) link = &(*link)->next;
    *link = zone;
    return 1;
}

CGimmickZone* CGimmickEventManager::FindZone(std::uint32_t serial, std::uint32_t zoneId) const {
    for (CGimmickZone* at = zones; at != nullptr; at = at->next)
        if (at->serial == serial && at->zoneId == zoneId) return at;
    return nullptr;
}

void CGimmickEventManager::RemoveZone(std::uint32_t serial, std::uint32_t zoneId) {
    for (CGimmickZone** link = &zones; *link != nullptr; link = &(*link)->next) {
        CGimmickZone* zone = *link;
        if (zone->serial != serial || zone->zoneId != zoneId) continue;
        *link = zone->next;
        DestroyGimmickZone(allocator, zone);
        // One match is enough, since AddZone keeps the pair unique.
        return;
    }
}

// Queues a stage sound for the coming Update. The walk stops at the first slot it can use, and a
// sound that finds none is dropped without notice.
void CGimmickEventManager::QueueSound(std::int32_t key, const float position[4]) {
    float first[4];
    float second[4];
    GetGimmickObserverPositions(first, second);
    const float d1 = Distance(position, first);
    const float d2 = Distance(position, second);
    for (GimmickSoundRequest& request : soundRequests) {
        // A request for the same key moves to the new position when that is nearer to either
        // observer. With 800 stored and new distances of 500 and 17000, the slot takes the new
        // position and 500.
        const bool replace = request.key == key && (request.distance > d1 || request.distance > d2);
        // An empty slot is taken only when the sound is less than 10000 away from at least one
        // observer.
        const bool take = request.key == -1 && (d1 < kQueueRange || d2 < kQueueRange);
        if (!replace && !take) continue;
        request.key = key;
        std::memcpy(request.position, position, sizeof(request.position));
        request.distance = std::min(d1, d2);
        return;
    }
}

void CGimmickEventManager::ClearSoundRequests() {
    for (GimmickSoundRequest& request : soundRequests) request = {};
}

// Duplicates are not checked for. An index added twice stays in the list until it has been removed
// twice, as removal takes out the first match alone.
int CGimmickEventManager::AddInteractiveObject(std::uint32_t instanceIndex) {
    if (!Reserve(allocator, interactionList, interactionCount, interactionRoom, kInteractionStep)) return 0;
    interactionList[interactionCount++] = instanceIndex;
    return 1;
}

void CGimmickEventManager::RemoveInteractiveObject(std::uint32_t instanceIndex) {
    for (std::uint32_t i = 0; i < interactionCount; ++i) {
        if (interactionList[i] != instanceIndex) continue;
        // Closes the gap and keeps the order: removing 7 from 5, 7, 9 moves (3 - 1 - 1) = 1 entry
        // down.
        std::memmove(interactionList + i, interactionList + i + 1, (interactionCount - i - 1) * sizeof(std::uint32_t));
        --interactionCount;
        return;
    }
}

int CGimmickEventManager::AddGaugeEntry(const GimmickGaugeEntry& entry) {
    if (!Reserve(allocator, gaugeList, gaugeCount, gaugeRoom, kListStep)) return 0;
    gaugeList[gaugeCount++] = entry;
    return 1;
}

void CGimmickEventManager::RemoveGaugeEntry(const GimmickGaugeEntry& entry) {
    for (std::uint32_t i = 0; i < gaugeCount; ++i) {
        const GimmickGaugeEntry& at = gaugeList[i];
        // An entry is identified by these three fields together, so entries for different parts of
        // one object are told apart.
        if (at.instance != entry.instance || at.partNamed != entry.partNamed || at.part != entry.part) continue;
        std::memmove(gaugeList + i, gaugeList + i + 1, (gaugeCount - i - 1) * sizeof(GimmickGaugeEntry));
        --gaugeCount;
        return;
    }
}

// Marks a unit as met and started from outside, without evaluating its conditions here. It works
// in one game mode alone and returns 0 elsewhere, or when the serial or unit index does not exist.
int CGimmickEventManager::ApplyPeerTrigger(std::uint32_t serial, std::uint32_t unit) {
    constexpr std::uint8_t kGimmickGameMode = 11;
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || record->battle.setup.gameMode != kGimmickGameMode) return 0;
    const CGimmickEventController* controller = GetController(serial);
    CGimmickEventUnit* target = controller != nullptr ? controller->GetUnit(unit) : nullptr;
    if (target == nullptr) return 0;
    target->flags |= CGimmickEventUnit::kMet | CGimmickEventUnit::kStarted;
    return 1;
}

// Records the change but does not apply it; the caller has to change the grid or the gate itself.
// RestoreState replays the log in the order it was written, so for repeated changes to one side
// the last one wins.
int CGimmickEventManager::LogNavChange(const GimmickNavChange& change) {
    if (!Reserve(allocator, navChanges, navChangeCount, navChangeRoom, kListStep)) return 0;
    navChanges[navChangeCount++] = change;
    return 1;
}

void CGimmickEventManager::MarkAttackUsed(std::uint32_t row) {
    // One bit per attack row: row 37 is bit 5 of word 1. Rows past the table are ignored here and
    // read as unused in WasAttackUsed.
    if (row < kAttackBitCount) attackBits[row / 32] |= 1u << (row % 32);
}

bool CGimmickEventManager::WasAttackUsed(std::uint32_t row) const {
    return row < kAttackBitCount && (attackBits[row / 32] & (1u << (row % 32))) != 0;
}

// Gives an upper limit for the size of the saved block, summed in 64 bits. The loose 1 and 3 terms
// are the most padding that 2-byte and 4-byte alignment can add. All zones are counted though just
// the permanent ones are saved, so the result may be too large.
std::uint64_t CGimmickEventManager::SaveStateBound() const {
    std::uint64_t bytes = 1 + State::kHeaderBytes + 4 * kVariables + 3 + State::kTimerBytes * kTimers;
    for (std::uint32_t i = 0; i < controllerCount; ++i)
        if (controllers[i] != nullptr) bytes += controllers[i]->SaveBound();
    for (const CGimmickZone* zone = zones; zone != nullptr; zone = zone->next) bytes += 1 + State::kZoneRecordBytes;
    bytes += 3;
    for (const CGimmickTrack* track = tracks; track != nullptr; track = track->next) {
        const std::uint32_t type = track->action != nullptr ? static_cast<std::uint32_t>(track->action->type) : 0;
        bytes += State::kTrackHeaderBytes + State::TrackPayloadBytes(type);
    }
    bytes += std::uint64_t{navChangeCount} * (1 + State::kNavChangeBytes);
    bytes += std::uint64_t{interactionCount} * (3 + State::kInteractionBytes);
    bytes += std::uint64_t{gaugeCount} * (1 + State::kGaugeBytes);
    return bytes;
}

// Writes the block without checking for space, so the buffer must hold at least SaveStateBound
// bytes. Returns the end of the written data.
std::uint8_t* CGimmickEventManager::SaveState(std::uint8_t* buffer) const {
    if (buffer == nullptr) return nullptr;
    std::uint32_t zoneCount = 0;
    // Counts permanent zones alone. The writing loop below applies the same test; if the two
    // differed, the restore would read the wrong number of zone records.
    for (const CGimmickZone* zone = zones; zone != nullptr; zone = zone->next) zoneCount += zone->permanent != 0;
    std::uint32_t trackCount = 0;
    for (const CGimmickTrack* track = tracks; track != nullptr; track = track->next) ++trackCount;
    std::uint8_t* at = AlignOut(buffer, 2);
    // The order of these eight counts is fixed: RestoreState picks them by position, for example
    // index 3 for zones and 7 for gauges.
    for (const std::uint32_t count : {kVariables, kTimers, controllerCount, zoneCount, trackCount, navChangeCount,
                                      interactionCount, gaugeCount})
        Put16(at, count);
    for (const std::int32_t variable : variables) Put32(at, static_cast<std::uint32_t>(variable));
    at = AlignOut(at, 4);
    for (const GimmickTimer& timer : timers) {
        Put32(at, timer.state);
        Put32(at, static_cast<std::uint32_t>(timer.counter));
    }
    for (std::uint32_t i = 0; i < controllerCount; ++i) at = controllers[i]->SaveState(at);
    for (const CGimmickZone* zone = zones; zone != nullptr; zone = zone->next) {
        if (zone->permanent == 0) continue;
        at = AlignOut(at, 2);
        Put16(at, zone->serial);
        Put16(at, State::kZoneMark);
        std::memcpy(at, zone->entry, State::kZoneEntryBytes);
        std::memset(at + State::kZoneEntryBytes, 0, 4);
        // A zone body takes 32 bytes, with the entry first and zeros after it, matching the 32
        // bytes the restore reads back.
        at += 32;
    }
    at = AlignOut(at, 4);
    for (const CGimmickTrack* track = tracks; track != nullptr; track = track->next) at = track->SaveState(at);
    for (std::uint32_t i = 0; i < navChangeCount; ++i) {
        at = AlignOut(at, 2);
        const GimmickNavChange& change = navChanges[i];
        for (const std::int16_t field : {change.x, change.z, change.kind, change.direction, change.flag, change.extra})
            Put16(at, static_cast<std::uint16_t>(field));
    }
    for (std::uint32_t i = 0; i < interactionCount; ++i) {
        at = AlignOut(at, 4);
        Put32(at, interactionList[i]);
    }
    for (std::uint32_t i = 0; i < gaugeCount; ++i) {
        at = AlignOut(at, 2);
        Put16(at, static_cast<std::uint16_t>(gaugeList[i].instance));
        *at++ = gaugeList[i].partNamed;
        *at++ = gaugeList[i].part;
    }
    return at;
}

// Reads the block back and returns its end, or null when it is cut short or does not fit the
// current controllers. The controllers must already be registered in the same number, as their
// states are stored without any key and matched by position.
const std::uint8_t* CGimmickEventManager::RestoreState(const std::uint8_t* buffer, const std::uint8_t* end) {
    if (buffer == nullptr || end == nullptr || end < buffer) return nullptr;
    zuno::CByteReader reader(buffer, static_cast<std::uint32_t>(end - buffer));
    AlignIn(reader, buffer, 2);
    std::uint16_t counts[8] = {};
    for (std::uint16_t& count : counts) count = reader.ReadU16();
    // A block for another object set would be read against the wrong controllers.
    if (reader.HasError() || counts[0] != kVariables || counts[1] != kTimers || counts[2] != controllerCount)
        return nullptr;
    // Variables and timers are first read into locals, so a block that ends inside them leaves the
    // live values alone. Later sections are applied as they are read, so a null result after this
    // stage can leave earlier ones in place.
    std::int32_t readVariables[kVariables];
    for (std::int32_t& variable : readVariables) variable = static_cast<std::int32_t>(reader.ReadU32());
    AlignIn(reader, buffer, 4);
    GimmickTimer readTimers[kTimers];
    for (GimmickTimer& timer : readTimers) {
        timer.state = reader.ReadU32();
        timer.counter = static_cast<std::int32_t>(reader.ReadU32());
    }
    if (reader.HasError()) return nullptr;
    std::copy(std::begin(readVariables), std::end(readVariables), variables);
    std::copy(std::begin(readTimers), std::end(readTimers), timers);
    const std::uint8_t* at = buffer + reader.GetOffset();
    for (std::uint32_t i = 0; i < controllerCount; ++i) {
        at = controllers[i]->RestoreState(at, end);
        if (at == nullptr) return nullptr;
    }
    // Starts a new reader where the controllers stopped. From here on offsets count from `at`,
    // which stays fixed, so AlignIn and the returned end use it as their base.
    reader = zuno::CByteReader(at, static_cast<std::uint32_t>(end - at));
    for (std::uint32_t i = 0; i < counts[3]; ++i) {
        AlignIn(reader, at, 2);
        const std::uint16_t serial = reader.ReadU16();
        reader.ReadU16();
        std::uint8_t entry[32];
        reader.ReadBytes(entry, sizeof(entry));
        if (reader.HasError()) return nullptr;
        // A zone whose controller or object is gone is not made again.
        if (CGimmickZone* zone = CreateGimmickZone(allocator, entry, serial)) AddZone(zone);
    }
    AlignIn(reader, at, 4);
    for (std::uint32_t i = 0; i < counts[4]; ++i) {
        const std::uint8_t* record = at + reader.GetOffset();
        const std::uint8_t* after = RestoreTrack(record, end);
        if (after == nullptr) return nullptr;
        // RestoreTrack reads through its own reader, so this one is moved by the size of the
        // record it reported.
        reader.Skip(static_cast<std::uint32_t>(after - record));
    }
    for (std::uint32_t i = 0; i < counts[5]; ++i) {
        AlignIn(reader, at, 2);
        GimmickNavChange change;
        change.x = static_cast<std::int16_t>(reader.ReadU16());
        change.z = static_cast<std::int16_t>(reader.ReadU16());
        change.kind = static_cast<std::int16_t>(reader.ReadU16());
        change.direction = static_cast<std::int16_t>(reader.ReadU16());
        change.flag = static_cast<std::int16_t>(reader.ReadU16());
        change.extra = static_cast<std::int16_t>(reader.ReadU16());
        if (reader.HasError()) return nullptr;
        // Replayed only once it is back in the log, so that a later save holds every change made
        // here.
        if (LogNavChange(change) != 0) ReplayNavChange(change);
    }
    for (std::uint32_t i = 0; i < counts[6]; ++i) {
        AlignIn(reader, at, 4);
        const std::uint32_t index = reader.ReadU32();
        if (reader.HasError()) return nullptr;
        AddInteractiveObject(index);
    }
    for (std::uint32_t i = 0; i < counts[7]; ++i) {
        AlignIn(reader, at, 2);
        GimmickGaugeEntry entry;
        entry.instance = static_cast<std::int16_t>(reader.ReadU16());
        entry.partNamed = reader.ReadU8();
        entry.part = reader.ReadU8();
        if (reader.HasError()) return nullptr;
        AddGaugeEntry(entry);
    }
    return at + reader.GetOffset();
}

CGimmickEventManager* GetGimmickEventManager() {
    return g_gimmickEvents;
}

CMapObjectTable* GimmickMapObjects() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->mapObjects : nullptr;
}

// Rebuilds one track and returns the end of its record, or null when the record cannot be read.
// Pointers are not saved: the action is found again through controller serial, unit index and
// action index, and the object through its instance index.
const std::uint8_t* CGimmickEventManager::RestoreTrack(const std::uint8_t* record, const std::uint8_t* end) {
    if (record == nullptr || end == nullptr || end < record) return nullptr;
    zuno::CByteReader reader(record, static_cast<std::uint32_t>(end - record));
    const std::uint16_t type = reader.ReadU16();
    const std::uint16_t unitIndex = reader.ReadU16();
    const std::uint16_t serial = reader.ReadU16();
    const std::uint8_t actionIndex = reader.ReadU8();
    const std::uint16_t instance = reader.ReadU16();
    const std::uint32_t payload = State::TrackPayloadBytes(type);
    // An unknown type leaves the rest unreadable; a known one that cannot be rebound is passed over.
    if (reader.HasError() || payload == 0 || !reader.Skip(payload)) return nullptr;
    // The size of the payload depends on the type alone, so the next record can be found even when
    // this track is not rebuilt.
    const std::uint8_t* next = record + State::kTrackHeaderBytes + payload;
    const CGimmickEventController* controller = GetController(serial);
    const CGimmickEventUnit* unit = controller != nullptr ? controller->GetUnit(unitIndex) : nullptr;
    CGimmickAction* action = unit != nullptr ? unit->FindAction(actionIndex) : nullptr;
    const CMapObjectTable* table = GimmickMapObjects();
    CMapObject* object = table != nullptr && table->objectsByIndex != nullptr && instance < table->instanceCount
                             ? table->objectsByIndex[instance]
                             : nullptr;
    // The type is compared again because the stored indices may lead to a different action than
    // the one that was saved; the payload would then be loaded into the wrong kind of track.
    if (action == nullptr || action->type != type || object == nullptr) return next;
    CGimmickTrack* track = MakeGimmickTrack(allocator, type);
    if (track == nullptr) return next;
    track->action = action;
    track->object = object;
    track->LoadState(record + State::kTrackHeaderBytes);
    AddTrack(track);
    return next;
}

// Overwrites the attribute with the parameter of a surface zone that contains the point. Where
// zones overlap, the one added last wins; without a match the caller's value stays.
void CGimmickEventManager::ApplySurfaceZones(const float point[3], std::uint32_t* attribute) const {
    if (attribute == nullptr) return;
    for (const CGimmickZone* zone = zones; zone != nullptr; zone = zone->next)
        if (zone->kind == CGimmickZone::kSurface && zone->ContainsPoint(point))
            *attribute = static_cast<std::uint32_t>(zone->parameter);
}

// Supplies the two points that stand for the players when ranges are measured. Both start as
// absent, so callers can use them without checking whether a battle or a unit exists.
void GetGimmickObserverPositions(float first[4], float second[4]) {
    for (int i = 0; i < 3; ++i) first[i] = second[i] = kAbsentObserver;
    first[3] = second[3] = 1.0f;
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr) return;
    CCameraDirector* director = battle->cameraDirector;
    if (director != nullptr) {
        const CProgressRecord* record = GetProgressRecord();
        // Offline the first player's camera decides; online it is the local player's, with the
        // stored number cut to 0 or 1.
        const std::int32_t player =
            IsOnlinePlay() && record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer) & 1) : 0;
        if (director->HasPlayerCamera(player)) {
            const CPlayerCameraSet* set = director->GetPlayerCameraSet(player);
            const bool eventMode = set != nullptr && (set->mode == kCameraModePath || set->mode == kCameraModeSettingEvent);
            // While an event camera runs or a request is pending, the camera's eye becomes the
            // first observer, so effects and sounds follow what is on screen.
            if (eventMode || director->HasPendingCameraRequest(player)) {
                if (CGameCamera* camera = director->GetActiveCamera(player)) {
                    first[0] = camera->camera.eye.x;
                    first[1] = camera->camera.eye.y;
                    first[2] = camera->camera.eye.z;
                }
                // Returns even without an active camera. The second observer stays absent and the
                // players' units are not consulted.
                return;
            }
        }
    }
    float* out[2] = {first, second};
    for (int p = 0; p < 2; ++p) {
        // A missing unit leaves its observer at the absent position, so a single player gives one
        // real point and one far away.
        if (const CUnit* unit = battle->playerUnit[p]) {
            out[p][0] = unit->position.x;
            out[p][1] = unit->position.y;
            out[p][2] = unit->position.z;
        }
    }
}
