// Effect list files and effect info files as the effect manager's resource slots read them
// (game/camera/effect_list_format.h, game/camera/effect_info_format.h).
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// The list of the effect file images, in order, each behind its 16-byte entry header.
std::vector<std::uint8_t> WriteEffectList(const std::vector<std::vector<std::uint8_t>>& effects);

// One effect's info record: flags (1 endless, 4 own copy per instance, 8 screen space, 0x80 position
// only, 0x400 hidden from the world views) and the behaviour given to its instances (0..4, 255 none).
struct EffectInfoRecord {
    std::uint32_t flags = 0;
    std::uint8_t behaviour = 255;
};

std::vector<std::uint8_t> WriteEffectInfoFile(const std::vector<EffectInfoRecord>& records);

// The effect mesh file with no meshes and no draw parts: its 16-byte head.
std::vector<std::uint8_t> WriteEmptyEffectMeshFile();

}  // namespace content
