// The setting rows of the display and graphics pages: one menu window per value of the configuration array
// (SystemSettings) with a current, a committed and a default value, drawn as a label plate and its choices,
// moved by the first player's left and right buttons, and written into the array when the page commits. The
// two button rows at the foot of each page have no value: the page gives them their meaning. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"
#include "ui/scroll_arrows.h"

// What tells one row class from another: its value in the array and its texts.
struct SSettingRowInfo {
    static constexpr std::int32_t kMaxChoices = 11;

    std::int32_t rowId;
    // Index into the configuration array; -1 for the button rows.
    std::int32_t setting;
    std::int32_t count;
    std::int32_t defaultValue;
    // Menu text of the label.
    std::int32_t label;
    // Menu texts of the choices in value order.
    std::int32_t choices[kMaxChoices];
};

class CSettingRow : public CMenuWindow {
public:
    // The constants that name the rows (GetRowId); both button rows answer kRowButton.
    static constexpr std::int32_t kRowWindowMode = 0;
    static constexpr std::int32_t kRowResolution = 1;
    static constexpr std::int32_t kRowVsync = 2;
    static constexpr std::int32_t kRowMovieMode = 3;
    static constexpr std::int32_t kRowPreset = 4;
    static constexpr std::int32_t kRowDispUnit = 5;
    static constexpr std::int32_t kRowFog = 6;
    static constexpr std::int32_t kRowMipLevel = 7;
    static constexpr std::int32_t kRowTexFilter = 8;
    static constexpr std::int32_t kRowPostEffect = 9;
    static constexpr std::int32_t kRowButton = 10;

    // Seven setting rows show at a time.
    static constexpr std::int32_t kVisibleRows = 7;
    static constexpr std::int32_t kRowX = 218;
    static constexpr std::int32_t kRowTop = 167;
    static constexpr std::int32_t kRowSpacing = 45;
    static constexpr std::int32_t kDefaultsButtonY = 482;
    static constexpr std::int32_t kApplyButtonY = 527;
    static constexpr std::int32_t kSettingHelp = 65;
    // The preset value that stands for "custom".
    static constexpr std::uint32_t kCustomPreset = 3;

    explicit CSettingRow(const SSettingRowInfo& rowInfo) : info(rowInfo) {}

    // Reads the value from the array (choice 0 when it is outside the choices), count and default.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // The value moves with the pad while the row has the focus.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 1; }

    void Remember() { committed = current; }
    void Revert() { current = committed; }
    virtual void ResetToDefault() { current = defaultValue; }
    // Writes the current value into the row's array entry when it is one of the choices.
    virtual void Commit();
    bool IsUnchanged() const { return current == committed; }
    // Re-reads the value after the quality preset changed; the display page's rows keep theirs.
    virtual void SyncFromPreset() {}
    void ShowHelp() const;
    // Places the row for the page's first visible row and x offset; rows past the seventh below it hide.
    virtual void Layout(std::int32_t top, std::int32_t xOffset);
    std::int32_t GetRowId() const { return info.rowId; }
    virtual const char* LabelText() const;

    // The value area's left edge and width, from the row's place.
    std::int32_t ValueAreaX() const { return x + 360; }
    std::int32_t ValueAreaWidth() const { return wideValues != 0 ? 552 : 440; }

    const SSettingRowInfo& info;
    std::int32_t current = 0;
    std::int32_t committed = 0;
    std::int32_t defaultValue = 0;
    std::int32_t count = 0;
    std::int32_t helpId = kSettingHelp;
    std::int32_t rowIndex = 0;
    std::int32_t applyAtOnce = 0;
    // 1 while the page's cursor is on the row.
    std::int32_t focused = 0;
    // The graphics page's wider value plate and area.
    std::int32_t wideValues = 0;
    CScrollArrows arrows;

protected:
    // The pad step shared by the rows: 1 when the value changed; the sound is the caller's.
    bool StepValue();
    // The choices in equal columns.
    virtual void DrawChoices(std::int32_t layer);
    // The label plate, and the value plate when the row has choices.
    void DrawPlates(std::int32_t layer) const;
    // The choice's text at (x, y), highlighted when it is the current one, with the pointer in front of it.
    void DrawChoiceText(std::int32_t value, std::int32_t textX, std::int32_t textY, std::int32_t layer) const;
};

class CWindowModeRow final : public CSettingRow {
public:
    CWindowModeRow();
};

// Not every display mode is usable on the machine: the row steps over the ones the window's mode list marks
// unsupported.
class CResolutionRow final : public CSettingRow {
public:
    // A stored mode the machine cannot show is shown as it is: only moving the value skips.
    CResolutionRow();

    std::int32_t OnUpdate(float step) override;
    void ResetToDefault() override;
    // Writes only a value that differs from the array's.
    void Commit() override;
    // Steps from the value in the direction until a usable mode; 0 when none is.
    void SkipUnavailable(std::int32_t direction);

protected:
    // Only the current mode's text, centred, inside the arrow frame.
    void DrawChoices(std::int32_t layer) override;
};

class CVsyncRow final : public CSettingRow {
public:
    CVsyncRow();
};

class CMovieModeRow final : public CSettingRow {
public:
    CMovieModeRow();
};

// The quality preset: every change goes into the array at once, so the detail rows can follow it.
class CPresetRow final : public CSettingRow {
public:
    CPresetRow();

    void SyncFromPreset() override;

protected:
    // The choices spread over the area with equal gaps.
    void DrawChoices(std::int32_t layer) override;
};

// A detail row of the graphics page: touching it turns the preset to custom at once; a preset other than
// custom sets it.
class CDetailRow : public CSettingRow {
public:
    explicit CDetailRow(const SSettingRowInfo& rowInfo) : CSettingRow(rowInfo) {}

    std::int32_t OnUpdate(float step) override;
    void SyncFromPreset() override;
};

class CDispUnitRow final : public CDetailRow {
public:
    CDispUnitRow();
};

class CFogRow final : public CDetailRow {
public:
    CFogRow();
};

class CMipLevelRow final : public CDetailRow {
public:
    CMipLevelRow();
};

class CTexFilterRow final : public CDetailRow {
public:
    CTexFilterRow();
};

// Post effects follow only the high preset (on) and the others but custom (off).
class CPostEffectRow final : public CDetailRow {
public:
    CPostEffectRow();

    void SyncFromPreset() override;
};

// The two rows under the settings: restore defaults and apply. No value; a fixed place.
class CButtonRow : public CSettingRow {
public:
    CButtonRow(const SSettingRowInfo& rowInfo, std::int32_t buttonHelp, std::int32_t systemText,
               std::int32_t rowY);

    std::int32_t OnCreate() override;
    void ResetToDefault() override {}
    void Commit() override {}
    void Layout(std::int32_t top, std::int32_t xOffset) override;
    const char* LabelText() const override;

private:
    std::int32_t buttonHelpId;
    std::int32_t labelText;
    std::int32_t fixedY;
};

class CDefaultsButtonRow final : public CButtonRow {
public:
    CDefaultsButtonRow();
};

class CApplyButtonRow final : public CButtonRow {
public:
    CApplyButtonRow();
};
