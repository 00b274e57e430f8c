#include "engine/scene/model_data.h"

#include <new>

#include "app/math/byte_reader.h"
#include "engine/core/memory_allocator.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kModelAllocInfo = {7, 0};
constexpr std::uint32_t kFirstVersion = 0x30303333;  // "3300"
constexpr std::uint32_t kLastVersion = 0x30303336;   // "6300"

}  // namespace

CModelData* CModelData::Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    CByteReader reader(bytes, size);
    const std::uint32_t magic = reader.ReadU32();
    const std::uint32_t version = reader.ReadU32();
    reader.Skip(4);
    const std::uint32_t firstChunk = reader.ReadU32();
    reader.Skip(4);
    const std::uint32_t chunks = reader.ReadU32();
    if (reader.HasError() || magic != kMagic || version < kFirstVersion || version > kLastVersion)
        return nullptr;
    if (firstChunk < kHeaderBytes || !reader.Skip(firstChunk - kHeaderBytes)) return nullptr;
    // Every chunk head and body must lie inside the part.
    for (std::uint32_t i = 0; i < chunks; ++i) {
        reader.Skip(8);
        const std::uint32_t chunkSize = reader.ReadU32();
        if (reader.HasError() || chunkSize < kChunkHeadBytes || !reader.Skip(chunkSize - kChunkHeadBytes)) {
            return nullptr;
        }
    }
    void* memory = allocator->Allocate(static_cast<std::int32_t>(sizeof(CModelData)), &kModelAllocInfo);
    if (memory == nullptr) return nullptr;
    CModelData* model = ::new (memory) CModelData(allocator);
    model->chunkCount = chunks;
    return model;
}

std::int32_t CModelData::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CModelData::Destroy() {
    IMemoryAllocator* owner = allocator;
    this->~CModelData();
    owner->Free(this);
}

CModelData* LoadModelDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    return CModelData::Create(bytes, size, allocator);
}

}  // namespace zuno
