// The mesh emitter family, row 7 of the emitter type table: particles that are small meshes of the mesh
// container the effect is handed by a broadcast. Each particle carries a full matrix and a scale; which mesh
// it shows is chosen as it registers: by its view distance, by an index it carries, or by a cycle of its
// age. Its step is the sprite step (texture frame from its frame state at 160).
#pragma once

#include <cstdint>

namespace zuno {

class CCamera;
class CEffectMeshContainer;
class IEffectEngine;

// Particle offsets of the mesh layout: from 32 the mesh draw command.
namespace mesh_particle {
inline constexpr std::uint32_t kCommand = 32;
inline constexpr std::uint32_t kColour = 48;
inline constexpr std::uint32_t kScale = 52;  // x, y, z
inline constexpr std::uint32_t kTextureRect = 64;
inline constexpr std::uint32_t kMatrix = 80;  // row-major, translation in the fourth row
inline constexpr std::uint32_t kPart = 144;   // the draw part, written as the particle registers
inline constexpr std::uint32_t kPick = 156;   // u32 frame index (mode 1), float phase (modes 3 and 5)
inline constexpr std::uint32_t kFrameState = 160;
}  // namespace mesh_particle

class MeshEmitter {
public:
    // Visible particles register their mesh command with the draw part of their mesh frame; with the
    // emitter's kill-invisible flag the others die. Nothing registers before a container arrives, and a
    // particle whose mesh number or index the container cannot serve is skipped.
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
    // Holds the container (value: a CEffectMeshContainer, or 0) in place of the one held before.
    static void Broadcast(std::uint8_t* record, std::uintptr_t value);
    // A copied record shares its source's container: one more reference on it.
    static void HoldCopiedContainer(std::uint8_t* record);
    static CEffectMeshContainer* GetContainer(const std::uint8_t* record);
};

}  // namespace zuno
