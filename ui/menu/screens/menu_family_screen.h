// Least form: a page has no windows, lists or pictures: it registers, draws nothing and, at its first update,
// goes back to the page before it (none when it is the first, which ends its state's screens); no page gives
// its start signal on its own, and the lobby list's refresh only records the call.
// The pages of the hub and online menus that the top and online menu states run on the screen manager
// (screen ids 1, 2, 6, 8, 10, 12, 13, 21, 40, 47, 49 and 63 to 68). Pages are hub screens made on the UI
// allocator. Main thread only.
#pragma once

#include <cstdint>

#include "ui/screen_manager.h"

class CMenuFamilyScreen : public CHubScreen {
public:
    // The hub's top page, which lists the session's members in online play.
    static constexpr std::int32_t kHubTop = 1;
    // The page whose start signal begins a session.
    static constexpr std::int32_t kStartPage = 6;

    explicit CMenuFamilyScreen(std::int32_t screenId) : id(screenId) {}

    std::int32_t GetId() const override { return id; }
    std::int32_t Create() override;
    void Destroy() override;
    std::int32_t Update(float step) override;
    void OnEnter(const std::int32_t* words) override;

    // Page 1 shows the session's members again.
    void RefreshList();
    // Whether the player asked to start; the owner reads it every update.
    bool SignalsStart() const { return startSignalled != 0; }

    std::int32_t startSignalled = 0;
    // Page 1 was entered on the way back from an online battle.
    std::int32_t enteredFromOnlineReturn = 0;

private:
    std::int32_t id;
    std::int32_t updated = 0;
};

// The page of the id on the UI allocator; null for an id above 69 or when there is no room.
CMenuFamilyScreen* CreateMenuFamilyScreen(std::int32_t id);
