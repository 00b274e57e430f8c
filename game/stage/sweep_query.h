// Swept collision: a vertical shape (a radius in X and Z, a height above its base) moved from a start to an
// end point against the walls of the field grid's 500-unit cells and the map objects registered in them. The
// record lives on the caller's stack; it reports the earliest contact and, when the end ends inside a shape,
// a verified slide response. Sweeps share the collision table's visited bytes: they run on the main thread
// only, unless the record brings its own bit set.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CAttackInstance;
class CMapObject;
class CUnit;
struct StageShape;

// A collected field-grid cell: its wall bytes, static-object byte, coordinates and flags; 16-byte slots.
// Collecting writes every byte of an entry; the slots past cellCount are left as they are.
struct SweepCell {
    std::uint8_t wallsA;
    std::uint8_t shapeBits;
    std::uint8_t wallsB;
    std::uint8_t staticObjects;
    std::uint8_t x;
    std::uint8_t z;
    std::uint8_t cellFlags;
    std::uint8_t wallsC;
    std::uint8_t spare[8];
};
static_assert(sizeof(SweepCell) == 16);

struct SweepQuery {
    // result
    static constexpr std::uint32_t kContact = 0x1;
    static constexpr std::uint32_t kWallsBContact = 0x2;
    static constexpr std::uint32_t kFlaggedCellWall = 0x4;
    static constexpr std::uint32_t kObjectBox = 0x10;
    static constexpr std::uint32_t kSlide = 0x20;
    static constexpr std::uint32_t kBreakableContact = 0x100;
    static constexpr std::uint32_t kCeiling = 0x1000;
    static constexpr std::uint32_t kStartInside = 0x4000;
    static constexpr std::uint32_t kUnresolved = 0x8000;
    static constexpr std::uint32_t kGimmickContact = 0x10000;
    static constexpr std::uint32_t kFlaggedInstance = 0x20000;
    static constexpr std::uint32_t kCameraKind7 = 0x40000;
    static constexpr std::uint32_t kPushedOut = 0x80001;
    static constexpr std::uint32_t kBlocking = 0x2077;
    // mode
    static constexpr std::uint32_t kModeStatic = 0x1;
    static constexpr std::uint32_t kModeRun = 0x2;
    static constexpr std::uint32_t kModeUnitObjects = 0x4;
    static constexpr std::uint32_t kModeVerify = 0x8;
    static constexpr std::uint32_t kModeSlideX = 0x10;
    static constexpr std::uint32_t kModeSlideZ = 0x20;
    static constexpr std::uint32_t kModeStartFlaggedCell = 0x40;
    static constexpr std::uint32_t kModeStartBlocked = 0x80;
    static constexpr std::uint32_t kMaxCells = 36;

    // Each fills start, end, their sources and radius and the fields it names, and zeroes every other field.
    void InitBasic(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to);
    void InitUnit(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to, float sweepHeight,
                  CUnit* sweepUnit, std::uint8_t passFlaggedParts);
    void InitMover(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to, float sweepHeight,
                   CAttackInstance* sweepMover);
    void InitObject(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to,
                    CMapObject* movingObject);

    // Fills result, fraction and response; a motion it cannot resolve gives kUnresolved (keep the start).
    void Run();
    void Restart(std::int32_t verify, std::uint32_t extraValue, std::uint32_t modeValue);
    // The moving objects and gates only: 1 with out = response - start when they push the start out.
    std::int32_t ProbePushOut(zuno::S_VECTOR4* out);
    // Non-zero: unit mode, the end pushed out of a blocked cell shape along the mover's velocity.
    void RunMover(std::int32_t unitMode);
    void CollectCells();
    // Set 0 the cells' wallsA, 1 their shape bits, 2 their wallsB; 1 when any wall was met.
    std::int32_t TestCellWalls(std::uint32_t set);
    std::int32_t TestUnitExtraWalls();
    void RecordHit(float contactFraction, std::uint32_t normalIndex);
    bool IsBlocked() const { return (result & kBlocking) != 0; }

    // The map-object walks (sweep_object_walks.cpp), in the order the sweeps call them: each tests every
    // enabled object registered in the collected cells' static fine grid once.
    void WalkStaticObjects();
    void WalkMovingObjects();
    void WalkUnitObjects();
    void WalkPathObjects();
    void WalkCameraObjects();
    void WalkGateObjects();
    // Moves start and end into the space of `matrix` (restore 0: the inverse of a part's world matrix), or
    // back to their sources (restore 1: the part's world matrix); a recorded response follows.
    void ToObjectSpace(const float matrix[16], std::int32_t restore);
    // Remembers the contact object; the first one stands once it had a gimmick id.
    void RecordHitObject(CMapObject* object, std::uint32_t part);
    // The slide target out of the box under test at the end point; 1 when one was set.
    std::int32_t SlideResponse();

