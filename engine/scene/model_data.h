// Model data as the resource pools create it from one part of a model file: the "_M1G" container
// (engine/scene/model_format.h) checked chunk by chunk, and the first material's flag word that the pools
// mark for drawing. Reference counted; the last release frees it through the allocator it came from.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class IMemoryAllocator;

class CModelData : public CResource {
public:
    // Null when the bytes (size of them readable) do not hold a model file whose chunks lie inside them.
    static CModelData* Create(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);

    std::int32_t AddRef() { return ++refCount; }
    // Destroys the object when the count reaches 0; answers the count left.
    std::int32_t Release();
    void Destroy() override;
    std::int32_t GetRefCount() const { return refCount; }

    std::uint32_t GetChunkCount() const { return chunkCount; }
    std::uint32_t firstMaterialFlags = 0;

private:
    explicit CModelData(IMemoryAllocator* owner) : allocator(owner) {}
    ~CModelData() override = default;

    std::int32_t refCount = 1;
    IMemoryAllocator* allocator;
    std::uint32_t chunkCount = 0;
};

CModelData* LoadModelDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator);

}  // namespace zuno
