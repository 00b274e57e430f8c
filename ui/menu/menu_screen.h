// Least form: a screen has no windows, lists or pictures and does no menu work: it registers, draws nothing
// and, at its first update, moves back past itself, so that the menu state hosting it leaves through its
// documented exit.
// The screens of the hub, collection and settings menus (ids 0 to 69), run by the screen manager for the
// menu scene states. Main thread only.
#pragma once

#include <cstdint>

#include "ui/screen_manager.h"

class CMenuScreen : public CHubScreen {
public:
    explicit CMenuScreen(std::int32_t screenId) : id(screenId) {}

    std::int32_t GetId() const override { return id; }
    std::int32_t Update(float step) override;
    std::int32_t Create() override { return 1; }
    void Destroy() override {}

private:
    std::int32_t id;
};

// Screen 37, the settings' top screen, which saves the settings through the save-data state; that state's
// answer comes back through the settings state.
class CSettingsTopScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 37;

    CSettingsTopScreen() : CMenuScreen(kId) {}

    std::int32_t saveStep = 0;
    std::int32_t saved = 0;
};

// The screen of the id on the UI allocator (CSettingsTopScreen for 37); null when there is no room.
CHubScreen* CreateMenuScreen(std::int32_t id);
