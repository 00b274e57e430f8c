// Least form: no list, backdrop, guide or dialogs yet; it answers the result it was given (none unless
// set) and draws nothing.
// The main menu of state 23: six mode entries, a picture slideshow and a guide character. It reports what
// the player chose and leaves the scene transition to the state.
#pragma once

#include <cstdint>

class CMainMenuWindow {
public:
    // Results of Update.
    static constexpr std::int32_t kResultNone = 0;
    static constexpr std::int32_t kResultChosen = 1;
    static constexpr std::int32_t kResultBack = 2;
    static constexpr std::int32_t kResultResume = 3;

    // 1.
    int Create();
    void Destroy();
    // The pending result, handed out once; kResultNone when there is none.
    std::int32_t Update(float step);
    void Draw();
    // Leaves with the highlighted entry chosen, without input: the result becomes kResultChosen.
    void Close();
    // The highlighted entry, 0..7.
    std::int32_t GetSelectedItem() const { return selectedItem; }

    std::int32_t result = kResultNone;
    std::int32_t selectedItem = 0;
};
