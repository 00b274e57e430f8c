/*
 * Holds the behaviour of the settings rows: a row copies its SystemSettings entry into current,
 * lets left and right move it while the row has the focus, and writes it back in Commit. The
 * change stays in the row until then, unless applyAtOnce is set, and committed keeps the value
 * that Revert returns to. The row classes hand a constant record to the base and override just the
 * steps that differ. The detail rows are tied to the quality preset through its array entry: a
 * change in one marks it custom, and SyncFromPreset brings the rows in line with it.
 */
#include "ui/menu/settings/setting_rows.h"

#include <algorithm>

#include "app/app_window.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kPointerEntry = 84;
constexpr std::int32_t kMoveSound = 0;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kLabelPlateWidth = 320;
constexpr std::int32_t kValuePlateOffset = 224;
constexpr std::int32_t kTextTop = 10;
constexpr std::int32_t kResolutionGlyph = 22;
constexpr std::int32_t kResolutionColour = 16;

// The fields are row id, array index, number of choices, default, label text and choice texts.
// Rows keep a reference to their record, not a copy, so the records must outlive them; at
// namespace scope they do.
constexpr SSettingRowInfo kWindowModeInfo = {CSettingRow::kRowWindowMode, kSettingWindowMode, 2, 0, 9, {20, 21}};
constexpr SSettingRowInfo kResolutionInfo = {
    CSettingRow::kRowResolution, kSettingResolution, 11, 3, 10, {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43}};
constexpr SSettingRowInfo kVsyncInfo = {CSettingRow::kRowVsync, kSettingVsync, 3, 0, 11, {23, 24, 22}};
constexpr SSettingRowInfo kMovieModeInfo = {CSettingRow::kRowMovieMode, kSettingMovieMode, 2, 0, 12, {20, 21}};
constexpr SSettingRowInfo kPresetInfo = {CSettingRow::kRowPreset, kSettingSetting, 4, 1, 14, {25, 26, 27, 28}};
constexpr SSettingRowInfo kDispUnitInfo = {CSettingRow::kRowDispUnit, kSettingDispUnit, 3, 1, 15, {29, 30, 31}};
constexpr SSettingRowInfo kFogInfo = {CSettingRow::kRowFog, kSettingFog, 3, 1, 16, {32, 31, 44}};
constexpr SSettingRowInfo kMipLevelInfo = {CSettingRow::kRowMipLevel, kSettingMipLevel, 3, 1, 17, {25, 26, 27}};
constexpr SSettingRowInfo kTexFilterInfo = {CSettingRow::kRowTexFilter, kSettingTexFilter, 3, 1, 18, {25, 26, 27}};
constexpr SSettingRowInfo kPostEffectInfo = {CSettingRow::kRowPostEffect, kSettingPostEffect, 2, 0, 13, {20, 21}};
// Shared by both button rows: index -1 means no array entry, and the count of 0 leaves no choices
// to step through or draw.
constexpr SSettingRowInfo kButtonInfo = {CSettingRow::kRowButton, -1, 0, 0, 0, {}};

constexpr std::int32_t kDefaultsHelp = 66;
constexpr std::int32_t kApplyHelp = 67;
constexpr std::int32_t kDefaultsText = 131;
constexpr std::int32_t kApplyText = 132;

// Returns a reference, so callers both read and write through it. The index is not checked here; a
// row with setting -1 must not get this far.
std::uint32_t& Entry(std::int32_t setting) {
    return SystemSettings.values[setting];
}

std::int32_t TextWidth(const char* text, const CTextDrawParams* params) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, params);
    return width;
}

// The pointer is a 48 by 48 sprite whose corner lies 36 left of and 12 above the text's. An atlas
// entry without a size draws nothing.
void DrawPointer(std::int32_t textX, std::int32_t textY, std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(kPointerEntry);
    if (entry.width <= 0 || entry.height <= 0) return;
    const auto x = static_cast<float>(textX - 36);
    const auto y = static_cast<float>(textY - 12);
    DrawSprite(atlas.texture, {x, y, x + 48.0f, y + 48.0f}, {entry.x, entry.y, entry.width, entry.height}, &kWhite,
               layer, 0, 1);
}

