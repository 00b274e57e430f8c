#include "engine/effect/effect_mesh_container.h"

#include <new>

#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/memory_allocator.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kMeshAllocInfo = {9, 0};

constexpr std::int32_t RoundUp16(std::int32_t n) {
    return (n + 15) & ~15;
}

}  // namespace

CEffectMeshContainer* CEffectMeshContainer::Create(IMemoryAllocator* allocator,
                                                   std::uint16_t geometryCapacity,
                                                   std::uint16_t partCapacity) {
    if (allocator == nullptr) {
        CDX9System* engine = CDX9System::GetSystem();
        if (engine == nullptr) return nullptr;
        allocator = engine->GetAllocator();
    }
    if (allocator == nullptr) return nullptr;
    const std::int32_t head = RoundUp16(static_cast<std::int32_t>(sizeof(CEffectMeshContainer)));
    const std::int32_t geometryBytes =
        RoundUp16(static_cast<std::int32_t>(sizeof(S_EFFECT_MESH_GEOMETRY)) * geometryCapacity);
    const std::int32_t partBytes = static_cast<std::int32_t>(sizeof(S_EFFECT_MESH_PART)) * partCapacity;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateZeroed(head + geometryBytes + partBytes, &kMeshAllocInfo));
    if (block == nullptr) return nullptr;
    auto* container = new (block) CEffectMeshContainer();
    container->AddRef();
    container->allocator = allocator;
    container->geometryCapacity = geometryCapacity;
    container->partCapacity = partCapacity;
    container->geometries = reinterpret_cast<S_EFFECT_MESH_GEOMETRY*>(block + head);
    container->parts = reinterpret_cast<S_EFFECT_MESH_PART*>(block + head + geometryBytes);
    return container;
}

CEffectMeshContainer::~CEffectMeshContainer() {
    for (std::uint32_t i = 0; i < geometryCount; ++i) {
        S_EFFECT_MESH_GEOMETRY& g = geometries[i];
        if (g.declaration != nullptr) g.declaration->Release();
        if (g.vertexStream != nullptr) g.vertexStream->Release();
        if (g.indexStream != nullptr) g.indexStream->Release();
    }
}

void CEffectMeshContainer::Destroy() {
    IMemoryAllocator* from = allocator;
    this->~CEffectMeshContainer();
    from->Free(this);
}

S_EFFECT_MESH_GEOMETRY* CEffectMeshContainer::AddGeometry() {
    if (geometryCount >= geometryCapacity) return nullptr;
    return &geometries[geometryCount++];
}

S_EFFECT_MESH_PART* CEffectMeshContainer::AddPart() {
    if (partCount >= partCapacity) return nullptr;
    return &parts[partCount++];
}

}  // namespace zuno
