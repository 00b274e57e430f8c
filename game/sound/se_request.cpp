/*
 * Runs sounds as requests from a fixed set of nodes that move between a free list and an active
 * list. Allocate takes a node, Init or InitAt fills it, and Update starts it once its delay has
 * run out, applies fades and marks it finished when the library no longer reports it as sounding
 * or pending. Finished nodes with auto-release go back by themselves; the others wait for Release.
 * Allocate, Release, StopAll and Update hold the pool's lock while they change the lists. A
 * rotating group of bit sets refuses a sound asked for again within a few updates.
 */
#include "game/sound/se_request.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_system.h"
#include "game/sound/se_manager.h"
#include "platform/win32/win32_sync.h"

namespace {

constexpr std::int32_t kIdCount = 128;
constexpr std::int32_t kFilterBanks = 64;
constexpr std::int32_t kMenuBank = 7;

// The pool's lock, or the engine's global lock before Init made it.
win32::CRITICAL_SECTION* PoolSection(zuno::CDX9CriticalSection* lock) {
    return lock != nullptr ? lock->Get() : zuno::CDX9System::CurrentGlobalLock();
}

}  // namespace

// ---- CSeRequest ------------------------------------------------------------------------------------------

void CSeRequest::FillPlay(std::int32_t bank, std::int32_t id) {
    play.bank = static_cast<std::uint8_t>(bank);
    play.slot = 0;
    play.cue = static_cast<std::uint8_t>(id);
    play.note = 60;
    play.volume = 1.0f;
    play.pitch = 0.0f;
    // Delay and volume are reset here, so values set before Init or InitAt are lost.
    delay = 0.0f;
    volume = 1.0f;
}

void CSeRequest::Init(std::int32_t bank, std::int32_t id, std::int32_t autoRelease) {
    // Bit 0 of autoRelease alone counts: 1 and 3 switch it on, 0 and 2 leave it off.
    flags = (flags & ~(kAutoRelease | kPositional)) | kActive | ((autoRelease & 1) != 0 ? kAutoRelease : 0);
    FillPlay(bank, id);
    // For a plain sound the first position value serves as the pan, which Start copies over; 0 is
    // the centre.
    play.position[0] = 0.0f;
}

void CSeRequest::InitAt(std::int32_t bank, std::int32_t id, const float* position, std::int32_t autoRelease) {
    flags = (flags & ~kAutoRelease) | kActive | kPositional | ((autoRelease & 1) != 0 ? kAutoRelease : 0);
    FillPlay(bank, id);
    play.position[0] = position[0];
    play.position[1] = position[1];
    play.position[2] = position[2];
    play.position[3] = 1.0f;
    play.velocity[0] = 0.0f;
    play.velocity[1] = 0.0f;
    play.velocity[2] = 0.0f;
    play.minDistance = kMinDistance;
    play.maxDistance = kMaxDistance;
    panValue = 0.0f;
}

int CSeRequest::SetPosition(const float* position) {
    // The masked flags must be exactly started and positional, so a request that is still waiting
    // or already finished answers 0 and does not move.
    if ((flags & (kStarted | kFinished | kPositional)) != (kStarted | kPositional) || player == nullptr)
        return 0;
    return player->SetPosition(handle, position[0], position[1], position[2]) == 0 ? 1 : 0;
}

void CSeRequest::Reset() {
    // The handle is stopped and given back before the fields are cleared, since the test needs the
    // old flags and handle. The player and the list links are left alone.
    if ((flags & kActive) != 0 && handle != 0 && player != nullptr) {
        player->Stop(handle, 0);
        player->ReleaseHandle(handle);
    }
    flags = 0;
    delay = 0.0f;
    handle = 0;
    volume = 1.0f;
    fadeStep = kDefaultFadeStep;
}

int CSeRequest::Start() {
    if (player == nullptr) return 0;
    int result;
    if ((flags & kPositional) != 0) {
        result = player->Play3D(0, &play, &handle);
    } else {
        SePlayParams plain{};
        // Copies the fields that both parameter structs share, up to pan. Their layout before pan
        // must stay the same in both, or plain sounds get wrong values.
        std::memcpy(&plain, &play, offsetof(SePlayParams, pan));
        plain.pan = play.position[0];
        result = player->Play(0, &plain, &handle);
    }
    if (handle == 0) return 0;
    player->SetVolume(handle, SentVolume());
    // Set as soon as there is a handle, even if the call reported an error. Update then marks the
    // request finished, and Reset later gives the handle back.
    flags |= kStarted;
    return result == 0 ? 1 : 0;
}

