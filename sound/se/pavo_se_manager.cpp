/*
 * Plays cues from registered sound banks, with its instances, voices, bank slots and bank entries
 * laid out in one block of memory that the caller provides. Play applies the limits, borrows
 * voices from the free list and appends an instance to the active list, which therefore runs from
 * oldest to newest. Stop and update requests set values and flags on matching instances; Tick lets
 * the instances act on them under one operation set and takes back those that have finished.
 * Initialize has to come first, since the other methods use the pointers it sets.
 */
#include "sound/se/pavo_se_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/win32/win32_sync.h"
#include "sound/core/pavo_conventions.h"
#include "sound/core/pavo_device_core.h"
#include "sound/se/se_bank.h"

using pavo::impl::se::CSeVoice;

namespace {

constexpr int kNoRoom = -4;

// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32.
std::uint32_t Align16(std::uint32_t value) {
    return (value + 15u) & ~15u;
}

std::uint32_t BankArea(std::uint32_t banks, std::uint32_t slots) {
    return banks * slots * kSeBankSlotStride + banks * kSeBankEntryStride;
}

// False for NaN, as both comparisons fail.
bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

// Objects sit at fixed strides, so one larger than its stride would run into its neighbour, and
// the strides must keep the alignment of what follows.
static_assert(sizeof(SeInstance) <= kSeInstanceStride);
static_assert(sizeof(CSeVoice) <= kSeVoiceStride);
static_assert(sizeof(SeBankSlot) <= kSeBankSlotStride);
static_assert(sizeof(SeBankEntry) <= kSeBankEntryStride);
static_assert(kSeInstanceStride % alignof(CSeVoice) == 0 && kSeVoiceStride % alignof(CSeVoice) == 0);
static_assert(kSeBankSlotStride % alignof(SeBankSlot) == 0);

}  // namespace

// Adds up the areas in the order Initialize lays them out. The parameters are not checked here;
// Initialize does that.
std::uint32_t CPavoSeManager::GetMemorySize(const SePlayerParams* params) {
    return params->voiceCount * (kSeInstanceStride + kSeVoiceStride) +
           Align16(BankArea(params->bankCount, params->slotsPerBank));
}

int CPavoSeManager::Initialize(const SePlayerParams* params, void* memory, CPavoDeviceCore* deviceCore) {
    // Refuses bad input before any member changes. The block must hold at least GetMemorySize
    // bytes; its size is not passed in, so it cannot be tested here.
    if (params == nullptr || memory == nullptr || reinterpret_cast<std::uintptr_t>(memory) % 16 != 0 ||
        params->bankCount < 1 || params->bankCount > kSeMaxBanks || params->slotsPerBank < 1 ||
        params->slotsPerBank > kSeMaxSlotsPerBank || params->voiceCount < 1 ||
        params->voiceCount > kSeMaxVoices) {
        return kPavoBadArgument;
    }
    core = deviceCore;
    random = SeRandom{};
    master.Init();
    bankCount = static_cast<std::uint8_t>(params->bankCount);
    slotsPerBank = static_cast<std::uint8_t>(params->slotsPerBank);
    voiceCount = static_cast<std::uint8_t>(params->voiceCount);
    auto* at = static_cast<std::uint8_t*>(memory);
    instances = reinterpret_cast<SeInstance*>(at);
    voices = reinterpret_cast<CSeVoice*>(at + voiceCount * kSeInstanceStride);
    slots = reinterpret_cast<SeBankSlot*>(at + voiceCount * (kSeInstanceStride + kSeVoiceStride));
    entries = reinterpret_cast<SeBankEntry*>(reinterpret_cast<std::uint8_t*>(slots) +
                                             bankCount * slotsPerBank * kSeBankSlotStride);
    freeInstances.Clear();
    activeInstances.Clear();
    freeVoices.Clear();
    for (std::uint32_t i = 0; i < voiceCount; ++i) {
        SeInstance* instance = new (&instances[i]) SeInstance{};
        instance->emitter.Reset();
        freeInstances.PushBack(instance);
        // Built in place in the caller's memory, which is why Shutdown calls the destructor by
        // hand.
        CSeVoice* voice = new (&voices[i]) CSeVoice();
        voice->Init();
        freeVoices.PushBack(voice);
    }
    for (std::uint32_t b = 0; b < bankCount; ++b) {
        *Entry(b) = {1.0f, 1.0f, 0, 0, 0, 0};
        for (std::uint32_t s = 0; s < slotsPerBank; ++s) ClearSlot(Slot(b, s));
    }
    return kPavoOk;
}

