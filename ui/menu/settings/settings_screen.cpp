/*
 * Implements the pad options and volume screens on a shared base, each with value rows followed by
 * a restore defaults and an apply row. OnEnterSetup loads the option bytes from the progress
 * record into saved and current, Update edits current, and Commit writes current back and applies
 * the sound options. The volume screen commits on every change so that it takes effect at once,
 * while the pad screen waits for apply. OnLeave therefore writes the saved values back unless
 * CommitAndLeave has set committedFlag, and that flag has to be set before the screen leaves.
 */
#include "ui/menu/settings/settings_screen.h"

#include <algorithm>
#include <iterator>

#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "flow/scene_state_manager.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/menu/settings/settings_screen_helpers.h"
#include "ui/system_dialog.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
// The second button, No; OnDiscardAnswer takes 0 as yes.
constexpr std::int32_t kDialogDefaultNo = 1;
constexpr std::int32_t kPauseMenuState = 21;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kRowX = 218;
constexpr std::int32_t kRowTop = 167;
constexpr std::int32_t kRowSpacing = 45;
constexpr std::int32_t kLabelPlateWidth = 320;
constexpr std::int32_t kValuePlateOffset = 224;
constexpr std::int32_t kValuePlateWidth = 524;
constexpr std::int32_t kDefaultsText = 131;
constexpr std::int32_t kApplyText = 132;

// Options block bytes (the record's +41, +42, +73, +74 and +12 .. +15).
constexpr std::uint32_t kPadOptionBytes[CSettingsScreen::kValueRows] = {33, 34, 65, 66};
// Both tables count from the start of the options block, 8 bytes into the record: 12 - 8 = 4 for
// the first volume and 41 - 8 = 33 for the first pad option.
constexpr std::uint32_t kVolumeBytes[CSettingsScreen::kValueRows] = {4, 5, 6, 7};

// Everything except 1 becomes player 0, so a stray word can't index a pad outside 0 and 1.
std::int32_t ValidPlayer(std::int32_t word) {
    return word == 1 ? 1 : 0;
}

void DrawLabel(std::int32_t x, std::int32_t y, const char* text, std::int32_t selected, std::int32_t layer) {
    CTextDrawParams* params = GetRowTextParams(selected);
    params->layer = layer;
    DrawText(x, y, text, params);
}

// Entry `entry` of the second UI atlas over (x, y, w, h).
void DrawSetBEntry(std::int32_t entry, float x, float y, float w, float h, std::int32_t layer) {
    const CTextureSet& set = GetUiSetB();
    const STextureSetEntry source = set.GetEntry(entry);
    // An empty atlas entry or a zero width draws nothing; the volume gauge gets a step width of 0
    // when a row's maximum is 0.
    if (source.width <= 0 || source.height <= 0 || w <= 0.0f) return;
    DrawSprite(set.texture, {x, y, x + w, y + h}, {source.x, source.y, source.width, source.height}, &kWhite, layer,
               0, 1);
}

}  // namespace

// ---- CSettingsScreen ----

void CSettingsScreen::OnEnter(const std::int32_t* words) {
    OnEnterSetup(words);
    leaveTimer = 0.0f;
    discardFlag = 0;
    committedFlag = 0;
}

// Runs for every way out. After an apply the record already holds the new values and is left
// alone; otherwise Revert must come before Commit, since Commit writes whatever is in current.
void CSettingsScreen::OnLeave(const std::int32_t* /*back*/) {
    OnLeaveHook();
    if (committedFlag != 0) {
        leaveTimer = 0.0f;
        return;
    }
    // Values applied while they were edited go back to the saved ones, applied again.
    Revert();
    Commit();
    leaveTimer = 0.0f;
}

// Only a confirmed discard waits, until the timer has passed kLeaveDelay; every other leave
// finishes on the first call.
void CSettingsScreen::UpdateLeave(float step) {
    if (discardFlag != 0) {
        leaveTimer += step;
        if (leaveTimer <= kLeaveDelay) return;
    }
    if (CScreenManager* manager = GetScreenManager(); manager != nullptr) manager->FinishLeave(this);
}

