/*
 * Keeps the online system's global state and the memory pool that its session, channel and message
 * registry are allocated from. InitMessagePool carves the pool out of one large block, and
 * CreateSession, CreateChannel and RegisterNetMessageFactories then place their objects in it
 * through AllocOnlineBlock. The session machine and the lobby are built in static storage instead.
 * ReleaseMessagePool undoes all of it, dropping the pointers into the pool before the block
 * beneath them goes back.
 */
#include "online/network_system.h"

#include <cstring>
#include <new>
#include <optional>

#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "online/net_message.h"
#include "online/online_lobby.h"
#include "online/online_session.h"
#include "online/online_session_machine.h"

namespace {

// The pool's range starts this far into its block, aligned down to 16.
constexpr std::uintptr_t kPoolRangeOffset = 79;
constexpr std::uintptr_t kPoolAlignment = 16;
constexpr std::int32_t kPoolBins = 16;
constexpr std::int32_t kEmptyBlockSize = 4;

zuno::CMemoryAllocator g_pool;
bool g_poolMade = false;
const SOnlinePoolLock* g_testLock = nullptr;
CNetworkSystem g_system;
// The one machine and the one lobby live here while they exist.
std::optional<COnlineSessionMachine> g_machine;
std::optional<COnlineLobby> g_lobby;

// The pool's own allocator has no lock: every call on it holds this one.
class CPoolLock {
public:
    // The hooks pointer is copied once, so leave matches enter even if the test lock is swapped
    // while this one is held.
    CPoolLock() : hooks(g_testLock) {
        if (hooks != nullptr) {
            hooks->enter(hooks->context);
        } else {
            engine.emplace();
        }
    }
    ~CPoolLock() {
        if (hooks != nullptr) hooks->leave(hooks->context);
    }
    CPoolLock(const CPoolLock&) = delete;
    CPoolLock& operator=(const CPoolLock&) = delete;

private:
    const SOnlinePoolLock* hooks;
    std::optional<zuno::CGlobalLock> engine;
};

}  // namespace

CNetworkSystem::CNetworkSystem() {
    OnlineModeFlag = 0;
    OnlineRequestWord = 0;
}

CNetworkSystem& GetNetworkSystem() {
    return g_system;
}

zuno::CMemoryAllocator* GetOnlineMessagePool() {
    return g_poolMade ? &g_pool : nullptr;
}

void SetOnlinePoolLockForTest(const SOnlinePoolLock* lock) {
    g_testLock = lock;
}

int CNetworkSystem::InitMessagePool() {
    if (g_poolMade) return 1;
    zuno::IMemoryAllocator* pool = GetPool(15);
    void* block = pool != nullptr ? pool->Allocate(kPoolBlockSize, &kGameAllocInfo) : nullptr;
    if (block == nullptr) return 1;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // The start lands 64 to 79 bytes into the block, and the end never passes the block's own end.
    // A block at 0x1008 gives start 0x1050 and end 0x133000, a range of 0x131FB0 bytes.
    const std::uintptr_t start = (address + kPoolRangeOffset) & ~(kPoolAlignment - 1);
    const std::uintptr_t end = (address & ~(kPoolAlignment - 1)) + kPoolBlockSize;
    {
        CPoolLock lock;
        g_pool.Setup(reinterpret_cast<void*>(start), static_cast<std::int64_t>(end - start), kPoolBins);
    }
    poolBlock = block;
    g_poolMade = true;
    return 1;
}

void CNetworkSystem::ReleaseMessagePool() {
    // What lives in the pool goes with it; no pointer or type number may outlive it.
    DestroyLobby();
    ReleaseSessionMachine();
    // These objects sit in pool memory and are forgotten without running their destructors, unlike
    // the lobby and the machine above, which are really destroyed.
    session = nullptr;
    channel = nullptr;
    factoryTable = nullptr;
    for (const SNetMessageKind& kind : kNetMessageKinds) *kind.typeNumber = -1;
    if (!g_poolMade) return;
    {
        // The pool is emptied while its memory is still held; the block may go back only after
        // that.
        CPoolLock lock;
        g_pool.Unset();
    }
    GetPool(15)->Free(poolBlock);
    poolBlock = nullptr;
    g_poolMade = false;
}

