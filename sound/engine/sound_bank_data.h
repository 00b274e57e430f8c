// The two files of a sound-effect bank as kept in memory: the cue-bank header and the wave data, each a
// payload behind its object in one allocation. Holders count their uses; the last drop destroys it.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class IMemoryAllocator;

// What both bank files keep: the payload and the allocator the one allocation goes back to.
class CSoundBankPayload : public CCountedResource {
public:
    void Destroy() override;

    const std::uint8_t* GetPayload() const { return payload; }
    std::uint32_t GetPayloadSize() const { return payloadSize; }

protected:
    CSoundBankPayload(IMemoryAllocator* allocator, std::uint8_t* payload, std::uint32_t payloadSize)
        : allocator(allocator), payload(payload), payloadSize(payloadSize) {}
    ~CSoundBankPayload() override = default;

private:
    IMemoryAllocator* allocator;
    std::uint8_t* payload;
    std::uint32_t payloadSize;
};

class CSoundBankHeaderData : public CSoundBankPayload {
private:
    friend class CSoundDevice;
    using CSoundBankPayload::CSoundBankPayload;
    ~CSoundBankHeaderData() override = default;
};

// The payload sits 16-byte aligned, in room rounded up to 4 bytes.
class CSoundBankData : public CSoundBankPayload {
private:
    friend class CSoundDevice;
    using CSoundBankPayload::CSoundBankPayload;
    ~CSoundBankData() override = default;
};

}  // namespace zuno