// Releases and destroys the voices but leaves the memory block to the caller. With the counts at
// 0, later bank calls fail their range checks and a second Shutdown finds nothing to do.
void CPavoSeManager::Shutdown() {
    for (std::uint32_t i = 0; i < voiceCount; ++i) {
        voices[i].Release();
        voices[i].~CSeVoice();
    }
    freeInstances.Clear();
    activeInstances.Clear();
    freeVoices.Clear();
    instances = nullptr;
    voices = nullptr;
    slots = nullptr;
    entries = nullptr;
    bankCount = slotsPerBank = voiceCount = 0;
}

void CPavoSeManager::ClearSlot(SeBankSlot* slot) {
    slot->header = nullptr;
    slot->data = nullptr;
    slot->dataSize = 0;
    std::memset(slot->history, kSeNoHistory, sizeof(slot->history));
    slot->route = 1;
}

std::uint32_t CPavoSeManager::Now() const {
    return core != nullptr ? core->GetClockMs() : 0;
}

// ---- banks ----

int CPavoSeManager::RegisterBankSlot(std::uint32_t bank, std::uint32_t slot, const void* header,
                                     std::uint32_t headerSize, const void* data, std::uint32_t dataSize) {
    if (bank >= bankCount || slot >= slotsPerBank || header == nullptr || data == nullptr)
        return kPavoBadArgument;
    // The old bank goes before the new header is checked, so a header that is turned down leaves
    // the slot empty.
    UnregisterBankSlot(bank, slot);
    if (CheckSeBankHeader(header, headerSize) != 0) return kPavoNotSupported;
    SeBankSlot* target = Slot(bank, slot);
    // Pointers are kept, not copies, so header and data must stay in place until the slot is
    // unregistered.
    target->header = static_cast<const std::uint8_t*>(header);
    target->data = static_cast<const std::uint8_t*>(data);
    target->dataSize = dataSize;
    std::memset(target->history, kSeNoHistory, sizeof(target->history));
    target->route = SeBankHeader(target->header).DefaultRoute();
    return kPavoOk;
}

// StopSlot returns how many instances it found, so the loop ends when a call finds none. With two
// playing it returns 2, a pass is waited for even if both have ended, and once the next call
// returns 0 the slot lets go of the data.
int CPavoSeManager::UnregisterBankSlot(std::uint32_t bank, std::uint32_t slot) {
    if (bank >= bankCount || slot >= slotsPerBank) return kPavoBadArgument;
    // The engine may still read the old data in the pass under way.
    while (StopSlot(bank, slot) > 0) core->GetEngineCallback()->WaitForPass();
    ClearSlot(Slot(bank, slot));
    return kPavoOk;
}

int CPavoSeManager::StopSlot(std::uint32_t bank, std::uint32_t slot) {
    const std::uint32_t now = Now();
    int stopped = 0;
    for (SeInstance* instance = activeInstances.head; instance != nullptr; instance = instance->next) {
        if (instance->Bank() != bank || instance->Slot() != slot) continue;
        // Stops without a fade and ticks at once; operation set 0 is XAudio2's value for changes
        // that are not held for a commit.
        instance->flags |= kSeInstanceStop;
        instance->fadeOutMs = 0;
        instance->Tick(core, now, core->GetPanner(), 0);
        ++stopped;
    }
    RetireFinished(now, 0);
    return stopped;
}

// An empty slot gives null pointers and still returns kPavoOk.
int CPavoSeManager::GetBankSlot(std::uint32_t bank, std::uint32_t slot, const void** header,
                                const void** data) const {
    if (header == nullptr || data == nullptr || bank >= bankCount || slot >= slotsPerBank)
        return kPavoBadArgument;
    *header = Slot(bank, slot)->header;
    *data = Slot(bank, slot)->data;
    return kPavoOk;
}

