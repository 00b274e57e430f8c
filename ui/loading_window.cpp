/*
 * Zeroes the state words kept in the load progress, marks the window shown and forces it open; the
 * flag only selects the recorded call name.
 */
#include "ui/loading_window.h"

#include <algorithm>
#include <iterator>

#include "app/load_progress.h"
#include "game/seams/seam_log.h"

void ShowLoadingWindow(int flag) {
    RecordSeamCall(flag != 0 ? "ShowLoadingWindow(1)" : "ShowLoadingWindow(0)");
    CLoadProgress& progress = GetLoadProgress();
    std::fill(std::begin(progress.windowState), std::end(progress.windowState), 0);
    progress.windowShown = 1;
    progress.window.ForceOpen();
}
