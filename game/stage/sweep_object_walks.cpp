#include "game/stage/sweep_object_walks.h"

#include "game/seams/seam_log.h"

void SweepQuery::WalkStaticObjects() {
    RecordSeamCall("SweepQuery::WalkStaticObjects");
}

void SweepQuery::WalkMovingObjects() {
    RecordSeamCall("SweepQuery::WalkMovingObjects");
}

void SweepQuery::WalkUnitObjects() {
    RecordSeamCall("SweepQuery::WalkUnitObjects");
}

void SweepQuery::WalkPathObjects() {
    RecordSeamCall("SweepQuery::WalkPathObjects");
}

void SweepQuery::WalkCameraObjects() {
    RecordSeamCall("SweepQuery::WalkCameraObjects");
}

void SweepQuery::WalkGateObjects() {
    RecordSeamCall("SweepQuery::WalkGateObjects");
}