// Nothing is stored unless the whole set passes. A lowered limit ends nothing by itself; the next
// play that reaches EnforceBankLimit trims to it. A new volume reaches the instances at the next
// Tick through the dirty mark.
int CPavoSeManager::SetBankParameters(std::uint32_t bank, const SeBankParameters* parameters) {
    if (parameters == nullptr || bank >= bankCount || parameters->priorityBias > 100 ||
        parameters->instanceLimit > voiceCount || !InRange(parameters->volume, 0.0f, 1.0f)) {
        return kPavoBadArgument;
    }
    SeBankEntry* entry = Entry(bank);
    entry->priorityBias = static_cast<std::uint8_t>(parameters->priorityBias);
    entry->instanceLimit = static_cast<std::uint8_t>(parameters->instanceLimit);
    if (entry->volume != parameters->volume) entry->dirty = 1;
    entry->volume = parameters->volume;
    return kPavoOk;
}

// A fade sets out from the level now reached, so one that interrupts another at 0.5 carries on
// from 0.5 without a jump.
int CPavoSeManager::SetMasterVolume(float level, std::uint32_t fadeMs) {
    if (!InRange(level, 0.0f, 1.0f)) return kPavoBadArgument;
    if (fadeMs == 0 || level == master.current) {
        master.durationMs = 0;
        master.from = master.to = master.current = level;
    } else {
        // Waits for the next tick to stamp its start.
        master = {fadeMs, 0, master.current, level, master.current, 1};
    }
    ApplyBankLevels();
    return kPavoOk;
}

void CPavoSeManager::ApplyBankLevels() {
    for (std::uint32_t b = 0; b < bankCount; ++b) {
        SeBankEntry* entry = Entry(b);
        if (entry->masterFactor != master.current) entry->dirty = 1;
        entry->masterFactor = master.current;
    }
}

// pair[0] is the cue to look up in the bank's slot 0 and pair[1] takes the answer: 0xFF for no
// such cue, 1 for a looping cue with no duration, 0 for the rest.
int CPavoSeManager::GetCueLoopFlag(std::uint32_t bank, std::uint8_t* pair) const {
    if (bank >= bankCount || slotsPerBank == 0 || Slot(bank, 0)->header == nullptr) return kPavoBadArgument;
    const std::uint8_t* cue = SeBankHeader(Slot(bank, 0)->header).Cue(pair[0]);
    if (cue == nullptr) {
        pair[1] = 0xFF;
    } else {
        const SeCue record(cue);
        pair[1] = (record.Flags() & kSeCueLoop) != 0 && record.Duration() == 0 ? 1 : 0;
    }
    return kPavoOk;
}

// ---- plays ----

bool CPavoSeManager::EnforceLimit(const SePlayRequest& request, const SeCue& cue, std::uint32_t limit,
                                  bool sameGroup) {
    const std::uint32_t key = MakeSeKey(request.bank, request.slot, request.cue, 0);
    std::uint32_t seen = 0;
    // Walks from the newest back, passing over the first limit - 1 matches. With a limit of 3 and
    // three playing, the two newest stay and the oldest is marked to stop, making room for the new
    // one. Under kSeCueKeepOlder the same match refuses the new play instead.
    for (SeInstance* instance = activeInstances.tail; instance != nullptr; instance = instance->previous) {
        const bool match = sameGroup ? instance->Bank() == request.bank && instance->Slot() == request.slot &&
                                           instance->group == cue.Group()
                                     : (instance->key & kSeCueKeyMask) == key;
        if (!match) continue;
        if (++seen < limit) continue;
        if ((cue.Flags() & kSeCueKeepOlder) != 0) return false;
        instance->flags |= kSeInstanceStop;
    }
    return true;
}

