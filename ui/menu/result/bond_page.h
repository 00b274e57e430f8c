// Result page 30: the companions whose bond the battle raised, in a grid whose values count up over 90
// frames; then the newly met companions announced one by one; then, when a tier changed or someone new was
// met, the companion list to browse while the rewards each risen companion's new tier unlocks are revealed
// with a message each. It reads the result state's before and after companion blocks and the live record and
// writes nothing.
#pragma once

#include <cstdint>

#include "game/data/collection_area.h"
#include "ui/menu/result/menu_page_screen.h"
#include "ui/menu/screens/companion_windows.h"
#include "ui/system_dialog.h"

class CBondResultPage final : public CMenuPageScreen {
public:
    static constexpr float kCountFrames = 90.0f;
    // Sub-states: waiting, counting, announcing, deciding, browsing.
    static constexpr std::int32_t kWaiting = 0;
    static constexpr std::int32_t kCounting = 1;
    static constexpr std::int32_t kAnnouncing = 2;
    static constexpr std::int32_t kDeciding = 3;
    static constexpr std::int32_t kBrowsing = 4;
    // Browsing phases.
    static constexpr std::int32_t kPhaseMarks = 0;
    static constexpr std::int32_t kPhaseNextReveal = 1;
    static constexpr std::int32_t kPhaseShowReveal = 2;
    static constexpr std::int32_t kPhaseRevealRows = 3;
    static constexpr std::int32_t kPhaseFlight = 5;
    static constexpr std::int32_t kPhaseBrowse = 6;
    static constexpr std::uint32_t kJoinedText = 200;
    static constexpr std::uint32_t kMetText = 56;
    static constexpr std::uint32_t kRewardText = 204;
    static constexpr std::int32_t kTitleIcon = 51;
    static constexpr std::int32_t kTextBytes = 1024;

    CBondResultPage() : CMenuPageScreen(kBonds) {}
    ~CBondResultPage() override;

    std::int32_t Create() override;
    void Destroy() override;
    void OnEnter(const std::int32_t* params) override;
    // 1 once the page is finished.
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    std::int32_t GetMode() const override { return subState; }
    // Some battle entry earned a bond reward.
    std::int32_t HasContent() const override;

    // The next companion from nextAnnounce on to announce: its message in `message`; false when none is left.
    bool FindNextAnnouncement();

    std::int32_t player = 0;
    std::int32_t beforeTier[kCompanionCount] = {};
    std::uint16_t beforeValue[kCompanionCount] = {};
    std::int32_t shownTier[kCompanionCount] = {};
    std::uint16_t shownValue[kCompanionCount] = {};
    std::int32_t afterTier[kCompanionCount] = {};
    std::uint16_t afterValue[kCompanionCount] = {};
    bool contentFlag = false;
    bool changeFlag = false;
    std::int32_t subState = kWaiting;
    std::int32_t phase = kPhaseMarks;
    float counter = 0.0f;
    std::int32_t nextAnnounce = 0;
    bool metFlag = false;
    std::int32_t revealCompanion = -1;
    std::int32_t revealRow = -1;
    bool marksGiven = false;
    bool firstRevealDone = false;
    float idleFrames = 0.0f;
    CCompanionListWindow list;
    CCharacterInfoWindow info;
    CUnlockRowsWindow unlock;
    COkDialog dialog;
    char message[kTextBytes] = {};

private:
    void Count(float step);
    void FinishCount();
    void Announce(float step);
    void Browse(float step);
    void ShowCompanion(std::int32_t companion);
    void GiveMarks();
    void OpenMessage();

    bool created = false;
};
