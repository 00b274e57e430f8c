// The display settings of the settings state: the display menu screen (44) with its two items, and the two
// pages it opens, the display page (45: window mode, resolution, frame-rate mode, movie mode) and the
// graphics page (46: quality preset and five detail values). A page is a column of setting rows with restore
// defaults and apply below them; applying commits the rows into the configuration array, switches the frame
// rate, resets the device and writes the settings back, and a failed reset falls back to the mode that was
// shown. Changing graphics settings drops a suspended battle and saves. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/settings/setting_rows.h"
#include "ui/menu_list.h"
#include "ui/screen_manager.h"
#include "ui/system_dialog.h"

class CSettingsPage : public CHubScreen {
public:
    static constexpr std::int32_t kMaxRows = 8;
    static constexpr std::int32_t kStateEnter = 0;
    static constexpr std::int32_t kStateInput = 1;
    static constexpr std::int32_t kStateCommit = 2;
    static constexpr std::int32_t kStateLeave = 3;
    static constexpr std::int32_t kStateLeaveWithNotice = 4;
    // Update units (one a frame) between a confirmed discard and the leave.
    static constexpr float kLeaveDelay = 30.0f;
    static constexpr std::int32_t kDiscardText = 9;

    ~CSettingsPage() override;

    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Create() override;
    void Destroy() override;

    virtual void RevertAll();
    void ResetAllToDefaults();
    // Commits every row, switches the frame rate and resets the device; see the file comment.
    void ApplyDisplaySettings();
    bool AreAllUnchanged() const;
    void UpdateInput(float step);
    virtual void UpdateCommit(float step) = 0;
    void UpdateLeaveState();
    void AskDiscard();
    void OnDiscardAnswer(std::int32_t answer);

    // The row the page's cursor is on; null without rows.
    CSettingRow* FocusedRow() const;
    // Lays every row out for the first visible row.
    void LayoutRows();

    CSettingRow* rows[kMaxRows] = {};
    std::int32_t rowCount = 0;
    std::int32_t state = kStateEnter;
    std::int32_t cursor = 0;
    std::int32_t top = 0;
    std::int32_t leavePending = 0;
    float leaveTimer = 0.0f;

protected:
    bool created = false;
    // The rows in page order, constructed as members of the derived page.
    virtual std::int32_t RowList(CSettingRow** out) = 0;
    virtual std::int32_t TitleIcon() const = 0;
    virtual std::int32_t XOffset() const = 0;
    virtual void OnEnterExtra() {}
};

class CDisplaySettingsPage final : public CSettingsPage {
public:
    static constexpr std::int32_t kId = 45;

    std::int32_t GetId() const override { return kId; }
    void UpdateCommit(float step) override;

    CWindowModeRow windowMode;
    CResolutionRow resolution;
    CVsyncRow vsync;
    CMovieModeRow movieMode;
    CDefaultsButtonRow defaults;
    CApplyButtonRow apply;

protected:
    std::int32_t RowList(CSettingRow** out) override;
    std::int32_t TitleIcon() const override { return 27; }
    std::int32_t XOffset() const override { return 0; }
};

class CGraphicsSettingsPage final : public CSettingsPage {
public:
    static constexpr std::int32_t kId = 46;
    // Seconds the screen stays dark while the settings change drops the suspended battle.
    static constexpr float kSaveDelay = 1.2f;
    static constexpr float kSaveWait = 0.1f;
    static constexpr std::int32_t kSaveIdle = 0;
    static constexpr std::int32_t kSaveRunning = 1;
    static constexpr std::int32_t kSaveDone = 2;

    CGraphicsSettingsPage();

    std::int32_t GetId() const override { return kId; }
    void Draw(std::int32_t layer) override;
    // Also takes back the preset the preset row wrote into the array.
    void RevertAll() override;
    void UpdateCommit(float step) override;
    // 1 while the save still runs.
    std::int32_t StepAutoSave();

    CPresetRow preset;
    CDispUnitRow dispUnit;
    CFogRow fog;
    CMipLevelRow mipLevel;
    CTexFilterRow texFilter;
    CPostEffectRow postEffect;
    CDefaultsButtonRow defaults;
    CApplyButtonRow apply;

    std::int32_t autoSaveStep = kSaveIdle;
    float saveDelay = 0.0f;
    std::int32_t noticeFlag = 0;

protected:
    std::int32_t RowList(CSettingRow** out) override;
    std::int32_t TitleIcon() const override { return 28; }
    std::int32_t XOffset() const override { return 56; }
    void OnEnterExtra() override { noticeFlag = 0; }
};

class CDisplayMenuScreen final : public CHubScreen {
public:
    static constexpr std::int32_t kId = 44;
    static constexpr std::int32_t kWarningText = 79;
    static constexpr std::int32_t kNoticeText = 80;

    ~CDisplayMenuScreen() override;

    std::int32_t GetId() const override { return kId; }
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Create() override;
    void Destroy() override;

    void HandleInput();

    CCursorList menu;
    CYesNoDialog warning;
    COkDialog notice;
};

// Whether the progress record holds a suspended battle (the settings' mid-battle save word).
bool HoldsSuspendedBattle();
