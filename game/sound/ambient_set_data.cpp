/*
 * Turns a stage's ambient sound file into one allocated block holding both the object and its
 * payload, and builds zones over it. Loading checks the head, then the sizes, then the payload,
 * and constructs the object only when all have passed. The allocator chosen at the start is kept
 * in each object, since Destroy must free the block through the same one.
 */
#include "game/sound/ambient_set_data.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"
#include "game/sound/ambient/ambient_sound_zone.h"
#include "game/sound/ambient_set_format.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kAmbientAllocInfo = {15, 0};
constexpr std::uint32_t kPayloadAlignment = 64;

// Still null when there is no engine system to ask, so callers check the result.
zuno::IMemoryAllocator* OrEngineAllocator(zuno::IMemoryAllocator* allocator) {
    if (allocator != nullptr) return allocator;
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

// The length check comes first because the others read the first 16 bytes. A version word of
// 0x00040001 passes, as only its upper half counts.
bool PayloadIsSound(const std::uint8_t* payload, std::uint32_t size) {
    if (size < SAmbientPayloadLayout::kHeaderBytes) return false;
    return std::memcmp(payload + SAmbientPayloadLayout::kMagicOffset, SAmbientPayloadLayout::kMagic, 4) ==
               0 &&
           zuno::LoadU32(payload + SAmbientPayloadLayout::kVersionWord) >> 16 ==
               SAmbientPayloadLayout::kVersion &&
           zuno::LoadU32(payload + SAmbientPayloadLayout::kSize) <= size &&
           zuno::LoadU32(payload + SAmbientPayloadLayout::kZeroWord) == 0;
}

}  // namespace

void CAmbientSetData::Destroy() {
    // The payload lies in the same block, so this one Free releases both.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CAmbientSetData();
    owner->Free(this);
}

CAmbientSetData* LoadAmbientSetData(zuno::IInputStream* stream, zuno::IMemoryAllocator* allocator) {
    allocator = OrEngineAllocator(allocator);
    if (stream == nullptr || allocator == nullptr) return nullptr;
    std::uint8_t head[SAmbientSetHeadLayout::kBytes];
    if (stream->Read(head, 0, sizeof(head)) != sizeof(head)) return nullptr;
    if (std::memcmp(head + SAmbientSetHeadLayout::kMagicOffset, SAmbientSetHeadLayout::kMagic, 4) != 0 ||
        std::memcmp(head + SAmbientSetHeadLayout::kVersionOffset, SAmbientSetHeadLayout::kVersion, 4) != 0)
        return nullptr;
    const std::uint32_t total = zuno::LoadU32(head + SAmbientSetHeadLayout::kTotalSize);
    // The total counts the head: 64 would leave an empty payload, and less would wrap the
    // subtraction below.
    if (total <= SAmbientSetHeadLayout::kBytes) return nullptr;
    const std::uint32_t payloadSize = total - SAmbientSetHeadLayout::kBytes;
    // A declared size beyond what the stream still holds is refused before anything is sized by it.
    const std::uint64_t remaining = stream->GetRemaining();
    if (remaining != zuno::IInputStream::kUnknownRemaining && payloadSize > remaining) return nullptr;
    // Summed in 64 bits so that a huge payloadSize cannot wrap, then held to what the allocator's
    // signed 32-bit size can carry. The spare 64 bytes cover the rounding below, which moves the
    // payload by at most 63.
    const std::uint64_t blockSize = std::uint64_t{sizeof(CAmbientSetData)} + kPayloadAlignment + payloadSize;
    if (blockSize > 0x7FFFFFFF) return nullptr;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateAligned(static_cast<std::int32_t>(blockSize), 16, &kAmbientAllocInfo));
    if (block == nullptr) return nullptr;
    // Rounds up to the next multiple of 64: an end of members at 0x1028 gives a payload at 0x1040.
    const auto afterMembers = reinterpret_cast<std::uintptr_t>(block) + sizeof(CAmbientSetData);
    auto* payload = reinterpret_cast<std::uint8_t*>((afterMembers + kPayloadAlignment - 1) &
                                                    ~std::uintptr_t{kPayloadAlignment - 1});
    // No object exists yet at this point, so a failure frees the raw block without a destructor.
    if (stream->Read(payload, 0, payloadSize) != payloadSize || !PayloadIsSound(payload, payloadSize)) {
        allocator->Free(block);
        return nullptr;
    }
    return new (block) CAmbientSetData(allocator, payload, payloadSize);
}

CAmbientSoundZone* CreateAmbientSoundZone(zuno::CSoundDevice* device, zuno::CSoundEffectManager* effects,
                                          CAmbientSetData* data, zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateAmbientSoundZone");
    allocator = OrEngineAllocator(allocator);
    if (device == nullptr || effects == nullptr || data == nullptr || allocator == nullptr) return nullptr;
    void* block =
        allocator->Allocate(static_cast<std::int32_t>(sizeof(CAmbientSoundZone)), &kAmbientAllocInfo);
    if (block == nullptr) return nullptr;
    return new (block) CAmbientSoundZone(allocator, device, effects, data);
}
