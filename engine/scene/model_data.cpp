#include "engine/scene/model_data.h"

#include <new>

#include "app/math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_format.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kModelAllocInfo = {7, 0};
// A chunk's size word ends its head.
static_assert(SModelChunkLayout::kSize + 4 == SModelChunkLayout::kHeadBytes);

}  // namespace

CModelData* CModelData::Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    using Header = SModelHeaderLayout;
    using Chunk = SModelChunkLayout;
    CByteReader reader(bytes, size);
    if (!reader.Skip(Header::kBytes)) return nullptr;
    const auto* header = static_cast<const std::uint8_t*>(bytes);
    const std::uint32_t magic = LoadU32(header + Header::kMagic);
    const std::uint32_t version = LoadU32(header + Header::kVersion);
    const std::uint32_t firstChunk = LoadU32(header + Header::kFirstChunk);
    const std::uint32_t chunks = LoadU32(header + Header::kChunkCount);
    if (magic != kModelMagic || version < kModelFirstVersion || version > kModelLastVersion) return nullptr;
    if (firstChunk < Header::kBytes || !reader.Skip(firstChunk - Header::kBytes)) return nullptr;
    // Every chunk head and body must lie inside the part.
    for (std::uint32_t i = 0; i < chunks; ++i) {
        reader.Skip(Chunk::kSize);
        const std::uint32_t chunkSize = reader.ReadU32();
        if (reader.HasError() || chunkSize < Chunk::kHeadBytes ||
            !reader.Skip(chunkSize - Chunk::kHeadBytes)) {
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
