// Screen 12: the companions met so far, grouped by bond tier, with the selected one's card and the rewards
// its tiers unlock; a pointer flies between the list and the reward rows as the input focus moves. It only
// reads the progress record. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/companion_windows.h"

class CCompanionScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 12;
    static constexpr float kFocusFrames = 18.0f;
    static constexpr std::int32_t kListHelp = 14;
    static constexpr std::int32_t kRowsHelp = 15;

    CCompanionScreen() : CMenuScreen(kId) {}
    ~CCompanionScreen() override;

    std::int32_t Create() override;
    void Destroy() override;
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // The pointer's two rectangles at the present focus and timer; false when there is no companion under
    // the list's cursor.
    bool GetPointerRects(SWindowRect* first, SWindowRect* second);

    std::int32_t focus = 0;
    float focusTimer = kFocusFrames;
    CCompanionListWindow listWindow;
    CCharacterInfoWindow infoWindow;
    CUnlockRowsWindow rowsWindow;

private:
    bool created = false;
};
