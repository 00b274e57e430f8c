#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CFragmentManager;

// The break rules of the objects that lose parts: the breakable kind, and the usable and toppling kinds that
// share its hit, blast and break-state operations. `fragments` may be null: nothing is thrown then.
namespace map_object_breaks {

// Break type of a part: its definition's, or the node's when the definition's is 0.
inline constexpr std::int32_t kBreakAll = 1;
inline constexpr std::int32_t kBreakPart = 2;
inline constexpr std::int32_t kNeverBreaks = 3;
std::int32_t GetBreakType(const CMapObject& object, std::uint32_t part);

// An intact part: hidden and not collidable, its break effects and sounds, its fragments thrown, its layer-0
// shapes gone.
void BreakPart(CMapObject& object, CFragmentManager* fragments, std::uint32_t part, const float* point,
               const float* direction);
// Every intact part that can break, then the object stops colliding and counting and its linked object comes on.
void BreakAll(CMapObject& object, CFragmentManager* fragments, const float* point, const float* direction);
void OnHit(CMapObject& object, CFragmentManager* fragments, std::int32_t part, const float* point,
           const float* direction);
void OnBlast(CMapObject& object, CFragmentManager* fragments, std::int32_t part, const float* point,
             const float* direction);
// Kind 0 breaks with effects and fragments (from `side` 0..7 of each part's box, or a caller's direction),
// kind 2 sets the broken state without them, kinds 1 and 3 restore; force breaks what would not break.
void SetBreakState(CMapObject& object, CFragmentManager* fragments, std::int32_t kind, std::int32_t side,
                   std::int32_t force, const float* direction);
// The frame the break effects start at.
void ComputeBreakMatrix(const CMapObject& object, std::uint32_t part, float out[16]);

}  // namespace map_object_breaks

// Type 7: scenery that loses parts when hit, blasted or told to by events, throwing fragments.
class CBreakableMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 156;
    static constexpr std::uint16_t kFlags = 0x9;
    explicit CBreakableMapObject(std::uint16_t flags) : CPropMapObject(flags) {}

    int InitBreakable(const MapObjectCreateContext& context);

    void OnHit(std::int32_t part, CAttackInstance* attack, const float* point, const float* direction) override;
    void OnBlast(std::int32_t part, CUnit* unit, const float* point, const float* direction) override;
    void SetBreakState(std::int32_t kind, std::int32_t side, std::int32_t force, const float* direction) override;
    void BreakPart(std::uint32_t part, const float* point, const float* direction);
    void BreakAll(const float* point, const float* direction);

    const CStageModelBlock* stageModel = nullptr;
    const CStageObjectLists* sceneData = nullptr;
    CFragmentManager* fragments = nullptr;
};
