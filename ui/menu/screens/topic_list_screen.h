// Screen 9: the sixteen topics with a description panel. The pause menus show it on its own (variant 1,
// cancel goes back); the pre-battle character screen embeds one (variant 0) and leaves it itself when its
// update answers 2. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/topic_list_view.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/entry_detail_window.h"

class CTopicListScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 9;
    // Update's answer when the player cancelled.
    static constexpr std::int32_t kCancelled = 2;

    explicit CTopicListScreen(std::int32_t variant = 1) : CMenuScreen(kId), variant(variant) {}
    ~CTopicListScreen() override;

    // The list at (82, 142), 589 wide, and the detail window at (680, 150) in mode 3.
    std::int32_t Create() override;
    void Destroy() override;
    void OnEnter(const std::int32_t* words) override;
    // 2 after cancel (variant 1 also goes back), else the list and the panel follow the cursor; 0.
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    CTopicListView list;
    CEntryDetailWindow detail;
    std::int32_t variant;
    std::int32_t player = 0;
    bool created = false;
};
