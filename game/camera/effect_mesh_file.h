// Least form: reads the effect mesh file's 16-byte head only; a file without meshes and parts makes an
// empty container, any other is refused until the engine reads effect mesh files.
// The effect mesh container of a resource slot, made from its effect mesh file
// (game/camera/effect_mesh_format.h).
#pragma once

#include <cstdint>

namespace zuno {
class CEffectMeshContainer;
class IMemoryAllocator;
}  // namespace zuno

// The container with count 1, or null for a bad file or without memory. A null allocator means the engine
// system's.
zuno::CEffectMeshContainer* CreateEffectMeshContainerFromImage(const void* image, std::uint32_t size,
                                                               zuno::IMemoryAllocator* allocator);
