/*
 * Plays queued stretches of audio files one after another or overlapped, handing each to one of a
 * small set of stream players shortly before it is due. Callers add, replace and stop entries
 * under one lock; FeedPass, run by the engine's thread or stepped from outside when manualPasses
 * is set, prepares a paused player for the next entry, releases it on time and moves the entries'
 * clocks on. Nodes go from the free list to the queue, perhaps to the stopping list, and back;
 * slots travel with them or wait on the draining list. One player can instead be lent out as a
 * plain stream, which queued entries exclude and which excludes them.
 */
#include "game/sound/music/at_stream_engine.h"

#include <cmath>
#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_player.h"
#include "sound/stream/pavo_stream_player.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kEngineAllocInfo = {15, 0};
constexpr std::uint32_t kThreadStack = 0x10000;
constexpr std::uint32_t kDrainPollMs = 10;
// Status bits the engine reads: active, busy, paused; a player is idle when none is set.
constexpr std::uint32_t kActive = 0x1;
constexpr std::uint32_t kBusy = 0x2;
constexpr std::uint32_t kPaused = 0x8;
constexpr std::uint32_t kInUse = kActive | kBusy | kPaused;
// StopAndWait masks this bit out, so a player whose status shows nothing else counts as finished.
constexpr std::uint32_t kStoppedFlag = 0x8000;
// Play flags every segment gets: start paused; volume, pitch, auxiliary level and low-pass given.
constexpr std::uint32_t kSegmentPlayFlags = 0x79;
constexpr std::uint32_t kRangeFlags = 1;
constexpr std::int32_t kRangePriority = 4;
constexpr std::uint32_t kLinear = 1;

// The item's own links are overwritten, so it must already be off its former list.
template <class T>
void PushHead(T*& head, T* item) {
    item->prev = nullptr;
    item->next = head;
    if (head != nullptr) head->prev = item;
    head = item;
}

// Walks to the end because the queue's order is the playing order; the lists hold at most one
// entry for each player, so the walk is short.
template <class T>
void PushTail(T*& head, T* item) {
    item->next = nullptr;
    item->prev = nullptr;
    if (head == nullptr) {
        head = item;
        return;
    }
    T* tail = head;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = item;
    item->prev = tail;
}

// The item must be on the list whose head is given: an item without a predecessor moves that head,
// which would lose the contents of another list.
template <class T>
void Unlink(T*& head, T* item) {
    if (item->prev != nullptr) {
        item->prev->next = item->next;
    } else {
        head = item->next;
    }
    if (item->next != nullptr) item->next->prev = item->prev;
    item->prev = nullptr;
    item->next = nullptr;
}

template <class T>
bool Contains(const T* head, const T* item) {
    for (const T* at = head; at != nullptr; at = at->next) {
        if (at == item) return true;
    }
    return false;
}

// Curve bits 0x1/0x2/0x3 at shift give the library curves 2, 3, 4; none gives linear.
std::uint32_t CurveOf(std::uint32_t flags, std::uint32_t shift) {
    // For example, flags 0x2000 with shift 12 leave 2 and give curve 3; flags 0x100 with shift 8
    // leave 1 and give curve 2.
    return ((flags >> shift) & 0x3) + 1;
}

// 2^octaves x value, kept within 32 bits.
std::uint32_t ScaleByPitch(float octaves, std::uint32_t value) {
    // One octave up turns 10 into 20 and one down turns 15 into 7, the fraction being dropped. The
    // limit is tested before the cast because converting a double beyond the 32-bit range is
    // undefined.
    const double scaled = std::exp2(static_cast<double>(octaves)) * value;
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(scaled);
}

}  // namespace

// ---- the device's players ----

int CLibrarySlotPlayer::Play(CPavoStrFile* file, std::uint32_t startOffset,
                             const StreamPlayRequest* request) {
    return player->GetPlayer()->Play(file, startOffset, request);
}
int CLibrarySlotPlayer::Stop(std::uint32_t fadeMs, std::uint32_t curve) {
    return player->GetPlayer()->Stop(fadeMs, curve);
}
void CLibrarySlotPlayer::Pause() {
    player->GetPlayer()->Pause();
}
void CLibrarySlotPlayer::Resume() {
    player->GetPlayer()->Resume();
}
int CLibrarySlotPlayer::GetBufferInfo(PavoStreamInfo* info) {
    return player->GetPlayer()->GetBufferInfo(info);
}
std::uint32_t CLibrarySlotPlayer::GetStatus() {
    return player->GetPlayer()->GetStatus();
}
int CLibrarySlotPlayer::GetDeviceIndex() const {
    return player->GetPlayer()->GetDeviceIndex();
}
int CLibrarySlotPlayer::SetMasterLevel(float level) {
    return player->GetPlayer()->SetMasterLevel(level);
}
int CLibrarySlotPlayer::SetVolume(float value) {
    return player->GetPlayer()->SetVolume(value);
}
int CLibrarySlotPlayer::SetPitch(float octaves) {
    return player->GetPlayer()->SetPitch(octaves);
}
int CLibrarySlotPlayer::SetAuxLevel(float level) {
    return player->GetPlayer()->SetAuxLevel(level);
}
int CLibrarySlotPlayer::SetLowPass(std::uint32_t hz) {
    // Unlike the other settings, the low-pass goes to the outer library player and not to the one
    // GetPlayer returns.
    return player->SetLowPass(hz);
}
int CLibrarySlotPlayer::SetChannelLevels(std::uint32_t count, const StreamGroupLevel* pairs) {
    return player->GetPlayer()->SetChannelLevels(count, pairs);
}
int CLibrarySlotPlayer::SetLoop(bool on) {
    return player->GetPlayer()->SetLoop(on);
}
void CLibrarySlotPlayer::Release() {
    player->Release();
    player = nullptr;
}

// ---- creation and shutdown ----

