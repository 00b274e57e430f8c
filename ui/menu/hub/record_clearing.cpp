/*
 * Zeroes the fields of two records in place, through pointers that must not be null; the short
 * record's pointer is handed back for use in the same expression.
 */
#include "ui/menu/hub/record_clearing.h"

#include <algorithm>
#include <iterator>

#include "game/battle/battle_manager.h"
#include "game/stage/stage_manager.h"

SPlayerShortRecord* ClearShortRecord(SPlayerShortRecord* record) {
    std::fill(std::begin(record->words), std::end(record->words), 0);
    record->shortWord = 0;
    return record;
}

void ClearViewSceneCounters(CStageView* view) {
    view->drawCounter = 0;
    std::fill(std::begin(view->stateWords), std::end(view->stateWords), 0);
}
