#include "online/network_system.h"

#include <optional>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "online/online_flags.h"
#include "online/online_lobby.h"
#include "online/online_session_machine.h"

namespace {
void* g_heap = nullptr;
bool g_made = false;
CNetworkSystem g_system;
// The one machine and the one lobby live here while they exist.
std::optional<COnlineSessionMachine> g_machine;
std::optional<COnlineLobby> g_lobby;

bool IsOfflineFlagSet() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->OnlineFlags() & SOnlineFlags::kOffline) != 0;
}
}  // namespace

CNetworkSystem& GetNetworkSystem() {
    return g_system;
}

int CNetworkSystem::Create() {
    RecordSeamCall("CNetworkSystem::Create");
    if (g_made) return 1;
    g_made = true;
    g_system.modePredicates[3] = IsOfflineFlagSet;
    // The session code finds out later that its heap is missing; start-up goes on either way.
    if (zuno::IMemoryAllocator* pool = GetPool(1)) g_heap = pool->Allocate(kHeapSize, &kGameAllocInfo);
    return 1;
}

void CNetworkSystem::Release() {
    g_system.DestroyLobby();
    g_system.DestroySessionMachine();
    if (!g_made) return;
    RecordSeamCall("CNetworkSystem::Release");
    if (g_heap != nullptr) GetPool(1)->Free(g_heap);
    g_heap = nullptr;
    g_made = false;
}

COnlineSessionMachine* CNetworkSystem::CreateSessionMachine() {
    RecordSeamCall("CNetworkSystem::CreateSessionMachine");
    if (sessionMachine == nullptr) sessionMachine = &g_machine.emplace();
    return sessionMachine;
}

void CNetworkSystem::DestroySessionMachine() {
    if (sessionMachine == nullptr) return;
    g_machine.reset();
    sessionMachine = nullptr;
}

COnlineLobby* CNetworkSystem::CreateLobby() {
    RecordSeamCall("CNetworkSystem::CreateLobby");
    if (lobby == nullptr) lobby = &g_lobby.emplace();
    return lobby;
}

void CNetworkSystem::DestroyLobby() {
    if (lobby == nullptr) return;
    lobby->state = 0;
    g_lobby.reset();
    lobby = nullptr;
}

bool CNetworkSystem::IsLocalSession() const {
    return modePredicates[3] != nullptr ? modePredicates[3]() : IsOfflineFlagSet();
}
