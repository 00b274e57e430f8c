/*
 * Plays single voices from the archive on a fixed set of channels. Each channel's loader looks the
 * voice up in the index, reads it into a pool buffer and wraps the bytes in a stream set, which
 * the player starts and follows until it ends. A preloaded block supplies voices without a read.
 * Update drives both state machines and relies on the channel status that PollStatus stores. A
 * preload can run on another thread and passes its block through one atomic pointer; the other
 * preload state belongs to the main thread. Reference counts on the stream sets decide when voice
 * bytes may be freed.
 */
#include "game/sound/voice_stream_player.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <span>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_index_format.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_streamset.h"
#include "sound/engine/sound_streamset_format.h"
#include "sound/stream/in_memory_stream_voice.h"
#include "sound/stream/pavo_in_memory_stream_player.h"

namespace {

constexpr int kSoundPool = 4;
// Where a voice buffer goes when the sound pool is full.
constexpr int kSecondPool = 6;
constexpr std::uint32_t kVoiceTableAFile = 11;
constexpr std::uint32_t kVoiceTableBFile = 12;
// Must stay a power of two, because RoundUp clears the low bits with a mask.
constexpr std::uint32_t kBufferRound = 2048;
constexpr std::int32_t kNoVoice = -1;

// Voices play a little under the option's level; a level change sends the option's level itself.
constexpr float kVoiceLevel = 0.84f;
constexpr std::uint32_t kPlayFlags = 14;
constexpr float kSendLevel = 1.0f;
constexpr std::uint8_t kPlainRoute = 2;
constexpr std::uint8_t kPositionedRoute = 3;
constexpr float kMinDistance = 290.0f;
constexpr float kMaxDistance = 999999.0f;

// The stream set a voice plays from: one stream at the start of its bytes. Its fifth word is not read.
constexpr std::uint32_t kVoiceSetBytes = 28;

IVoiceReadQueue& GameReads() {
    static CVoiceReadQueue queue;
    return queue;
}

// A preload block with the stream sets made over its voices: one per entry, made at the voice's first play
// and shared by every play of it. A replaced block stays until none of its sets is held by a loader or a
// playing voice.
struct SPreloadRecord {
    SVoicePreload preload;
    // Links the record into the retired list; it has no meaning while the record is current or
    // being handed over.
    SPreloadRecord* nextRetired = nullptr;
    zuno::CSoundStreamset** sets = nullptr;  // preload.count entries, after the record in its allocation
};

// The main thread's: the block plays take their voices from, and the replaced ones still in use.
SPreloadRecord* g_currentPreload = nullptr;
SPreloadRecord* g_retiredPreloads = nullptr;
// What a preload on another thread hands the main thread: a new block, g_noPreload for none, or null for
// nothing new.
SPreloadRecord g_noPreload;
std::atomic<SPreloadRecord*> g_handedOverPreload{nullptr};
const SVoicePreload kEmptyPreload = {};

void FreePreload(SPreloadRecord* record) {
    for (std::int32_t i = 0; i < record->preload.count; ++i) {
        // Drops the block's own reference. This comes before the entries are freed, because the
        // sets point into that memory.
        if (record->sets[i] != nullptr) record->sets[i]->Release();
    }
    // Copied out first: the record lies in memory from this same allocator and is destroyed before
    // it is freed.
    zuno::IMemoryAllocator* allocator = record->preload.allocator;
    allocator->Free(record->preload.entries);
    record->~SPreloadRecord();
    allocator->Free(record);
}

// Whether a loader or a playing voice still holds one of the block's sets.
bool IsPreloadInUse(const SPreloadRecord* record) {
    zuno::CGlobalLock lock;
    for (std::int32_t i = 0; i < record->preload.count; ++i) {
        // The block itself accounts for one reference, so a count above 1 means that a loader or
        // the library holds the set too.
        if (record->sets[i] != nullptr && record->sets[i]->GetRefCount() > 1) return true;
    }
    return false;
}

// Any thread: the main thread takes the block up at its next look; one handed over before and never taken
// up has had no voice made from it and goes at once.
void HandOverPreload(SPreloadRecord* record) {
    // The exchange gives each record to exactly one taker, this function or RefreshPreload, so no
    // record is freed twice. Its ordering makes the filled-in record visible to the thread that
    // takes it.
    SPreloadRecord* previous = g_handedOverPreload.exchange(record, std::memory_order_acq_rel);
    if (previous != nullptr && previous != &g_noPreload) FreePreload(previous);
}

// Main thread: takes up a block handed over (the one it replaces retires) and frees the retired blocks
// that nothing plays from any more.
void RefreshPreload() {
    SPreloadRecord* handed = g_handedOverPreload.exchange(nullptr, std::memory_order_acq_rel);
    if (handed != nullptr) {
        // The old block goes to the front of the retired list even if nothing uses it; the loop
        // below then frees it in the same call.
        if (g_currentPreload != nullptr) {
            g_currentPreload->nextRetired = g_retiredPreloads;
            g_retiredPreloads = g_currentPreload;
        }
        g_currentPreload = handed != &g_noPreload ? handed : nullptr;
    }
    // Walks with a pointer to the link itself, so removing the first record needs no special case.
    SPreloadRecord** link = &g_retiredPreloads;
    while (*link != nullptr) {
        SPreloadRecord* record = *link;
        if (IsPreloadInUse(record)) {
            link = &record->nextRetired;
            continue;
        }
        *link = record->nextRetired;
        FreePreload(record);
    }
}

// In 64 bits: a size near 4 GiB must not wrap to a small buffer.
std::uint64_t RoundUp(std::uint32_t bytes) {
    // Sizes 1 and 2048 both become 2048, 2049 becomes 4096, and 0 stays 0.
    return (std::uint64_t{bytes} + kBufferRound - 1) & ~std::uint64_t{kBufferRound - 1};
}

// Allocate takes a signed 32-bit size, so this is the largest request that stays positive.
constexpr std::uint64_t kLargestBlock = 0x7FFFFFFF;

// Writes the low byte first on any host: 28 becomes 1C 00 00 00.
void StoreWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A stream set over size bytes at data, with one reference; null without data or a device.
zuno::CSoundStreamset* CreateMemoryStreamset(const void* data, std::uint32_t size) {
    // Only the 28-byte header is built here; the voice bytes are passed by pointer and not copied
    // into the image. The memory at data therefore has to outlive the set and each voice playing
    // from it.
    zuno::CSoundDevice* device = zuno::CSoundDevice::GetDevice();
    if (data == nullptr || size == 0 || device == nullptr) return nullptr;
    std::uint8_t image[kVoiceSetBytes] = {};
    std::memcpy(image + zuno::kStreamsetTagOffset, zuno::kStreamsetTag, 4);
    std::memcpy(image + zuno::kStreamsetVersionOffset, zuno::kStreamsetVersion, 4);
    StoreWord(image + zuno::kStreamsetTotalSizeOffset, kVoiceSetBytes);
    StoreWord(image + zuno::kStreamsetHeaderSizeOffset, kVoiceSetBytes);
    StoreWord(image + zuno::kStreamsetStreamCountOffset, 1);
    StoreWord(image + zuno::kStreamsetStartsOffset, 0);
    zuno::CByteArrayInputStream stream;
    stream.SetData(image, kVoiceSetBytes);
    return device->CreateStreamset(&stream, nullptr, data, size);
}

// A player without an index finds no voice and gets a zero entry. The archive's size is asked for
// on each lookup, to bound the entry.
bool FindVoice(const CVoiceChannelLoader::SSource& source, std::int32_t id, SVoiceFileEntry* entry) {
    if (source.index == nullptr) {
        *entry = {};
        return false;
    }
    return GetVoiceFileEntry(std::span<const std::uint8_t>(source.index, source.indexBytes), id,
                             source.reads->GetFileSize(SVoiceIndexLayout::kArchiveFileId), entry);
}

}  // namespace

