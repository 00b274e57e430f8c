#include "game/event/gimmick_event_manager.h"

#include <cstring>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/event/gimmick_event_controller.h"
#include "game/seams/seam_log.h"

namespace {

constexpr std::int32_t kTrackBufferBytes = 256;

CGimmickEventManager* g_gimmickEvents = nullptr;
GimmickTrackData* g_trackData = nullptr;

}  // namespace

CGimmickEventManager* CGimmickEventManager::Create(zuno::IMemoryAllocator* mainAllocator,
                                                   zuno::IMemoryAllocator* secondAllocator) {
    RecordSeamCall("CGimmickEventManager::Create");
    CGimmickEventManager* manager = NewGameObject<CGimmickEventManager>(mainAllocator);
    if (manager == nullptr) return nullptr;
    manager->allocator = mainAllocator;
    if (g_trackData == nullptr) {
        GimmickTrackData* track = NewGameObject<GimmickTrackData>(secondAllocator);
        void* buffer =
            track != nullptr ? secondAllocator->Allocate(kTrackBufferBytes, &kGameAllocInfo) : nullptr;
        if (buffer == nullptr) {
            DeleteGameObject(track, secondAllocator);
            DeleteGameObject(manager, mainAllocator);
            return nullptr;
        }
        track->allocator = secondAllocator;
        track->buffer = buffer;
        g_trackData = track;
    }
    g_gimmickEvents = manager;
    return manager;
}

void CGimmickEventManager::Destroy() {
    if (g_gimmickEvents == nullptr) return;
    g_gimmickEvents->Stop();
    g_gimmickEvents->ReleaseContents();
    DeleteGameObject(g_gimmickEvents, g_gimmickEvents->allocator);
    g_gimmickEvents = nullptr;
}

void CGimmickEventManager::FreeTrackData() {
    if (g_trackData == nullptr) return;
    g_trackData->allocator->Free(g_trackData->buffer);
    DeleteGameObject(g_trackData, g_trackData->allocator);
    g_trackData = nullptr;
}

void CGimmickEventManager::Stop() {
    RecordSeamCall("CGimmickEventManager::Stop");
}

void CGimmickEventManager::ReleaseContents() {
    areaCount = 0;
}

void CGimmickEventManager::Step(CUnit*, CUnit*, float) {
    RecordSeamCall("CGimmickEventManager::Step");
}

void CGimmickEventManager::Clear() {
    areaCount = 0;
    suspended = 0;
}

bool CGimmickEventManager::AddArea(const GimmickStageArea& area) {
    if (areaCount >= kAreaRoom) return false;
    areas[areaCount++] = area;
    return true;
}

std::int32_t CGimmickEventManager::LoadEventTable() {
    RecordSeamCall("CGimmickEventManager::LoadEventTable");
    return 0;
}

std::int32_t CGimmickEventManager::AddController(CMapObject* /*object*/, std::uint32_t /*instanceIndex*/) {
    RecordSeamCall("CGimmickEventManager::AddController");
    return 0;
}

std::int32_t CGimmickEventManager::AddOrLinkController(CMapObject* /*object*/, std::uint32_t /*instanceIndex*/) {
    RecordSeamCall("CGimmickEventManager::AddOrLinkController");
    return 0;
}

CGimmickEventController* CGimmickEventManager::GetController(std::uint32_t) const {
    return nullptr;
}

void CGimmickEventManager::MarkAttackUsed(std::uint32_t row) {
    if (row < kAttackBitCount) attackBits[row / 32] |= 1u << (row % 32);
}

bool CGimmickEventManager::WasAttackUsed(std::uint32_t row) const {
    return row < kAttackBitCount && (attackBits[row / 32] & (1u << (row % 32))) != 0;
}

// The suspend flag and the area count, then the areas as {kind, box, value}.
std::uint8_t* CGimmickEventManager::SaveState(std::uint8_t* buffer) const {
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, &suspended, 4);
    std::memcpy(buffer + 4, &areaCount, 4);
    buffer += 8;
    for (std::uint32_t i = 0; i < areaCount; ++i) {
        std::memcpy(buffer, &areas[i].kind, 4);
        std::memcpy(buffer + 4, areas[i].box, 24);
        std::memcpy(buffer + 28, &areas[i].value, 4);
        buffer += 32;
    }
    return buffer;
}

const std::uint8_t* CGimmickEventManager::RestoreState(const std::uint8_t* buffer, const std::uint8_t* end) {
    if (buffer == nullptr || end < buffer || end - buffer < 8) return nullptr;
    const std::uint32_t count = zuno::LoadU32(buffer + 4);
    if (count > kAreaRoom || static_cast<std::uint64_t>(end - buffer - 8) < std::uint64_t{count} * 32) return nullptr;
    suspended = zuno::LoadS32(buffer);
    areaCount = count;
    buffer += 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        areas[i].kind = zuno::LoadS32(buffer);
        for (int k = 0; k < 6; ++k) areas[i].box[k] = zuno::LoadF32(buffer + 4 + 4 * k);
        areas[i].value = zuno::LoadS32(buffer + 28);
        buffer += 32;
    }
    return buffer;
}

bool CGimmickEventManager::HasTriggeredItem(std::uint16_t /*gimmickId*/) const {
    return false;
}

bool CGimmickEventManager::HasFirstItemFlag(std::uint16_t /*gimmickId*/, std::uint32_t /*flag*/) const {
    return false;
}

void CGimmickEventManager::PassHit(std::uint16_t gimmickId, CAttackInstance* attack) {
    RecordSeamCall("CGimmickEventManager::PassHit");
    if (CGimmickEventController* controller = GetController(gimmickId)) controller->AddContact(attack);
}

void CGimmickEventManager::NotifyTriggered(std::uint16_t /*gimmickId*/) {
    RecordSeamCall("CGimmickEventManager::NotifyTriggered");
}

CGimmickEventManager* GetGimmickEventManager() {
    return g_gimmickEvents;
}

GimmickTrackData* GetGimmickTrackData() {
    return g_trackData;
}
