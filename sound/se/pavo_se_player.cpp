/*
 * Turns game-thread sound calls into work for the manager. Play and the setters only fill a
 * request node and set bits in its pending word. ApplyPendingAll later hands those bits to the
 * manager, and Tick advances the manager and then recycles nodes whose sound has ended. Nodes move
 * between two free lists, 2D and 3D, and one active list, guarded by the player lock. Bank, master
 * volume, start-up and shutdown calls instead run a job on the device thread, holding the job
 * thread's lock and then the player lock. ApplyPendingAll and Tick call the manager directly, so
 * they belong on the device thread.
 */
#include "sound/se/pavo_se_player.h"

#include <cstring>
#include <new>

#include "sound/core/pavo_conventions.h"
#include "sound/core/pavo_device_core.h"

namespace {

// The player whose manager answers the loaders' loop questions: the one last registered with a device.
// Zeroed data is a free section, so the lock needs no start-up. Taken before any player lock.
win32::CRITICAL_SECTION g_publicationLock = {};
CPavoSePlayer* g_published = nullptr;

std::uint32_t Align4(std::uint32_t value) {
    return (value + 3u) & ~3u;
}

// Rounds up to a multiple of 16: 16 stays 16, 20 becomes 32.
std::uint32_t Align16(std::uint32_t value) {
    return (value + 15u) & ~15u;
}

// A NaN fails both comparisons, so the callers reject it along with values out of range.
bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

void Publish(CPavoSePlayer* player) {
    win32::CCriticalSectionLock held(&g_publicationLock);
    g_published = player;
}

// The comparison matters when a newer player has been published since: shutting down the older one
// must leave the newer one in place.
void Withdraw(CPavoSePlayer* player) {
    win32::CCriticalSectionLock held(&g_publicationLock);
    if (g_published == player) g_published = nullptr;
}

// Initialize reserves one stride per node and puts the sounding map behind them. A node larger
// than the stride would let the node array run into the map.
static_assert(sizeof(SeRequestNode) <= kSeRequestSlotStride);
static_assert(kSeRequestSlotStride % alignof(SeRequestNode) == 0);

}  // namespace