// ---- the channel loader -----------------------------------------------------------------------------------

int CVoiceChannelLoader::Request(std::int32_t id) {
    // The latest request wins. While voice 5 loads, requests for 6 and then 7 leave 7 as the next
    // voice. The flag tells Step to drop its present work; StopChannel sets the same flag without
    // a next voice, to cancel.
    requestFlag = 1;
    if (state == kIdle) {
        voiceId = id;
        nextVoiceId = kNoVoice;
    } else {
        nextVoiceId = id;
    }
    return 1;
}

void CVoiceChannelLoader::Step(const SSource& source) {
    // Repeats as long as the state changes, so one call can pass through several states that have
    // nothing to wait for, such as clean-up followed by the next voice's lookup. It ends at the
    // first state that stays put.
    for (;;) {
        const std::int32_t before = state;
        switch (state) {
            case kIdle:
                if (requestFlag != 0) {
                    requestFlag = 0;
                    state = kWaiting;
                }
                break;
            case kWaiting:
                StepWaiting(source);
                break;
            case kReading:
                StepReading(source);
                break;
            case kLoaded:
                // A request is looked at before the hold, so even a paused loader throws away
                // bytes nobody wants any more. Otherwise a hold keeps the voice here without a
                // stream set, and it cannot become ready.
                if (requestFlag != 0) {
                    requestFlag = 0;
                    state = kCleanUp;
                } else if (hold == 0) {
                    streamSet = CreateMemoryStreamset(buffer, size);
                    // A voice the library cannot take is given up rather than left loaded for ever.
                    state = streamSet != nullptr ? kReady : kCleanUp;
                }
                break;
            case kReady:
                if (requestFlag != 0) {
                    requestFlag = 0;
                    state = kCleanUp;
                }
                break;
            case kCleanUp:
                // The library holds the set while a voice still plays from the buffer: the buffer waits.
                if (streamSet != nullptr && buffer != nullptr && streamSet->GetRefCount() > 1) return;
                // Gives up the loader's reference. A set taken from the preload block has no
                // buffer here, and the block keeps its own reference, so the voice can be played
                // again.
                if (streamSet != nullptr) streamSet->Release();
                streamSet = nullptr;
                FreeBuffer();
                // Leads to idle, or straight to waiting when another voice has been requested.
                Abandon();
                break;
            default:
                state = kIdle;
                break;
        }
        if (state == before) return;
    }
}