// The range test comes first because the mode indexes the window's mode list.
bool IsModeUsable(std::int32_t mode) {
    return mode >= 0 && mode < kDisplayModeCount && GetAppWindow().modeList[mode].supported != 0;
}

}  // namespace

// ---- CSettingRow ----

std::int32_t CSettingRow::OnCreate() {
    count = info.count;
    defaultValue = info.defaultValue;
    helpId = kSettingHelp;
    const std::uint32_t stored = info.setting >= 0 ? Entry(info.setting) : 0;
    // The comparison is unsigned, so one test rejects every value outside the choices: a stored 7
    // with 3 choices becomes 0. The array keeps its 7 until a commit.
    current = stored < static_cast<std::uint32_t>(count) ? static_cast<std::int32_t>(stored) : 0;
    committed = current;
    if (arrows.Create() == 0) return 0;
    arrows.orientation = 0;
    return 1;
}

void CSettingRow::OnDestroy() {
    arrows.Destroy();
}

// Reports whether the value really moved, so pressing against either end of the range gives false,
// and with it no sound and no commit. A row without choices stops first, since its range would end
// at -1.
bool CSettingRow::StepValue() {
    if (count <= 0) return false;
    const std::int32_t before = current;
    ClampCursorByPad(&current, 0, count - 1, 0, kPadLL, kPadLR, 1, 1, 1);
    current = std::max(current, 0);
    return current != before;
}

std::int32_t CSettingRow::OnUpdate(float /*step*/) {
    if (focused == 0 || !StepValue()) return 0;
    GetSeManager().PlaySe(0, kMoveSound, 1);
    if (applyAtOnce != 0) Commit();
    return 0;
}

// The guards keep a row without an entry from indexing the array at -1, and keep a value that is
// not a choice out of it. committed is left alone; Remember moves it.
void CSettingRow::Commit() {
    if (info.setting < 0 || current < 0 || current >= count) return;
    Entry(info.setting) = static_cast<std::uint32_t>(current);
}

void CSettingRow::ShowHelp() const {
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->SetHelp(helpId);
}

// Turns the row's index into a slot below the page's first visible row. With top 2, row 8 gets
// slot 6 and y = 167 + 45 * 6 = 437, while row 9 gets slot 7 and hides. A hidden row keeps its old
// position.
void CSettingRow::Layout(std::int32_t top, std::int32_t xOffset) {
    const std::int32_t k = rowIndex - top;
    if (k < 0 || k >= kVisibleRows) {
        flags &= ~kFlagVisible;
        return;
    }
    flags |= kFlagVisible;
    x = kRowX - xOffset;
    y = kRowTop + kRowSpacing * k;
}

const char* CSettingRow::LabelText() const {
    return GetMenuText(static_cast<std::uint32_t>(info.label));
}

void CSettingRow::DrawPlates(std::int32_t layer) const {
    DrawLabelPlate(x, y, kLabelPlateWidth, &kWhite, layer);
    if (count > 0) DrawStretchedPlate(x + kValuePlateOffset, y, wideValues != 0 ? 636 : 524, &kWhite, layer);
    CTextDrawParams* params = GetRowTextParams(focused);
    params->layer = layer;
    DrawText(x + 20, y + kTextTop, LabelText(), params);
}

void CSettingRow::DrawChoiceText(std::int32_t value, std::int32_t textX, std::int32_t textY,
                                 std::int32_t layer) const {
    CTextDrawParams* params = GetRowTextParams(value == current ? 1 : 0);
    params->layer = layer;
    DrawText(textX, textY, GetMenuText(static_cast<std::uint32_t>(info.choices[value])), params);
    if (value == current) DrawPointer(textX, textY, layer);
}

void CSettingRow::DrawChoices(std::int32_t layer) {
    if (count <= 0) return;
    // With 3 choices in an area of 440 a column is 146 wide; a text 60 wide in the second column
    // starts at 146 + 43 = 189 from the area's left edge. The width is measured with the same
    // highlight state the text is drawn with, so it stays centred.
    const std::int32_t column = ValueAreaWidth() / count;
    const std::int32_t textY = y + kTextTop;
    for (std::int32_t value = 0; value < count; ++value) {
        const char* text = GetMenuText(static_cast<std::uint32_t>(info.choices[value]));
        const std::int32_t width = TextWidth(text, GetRowTextParams(value == current ? 1 : 0));
        DrawChoiceText(value, ValueAreaX() + column * value + (column - width) / 2, textY, layer);
    }
}