// The player travels in the fourth word, the one OnEnterSetup reads as words[3].
void CSettingsScreen::RequestBackWithPlayer() const {
    if (CScreenManager* manager = GetScreenManager(); manager != nullptr)
        manager->BackRequest({CScreenManager::kNoScreen, {0, 0, 0, player}, CScreenRequest::kNoDialog, {}});
}

void CSettingsScreen::CommitAndLeave() {
    PlaySettingsSound(kSoundConfirm);
    Commit();
    // Without this flag OnLeave would write the saved values over the ones just committed.
    committedFlag = 1;
    RequestBackWithPlayer();
}

void CSettingsScreen::AskDiscard() {
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr) return;
    CYesNoDialog& dialog = manager->dialog;
    dialog.Close();
    dialog.LayoutYesNo(kDialogDefaultNo, 0);
    // The question is answered by the player whose options are being edited.
    dialog.answeringPlayer = player;
    dialog.SetText(GetDialogText(kDiscardText), CSystemDialog::kWrapWidth);
    dialog.Open();
    manager->callback = [](CHubScreen* screen, std::int32_t button) {
        if (auto* settings = dynamic_cast<CSettingsScreen*>(screen)) settings->OnDiscardAnswer(button);
    };
}

// Any answer but 0 returns to editing. Revert only restores current; the record gets the old
// values back from the Commit in OnLeave.
void CSettingsScreen::OnDiscardAnswer(std::int32_t answer) {
    if (answer != 0) return;
    discardFlag = 1;
    Revert();
    RequestBackWithPlayer();
}

// Returns true when the row changed; callers then end their Update, so one press can't both move
// the cursor and alter a value.
bool CSettingsScreen::MoveRowCursor() {
    const std::int32_t before = row;
    ClampCursorByPad(&row, 0, kRowCount - 1, player, kPadLU, kPadLD, 1, 1, 1);
    if (row == before) return false;
    PlaySettingsSound(kSoundMove);
    return true;
}

// From the pause menu state the player word is sent back too; elsewhere the manager gets a plain
// Back with zero words.
void CSettingsScreen::LeaveUnchanged() const {
    if (GetSceneStateManager().currentId == kPauseMenuState) {
        RequestBackWithPlayer();
        return;
    }
    if (CScreenManager* manager = GetScreenManager(); manager != nullptr)
        manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
}

// The labels array must hold kRowCount entries, buttons included. Rows lie 45 apart from 167, so
// row 5 is drawn at 392. Only the value rows get the second plate, at 218 + 224 = 442.
void CSettingsScreen::DrawRowPlates(std::int32_t layer, const char* const* labels) const {
    for (std::int32_t r = 0; r < kRowCount; ++r) {
        const std::int32_t y = kRowTop + kRowSpacing * r;
        DrawLabelPlate(kRowX, y, kLabelPlateWidth, &kWhite, layer);
        if (r < kValueRows) DrawStretchedPlate(kRowX + kValuePlateOffset, y, kValuePlateWidth, &kWhite, layer);
        DrawLabel(kRowX + 20, y + 10, labels[r], r == row ? 1 : 0, layer);
    }
}

// ---- CPadOptionsScreen ----

namespace {

// The four options form two pairs: rows 0 and 2 share a help line and a default, and so do rows 1
// and 3, which is why defaults is indexed with i % 2 below.
constexpr std::int32_t kPadHelpLines[CSettingsScreen::kRowCount] = {74, 75, 74, 75, 76, 77};
constexpr std::int32_t kPadLabels[CSettingsScreen::kValueRows] = {223, 224, 225, 226};
constexpr std::int32_t kPadTitleIcon = 23;
// Choice 0 and 1 of every option.
constexpr std::int32_t kPadChoiceTexts[2] = {167, 166};
constexpr std::int32_t kPadChoiceX = 650;
constexpr std::int32_t kPadChoiceSpacing = 176;

}  // namespace

