/*
 * Creates, shares and ends the process's sound device, and builds the sound objects that work with
 * its device core. Create hands out the registered device with one more reference or makes a new
 * one, all under the global lock. The manager and player creators size the engine object and its
 * library part, allocate both as one block, construct the object, then let the library build its
 * part in the same block. The bank and streamset loaders check a file's head before they allocate,
 * then read the rest behind their object. A step that fails undoes what was made and gives null.
 */
#include "sound/engine/sound_device.h"

#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_bank_file_format.h"
#include "sound/engine/sound_effect_manager.h"
#include "sound/engine/sound_in_memory_stream_player.h"
#include "sound/engine/sound_stream_player.h"
#include "sound/engine/sound_streamset.h"
#include "sound/engine/sound_streamset_format.h"
#include "sound/se/pavo_se_player.h"
#include "sound/stream/pavo_in_memory_stream_player.h"
#include "sound/stream/pavo_stream_player.h"

namespace zuno {

namespace {

// Guarded by the global lock.
CSoundDevice* processDevice = nullptr;

constexpr std::int32_t kObjectAlignment = 16;

// The step must not be 0, and value + step - 1 must fit in 32 bits. RoundUp(20, 16) is 35 / 16 *
// 16 = 32; a value that is already a multiple stays as it is.
constexpr std::uint32_t RoundUp(std::uint32_t value, std::uint32_t step) {
    return (value + step - 1) / step * step;
}

// The payload size of a bank file's head, or -1 when the head is short, mistagged or of another version.
std::int64_t ReadBankHead(IInputStream* stream, const char (&tag)[4]) {
    std::uint8_t head[kSoundBankHeadSize] = {};
    // A full read leaves the stream at the first payload byte, where the callers go on reading.
    if (stream == nullptr || stream->Read(head, 0, kSoundBankHeadSize) != kSoundBankHeadSize) return -1;
    if (std::memcmp(head + kSoundBankTagOffset, tag, 4) != 0) return -1;
    if (std::memcmp(head + kSoundBankVersionOffset, kSoundBankVersion, 4) != 0) return -1;
    const std::uint32_t total = LoadU32(head + kSoundBankTotalSizeOffset);
    // Without this test the subtraction below would wrap. A total of 12 is valid and means an
    // empty payload; 112 means 100 bytes.
    if (total < kSoundBankHeadSize) return -1;
    const std::uint32_t payload = total - kSoundBankHeadSize;
    // The allocator counts in signed 32-bit bytes; a declared size past what the stream holds is short
    // anyway.
    if (payload > 0x7FFF0000u || payload > stream->GetRemaining()) return -1;
    return payload;
}

}  // namespace

CSoundDevice* CSoundDevice::Create(const SoundDeviceDesc* desc, IMemoryAllocator* allocator) {
    // Held to the end, so two callers at once cannot both find no device and build one each.
    CGlobalLock lock;
    // An adopted device becomes the registered one; the other fields of desc and the allocator are
    // not looked at.
    if (desc != nullptr && desc->existing != nullptr) {
        processDevice = desc->existing;
        ++processDevice->refCount;
        return processDevice;
    }
    if (processDevice != nullptr) {
        ++processDevice->refCount;
        return processDevice;
    }
    // A null desc can therefore fetch a device that exists, with a reference, but never make one.
    if (desc == nullptr) return nullptr;
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        if (system != nullptr) allocator = system->GetAllocator();
    }
    if (allocator == nullptr || !allocator->IsThreadSafe()) return nullptr;

