// Least form: the pause-menu pages have no windows, lists or pictures: each registers, draws nothing and
// does nothing, except the map page (14), which goes on to the top page on confirm, the top page (15),
// which answers confirm with the start signal and cancel with a move back, and the in-battle menu's top
// page (23), which closes the menu on START or cancel and leaves the battle on confirm without its question
// or the save before leaving.
// The pages of the pause menu, which the pre-battle menu and the in-battle menu share, with the battle map
// beside them. Pages are hub screens made on the UI allocator and run by the screen manager. Main thread only.
#pragma once

#include <cstdint>

#include "ui/screen_manager.h"

class CPauseScreen : public CHubScreen {
public:
    explicit CPauseScreen(std::int32_t screenId) : id(screenId) {}

    std::int32_t GetId() const override { return id; }
    std::int32_t Create() override;
    void Destroy() override;

private:
    std::int32_t id;
};

// Screen 14, the map page the pre-battle menu opens on.
class CPauseMapScreen final : public CPauseScreen {
public:
    static constexpr std::int32_t kId = 14;

    CPauseMapScreen() : CPauseScreen(kId) {}

    // Confirm goes on to the top page.
    std::int32_t Update(float step) override;
};

// Screen 15, the top page: the player starts the battle or goes back from here.
class CPauseTopScreen final : public CPauseScreen {
public:
    static constexpr std::int32_t kId = 15;

    CPauseTopScreen() : CPauseScreen(kId) {}

    // Confirm sets the start signal, cancel asks the manager to go back to the page before (none when the
    // menu was entered here, which ends the menu).
    std::int32_t Update(float step) override;

    // Stays set once confirmed: the owner reads it every update.
    std::int32_t startSignalled = 0;
};

// Screen 23, the in-battle menu's top page, opened with the player who paused as its first parameter.
class CFieldMenuTopScreen final : public CPauseScreen {
public:
    static constexpr std::int32_t kId = 23;
    // The battle's progress flag that asks the in-battle menu to leave the battle.
    static constexpr std::uint32_t kLeaveBattle = 0x20;

    CFieldMenuTopScreen() : CPauseScreen(kId) {}

    void OnEnter(const std::int32_t* words) override;
    // The acting player's START or cancel closes the menu; confirm asks to leave the battle.
    std::int32_t Update(float step) override;

    std::int32_t actingPlayer = 0;
    // The save-data state's answer, handed on by the in-battle menu: 0 none, 1, 2 or 3.
    std::int32_t pendingResult = 0;
};

// The page of the id on the UI allocator, CPauseMapScreen for 14, CPauseTopScreen for 15 and
// CFieldMenuTopScreen for 23; null when there is no room.
CPauseScreen* CreatePauseScreen(std::int32_t id);
