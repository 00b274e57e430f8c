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
