/*
 * Runs a topic list beside a description panel for one player. Create places both windows, Update
 * passes them the player, checks for cancel and then hands the list's cursor to the panel, and
 * Draw paints the list before the panel.
 */
#include "ui/menu/screens/topic_list_screen.h"

#include "app/pad_state.h"
#include "game/sound/se_manager.h"
#include "ui/widgets/help_bar.h"

namespace {

constexpr std::int32_t kHelpLine = 143;
constexpr std::int32_t kSoundBack = 4;

}  // namespace

CTopicListScreen::~CTopicListScreen() {
    Destroy();
}

std::int32_t CTopicListScreen::Create() {
    if (created) return 1;
    if (list.Create() == 0 || detail.Create() == 0) return 0;
    list.x = 82;
    list.y = 142;
    list.SetFrame(82, 142, 589);
    detail.x = 680;
    detail.y = 150;
    detail.mode = CEntryDetailWindow::kModeCatalogue3;
    created = true;
    return 1;
}

void CTopicListScreen::Destroy() {
    // The destructor calls this as well, so after an explicit Destroy the flag turns the second
    // call into a no-op.
    if (!created) return;
    list.Destroy();
    detail.Destroy();
    created = false;
}

void CTopicListScreen::OnEnter(const std::int32_t* words) {
    // Null words or a value other than 0 and 1 keep the player set before.
    if (words != nullptr && (words[3] == 0 || words[3] == 1)) player = words[3];
}

std::int32_t CTopicListScreen::Update(float step) {
    list.player = static_cast<std::uint8_t>(player);
    detail.player = static_cast<std::uint8_t>(player);
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(kHelpLine);
    // Cancel returns before either window updates, so the cursor does not move in that frame.
    if (player >= 0 && player < kPlayerCount && (GetPadState(player).pressed & CancelButtonBit()) != 0) {
        GetSeManager().PlaySe(0, kSoundBack, 1);
        if (variant == 1) {
            if (CScreenManager* manager = GetScreenManager())
                manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
        }
        return kCancelled;
    }
    list.Update(step);
    detail.Update(step);
    detail.catalogue3Id = list.cursor;
    return 0;
}

void CTopicListScreen::Draw(std::int32_t layer) {
    list.Draw(layer);
    detail.Draw(layer);
}
