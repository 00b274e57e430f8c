/*
 * Puts the group special record back to its idle defaults.
 */
#include "game/unit/group_special.h"

#include "game/seams/seam_log.h"

void CGroupSpecial::Reset() {
    RecordSeamCall("CGroupSpecial::Reset");
    *this = CGroupSpecial{};
}