void CVoiceChannelLoader::StepWaiting(const SSource& source) {
    // Reads of the background reader's jobs would retire this one's batch.
    if (source.reads->IsBackgroundBusy()) return;
    bool failed = false;
    // The queue's earlier batch has to be retired before this loader queues its own read. It does
    // not block; the loader tries again at the next Step.
    if (!source.reads->CollectReads(&failed, false)) return;
    if (failed && requestFlag != 0) {
        requestFlag = 0;
        Abandon();
        return;
    }
    SVoiceFileEntry entry;
    // An unknown id and an empty voice end the same way: the loader moves to the next voice or
    // goes idle.
    if (!FindVoice(source, voiceId, &entry) || entry.size == 0) {
        Abandon();
        return;
    }
    fileOffset = entry.offset;
    size = entry.size;
    const std::uint64_t rounded = RoundUp(size);
    // A size beyond the limit becomes 0, which the loop below skips for each pool, so it ends like
    // a failed allocation.
    const std::int32_t bytes = rounded <= kLargestBlock ? static_cast<std::int32_t>(rounded) : 0;
    // Tried in order; the first pool that delivers is used.
    zuno::IMemoryAllocator* const pools[] = {GetPool(kSoundPool), GetPool(kSecondPool),
                                             source.reads->GetDefaultAllocator()};
    for (zuno::IMemoryAllocator* pool : pools) {
        if (buffer != nullptr || pool == nullptr || bytes <= 0) continue;
        buffer = pool->Allocate(bytes, &kGameAllocInfo);
        // Remembered because FreeBuffer has to return the memory to the pool it came from.
        if (buffer != nullptr) bufferAllocator = pool;
    }
    if (buffer == nullptr) {
        // Clean-up finds no set and no buffer here, so it goes on to Abandon and any next voice.
        state = kCleanUp;
        return;
    }
    // The voice's exact bytes: its buffer's rounding could reach past the archive's end.
    if (!source.reads->QueueRead(SVoiceIndexLayout::kArchiveFileId, buffer, fileOffset, size,
                                 source.reads->IsCompressed(SVoiceIndexLayout::kArchiveFileId))) {
        // A full queue dropped it: the buffer was never read, so it must not play.
        FreeBuffer();
        Abandon();
        return;
    }
    source.reads->StartReads();
    state = kReading;
}

