/*
 * Runs a two-level menu whose pad edits go straight into the progress record's action maps, while
 * key edits stay in the key configuration until Commit copies them to the record's key bytes.
 * OnEnterSetup must run first: it fills the default order and notes the button orders that
 * IsUnchanged compares with and Revert restores. Update goes by state from the main rows to the
 * action list to waiting for input, and UpdateWaiting or Refuse leads back to the list. Logical
 * buttons join the two halves: an action maps to a button, and the button carries the key.
 */
#include "ui/menu/settings/button_config_screen.h"

#include <algorithm>
#include <cstdio>

#include "app/input_config.h"
#include "app/keyboard.h"
#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/settings/settings_screen_helpers.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kSoundRefused = 5;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kFaded = 0x80FFFFFFu;
constexpr std::uint8_t kKeyDown = 0x80;

// The options block's action maps (record +44 + 32 p) and key bytes (+104 + 32 p).
constexpr std::uint32_t kActionMapAt = kOptionsPlayerEntry + kOptionsFunctionTable;
constexpr std::uint32_t kKeyBytesAt = kOptionsKeyTable;

constexpr std::int32_t kHelpEnter = 74;
constexpr std::int32_t kHelpByRow[CButtonConfigScreen::kMainRows] = {69, 69, 72, 73};
constexpr std::int32_t kIconMain = 20;
constexpr std::int32_t kIconByPlayer[2] = {21, 22};

// Pad bits by priority and the logical button each stands for.
struct SPadPriority {
    std::uint32_t bit;
    std::uint8_t button;
};
// The order decides when several buttons go down in one frame: GetPressedPadButton takes the first
// match, so kPadRR with kPadL1 gives 3, not 4.
constexpr SPadPriority kPadPriority[] = {
    {kPadRR, 3}, {kPadRD, 2}, {kPadRL, 0}, {kPadRU, 1}, {kPadR1, 5},
    {kPadR2, 7}, {kPadL1, 4}, {kPadL2, 6}, {kPadSelect, 8}, {kPadStart, 9},
};

// Key codes 86 and up with a name.
struct SKeyName {
    std::uint8_t code;
    std::uint8_t text;
};
constexpr SKeyName kNamedKeys[] = {
    {86, 167},  {87, 168},  {88, 169},  {100, 170}, {101, 171}, {102, 172}, {112, 173}, {115, 174}, {121, 175},
    {123, 176}, {125, 177}, {144, 178}, {145, 179}, {146, 180}, {156, 181}, {157, 182}, {181, 183}, {183, 184},
    {184, 185}, {197, 186}, {199, 187}, {200, 188}, {201, 189}, {203, 190}, {205, 191}, {207, 192}, {208, 193},
    {209, 194}, {210, 195}, {211, 196}, {219, 197}, {220, 198}, {221, 199},
};

// Row labels: system texts for actions 0..5 and 7, menu texts for the rest.
struct SActionLabel {
    bool system;
    std::uint16_t text;
};
constexpr SActionLabel kActionLabels[CButtonConfigScreen::kActionCount] = {
    {true, 161},  {true, 158},  {true, 160},  {true, 159},  {true, 155},  {true, 156},
    {false, 59},  {true, 157},  {false, 60},  {false, 61},  {false, 62},  {false, 65},
    {false, 63},  {false, 64},  {false, 66},  {false, 69},  {false, 67},  {false, 68},
    {false, 72},  {false, 71},  {false, 73},  {false, 70},
};
// Atlas entries by action. They do not run in action order (action 4 has 233, action 6 has 231),
// so a new action needs its entry placed at its own index here and in kActionLabels.
constexpr std::int32_t kActionIcons[CButtonConfigScreen::kActionCount] = {
    227, 228, 229, 230, 233, 234, 231, 232, 235, 236, 238, 241, 239, 240, 242, 245, 243, 244, 248, 247, 249, 246,
};

constexpr std::int32_t kMainX = 168;
constexpr std::int32_t kMainY[CButtonConfigScreen::kMainRows] = {168, 213, 498, 543};
constexpr std::int32_t kMainWidth = 320;
constexpr std::int32_t kMainLabels[CButtonConfigScreen::kMainRows] = {221, 222, 131, 132};
constexpr std::int32_t kListX = 192;
constexpr std::int32_t kListY = 246;
constexpr std::int32_t kListSpacing = 36;
constexpr std::int32_t kRowPlateWidth = 956;
constexpr std::int32_t kPointerEntry = 84;

