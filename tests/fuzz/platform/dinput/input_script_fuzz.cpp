// Input scripts: the input as a script file, loaded (and refused with a line and reason when it does not
// parse); the virtual devices are reset after each.
#include <fstream>
#include <string>

#include "platform/dinput/dinput_script.h"
#include "platform/dinput/dinput_virtual.h"
#include "platform/win32/win32_env.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {fuzz::BytesOf("# a run\n0 pad0 connect 045E:028E\n0 pad0 x -0.5\n3\tpad0 hat0 9000\n"
                          "3 pad0 hat1 centre\n4 pad0 button12 down # jump\n5 keyboard 0x1C down\n"
                          "9 keyboard 28 up\n12 pad0 connect off\n"),
            fuzz::BytesOf("0 pad15 slider1 1\n1 pad3 button127 up\n")};
}

void Run(fuzz::Input input) {
    const std::string path = win32::GetPlatformHome() + "/input.txt";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    std::string error;
    dinput::LoadInputScriptFile(path, &error);
    dinput::ResetVirtualInput();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(input_script, Seeds, Run)
