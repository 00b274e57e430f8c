#include "game/event/gimmick_event_controller.h"

#include "game/seams/seam_log.h"

int CGimmickEventController::AddContact(CAttackInstance*) {
    RecordSeamCall("CGimmickEventController::AddContact");
    return 0;
}