void CSettingRow::OnDraw(std::int32_t layer) {
    DrawPlates(layer);
    DrawChoices(layer);
}

// ---- the display page's rows ----

CWindowModeRow::CWindowModeRow() : CSettingRow(kWindowModeInfo) {}
CVsyncRow::CVsyncRow() : CSettingRow(kVsyncInfo) {}
CMovieModeRow::CMovieModeRow() : CSettingRow(kMovieModeInfo) {}

CResolutionRow::CResolutionRow() : CSettingRow(kResolutionInfo) {}

// Tests the present value before moving, so a usable mode stays put. Adding count keeps the
// remainder from going negative: from 0 to the left, (11 + 0 - 1) % 11 gives 10. Unlike StepValue,
// this wraps round the ends.
void CResolutionRow::SkipUnavailable(std::int32_t direction) {
    for (std::int32_t tries = 0; tries < count; ++tries) {
        if (IsModeUsable(current)) return;
        current = (count + current + direction) % count;
    }
    // After count steps the value is back where it began, so this catches the case where no mode
    // is usable.
    if (!IsModeUsable(current)) current = 0;
}

std::int32_t CResolutionRow::OnUpdate(float /*step*/) {
    const std::int32_t before = current;
    if (focused == 0 || !StepValue()) return 0;
    // Skipping goes on in the direction of the press. If modes 9 and 10 are unusable, a step right
    // from 8 lands on 9, passes 10 and wraps to 0.
    SkipUnavailable((GetPadState(0).held & kPadLL) != 0 ? -1 : 1);
    // Compared again after the skip, because wrapping can end on the starting mode when no other
    // is usable; the row then stays silent.
    if (current != before) GetSeManager().PlaySe(0, kMoveSound, 1);
    return 0;
}

// The default may be unusable on this machine, so the search goes down from it: 3, 2, 1, 0, then
// 10 and on.
void CResolutionRow::ResetToDefault() {
    current = defaultValue;
    SkipUnavailable(-1);
}

void CResolutionRow::Commit() {
    if (current < 0 || current >= count || Entry(info.setting) == static_cast<std::uint32_t>(current)) return;
    Entry(info.setting) = static_cast<std::uint32_t>(current);
}

void CResolutionRow::DrawChoices(std::int32_t layer) {
    if (current < 0 || current >= count) return;
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = kResolutionGlyph;
    params.glyphHeight = kResolutionGlyph;
    params.colorIndex = kResolutionColour;
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyColorIndex;
    params.layer = layer;
    // The widest of the mode texts sets the arrows' place, so they stand still while the shown
    // text changes width. With an area of 440 and a widest text of 120, the arrows get x = 160 -
    // 60 = 100 from the area's edge and a spacing of 168.
    std::int32_t widest = 0;
    for (std::int32_t value = 0; value < count; ++value)
        widest = std::max(widest, TextWidth(GetMenuText(static_cast<std::uint32_t>(info.choices[value])), &params));
    const char* text = GetMenuText(static_cast<std::uint32_t>(info.choices[current]));
    const std::int32_t area = ValueAreaWidth();
    DrawText(ValueAreaX() + (area - TextWidth(text, &params)) / 2, y + kTextTop, text, &params);
    // The arrows frame the widest mode's text.
    arrows.x = ValueAreaX() + (area - widest) / 2 - 60;
    arrows.y = y + kTextTop;
    arrows.spacing = widest + 80 - 32;
    arrows.Draw(layer);
}

// ---- the graphics page's rows ----

CPresetRow::CPresetRow() : CSettingRow(kPresetInfo) {}

void CPresetRow::SyncFromPreset() {
    const std::uint32_t preset = Entry(kSettingSetting);
    // The custom value 3 is one of this row's four choices, so it is shown like the others;
    // anything above it falls back to 0.
    current = preset < static_cast<std::uint32_t>(count) ? static_cast<std::int32_t>(preset) : 0;
}