void* AllocOnlineBlock(std::int32_t size) {
    CPoolLock lock;
    return g_pool.AllocateAligned(size == 0 ? kEmptyBlockSize : size,
                                  static_cast<std::int32_t>(kPoolAlignment), &kGameAllocInfo);
}

void FreeOnlineBlock(void* block) {
    if (block == nullptr) return;
    CPoolLock lock;
    g_pool.Free(block);
}

COnlineSession* CNetworkSystem::CreateSession() {
    void* place = AllocOnlineBlock(static_cast<std::int32_t>(sizeof(COnlineSession)));
    // Constructing at a null address is undefined, so a failed allocation leaves the pointer null
    // instead.
    session = place != nullptr ? new (place) COnlineSession : nullptr;
    return session;
}

COnlineChannel* CNetworkSystem::CreateChannel() {
    void* place = AllocOnlineBlock(static_cast<std::int32_t>(sizeof(COnlineChannel)));
    channel = place != nullptr ? new (place) COnlineChannel : nullptr;
    return channel;
}

void COnlineChannel::ReleaseEndpoints() {
    // Clearing the pointers and the state below makes a second call, such as the destructor's, do
    // nothing.
    if (state == kStateNone) return;
    FreeOnlineBlock(endpointA);
    FreeOnlineBlock(endpointB);
    endpointA = nullptr;
    endpointB = nullptr;
    state = kStateNone;
}

CNetMessageFactoryTable::Factory CNetMessageFactoryTable::Find(std::int32_t type) const {
    // A type byte can reach 255 but the table has 128 entries: type 200 yields null rather than a
    // read past the end.
    if (factories == nullptr || type < 0 || type >= capacity) return nullptr;
    return factories[type];
}

void RegisterNetMessageFactories() {
    CNetworkSystem& system = GetNetworkSystem();
    if (system.factoryTable != nullptr) return;
    void* place = AllocOnlineBlock(static_cast<std::int32_t>(sizeof(CNetMessageFactoryTable)));
    void* entries = AllocOnlineBlock(CNetMessageFactoryTable::kCapacity *
                                     static_cast<std::int32_t>(sizeof(CNetMessageFactoryTable::Factory)));
    // Either allocation may fail alone; FreeOnlineBlock accepts null, so both can be handed back
    // without asking which one it was.
    if (place == nullptr || entries == nullptr) {
        FreeOnlineBlock(place);
        FreeOnlineBlock(entries);
        return;
    }
    auto* table = new (place) CNetMessageFactoryTable;
    table->factories = static_cast<CNetMessageFactoryTable::Factory*>(entries);
    // Zeroed first so that numbers without a kind read as null in Find.
    std::memset(entries, 0, CNetMessageFactoryTable::kCapacity * sizeof(CNetMessageFactoryTable::Factory));
    for (const SNetMessageKind& kind : kNetMessageKinds) {
        *kind.typeNumber = kind.number;
        // The store is unchecked: a kind's number must lie in 0 to 127.
        table->factories[kind.number] = kind.create;
    }
    // Published last, so factoryTable is either null or complete, and the early return above can
    // rely on it.
    system.factoryTable = table;
}

void ResetOnlineMessageState() {
    GetNetMessageBookkeeping() = SNetMessageBookkeeping{};
}

COnlineSessionMachine* CNetworkSystem::CreateSessionMachine() {
    if (sessionMachine == nullptr) sessionMachine = &g_machine.emplace();
    return sessionMachine;
}

void CNetworkSystem::ReleaseSessionMachine() {
    if (sessionMachine == nullptr) return;
    g_machine.reset();
    sessionMachine = nullptr;
}

COnlineLobby* CNetworkSystem::CreateLobby() {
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
    // The index is fixed here, so reordering the predicate table changes this answer.
    return OnlineModePredicates[3]();
}