// A new request is not acted on here, because the running read still writes into the buffer. The
// read is collected first, and the loaded state then discards the bytes.
void CVoiceChannelLoader::StepReading(const SSource& source) {
    bool failed = false;
    if (!source.reads->CollectReads(&failed, false)) return;
    if (failed) {
        FreeBuffer();
        Abandon();
        return;
    }
    state = kLoaded;
}

// Ends the present voice and promotes the next one if there is one. It frees nothing itself, so
// callers that hold a buffer or a set let go of it first.
void CVoiceChannelLoader::Abandon() {
    if (nextVoiceId == kNoVoice) {
        voiceId = kNoVoice;
        state = kIdle;
        return;
    }
    voiceId = nextVoiceId;
    nextVoiceId = kNoVoice;
    state = kWaiting;
}

// Whenever buffer is set, bufferAllocator is the pool it came from; both are cleared together.
void CVoiceChannelLoader::FreeBuffer() {
    if (buffer != nullptr) bufferAllocator->Free(buffer);
    buffer = nullptr;
    bufferAllocator = nullptr;
}

// Lets a channel skip lookup and read: the loader goes straight to ready with a set over the
// block's bytes. Runs on the main thread, since it takes up a handed-over block first.
zuno::CSoundStreamset* CVoiceChannelLoader::TakePreloaded(std::int32_t id) {
    RefreshPreload();
    SPreloadRecord* record = g_currentPreload;
    if (record == nullptr) return nullptr;
    const SVoicePreload& preload = record->preload;
    for (std::int32_t i = 0; i < preload.count; ++i) {
        const SVoicePreloadEntry& entry = preload.entries[i];
        // Size 0 marks a voice whose read failed or that was not found, so its bytes must not be
        // played.
        if (entry.voiceId != id || entry.size == 0) continue;
        zuno::CSoundStreamset*& set = record->sets[i];
        if (set == nullptr) {
            // Offsets count from the start of the block, where the entry table lies, and not from
            // the first voice.
            set = CreateMemoryStreamset(reinterpret_cast<const std::uint8_t*>(preload.entries) + entry.offset,
                                        entry.size);
        }
        if (set == nullptr) continue;
        // The block keeps the reference the set was created with, and this one is the loader's.
        // The count of 2 is what makes IsPreloadInUse hold back a retired block.
        set->AddRef();
        if (streamSet != nullptr) streamSet->Release();
        streamSet = set;
        state = kReady;
        return set;
    }
    return nullptr;
}

// Unlike the clean-up state, this does not wait for other holders of the set, so nothing may still
// be playing from the buffer.
void CVoiceChannelLoader::Release() {
    if (streamSet != nullptr) streamSet->Release();
    streamSet = nullptr;
    FreeBuffer();
    state = kIdle;
    requestFlag = 0;
    voiceId = nextVoiceId = kNoVoice;
    hold = 0;
}

// ---- the player
// ---------------------------------------------------------------------------------------------

int CVoiceStreamPlayer::Init() {
    allocator = GetPool(kSoundPool);
    zuno::CSoundDevice* device = zuno::CSoundDevice::GetDevice();
    streamPlayer = device != nullptr ? device->CreateInMemoryStreamPlayer() : nullptr;
    if (streamPlayer == nullptr || allocator == nullptr) return 0;
    ResetChannels();
    // Both start equal, so the first Update sees no volume change.
    masterVolume = previousMasterVolume = 1.0f;
    voiceIndex = static_cast<std::uint8_t*>(
        LoadFileById(SVoiceIndexLayout::kIndexFileId, allocator, &voiceIndexBytes));
    // Earlier steps are not undone on failure; Shutdown copes with a player that is only partly
    // set up.
    if (voiceIndex == nullptr) return 0;
    // The leading :: selects the free function that reads the index.
    voiceCount = ::GetVoiceCount(std::span<const std::uint8_t>(voiceIndex, voiceIndexBytes));
    voiceTableA = static_cast<std::uint8_t*>(LoadFileById(kVoiceTableAFile, allocator));
    // The second table is loaded only when the first one was, and neither is needed for Init to
    // succeed.
    if (voiceTableA != nullptr)
        voiceTableB = static_cast<std::uint8_t*>(LoadFileById(kVoiceTableBFile, allocator));
    return 1;
}

