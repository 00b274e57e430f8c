// The option screens over the progress record's options block. CSettingsScreen fixes their protocol: the
// values are loaded on entering and a saved copy kept, restore defaults and apply rows sit at the foot, a
// change is confirmed before it is discarded, and leaving without applying puts the saved values back (and
// applies them again, since some screens apply while the player edits). The pad options (42) and the volume
// levels (43) are the two small screens here. Main thread only.
#pragma once

#include <cstdint>

#include "ui/screen_manager.h"
#include "ui/scroll_arrows.h"

class CSettingsScreen : public CHubScreen {
public:
    // Update units (one a frame) between a confirmed discard and the end of the leave.
    static constexpr float kLeaveDelay = 30.0f;
    static constexpr std::int32_t kDiscardText = 9;
    // The screen's six rows: four values, restore defaults, apply.
    static constexpr std::int32_t kRowCount = 6;
    static constexpr std::int32_t kDefaultsRow = 4;
    static constexpr std::int32_t kApplyRow = 5;
    static constexpr std::int32_t kValueRows = 4;

    std::int32_t GetId() const override { return 0; }
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* back) override;
    void UpdateLeave(float step) override;
    std::int32_t Create() override { return 1; }
    void Destroy() override {}

    virtual void OnEnterSetup(const std::int32_t* /*words*/) {}
    virtual void OnLeaveHook() {}
    virtual void ResetToDefaults() {}
    // Writes the current values into the progress record and applies them.
    virtual void Commit() {}
    virtual bool IsUnchanged() const { return true; }
    virtual void Revert() {}

    void CommitAndLeave();
    void AskDiscard();
    void OnDiscardAnswer(std::int32_t answer);
    // Back to the previous screen with the player in the fourth parameter, no dialog.
    void RequestBackWithPlayer() const;

    std::int32_t player = 0;
    float leaveTimer = 0.0f;
    std::int32_t discardFlag = 0;
    std::int32_t committedFlag = 0;

protected:
    // The row cursor moved by the player's up and down; 1 when it moved.
    bool MoveRowCursor();
    // Cancel without a change: back with the player from the in-battle menu, else to the previous screen.
    void LeaveUnchanged() const;
    void DrawRowPlates(std::int32_t layer, const char* const* labels) const;

    std::int32_t row = 0;
};

// Two on/off options for each of the two players' pads.
class CPadOptionsScreen final : public CSettingsScreen {
public:
    static constexpr std::int32_t kId = 42;

    std::int32_t GetId() const override { return kId; }
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    void OnEnterSetup(const std::int32_t* words) override;
    void ResetToDefaults() override;
    void Commit() override;
    bool IsUnchanged() const override;
    void Revert() override;

    // Option A and B of the first player, then of the second.
    std::uint8_t defaults[2] = {1, 1};
    std::uint8_t saved[kValueRows] = {};
    std::uint8_t current[kValueRows] = {};
};

// The music, sound-effect, voice and fourth volume levels, heard as they change.
class CVolumeScreen final : public CSettingsScreen {
public:
    static constexpr std::int32_t kId = 43;
    static constexpr std::uint8_t kMaxLevel = 15;
    static constexpr std::int32_t kVoiceRow = 2;
    static constexpr std::int32_t kSampleVoice = 3598;

    ~CVolumeScreen() override;

    std::int32_t GetId() const override { return kId; }
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    // The four level arrows.
    std::int32_t Create() override;
    void Destroy() override;

    void OnEnterSetup(const std::int32_t* words) override;
    // Back to full volume, heard at once.
    void ResetToDefaults() override;
    void Commit() override;
    bool IsUnchanged() const override;
    void Revert() override;

    std::uint8_t defaults[kValueRows] = {15, 15, 15, 15};
    std::uint8_t saved[kValueRows] = {};
    std::uint8_t current[kValueRows] = {};
    std::uint8_t maximum[kValueRows] = {15, 15, 15, 15};
    // Beside each level; the focused row's are shown.
    CScrollArrows arrows[kValueRows];

private:
    bool created = false;
};
