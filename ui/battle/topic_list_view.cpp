/*
 * Turns a topic's row number into its display name through the message text table.
 */
#include "ui/battle/topic_list_view.h"

#include "game/data/text_tables.h"

const char* CTopicListView::GetItemText(std::int32_t item) {
    if (item < 0 || item >= kTopicCount) return "";
    return GetMessageText(kFirstName + static_cast<std::uint32_t>(item));
}