void CPadOptionsScreen::OnEnterSetup(const std::int32_t* words) {
    player = ValidPlayer(words != nullptr ? words[3] : 0);
    row = 0;
    ShowSettingsHelp(kPadHelpLines[0]);
    ShowSettingsTitleIcon(kPadTitleIcon);
    const std::uint8_t* options = ProgressOptions();
    for (std::int32_t i = 0; i < kValueRows; ++i) {
        // A stored byte other than 0 or 1 reads as the default.
        const std::uint8_t stored = options != nullptr ? options[kPadOptionBytes[i]] : defaults[i % 2];
        saved[i] = stored <= 1 ? stored : defaults[i % 2];
    }
    // Both arrays start out equal, repaired bytes included, so a bad stored byte alone doesn't
    // count as an edit. It is still corrected in the record when the screen leaves, as every exit
    // commits.
    std::copy(std::begin(saved), std::end(saved), current);
}

// Confirm, cancel, row movement and value change are tried in that order, and at most one of them
// acts per Update. Confirm on an option row does nothing.
std::int32_t CPadOptionsScreen::Update(float /*step*/) {
    ShowSettingsHelp(kPadHelpLines[row]);
    const std::uint32_t pressed = GetPadState(player).pressed;
    if ((pressed & ConfirmButtonBit()) != 0) {
        if (row == kDefaultsRow) {
            PlaySettingsSound(kSoundConfirm);
            ResetToDefaults();
        } else if (row == kApplyRow) {
            CommitAndLeave();
        }
        return 0;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        PlaySettingsSound(kSoundBack);
        if (IsUnchanged())
            LeaveUnchanged();
        else
            AskDiscard();
        return 0;
    }
    if (MoveRowCursor() || row >= kValueRows) return 0;
    // The pad helper works on a 32-bit value, so the byte is copied out and written back only if
    // it changed. Nothing is committed here; the options wait for the apply row.
    std::int32_t value = current[row];
    if (ClampCursorByPad(&value, 0, 1, player, kPadLL, kPadLR, 1, 1, 1) != 0 && value != current[row]) {
        current[row] = static_cast<std::uint8_t>(value);
        PlaySettingsSound(kSoundMove);
    }
    return 0;
}

void CPadOptionsScreen::ResetToDefaults() {
    for (std::int32_t i = 0; i < kValueRows; ++i) current[i] = defaults[i % 2];
}

// Without a progress record nothing is stored or applied. ApplySoundOptions receives the whole
// block, so it has to run after the bytes are written.
void CPadOptionsScreen::Commit() {
    std::uint8_t* options = ProgressOptions();
    if (options == nullptr) return;
    for (std::int32_t i = 0; i < kValueRows; ++i) options[kPadOptionBytes[i]] = current[i];
    ApplySoundOptions(options);
}

// Compares with the values at entry, so an option changed and then changed back counts as
// unchanged and leaves without a question.
bool CPadOptionsScreen::IsUnchanged() const {
    return std::equal(std::begin(current), std::end(current), std::begin(saved));
}

void CPadOptionsScreen::Revert() {
    std::copy(std::begin(saved), std::end(saved), current);
}

void CPadOptionsScreen::Draw(std::int32_t layer) {
    DrawPanel(191, 150, 896, 305, &kWhite, layer, 0);
    const char* labels[kRowCount] = {};
    for (std::int32_t i = 0; i < kValueRows; ++i) labels[i] = GetMenuText(static_cast<std::uint32_t>(kPadLabels[i]));
    labels[kDefaultsRow] = GetSystemText(kDefaultsText);
    labels[kApplyRow] = GetSystemText(kApplyText);
    DrawRowPlates(layer, labels);
    for (std::int32_t r = 0; r < kValueRows; ++r) {
        // Both choices are always drawn, at x 650 and 826, and the current one is drawn as
        // selected.
        for (std::int32_t choice = 0; choice < 2; ++choice)
            DrawLabel(kPadChoiceX + kPadChoiceSpacing * choice, kRowTop + kRowSpacing * r + 10,
                      GetSystemText(static_cast<std::uint32_t>(kPadChoiceTexts[choice])),
                      current[r] == choice ? 1 : 0, layer);
    }
}

