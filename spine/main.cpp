// The program takes no arguments.
#include "spine/entry_point.h"
#include "spine/static_order.h"
#include "game/seams/seam_log.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_headless.h"

int main() {
    // Ctrl-C or a TERM from the system closes the game as closing its window would.
    win32::InstallInterruptHandlers();
    // The least forms' calls are recorded only for a run that writes them out at its end.
    if (!win32::GetPlatformSetting("VARNHOLT_CALL_LOG").empty()) StartSeamLog();
    CExitRoutineList& exits = GetProgramExitRoutines();
    RunStaticInitialisers(exits);
    const int code = GameMain();
    exits.RunAll();
    return code;
}