ATStreamEngine* ATStreamEngine::Create(const ATStreamEngineCreateInfo* info,
                                       zuno::IMemoryAllocator* allocator) {
    // Two players are the least that work, since an entry is prepared on one while its predecessor
    // still sounds on another. The upper limit keeps the slot and node arrays within bounds.
    if (info == nullptr || info->playerCount < 2 || info->playerCount > kMaxPlayers) return nullptr;
    // Players come either from the caller or from the device; with given players the device may be
    // null, which is why later uses of it are guarded.
    if (info->device == nullptr && info->players == nullptr) return nullptr;
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return nullptr;
    if (allocator == nullptr) allocator = system->GetAllocator();
    if (allocator == nullptr || !allocator->IsThreadSafe()) return nullptr;
    void* block =
        allocator->AllocateAligned(static_cast<std::int32_t>(sizeof(ATStreamEngine)), 16, &kEngineAllocInfo);
    if (block == nullptr) return nullptr;
    ATStreamEngine* engine = new (block) ATStreamEngine();
    engine->device = info->device;
    engine->allocator = allocator;
    engine->playerCount = info->playerCount;
    engine->preroll = info->preroll;
    engine->givenPlayers = info->players;
    engine->manualPasses = info->manualPasses;
    bool made = true;
    // Each node's file gets a lock of its own. The loop ends at the first one that cannot be made,
    // and Shutdown then releases those already set.
    for (std::int32_t i = 0; i < engine->playerCount && made; ++i) {
        zuno::CDX9CriticalSection* fileLock = system->CreateCriticalSection();
        engine->nodes[i].file.SetLock(fileLock);
        made = fileLock != nullptr;
    }
    if (!made || !engine->Start(info->firstBufferSize, info->otherBufferSize, info->priority)) {
        // Start may have run Shutdown already; the second run finds null pointers and empty lists.
        // The destructor is called by hand because the object was built in allocator memory.
        engine->Shutdown();
        engine->~ATStreamEngine();
        allocator->Free(block);
        return nullptr;
    }
    // Taken only once nothing can fail any more: the failure path above frees the engine without
    // giving a device reference back, while Destroy does release one.
    if (engine->device != nullptr) engine->device->AddRef();
    engine->AddRef();
    return engine;
}

void ATStreamEngine::Destroy() {
    Shutdown();
    if (device != nullptr) device->Release();
    // Copied out first, because the member may not be read after the destructor has run and the
    // block still has to go back to its allocator.
    zuno::IMemoryAllocator* owner = allocator;
    this->~ATStreamEngine();
    owner->Free(this);
}

// Fills the slots, then the node list, then makes the lock and the thread. A failure after the
// system has been found goes through Shutdown, which releases whatever was made up to that point.
bool ATStreamEngine::Start(std::uint32_t firstSize, std::uint32_t otherSize, std::int32_t priority) {
    if (lock != nullptr || thread != nullptr) return false;
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return false;
    // The buffer size is a setting of the device that the next created player picks up, so it is
    // changed for each player below and put back afterwards for the device's other users.
    const std::uint32_t savedSize = device != nullptr ? device->GetStreamBufferSize() : 0;
    std::int32_t made = 0;
    for (; made < playerCount; ++made) {
        IStreamSlotPlayer* player = nullptr;
        if (givenPlayers != nullptr) {
            player = givenPlayers[made];
        } else {
            // Only slot 0 gets the first size; AcquirePlainPlayer relies on this when the two
            // sizes differ.
            device->SetStreamBufferSize(made == 0 ? firstSize : otherSize);
            if (zuno::CSoundStreamPlayer* created = device->CreateStreamPlayer()) {
                library[made].Attach(created);
                player = &library[made];
            }
        }
        if (player == nullptr) break;
        StreamSlot& slot = slots[made];
        slot.player = player;
        PushTail(freeSlots, &slot);
        player->SetVolume(volume);
        player->SetPitch(pitch);
        player->SetAuxLevel(auxLevel);
        player->SetLowPass(lowPass);
    }
    if (device != nullptr) device->SetStreamBufferSize(savedSize);
    if (made == playerCount) {
        // There are as many nodes in circulation as players, so queued and stopping entries
        // together cannot exceed playerCount, and further queue calls answer 0.
        for (std::int32_t i = 0; i < playerCount; ++i) PushTail(freeNodes, &nodes[i]);
        lock = system->CreateCriticalSection();
        if (lock != nullptr && manualPasses == 0) {
            thread = system->CreateThread(&ATStreamEngine::ThreadProc, this, kThreadStack, priority,
                                          "ATStreamEngine");
        }
        if (lock != nullptr && (thread != nullptr || manualPasses != 0)) {
            firstBufferSize = firstSize;
            otherBufferSize = otherSize;
            // Must be set before the thread is let go: FeedLoop tests it first and would leave at
            // once if it still read 0.
            running = 1;
            if (thread != nullptr) win32::SetEvent(thread->GetStartEvent());
            return true;
        }
    }
    Shutdown();
    return false;
}

// Ends the feeding before anything it uses is released. Players given by the caller are released
// here too, just like those the device made.
void ATStreamEngine::Shutdown() {
    if (lock != nullptr) {
        lock->Enter();
        const bool wasRunning = running == 1;
        running = 0;
        // Without a thread the drain that ends the feeding loop happens here.
        if (wasRunning && thread == nullptr) Drain();
        // The lock has to be free before the wait below, because the thread needs it to see that
        // running is 0 and to drain the lists.
        lock->Leave();
    }
    if (thread != nullptr) {
        win32::WaitForSingleObject(thread->GetHandle(), win32::INFINITE);
        thread->Release();
        thread = nullptr;
    }
    for (StreamSlot& slot : slots) {
        if (slot.player != nullptr) slot.player->Release();
        if (slot.resource != nullptr) slot.resource->Release();
        slot = StreamSlot{};
    }
    freeSlots = nullptr;
    drainingSlots = nullptr;
    plainSlot = nullptr;
    for (StreamNode& node : nodes) {
        // The file is closed while it still has its lock; only then is the lock taken away and
        // released.
        node.file.Close(nullptr);
        if (zuno::CDX9CriticalSection* fileLock = node.file.GetLock()) {
            node.file.SetLock(nullptr);
            fileLock->Release();
        }
        node.slot = nullptr;
    }
    queue = nullptr;
    stopping = nullptr;
    freeNodes = nullptr;
    // Goes last. With the pointer null the public methods return early, and Start accepts the
    // engine again only when both lock and thread are null.
    if (lock != nullptr) {
        lock->Release();
        lock = nullptr;
    }
}

