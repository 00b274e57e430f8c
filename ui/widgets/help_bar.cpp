#include "ui/widgets/help_bar.h"

#include "game/seams/seam_log.h"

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
