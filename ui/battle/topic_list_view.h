// The list of the sixteen topics that the pause screens and the pre-battle character screen show: rows 0 to
// 15, each named by entry name 100 + row, moved by its player's pad. Main thread only.
#pragma once

#include <cstdint>

#include "ui/list_view.h"

class CTopicListView final : public CFramedListView {
public:
    static constexpr std::int32_t kTopicCount = 16;
    static constexpr std::int32_t kVisible = 10;
    // Entry name of topic 0.
    static constexpr std::uint32_t kFirstName = 100;

    std::int32_t GetRowCount() override { return kTopicCount; }
    std::int32_t GetVisibleRows() override { return kVisible; }
    std::int32_t RowToItem(std::int32_t row) override { return row; }
    // Entry name 100 + topic; "" outside the topics.
    const char* GetItemText(std::int32_t item) override;
    const char* GetTitleText() override { return nullptr; }
    std::int32_t IsItemEnabled(std::int32_t /*item*/) override { return 1; }
    std::int32_t HasItemBadge(std::int32_t /*item*/) override { return 0; }
};