void CSeRequest::ApplyFades(float step) {
    if ((flags & kFadingOut) != 0) {
        volume -= fadeStep * step;
        if (volume > 0.0f) {
            player->SetVolume(handle, SentVolume());
        } else {
            player->SetVolume(handle, 0.0f);
            // This only marks the request; the silent library sound is stopped by Reset when the
            // node goes back to the free list.
            flags |= kFinished;
        }
    } else {
        player->SetVolume(handle, SentVolume());
    }
    if ((flags & kPanRamp) != 0) {
        panValue += panRate * step;
        // The sign of the rate decides which side counts as past the target. From 0.9 with rate
        // 0.2, step 1 and target 1.0, the pan reaches 1.1, is set back to 1.0 and the ramp ends.
        if ((panRate > 0.0f && panValue > panTarget) || (panRate <= 0.0f && panValue < panTarget)) {
            panValue = panTarget;
            flags &= ~kPanRamp;
        }
        player->SetPan(handle, panValue);
    }
}

void CSeRequest::Update(float step) {
    delay = std::max(delay - step, 0.0f);
    if ((flags & kActive) == 0) {
        // A node that was taken but not yet filled has no active flag and is left waiting. If a
        // FadeOutAll gave it auto-release meanwhile, it is finished here so that the pool takes it
        // back.
        if ((flags & (kFinished | kAutoRelease)) == kAutoRelease) flags |= kFinished;
        return;
    }
    if ((flags & kStarted) == 0) {
        if (delay > 0.0f) return;
        if (Start() == 0) {
            flags |= kFinished;
        } else if (handle != 0) {
            // Start has already sent the volume, so the sound is resumed at the right level.
            player->Resume(handle);
        }
        return;
    }
    std::uint32_t status = 0;
    if (player == nullptr || player->GetStatus(handle, &status) != 0) return;
    if ((status & kSeStatusSounding) != 0) {
        // A sound that is neither sounding nor pending has ended. While it is pending, nothing
        // changes and fades do not advance.
        if ((flags & (kFadingOut | kPanRamp)) != 0) ApplyFades(step);
    } else if ((status & kSeStatusPending) == 0) {
        flags |= kFinished;
    }
}

// ---- CSeRequestPool --------------------------------------------------------------------------------------

CSeRequestPool::CSeRequestPool() = default;

void CSeRequestPool::Init(CPavoSePlayer* player) {
    if (lock != nullptr) lock->Release();
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    lock = system != nullptr ? system->CreateCriticalSection() : nullptr;
    freeHead = nullptr;
    // Counting down puts node 0 at the head of the free list, so nodes are first handed out in
    // index order.
    for (int i = kNodeCount - 1; i >= 0; --i) {
        CSeRequest& node = nodes[i];
        node.player = player;
        node.flags = 0;
        node.delay = 0.0f;
        node.handle = 0;
        node.volume = 1.0f;
        node.fadeStep = CSeRequest::kDefaultFadeStep;
        node.index = i;
        node.next = freeHead;
        freeHead = &node;
    }
    activeHead = nullptr;
    freeCount = kNodeCount;
    activeCount = 0;
    filterCount = kFilterSets;
    // A pool started again forgets what it played before: nothing is a repeat of a sound from its last life.
    for (auto& set : filters) std::fill(std::begin(set), std::end(set), 0u);
    currentFilter = 0;
}

void CSeRequestPool::Shutdown() {
    for (CSeRequest& node : nodes) {
        // Reset needs the player to stop the sound, so the player is cleared after it.
        node.Reset();
        node.player = nullptr;
    }
    if (lock != nullptr) lock->Release();
    lock = nullptr;
}

CSeRequest* CSeRequestPool::Allocate() {
    win32::CCriticalSectionLock held(PoolSection(lock));
    if (freeCount <= 0 || freeHead == nullptr) return nullptr;
    CSeRequest* node = freeHead;
    freeHead = node->next;
    node->next = activeHead;
    activeHead = node;
    --freeCount;
    ++activeCount;
    // With no flags set, an Update that comes before Init does not start the node.
    node->flags = 0;
    return node;
}

CSeRequest* CSeRequestPool::AllocateAt(std::int32_t bank, std::int32_t id, const float* position,
                                       std::int32_t autoRelease) {
    // The filter is asked before a node is taken, so a repeat costs no request.
    if (bank < 0 || id >= kIdCount || TestAndSetRepeat(bank, id) != 0) return nullptr;
    CSeRequest* node = Allocate();
    if (node != nullptr) node->InitAt(bank, id, position, autoRelease);
    return node;
}

