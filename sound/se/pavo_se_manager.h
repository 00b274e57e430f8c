// The sound-effect engine: the registered cue banks, a pool of instances and a pool of voices. It decides
// whether and where a requested cue may play (per-cue, per-group and per-bank limits, priority stealing),
// starts instances, forwards changes and stops, and once per device tick advances every instance and
// commits the tick's changes in one operation set. It lives inside the sound-effect player, in memory the
// player's creator supplies, and runs only on the device thread under the player lock.
//
// The static GetCueLoopFlag answers the game's loaders on any thread: it asks the manager of the player
// published by CPavoSePlayer::Initialize. Locks: the publication lock, then the player lock inside it.
#pragma once

#include <cstdint>

#include "sound/core/se_fader.h"
#include "sound/se/se_instance.h"
#include "sound/se/se_random.h"
#include "sound/se/se_request.h"
#include "sound/se/se_voice.h"

class CPavoDeviceCore;

// The player's creation record; the manager reads the bank, slot and voice counts.
struct SePlayerParams {
    std::uint32_t reserved;
    std::uint32_t bankCount;     // 1..64
    std::uint32_t slotsPerBank;  // 1..16
    std::uint32_t voiceCount;    // 1..128
    std::uint32_t slots2D;       // 0..240
    std::uint32_t slots3D;       // 0..240; with slots2D 1..240
};

inline constexpr std::uint32_t kSeMaxBanks = 64;
inline constexpr std::uint32_t kSeMaxSlotsPerBank = 16;
inline constexpr std::uint32_t kSeMaxVoices = 128;

// Caller memory per object. On 64-bit a bank slot holds two pointers besides its 128 history bytes, so
// it takes 152 bytes and a bank entry 12 (no pointer): one slot per bank costs the 164 bytes of the 32-bit
// layout, and each further slot 12 more.
inline constexpr std::uint32_t kSeInstanceStride = 160;
inline constexpr std::uint32_t kSeVoiceStride = 624;
inline constexpr std::uint32_t kSeBankSlotStride = 152;
inline constexpr std::uint32_t kSeBankEntryStride = 12;

struct SeBankSlot {
    const std::uint8_t* header;  // null when empty
    const std::uint8_t* data;
    std::uint32_t dataSize;
    std::uint8_t history[kSeHistoryCues];  // per cue the previous choice, 0xFF none
    std::uint8_t route;                    // the default output route
};

struct SeBankEntry {
    float volume;
    float masterFactor;
    std::uint8_t priorityBias;
    std::uint8_t instanceLimit;  // 0: none
    std::uint8_t instanceCount;  // saturates at 255
    std::uint8_t dirty;          // the level changed since the last tick
};

struct SeBankParameters {
    std::uint32_t priorityBias;   // 0..100
    std::uint32_t instanceLimit;  // 0..voice count
    float volume;                 // 0..1
};

// A doubly linked list of pool records (instances or voices), new ones at the tail.
template <class T>
struct SePoolList {
    T* head;
    T* tail;
    std::uint32_t count;

    void Clear() {
        head = tail = nullptr;
        count = 0;
    }
    void PushBack(T* item) {
        item->next = nullptr;
        item->previous = tail;
        if (tail != nullptr) {
            tail->next = item;
        } else {
            head = item;
        }
        tail = item;
        ++count;
    }
    void Remove(T* item) {
        if (item->previous != nullptr) {
            item->previous->next = item->next;
        } else {
            head = item->next;
        }
        if (item->next != nullptr) {
            item->next->previous = item->previous;
        } else {
            tail = item->previous;
        }
        item->next = item->previous = nullptr;
        --count;
    }
};

// Its part files:
//   sound/se/pavo_se_manager.cpp  the manager
//   sound/se/pavo_se_player.cpp   a cue's loop flag through the published player
class CPavoSeManager {
public:
    // Bytes for V instances and voices, B bank entries and B x S slots, a multiple of 16.
    static std::uint32_t GetMemorySize(const SePlayerParams* params);

    // -5 unless 1 <= B <= 64, 1 <= S <= 16, 1 <= V <= 128 and memory (16-byte aligned) is given.
    int Initialize(const SePlayerParams* params, void* memory, CPavoDeviceCore* core);
    // Destroys every source voice and empties the pools.
    void Shutdown();

