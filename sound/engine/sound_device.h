// The engine's sound device: the process's one owner of the sound library's device core, and the creator
// of the engine's sound objects.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"

class CPavoDeviceCore;
struct SePlayerParams;

namespace zuno {

class IInputStream;
class CSoundBankHeaderData;
class CSoundBankData;
class CSoundEffectManager;

struct SoundDeviceDesc {
    CPavoDeviceCore* deviceCore;  // null to create one in the device's own allocation
    std::uint32_t flags;
    std::uint32_t deviceIndex;
    std::uint32_t outputChannels;
    std::uint8_t extraSubmixCount;
    class CSoundDevice* existing;  // a device to adopt, or null
};

struct StreamOpenParams {
    std::uint32_t reserved;
    std::uint32_t workBufferBytes;
    void* workBuffer;
    std::uint8_t route;
};

struct InMemoryPlayerParams {
    std::uint32_t reserved;
    std::uint32_t voiceCount;
    std::uint32_t workBytes;
    std::uint32_t reserved2;
    std::uint8_t route;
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

    // A sound-effect player registered with the device core, in one allocation from the device's
    // allocator; null when the player refuses the counts or the core has no room for another.
    CSoundEffectManager* CreateSoundEffectManager(const SePlayerParams& params);

    // Null unless the stream holds the full head with the tag and version; null on a short payload.
    CSoundBankHeaderData* CreateBankHeader(IInputStream* stream, IMemoryAllocator* allocator);
    CSoundBankData* CreateBankData(IInputStream* stream, IMemoryAllocator* allocator);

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
    StreamOpenParams streamDefaults{0, 0x80000, nullptr, 1};
    InMemoryPlayerParams inMemoryDefaults{0, 4, 0, 0, 1};
};

}  // namespace zuno
