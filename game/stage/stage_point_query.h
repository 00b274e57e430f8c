// The walkable height, surface normal and surface attribute at a point (x, z), and the map object that
// provides them: the stage's terrain first, raised to any map-object surface (crate tops, floors, ramps) found
// in the map object table's grids under the point. Callers keep the record on their own stack: set `position`
// (and `excluded`), call Begin and, when it returns 1, Resolve; the answer is then in the record.
// A query writes only its own record, and the grids change only in the main thread's stage update before the
// movement pass, so the movement pass's worker channels may run queries too.
#pragma once

#include <cstdint>

class CMapObject;
class CMapObjectTable;
class CStageManager;
class CStageParamTable;

struct CStagePointQuery {
    static constexpr std::int32_t kNoAttribute = 15;
    // flags
    static constexpr std::uint8_t kObjectSurface = 0x1;
    static constexpr std::uint8_t kBegun = 0x2;
    static constexpr std::uint8_t kAreaKind2 = 0x4;

    // Starts the query at `position`; outside the field grid the terrain answer is filled in at once and the
    // result is 0.
    std::int32_t Begin(const void* queryUser);
    // The terrain, then the map objects.
    void Resolve();
    // As Resolve, skipping objects whose parts are step-over surfaces (part flag 0x10).
    void ResolveAll();
    // The terrain only; the stage's default height when the terrain query fails.
    void ResolveGround();
    void TestMapObjects();

    const void* user = nullptr;
    // (x, y, z, w), set by the caller.
    const float* position = nullptr;
    // An object to ignore, set by the caller.
    const CMapObject* excluded = nullptr;
    float cellXf = 0.0f;
    float cellZf = 0.0f;
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    std::uint8_t flags = 0;
    float height = 0.0f;
    std::int32_t attribute = kNoAttribute;
    // The height at which the attribute was last set.
    float attributeHeight = 0.0f;
    float groundHeight = 0.0f;
    const CMapObject* hitObject = nullptr;
    // 1 skips step-over surfaces.
    std::int32_t mode = 0;
    float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};

private:
    void Merge(float candidate, const float candidateNormal[3], std::int32_t candidateAttribute,
               const CMapObject* object);
    void TestObject(const CMapObject& object);
    // Whether any shape of the part's list holds the point; every holding shape's surface is merged.
    bool TestShapeList(const CMapObject& object, std::uint32_t part, std::int32_t objectAttribute);
    void TestStairs(const CMapObject& object);
};

// The terrain height at the point on a fresh record; 0 when the point's 500-unit cell (x, z) or the cell
// (x + 1, z + 1) lies outside the field grid.
float GroundHeightAt(const float* point);

// A flight of stairs as ground queries see it: four corners (x, y, z) around its flat sloping face, in its
// part's own space.
struct StageStairQuad {
    float corners[4][3];
};

// What point queries read besides the grids: set by the stage's reset, cleared by its release.
struct StagePointQueryContext {
    // The ground-query stage manager: while it is null, queries keep their defaults.
    const CStageManager* stage = nullptr;
    CMapObjectTable* mapObjects = nullptr;
    const CStageParamTable* paramTable = nullptr;
    // The stage's effect-set table (32-byte entries by a node's effect-set index): byte 1 is the surface
    // attribute of the objects of that set.
    const std::uint8_t* effectSets = nullptr;
    std::uint32_t effectSetCount = 0;
    // Per collision layer, the stair quads that parts of stair objects name. The stage's reset publishes
    // none yet: no stage record it reads is known to carry them.
    const StageStairQuad* stairQuads[2] = {};
    std::uint32_t stairQuadCounts[2] = {};
};
void PublishStageQueryContext(const StagePointQueryContext& context);
const StagePointQueryContext& GetStagePointQueryContext();
