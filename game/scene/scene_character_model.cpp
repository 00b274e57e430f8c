/*
 * Gives character models their pose matrices and visible parts, and settles which character and
 * costume a scene id stands for. Both posing functions record their call and go through TakePose,
 * which takes a block from the arena and fills it from the world matrix alone.
 * ResolveSceneCharacter first tries to replace the id through the substitution table, then looks
 * for the final id among the keys to find its costume.
 */
#include "game/scene/scene_character_model.h"

#include <cstring>

#include "game/camera/unit_model.h"
#include "game/data/game_database_format.h"
#include "game/render/frame_arenas.h"
#include "game/render/model_instance.h"
#include "game/scene/event_scene_format.h"
#include "game/seams/seam_log.h"
#include "math/byte_reader.h"

namespace {

// The row holds 16-bit values and the tag is one byte, so a row value above 255 matches no tag.
bool IsTagExcluded(const std::uint8_t* row, std::uint8_t tag) {
    if (row == nullptr) return false;
    for (int t = 0; t < SEventSceneRowLayout::kExcludedTagCount; ++t)
        if (zuno::LoadU16(row + SEventSceneRowLayout::kExcludedTags + 2 * t) == tag) return true;
    return false;
}

// The first entry for the key that takes the id; -1 when none does.
std::int32_t Substitute(std::int32_t key, std::int32_t id, const std::uint8_t* table, std::uint32_t size,
                        std::int32_t sceneKind, const std::uint8_t* row) {
    using L = SCharacterSubstitutionLayout;
    // The 64-bit count keeps the entry offset from wrapping, and the loop also stops at the last
    // entry that fits whole in the table, whatever count the table states.
    const std::uint64_t count = zuno::LoadU32(table + L::kCount);
    for (std::uint64_t e = 0; e < count && L::kEntries + (e + 1) * L::kEntryBytes <= size; ++e) {
        const std::uint8_t* entry = table + L::kEntries + e * L::kEntryBytes;
        if (entry[L::kMode] == L::kModeAnchoredOnly && sceneKind != 1) continue;
        if (IsTagExcluded(row, entry[L::kTag])) continue;
        if (zuno::LoadU16(entry + L::kKey) == key && zuno::LoadU16(entry + L::kFrom) == id)
            return zuno::LoadU16(entry + L::kTo);
    }
    return -1;
}

// A model without an instance, or with no bones, still takes one matrix.
bool TakePose(CUnitModel& model, const zuno::S_MATRIX44& world, SBumpArena* arena) {
    auto* instance = static_cast<CModelInstance*>(model.instance);
    const std::int32_t bones = instance != nullptr ? instance->binding.boneCount : 0;
    const std::uint32_t count = bones > 0 ? static_cast<std::uint32_t>(bones) : 1u;
    auto* block =
        static_cast<float*>(arena != nullptr ? arena->Take(count * kSceneBoneMatrixBytes) : nullptr);
    // A full arena is noticed before the instance is written, so its matrix stays as it was.
    if (block == nullptr) return false;
    // Three rows per bone: the world's rotation and position rows without the fourth column.
    for (std::uint32_t bone = 0; bone < count; ++bone)
        for (int row = 0; row < 3; ++row) {
            // Each bone takes 12 floats, 48 bytes. The position moves from the world's fourth row
            // into the last float of each output row: position (5, 6, 7) puts 5, 6 and 7 there in
            // rows 0, 1 and 2.
            float* out = block + bone * 12 + row * 4;
            out[0] = world.m[row][0];
            out[1] = world.m[row][1];
            out[2] = world.m[row][2];
            out[3] = world.m[3][row];
        }
    if (instance != nullptr) instance->JobHalf().matrices[1] = world;
    return true;
}

}  // namespace

bool ApplyModelPose(CUnitModel& model, const SPresentationMotion* /*motion*/, float /*time*/,
                    const zuno::S_MATRIX44& world, SBumpArena* arena, const float* /*poseParameters*/) {
    RecordSeamCall("ApplyModelPose");
    return TakePose(model, world, arena);
}

// The weight is ignored, so this gives the same matrices as ApplyModelPose.
bool ApplyModelPoseBlended(CUnitModel& model, const SPresentationMotion* /*motion*/, float /*time*/,
                           float /*weight*/, const zuno::S_MATRIX44& world, SBumpArena* arena,
                           const float* /*poseParameters*/) {
    RecordSeamCall("ApplyModelPoseBlended");
    return TakePose(model, world, arena);
}

void CSceneCharacterModel::UpdateDistanceScale(CUnitModel& /*model*/, float /*viewDepth*/) {
    RecordSeamCall("CSceneCharacterModel::UpdateDistanceScale");
}

// The mask replaces the old one whole. Without an instance nothing is stored, though the call is
// still recorded.
void CSceneCharacterModel::SetMotionIndex(CUnitModel& model, std::uint32_t mask) {
    RecordSeamCall("CSceneCharacterModel::SetMotionIndex");
    auto* instance = static_cast<CModelInstance*>(model.instance);
    if (instance != nullptr) instance->CurrentHalf().visibleParts = mask;
}

std::int32_t ResolveSceneCharacter(std::int32_t* id, const SSceneCharacterKeys& keys, const std::uint8_t* table,
                                   std::uint32_t tableSize, std::int32_t sceneKind, const std::uint8_t* row) {
    using L = SCharacterSubstitutionLayout;
    if (id == nullptr) return 0;
    // A table too short for its header is passed over, since the entry count is read from it.
    if (table != nullptr && tableSize >= L::kEntries) {
        for (int k = 0; k < SSceneCharacterKeys::kCount; ++k) {
            if (keys.character[k] < 0) continue;
            const std::int32_t to = Substitute(keys.character[k], *id, table, tableSize, sceneKind, row);
            if (to < 0) continue;
            *id = to;
            // The first key that yields a substitute ends the search, so the id is replaced at
            // most once and the result is not looked up again.
            break;
        }
    }
    // The anchor first, then the local player and the other one.
    constexpr int kOrder[SSceneCharacterKeys::kCount] = {2, 0, 1};
    // The order decides when keys share a character: if keys 0 and 2 both hold 12, with costumes 1
    // and 3, id 12 answers 3.
    for (const int k : kOrder)
        if (keys.character[k] >= 0 && keys.character[k] == *id) return keys.costume[k];
    // A matched key may also hold costume 0, so 0 alone does not tell that no key matched.
    return 0;
}
