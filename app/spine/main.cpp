// The program takes no arguments.
#include "app/spine/entry_point.h"
#include "app/spine/static_order.h"
#include "platform/win32/win32_headless.h"

int main() {
    // Ctrl-C or a TERM from the system closes the game as closing its window would.
    win32::InstallInterruptHandlers();
    CExitRoutineList& exits = GetProgramExitRoutines();
    RunStaticInitialisers(exits);
    const int code = GameMain();
    exits.RunAll();
    return code;
}