    const PavoDeviceParams params{desc->flags, desc->deviceIndex, desc->outputChannels, 0,
                                  desc->extraSubmixCount};
    const std::uint32_t objectBytes = RoundUp(sizeof(CSoundDevice), kObjectAlignment);
    // A supplied core needs no room here. Otherwise the core lies behind the device, at the next
    // 16-byte boundary of the same block.
    const std::uint32_t coreBytes =
        desc->deviceCore == nullptr ? kPavoDeviceCoreSize + CPavoDeviceCore::GetRequiredEffectMemory(&params)
                                    : 0;
    void* block = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(objectBytes + coreBytes),
                                                   kObjectAlignment, &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* device = new (block) CSoundDevice();
    device->allocator = allocator;
    if (desc->deviceCore == nullptr) {
        CPavoDeviceCore* core = nullptr;
        if (CPavoDeviceCore::Create(&core, &params, static_cast<std::uint8_t*>(block) + objectBytes,
                                    coreBytes) != 0) {
            // The device is not registered yet and ownsCore is still 0, so ending the object and
            // freeing the block undoes everything.
            device->~CSoundDevice();
            allocator->Free(block);
            return nullptr;
        }
        device->deviceCore = core;
        device->ownsCore = 1;
    } else {
        device->deviceCore = desc->deviceCore;
    }
    device->refCount = 1;
    // Registered last, so GetDevice can only see a finished device.
    processDevice = device;
    return device;
}

// Adds no reference: the pointer is good only while somebody else's reference keeps the device
// alive.
CSoundDevice* CSoundDevice::GetDevice() {
    CGlobalLock lock;
    return processDevice;
}

void CSoundDevice::Destroy() {
    // Only a core built in this block is ended here; a supplied one is left running. It must go
    // before the block is freed, since it lies inside it.
    if (ownsCore != 0) {
        deviceCore->Shutdown();
        deviceCore->~CPavoDeviceCore();
    }
    {
        CGlobalLock lock;
        // Another device may have been adopted in the meantime, and its registration must stay.
        if (processDevice == this) processDevice = nullptr;
    }
    // Copied out first, because the member is gone once the destructor has run.
    IMemoryAllocator* owner = allocator;
    this->~CSoundDevice();
    owner->Free(this);
}

int CSoundDevice::Update(std::uint32_t flags) {
    struct SJob {
        CPavoDeviceCore* core;
        std::uint32_t flags;
        int result;
    } job{deviceCore, flags, -1};
    // The job record can live on this stack because Run returns only after the function has. Run
    // must not be called from a job, so neither may Update. The lambda captures nothing, as Run
    // takes a plain function pointer, and gets its data through the argument.
    deviceCore->GetJobThread()->Run(
        [](void* argument) {
            auto* update = static_cast<SJob*>(argument);
            update->result = update->core->Update(update->flags);
        },
        &job);
    return job.result;
}

CSoundEffectManager* CSoundDevice::CreateSoundEffectManager(const SePlayerParams& params) {
    const std::uint32_t objectBytes = RoundUp(sizeof(CSoundEffectManager), kObjectAlignment);
    // The limit below is tested by subtraction, because adding objectBytes to a huge playerBytes
    // could wrap to a small sum and pass.
    const std::uint32_t playerBytes = CPavoSePlayer::GetRequiredMemory(&params);
    // Counts past the player's limits are refused by Create; a size past the allocator's signed range is
    // refused here.
    if (playerBytes > 0x7FFF0000u - objectBytes) return nullptr;
    void* block = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(objectBytes + playerBytes),
                                                   kObjectAlignment, &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* manager = new (block) CSoundEffectManager(this, allocator);
    void* playerMemory = static_cast<std::uint8_t*>(block) + objectBytes;
    if (CPavoSePlayer::Create(&manager->player, deviceCore, &params, playerMemory, playerBytes) != 0) {
        // The manager's own Destroy cannot serve here: it calls into the player, which was not
        // made.
        manager->~CSoundEffectManager();
        allocator->Free(block);
        return nullptr;
    }
    // The manager takes its bank and slot counts from this copy, for its range checks and for the
    // loops in Destroy.
    manager->params = params;
    return manager;
}

