// Input scripts: the input as a script file, loaded (and refused with a line and reason when it does not
// parse), then played over a few frames in which the game enters scene states, so that its waits are met
// or passed over; the virtual devices and the frame count are reset after each.
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_script.h"
#include "platform/dinput/dinput_virtual.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_headless.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {
        fuzz::BytesOf("# a run\n0 pad0 connect 045E:028E\n0 pad0 x -0.5\n3\tpad0 hat0 9000\n"
                      "3 pad0 hat1 centre\n4 pad0 button12 down # jump\n5 keyboard 0x1C down\n"
                      "9 keyboard 28 up\n12 pad0 connect off\n"),
        fuzz::BytesOf("0 pad15 slider1 1\n1 pad3 button127 up\n"),
        fuzz::BytesOf("0 pad0 connect 045E:028E\nstate 1\n1 pad0 button0 down\nstate 2\n0 pad0 button0 up\n"
                      "state 2  # again\n18446744073709551615 keyboard 30 down\n"),
        fuzz::BytesOf("state 2147483647\nstate 0\n")};
}

void Run(fuzz::Input input) {
    const std::string path = win32::GetPlatformHome() + "/input.txt";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    std::string error;
    if (dinput::LoadInputScriptFile(path, &error)) {
        void* object = nullptr;
        if (dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8,
                                       &object, nullptr) == dinput::DI_OK) {
            auto* directInput = static_cast<dinput::IDirectInput8*>(object);
            // Two entries in some frames, none in others; enumerating plays the due events.
            for (std::int32_t frame = 0; frame < 12; ++frame) {
                if (frame % 3 != 2) dinput::NoteSceneStateEntered(frame % 4);
                if (frame % 5 == 0) dinput::NoteSceneStateEntered(2);
                directInput->EnumDevices(
                    dinput::DI8DEVCLASS_GAMECTRL,
                    [](const dinput::DIDEVICEINSTANCE*, void*) -> dinput::BOOL {
                        return dinput::DIENUM_CONTINUE;
                    },
                    nullptr, dinput::DIEDFL_ATTACHEDONLY);
                win32::NotifyFramePresented();
            }
            directInput->Release();
        }
    }
    dinput::ResetVirtualInput();
    win32::ResetPresentedFramesForTest();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(input_script, Seeds, Run)