// ---- slots and nodes (under the lock) ----

void ATStreamEngine::ReturnSlot(StreamSlot* slot, bool toDraining) {
    // The slot must be off its list already. A draining slot keeps its resource, since its player
    // may still be sounding; FeedPass sends it here again once it is idle, and the resource is
    // released then.
    if (toDraining) {
        PushHead(drainingSlots, slot);
        return;
    }
    if (slot->resource != nullptr) {
        slot->resource->Release();
        slot->resource = nullptr;
    }
    PushHead(freeSlots, slot);
}

// The caller must either queue the node or give it to FreeNode. Keys count upwards, so an old key
// held by a caller finds nothing after its node has been reused, until the 32-bit counter has gone
// all the way round.
StreamNode* ATStreamEngine::TakeNode() {
    StreamNode* node = freeNodes;
    if (node == nullptr) return nullptr;
    Unlink(freeNodes, node);
    node->key = nextKey;
    // Key 0 names no node.
    if (++nextKey == 0) nextKey = 1;
    return node;
}

// Expects a node that is off its list, with its file closed and its slot returned: the slot
// pointer is merely dropped here. The clearing matters to QueueSegment, which does not write flags
// or the fade and loop fields itself.
void ATStreamEngine::FreeNode(StreamNode* node) {
    node->key = 0;
    node->slot = nullptr;
    node->elapsed = 0;
    node->end = 0;
    node->lastTick = 0;
    node->lead = 0;
    node->playFlags = 0;
    node->section = 0;
    node->started = 0;
    node->dropPrefix = 0;
    node->flags = 0;
    node->rate = 0;
    node->loopStart = 0;
    node->loopLength = 0;
    node->startMs = 0;
    node->fadeInMs = 0;
    node->fadeOutMs = 0;
    node->fadeOutOffset = 0;
    node->loopCount = 0;
    PushTail(freeNodes, node);
}

void ATStreamEngine::CloseAndFree(StreamNode* node) {
    node->file.Close(nullptr);
    FreeNode(node);
}

StreamNode* ATStreamEngine::FindQueued(std::uint32_t key) const {
    if (key == 0) return nullptr;
    for (StreamNode* node = queue; node != nullptr; node = node->next) {
        if (node->key == key) return node;
    }
    return nullptr;
}

// Looks through the stopping list as well, so that GetNodeStatus can follow an entry while it
// fades out; the other lookups by key use FindQueued and no longer see it.
StreamNode* ATStreamEngine::FindNode(std::uint32_t key) const {
    if (StreamNode* node = FindQueued(key)) return node;
    if (key == 0) return nullptr;
    for (StreamNode* node = stopping; node != nullptr; node = node->next) {
        if (node->key == key) return node;
    }
    return nullptr;
}

bool ATStreamEngine::OpenNodeRange(StreamNode* node, std::uint64_t fileId, std::uint64_t position,
                                   std::uint64_t size) {
    return node->file.OpenRange(fileId, position, size, kRangeFlags, kRangePriority, nullptr) == 0;
}

void ATStreamEngine::ReleaseSlotOf(StreamNode* node) {
    ReturnSlot(node->slot, false);
    node->slot = nullptr;
}

// Clamped because the values are unsigned: end 5000 and elapsed 4800 give 200, while elapsed 5100
// gives 0 and not a huge number.
std::uint32_t ATStreamEngine::RemainingOf(const StreamNode* node) const {
    return node->end > node->elapsed ? node->end - node->elapsed : 0;
}

void ATStreamEngine::AdvanceTime(StreamNode* node, std::uint32_t now) const {
    // The unsigned difference stays right when the tick counter wraps past zero.
    const std::uint32_t wall = now - node->lastTick;
    if (pitch == 0.0f) {
        node->elapsed += wall;
        node->lastTick = now;
        return;
    }
    // The wall time the truncated step stands for is what lastTick moves by, so nothing is lost.
    const std::uint32_t scaled = ScaleByPitch(pitch, wall);
    // At pitch -1 a wall step of 15 ms gives 7 ms of stream time, and lastTick moves by 14; the
    // odd millisecond is counted in the next step.
    node->elapsed += scaled;
    node->lastTick += ScaleByPitch(-pitch, scaled);
}

std::uint32_t ATStreamEngine::MaskOf(const IStreamSlotPlayer* player) const {
    // Index 0 maps to 0x100 and index 3 to 0x800; an index outside the range gives no bit at all.
    const int index = player->GetDeviceIndex();
    return index >= 0 && index < kMaxPlayers ? 0x100u << index : 0;
}

// Blocks with no time limit until the player is finished, updating its voice on each turn. Drain
// calls it with the engine lock held, so other callers of the engine wait as well.
void ATStreamEngine::StopAndWait(IStreamSlotPlayer* player) {
    player->Stop(0, kLinear);
    for (;;) {
        if (device != nullptr) device->UpdateStreamVoices(MaskOf(player));
        if ((player->GetStatus() & ~kStoppedFlag) == 0) return;
        win32::Sleep(kDrainPollMs);
    }
}

// ---- queue operations ----