// ---- CVolumeScreen ----

namespace {

constexpr std::int32_t kVolumeHelpLines[CSettingsScreen::kRowCount] = {78, 79, 80, 81, 66, 67};
constexpr std::int32_t kVolumeLabels[CSettingsScreen::kRowCount] = {168, 169, 170, 171, 131, 132};
constexpr std::int32_t kVolumeTitleIcon = 26;
constexpr std::int32_t kGaugeBarEntry = 10;
constexpr std::int32_t kGaugeStepEntry = 11;
constexpr float kGaugeLeft = 622.0f;
constexpr float kGaugeRight = 974.0f;
// The fill is shorter than the bar, which is 974 - 622 = 352 wide. Divided into 15 steps, 345
// gives 23 per step.
constexpr float kGaugeFill = 345.0f;
constexpr std::int32_t kGaugeTop = 175;
constexpr std::int32_t kGaugeSteps = 15;
constexpr std::int32_t kArrowX = 587;
constexpr std::int32_t kArrowTop = 176;
constexpr std::int32_t kArrowWidth = 388;
constexpr std::int32_t kArrowSize = 32;

}  // namespace

CVolumeScreen::~CVolumeScreen() {
    Destroy();
}

// Repeated calls do nothing once all pairs exist. If a pair fails, created stays false, and Update
// and Draw then leave the arrows out.
std::int32_t CVolumeScreen::Create() {
    if (created) return 1;
    for (std::int32_t r = 0; r < kValueRows; ++r) {
        CScrollArrows& pair = arrows[r];
        if (pair.Create() == 0) return 0;
        pair.x = kArrowX;
        pair.y = kArrowTop + kRowSpacing * r;
        // The spacing is 388 - 32 = 356, the full width less one arrow.
        pair.spacing = kArrowWidth - kArrowSize;
        pair.lowerLimit = 0;
        pair.upperLimit = maximum[r];
    }
    created = true;
    return 1;
}

// The created check makes a second call harmless, such as the one from the destructor after an
// explicit Destroy.
void CVolumeScreen::Destroy() {
    if (!created) return;
    for (CScrollArrows& pair : arrows) pair.Destroy();
    created = false;
}

void CVolumeScreen::OnEnterSetup(const std::int32_t* words) {
    player = ValidPlayer(words != nullptr ? words[3] : 0);
    row = 0;
    ShowSettingsHelp(kVolumeHelpLines[0]);
    ShowSettingsTitleIcon(kVolumeTitleIcon);
    // The limits have to be filled before the loop below, which clamps each stored level to its
    // row's maximum. A missing options block reads as full volume.
    std::fill(std::begin(maximum), std::end(maximum), kMaxLevel);
    std::fill(std::begin(defaults), std::end(defaults), kMaxLevel);
    const std::uint8_t* options = ProgressOptions();
    for (std::int32_t i = 0; i < kValueRows; ++i) {
        const std::uint8_t stored = options != nullptr ? options[kVolumeBytes[i]] : kMaxLevel;
        saved[i] = std::min(stored, maximum[i]);
    }
    std::copy(std::begin(saved), std::end(saved), current);
}