void CVoiceStreamPlayer::Shutdown() {
    // The library lets go of the voices' bytes before the loaders free them.
    if (streamPlayer != nullptr) streamPlayer->Release();
    streamPlayer = nullptr;
    for (SChannel& channel : channels) channel.loader.Release();
    // Nothing plays any more: every block goes now.
    ReleaseVoicePreload();
    // Takes up the empty hand-over just made, which retires the current block and frees those no
    // one holds.
    RefreshPreload();
    // What is left still has counted references, but with the stream player released the blocks
    // are freed regardless.
    while (g_retiredPreloads != nullptr) {
        SPreloadRecord* record = g_retiredPreloads;
        g_retiredPreloads = record->nextRetired;
        FreePreload(record);
    }
    for (std::uint8_t** image : {&voiceIndex, &voiceTableA, &voiceTableB}) {
        if (*image != nullptr) allocator->Free(*image);
        *image = nullptr;
    }
    voiceIndexBytes = 0;
    voiceCount = 0;
    ResetChannels();
}

// Overwrites the loaders without freeing what they hold, so a loader in use must be released
// first, as Shutdown does. Each channel gets its index back and one mask bit: channel 3 has mask
// 8.
void CVoiceStreamPlayer::ResetChannels() {
    for (std::int32_t i = 0; i < kChannelCount; ++i) {
        SChannel& channel = channels[i];
        channel = SChannel{};
        channel.index = i;
        channel.mask = 1u << i;
    }
}

CVoiceChannelLoader::SSource CVoiceStreamPlayer::Source() const {
    return {&GetReadQueue(), voiceIndex, voiceIndexBytes};
}

IVoiceReadQueue& CVoiceStreamPlayer::GetReadQueue() const {
    return reads != nullptr ? *reads : GameReads();
}

void CVoiceStreamPlayer::SetReadQueue(IVoiceReadQueue* queue) {
    // The pointer is borrowed: the queue must outlive its use here, and null goes back to the
    // game's own queue.
    reads = queue;
}

bool CVoiceStreamPlayer::GetVoiceFileEntry(std::int32_t id, std::uint32_t* offset,
                                           std::uint32_t* size) const {
    SVoiceFileEntry entry;
    const bool found = FindVoice(Source(), id, &entry);
    *offset = entry.offset;
    *size = entry.size;
    return found;
}

std::int32_t CVoiceStreamPlayer::ReserveChannel(std::int32_t id, std::int32_t preferred) {
    // Only the upper bound is checked here; Play has already turned negative ids away.
    if (id >= static_cast<std::int32_t>(SVoiceIndexLayout::kMaxVoices)) return kNoChannel;
    SChannel* free = nullptr;
    for (SChannel& channel : channels) {
        // A channel prepared for this voice beats both the preferred and the free one. Lifting its
        // hold lets Update start the voice once it is loaded.
        if (channel.hold != 0 && (channel.requestedId == id || channel.currentId == id)) {
            channel.hold = 0;
            channel.loader.hold = 0;
            return channel.index;
        }
        if (free == nullptr && channel.hold == 0 && channel.loader.state == CVoiceChannelLoader::kIdle)
            free = &channel;
    }
    // The first free channel is the default, and the preferred one replaces it when its loader is
    // idle. A preferred channel that is busy is passed over without an error.
    SChannel* taken = free;
    if (preferred >= 0 && preferred < kChannelCount &&
        channels[preferred].loader.state == CVoiceChannelLoader::kIdle)
        taken = &channels[preferred];
    if (taken == nullptr) return kNoChannel;
    taken->requestedId = id;
    taken->positional = 0;
    for (float& p : taken->position) p = 0.0f;
    taken->loader.hold = 0;
    return taken->index;
}