void CPresetRow::DrawChoices(std::int32_t layer) {
    if (count <= 0) return;
    std::int32_t widths[SSettingRowInfo::kMaxChoices] = {};
    std::int32_t sum = 0;
    for (std::int32_t value = 0; value < count; ++value) {
        widths[value] = TextWidth(GetMenuText(static_cast<std::uint32_t>(info.choices[value])),
                                  GetRowTextParams(value == current ? 1 : 0));
        sum += widths[value];
    }
    // The space the texts leave is split between them: four texts adding up to 200 in an area of
    // 440 leave gaps of 80. The first starts at the left edge and the last ends at the right one,
    // but for rounding. A single choice has no gap, which also avoids dividing by zero.
    const std::int32_t gap = count > 1 ? (ValueAreaWidth() - sum) / (count - 1) : 0;
    std::int32_t textX = ValueAreaX();
    for (std::int32_t value = 0; value < count; ++value) {
        DrawChoiceText(value, textX, y + kTextTop, layer);
        textX += widths[value] + gap;
    }
}

// The base update returns 0 whether or not the value moved, so the change is found by comparing.
// The preset entry is written at once, even when the row's own value waits for Commit.
std::int32_t CDetailRow::OnUpdate(float step) {
    const std::int32_t before = current;
    CSettingRow::OnUpdate(step);
    if (current != before) Entry(kSettingSetting) = kCustomPreset;
    return 0;
}

void CDetailRow::SyncFromPreset() {
    const std::uint32_t preset = Entry(kSettingSetting);
    if (preset == kCustomPreset) return;
    // Presets 0 to 2 are used directly as the choice, so a row relying on this needs at least
    // three choices. Custom has already returned, leaving the player's own value as it is.
    current = preset < kCustomPreset ? static_cast<std::int32_t>(preset) : 0;
}

CDispUnitRow::CDispUnitRow() : CDetailRow(kDispUnitInfo) {}
CFogRow::CFogRow() : CDetailRow(kFogInfo) {}
CMipLevelRow::CMipLevelRow() : CDetailRow(kMipLevelInfo) {}
CTexFilterRow::CTexFilterRow() : CDetailRow(kTexFilterInfo) {}

CPostEffectRow::CPostEffectRow() : CDetailRow(kPostEffectInfo) {}

void CPostEffectRow::SyncFromPreset() {
    const std::uint32_t preset = Entry(kSettingSetting);
    if (preset == kCustomPreset) return;
    // This row has two choices, so the preset's number cannot serve as its value: preset 2 gives
    // 1, and 0, 1 or anything above 3 gives 0.
    current = preset == 2 ? 1 : 0;
}

// ---- the button rows ----

CButtonRow::CButtonRow(const SSettingRowInfo& rowInfo, std::int32_t buttonHelp, std::int32_t systemText,
                       std::int32_t rowY)
    : CSettingRow(rowInfo), buttonHelpId(buttonHelp), labelText(systemText), fixedY(rowY) {}

// Replaces the base version, which would set the general help line. With count 0 the inherited
// update and drawing find no value to move or show; the arrows are still created, and the
// inherited OnDestroy releases them.
std::int32_t CButtonRow::OnCreate() {
    current = 0;
    committed = 0;
    count = 0;
    helpId = buttonHelpId;
    return arrows.Create();
}

// Ignores the scroll position, so the button stays visible at its fixed height while the settings
// above it scroll.
void CButtonRow::Layout(std::int32_t /*top*/, std::int32_t xOffset) {
    flags |= kFlagVisible;
    x = kRowX - xOffset;
    y = fixedY;
}

// The label comes from the system texts, not the menu texts that the record's label field indexes.
const char* CButtonRow::LabelText() const {
    return GetSystemText(static_cast<std::uint32_t>(labelText));
}

CDefaultsButtonRow::CDefaultsButtonRow() : CButtonRow(kButtonInfo, kDefaultsHelp, kDefaultsText, kDefaultsButtonY) {}
CApplyButtonRow::CApplyButtonRow() : CButtonRow(kButtonInfo, kApplyHelp, kApplyText, kApplyButtonY) {}