int CPavoSeManager::GetCueLoopFlag(std::int32_t bank, std::int32_t cue, std::uint8_t* out) {
    // Checked before the casts below: cue 256 would otherwise wrap to cue 0, and a negative bank
    // would become a huge index.
    if (bank < 0 || cue < 0 || cue > 0xFF || out == nullptr) return kPavoBadArgument;
    // Held until the answer is in. Shutdown has to take this lock in Withdraw before it tears
    // anything down, so the player cannot go away during the query.
    win32::CCriticalSectionLock published(&g_publicationLock);
    if (g_published == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock player(g_published->GetLock());
    std::uint8_t pair[2] = {static_cast<std::uint8_t>(cue), 0};
    const int result = g_published->GetManager()->GetCueLoopFlag(static_cast<std::uint32_t>(bank), pair);
    if (result == kPavoOk) *out = pair[1];
    return result;
}

// ---- creation ----

std::uint32_t CPavoSePlayer::GetRequiredMemory(const SePlayerParams* params) {
    if (params == nullptr) return 0;
    // The block holds, in order, the player object, the manager's pools, the request nodes and one
    // sounding byte per slot. For 10 slots the sounding bytes round to 12 and then to 16.
    const std::uint32_t slots = params->slots2D + params->slots3D;
    return slots * kSeRequestSlotStride + CPavoSeManager::GetMemorySize(params) + Align16(Align4(slots)) +
           kSePlayerSize;
}

int CPavoSePlayer::Create(CPavoSePlayer** out, CPavoDeviceCore* core, const SePlayerParams* params,
                          void* memory, std::uint32_t size) {
    if (out == nullptr) return kPavoBadArgument;
    *out = nullptr;
    if (core == nullptr || params == nullptr || memory == nullptr ||
        reinterpret_cast<std::uintptr_t>(memory) % 16 != 0 || size < GetRequiredMemory(params)) {
        return kPavoBadArgument;
    }
    // Built in the caller's block, so a failure below runs the destructor by hand and frees
    // nothing; the memory remains the caller's.
    auto* player = new (memory) CPavoSePlayer();
    const int result = player->Initialize(core, params, static_cast<std::uint8_t*>(memory) + kSePlayerSize);
    if (result != kPavoOk) {
        player->Shutdown();
        player->~CPavoSePlayer();
        return result;
    }
    *out = player;
    return kPavoOk;
}

CPavoSePlayer::CPavoSePlayer() {
    win32::InitializeCriticalSection(&lock);
}

// Shutdown enters this lock, so it has to come before the destructor, as in Create's failure path.
CPavoSePlayer::~CPavoSePlayer() {
    PavoDeleteLock(&lock);
}

// Wraps a callable as a plain function pointer plus its address. Callers keep the job on their
// stack and read its results straight afterwards, which relies on Run returning only once the job
// is done. The caller holds the player lock meanwhile, so the jobs call the manager and do not
// enter that lock themselves.
template <class TJob>
void CPavoSePlayer::RunOnDevice(TJob& job) {
    core->GetJobThread()->Run([](void* argument) { (*static_cast<TJob*>(argument))(); }, &job);
}

int CPavoSePlayer::Initialize(CPavoDeviceCore* deviceCore, const SePlayerParams* params, void* memory) {
    // Each slot count is checked alone before the sum is, so the sum cannot wrap round to a small,
    // acceptable value. The upper limits for banks, slots per bank and voices are left to the
    // manager.
    if (deviceCore == nullptr || params == nullptr || memory == nullptr || params->bankCount == 0 ||
        params->slotsPerBank == 0 || params->slots2D > kSeMaxRequestSlots ||
        params->slots3D > kSeMaxRequestSlots || params->slots2D + params->slots3D == 0 ||
        params->slots2D + params->slots3D > kSeMaxRequestSlots) {
        return kPavoBadArgument;
    }
    int result;
    {
        win32::CCriticalSectionLock jobLock(deviceCore->GetJobThread()->GetLock());
        win32::CCriticalSectionLock held(&lock);
        core = deviceCore;
        int managerResult = kPavoOk;
        auto initialize = [&] { managerResult = manager.Initialize(params, memory, core); };
        RunOnDevice(initialize);
        if (managerResult != kPavoOk) return managerResult;

        slots2D = static_cast<std::uint8_t>(params->slots2D);
        slots3D = static_cast<std::uint8_t>(params->slots3D);
        auto* at = static_cast<std::uint8_t*>(memory) + CPavoSeManager::GetMemorySize(params);
        // Set only once the manager is up: ReleaseAll takes a non-null nodes as the sign that
        // there is a manager to shut down.
        nodes = reinterpret_cast<SeRequestNode*>(at);
        soundingMap = at + SlotCount() * kSeRequestSlotStride;
        std::memset(soundingMap, 0, SlotCount());
        free2D.Clear();
        free3D.Clear();
        active.Clear();
        // The index fixes a node's kind for good. With 4 2D and 2 3D slots, nodes 0 to 3 are 2D
        // and 4 to 5 are 3D; CheckHandle's ranges and ReleaseNode's choice of list depend on this
        // split.
        for (std::uint32_t i = 0; i < SlotCount(); ++i) {
            new (&nodes[i]) SeRequestNode;
            nodes[i].Init(static_cast<std::uint16_t>(i));
            (i < slots2D ? free2D : free3D).PushBack(nodes, static_cast<std::uint16_t>(i));
        }
        result = core->RegisterSePlayer(this);
        if (result < 0) {
            ReleaseAll();
            return result;
        }
        registration = result;
    }
    // Outside the block on purpose. The publication lock comes before the player lock, so
    // publishing with the player lock held could deadlock with a loader inside GetCueLoopFlag.
    Publish(this);
    return kPavoOk;
}

int CPavoSePlayer::Shutdown() {
    // First, and before the player lock, to keep the lock order. Once it returns, no loop query is
    // using this player and no new one can reach it.
    Withdraw(this);
    if (core == nullptr) return kPavoOk;
    win32::CCriticalSectionLock jobLock(core->GetJobThread()->GetLock());
    win32::CCriticalSectionLock held(&lock);
    if (registration >= 0) core->UnregisterSePlayer(this);
    registration = -1;
    ReleaseAll();
    return kPavoOk;
}

// Expects the job lock and the player lock to be held. A second call skips the manager, because
// nodes is null by then, and with nodes null CheckHandle refuses every handle.
void CPavoSePlayer::ReleaseAll() {
    if (nodes != nullptr) {
        auto shutdown = [this] { manager.Shutdown(); };
        RunOnDevice(shutdown);
    }
    nodes = nullptr;
    soundingMap = nullptr;
    free2D.Clear();
    free3D.Clear();
    active.Clear();
    slots2D = slots3D = 0;
}

// ---- banks and levels ----

int CPavoSePlayer::SetMasterVolume(float volume) {
    if (!InRange(volume, 0.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock jobLock(core->GetJobThread()->GetLock());
    win32::CCriticalSectionLock held(&lock);
    int result = kPavoOk;
    auto set = [&] { result = manager.SetMasterVolume(volume, 0); };
    RunOnDevice(set);
    return result;
}

int CPavoSePlayer::RegisterBank(std::uint32_t bank, std::uint32_t /*reserved*/, const void* header,
                                std::uint32_t headerSize, const void* data, std::uint32_t dataSize) {
    win32::CCriticalSectionLock jobLock(core->GetJobThread()->GetLock());
    win32::CCriticalSectionLock held(&lock);
    // Changes still waiting were meant for the old bank, so they are dropped before the swap, even
    // if the registration then fails. This includes a play not yet committed: it never starts, and
    // its node goes back in ReleaseFinished unless a handle holds it.
    for (std::uint16_t i = active.head; i != kSeNoNode; i = nodes[i].next) {
        if (nodes[i].request.bank == bank && nodes[i].request.slot == 0) nodes[i].pending = 0;
    }
    int result = kPavoOk;
    auto registerSlot = [&] {
        result = manager.RegisterBankSlot(bank, 0, header, headerSize, data, dataSize);
    };
    RunOnDevice(registerSlot);
    // The manager has just stopped the slot's old instances, so their nodes can be recycled now
    // instead of at the next tick.
    ReleaseFinished();
    return result;
}

int CPavoSePlayer::GetBankSlot(std::uint32_t bank, std::uint32_t slot, const void** header,
                               const void** data) {
    win32::CCriticalSectionLock held(&lock);
    return manager.GetBankSlot(bank, slot, header, data);
}

int CPavoSePlayer::UnregisterBank(std::uint32_t bank, std::uint32_t slot) {
    win32::CCriticalSectionLock jobLock(core->GetJobThread()->GetLock());
    win32::CCriticalSectionLock held(&lock);
    for (std::uint16_t i = active.head; i != kSeNoNode; i = nodes[i].next) {
        if (nodes[i].request.bank == bank && nodes[i].request.slot == slot) nodes[i].pending = 0;
    }
    int result = kPavoOk;
    auto unregisterSlot = [&] { result = manager.UnregisterBankSlot(bank, slot); };
    RunOnDevice(unregisterSlot);
    ReleaseFinished();
    return result;
}

// ---- plays ----

SeRequestNode* CPavoSePlayer::TakeSlot(SeRequestList* freeList, std::uint32_t* handle) {
    // The caller holds the player lock and fills in the request before letting go, so the device
    // commit cannot see a half-written one. Null means every node of this kind is in use.
    SeRequestNode* node = freeList->PopFront(nodes);
    if (node == nullptr) return nullptr;
    active.PushBack(nodes, static_cast<std::uint16_t>(node->request.slotIndex));
    node->AssignHandle();
    node->age = 0;
    // ReleaseNode leaves pending as it was, so bits 8, 9, 14 and 15 of the node's previous use are
    // cleared here before the play is marked.
    node->pending = static_cast<std::uint16_t>((node->pending & 0x3CFF) | kSePendingPlay);
    if (handle != nullptr) {
        *handle = node->handle;
        // Only a caller that asked for a handle holds the node. Without one the node is recycled
        // as soon as its sound ends.
        node->flags |= kSeNodeHeld;
    }
    return node;
}

// Success means the request is queued. The manager decides at the next commit whether it plays,
// and its verdict does not come back through this call.
int CPavoSePlayer::Play(std::uint32_t /*reserved*/, const SePlayParams* params, std::uint32_t* handle) {
    if (handle != nullptr) *handle = 0;
    if (params == nullptr) return kPavoBadArgument;
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = TakeSlot(&free2D, handle);
    if (node == nullptr) return kPavoNoRequestSlot;
    SePlayRequest& r = node->request;
    r.bank = params->bank;
    r.slot = params->slot;
    r.cue = params->cue;
    r.note = params->note;
    r.flags = 0;
    r.volume = params->volume;
    r.pitch = params->pitch;
    r.sendLevel = params->sendLevel;
    r.cutoff = params->cutoff;
    r.route = params->route;
    r.startOffsetMs = params->startOffsetMs;
    // A 2D request has no position, so the first coordinate carries the pan; SetPan writes the
    // same field.
    r.position[0] = params->pan;
    return kPavoOk;
}

int CPavoSePlayer::Play3D(std::uint32_t flags, const SePlayParams3D* params, std::uint32_t* handle) {
    if (handle != nullptr) *handle = 0;
    if (params == nullptr || !IsFiniteVector3(params->position) || !IsFiniteVector3(params->velocity)) {
        return kPavoBadArgument;
    }
    // Distances count only when their flag is set. Zero, negative, infinite and NaN values are
    // refused, while equal minimum and maximum pass. All checks come before TakeSlot, so a refused
    // call uses up no node.
    if ((flags & kSePlay3DDistances) != 0 && (!InRange(params->minDistance, 1.17549e-37f, 3.4028235e38f) ||
                                              !InRange(params->maxDistance, 1.17549e-37f, 3.4028235e38f) ||
                                              params->minDistance > params->maxDistance)) {
        return kPavoBadArgument;
    }
    if ((flags & kSePlay3DSendLevel) != 0 && !InRange(params->sendLevel, 0.0f, 10.0f))
        return kPavoBadArgument;
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = TakeSlot(&free3D, handle);
    if (node == nullptr) return kPavoNoRequestSlot;
    node->flags |= kSeNode3D;
    SePlayRequest& r = node->request;
    r.bank = params->bank;
    r.slot = params->slot;
    r.cue = params->cue;
    r.note = params->note;
    r.flags = flags;
    r.volume = params->volume;
    r.pitch = params->pitch;
    r.sendLevel = params->sendLevel;
    r.cutoff = params->cutoff;
    r.route = params->route;
    r.startOffsetMs = params->startOffsetMs;
    for (int i = 0; i < 3; ++i) {
        r.position[i] = params->position[i];
        r.velocity[i] = params->velocity[i];
    }
    r.minDistance = params->minDistance;
    r.maxDistance = params->maxDistance;
    return kPavoOk;
}

// ---- per-handle calls ----

SeRequestNode* CPavoSePlayer::CheckHandle(std::uint32_t handle, std::uint32_t first, std::uint32_t end) {
    // The low 16 bits of a handle are the node index; first and end limit it to the kind the call
    // accepts. With 4 2D slots, a position change on index 2 fails because 3D starts at 4.
    // Comparing the whole handle catches a node that has since been given to another play.
    const std::uint32_t index = handle & 0xFFFFu;
    if (nodes == nullptr || index < first || index >= end) return nullptr;
    SeRequestNode* node = &nodes[index];
    if ((node->flags & kSeNodeHeld) == 0 || node->handle != handle) return nullptr;
    return node;
}

int CPavoSePlayer::SetVolume(std::uint32_t handle, float volume) {
    if (!InRange(volume, 0.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, 0, SlotCount());
    if (node == nullptr) return kPavoStaleHandle;
    node->request.volume = volume;
    // One bit per property: several calls before a commit leave only the last value to be applied.
    node->pending |= kSePendingVolume;
    return kPavoOk;
}

int CPavoSePlayer::SetPan(std::uint32_t handle, float pan) {
    if (!InRange(pan, -1.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, 0, slots2D);
    if (node == nullptr) return kPavoStaleHandle;
    node->request.position[0] = pan;
    node->pending |= kSePendingPan;
    return kPavoOk;
}

int CPavoSePlayer::SetPosition(std::uint32_t handle, float x, float y, float z) {
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, slots2D, SlotCount());
    if (node == nullptr) return kPavoStaleHandle;
    node->request.position[0] = x;
    node->request.position[1] = y;
    node->request.position[2] = z;
    node->pending |= kSePendingPosition;
    return kPavoOk;
}

int CPavoSePlayer::SetPositionVector(std::uint32_t handle, const float* vector) {
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, slots2D, SlotCount());
    if (node == nullptr) return kPavoStaleHandle;
    // Tested after the handle, so a stale handle is reported as stale even when the vector is
    // null.
    if (vector == nullptr || !IsFiniteVector3(vector)) return kPavoBadArgument;
    for (int i = 0; i < 3; ++i) node->request.position[i] = vector[i];
    node->pending |= kSePendingPosition;
    return kPavoOk;
}

// Only records the stop for the next commit. The handle stays held, so the caller still has to
// release it.
int CPavoSePlayer::Stop(std::uint32_t handle, std::uint32_t mode) {
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, 0, SlotCount());
    if (node == nullptr) return kPavoStaleHandle;
    node->stopMode = mode;
    node->stopFadeMs = 0;
    node->pending = static_cast<std::uint16_t>((node->pending & 0x3FFF) | kSePendingStop);
    return kPavoOk;
}

int CPavoSePlayer::Resume(std::uint32_t handle) {
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, 0, SlotCount());
    if (node == nullptr) return kPavoStaleHandle;
    node->flags &= static_cast<std::uint16_t>(~kSeNodePaused);
    // Pause and resume bits exclude each other, so the latest call wins: PauseAll followed by
    // Resume before a commit leaves only the resume.
    node->pending = static_cast<std::uint16_t>((node->pending & ~kSePendingPause) | kSePendingResume);
    return kPavoOk;
}

int CPavoSePlayer::PauseAll() {
    win32::CCriticalSectionLock held(&lock);
    // Reaches only nodes active now; a play requested afterwards starts with its flags cleared and
    // is not paused.
    for (std::uint16_t i = active.head; i != kSeNoNode && nodes != nullptr; i = nodes[i].next) {
        nodes[i].flags |= kSeNodePaused;
        nodes[i].pending =
            static_cast<std::uint16_t>((nodes[i].pending & ~kSePendingResume) | kSePendingPause);
    }
    return kPavoOk;
}

int CPavoSePlayer::ResumeAll() {
    win32::CCriticalSectionLock held(&lock);
    for (std::uint16_t i = active.head; i != kSeNoNode && nodes != nullptr; i = nodes[i].next) {
        nodes[i].flags &= static_cast<std::uint16_t>(~kSeNodePaused);
        nodes[i].pending =
            static_cast<std::uint16_t>((nodes[i].pending & ~kSePendingPause) | kSePendingResume);
    }
    return kPavoOk;
}

// Does not stop the sound. The handle is refused from here on, and the node is recycled once it is
// silent.
int CPavoSePlayer::ReleaseHandle(std::uint32_t handle) {
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, 0, SlotCount());
    if (node == nullptr) return kPavoStaleHandle;
    node->flags &= static_cast<std::uint16_t>(~kSeNodeHeld);
    return kPavoOk;
}