// Ends the bank's lowest-priority instances until one more fits, or refuses the newcomer. A count
// above the limit, as after lowering it from 5 to 3, is first cut back to 3 whatever the
// priorities. At the limit itself the newcomer has to match the lowest priority, or beat it with
// keepOlder.
bool CPavoSeManager::EnforceBankLimit(std::uint32_t bank, std::uint32_t priority, bool keepOlder) {
    SeBankEntry* entry = Entry(bank);
    const std::uint32_t limit = entry->instanceLimit;
    if (limit == 0) return true;
    while (entry->instanceCount >= limit) {
        SeInstance* lowest = nullptr;
        for (SeInstance* instance = activeInstances.head; instance != nullptr; instance = instance->next) {
            // Strictly lower, so the oldest among equals goes first.
            if (instance->Bank() == bank && (lowest == nullptr || instance->priority < lowest->priority))
                lowest = instance;
        }
        if (lowest == nullptr) break;
        // Adding 1 turns the tie: 50 against 50 passes, as 50 < 50 is false, but with keepOlder 50
        // < 51 refuses.
        if (entry->instanceCount == limit && priority < lowest->priority + (keepOlder ? 1u : 0u))
            return false;
        ReleaseInstance(lowest);
        --entry->instanceCount;
    }
    return true;
}

// Goes from the oldest, releasing finished instances and those the newcomer may replace, until
// enough voices are free. It takes the first that qualifies, not the lowest priority, and what it
// has released stays released even when it returns false.
bool CPavoSeManager::StealByPriority(std::uint32_t needed, std::uint32_t priority, bool keepOlder) {
    SeInstance* instance = activeInstances.head;
    while (instance != nullptr && freeVoices.count < needed) {
        if (instance->IsAlive() && priority < instance->priority + (keepOlder ? 1u : 0u)) {
            instance = instance->next;
            continue;
        }
        SeBankEntry* entry = Entry(instance->Bank());
        if (entry->instanceCount > 0) --entry->instanceCount;
        instance = ReleaseInstance(instance);
    }
    return freeVoices.count >= needed;
}

SeInstance* CPavoSeManager::AllocateInstance(std::uint32_t count) {
    SeInstance* instance = freeInstances.head;
    // Checked before anything is unlinked, so a null return leaves both free lists whole.
    if (instance == nullptr || freeVoices.count < count) return nullptr;
    freeInstances.Remove(instance);
    instance->emitter.Reset();
    instance->voices = nullptr;
    // link points at the field the next voice goes into, so the first voice needs no special case.
    CSeVoice** link = &instance->voices;
    for (std::uint32_t i = 0; i < count; ++i) {
        CSeVoice* voice = freeVoices.head;
        freeVoices.Remove(voice);
        voice->nextInInstance = nullptr;
        *link = voice;
        link = &voice->nextInInstance;
    }
    // The tail is the newest, an order EnforceLimit and the priority searches count on.
    activeInstances.PushBack(instance);
    return instance;
}

// Returns the next active instance so that a loop can release while it walks.
SeInstance* CPavoSeManager::ReleaseInstance(SeInstance* instance) {
    instance->ReleaseVoices();
    for (CSeVoice* voice = instance->voices; voice != nullptr;) {
        CSeVoice* following = voice->nextInInstance;
        voice->nextInInstance = nullptr;
        freeVoices.PushBack(voice);
        voice = following;
    }
    instance->voices = nullptr;
    // Read first, because moving the instance to the free list relinks next.
    SeInstance* following = instance->next;
    activeInstances.Remove(instance);
    freeInstances.PushBack(instance);
    return following;
}