// The caller must hold the pool's lock and pass the node's predecessor on the active list, or null
// for the head. Both links are read before next is overwritten.
void CSeRequestPool::MoveToFree(CSeRequest* node, CSeRequest* previous) {
    (previous != nullptr ? previous->next : activeHead) = node->next;
    --activeCount;
    ++freeCount;
    node->Reset();
    node->next = freeHead;
    freeHead = node;
}

void CSeRequestPool::Release(CSeRequest* request) {
    win32::CCriticalSectionLock held(PoolSection(lock));
    CSeRequest* previous = nullptr;
    // Searching the list means that null, or a request already back on the free list, is ignored.
    for (CSeRequest* node = activeHead; node != nullptr; previous = node, node = node->next) {
        if (node == request) {
            MoveToFree(node, previous);
            return;
        }
    }
}

void CSeRequestPool::StopAll() {
    win32::CCriticalSectionLock held(PoolSection(lock));
    while (activeHead != nullptr) MoveToFree(activeHead, nullptr);
}

void CSeRequestPool::FadeOut(CSeRequest* node, float time) {
    if (time <= 0.0f) {
        node->fadeStep = 0.0f;
        if (node->player != nullptr) node->player->Stop(node->handle, 0);
    } else {
        // Makes the volume reach 0 after time steps: 1.0 over 20 gives 0.05 for each step. A time
        // of 0 or less stops the sound at once instead.
        node->fadeStep = node->volume / time;
    }
    node->flags |= CSeRequest::kFadingOut;
}

void CSeRequestPool::FadeOutAll(float time, std::int32_t autoRelease) {
    for (CSeRequest* node = activeHead; node != nullptr; node = node->next) {
        FadeOut(node, time);
        // Requests held by a caller then also return to the pool when their fade ends.
        if (autoRelease != 0) node->flags |= CSeRequest::kAutoRelease;
    }
}

void CSeRequestPool::FadeOutBank(float time, std::int32_t bank) {
    for (CSeRequest* node = activeHead; node != nullptr; node = node->next) {
        if (node->play.bank == bank) FadeOut(node, time);
    }
}

void CSeRequestPool::FadeOutById(std::int32_t id, float time) {
    for (CSeRequest* node = activeHead; node != nullptr; node = node->next) {
        // Compares the id alone, so the same id fades in every bank.
        if (node->play.cue == id) FadeOut(node, time);
    }
}

void CSeRequestPool::ResumeBank7Requests() {
    for (CSeRequest* node = activeHead; node != nullptr; node = node->next) {
        if (node->play.bank == kMenuBank && (node->flags & CSeRequest::kActive) != 0 && node->handle != 0 &&
            node->player != nullptr)
            node->player->Resume(node->handle);
    }
}

void CSeRequestPool::PauseAll() {
    // Init gives all nodes the same player, so the first one stands for the whole pool.
    if (nodes[0].player != nullptr) nodes[0].player->PauseAll();
}

void CSeRequestPool::ResumeAll() {
    if (nodes[0].player != nullptr) nodes[0].player->ResumeAll();
}

int CSeRequestPool::TestAndSetRepeat(std::int32_t bank, std::int32_t id) {
    if ((GetSeManager().filterOff & 1) != 0 || bank == 0) return 0;
    // Outside 64 banks x 128 ids there is no bit: the play calls refuse such pairs before asking.
    if (bank < 0 || bank >= kFilterBanks || id < 0 || id >= kIdCount) return 0;
    // Each bank has four words of 32 bits, one bit per id. Bank 3 with id 70 uses word 3 x 4 + 2 =
    // 14 and bit 17.
    const std::int32_t word = bank * 4 + id % 4;
    const std::uint32_t bit = 1u << (id / 4);
    for (const auto& set : filters) {
        if ((set[word] & bit) != 0) return 1;
    }
    filters[currentFilter][word] |= bit;
    return 0;
}

void CSeRequestPool::Update(float step) {
    win32::CCriticalSectionLock held(PoolSection(lock));
    // Moves to the oldest set and empties it, so a played sound is refused until kFilterSets
    // updates have passed.
    currentFilter = (currentFilter + 1) % kFilterSets;
    std::fill(std::begin(filters[currentFilter]), std::end(filters[currentFilter]), 0u);
    CSeRequest* previous = nullptr;
    for (CSeRequest* node = activeHead; node != nullptr;) {
        // Read ahead, because MoveToFree links the node into the free list and the walk would
        // continue there.
        CSeRequest* next = node->next;
        node->Update(step);
        const std::uint32_t done = CSeRequest::kFinished | CSeRequest::kAutoRelease;
        if ((node->flags & done) == done) {
            MoveToFree(node, previous);
        } else {
            // Advances only past nodes that stay, so it remains the true predecessor of the next
            // one.
            previous = node;
        }
        node = next;
    }
}
