#include "game/roster/squad.h"

#include "game/seams/seam_log.h"

void CSquad::PlaceAt(float x, float z) {
    RecordSeamCall("CSquad::PlaceAt");
    position[0] = x;
    position[1] = z;
    routeCell[0] = static_cast<std::int32_t>(x * 0.0004f);
    routeCell[1] = static_cast<std::int32_t>(z * 0.0004f);
}

int CSquad::UsesTightCrowdLimit() const {
    return 0;
}

int CSquad::AreMembersOnGoalCell() const {
    return 0;
}

int CSquad::DespawnMembers() {
    RecordSeamCall("CSquad::DespawnMembers");
    return 1;
}

void CSquad::TryReturnThroughGate() {
    RecordSeamCall("CSquad::TryReturnThroughGate");
}

void CSquad::CheckLowStrength(std::int32_t, std::int32_t, std::int32_t) {
    RecordSeamCall("CSquad::CheckLowStrength");
}

void CSquad::CheckRally() {
    RecordSeamCall("CSquad::CheckRally");
}
