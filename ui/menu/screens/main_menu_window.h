// The main menu of state 23: six mode entries, a picture slideshow and a guide character, with the
// questions about a suspended game, the first-time notice and the quit question. It reports what the player
// chose and leaves the scene transition to the state. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/screens/main_menu_backdrop.h"
#include "ui/menu/screens/main_menu_guide.h"
#include "ui/menu/screens/main_menu_list.h"
#include "ui/menu_window.h"
#include "ui/system_dialog.h"

class CMainMenuWindow final : public CMenuWindow {
public:
    // Results of Update.
    static constexpr std::int32_t kResultNone = 0;
    static constexpr std::int32_t kResultChosen = 1;
    static constexpr std::int32_t kResultBack = 2;
    static constexpr std::int32_t kResultResume = 3;

    // Input steps.
    static constexpr std::int32_t kStepIdle = 0;
    static constexpr std::int32_t kStepCheckEntry = 1;
    static constexpr std::int32_t kStepChosen = 2;
    static constexpr std::int32_t kStepResume = 3;
    static constexpr std::int32_t kStepDiscard = 4;
    static constexpr std::int32_t kStepNotice = 5;
    static constexpr std::int32_t kStepQuit = 6;

    // The mode whose entry asks the quit question.
    static constexpr std::int32_t kQuitMode = 5;
    // Bit of the progress record's flag word: the notice of the second and third entries was shown.
    static constexpr std::uint32_t kFlagNoticeShown = 0x1000;

    // The list with the cursor on the last chosen mode, the slideshow and the guide; the result cleared.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // Step in frames. The result, once, after the list's slide has ended; else 0.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // Leaves with the highlighted entry chosen, without input: the result becomes kResultChosen.
    void Close();
    // The mode of the highlighted entry.
    std::int32_t GetSelectedItem() const { return list.GetCursorMode(); }

    std::int32_t result = kResultNone;
    std::int32_t step = kStepIdle;
    // Set by the owning state: the window reads the pad only while the state waits for a choice, so a
    // press meant for the profile slot screen over it is not also taken as the menu's.
    bool inputOpen = true;
    CMainMenuList list;
    CMainMenuBackdrop backdrop;
    CMainMenuGuide guide;
    CYesNoDialog resumeDialog;
    CYesNoDialog discardDialog;
    COkDialog noticeDialog;
    CYesNoDialog quitDialog;

private:
    void RunInputStep(float step);
    void StepIdle(float step);
    void StepCheckEntry();
    void Choose();
    // The list, the slideshow and the guide leave.
    void Leave(std::int32_t selectedFlag);
    void UpdateViews(float step);
    static void Ask(CYesNoDialog& dialog, const char* text);
};