std::uint32_t ATStreamEngine::QueueSegment(std::uint64_t fileId, std::uint64_t position, std::uint64_t size,
                                           std::uint32_t leadMs, std::uint32_t lengthMs, std::uint32_t flags,
                                           std::int32_t section) {
    if (lock == nullptr) return 0;
    zuno::CDX9CriticalSectionLock held(lock);
    // While the plain stream is out nothing may be queued; AcquirePlainPlayer keeps the other half
    // of this rule by refusing while the queue has entries.
    if (running != 1 || plainSlot != nullptr) return 0;
    StreamNode* node = TakeNode();
    if (node == nullptr) return 0;
    if (!OpenNodeRange(node, fileId, position, size)) {
        FreeNode(node);
        return 0;
    }
    node->playFlags = flags;
    // The end is counted from the start of the file range, lead-in included: a lead of 500 and a
    // length of 4000 end at 4500.
    node->end = leadMs + lengthMs;
    node->elapsed = 0;
    node->lead = leadMs;
    node->lastTick = 0;
    node->section = section;
    node->started = 0;
    PushTail(queue, node);
    return node->key;
}

// Gives an entry that no player has yet a new file range under the same key, and drops everything
// queued behind it. False means nothing was changed.
bool ATStreamEngine::ReplaceQueued(std::uint32_t key, std::uint64_t fileId, std::uint64_t position,
                                   std::uint64_t size, std::uint32_t leadMs, std::uint32_t lengthMs,
                                   std::uint32_t flags, std::int32_t section) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || plainSlot != nullptr) return false;
    StreamNode* node = FindQueued(key);
    if (node == nullptr || node->slot != nullptr) return false;
    // An entry without a slot may also be one that has played out. A later entry that holds a slot
    // shows that the queue has moved past this one, and it also could not simply be closed below.
    for (const StreamNode* later = node->next; later != nullptr; later = later->next) {
        if (later->slot != nullptr) return false;
    }
    // The predecessor must leave enough time to prepare the entry, measured with the old lead:
    // with lead 200 and preroll 500, less than 700 ms left is refused.
    const StreamNode* before = node->prev;
    if (before != nullptr && (before->flags & StreamNode::kOpenEnded) == 0 &&
        RemainingOf(before) < node->lead + preroll)
        return false;
    // None of these entries has a slot, as checked above, so they can be freed without stopping a
    // player.
    while (node->next != nullptr) {
        StreamNode* later = node->next;
        Unlink(queue, later);
        CloseAndFree(later);
    }
    node->file.Close(nullptr);
    // A failed reopen leaves a closed node, which the feeding loop drops.
    OpenNodeRange(node, fileId, position, size);
    node->playFlags = flags;
    node->end = leadMs + lengthMs;
    node->section = section;
    node->lead = leadMs;
    node->elapsed = 0;
    node->lastTick = 0;
    node->started = 0;
    // Drops the old entry's loop, start and fade marks; the replacement is a plain timed segment.
    node->flags = 0;
    return true;
}

// Appends an entry that has no end of its own, then rewrites its predecessor's end and fade-out so
// that the two meet or overlap. In mode, 0x1 makes prevEnd relative, 0x30 places the fade-out,
// 0xF00 chooses its curve and 0xF000 that of the fade-in.
std::uint32_t ATStreamEngine::QueueTransition(std::uint32_t mode, std::uint64_t fileId,
                                              std::uint64_t position, std::uint64_t size,
                                              std::int32_t startMs, std::uint32_t rate,
                                              std::uint32_t loopStart, std::uint32_t loopLength,
                                              std::uint32_t fadeInMs, std::uint32_t fadeOutMs,
                                              std::uint32_t prevEnd, std::uint32_t flags,
                                              std::int32_t section) {
    if (lock == nullptr) return 0;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || plainSlot != nullptr) return 0;
    StreamNode* node = TakeNode();
    if (node == nullptr) return 0;
    if (!OpenNodeRange(node, fileId, position, size)) {
        FreeNode(node);
        return 0;
    }
    node->elapsed = 0;
    node->playFlags = flags;
    // A negative start is a lead-in: -300 makes the entry begin 300 ms before its predecessor's
    // end. A positive start is a position inside the stream and leaves the lead at 0.
    node->lead = startMs < 0 ? 0u - static_cast<std::uint32_t>(startMs) : 0;
    node->section = section;
    node->end = 0;
    node->flags = StreamNode::kLast;
    node->rate = rate;
    if (loopLength != 0) {
        node->flags |= StreamNode::kLoop;
        node->loopStart = loopStart;
        node->loopLength = loopLength;
    }
    if (startMs > 0) {
        node->flags |= StreamNode::kHasStart;
        node->startMs = static_cast<std::uint32_t>(startMs);
        // The clock begins at the start position, matching FeedPass, which adds startMs to the
        // position the player reports.
        node->elapsed = node->startMs;
    }
    if (fadeInMs != 0) {
        node->fadeInMs = fadeInMs;
        node->flags |= StreamNode::kHasFadeIn;
        // The bits are kept in flags unshifted, where CurveOf reads them with shift 12; other
        // values leave the fade-in linear.
        const std::uint32_t curve = mode & 0xF000;
        if (curve >= 0x1000 && curve <= 0x3000) node->flags |= curve;
    }
    PushTail(queue, node);

    StreamNode* before = node->prev;
    if (before == nullptr) return node->key;
    // The mark is set even without a fade time, because it also makes FeedPass stop the
    // predecessor at all.
    before->flags = (before->flags & ~StreamNode::kLast) | StreamNode::kFadeOutPending;
    if (prevEnd == 0) {
        // An open-ended predecessor is not waited for: FeedPass prepares the new entry as soon as
        // it reaches it and starts it when its player is ready.
        before->flags |= StreamNode::kOpenEnded;
    } else {
        before->flags &= ~StreamNode::kOpenEnded;
        if ((mode & 0x1) != 0) {
            // With elapsed at 12000, a prevEnd of 3000 puts the end at 15000.
            before->end = prevEnd + before->elapsed;
        } else {
            before->end = prevEnd;
            // An end already behind a looping entry falls in its next turn.
            if (before->end < before->elapsed && (before->flags & StreamNode::kLoop) != 0 &&
                before->rate != 0) {
                before->end += static_cast<std::uint32_t>(
                    (std::uint64_t{before->loopStart} + before->loopLength) * 1000 / before->rate);
            }
        }
    }
    before->fadeOutMs = fadeOutMs;
    // A fresh predecessor has fade offset 0, so FeedPass cuts it off without a fade at the moment
    // the new entry starts.
    if (fadeOutMs == 0) return node->key;
    const std::int32_t lead = static_cast<std::int32_t>(node->lead);
    const std::int32_t fadeIn = static_cast<std::int32_t>(fadeInMs);
    const std::int32_t fadeOut = static_cast<std::int32_t>(fadeOutMs);
    std::int32_t offset = 0;
    // The offset is where the fade-out begins, relative to the predecessor's end. 0x00 begins it
    // with the new entry, 0x20 finishes it there, and 0x10 lets both fades finish together: lead
    // 200, fade-in 1000 and fade-out 3000 give -2200, so both are done 800 ms after the end. For
    // 0x30 it stays 0.
    switch (mode & 0x30) {
        case 0x00:
            offset = -lead;
            break;
        case 0x10:
            offset = fadeIn != 0 ? fadeIn - fadeOut - lead : -fadeOut - lead;
            break;
        case 0x20:
            offset = -fadeOut - lead;
            break;
        default:
            break;
    }
    // The fade cannot begin before the stream does: end 1500 with offset -2200 becomes -1500.
    // Otherwise the unsigned sum of end and offset in FeedPass would wrap to a huge time and the
    // fade would not come. With end 0 the offset becomes 0, which ties the fade to the new entry's
    // start.
    if (offset < 0 && static_cast<std::uint32_t>(-static_cast<std::int64_t>(offset)) > before->end)
        offset = -static_cast<std::int32_t>(before->end);
    before->fadeOutOffset = offset;
    const std::uint32_t curve = mode & 0xF00;
    before->flags &= ~StreamNode::kFadeOutCurveMask;
    if (curve >= 0x100 && curve <= 0x300) before->flags |= curve;
    return node->key;
}

