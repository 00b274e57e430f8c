#include "game/roster/squad_ai.h"

#include "game/seams/seam_log.h"

void CSquadAi::FaceOfficer() {
    RecordSeamCall("CSquadAi::FaceOfficer");
}

void CSquadAi::MemberCheck() {
    RecordSeamCall("CSquadAi::MemberCheck");
}

void CSquadAi::Update() {
    RecordSeamCall("CSquadAi::Update");
}

int CSquadAi::IsOutOfFormation(const CUnitController*) const {
    RecordSeamCall("CSquadAi::IsOutOfFormation");
    return 0;
}

int CSquadAi::IsGathered() const {
    RecordSeamCall("CSquadAi::IsGathered");
    return 0;
}
