// The engine's sound device: the process's one owner of the sound library's device core, and the creator
// of the engine's sound objects.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "sound/stream/pavo_stream_core.h"
#include "sound/stream/pavo_stream_slots.h"

class CPavoDeviceCore;
struct SePlayerParams;

namespace zuno {

class IInputStream;
class CSoundBankHeaderData;
class CSoundBankData;
class CSoundEffectManager;
class CSoundStreamset;
class CSoundStreamPlayer;
class CSoundInMemoryStreamPlayer;

struct SoundDeviceDesc {
    CPavoDeviceCore* deviceCore;  // null to create one in the device's own allocation
    std::uint32_t flags;
    std::uint32_t deviceIndex;
    std::uint32_t outputChannels;
    std::uint8_t extraSubmixCount;
    class CSoundDevice* existing;  // a device to adopt, or null
};

class CSoundDevice : public CSafeResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {15, 0};

    // Under the global lock: the adopted or current device with one more reference, else a new one from
    // allocator (the engine system's when null). Null for an allocator that is not thread-safe or a core
    // that fails to start.
    static CSoundDevice* Create(const SoundDeviceDesc* desc, IMemoryAllocator* allocator);
    // The process's device, null when none.
    static CSoundDevice* GetDevice();

    void Destroy() override;

    // The device core's per-frame commit (flags 0: everything) as a job on the device thread; its result.
    int Update(std::uint32_t flags);
    // Commits at once the stream players whose bits (0x100 << device index) the mask holds; 0 when it
    // names none.
    int UpdateStreamVoices(std::uint32_t mask);

    // A stream player with its own work buffer of the current stream-buffer size, use count 1; null, with
    // nothing left allocated, when the library player fails (a fifth one finds no registration slot).
    CSoundStreamPlayer* CreateStreamPlayer();
    // A four-voice in-memory stream player, use count 1; null, with nothing left allocated, on failure.
    CSoundInMemoryStreamPlayer* CreateInMemoryStreamPlayer();
    // The work-buffer bytes the next stream players get.
    void SetStreamBufferSize(std::uint32_t bytes) { streamDefaults.workBufferSize = bytes; }
    std::uint32_t GetStreamBufferSize() const { return streamDefaults.workBufferSize; }

    // A sound-effect player registered with the device core, in one allocation from the device's
    // allocator; null when the player refuses the counts or the core has no room for another.
    CSoundEffectManager* CreateSoundEffectManager(const SePlayerParams& params);

    // Null unless the stream holds the full head with the tag and version; null on a short payload.
    CSoundBankHeaderData* CreateBankHeader(IInputStream* stream, IMemoryAllocator* allocator);
    CSoundBankData* CreateBankData(IInputStream* stream, IMemoryAllocator* allocator);
    // A stream set from the stream's "_L1G" head with one reference. With a name the set's file opens
    // that name, with a block it reads the block; both keep the head's header size. Without either the
    // set keeps the total size and plays from that copy. Null, with nothing allocated, for a bad head, a
    // kept size below the head, an allocator that is not thread-safe, a short read or a failed open.
    CSoundStreamset* CreateStreamset(IInputStream* stream, const char* name, const void* block,
                                     std::uint32_t blockSize);

    CPavoDeviceCore* GetDeviceCore() const { return deviceCore; }
    IMemoryAllocator* GetAllocator() const { return allocator; }
    bool OwnsDeviceCore() const { return ownsCore != 0; }
    const StreamOpenParams& GetStreamDefaults() const { return streamDefaults; }
    const InMemoryPlayerParams& GetInMemoryDefaults() const { return inMemoryDefaults; }

private:
    CSoundDevice() = default;
    ~CSoundDevice() override = default;

    IMemoryAllocator* allocator = nullptr;
    CPavoDeviceCore* deviceCore = nullptr;
    std::uint8_t globalSlot = 0;
    std::uint8_t ownsCore = 0;
    // Each creator copies the stream defaults and points the copy at its own buffer, so that two creators
    // never cross buffers.
    StreamOpenParams streamDefaults{0, 0x80000, nullptr, 1};
    InMemoryPlayerParams inMemoryDefaults{0, 4, 0, 0, 1};
};

}  // namespace zuno