    zuno::S_VECTOR4 start = {};
    zuno::S_VECTOR4 end = {};
    const zuno::S_VECTOR4* startSource = nullptr;
    const zuno::S_VECTOR4* endSource = nullptr;
    float radius = 0.0f;
    float height = 0.0f;
    CUnit* unit = nullptr;
    CAttackInstance* mover = nullptr;
    CMapObject* ignoredObject = nullptr;
    std::uint32_t result = 0;
    float ceilingY = 0.0f;
    zuno::S_VECTOR4 response = {};
    zuno::S_VECTOR4 responseNormal = {};
    CMapObject* hitObject = nullptr;
    std::uint32_t hitPart = 0;
    std::uint32_t extra = 0;
    std::uint8_t passFlagged = 0;
    std::uint8_t* visitedBits = nullptr;
    zuno::S_VECTOR4 delta = {};
    float deltaLength2 = 0.0f;
    std::uint32_t mode = 0;
    float fraction = 1.0f;
    CMapObject* contactObject = nullptr;
    float spanX = 0.0f;
    float spanZ = 0.0f;
    const float* box = nullptr;
    const float* expandedBox = nullptr;
    std::uint32_t cellCount = 0;
    std::uint8_t cellRect[4] = {};
    // Only the first cellCount entries hold cells: a record on the stack clears no more than its fields.
    SweepCell cells[kMaxCells];

private:
    void Init(float sweepRadius, const zuno::S_VECTOR4* from, const zuno::S_VECTOR4* to);
    void ClearOutputs();
    bool HasFiniteInput() const;
    bool IsStatic() const;
    // The wall tests of one cell byte over the collected cells; 1 when any recorded.
    std::int32_t TestWalls(std::uint32_t set, bool corners);
    bool FaceTest(std::uint32_t k, const float* b, const float* e, float r);
    // A diagonal wall or corner bevel: closing rate v, depth d, lateral value within limit x v.
    bool SlantTest(float v, float d, float lateral, float limit, std::uint32_t normalIndex);
    bool DiagonalTest(std::uint32_t k, const float* b, const float* e, float r);
    bool CornerTest(std::uint32_t i, const float* b, const float* e, float r);
    void PushOutOfCellShape();
    void VerifySlide();
    // Direction g's outward normal (x, 0, z, 0).
    static zuno::S_VECTOR4 DirectionNormal(std::uint32_t g);

    // The object half (sweep_object_walks.cpp).
    enum class ShapeRule : std::uint8_t { Moving, Static, Gate, Camera, Unit, Path };
    using ObjectTest = std::int32_t (SweepQuery::*)(CMapObject& object);
    void WalkObjects(ObjectTest test, std::uint32_t requiredUnion);
    std::int32_t TestMovingObject(CMapObject& object);
    std::int32_t TestStaticObject(CMapObject& object);
    std::int32_t TestUnitObject(CMapObject& object);
    std::int32_t TestPathObject(CMapObject& object);
    std::int32_t TestCameraObject(CMapObject& object);
    std::int32_t TestGateObject(CMapObject& object);
    // The object's parts (perPart) or its single shape under the rule, with the part flags or the union
    // masked by keep; NoteContact makes a met object the contact object when the result blocks.
    std::int32_t TestForm(const CMapObject& object, ShapeRule rule, bool perPart, std::uint32_t keep);
    bool NoteContact(CMapObject& object, std::int32_t met);
    // Whether a part of the object is tested under the rule, and every such part's shapes; 1 when any met.
    bool TakesPartIn(const CMapObject& object, std::uint32_t part, ShapeRule rule) const;
    std::int32_t TestParts(const CMapObject& object, ShapeRule rule, std::uint32_t keep);
    // The shapes of one part (only its first when firstOnly) in the part's form under a rule, with the flags
    // the rule reads; 1 when any met.
    std::int32_t TestPart(const CMapObject& object, std::uint32_t part, ShapeRule rule, std::uint32_t flags,
                          bool firstOnly);
    std::int32_t TestShape(ShapeRule rule, const float* b, std::uint32_t kind, std::uint32_t flags);
    // The wall-face tests on (b, e) with the given spans: faces 0, 2, 4, 6, then the corner bevels.
    std::int32_t TestBoxFaces(const float* b, const float* e, float sx, float sz, bool corners);
    std::int32_t TestFullBox(const float* b);
    // Box with a Y range, grown below and above by `grow` (0, or the sweep's height).
    std::int32_t TestBoxYRange(const float* b, float grow);
    std::int32_t TestHeadBox(const float* b);
    std::uint32_t ClassifyRamp(const float* b, std::uint32_t kind) const;
    std::int32_t TestRamp(const float* b, std::uint32_t kind, float grow);
    std::int32_t TestOverlap(const float* b, bool staticOnly);
    std::int32_t TestCeiling(const float* b);
    std::int32_t StepOrSlide(const float* b, bool flag);
    std::int32_t SlideBox(const float* b, bool flag);
    std::int32_t RampSlide(const float* b, std::uint32_t kind);
    std::int32_t PrepareSlide(const float* b, float* e);
    std::int32_t SlideAround(const float* b, const float* e);
};

// Sweeps a sphere of the radius from `from` to `to` as the camera does: cell shape bits count as walls.
// Returns the blocking bits, 0 when the way is clear; when blocked, `out` takes the contact point and a
// given `scale` grows tenfold when the contact object asks for it.
std::uint32_t SweepCamera(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float radius,
                          zuno::S_VECTOR4* out, float* scale);

// Sweeps the straight path from start to end, both raised by lift, in segments of at most 1,250 units:
// 1 when the way is clear, 0 when blocked.
std::int32_t SweepPath(const zuno::S_VECTOR4& start, const zuno::S_VECTOR4& end, float radius, float lift);

// 1 when the point's x and z lie within the box's X and Z extents widened by 0.1.
std::int32_t PointInShapeXZ(const StageShape& box, const float* point);