// Points into the live record, so a write is an edit the moment it is made; byte a is the logical
// button of action a. Null when there are no progress options.
std::uint8_t* ActionMap(std::int32_t who) {
    std::uint8_t* options = ProgressOptions();
    return options != nullptr ? options + kActionMapAt + kOptionsPlayerStride * static_cast<std::uint32_t>(who)
                              : nullptr;
}

// Indexed by logical button, not by action: the key of action a is at
// KeyBytes(who)[ActionMap(who)[a]]. Null under the same condition as ActionMap, so callers check
// only one of the two.
std::uint8_t* KeyBytes(std::int32_t who) {
    std::uint8_t* options = ProgressOptions();
    return options != nullptr ? options + kKeyBytesAt + kOptionsPlayerStride * static_cast<std::uint32_t>(who)
                              : nullptr;
}

void DrawLabel(std::int32_t x, std::int32_t y, const char* text, std::int32_t selected, std::int32_t layer) {
    CTextDrawParams* params = GetRowTextParams(selected);
    params->layer = layer;
    DrawText(x, y, text, params);
}

void DrawAtlasEntry(std::int32_t index, float x, float y, float w, float h, const std::uint32_t* colour,
                    std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(index);
    if (entry.width <= 0 || entry.height <= 0) return;
    DrawSprite(atlas.texture, {x, y, x + w, y + h}, {entry.x, entry.y, entry.width, entry.height}, colour, layer,
               0, 1);
}

const char* KeyName(std::int32_t code) {
    const std::int32_t text = CButtonConfigScreen::KeyNameText(code);
    return text != 0 ? GetMenuText(static_cast<std::uint32_t>(text)) : "";
}

}  // namespace

std::uint8_t CButtonConfigScreen::GetPressedPadButton(std::uint32_t bits) {
    for (const SPadPriority& entry : kPadPriority) {
        if ((bits & entry.bit) != 0) return entry.button;
    }
    return kNone;
}

// Codes 41 to 85 map in a run, so 41 gives 124, right after the 123 that KeyNameText gives code
// 39. Code 40 misses both ranges and the table and ends as 0. Codes below 40 also give 0 here, so
// callers that want every key go through KeyNameText.
std::int32_t CButtonConfigScreen::GetKeyNameTextId(std::int32_t code) {
    if (code >= 41 && code <= 85) return code + 83;
    for (const SKeyName& entry : kNamedKeys) {
        if (entry.code == code) return entry.text;
    }
    return 0;
}

std::int32_t CButtonConfigScreen::KeyNameText(std::int32_t code) {
    return code >= 0 && code < 40 ? code + 84 : GetKeyNameTextId(code);
}

// Searches the action map the other way, from button to action; the lowest action wins if two hold
// the same button. A missing record reads as nobody holding it.
std::uint8_t CButtonConfigScreen::FindActionOfButton(std::int32_t who, std::int32_t button) const {
    const std::uint8_t* map = ActionMap(who);
    if (map == nullptr) return kNone;
    for (std::int32_t a = 0; a < kActionCount; ++a) {
        if (map[a] == button) return static_cast<std::uint8_t>(a);
    }
    return kNone;
}

CInputConfig* CButtonConfigScreen::Keys() const {
    return keyConfig != nullptr ? keyConfig : GetInputConfig();
}

void CButtonConfigScreen::TakeSavedOrders() {
    // Each player keeps an order of its own, so either one's edits are seen and put back.
    for (std::int32_t who = 0; who < 2; ++who) {
        for (std::int32_t b = 0; b < kActionCount; ++b) savedOrder[who][b] = FindActionOfButton(who, b);
        std::copy(std::begin(savedOrder[who]), std::end(savedOrder[who]), savedOrderCopy[who]);
    }
}

void CButtonConfigScreen::OnEnterSetup(const std::int32_t* words) {
    player = words != nullptr && words[3] == 1 ? 1 : 0;
    listPlayer = player;
    message.answeringPlayer = player;
    mainRow = 0;
    action = 0;
    firstVisible = 0;
    // The default binding is the identity, action i on button i. ResetToDefaults copies this
    // array, so it must be filled before that can be called.
    for (std::int32_t i = 0; i < kActionCount; ++i) defaultOrder[i] = static_cast<std::uint8_t>(i);
    ShowSettingsHelp(kHelpEnter);
    ShowSettingsTitleIcon(kIconMain);
    TakeSavedOrders();
    state = kStateMain;
    message.Close();
}

