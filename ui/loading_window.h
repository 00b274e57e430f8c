// Least form: the window is not drawn; showing it only clears its state words and opens it.
// The loading window that the loading screens show while a session loads. Its state lives with the load
// progress.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

// The window the loading screens open and close.
class CLoadingWindow final : public CMenuWindow {
public:
    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    std::int32_t OnUpdate(float /*step*/) override { return FinishTransitions(); }
    void OnDraw(std::int32_t /*layer*/) override {}
};

// Clears the window's state words and shows it. The argument is 0 or 1.
void ShowLoadingWindow(int flag);
