// The program takes no arguments.
#include "app/entry_point.h"
#include "app/static_order.h"

int main() {
    CExitRoutineList& exits = GetProgramExitRoutines();
    RunStaticInitialisers(exits);
    const int code = GameMain();
    exits.RunAll();
    return code;
}