int CPavoSePlayer::GetStatus(std::uint32_t handle, std::uint32_t* status) {
    if (status == nullptr) return kPavoBadArgument;
    *status = 0;
    win32::CCriticalSectionLock held(&lock);
    SeRequestNode* node = CheckHandle(handle, 0, SlotCount());
    if (node == nullptr) return kPavoStaleHandle;
    std::uint32_t bits = 0;
    if ((node->flags & kSeNodeSounding) != 0) bits |= kSeStatusSounding;
    if ((node->flags & kSeNodePlayPendingStatus) != 0) bits |= kSeStatusPending;
    // A play waiting for its commit already reports as sounding, so a caller polling right after
    // Play does not take it for finished.
    if ((node->pending & kSePendingPlay) != 0) bits |= kSeStatusSounding | kSeStatusPending;
    if ((bits & kSeStatusSounding) != 0 && (node->flags & kSeNodePaused) != 0) bits |= kSeStatusPaused;
    *status = bits;
    return kPavoOk;
}

// ---- the device commit ----

void CPavoSePlayer::ApplyPendingAll() {
    win32::CCriticalSectionLock held(&lock);
    for (std::uint16_t i = active.head; i != kSeNoNode; i = nodes[i].next) {
        if (nodes[i].pending != 0) nodes[i].ApplyPending(&manager);
        // Counts commits since TakeSlot, whether or not the node had changes.
        ++nodes[i].age;
    }
}