std::int32_t CVoiceStreamPlayer::PrepareChannel(std::int32_t id) {
    if (id >= static_cast<std::int32_t>(SVoiceIndexLayout::kMaxVoices)) return kNoChannel;
    // A voice already on a channel, loading or playing, is not prepared a second time.
    for (const SChannel& channel : channels) {
        if (channel.currentId == id || channel.requestedId == id) return kNoChannel;
    }
    for (SChannel& channel : channels) {
        if (channel.playState != kPlayIdle) continue;
        channel.requestedId = id;
        channel.positional = 0;
        for (float& p : channel.position) p = 0.0f;
        // Holds back the start but not the load: Update fetches the voice and leaves it ready
        // until ReserveChannel clears the hold. The loader's own hold is a separate flag, set by
        // PauseAll.
        channel.hold = 1;
        return channel.index;
    }
    return kNoChannel;
}

void CVoiceStreamPlayer::Play(std::int32_t id) {
    if (id < 0) return;
    const std::int32_t index = ReserveChannel(id, -1);
    if (index == kNoChannel) return;
    SChannel& channel = channels[index];
    // On a prepared channel Update may already have passed the request to the loader, and then
    // there is nothing left to request.
    if (channel.requestedId != kNoVoice) {
        channel.loader.Request(channel.requestedId);
        channel.currentId = channel.requestedId;
        channel.requestedId = kNoVoice;
    }
    // A preloaded voice needs no read, so it starts within this call and not at a later Update.
    if (channel.loader.TakePreloaded(id) != nullptr && channel.hold == 0) {
        channel.playState = kPlayStarting;
        StartVoice(channel);
    }
}

void CVoiceStreamPlayer::StartVoice(SChannel& channel) {
    zuno::CSoundStreamset* set = channel.loader.streamSet;
    if (set == nullptr || streamPlayer == nullptr) return;
    // With a master volume of 0.5 the voice starts at 0.42.
    const float volume = masterVolume * kVoiceLevel;
    if (channel.positional != 0) {
        InMemoryPlayParams3D params{};
        params.playFlags = kPlayFlags;
        params.volume = volume;
        params.sendLevel = kSendLevel;
        params.route = kPositionedRoute;
        params.position = {channel.position[0], channel.position[1], channel.position[2],
                           channel.position[3]};
        params.minDistance = kMinDistance;
        params.maxDistance = kMaxDistance;
        // The handle is kept because Update needs it to send a changed volume to the running
        // voice.
        channel.streamHandle =
            streamPlayer->StartPositioned(static_cast<std::uint32_t>(channel.index), set, &params);
    } else {
        InMemoryPlayParams params{};
        params.playFlags = kPlayFlags;
        params.volume = volume;
        params.sendLevel = kSendLevel;
        params.route = kPlainRoute;
        channel.streamHandle = streamPlayer->Start(static_cast<std::uint32_t>(channel.index), set, &params);
    }
}

void CVoiceStreamPlayer::Update() {
    // Done on each update, so retired blocks are freed even when no further voice is played.
    RefreshPreload();
    const bool changed = masterVolume != previousMasterVolume;
    const CVoiceChannelLoader::SSource source = Source();
    for (SChannel& channel : channels) {
        // The loader steps before the play state is examined, so a voice that becomes ready now
        // can start in the same update.
        channel.loader.Step(source);
        const std::uint32_t status = channel.status.status;
        switch (channel.playState) {
            case kPlayIdle:
                if (channel.requestedId != kNoVoice) {
                    channel.loader.Request(channel.requestedId);
                    // The id moves from requested to current, which lets a further request be
                    // noted while this voice loads or plays.
                    channel.currentId = channel.requestedId;
                    channel.requestedId = kNoVoice;
                    channel.playState = kPlayLoading;
                }
                break;
            case kPlayLoading:
                // A ready voice whose channel is held stays in this state, loaded but silent,
                // until the hold is lifted.
                if (channel.loader.state == CVoiceChannelLoader::kReady && channel.hold == 0) {
                    channel.playState = kPlayStarting;
                    StartVoice(channel);
                } else if (channel.loader.state == CVoiceChannelLoader::kIdle &&
                           channel.loader.requestFlag == 0) {
                    // The loader gave the voice up (bad id, failed or dropped read): the channel is free
                    // again.
                    channel.playState = kPlayIdle;
                    channel.currentId = kNoVoice;
                }
                break;
            case kPlayStarting:
                if ((status & InMemoryStreamVoice::kPlaying) == 0) channel.playState = kPlaying;
                break;
            case kPlaying:
                // Both bits must be clear: a voice that is still active has not ended.
                if ((status & (InMemoryStreamVoice::kActive | InMemoryStreamVoice::kPlaying)) == 0)
                    channel.playState = kPlayFinished;
                break;
            case kPlayFinished:
                channel.playState = kPlayIdle;
                // Stopping a finished channel also flags its loader, which then gives up its set
                // and buffer in its next steps.
                StopChannel(channel.index);
                break;
            default:
                break;
        }
        if (changed && streamPlayer != nullptr)
            streamPlayer->GetPlayer()->SetVolume(channel.streamHandle, masterVolume);
    }
    // Updated after the loop, so each channel has been sent the new level.
    previousMasterVolume = masterVolume;
}