int CPavoSeManager::Play(const SePlayRequest* request, bool is3D) {
    if (request == nullptr || request->bank >= bankCount || request->slot >= slotsPerBank)
        return kPavoBadArgument;
    const SeBankSlot& slot = *Slot(request->bank, request->slot);
    if (slot.header == nullptr) return kPavoBadArgument;
    const SeBankHeader header(slot.header);
    const std::uint8_t* record = header.Cue(request->cue);
    if (record == nullptr) return kPavoBadArgument;
    const SeCue cue(record);
    if (cue.TrackCount() == 0) return kPavoBadArgument;
    const bool keepOlder = (cue.Flags() & kSeCueKeepOlder) != 0;

    // The limits follow the validation, so a bad request ends nothing. Being refused by a limit is
    // not an error to the caller, and a limit of 0 is no limit.
    if (cue.CueLimit() != 0 && !EnforceLimit(*request, cue, cue.CueLimit(), false)) return kPavoOk;
    if (cue.Group() != 0 && cue.GroupLimit() != 0 && !EnforceLimit(*request, cue, cue.GroupLimit(), true))
        return kPavoOk;
    SeBankEntry* entry = Entry(request->bank);
    const std::uint32_t priority =
        static_cast<std::uint16_t>(cue.Priority() + header.PriorityBias() + entry->priorityBias);
    if (!EnforceBankLimit(request->bank, priority, keepOlder)) return kPavoOk;

    SeTrackSelection selection;
    // Cues past the history table select their tracks with a null history.
    std::uint8_t* history =
        request->cue < kSeHistoryCues ? const_cast<std::uint8_t*>(&slot.history[request->cue]) : nullptr;
    if (!SelectSeTracks(cue, history, &random, &selection)) return kNoRoom;
    if (freeVoices.count < selection.count && !StealByPriority(selection.count, priority, keepOlder))
        return kNoRoom;
    SeInstance* instance = AllocateInstance(selection.count);
    if (instance == nullptr) return kNoRoom;

    const std::uint8_t route = request->route != 0 ? request->route : slot.route;
    if (win32::FAILED(instance->Start(&random, selection.mask, *entry, slot, *request, is3D, route))) {
        // The bank's count has not gone up yet, so there is nothing to take back but the instance.
        ReleaseInstance(instance);
        return kNoRoom;
    }
    if (entry->instanceCount < 255) ++entry->instanceCount;
    if (is3D) {
        PavoSetVector4(&instance->emitter.position.x, request->position[0], request->position[1],
                       request->position[2], 1.0f);
        PavoSetVector4(&instance->emitter.velocity.x, request->velocity[0], request->velocity[1],
                       request->velocity[2], 0.0f);
        // Distances given here are multiplied by the panner's distance scale, as fixedDistances is
        // 0.
        if ((request->flags & kSeRequestDistances) != 0) {
            instance->emitter.minDistance = request->minDistance;
            instance->emitter.maxDistance = request->maxDistance;
            instance->emitter.fixedDistances = 0;
        }
    }
    instance->flags |= kSeInstanceStartPending;
    return kPavoOk;
}

// Several instances can match, and the stop reaches each of them. Flag 1 cuts the fade and wins
// over flag 2, which sets fadeMs; with neither, the instance's own fade time stands.
void CPavoSeManager::StopRequest(const SePlayRequest* request, std::uint32_t stopFlags,
                                 std::uint32_t fadeMs) {
    const std::uint32_t key = MakeSeKey(request->bank, request->slot, request->cue, request->note);
    for (SeInstance* instance = activeInstances.head; instance != nullptr; instance = instance->next) {
        if (instance->key != key || instance->requestSlot != request->slotIndex) continue;
        instance->flags |= kSeInstanceStop;
        if ((stopFlags & 0x1) != 0) {
            instance->fadeOutMs = 0;
        } else if ((stopFlags & 0x2) != 0) {
            instance->fadeOutMs = fadeMs;
        }
    }
}

// Copies the fields chosen by mask into the matching instances; finding none is still kPavoOk.
// Volume, pitch and pan raise their flag when the value differs, so a repeated value asks for no
// further work.
int CPavoSeManager::UpdateRequest(const SePlayRequest* request, std::uint32_t mask) {
    if (request->bank >= bankCount) return kPavoBadArgument;
    const std::uint32_t key = MakeSeKey(request->bank, request->slot, request->cue, request->note);
    for (SeInstance* instance = activeInstances.head; instance != nullptr; instance = instance->next) {
        if (instance->key != key || instance->requestSlot != request->slotIndex) continue;
        if ((mask & kSePendingVolume) != 0 && instance->volume != request->volume) {
            instance->volume = request->volume;
            instance->flags |= kSeInstanceVolume;
        }
        if ((mask & kSePendingPitch) != 0 && instance->pitch != request->pitch) {
            instance->pitch = request->pitch;
            instance->flags |= kSeInstancePitch;
        }
        // For a pan the request carries its value in position[0].
        if ((mask & kSePendingPan) != 0 && instance->pan != request->position[0]) {
            instance->pan = request->position[0];
            instance->flags |= kSeInstancePan;
        }
        if ((mask & kSePendingPosition) != 0) {
            instance->emitter.position.x = request->position[0];
            instance->emitter.position.y = request->position[1];
            instance->emitter.position.z = request->position[2];
        }
        if ((mask & kSePendingVelocity) != 0) {
            instance->emitter.velocity.x = request->velocity[0];
            instance->emitter.velocity.y = request->velocity[1];
            instance->emitter.velocity.z = request->velocity[2];
        }
        if ((mask & kSePendingDistances) == kSePendingDistances) {
            instance->emitter.minDistance = request->minDistance;
            instance->emitter.maxDistance = request->maxDistance;
            instance->emitter.fixedDistances = 0;
        }
        if ((mask & kSePendingCutoff) != 0) {
            instance->cutoff = request->cutoff;
            instance->flags |= kSeInstanceCutoff;
        }
        if ((mask & kSePendingSendLevel) != 0) {
            instance->sendLevel = request->sendLevel;
            instance->flags |= kSeInstanceSendLevel;
        }
        // Pause and resume clear each other; with both in mask, resume comes last and wins.
        if ((mask & kSePendingPause) != 0) {
            instance->flags =
                static_cast<std::uint16_t>((instance->flags & ~kSeInstanceResume) | kSeInstancePause);
        }
        if ((mask & kSePendingResume) != 0) {
            instance->flags =
                static_cast<std::uint16_t>((instance->flags & ~kSeInstancePause) | kSeInstanceResume);
        }
    }
    return kPavoOk;
}