std::int32_t CButtonConfigScreen::Update(float step) {
    ShowSettingsHelp(kHelpByRow[mainRow]);
    switch (state) {
        case kStateMain:
            return UpdateMain();
        case kStateActions:
            return UpdateActions(step);
        case kStateWaiting:
            UpdateWaiting();
            return 0;
        default:
            return 0;
    }
}

std::int32_t CButtonConfigScreen::UpdateMain() {
    const std::uint32_t pressed = GetPadState(player).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        if (mainRow <= 1) {
            PlaySettingsSound(kSoundConfirm);
            state = kStateActions;
            action = 0;
            firstVisible = 0;
            ShowSettingsTitleIcon(kIconByPlayer[mainRow]);
            // From here player means the player being edited, no longer the one whose pad works
            // the main rows; listPlayer keeps the opener.
            player = mainRow;
        } else if (mainRow == 2) {
            PlaySettingsSound(kSoundConfirm);
            ResetToDefaults();
        } else {
            CommitAndLeave();
        }
        return 0;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        // The pad edits are already in the record, so leaving without a question is right only
        // when IsUnchanged finds maps and keys as they were.
        if (IsUnchanged())
            LeaveUnchanged();
        else
            AskDiscard();
        PlaySettingsSound(kSoundBack);
        return 0;
    }
    const std::int32_t before = mainRow;
    ClampCursorByPad(&mainRow, 0, kMainRows - 1, player, kPadLU, kPadLD, 1, 1, 1);
    if (mainRow != before) PlaySettingsSound(kSoundMove);
    return 0;
}

std::int32_t CButtonConfigScreen::UpdateActions(float step) {
    if (message.GetState() != CSystemDialog::kStateClosed) {
        message.Update(step);
        return 0;
    }
    // The list reads the opening player's pad, and the edited player's too when that is the second.
    const std::uint32_t pressed = GetPadState(player).pressed | GetPadState(listPlayer).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        state = kStateWaiting;
        PlaySettingsSound(kSoundConfirm);
        return 0;
    }
    if (((pressed | GetPadState(0).pressed) & CancelButtonBit()) != 0) {
        state = kStateMain;
        PlaySettingsSound(kSoundBack);
        player = 0;
        ShowSettingsTitleIcon(kIconMain);
        return 0;
    }
    const std::int32_t before = action;
    ClampCursorByPad(&action, 0, kActionCount - 1, listPlayer, kPadLU, kPadLD, 1, 1, 1);
    // The second pad gets its turn only if the first did not move the cursor, so the two together
    // cannot move it twice in one frame.
    if (action == before && player == 1 && listPlayer != 1)
        ClampCursorByPad(&action, 0, kActionCount - 1, 1, kPadLU, kPadLD, 1, 1, 1);
    if (action != before) {
        PlaySettingsSound(kSoundMove);
        FollowCursor();
    }
    return 0;
}

// Scrolls by the least amount that brings the action into the ten visible rows: with firstVisible
// 0, action 12 gives 12 - 10 + 1 = 3, so actions 3 to 12 show.
void CButtonConfigScreen::FollowCursor() {
    if (action < firstVisible) firstVisible = action;
    if (action >= firstVisible + kVisibleActions) firstVisible = action - kVisibleActions + 1;
}

// Returns to the list state because only UpdateActions advances the dialog; a message opened while
// still waiting would stay up and the input scan would go on beneath it.
void CButtonConfigScreen::Refuse(std::int32_t text) {
    PlaySettingsSound(kSoundRefused);
    state = kStateActions;
    message.Close();
    message.LayoutOk();
    message.answeringPlayer = player;
    messageText = text;
    message.SetText(GetMenuText(static_cast<std::uint32_t>(text)), CSystemDialog::kWrapWidth);
    message.Open();
}