    // Stops what plays from the slot's old pair (waiting for an engine pass before letting it go), then
    // takes the new pair. -5 for a bad bank or slot or a missing pointer; -11 when the header is not a
    // cue bank or a record lies outside headerSize (the slot stays empty).
    int RegisterBankSlot(std::uint32_t bank, std::uint32_t slot, const void* header, std::uint32_t headerSize,
                         const void* data, std::uint32_t dataSize);
    int UnregisterBankSlot(std::uint32_t bank, std::uint32_t slot);
    // Stops the slot's instances at once and retires them; how many were stopped.
    int StopSlot(std::uint32_t bank, std::uint32_t slot);
    // The slot's payloads (null when empty); -5 for a bad bank or slot or null outputs.
    int GetBankSlot(std::uint32_t bank, std::uint32_t slot, const void** header, const void** data) const;
    int SetBankParameters(std::uint32_t bank, const SeBankParameters* parameters);
    // Ramps the master level over fadeMs (at once for 0); -5 outside 0..1.
    int SetMasterVolume(float level, std::uint32_t fadeMs);

    // 0 when the request plays or a limit drops it; -5 for a missing bank, slot, cue or tracks; -4 when
    // no voice or instance is left or the chosen variation has no track.
    int Play(const SePlayRequest* request, bool is3D);
    // Stop flags: 0x1 at once, 0x2 with fadeMs, else each instance's own fade-out.
    void StopRequest(const SePlayRequest* request, std::uint32_t stopFlags, std::uint32_t fadeMs);
    // The request's changes named by mask (the player's pending bits 0x7FF). -5 for a bad bank.
    int UpdateRequest(const SePlayRequest* request, std::uint32_t mask);

    // pair[0] the cue in; pair[1] out: 1 when slot 0's cue loops forever (loop flag, no duration), 0 when
    // it exists otherwise, 0xFF when absent. -5 for a bad bank or a bank whose slot 0 is empty.
    int GetCueLoopFlag(std::uint32_t bank, std::uint8_t* pair) const;
    // The loaders' form, any thread: asks the published player's manager. The manager's answer and byte
    // as they stand; -5 (nothing written) without a published player, for a cue outside 0..255 or a null
    // out byte.
    static int GetCueLoopFlag(std::int32_t bank, std::int32_t cue, std::uint8_t* out);

    // 1 at the request slot of every instance still sounding.
    void GetSoundingMap(std::uint8_t* map, std::uint32_t length) const;
    // The per-tick update at device time now (ms).
    void Tick(std::uint32_t now);

    std::uint32_t GetActiveInstanceCount() const { return activeInstances.count; }
    std::uint32_t GetFreeVoiceCount() const { return freeVoices.count; }
    std::uint32_t GetVoiceCount() const { return voiceCount; }
    pavo::impl::se::CSeVoice* GetVoice(std::uint32_t index) const { return &voices[index]; }
    const SeInstance* GetFirstActiveInstance() const { return activeInstances.head; }
    SeRandom* GetRandom() { return &random; }

private:
    SeBankEntry* Entry(std::uint32_t bank) const { return &entries[bank]; }
    SeBankSlot* Slot(std::uint32_t bank, std::uint32_t slot) const {
        return &slots[bank * slotsPerBank + slot];
    }
    void ClearSlot(SeBankSlot* slot);
    // false when the cue limit of a cue flagged to keep older sounds drops the play; otherwise the limit's
    // older matches are stopped.
    bool EnforceLimit(const SePlayRequest& request, const SeCue& cue, std::uint32_t limit, bool sameGroup);
    bool EnforceBankLimit(std::uint32_t bank, std::uint32_t priority, bool keepOlder);
    bool StealByPriority(std::uint32_t needed, std::uint32_t priority, bool keepOlder);
    SeInstance* AllocateInstance(std::uint32_t voiceCount);
    SeInstance* ReleaseInstance(SeInstance* instance);
    void RetireFinished(std::uint32_t now, std::uint32_t operationSet);
    void ApplyBankLevels();
    std::uint32_t Now() const;

    CPavoDeviceCore* core;
    SeRandom random;
    SeFader master;
    SePoolList<SeInstance> freeInstances;
    SePoolList<SeInstance> activeInstances;
    SePoolList<pavo::impl::se::CSeVoice> freeVoices;
    SeInstance* instances;
    pavo::impl::se::CSeVoice* voices;
    SeBankSlot* slots;
    SeBankEntry* entries;
    std::uint8_t bankCount;
    std::uint8_t slotsPerBank;
    std::uint8_t voiceCount;
};
