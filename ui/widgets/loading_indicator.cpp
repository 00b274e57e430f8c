#include "ui/widgets/loading_indicator.h"

namespace {
CLoadingIndicator g_indicator;
bool g_made = false;
}  // namespace

int StartLoadingIndicator() {
    RecordSeamCall("StartLoadingIndicator");
    g_made = true;
    return 1;
}

CLoadingIndicator* GetLoadingIndicator() {
    return g_made ? &g_indicator : nullptr;
}
