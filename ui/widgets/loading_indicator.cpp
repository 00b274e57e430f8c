#include "ui/widgets/loading_indicator.h"

#include "game/seams/seam_log.h"

namespace {
CLoadingIndicator g_indicator;
bool g_made = false;
}  // namespace

void PumpLoadingIndicator() {
    RecordSeamCall("PumpLoadingIndicator");
}

void FillScreenBlack() {
    RecordSeamCall("FillScreenBlack");
}

int StartLoadingIndicator() {
    RecordSeamCall("StartLoadingIndicator");
    g_made = true;
    return 1;
}

CLoadingIndicator* GetLoadingIndicator() {
    return g_made ? &g_indicator : nullptr;
}
