// The game's sound-effect requests: a fixed pool of 179 nodes, each carrying one play of a cue with its
// start delay, volume, fade-out and pan ramp, started and watched by the pool's per-frame update. Callers
// that keep a request read and write its fields directly and give it back with Release. The pool also
// refuses one sound asked for again within five updates.
#pragma once

#include <cstdint>

#include "sound/se/pavo_se_player.h"

namespace zuno {
class CDX9CriticalSection;
}

class CSeRequest {
public:
    static constexpr std::uint32_t kActive = 0x001;
    static constexpr std::uint32_t kAutoRelease = 0x002;  // the pool recycles the node once finished
    static constexpr std::uint32_t kPositional = 0x004;
    static constexpr std::uint32_t kStarted = 0x008;  // the library instance exists
    static constexpr std::uint32_t kFinished = 0x010;
    static constexpr std::uint32_t kBankFlag = 0x020;  // set by the play calls for banks 1 and 2
    static constexpr std::uint32_t kMuted = 0x040;     // sent as volume 0, the stored volume kept
    static constexpr std::uint32_t kFadingOut = 0x080;
    static constexpr std::uint32_t kPanRamp = 0x100;

    static constexpr float kDefaultFadeStep = 0.05f;
    static constexpr float kMinDistance = 290.0f;
    static constexpr float kMaxDistance = 999999.0f;

    // A plain play of (bank, id); auto-release is bit 0.
    void Init(std::int32_t bank, std::int32_t id, std::int32_t autoRelease);
    // A positional play at position (3 floats).
    void InitAt(std::int32_t bank, std::int32_t id, const float* position, std::int32_t autoRelease);
    // Moves a started, unfinished positional play; 1 when the library took the position.
    int SetPosition(const float* position);
    // Stops and releases the instance, then clears the request.
    void Reset();
    void Update(float step);
    // Creates the library instance; 0 when none was made.
    int Start();

    std::uint32_t flags = 0;
    std::uint32_t handle = 0;  // the library's instance, 0 = none
    // The play record: a plain play sends its leading fields, a positional one all of it.
    SePlayParams3D play{};
    float delay = 0.0f;                 // frames before the start
    float volume = 1.0f;                // 0..1
    float fadeStep = kDefaultFadeStep;  // volume per frame while fading out
    float panValue = 0.0f;
    float panRate = 0.0f;  // per frame
    float panTarget = 0.0f;
    std::int32_t index = 179;
    CSeRequest* next = nullptr;
    CPavoSePlayer* player = nullptr;  // the library's player, given by the pool's Init

private:
    float SentVolume() const { return (flags & kMuted) != 0 ? 0.0f : volume; }
    void FillPlay(std::int32_t bank, std::int32_t id);
    void ApplyFades(float step);
};

class CSeRequestPool {
public:
    static constexpr int kNodeCount = 179;
    static constexpr int kFilterSets = 5;
    static constexpr int kFilterWords = 64 * 4;  // 64 banks x 128 ids, one bit each

    CSeRequestPool();
    CSeRequestPool(const CSeRequestPool&) = delete;
    CSeRequestPool& operator=(const CSeRequestPool&) = delete;

    // Creates the pool's lock and puts every node, cleared, on the free list; the nodes play through player.
    void Init(CPavoSePlayer* player);
    // Stops and releases every active instance, clears the nodes and drops the lock.
    void Shutdown();
    // A node moved to the front of the active list with flags 0, or null when none is free.
    CSeRequest* Allocate();
    // A positional request, or null for a negative bank, an id of 128 or more, a repeat or an empty pool.
    CSeRequest* AllocateAt(std::int32_t bank, std::int32_t id, const float* position,
                           std::int32_t autoRelease);
    // Gives back a request of the active list; anything else is ignored.
    void Release(CSeRequest* request);
    // Resets every active request and frees it.
    void StopAll();
    // Fades every active request out over time frames (at once for time 0 or less); autoRelease also hands
    // them to the pool. Main thread, without the lock.
    void FadeOutAll(float time, std::int32_t autoRelease);
    // The same for the active requests of one bank, keeping their auto-release. Main thread.
    void FadeOutBank(float time, std::int32_t bank);
    // The same for the active requests of one sound id, whatever their bank. Main thread.
    void FadeOutById(std::int32_t id, float time);
    // Lifts the library's pause on the bank-7 instances, before that bank is unloaded. Main thread.
    void ResumeBank7Requests();
    // Pauses or resumes every effect the library plays, while a menu covers the battle. Main thread.
    void PauseAll();
    void ResumeAll();
    // 1 when (bank, id) was asked for in this update or the four before; else marks it and answers 0. Bank
    // 0, and every bank while the manager's filter is off, is never a repeat. Main thread.
    int TestAndSetRepeat(std::int32_t bank, std::int32_t id);
    // Turns the filter, runs each active request and recycles the finished auto-release ones.
    void Update(float step);

    std::int32_t GetActiveCount() const { return activeCount; }
    std::int32_t GetFreeCount() const { return freeCount; }
    CSeRequest* GetActiveHead() const { return activeHead; }

private:
    // Unlinks node (whose predecessor in the active list is previous, null at the head) and frees it.
    void MoveToFree(CSeRequest* node, CSeRequest* previous);
    void FadeOut(CSeRequest* node, float time);

    zuno::CDX9CriticalSection* lock = nullptr;
    CSeRequest nodes[kNodeCount];
    CSeRequest* activeHead = nullptr;
    CSeRequest* freeHead = nullptr;
    std::int32_t activeCount = 0;
    std::int32_t freeCount = 0;
    std::uint32_t filters[kFilterSets][kFilterWords] = {};
    std::int32_t currentFilter = 0;
    std::int32_t filterCount = 0;
};