// ---- the tick ----

void CPavoSeManager::GetSoundingMap(std::uint8_t* map, std::uint32_t length) const {
    std::memset(map, 0, length);
    for (const SeInstance* instance = activeInstances.head; instance != nullptr; instance = instance->next) {
        if (instance->requestSlot < length && instance->IsAlive()) map[instance->requestSlot] = 1;
    }
}

// The order matters: the master level comes first, then the bank levels, so that the instance
// ticks already see the new volume flags. Retiring follows, and the commit is last, once the
// changes for this operation set are gathered.
void CPavoSeManager::Tick(std::uint32_t now) {
    // Stamps a new fade, so its whole duration counts from this tick.
    if (master.durationMs != 0 && master.restart != 0) {
        master.startMs = now;
        master.restart = 0;
    }
    if (master.Update(now)) ApplyBankLevels();
    for (std::uint32_t b = 0; b < bankCount; ++b) {
        SeBankEntry* entry = Entry(b);
        if (entry->dirty == 0) continue;
        // Bank 0.5 under master 0.5 gives 0.25. An instance already at that level is not flagged.
        const float level = entry->volume * entry->masterFactor;
        for (SeInstance* instance = activeInstances.head; instance != nullptr; instance = instance->next) {
            if (instance->Bank() != b || instance->bankLevel == level) continue;
            instance->bankLevel = level;
            instance->flags |= kSeInstanceVolume;
        }
        entry->dirty = 0;
    }
    const std::uint32_t operationSet = core->NextOperationSet();
    const PavoPanner& panner = core->GetPanner();
    for (SeInstance* instance = activeInstances.head; instance != nullptr; instance = instance->next)
        instance->Tick(core, now, panner, operationSet);
    RetireFinished(now, operationSet);
    xaudio2::IXAudio2* engine = core->GetEngine();
    if (engine != nullptr) {
        // Applies the changes queued under this tick's set together; Release then gives back the
        // reference taken through GetEngine.
        engine->CommitChanges(operationSet);
        engine->Release();
    }
}

void CPavoSeManager::RetireFinished(std::uint32_t now, std::uint32_t operationSet) {
    // The counts are rebuilt from zero, so they match the instances still alive even if plays and
    // steals had left them out of step.
    for (std::uint32_t b = 0; b < bankCount; ++b) Entry(b)->instanceCount = 0;
    const PavoPanner& panner = core->GetPanner();
    SeInstance* instance = activeInstances.head;
    while (instance != nullptr) {
        // SeInstance::Tick has to bear being called twice with the same time: StopSlot and Tick
        // have both run it just before.
        instance->Tick(core, now, panner, operationSet);
        if (!instance->IsAlive()) {
            instance = ReleaseInstance(instance);
            continue;
        }
        SeBankEntry* entry = Entry(instance->Bank());
        if (entry->instanceCount < 255) ++entry->instanceCount;
        instance = instance->next;
    }
}