// Takes the entry out of the timed queue at once, while its player fades on the stopping list
// until FeedPass finds it idle. The key stays valid for GetNodeStatus during that time; an entry
// without a player is freed straight away.
bool ATStreamEngine::StopNode(std::uint32_t key, std::uint32_t fadeMs) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    StreamNode* node = FindQueued(key);
    if (node == nullptr) return false;
    Unlink(queue, node);
    node->elapsed = 0;
    node->end = 0;
    node->lastTick = 0;
    if (node->slot == nullptr) {
        CloseAndFree(node);
        return true;
    }
    // A segment never heard has nothing to fade.
    if (node->started != 0) {
        node->slot->player->Stop(fadeMs, kLinear);
    } else {
        node->slot->player->Stop(0, kLinear);
        node->started = 1;
    }
    // The node keeps its slot here, so neither can be handed out again before the sound has ended.
    PushHead(stopping, node);
    return true;
}

// Does not wait for silence. Entries with a player stay on their lists with a zero end, and later
// passes return the slots and free the nodes.
void ATStreamEngine::StopAll() {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || plainSlot != nullptr) return;
    for (StreamSlot* slot = drainingSlots; slot != nullptr; slot = slot->next) slot->player->Stop(0, kLinear);
    for (StreamNode** list : {&queue, &stopping}) {
        for (StreamNode* node = *list; node != nullptr;) {
            // Read before the node may be freed, since freeing relinks it into the free list.
            StreamNode* next = node->next;
            if (node->slot != nullptr) {
                node->slot->player->Stop(0, kLinear);
                node->elapsed = 0;
                node->end = 0;
            } else {
                Unlink(*list, node);
                CloseAndFree(node);
            }
            node = next;
        }
    }
}

// Lends one player to a caller who drives it directly. The slot is then on no list and held only
// by plainSlot, until ReleasePlainPlayer returns it. Entries that are still fading out do not
// prevent this.
IStreamSlotPlayer* ATStreamEngine::AcquirePlainPlayer() {
    if (lock == nullptr) return nullptr;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || queue != nullptr) return nullptr;
    StreamSlot* slot = freeSlots;
    // With two buffer sizes only the first-size player can take a whole stream.
    if (firstBufferSize != otherBufferSize) slot = Contains(freeSlots, &slots[0]) ? &slots[0] : nullptr;
    if (slot == nullptr) return nullptr;
    Unlink(freeSlots, slot);
    plainSlot = slot;
    return slot->player;
}

void ATStreamEngine::ReleasePlainPlayer(bool toDraining, zuno::CSafeResource* resource) {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || plainSlot == nullptr) return;
    StreamSlot* slot = plainSlot;
    if (slot->resource != nullptr) slot->resource->Release();
    slot->resource = resource;
    // The slot's reference is added before ReturnSlot, which drops it at once for a free slot but
    // leaves it for a draining one, so the resource lives until that player is idle.
    if (resource != nullptr) resource->AddRef();
    ReturnSlot(slot, toDraining);
    plainSlot = nullptr;
}

// ---- pause, commit and parameters ----

void ATStreamEngine::Pause() {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || paused != 0) return;
    for (std::int32_t i = 0; i < playerCount; ++i) slots[i].player->Pause();
    // FeedPass then leaves the queue alone, so no prepared entry starts during the pause, but it
    // still clears away draining and stopping players that have ended.
    paused = 1;
}

void ATStreamEngine::Resume() {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || paused == 0) return;
    for (std::int32_t i = 0; i < playerCount; ++i) {
        // Such a player was started paused by FeedPass, which resumes it when its time comes;
        // resuming it here would let it sound too early.
        bool waiting = false;
        // A prepared segment stays paused until it is due.
        for (const StreamNode* node = queue; node != nullptr; node = node->next) {
            if (node->slot == &slots[i] && node->started == 0) waiting = true;
        }
        if (!waiting) slots[i].player->Resume();
    }
    paused = 0;
}

