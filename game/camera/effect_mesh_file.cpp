/*
 * Checks an effect mesh image's magic, version and counts in file order, and asks the engine for a
 * container only when all of them pass.
 */
#include "game/camera/effect_mesh_file.h"

#include "engine/effect/effect_mesh_container.h"
#include "game/camera/effect_mesh_format.h"
#include "game/seams/seam_log.h"
#include "math/byte_reader.h"

zuno::CEffectMeshContainer* CreateEffectMeshContainerFromImage(const void* image, std::uint32_t size,
                                                               zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CEffectMeshContainer::CreateEffectMeshContainer");
    zuno::CByteReader reader(image, size);
    const std::uint32_t magic = reader.ReadU32();
    const std::uint32_t version = reader.ReadU32();
    reader.Skip(4);
    const std::uint16_t meshes = reader.ReadU16();
    const std::uint16_t parts = reader.ReadU16();
    // The reader's error is asked for once, after the last read, so none of the values above count
    // until this test passes.
    if (reader.HasError() || magic != SEffectMeshFileLayout::kMagic || version != SEffectMeshFileLayout::kVersion)
        return nullptr;
    // Either count alone refuses the file: 0 meshes with 1 part still returns null.
    if (meshes != 0 || parts != 0) return nullptr;
    return zuno::CEffectMeshContainer::Create(allocator, 0, 0);
}