void CPavoSePlayer::Tick() {
    win32::CCriticalSectionLock held(&lock);
    if (nodes == nullptr) return;
    // Before ReleaseFinished, so that sounds ending in this tick already free their nodes.
    manager.Tick(core->GetClockMs());
    ReleaseFinished();
}

void CPavoSePlayer::ReleaseFinished() {
    if (nodes == nullptr) return;
    manager.GetSoundingMap(soundingMap, SlotCount());
    std::uint16_t i = active.head;
    while (i != kSeNoNode) {
        SeRequestNode* node = &nodes[i];
        // Read before ReleaseNode, which relinks the node into a free list.
        i = node->next;
        // Such a node has no instance yet, so the map shows 0 for it; without this skip an unheld
        // play would be recycled before it ever started.
        if ((node->pending & kSePendingPlay) != 0) continue;
        if ((node->flags & kSeNodeSounding) != 0 && soundingMap[node->request.slotIndex] == 0)
            node->flags &= static_cast<std::uint16_t>(~kSeNodeSounding);
        // A held node stays active after its sound ends, which keeps its handle valid and its
        // status 0 until ReleaseHandle.
        if ((node->flags & (kSeNodeSounding | kSeNodeHeld)) == 0) ReleaseNode(node);
    }
}

// Clearing the handle and the held flag makes old handles fail in CheckHandle. The node joins the
// tail while TakeSlot pops the front, so an index rests as long as possible before reuse.
void CPavoSePlayer::ReleaseNode(SeRequestNode* node) {
    const auto index = static_cast<std::uint16_t>(node->request.slotIndex);
    node->flags = 0;
    node->age = 0;
    node->handle = 0;
    active.Remove(nodes, index);
    (index < slots2D ? free2D : free3D).PushBack(nodes, index);
}

// Create places the manager's memory exactly kSePlayerSize bytes into the block and checks only
// 16-byte alignment, so the object must fit both.
static_assert(sizeof(CPavoSePlayer) <= kSePlayerSize);
static_assert(alignof(CPavoSePlayer) <= 16);