// Collects the voices first and updates them in one call. While a plain stream is out its voice
// alone is included; otherwise the queued and stopping entries are, and draining slots are in
// neither case.
void ATStreamEngine::CommitVoices() {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    std::uint32_t mask = 0;
    if (plainSlot != nullptr) {
        mask = MaskOf(plainSlot->player);
    } else {
        for (const StreamNode* list : {queue, stopping}) {
            for (const StreamNode* node = list; node != nullptr; node = node->next) {
                if (node->slot != nullptr) mask |= MaskOf(node->slot->player);
            }
        }
    }
    if (mask != 0 && device != nullptr) device->UpdateStreamVoices(mask);
}

bool ATStreamEngine::SetMasterLevel(float level) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    bool taken = true;
    // The call stands before the running result, so one refusal does not keep the level from the
    // remaining players.
    for (std::int32_t i = 0; i < playerCount; ++i)
        taken = slots[i].player->SetMasterLevel(level) == 0 && taken;
    return taken;
}

bool ATStreamEngine::SetVolume(float playing, float releasing) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    // What plays now follows the fades; what is on its way out keeps the level it leaves with.
    if (plainSlot != nullptr) plainSlot->player->SetVolume(playing);
    for (const StreamNode* node = queue; node != nullptr; node = node->next) {
        if (node->slot != nullptr) node->slot->player->SetVolume(playing);
    }
    for (const StreamSlot* slot = drainingSlots; slot != nullptr; slot = slot->next) {
        slot->player->SetVolume(releasing);
    }
    for (const StreamNode* node = stopping; node != nullptr; node = node->next) {
        if (node->slot != nullptr) node->slot->player->SetVolume(releasing);
    }
    // The playing level is the one kept, because FeedPass puts it in the request of each entry it
    // prepares; free players therefore need no call here.
    volume = playing;
    return true;
}

bool ATStreamEngine::SetPitch(float octaves) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    for (std::int32_t i = 0; i < playerCount; ++i) slots[i].player->SetPitch(octaves);
    // Kept for the engine's clock too: AdvanceTime and the start tolerance in FeedPass scale wall
    // time by it.
    pitch = octaves;
    return true;
}

bool ATStreamEngine::SetAuxLevel(float level) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    for (std::int32_t i = 0; i < playerCount; ++i) slots[i].player->SetAuxLevel(level);
    auxLevel = level;
    return true;
}

bool ATStreamEngine::SetLowPass(std::uint32_t hz) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    if (hz <= zuno::CSoundStreamPlayer::kMaxFilterHz) {
        for (std::int32_t i = 0; i < playerCount; ++i) slots[i].player->SetLowPass(hz);
    }
    lowPass = hz;
    return true;
}

bool ATStreamEngine::SetChannelLevel(float level, std::uint32_t channel) {
    if (channel >= kStreamGroupCount || lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    const StreamGroupLevel pair{channel, level};
    for (std::int32_t i = 0; i < playerCount; ++i) slots[i].player->SetChannelLevels(1, &pair);
    return true;
}

// The array must hold kStreamGroupCount levels, in channel order.
bool ATStreamEngine::SetChannelLevels(const float* levels) {
    if (levels == nullptr || lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    StreamGroupLevel pairs[kStreamGroupCount];
    for (std::uint32_t channel = 0; channel < kStreamGroupCount; ++channel)
        pairs[channel] = {channel, levels[channel]};
    for (std::int32_t i = 0; i < playerCount; ++i)
        slots[i].player->SetChannelLevels(kStreamGroupCount, pairs);
    return true;
}

// The flag serves an entry that has no player yet, since FeedPass reads it when it builds the
// request; a player already in use is told directly. Only an entry given a loop length has its
// position folded back by FeedPass.
bool ATStreamEngine::SetLoop(std::uint32_t key, bool on) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || plainSlot != nullptr) return false;
    StreamNode* node = FindQueued(key);
    if (node == nullptr) return false;
    if (on) {
        node->flags |= StreamNode::kLoop;
    } else {
        node->flags &= ~StreamNode::kLoop;
    }
    return node->slot == nullptr || node->slot->player->SetLoop(on) == 0;
}

void ATStreamEngine::SetPreroll(std::uint32_t ms) {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    preroll = ms;
}

void ATStreamEngine::SetOption(std::uint8_t value) {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    // Goes out as the route of later play requests; entries that already have a player keep
    // theirs.
    option = value;
}

// ---- queries ----

float ATStreamEngine::GetVolume() {
    if (lock == nullptr) return 0.0f;
    zuno::CDX9CriticalSectionLock held(lock);
    return running == 1 ? volume : 0.0f;
}

float ATStreamEngine::GetPitch() {
    if (lock == nullptr) return 0.0f;
    zuno::CDX9CriticalSectionLock held(lock);
    return running == 1 ? pitch : 0.0f;
}

float ATStreamEngine::GetMasterLevel() {
    if (lock == nullptr) return 0.0f;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return 0.0f;
    PavoStreamInfo info{};
    // Slot 0 can answer for all, as SetMasterLevel gives each player the same level.
    return slots[0].player->GetBufferInfo(&info) == 0 ? info.status.level : 0.0f;
}

// Sounds that are still fading out or draining do not count as activity. An engine that is not
// running answers false as well, so false alone does not mean that something plays.
bool ATStreamEngine::IsIdle() {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    return running == 1 && plainSlot == nullptr && queue == nullptr;
}

bool ATStreamEngine::HasNode(std::uint32_t key) {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    return running == 1 && FindQueued(key) != nullptr;
}

bool ATStreamEngine::HasFreeNode() {
    if (lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    return running == 1 && plainSlot == nullptr && freeNodes != nullptr;
}

// Answers -1 when the engine cannot tell, but 0 for a key that is not in the queue, the same as
// for an entry that has not begun.
std::int32_t ATStreamEngine::GetNodeElapsed(std::uint32_t key) {
    if (lock == nullptr) return -1;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1 || plainSlot != nullptr) return -1;
    const StreamNode* node = FindQueued(key);
    return node != nullptr ? static_cast<std::int32_t>(node->elapsed) : 0;
}