void CVoiceStreamPlayer::StopChannel(std::int32_t index) {
    if (index < 0 || index >= kChannelCount) return;
    SChannel& channel = channels[index];
    if (streamPlayer != nullptr) streamPlayer->StopChannels(channel.mask);
    // A busy loader cleans up in its next steps.
    channel.loader.requestFlag = channel.loader.state != CVoiceChannelLoader::kIdle ? 1 : 0;
    channel.playState = kPlayIdle;
    channel.currentId = kNoVoice;
    // Cleared at once, so IsPlaying no longer reports the channel before the next PollStatus.
    channel.status.status = 0;
    channel.hold = 0;
    // Also drops a request that Update has not yet passed to the loader.
    channel.requestedId = kNoVoice;
    channel.loader.hold = 0;
}

void CVoiceStreamPlayer::StopAll() {
    for (std::int32_t i = 0; i < kChannelCount; ++i) StopChannel(i);
}

void CVoiceStreamPlayer::PauseAll() {
    for (SChannel& channel : channels) {
        if (streamPlayer != nullptr) streamPlayer->GetPlayer()->SetPaused(channel.mask, true);
        // Reads under way still finish, but a voice loaded during the pause waits without a stream
        // set and so is not started by Update.
        channel.loader.hold = 1;
    }
}

void CVoiceStreamPlayer::ResumeAll() {
    for (SChannel& channel : channels) {
        if (streamPlayer != nullptr) streamPlayer->GetPlayer()->SetPaused(channel.mask, false);
        channel.loader.hold = 0;
    }
}

// Reports the lowest channel in use, going by the status of the last PollStatus.
bool CVoiceStreamPlayer::IsPlaying(std::int32_t* channel) const {
    for (const SChannel& c : channels) {
        if ((c.status.status & (InMemoryStreamVoice::kActive | InMemoryStreamVoice::kPlaying)) != 0) {
            if (channel != nullptr) *channel = c.index;
            return true;
        }
    }
    if (channel != nullptr) *channel = kNoChannel;
    return false;
}

bool CVoiceStreamPlayer::IsAnyChannelLoading() const {
    for (const SChannel& channel : channels) {
        // A loaded voice no longer counts, since its bytes are already in memory.
        if (channel.loader.state == CVoiceChannelLoader::kWaiting ||
            channel.loader.state == CVoiceChannelLoader::kReading)
            return true;
    }
    return false;
}

void CVoiceStreamPlayer::PollStatus() {
    for (SChannel& channel : channels) {
        // Without a player, or when the query fails, the status becomes zero, which Update takes
        // as a voice that has ended.
        if (streamPlayer == nullptr ||
            streamPlayer->GetChannelStatus(static_cast<std::uint32_t>(channel.index), &channel.status) != 0)
            channel.status = {};
    }
}

// ---- the preload block
// ----------------------------------------------------------------------------------------

