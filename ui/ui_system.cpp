#include "ui/ui_system.h"

namespace {
bool g_initialized = false;
}

int InitializeUiSystem() {
    RecordSeamCall("InitializeUiSystem");
    g_initialized = true;
    return 1;
}

void UpdateUiSystem(float /*step*/) {
    RecordSeamCall("UpdateUiSystem");
}

void DrawUiOverlay() {
    RecordSeamCall("DrawUiOverlay");
}

void ShutdownUiSystem() {
    if (!g_initialized) return;
    RecordSeamCall("ShutdownUiSystem");
    g_initialized = false;
}

void UpdateUiResourceSets(float /*step*/) {
    RecordSeamCall("UpdateUiResourceSets");
}

void DrawUiResourceSets() {
    RecordSeamCall("DrawUiResourceSets");
}

void Flush2DCommands() {
    RecordSeamCall("Flush2DCommands");
}