// Ends the wait on the first key that is down or, with no key down, on a newly pressed pad button.
// Keys are scanned by ascending code and come first, so a pad press in the same frame is ignored.
void CButtonConfigScreen::UpdateWaiting() {
    std::uint8_t* map = ActionMap(player);
    if (map == nullptr || action < 0 || action >= kActionCount) return;
    const std::int32_t set = player + 1;
    CInputConfig* keys = Keys();
    // A record byte past the buttons names no button: the action counts as unbound.
    const std::uint8_t current = map[action] < kNone ? map[action] : kNone;
    if (keys != nullptr && keys->keyboard != nullptr) {
        for (std::int32_t code = 0; code < CKeyboard::kKeyCount; ++code) {
            if ((keys->keyboard->state[code] & kKeyDown) == 0) continue;
            // Keys hang on the logical button, so an action without one has nothing to attach a
            // key to and is refused like a key without a name.
            if (KeyNameText(code) == 0 || current == kNone) {
                Refuse(kTextUnbindable);
            } else if (keys->AssignKey(set, current, static_cast<std::uint32_t>(code))) {
                state = kStateActions;
                PlaySettingsSound(kSoundConfirm);
            } else {
                Refuse(player == 0 ? kTextHeldByFirst : kTextHeldBySecond);
            }
            return;
        }
    }
    const std::uint32_t bits = GetPadState(player).pressed & kBindableBits;
    if (bits == 0) return;
    // Actions 10 to 21 have logical buttons too, by default 10 to 21, but only as carriers for a
    // key, so a pad press cannot rebind them.
    if (action >= kPadActions) {
        Refuse(kTextUnbindable);
        return;
    }
    const std::uint8_t button = GetPressedPadButton(bits);
    // Look up the holder before the map changes, or the search could find this action itself. With
    // action 0 on button 0 and action 3 on button 3, pressing button 3 for action 0 gives holder
    // 3, then map[0] = 3 and map[3] = 0. If this action was unbound, the holder is left with
    // kNone.
    const std::uint8_t holder = FindActionOfButton(player, button);
    map[action] = button;
    if (holder != kNone && holder != action) map[holder] = current;
    // The action keeps its key: the key of its old button moves to the new one (the other action takes the
    // new button's key in the swap).
    if (keys != nullptr && keys->keyboard != nullptr && current != kNone)
        keys->AssignKey(set, button, keys->GetButtonKey(set, current));
    state = kStateActions;
    PlaySettingsSound(kSoundConfirm);
}

// Changes the maps in the record and the key sets at once, but not the record's key bytes or
// savedOrder, so IsUnchanged can still notice the reset and Revert can undo it.
void CButtonConfigScreen::ResetToDefaults() {
    for (std::int32_t who = 0; who < 2; ++who) {
        if (std::uint8_t* map = ActionMap(who); map != nullptr) std::copy(defaultOrder, defaultOrder + kActionCount, map);
        std::copy(defaultOrder, defaultOrder + kActionCount, savedOrderCopy[who]);
    }
    if (CInputConfig* keys = Keys(); keys != nullptr) keys->ResetKeySets();
}

// The action maps need no copy, being edited in place. Key bytes are written by button: an action
// on button 3 stores that button's key in bytes[3]. Bytes of buttons that no action holds keep
// their old value.
void CButtonConfigScreen::Commit() {
    std::uint8_t* options = ProgressOptions();
    if (options == nullptr) return;
    // Both players' keys: the second player's edits are kept as well as the first's.
    if (const CInputConfig* keys = Keys(); keys != nullptr) {
        for (std::int32_t who = 0; who < 2; ++who) {
            const std::uint8_t* map = ActionMap(who);
            std::uint8_t* bytes = KeyBytes(who);
            for (std::int32_t a = 0; a < kActionCount; ++a) {
                if (map[a] < kNone) bytes[map[a]] = keys->GetButtonKey(who + 1, map[a]);
            }
        }
    }
    ApplySoundOptions(options);
}

// Compares two things for both players: who holds each button against savedOrder, and each bound
// button's key against the record's bytes, which key edits do not touch before Commit. Without a
// record there is nothing to lose, so the answer is true; without a key configuration only the
// maps count.
bool CButtonConfigScreen::IsUnchanged() const {
    const CInputConfig* keys = Keys();
    for (std::int32_t who = 0; who < 2; ++who) {
        const std::uint8_t* map = ActionMap(who);
        const std::uint8_t* bytes = KeyBytes(who);
        if (map == nullptr) return true;
        for (std::int32_t b = 0; b < kActionCount; ++b) {
            if (FindActionOfButton(who, b) != savedOrder[who][b]) return false;
        }
        if (keys == nullptr) continue;
        for (std::int32_t a = 0; a < kActionCount; ++a) {
            if (map[a] < kNone && bytes[map[a]] != keys->GetButtonKey(who + 1, map[a])) return false;
        }
    }
    return true;
}