int PreloadVoiceFiles(const std::int32_t* ids, std::int32_t n, zuno::IMemoryAllocator* allocator) {
    // Builds one block, the entry table followed by the voices' bytes, and waits for each read, so
    // the calling thread is blocked until all are done. An empty list drops the present block and
    // counts as success.
    if (ids == nullptr || n <= 0) {
        HandOverPreload(&g_noPreload);
        return 1;
    }
    const CVoiceStreamPlayer& player = CSoundSystem::GetVoiceStreamPlayer();
    IVoiceReadQueue& reads = player.GetReadQueue();
    if (allocator == nullptr) allocator = reads.GetDefaultAllocator();
    if (allocator == nullptr) {
        HandOverPreload(&g_noPreload);
        return 0;
    }

    std::uint64_t total = std::uint64_t{sizeof(SVoicePreloadEntry)} * static_cast<std::uint64_t>(n);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        player.GetVoiceFileEntry(ids[i], &offset, &size);
        // This pass only measures. The voices are laid out below by their exact sizes, so the
        // rounding is spare room: sizes 3000 and 100 reserve 4096 + 2048 bytes, while the second
        // voice starts 3000 bytes after the first.
        total += RoundUp(size);
    }
    // One allocation holds the record and, right behind it, one stream set pointer for each voice.
    const std::uint64_t recordBytes =
        sizeof(SPreloadRecord) + sizeof(zuno::CSoundStreamset*) * static_cast<std::uint64_t>(n);
    // A total that Allocate could not take as a positive size is handled like a failed allocation.
    void* block = total <= kLargestBlock
                      ? allocator->Allocate(static_cast<std::int32_t>(total), &kGameAllocInfo)
                      : nullptr;
    void* recordMemory = block != nullptr && recordBytes <= kLargestBlock
                             ? allocator->Allocate(static_cast<std::int32_t>(recordBytes), &kGameAllocInfo)
                             : nullptr;
    if (recordMemory == nullptr) {
        if (block != nullptr) allocator->Free(block);
        // A failure also replaces the old block with none, so plays do not go on using voices from
        // the previous request.
        HandOverPreload(&g_noPreload);
        return 0;
    }
    auto* entries = static_cast<SVoicePreloadEntry*>(block);
    // Constructed in place in allocator memory, which is why FreePreload calls the destructor
    // itself.
    auto* record = new (recordMemory) SPreloadRecord;
    record->preload = {n, entries, allocator};
    record->sets = reinterpret_cast<zuno::CSoundStreamset**>(record + 1);
    std::fill_n(record->sets, n, nullptr);

    const bool compressed = reads.IsCompressed(SVoiceIndexLayout::kArchiveFileId);
    int result = 1;
    // The first voice lies right after the entry table. The offsets fit 32 bits, because the total
    // was held to the block limit above.
    std::uint32_t running =
        static_cast<std::uint32_t>(sizeof(SVoicePreloadEntry)) * static_cast<std::uint32_t>(n);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        const bool found = player.GetVoiceFileEntry(ids[i], &offset, &size);
        // Size starts at 0 and is filled in after a successful read, so TakePreloaded passes over
        // a voice that did not arrive.
        entries[i] = {ids[i], running, 0, 0};
        if (found && size != 0) {
            // Retires whatever batch came before, so the failure reported below belongs to this
            // voice's read alone.
            reads.CollectReads(nullptr, true);
            // Starts as true, so a read the queue refuses counts as failed.
            bool failed = true;
            if (reads.QueueRead(SVoiceIndexLayout::kArchiveFileId,
                                static_cast<std::uint8_t*>(block) + running, offset, size, compressed)) {
                reads.StartReads();
                reads.CollectReads(&failed, true);
            }
            if (failed) {
                // One failed voice lowers the result but does not stop the rest, and the block is
                // still handed over with the voices that loaded.
                result = 0;
            } else {
                entries[i].size = size;
            }
        }
        running += size;
    }
    // A voice may be playing from the current block on the main thread: it takes the new one up there.
    HandOverPreload(record);
    return result;
}

void ReleaseVoicePreload() {
    // Frees nothing that may be playing: the main thread retires the current block when it next
    // looks.
    HandOverPreload(&g_noPreload);
}

// For the main thread. The reference points into the current block, so it should not be kept
// across a later call that may take up a new one.
const SVoicePreload& GetVoicePreload() {
    RefreshPreload();
    return g_currentPreload != nullptr ? g_currentPreload->preload : kEmptyPreload;
}