std::uint32_t ATStreamEngine::GetNodeStatus(std::uint32_t key) {
    if (lock == nullptr) return 0;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return 0;
    const StreamNode* node = FindNode(key);
    if (node == nullptr || node->slot == nullptr) return 0;
    std::uint32_t status = node->slot->player->GetStatus();
    // A prepared entry counts as paused until FeedPass has released it, whatever the player itself
    // reports.
    if ((status & kActive) != 0 && node->started == 0) status |= kPaused;
    return status;
}

std::uint32_t ATStreamEngine::GetPlayingStatus() {
    if (lock == nullptr) return 0;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return 0;
    const StreamNode* playing = nullptr;
    // The last match wins, so while two entries overlap the newer one is reported.
    for (const StreamNode* node = queue; node != nullptr; node = node->next) {
        if (node->started != 0 && node->slot != nullptr) playing = node;
    }
    return playing != nullptr ? playing->slot->player->GetStatus() : 0;
}

bool ATStreamEngine::GetPlayingInfo(PavoStreamInfo* out) {
    if (out == nullptr || lock == nullptr) return false;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return false;
    bool found = false;
    for (const StreamNode* node = queue; node != nullptr; node = node->next) {
        // Read into a local first, so a refused query leaves the caller's record as it was.
        PavoStreamInfo info{};
        if (node->started != 0 && node->slot != nullptr && node->slot->player->GetBufferInfo(&info) == 0) {
            *out = info;
            found = true;
        }
    }
    return found;
}

// ---- the feeding loop ----

std::uint32_t ATStreamEngine::ThreadProc(zuno::CDX9SimpleThread*, void* engine) {
    static_cast<ATStreamEngine*>(engine)->FeedLoop();
    return 0;
}

// The lock is let go between passes and during the sleep, which is when callers get in. The final
// drain runs on this thread, and Shutdown waits for it.
void ATStreamEngine::FeedLoop() {
    for (;;) {
        lock->Enter();
        const bool run = running == 1;
        lock->Leave();
        if (!run) break;
        FeedPass();
        // Raised after the pass, so a changed count means that a whole pass has been completed.
        threadPasses.fetch_add(1, std::memory_order_release);
        win32::Sleep(kPassMs);
    }
    zuno::CDX9CriticalSectionLock held(lock);
    Drain();
}