int CSoundDevice::UpdateStreamVoices(std::uint32_t mask) {
    // Keeps just the stream players' bits. Were the first bit 0x10 and the maximum 4, this would
    // be 0xFF & ~0xF = 0xF0.
    mask &= ((kPavoUpdateStreamPlayer0 << kPavoMaxStreamPlayers) - 1) & ~(kPavoUpdateStreamPlayer0 - 1);
    // An empty mask must not reach Update, where flags of 0 mean everything.
    return mask != 0 ? Update(mask) : 0;
}

CSoundStreamPlayer* CSoundDevice::CreateStreamPlayer() {
    const std::uint32_t bufferBytes = RoundUp(streamDefaults.workBufferSize, kObjectAlignment);
    const std::uint32_t wrapperBytes = RoundUp(sizeof(CSoundStreamPlayer), kObjectAlignment);
    const std::uint32_t playerBytes = CPavoStreamPlayer::GetRequiredMemory();
    // The work buffer comes first, then the wrapper, then the player. As the wrapper does not head
    // the allocation, it is also given the block's own address.
    void* block = allocator->AllocateAligned(
        static_cast<std::int32_t>(bufferBytes + wrapperBytes + playerBytes), kObjectAlignment, &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(block);
    auto* wrapper = new (bytes + bufferBytes) CSoundStreamPlayer(allocator, block);
    std::uint8_t* playerMemory = bytes + bufferBytes + wrapperBytes;
    // This allocation is not zeroed, unlike the other players'. Only the player's part is cleared;
    // the work buffer stays as it came.
    std::memset(playerMemory, 0, playerBytes);
    // A copy, so that the pointer into this one block does not end up in the defaults shared by
    // later players.
    StreamOpenParams params = streamDefaults;
    params.workBuffer = bufferBytes != 0 ? block : nullptr;
    if (CPavoStreamPlayer::Create(&wrapper->player, deviceCore, &params, playerMemory, playerBytes) != 0) {
        wrapper->Destroy();
        return nullptr;
    }
    return wrapper;
}

CSoundInMemoryStreamPlayer* CSoundDevice::CreateInMemoryStreamPlayer() {
    // Set before the size is asked for, so that sizing and creation go by the same voice count.
    inMemoryDefaults.voiceCount = CSoundInMemoryStreamPlayer::kChannelCount;
    const std::uint32_t wrapperBytes = RoundUp(sizeof(CSoundInMemoryStreamPlayer), kObjectAlignment);
    // The library's own size for the defaults, never a figure taken from 32-bit records.
    const std::uint32_t playerBytes = CPavoInMemoryStreamPlayer::GetRequiredMemory(&inMemoryDefaults);
    void* block = allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(wrapperBytes + playerBytes),
                                                   kObjectAlignment, &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* wrapper = new (block) CSoundInMemoryStreamPlayer(allocator);
    if (CPavoInMemoryStreamPlayer::Create(&wrapper->player, deviceCore, &inMemoryDefaults,
                                          static_cast<std::uint8_t*>(block) + wrapperBytes,
                                          playerBytes) != 0) {
        wrapper->Destroy();
        return nullptr;
    }
    return wrapper;
}

CSoundBankHeaderData* CSoundDevice::CreateBankHeader(IInputStream* stream, IMemoryAllocator* from) {
    const std::int64_t payloadSize = ReadBankHead(stream, kSoundBankHeaderTag);
    if (payloadSize < 0) return nullptr;
    // The bank remembers this allocator, and its Destroy gives the block back to it.
    IMemoryAllocator* owner = from != nullptr ? from : allocator;
    const auto size = static_cast<std::uint32_t>(payloadSize);
    void* block =
        owner->Allocate(static_cast<std::int32_t>(sizeof(CSoundBankHeaderData) + size), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* payload = static_cast<std::uint8_t*>(block) + sizeof(CSoundBankHeaderData);
    auto* bank = new (block) CSoundBankHeaderData(owner, payload, size);
    if (stream->Read(payload, 0, size) != size) {
        // A short payload is never handed out half filled; Destroy ends the object and frees the
        // payload with it.
        bank->Destroy();
        return nullptr;
    }
    return bank;
}

CSoundBankData* CSoundDevice::CreateBankData(IInputStream* stream, IMemoryAllocator* from) {
    const std::int64_t payloadSize = ReadBankHead(stream, kSoundBankDataTag);
    if (payloadSize < 0) return nullptr;
    IMemoryAllocator* owner = from != nullptr ? from : allocator;
    const auto size = static_cast<std::uint32_t>(payloadSize);
    const std::uint32_t objectBytes = RoundUp(sizeof(CSoundBankData), kObjectAlignment);
    // A payload of 10 bytes gets 12 bytes of room, while the bank still reports 10.
    void* block = owner->AllocateAligned(static_cast<std::int32_t>(objectBytes + RoundUp(size, 4)),
                                         kObjectAlignment, &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* payload = static_cast<std::uint8_t*>(block) + objectBytes;
    auto* bank = new (block) CSoundBankData(owner, payload, size);
    if (stream->Read(payload, 0, size) != size) {
        bank->Destroy();
        return nullptr;
    }
    return bank;
}

CSoundStreamset* CSoundDevice::CreateStreamset(IInputStream* stream, const char* name, const void* block,
                                               std::uint32_t blockSize) {
    std::uint8_t head[kStreamsetHeadSize] = {};
    if (stream == nullptr || stream->Read(head, 0, kStreamsetHeadSize) != kStreamsetHeadSize) return nullptr;
    if (std::memcmp(head + kStreamsetTagOffset, kStreamsetTag, 4) != 0 ||
        std::memcmp(head + kStreamsetVersionOffset, kStreamsetVersion, 4) != 0)
        return nullptr;
    if (!allocator->IsThreadSafe()) return nullptr;
    // With a name or a block the audio is opened from there, so only the header part of this
    // stream is kept; otherwise the whole set is.
    const bool elsewhere = name != nullptr || block != nullptr;
    const std::uint32_t kept =
        LoadU32(head + (elsewhere ? kStreamsetHeaderSizeOffset : kStreamsetTotalSizeOffset));
    // A kept size below the head would make the rest's size wrap; one that cannot be rounded to 4 in 32
    // bits, or that the stream is known not to hold, fails as a short read would, before any allocation.
    if (kept < kStreamsetHeadSize || kept > 0x7FFF0000u || kept - kStreamsetHeadSize > stream->GetRemaining())
        return nullptr;
    const std::uint32_t objectBytes = RoundUp(sizeof(CSoundStreamset), kObjectAlignment);
    void* memory = allocator->AllocateAligned(static_cast<std::int32_t>(objectBytes + RoundUp(kept, 4)),
                                              kObjectAlignment, &kAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* data = static_cast<std::uint8_t*>(memory) + objectBytes;
    auto* set = new (memory) CSoundStreamset(allocator, data, kept);
    // The head has already been taken from the stream, so it is copied into place and the rest is
    // read in behind it.
    std::memcpy(data, head, kStreamsetHeadSize);
    const std::uint32_t rest = kept - kStreamsetHeadSize;
    if (stream->Read(data + kStreamsetHeadSize, 0, rest) != rest) {
        set->Destroy();
        return nullptr;
    }
    // A name wins over a block when both are given. With neither, the file is opened on the copy
    // just read, which lives in the set's own allocation.
    CSoundStreamFile* file = set->GetFile();
    int opened;
    if (name != nullptr)
        opened = file->OpenA(name, nullptr);
    else if (block != nullptr)
        opened = file->OpenMemory(block, blockSize, nullptr);
    else
        opened = file->OpenMemory(data, kept, nullptr);
    if (opened != 0) {
        set->Destroy();
        return nullptr;
    }
    set->refCount = 1;
    return set;
}

}  // namespace zuno
