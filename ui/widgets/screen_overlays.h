// Two shared overlay windows beside the title bar and the help bar: the hub frame window that hub screens
// hang their own windows into, and the corner overlay that frames the screen during loading and menu
// scenes. One of each exists for the whole program, made at UI start-up. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CHubFrameWindow final : public CMenuWindow {
public:
    std::int32_t OnCreate() override { return HideOnCreate(); }
    void OnDestroy() override { DisableOnDestroy(); }
    std::int32_t OnUpdate(float /*step*/) override { return FinishTransitionsLongIdle(); }
    // Records the layer its hung windows draw in and the frame number; draws nothing itself.
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 3; }

    std::uint8_t drawLayer = 0;
    // Whole frames of the UI clock.
    std::int32_t frameNumber = 0;
};

class CScreenCornerOverlay final : public CMenuWindow {
public:
    std::int32_t OnCreate() override { return HideOnCreate(); }
    void OnDestroy() override { DisableOnDestroy(); }
    std::int32_t OnUpdate(float /*step*/) override { return FinishTransitions(); }
    // Entry 43 of set C in the four corners, mirrored, sliding in and out along the diagonals.
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 2; }
};

// Each makes its window on the UI allocator and creates it. An existing hub frame window is kept and null
// answered (as for a failed create, after which it is destroyed again); an existing corner overlay is kept
// and answered.
CHubFrameWindow* CreateHubFrameWindow();
void DestroyHubFrameWindow();
CHubFrameWindow* GetHubFrameWindow();
CScreenCornerOverlay* CreateScreenCornerOverlay();
void DestroyScreenCornerOverlay();
CScreenCornerOverlay* GetScreenCornerOverlay();
