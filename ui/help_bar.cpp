/*
 * Holds the program's help bar and logs each request to close it.
 */
#include "ui/help_bar.h"

#include "game/flow/seam_log.h"

namespace {
CHelpBar g_helpBar;
}

void CHelpBar::Close() {
    RecordSeamCall("CHelpBar::Close");
    open = false;
}

CHelpBar& GetHelpBar() {
    return g_helpBar;
}
