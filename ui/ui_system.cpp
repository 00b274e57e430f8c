#include "ui/ui_system.h"

#include "app/memory_pools.h"
#include "ui/text_buffer_pool.h"

namespace {
bool g_initialized = false;
}

int InitializeUiSystem() {
    RecordSeamCall("InitializeUiSystem");
    // The menus' pool: one scratch text buffer for the drawing thread, one for any other.
    if (GetTextBufferPool().Create(GetPool(13), 2) == 0) return 0;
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
    GetTextBufferPool().Destroy();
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