// Clears away finished players first, so that their slots are free for the queue in the same pass,
// then walks the queue from the front. It hands at most one new entry to a player in each pass and
// returns early wherever the entries behind cannot be due yet.
void ATStreamEngine::FeedPass() {
    if (lock == nullptr) return;
    zuno::CDX9CriticalSectionLock held(lock);
    if (running != 1) return;

    for (StreamSlot* slot = drainingSlots; slot != nullptr;) {
        StreamSlot* next = slot->next;
        if ((slot->player->GetStatus() & kInUse) == 0) {
            Unlink(drainingSlots, slot);
            ReturnSlot(slot, false);
        }
        slot = next;
    }

    // Leaving takes two passes: the slot is returned in the one that finds the player idle, and
    // the node is freed in the next.
    for (StreamNode* node = stopping; node != nullptr;) {
        StreamNode* next = node->next;
        if (node->slot != nullptr) {
            IStreamSlotPlayer* player = node->slot->player;
            if (node->started == 0) {
                player->Stop(0, kLinear);
                node->started = 1;
            }
            if ((player->GetStatus() & kInUse) == 0) ReleaseSlotOf(node);
        } else {
            Unlink(stopping, node);
            CloseAndFree(node);
        }
        node = next;
    }

    if (paused != 0) return;
    for (StreamNode* node = queue; node != nullptr;) {
        StreamNode* before = node->prev;
        // The first entry, or one behind an open-ended entry, does not wait. Otherwise, with lead
        // 200 and preroll 500, preparation begins once the predecessor has 700 ms or less left.
        const bool timedBefore = before != nullptr && (before->flags & StreamNode::kOpenEnded) == 0;
        // Too early for this node and for every node behind it.
        if (timedBefore && RemainingOf(before) > node->lead + preroll) return;
        const std::uint32_t now = win32::GetTickCount();
        StreamNode* next = node->next;
        const bool last = (node->flags & StreamNode::kLast) != 0;

        // An open file without a slot marks an entry not yet handed over; the file is closed when
        // the player is given back, so an entry is not played twice.
        if (node->slot == nullptr && node->file.IsOpen()) {
            // Nothing is lost by leaving here: the entry is unchanged and is tried again on the
            // next pass.
            if (freeSlots == nullptr) return;
            StreamSlot* slot = freeSlots;
            Unlink(freeSlots, slot);
            node->slot = slot;
            StreamPlayRequest request{};
            request.playFlags = node->playFlags | kSegmentPlayFlags;
            request.route = option;
            if ((node->flags & StreamNode::kHasStart) != 0 && node->startMs != 0) {
                request.playFlags = (request.playFlags & ~kStreamPlayPositionMask) | kStreamPlayPositionMs;
                request.startPosition = node->startMs;
            }
            if ((node->flags & StreamNode::kHasFadeIn) != 0 && node->fadeInMs != 0) {
                request.fadeInMs = node->fadeInMs;
                request.fadeCurve = CurveOf(node->flags, 12);
            }
            request.volume = volume;
            request.pitch = pitch;
            request.sendLevel = auxLevel;
            request.cutoff = lowPass;
            request.loopCount = (node->flags & StreamNode::kLoop) != 0 ? CPavoStreamPlayer::kLoopForEver : 0;
            // A refused play reads as idle on the next pass and is released then.
            slot->player->Play(&node->file, 0, &request);
            // The clock starts here, in case the player refuses and the entry's time has to run
            // without it.
            node->lastTick = now;
            return;
        }

        if (node->slot == nullptr) {
            // The player is gone, but the entry stays until its time is up, because its
            // successor's start is measured from its end.
            AdvanceTime(node, now);
            if (node->elapsed > node->end) {
                Unlink(queue, node);
                FreeNode(node);
            }
        } else {
            IStreamSlotPlayer* player = node->slot->player;
            PavoStreamInfo info{};
            // When the query fails the status stays 0, so the entry is treated as ended and its
            // slot is returned.
            std::uint32_t status = 0;
            std::uint32_t rate = 0;
            std::uint64_t position = 0;
            if (player->GetBufferInfo(&info) == 0) {
                status = info.status.state;
                rate = info.status.info.sampleRate;
                position =
                    (std::uint64_t{info.status.samplesPlayedHigh} << 32) | info.status.samplesPlayedLow;
            }
            if ((status & kInUse) == 0) {
                // The segment has ended; what is left of its time runs on the clock.
                ReleaseSlotOf(node);
                // Closing is what keeps the entry from being prepared again, as a slotless entry
                // with an open file counts as new.
                node->file.Close(nullptr);
                node->started = 1;
                AdvanceTime(node, now);
            } else if ((status & kBusy) != 0) {
                // Neither this entry nor those behind it can be judged until the player has
                // finished its preparation.
                return;
            } else if ((status & kPaused) != 0) {
                // Stays 0 without a timed predecessor, which starts the entry at once. Otherwise
                // it may start up to 10 ms early: with lead 200 it waits at 214 ms remaining (204)
                // and starts at 208 (198). The tolerance is scaled because the remaining time is
                // stream time, so pitch 1 makes it 20.
                std::uint32_t due = 0;
                if (timedBefore) {
                    const std::uint32_t remaining = RemainingOf(before);
                    const std::uint32_t tolerance = pitch == 0.0f ? 10 : ScaleByPitch(pitch, 10);
                    due = remaining > tolerance ? remaining - tolerance : 0;
                }
                if (due <= node->lead) {
                    if (node->dropPrefix != 0) {
                        if (node->file.IsOpen()) node->file.ClearPrefix();
                        node->dropPrefix = 0;
                    }
                    player->Resume();
                    node->started = 1;
                    // The new voice and the predecessor's stop are gathered in one mask, so that a
                    // single update covers both sides of the change.
                    std::uint32_t mask = MaskOf(player);
                    if (before != nullptr && (before->flags & StreamNode::kFadeOutPending) != 0 &&
                        before->fadeOutOffset == 0) {
                        if (before->slot != nullptr) {
                            before->slot->player->Stop(before->fadeOutMs, CurveOf(before->flags, 8));
                            mask |= MaskOf(before->slot->player);
                        }
                        // Cleared even if the predecessor has no player left, so the stop is not
                        // asked for a second time.
                        before->flags &= ~StreamNode::kFadeOutPending;
                    }
                    if (device != nullptr && mask != 0) device->UpdateStreamVoices(mask);
                }
            } else if ((status & kActive) != 0 && rate != 0 && position != 0) {
                // The player counts from where it began: a start of 2000 ms at 48000 Hz adds 96000
                // samples.
                if ((node->flags & StreamNode::kHasStart) != 0)
                    position += std::uint64_t{node->startMs} * rate / 1000;
                if ((node->flags & StreamNode::kLoop) != 0 && node->loopLength != 0 &&
                    position > node->loopStart) {
                    // With loop start 1000, length 4000 and position 10000, into is 9000: the last
                    // entry records 2 turns and reads 2000. Once a successor is queued the count
                    // is frozen, so the position still reads 2000 there but then runs on past the
                    // loop's end. If it kept folding back, the entry might not reach the end set
                    // for it.
                    const std::uint64_t into = position - node->loopStart;
                    if (last) {
                        node->loopCount = static_cast<std::uint32_t>(into / node->loopLength);
                        position = node->loopStart + into % node->loopLength;
                    } else {
                        position -= std::uint64_t{node->loopCount} * node->loopLength;
                    }
                }
                node->elapsed = static_cast<std::uint32_t>(position * 1000 / rate);
                node->lastTick = now;
            } else if ((status & kActive) == 0 || node->elapsed != 0) {
                // Here the player gives no usable position. An active entry whose clock is still 0
                // is left alone, so its time does not run before it is known to have begun.
                AdvanceTime(node, now);
            }

            if (!last) {
                // Offsets other than 0 are timed by the entry's own clock: end 15000 and offset
                // -2200 begin the fade once elapsed passes 12800. The negative offset works
                // through unsigned wraparound, which the clamp in QueueTransition keeps from going
                // below zero.
                if ((node->flags & StreamNode::kFadeOutPending) != 0 && node->fadeOutOffset != 0 &&
                    node->end + static_cast<std::uint32_t>(node->fadeOutOffset) < node->elapsed) {
                    if (node->slot != nullptr) {
                        node->slot->player->Stop(node->fadeOutMs, CurveOf(node->flags, 8));
                        if (device != nullptr) device->UpdateStreamVoices(MaskOf(node->slot->player));
                    }
                    node->flags &= ~StreamNode::kFadeOutPending;
                }
                // Both must hold: a player still fading beyond the end keeps its entry, and an
                // entry whose sound ended early stays to time its successor.
                if (node->end < node->elapsed && node->slot == nullptr) {
                    Unlink(queue, node);
                    FreeNode(node);
                }
            }
        }
        // The last entry has no end by which a successor could be timed; QueueTransition takes the
        // mark off when it appends one.
        if (last) return;
        node = next;
    }
}

// The caller must hold the lock. Stops each player without a fade and waits for it, so that
// afterwards no player reads a node's file and all three lists are empty.
void ATStreamEngine::Drain() {
    while (StreamSlot* slot = drainingSlots) {
        StopAndWait(slot->player);
        Unlink(drainingSlots, slot);
        ReturnSlot(slot, false);
    }
    while (queue != nullptr || stopping != nullptr) {
        // A reference to the list head itself, so that Unlink can move it; the stopping list has
        // its turn once the queue is empty.
        StreamNode*& list = queue != nullptr ? queue : stopping;
        StreamNode* node = list;
        if (node->slot != nullptr) {
            StopAndWait(node->slot->player);
            ReleaseSlotOf(node);
        }
        Unlink(list, node);
        CloseAndFree(node);
    }
}