// Inverts savedOrder back into the map: savedOrder[who][3] = 5 writes map[5] = 3. Buttons saved as
// held by nobody are skipped, since kNone would index past the last action. The keys come from the
// record's bytes, so after a Commit the earlier keys can no longer be brought back.
void CButtonConfigScreen::Revert() {
    CInputConfig* keys = Keys();
    for (std::int32_t who = 0; who < 2; ++who) {
        std::uint8_t* map = ActionMap(who);
        const std::uint8_t* bytes = KeyBytes(who);
        if (map == nullptr) return;
        for (std::int32_t b = 0; b < kActionCount; ++b) {
            if (savedOrder[who][b] < kNone) map[savedOrder[who][b]] = static_cast<std::uint8_t>(b);
        }
        std::copy(std::begin(savedOrder[who]), std::end(savedOrder[who]), savedOrderCopy[who]);
        if (keys == nullptr) continue;
        for (std::int32_t b = 0; b < kActionCount; ++b) keys->AssignKey(who + 1, b, bytes[b]);
    }
}

void CButtonConfigScreen::Draw(std::int32_t layer) {
    if (state == kStateMain) {
        DrawPanel(142, 150, 362, 456, &kWhite, layer, 0);
        for (std::int32_t r = 0; r < kMainRows; ++r) {
            DrawLabelPlate(kMainX, kMainY[r], kMainWidth, &kWhite, layer);
            const char* label = r < 2 ? GetMenuText(static_cast<std::uint32_t>(kMainLabels[r]))
                                      : GetSystemText(static_cast<std::uint32_t>(kMainLabels[r]));
            DrawLabel(kMainX + 20, kMainY[r] + 10, label, r == mainRow ? 1 : 0, layer);
        }
    } else {
        DrawFramedWindow(142, 138, 1044, 504, &kWhite, layer, 0);
        DrawStyledPanel(156, 191, 1008, 432, &kWhite, layer, 0, 0);
        DrawLabel(150, 158, GetMenuText(state == kStateActions ? 50 : 51), 0, layer);
        DrawLabel(164, 210, GetMenuText(56), 0, layer);
        DrawLabel(719, 210, GetMenuText(58), 0, layer);
        DrawLabel(888, 210, GetMenuText(57), 0, layer);
        const std::uint8_t* map = ActionMap(player);
        const CInputConfig* keys = Keys();
        for (std::int32_t i = 0; i < kVisibleActions; ++i) {
            const std::int32_t a = firstVisible + i;
            if (a >= kActionCount) break;
            const bool faded = state == kStateWaiting && a != action;
            const std::uint32_t* colour = faded ? &kFaded : &kWhite;
            // Text sits 5 px below the top of its plate, 251 against kListY 246; both step by 36,
            // so the tenth row has them at 575 and 570.
            const std::int32_t y = 251 + kListSpacing * i;
            DrawStretchedPlate(kListX, kListY + kListSpacing * i, kRowPlateWidth, colour, layer);
            DrawAtlasEntry(kActionIcons[a], 201.0f, static_cast<float>(y), 48.0f, 24.0f, colour, layer);
            const SActionLabel& label = kActionLabels[a];
            DrawLabel(260, y, label.system ? GetSystemText(label.text) : GetMenuText(label.text), a == action ? 1 : 0,
                      layer);
            const std::uint8_t button = map != nullptr && map[a] < kNone ? map[a] : kNone;
            if (a < kPadActions && button != kNone) {
                char number[8];
                std::snprintf(number, sizeof(number), "%d", button);
                DrawLabel(769, y, number, 0, layer);
            }
            if (keys != nullptr && button != kNone) DrawLabel(881, y, KeyName(keys->GetButtonKey(player + 1, button)), 0, layer);
            if (state == kStateWaiting && a == action) {
                // The pointers mark what may be pressed: the button column only for actions a pad
                // button can take, the key column for every action.
                if (a < kPadActions)
                    DrawAtlasEntry(kPointerEntry, 751.0f, static_cast<float>(y), 24.0f, 24.0f, &kWhite, layer);
                DrawAtlasEntry(kPointerEntry, 863.0f, static_cast<float>(y), 24.0f, 24.0f, &kWhite, layer);
            }
        }
    }
    message.DrawOk();
}
