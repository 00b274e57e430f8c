/*
 * Builds a DirectInput interface and a visible 64 x 64 popup window for each test, and clears the
 * virtual input and the presented frame count both before and after it. A failed assertion in
 * SetUp leaves the later members null, which TearDown allows for.
 */
#include "tests/support/window_input_fixture.h"

#include "platform/dinput/dinput_virtual.h"
#include "platform/win32/win32_headless.h"

void CWindowInputFixture::SetUp() {
    dinput::ResetVirtualInput();
    win32::ResetPresentedFramesForTest();
    void* object = nullptr;
    ASSERT_EQ(dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8,
                                         &object, nullptr),
              dinput::DI_OK);
    input = static_cast<dinput::IDirectInput8*>(object);

    win32::WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = win32::DefWindowProcA;
    windowClass.lpszClassName = kWindowClassName;
    ASSERT_NE(win32::RegisterClassExA(&windowClass), 0);
    window = win32::CreateWindowExA(0, kWindowClassName, "", win32::WS_POPUP | win32::WS_VISIBLE, 0, 0, 64,
                                    64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(win32::GetForegroundWindow(), window);
}

void CWindowInputFixture::TearDown() {
    if (input != nullptr) input->Release();
    if (window != nullptr) win32::DestroyWindow(window);
    win32::MSG message;
    // The null window takes messages for every window of this thread, including those left by the
    // destroyed one, so none reaches the next test. The class is unregistered only once its window
    // is gone.
    while (win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_REMOVE)) {
    }
    win32::UnregisterClassA(kWindowClassName, nullptr);
    dinput::ResetVirtualInput();
    win32::ResetPresentedFramesForTest();
}
