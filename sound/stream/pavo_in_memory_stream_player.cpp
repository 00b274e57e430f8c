/*
 * Checks play, stop, pause and volume calls and stores them in voice records under the player
 * lock, for the device commit to carry out. A play takes a voice through AllocateVoice, which also
 * moves it to the tail of the active list, and the voice's own Play fills the record. TickSlots
 * then hands the list to the slots, and Tick submits their commands, reads the slot states back
 * and unlinks voices that have ended. The player, the slots' memory and the records lie one after
 * another in a single block that the caller owns.
 */
#include "sound/stream/pavo_in_memory_stream_player.h"

#include <cmath>
#include <cstring>
#include <new>

#include "sound/core/pavo_conventions.h"
#include "sound/core/pavo_device_core.h"
#include "sound/stream/pavo_str_file.h"

namespace {

// Both sizes are rounded up to a multiple of 16 (100 would become 112), so what follows the player
// in the block keeps the block's 16-byte alignment.
constexpr std::uint32_t kPlayerBytes = (sizeof(CPavoInMemoryStreamPlayer) + 15u) & ~15u;
constexpr std::uint32_t kVoiceBytes = (sizeof(InMemoryStreamVoice) + 15u) & ~15u;
// Limits for both emitter distances: zero, negative values and infinity all fall outside them.
constexpr float kMinDistance = 1.17549e-37f;
constexpr float kMaxDistance = 3.4028235e38f;
// Volume, pitch, send level and cutoff are always given.
constexpr std::uint32_t kAlwaysGiven = 0x78;

bool InRange(float value, float low, float high) {
    return value >= low && value <= high;  // NaN fails
}

// The w component is not checked.
bool IsFinite(const zuno::S_VECTOR4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

InMemoryPlayRequest ToRequest(std::uint32_t playFlags, float volume, float pitch, std::uint32_t startPosition,
                              std::uint32_t fadeInMs, float sendLevel, std::uint32_t cutoff,
                              std::uint8_t route) {
    InMemoryPlayRequest request{};
    // The caller's own flags are kept, so a paused start (0x1) becomes 0x79. The fade curve is not
    // a parameter and stays 0 from the initialisation above.
    request.playFlags = playFlags | kAlwaysGiven;
    request.route = route;
    request.startPosition = startPosition;
    request.fadeInMs = fadeInMs;
    request.volume = volume;
    request.pitch = pitch;
    request.sendLevel = sendLevel;
    request.cutoff = cutoff;
    return request;
}

}  // namespace

// The sum follows the layout of the block: player, slot memory, voice records. Create and
// Initialize compute the same offsets, so a change to one must be made in all three.
std::uint32_t CPavoInMemoryStreamPlayer::GetRequiredMemory(const InMemoryPlayerParams* params) {
    if (params == nullptr) return 0;
    return kPlayerBytes + CPavoStreamSlots::GetMemorySize(params->voiceCount, params->workBytes) +
           params->voiceCount * kVoiceBytes;
}

int CPavoInMemoryStreamPlayer::Create(CPavoInMemoryStreamPlayer** out, CPavoDeviceCore* device,
                                      const InMemoryPlayerParams* params, void* memory, std::uint32_t size) {
    if (out == nullptr) return kPavoBadArgument;
    *out = nullptr;
    // The voice count is tested before the size, so the required memory is only worked out for a
    // count within the limit. A count of 0 passes here and is refused by Initialize.
    if (device == nullptr || params == nullptr || memory == nullptr ||
        params->voiceCount > CPavoStreamSlots::kMaxSlots || size < GetRequiredMemory(params) ||
        reinterpret_cast<std::uintptr_t>(memory) % 16 != 0)
        return kPavoBadArgument;
    auto* player = new (memory) CPavoInMemoryStreamPlayer(device);
    const int result = player->Initialize(params, static_cast<std::uint8_t*>(memory) + kPlayerBytes);
    if (result != kPavoOk) {
        // The destructor calls Shutdown again, so Shutdown has to stand being repeated. The block
        // itself is not freed; it stays the caller's.
        player->Shutdown();
        player->~CPavoInMemoryStreamPlayer();
        return result;
    }
    *out = player;
    return kPavoOk;
}

CPavoInMemoryStreamPlayer::CPavoInMemoryStreamPlayer(CPavoDeviceCore* device)
    : device(device), slots(device) {
    // Set up here and not in Initialize, because Shutdown enters the lock even when Initialize has
    // failed or never ran.
    win32::InitializeCriticalSection(&lock);
}

CPavoInMemoryStreamPlayer::~CPavoInMemoryStreamPlayer() {
    // Shutdown enters the lock, so the lock can be deleted only afterwards.
    Shutdown();
    win32::DeleteCriticalSection(&lock);
}

int CPavoInMemoryStreamPlayer::Initialize(const InMemoryPlayerParams* params, void* memory) {
    if (params == nullptr || memory == nullptr || params->voiceCount < 1 ||
        params->voiceCount > CPavoStreamSlots::kMaxSlots)
        return kPavoBadArgument;
    // The job lock before the player lock: a commit, which takes the device lock and then the player's,
    // runs only for a holder of the job lock, so none runs while this player registers inside its lock.
    win32::CCriticalSectionLock jobLock(device->GetJobThread()->GetLock());
    win32::CCriticalSectionLock guard(&lock);
    const int result = slots.Initialize(params, memory);
    if (result != kPavoOk) {
        // On a first initialisation voiceCount is still 0 here, so the voice records, which are
        // still raw memory, are not touched.
        ReleaseAll();
        return result;
    }
    auto* records = static_cast<std::uint8_t*>(memory) +
                    CPavoStreamSlots::GetMemorySize(params->voiceCount, params->workBytes);
    voices = reinterpret_cast<InMemoryStreamVoice*>(records);
    voiceCount = params->voiceCount;
    // The records must be zeroed by hand: Clear would read a file pointer from raw memory and try
    // to release it. Zero also means idle, unlisted and without a play id.
    for (std::uint32_t i = 0; i < voiceCount; ++i) {
        std::memset(&voices[i], 0, sizeof(InMemoryStreamVoice));
        voices[i].index = i;
    }
    head = tail = nullptr;
    activeCount = 0;
    // A negative result is an error code. The index is stored only on success, so Shutdown
    // unregisters only a player that was registered.
    const int registered = device->RegisterInMemoryStreamPlayer(this);
    if (registered < 0) {
        ReleaseAll();
        return registered;
    }
    index = registered;
    return kPavoOk;
}

int CPavoInMemoryStreamPlayer::Shutdown() {
    // Unregistering comes before the player lock is taken, which keeps to the order of device lock
    // first, player lock second. The index of -1 makes a repeated Shutdown skip this step.
    if (index >= 0) device->UnregisterInMemoryStreamPlayer(this);
    index = -1;
    win32::CCriticalSectionLock guard(&lock);
    ReleaseAll();
    return kPavoOk;
}

void CPavoInMemoryStreamPlayer::ReleaseAll() {
    // Clearing a voice gives back its file reference, so this has to run while the records and
    // their count are still set.
    for (std::uint32_t i = 0; i < voiceCount; ++i) voices[i].Clear();
    slots.Shutdown();
    voices = nullptr;
    voiceCount = 0;
    head = tail = nullptr;
    activeCount = 0;
}

// ---- the active list ----

void CPavoInMemoryStreamPlayer::Link(InMemoryStreamVoice* voice) {
    // Appending at the tail keeps the list in order of play, oldest at the head, which is the
    // order AllocateVoice steals in. The voice must not be listed already, or it would be counted
    // twice.
    voice->previous = tail;
    voice->next = nullptr;
    if (tail != nullptr) {
        tail->next = voice;
    } else {
        head = voice;
    }
    tail = voice;
    voice->listed = 1;
    ++activeCount;
}

void CPavoInMemoryStreamPlayer::Unlink(InMemoryStreamVoice* voice) {
    // An unlisted voice has null links; going on with it would set head and tail to null and lose
    // the whole list.
    if (voice->listed == 0) return;
    if (voice->previous != nullptr) {
        voice->previous->next = voice->next;
    } else {
        head = voice->next;
    }
    if (voice->next != nullptr) {
        voice->next->previous = voice->previous;
    } else {
        tail = voice->previous;
    }
    voice->next = voice->previous = nullptr;
    voice->listed = 0;
    --activeCount;
}

// Bit i of the mask stands for voice i. The lowest idle voice of the mask wins; failing that, the
// first match from the head of the list. With mask 0x6, voices 1 and 2 busy and a list of 0, 2, 1,
// voice 2 is taken. A mask that names no existing voice gives null.
InMemoryStreamVoice* CPavoInMemoryStreamPlayer::AllocateVoice(std::uint32_t mask, CPavoStrFile* file) {
    if (file == nullptr || !file->IsOpen() || !file->IsMemory()) return nullptr;
    if (mask == 0) mask = 0xFFFFFFFF;
    InMemoryStreamVoice* taken = nullptr;
    for (std::uint32_t i = 0; i < voiceCount && taken == nullptr; ++i) {
        if ((mask & (1u << i)) != 0 && (voices[i].status & InMemoryStreamVoice::kActive) == 0)
            taken = &voices[i];
    }
    // Every voice of the mask is busy: the one used longest ago is stolen.
    for (InMemoryStreamVoice* voice = head; voice != nullptr && taken == nullptr; voice = voice->next) {
        if ((mask & (1u << voice->index)) != 0) taken = voice;
    }
    if (taken == nullptr) return nullptr;
    // Moves the voice to the newest end, whether it was idle or stolen. A stolen voice's old file
    // is released later, by the voice's Play.
    Unlink(taken);
    Link(taken);
    return taken;
}

// ---- calls ----

int CPavoInMemoryStreamPlayer::Play(std::uint32_t mask, CPavoStrFile* file, std::uint32_t offset,
                                    const InMemoryPlayParams* params, std::uint32_t* playId) {
    // Cleared before the checks, so a failed call leaves 0, which is never a valid play id.
    if (playId != nullptr) *playId = 0;
    if (params == nullptr) return kPavoBadArgument;
    // Pan is checked here because PlayRequest does not check it; Play3D passes a fixed 0.
    if (!InRange(params->pan, -1.0f, 1.0f)) return kPavoBadArgument;
    const InMemoryPlayRequest request =
        ToRequest(params->playFlags, params->volume, params->pitch, params->startPosition, params->fadeInMs,
                  params->sendLevel, params->cutoff, params->route);
    return PlayRequest(mask, file, offset, request, params->pan, nullptr, playId);
}

int CPavoInMemoryStreamPlayer::Play3D(std::uint32_t mask, CPavoStrFile* file, std::uint32_t offset,
                                      const InMemoryPlayParams3D* params, std::uint32_t* playId) {
    if (playId != nullptr) *playId = 0;
    if (params == nullptr || !IsFinite(params->position) || !IsFinite(params->velocity) ||
        !InRange(params->minDistance, kMinDistance, kMaxDistance) ||
        !InRange(params->maxDistance, kMinDistance, kMaxDistance) ||
        params->minDistance > params->maxDistance)
        return kPavoBadArgument;
    const InMemoryPlayRequest request =
        ToRequest(params->playFlags, params->volume, params->pitch, params->startPosition, params->fadeInMs,
                  params->sendLevel, params->cutoff, params->route);
    // A temporary is enough, since the voice copies the emitter's fields into its record before
    // PlayRequest returns.
    PavoEmitter emitter{};
    emitter.position = params->position;
    emitter.velocity = params->velocity;
    emitter.minDistance = params->minDistance;
    emitter.maxDistance = params->maxDistance;
    return PlayRequest(mask, file, offset, request, 0.0f, &emitter, playId);
}

int CPavoInMemoryStreamPlayer::PlayRequest(std::uint32_t mask, CPavoStrFile* file, std::uint32_t offset,
                                           const InMemoryPlayRequest& request, float pan,
                                           const PavoEmitter* emitter, std::uint32_t* playId) {
    // Pitch is in octaves, so -2 to 1 means a quarter of the normal rate up to double. The start
    // position and the offset are not checked here.
    if (file == nullptr || !InRange(request.volume, 0.0f, 1.0f) || !InRange(request.pitch, -2.0f, 1.0f) ||
        !InRange(request.sendLevel, 0.0f, 1.0f) || request.cutoff > kMaxCutoffHz ||
        request.fadeInMs > kMaxFadeMs)
        return kPavoBadArgument;
    win32::CCriticalSectionLock guard(&lock);
    InMemoryStreamVoice* voice = AllocateVoice(mask, file);
    if (voice == nullptr) return kPavoBadArgument;
    const std::uint32_t allFields = kInMemoryEmitterPosition | kInMemoryEmitterVelocity |
                                    kInMemoryEmitterMinimum | kInMemoryEmitterMaximum;
    voice->Play(file, offset, request, pan, emitter, allFields);
    // Read while the lock is still held, so another play cannot take the voice and change its id
    // first.
    if (playId != nullptr) *playId = voice->playId;
    return kPavoOk;
}

int CPavoInMemoryStreamPlayer::Stop(std::uint32_t mask) {
    if (mask == 0) mask = 0xFFFFFFFF;
    win32::CCriticalSectionLock guard(&lock);
    for (std::uint32_t i = 0; i < voiceCount; ++i) {
        // A play that no tick has picked up is dropped here, while a sounding voice stops only
        // when the commit carries the request out. The result is the same when the mask matches
        // nothing.
        if ((mask & (1u << i)) != 0) voices[i].Release();
    }
    return kPavoOk;
}

int CPavoInMemoryStreamPlayer::SetPaused(std::uint32_t mask, bool paused) {
    if (mask == 0) mask = 0xFFFFFFFF;
    win32::CCriticalSectionLock guard(&lock);
    for (std::uint32_t i = 0; i < voiceCount; ++i) {
        InMemoryStreamVoice& voice = voices[i];
        if ((mask & (1u << i)) == 0 || (voice.status & InMemoryStreamVoice::kActive) == 0) continue;
        // There is one pause value per voice, so a pause followed by a resume before the next
        // commit leaves only the resume.
        voice.pause = paused ? 1 : 0;
        voice.pauseFadeMs = 0;
        voice.pending |= InMemoryStreamVoice::kPendingPause;
    }
    return kPavoOk;
}

int CPavoInMemoryStreamPlayer::SetVolume(std::uint32_t playId, float volume) {
    if (!InRange(volume, 0.0f, 1.0f)) return kPavoBadArgument;
    win32::CCriticalSectionLock guard(&lock);
    // The low byte of a play id is the voice index and the rest its play count: 0x502 is play 5 on
    // voice 2. Once that voice is reused its id differs, and the old one is refused.
    const std::uint32_t channel = playId & 0xFF;
    if (channel >= voiceCount || voices[channel].playId != playId) return kPavoBadArgument;
    InMemoryStreamVoice& voice = voices[channel];
    // A finished voice keeps its play id until its next play, so a late volume change is accepted
    // but has no effect.
    if ((voice.status & InMemoryStreamVoice::kActive) != 0) {
        voice.volumeTarget = volume;
        voice.volumeMs = 0;
        voice.pending |= InMemoryStreamVoice::kPendingVolume;
    }
    return kPavoOk;
}

int CPavoInMemoryStreamPlayer::GetChannelStatus(std::uint32_t channel, std::uint32_t* status,
                                                StreamStatus* slotStatus) {
    win32::CCriticalSectionLock guard(&lock);
    if (channel >= voiceCount) return kPavoBadArgument;
    if (status != nullptr) *status = voices[channel].status;
    return slotStatus != nullptr ? slots.GetStatus(channel, slotStatus) : kPavoOk;
}

// ---- the commit ----

void CPavoInMemoryStreamPlayer::TickSlots() {
    win32::CCriticalSectionLock guard(&lock);
    // Pending changes exist only on listed voices, because a voice is unlinked only once its
    // record has been cleared.
    slots.Tick(head);
}

void CPavoInMemoryStreamPlayer::Tick() {
    win32::CCriticalSectionLock guard(&lock);
    slots.Submit();
    InMemoryStreamVoice* voice = head;
    while (voice != nullptr) {
        // Taken before Unlink, which sets the voice's links to null.
        InMemoryStreamVoice* next = voice->next;
        StreamStatus status{};
        slots.GetStatus(voice->index, &status);
        // The lock is free between TickSlots and this call, so a new play may have arrived
        // meanwhile. Its pending bit keeps the voice active and listed for the next commit, even
        // if the slot reports idle.
        voice->RefreshStatus(status.state);
        if ((voice->status & InMemoryStreamVoice::kActive) == 0) Unlink(voice);
        voice = next;
    }
}
