// The stage contact of units and unit-model shapes: each unit's stage step of the battle's movement pass
// pushes it out of the stage, sweeps its move against walls and map objects, slides it along a wall it runs
// into, lifts it onto floors and records the contact; a grounded unit then slides toward lower ground. The
// unit steps run on the worker channels, several units at once, without locks: each writes only its own
// unit and sweep records, and reads stage data that does not change during the movement pass.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnit;
class CAttackInstance;
struct CStagePointQuery;
struct SweepQuery;
struct UnitCollisionShape;

// The stage queries the contact runs: the stage collision's own, or those a test scripts. One instance
// serves every channel at once.
class IStageContactQueries {
public:
    virtual ~IStageContactQueries() = default;
    // Runs a unit sweep that the caller set up (SweepQuery::InitUnit), filling its result.
    virtual void SweepUnit(SweepQuery& sweep) = 0;
    // 1 with the push vector when the sweep's start overlaps the stage, else 0.
    virtual std::int32_t FindOverlap(SweepQuery& sweep, zuno::S_VECTOR4* push) = 0;
    // Runs a shape sweep with the shape's ground-test word.
    virtual void SweepShape(SweepQuery& sweep, std::int32_t groundTest) = 0;
    // Runs an attack's sweep that the caller set up (SweepQuery::InitMover); non-zero: unit mode.
    virtual void SweepMover(SweepQuery& sweep, std::int32_t unitMode) = 0;
    // CStagePointQuery::Begin with the owner, then Resolve when it returns 1; Begin's result.
    virtual std::int32_t QueryPoint(CStagePointQuery& query, const void* owner) = 0;
};
// Null: the stage collision's own queries. Set only while no movement pass runs.
void SetStageContactQueries(IStageContactQueries* queries);
IStageContactQueries& GetStageContactQueries();

// The bits a sweep (or every visited-object walk of its verification sweeps) needs to mark the map objects it
// tested, one per object of the table: a worker channel gives each sweep its own.
inline constexpr std::uint32_t kSweepVisitedBytes = 65536 / 8;

// What ResolveShapeStageContact is called with: non-zero to test at all, the owner of its point queries and
// the sweep's visited-object bits (null: the map object table's, main thread only).
struct ShapeContactContext {
    std::int32_t enabled;
    const void* owner;
    std::uint8_t* visitedBits;
};

// The walkable height at the point's x and z; the stage's default height (0 without a stage) for a point
// whose x or z is not finite.
void QueryStageHeightAt(const zuno::S_VECTOR4& point, float* height);

// Job 6 of the movement pass: the frame block's stage-collision byte and its two steps (the unit step, and
// the player step for units with collision priority) drive the unit's stage step. A null frame block or a
// collision byte of 0 only clears the contact record.
void ResolveUnitStageMovement(void* frameBlock, std::uintptr_t unit, void* arguments);
// The slope slide at the end of the stage step: a grounded unit of class 2 or above in a down or fading
// state moves up to 10 units toward lower ground.
void SlideUnitDownSlope(CUnit& unit);
// The unit model shape's contact point and normal against the stage (flags 0x20 when in contact), or against
// the ground under its end point when the sweep has no radius and the shape asks for the ground test.
void ResolveShapeStageContact(const ShapeContactContext& context, UnitCollisionShape& shape);
// The stage test of an attack, after its unit search: the attack swept as a mover along this frame's flight
// (a blow carried by a bone where it is now). A map object it meets while it may strike map objects joins the
// frame's map-object contacts, which hit resolution hands over; a launched attack that runs into the stage
// touches it (flag 0x20 with the contact point and normal) and, unless its row outlives the contact, stops
// there. Finished and ending attacks are not tested. Main thread only: the sweep shares the visited bytes.
void ResolveAttackStageContact(CAttackInstance& attack);
