// The game as bench_startup starts it: linked as the varnholt program is and run as its main() runs it.
// A watcher writes three moments to the pipe the one argument names: main()'s beginning, the first
// presented frame and the arrival at the save check (state 5); then it ends the process.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "spine/entry_point.h"
#include "spine/static_order.h"
#include "bench/support/monotonic_clock.h"
#include "flow/scene_state_manager.h"
#include "platform/win32/win32_headless.h"

namespace {

constexpr int kSaveCheckState = 5;

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t entered = MonotonicNanoseconds();
    if (argc != 2) return 2;
    const int pipe = std::atoi(argv[1]);
    win32::InstallInterruptHandlers();
    CExitRoutineList& exits = GetProgramExitRoutines();
    RunStaticInitialisers(exits);
    std::thread watcher([pipe, entered] {
        std::int64_t moments[3] = {entered, 0, 0};
        while (moments[2] == 0) {
            if (moments[1] == 0 && win32::GetPresentedFrameCount() > 0) moments[1] = MonotonicNanoseconds();
            if (GetSceneStateManager().currentId == kSaveCheckState) moments[2] = MonotonicNanoseconds();
            ::usleep(50);
        }
        if (::write(pipe, moments, sizeof(moments)) != static_cast<ssize_t>(sizeof(moments))) ::_exit(3);
        ::_exit(0);
    });
    watcher.detach();
    GameMain();
    // The run ended without reaching the save check.
    ::_exit(2);
}
