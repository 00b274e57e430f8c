// The two files of a sound-effect bank as kept in memory: the cue-bank header and the wave data, each a
// payload behind its object in one allocation. Holders count their uses; the last drop destroys it.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class IMemoryAllocator;

class CSoundBankHeaderData : public CCountedResource {
public:
    void Destroy() override;

    const std::uint8_t* GetPayload() const { return payload; }
    std::uint32_t GetPayloadSize() const { return payloadSize; }

private:
    friend class CSoundDevice;
    CSoundBankHeaderData(IMemoryAllocator* allocator, std::uint8_t* payload, std::uint32_t payloadSize)
        : allocator(allocator), payload(payload), payloadSize(payloadSize) {}
    ~CSoundBankHeaderData() override = default;

    IMemoryAllocator* allocator;
    std::uint8_t* payload;
    std::uint32_t payloadSize;
};

// The payload sits 16-byte aligned, in room rounded up to 4 bytes.
class CSoundBankData : public CCountedResource {
public:
    void Destroy() override;

    const std::uint8_t* GetPayload() const { return payload; }
    std::uint32_t GetPayloadSize() const { return payloadSize; }

private:
    friend class CSoundDevice;
    CSoundBankData(IMemoryAllocator* allocator, std::uint8_t* payload, std::uint32_t payloadSize)
        : allocator(allocator), payload(payload), payloadSize(payloadSize) {}
    ~CSoundBankData() override = default;

    IMemoryAllocator* allocator;
    std::uint8_t* payload;
    std::uint32_t payloadSize;
};

}  // namespace zuno
