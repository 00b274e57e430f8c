// Result page 29: the experience the battle earns a player's character, counted into a working copy of the
// character over 180 frames while its status window follows, with the level-ups announced and what the
// gained levels unlock listed; then the second player's in a two-player battle. It animates between the
// result state's before and after records; the progress record receives the experience at the state's
// commit.
#pragma once

#include <cstdint>

#include "game/data/character_progress.h"
#include "ui/menu/result/menu_page_screen.h"
#include "ui/system_dialog.h"
#include "ui/text_window.h"
#include "ui/widgets/character_status_window.h"

class CExperiencePage final : public CMenuPageScreen {
public:
    static constexpr float kCountFrames = 180.0f;
    static constexpr std::int32_t kMostRows = 3;
    // Sub-states: waiting, counting, counted, the summary.
    static constexpr std::int32_t kWaiting = 0;
    static constexpr std::int32_t kCounting = 1;
    static constexpr std::int32_t kCounted = 2;
    static constexpr std::int32_t kSummary = 3;
    static constexpr std::int32_t kUnlockDialogText = 30;
    static constexpr std::int32_t kUnlockTextBase = 40;
    static constexpr std::uint8_t kLastUnlock = 10;
    static constexpr std::int32_t kTextBytes = 1024;

    struct SRewardRow {
        std::int32_t label;
        std::int32_t value;
    };

    CExperiencePage() : CMenuPageScreen(kExperience) {}
    ~CExperiencePage() override;

    std::int32_t Create() override;
    void Destroy() override;
    void OnEnter(const std::int32_t* params) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // The shown player: online the online player index for player 0 and 2 for player 1, else the player.
    std::uint32_t ShownPlayer() const;
    // What levels a + 1 to b unlock, each dialog text 40 + byte joined into dialog text 30; false (out empty)
    // when none unlocks anything.
    static bool ComposeUnlocks(std::uint32_t from, std::uint32_t to, char (&out)[kTextBytes]);

    std::int32_t player = 0;
    float counter = 0.0f;
    std::uint32_t shownExperience = 0;
    std::uint32_t total = 0;
    SRewardRow rows[kMostRows] = {};
    std::int32_t rowCount = 0;
    bool levelUpMarker = false;
    CCharacterProgress working[2] = {};
    CCharacterStatusWindow statusWindow;
    CTextWindow textWindow;
    COkDialog dialog;
    char unlocks[kTextBytes] = {};

private:
    // The record the sub-state shows: before, working, after.
    const CCharacterProgress* ShownRecord() const;
    void Count(float step);
    void ShowRecord(const CCharacterProgress* record);
    void OpenSummary();
    void PlayLevelUp();
    std::uint32_t Slot() const { return player == 1 ? 1u : 0u; }

    bool created = false;
};
