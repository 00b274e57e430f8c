// The per-frame input read: both players' pads polled and the keyboard applied, against copying the two
// controller reports and the key array that this work starts from.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app_window.h"
#include "app/input_config.h"
#include "app/keyboard.h"
#include "app/pad_state.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_standard_pad.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_virtual.h"
#include "platform/win32/win32_window.h"
#include "tools/content/key_set_writer.h"

namespace {

constexpr std::int64_t kArenaSize = 4 << 20;
constexpr char kClassName[] = "PadBenchWindow";

// Two pads with a button and a stick held, a window in front, the keyboard with a key down, and a
// configuration with the sample key sets.
struct SInput {
    // Builds the whole input chain in order of dependence: the engine system and heap,
    // DirectInput, a window, the pads, then the keyboard and its configuration. It gives up at the
    // first step that fails, which can leave the later members null.
    bool Start() {
        system = zuno::CDX9System::Create(arena.get(), &kNoFiles, kArenaSize);
        if (system == nullptr) return false;
        // The heap has an arena of its own, apart from the system's; the keyboard is created from
        // it further down.
        heap.Setup(heapArena.get(), kArenaSize, 16);
        void* object = nullptr;
        if (dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8,
                                       &object, nullptr) != dinput::DI_OK) {
            return false;
        }
        input = static_cast<dinput::IDirectInput8*>(object);
        win32::WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = win32::DefWindowProcA;
        windowClass.lpszClassName = kClassName;
        if (win32::RegisterClassExA(&windowClass) == 0) return false;
        window = win32::CreateWindowExA(0, kClassName, "", win32::WS_POPUP | win32::WS_VISIBLE, 0, 0, 64, 64,
                                        nullptr, nullptr, nullptr, nullptr);
        if (window == nullptr) return false;
        CAppWindow& appWindow = GetAppWindow();
        // The window and the DirectInput interface are published here before the first PollPads
        // below. The record borrows both pointers; SInput still releases them in Stop.
        appWindow.window = window;
        appWindow.directInput = input;
        appWindow.inputRecords[0] = {window, input, 5};

        for (int player = 0; player < kPlayerCount; ++player) {
            dinput::SVirtualPadDesc desc;
            desc.buttonCount = 16;
            const int port = dinput::AttachVirtualPad(desc);
            if (port < 0) return false;
            // Set once and not changed again, so the button and the stick stay held through all
            // iterations. The port returned by the attach call addresses the pad, not the player
            // index.
            dinput::SetVirtualPadButton(port, 2, true);
            dinput::SetVirtualPadAxis(port, dinput::EVirtualAxis::X, 0.8f);
        }
        config.keyboard = CreateKeyboard(&heap);
        if (config.keyboard == nullptr) return false;
        const content::KeySets sets = content::DefaultKeySets();
        for (int set = 0; set < kKeySetCount; ++set)
            std::copy(sets[set].begin(), sets[set].end(), config.keySets[set]);
        config.keyboardMode[0] = 1;
        config.keyboardMode[1] = 1;
        // No matching release is pushed, so the key is still down whenever the benchmark applies
        // the keyboard.
        dinput::PushVirtualKey(0x24, true);
        ResetPadStates();
        // One untimed pass of the same two calls the benchmark repeats. It keeps work done only on
        // a first poll out of the measurement, and gives the check below something to test.
        PollPads(1);
        config.Update(1.0f);
        // Success needs both players' states to be filled as expected: status 0 for the first and
        // 1 for the second. Otherwise the benchmark could time polls that find no pad.
        return GetPadState(0).status == 0 && GetPadState(1).status == 1;
    }

    // Undoes Start roughly from the last step back: the pads go before the DirectInput interface,
    // and the window before its class, since a class with a live window cannot be unregistered.
    void Stop() {
        // Cleared first so that the configuration does not keep a pointer to the keyboard released
        // next.
        config.keyboard = nullptr;
        ReleaseKeyboard();
        zuno::CDX9StandardPad::ReleaseAll();
        ResetAppWindow();
        // This and the window are checked for null because Start can return before setting them.
        if (input != nullptr) input->Release();
        if (window != nullptr) win32::DestroyWindow(window);
        win32::UnregisterClassA(kClassName, nullptr);
        while (zuno::CDX9System* left = zuno::CDX9System::GetSystem()) left->Release();
        dinput::ResetVirtualInput();
    }

    static constexpr zuno::S_SYSTEM_DESC kNoFiles = {0, 5, 0, 1, 0, 0, nullptr};
    // Both arenas are declared ahead of the heap. Members are destroyed in reverse order, so the
    // memory outlives the allocator working in it.
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
    std::unique_ptr<std::uint8_t[]> heapArena{new std::uint8_t[kArenaSize]};
    zuno::CDX9System* system = nullptr;
    zuno::CMemoryAllocator heap;
    dinput::IDirectInput8* input = nullptr;
    win32::HWND window = nullptr;
    CInputConfig config;
};

// Benchmark functions receive only the state, so they reach the running rig through this pointer.
// It is null until RunWithRig, given its address in main, fills it in; BM_PollPadsAndKeyboard uses
// it unchecked.
SInput* g_input = nullptr;

void BM_CopyReportsAndKeys(benchmark::State& state) {
    dinput::DIJOYSTATE2 reports[kPlayerCount] = {};
    dinput::DIJOYSTATE2 copies[kPlayerCount] = {};
    std::uint8_t keys[CKeyboard::kKeyCount] = {};
    std::uint8_t keyCopy[CKeyboard::kKeyCount] = {};
    for (auto _ : state) {
        // Hides the contents of the sources from the compiler. Without this it could see that they
        // are always zero and turn the copies into plain clears, or move them out of the loop.
        benchmark::DoNotOptimize(reports);
        benchmark::DoNotOptimize(keys);
        std::memcpy(copies, reports, sizeof(copies));
        std::memcpy(keyCopy, keys, sizeof(keyCopy));
        benchmark::DoNotOptimize(copies);
        benchmark::DoNotOptimize(keyCopy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyReportsAndKeys)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_PollPadsAndKeyboard(benchmark::State& state) {
    for (auto _ : state) {
        // Same order as in Start: the pads are polled first, then the keyboard is applied through
        // the configuration.
        PollPads(1);
        g_input->config.Update(1.0f);
        benchmark::DoNotOptimize(GetPadState(0).held);
        benchmark::DoNotOptimize(GetPadState(1).held);
    }
}
BENCHMARK(BM_PollPadsAndKeyboard)->Unit(benchmark::kNanosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The quotient is the time of the poll over the time of the copy, so lower is better: 2 means
    // the input read costs twice the bare copies.
    return RunWithRig<SInput>(
        argc, argv, "the pads or the keyboard could not start",
        {{"poll + keyboard / copy (want <= 2)", "BM_PollPadsAndKeyboard/repeats:5/real_time",
          "BM_CopyReportsAndKeys/repeats:5/real_time"}},
        &g_input);
}
