/*
 * Records a state's entry in the seam log, under one fixed name.
 */
#include "game/flow/scene_state_table.h"

#include "game/seams/seam_log.h"

void RecordTableStateEntry() {
    RecordSeamCall("CSceneStateOf::Enter");
}
