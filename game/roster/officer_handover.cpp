#include "game/roster/officer_handover.h"

void COfficerHandover::Release() {
    officerA = kNoOfficer;
    officerB = kNoOfficer;
    slot = 0;
    team = kNoTeam;
}
