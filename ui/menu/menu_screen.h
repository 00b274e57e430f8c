// Least form: a screen not built yet has no windows, lists or pictures and does no menu work: it registers,
// draws nothing and, at its first update after it is entered, moves back past itself (none is left when it is
// the first, which ends its state's screens); no such screen gives its start signal on its own.
// The screens of the hub, collection, online and settings menus (ids 0 to 69), run by the screen manager for
// the menu scene states. Main thread only.
#pragma once

#include <cstdint>

#include "ui/screen_manager.h"

class CMenuScreen : public CHubScreen {
public:
    // The screen whose start signal begins a session.
    static constexpr std::int32_t kStartPage = 6;

    explicit CMenuScreen(std::int32_t screenId) : id(screenId) {}

    std::int32_t GetId() const override { return id; }
    std::int32_t Update(float step) override;
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Create() override { return 1; }
    void Destroy() override {}

    // Whether the player asked to start; the owner reads it every update.
    bool SignalsStart() const { return startSignalled != 0; }

    std::int32_t startSignalled = 0;
    // Screen 1 was entered on the way back from an online battle.
    std::int32_t enteredFromOnlineReturn = 0;

private:
    std::int32_t id;
    std::int32_t updated = 0;
};

// The screen of the id on the UI allocator (the screen's own class for the built ones, else the least one); null for an id outside 0 to 69 or when there is no room.
CHubScreen* CreateMenuScreen(std::int32_t id);
// Whether CreateMenuScreen gives the id's own screen rather than the least one: the in-battle and pre-battle
// menus take those from it for the hub pages they share.
bool IsBuiltMenuScreen(std::int32_t id);