std::int32_t CVolumeScreen::Update(float step) {
    ShowSettingsHelp(kVolumeHelpLines[row]);
    // The arrows take the level from before this frame's input; Draw sets the value again for the
    // focused row.
    for (std::int32_t r = 0; r < kValueRows && created; ++r) {
        arrows[r].value = current[r];
        arrows[r].Update(step);
    }
    const std::uint32_t pressed = GetPadState(player).pressed;
    CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    if ((pressed & ConfirmButtonBit()) != 0) {
        std::int32_t channel = 0;
        if (row == kVoiceRow) {
            // A new sample is requested only when no voice is playing, so repeated presses don't
            // stack up. The channel number is not used.
            if (!voices.IsPlaying(&channel)) voices.ReserveChannel(kSampleVoice, -1);
        } else if (row == kDefaultsRow) {
            PlaySettingsSound(kSoundConfirm);
            ResetToDefaults();
        } else if (row == kApplyRow) {
            CommitAndLeave();
        }
        return 0;
    }
    if ((pressed & CancelButtonBit()) != 0) {
        PlaySettingsSound(kSoundBack);
        if (!IsUnchanged())
            AskDiscard();
        else
            LeaveUnchanged();
        return 0;
    }
    if (MoveRowCursor() || row >= kValueRows) return 0;
    std::int32_t level = current[row];
    ClampCursorByPad(&level, 0, maximum[row], player, kPadLL, kPadLR, 1, 0, 1);
    // At either end of the range the level stays as it is, and neither sound nor commit follows.
    if (level == current[row]) return 0;
    current[row] = static_cast<std::uint8_t>(level);
    PlaySettingsSound(kSoundMove);
    // Committing at once lets the player hear the new level while editing. If the screen is left
    // without apply, OnLeave undoes it.
    Commit();
    std::int32_t channel = 0;
    // A voice still playing when its own level changes is stopped; confirm on that row can then
    // start the sample again.
    if (row == kVoiceRow && voices.IsPlaying(&channel)) voices.StopAll();
    return 0;
}

// Commits at once like a single level change, whereas the pad screen's defaults wait for apply.
void CVolumeScreen::ResetToDefaults() {
    std::copy(std::begin(defaults), std::end(defaults), current);
    Commit();
}

void CVolumeScreen::Commit() {
    std::uint8_t* options = ProgressOptions();
    if (options == nullptr) return;
    for (std::int32_t i = 0; i < kValueRows; ++i) {
        // A level above kMaxLevel is skipped, which leaves the byte already in the record as it
        // was.
        if (current[i] <= kMaxLevel) options[kVolumeBytes[i]] = current[i];
    }
    ApplySoundOptions(options);
}

bool CVolumeScreen::IsUnchanged() const {
    return std::equal(std::begin(current), std::end(current), std::begin(saved));
}

void CVolumeScreen::Revert() {
    std::copy(std::begin(saved), std::end(saved), current);
}

void CVolumeScreen::Draw(std::int32_t layer) {
    DrawPanel(191, 150, 896, 305, &kWhite, layer, 0);
    const char* labels[kRowCount] = {};
    for (std::int32_t i = 0; i < kRowCount; ++i)
        labels[i] = GetSystemText(static_cast<std::uint32_t>(kVolumeLabels[i]));
    DrawRowPlates(layer, labels);
    for (std::int32_t r = 0; r < kValueRows; ++r) {
        const auto y = static_cast<float>(kGaugeTop + kRowSpacing * r);
        DrawSetBEntry(kGaugeBarEntry, kGaugeLeft, y, kGaugeRight - kGaugeLeft, 32.0f, layer);
        // The check avoids dividing by zero. With a maximum of 15 a step is 23 wide, so level 4
        // fills steps at x 622, 645, 668 and 691.
        const float stepWidth = maximum[r] > 0 ? kGaugeFill / static_cast<float>(maximum[r]) : 0.0f;
        // Stops at the level or at 15 steps, whichever comes first.
        for (std::int32_t s = 0; s < kGaugeSteps && s < current[r]; ++s)
            DrawSetBEntry(kGaugeStepEntry, kGaugeLeft + stepWidth * static_cast<float>(s), y, stepWidth, 32.0f, layer);
    }
    // Only the focused value row shows arrows, and none appear while the cursor is on a button
    // row.
    if (created && row < kValueRows) {
        arrows[row].value = current[row];
        arrows[row].Draw(layer);
    }
}
