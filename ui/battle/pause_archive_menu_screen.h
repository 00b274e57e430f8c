// Screen 16 of the pre-battle and pause menus: the archive submenu, leading to the collection records, the
// entry list and the archive pages. Main thread only.
#pragma once

#include "ui/battle/pause_screen.h"

class CPauseArchiveMenuScreen final : public CPauseSubmenuScreen {
public:
    static constexpr std::int32_t kId = 16;
    static constexpr std::int32_t kItemCount = 3;

    CPauseArchiveMenuScreen();

    // Set in Create: some collection item record holds data (entry 0), some collection list entry is
    // present (entry 1).
    std::int32_t archiveRecords = 0;
    std::int32_t listEntries = 0;

protected:
    void Decide() override;
    void RunInput(std::uint32_t pressed, std::int32_t entry) override;
};
