// Screen 6: the pre-battle character choice. A group carousel, the strip of the group's key rows and the
// variant list choose a character, shown by its portrait and status window; a command column decides (with
// the character's voice line), changes the variant, opens the level cap screen or the status screen; the
// topic list opens on a button. When a second local player has joined, the second player then chooses the
// same way. Profile runs record the choice in the current profile; the online menu hands it to the session.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/group_carousel.h"
#include "ui/menu/screens/key_row_strip.h"
#include "ui/menu/screens/topic_list_screen.h"
#include "ui/menu/screens/variant_list_window.h"
#include "ui/menu_list.h"
#include "ui/system_dialog.h"
#include "ui/widgets/character_status_window.h"

class CCharacterChoiceScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 6;

    enum ESubState : std::int32_t {
        kFirstChoosing = 0,
        kSecondChoosing = 1,
        kColumn = 2,
        kVariants = 3,
        kDeciding = 4,
        kFadeWait = 5,
        kTopics = 6,
    };
    // Command keys of the column.
    static constexpr std::int32_t kCommandDecide = 0;
    static constexpr std::int32_t kCommandVariant = 1;
    static constexpr std::int32_t kCommandLevelCap = 2;
    static constexpr std::int32_t kCommandStatus = 3;
    static constexpr std::int32_t kCommandCount = 4;
    // The character's voice line played on deciding: kVoiceBase + kVoiceStep x key row.
    static constexpr std::int32_t kVoiceBase = 3207;
    static constexpr std::int32_t kVoiceStep = 7;
    // Frames the online menu leaves for the choice.
    static constexpr std::int32_t kOnlineFrames = 5400;
    // The background reader's group of the portrait loads.
    static constexpr std::uintptr_t kPortraitGroup = 5;
    static constexpr std::int32_t kEnterOffset = 628;

    CCharacterChoiceScreen() : CMenuScreen(kId), topics(0) {}
    ~CCharacterChoiceScreen() override;

    // The status window at (322, 142) and the command column; 0 when the column cannot be made.
    std::int32_t Create() override;
    void Destroy() override;
    // [0] non-zero: chosen for an online session; a forward move is a fresh entry.
    void OnEnter(const std::int32_t* words) override;
    // A back move destroys the windows; the portrait picture is released once the reader is idle.
    void OnLeave(const std::int32_t* back) override;
    void UpdateEnter(float step) override;
    void UpdateLeave(float step) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // The second player may choose after this one: the indicator exists, neither the online menu nor a
    // session asks, and (outside game mode 2) the second player always may, the first when two rows other
    // than the current one are selectable.
    bool IsSecondChoicePossible() const;
    // The entry row under the variant cursor; -1 when none.
    std::int32_t CursorEntry() const;
    // The screen, its windows, the column and the preview follow the player.
    void SetPlayer(std::int32_t newPlayer);

    std::int32_t subState = kFirstChoosing;
    std::int32_t previousSubState = kFirstChoosing;
    bool windowsCreated = false;
    CGroupCarousel carousel;
    CKeyRowStrip strip;
    CVariantListWindow variants;
    CCharacterStatusWindow status;
    CTopicListScreen topics;
    bool fromSession = false;
    bool choiceDone = false;
    bool backReadsRestricted = false;
    bool hasRecordsItem = false;
    std::int32_t enterOffset = 0;
    float enterTime = 0.0f;
    float portraitFade = -1.0f;
    float popTime = 18.0f;
    float dimTime = 0.0f;
    std::int32_t portraitId = -1;
    CCursorList commands;
    bool commandChosen = false;
    std::int32_t chosenCommand = -1;
    bool columnOpen = false;
    bool leavingVariants = false;
    COkDialog notice;
    CYesNoDialog confirm;
    std::int32_t player = 0;
    bool created = false;

private:
    void CreateWindows();
    void DestroyWindows();
    // Builds the column's items and opens it with the cursor on the first.
    void OpenColumn();
    void ShowNotice(std::int32_t dialogText);
    void FillVariantsFromStrip();
    // The key row under the strip cursor; SKeyRows::kNone when none.
    std::int32_t StripRow() const { return strip.RowUnderCursor(); }
    void UpdateChoosing(float step);
    void UpdateColumn(float step);
    void UpdateVariants(float step);
    void UpdateDeciding();
    void UpdateFadeWait();
    // Ends the choice as the game mode, profile and session ask.
    void Decide();
    // The online time-out: a selectable row other than the current one is listed with the cursor on it.
    void PickRowForTimeOut();
    void StreamPortrait();
    void PlaceForEnter();
    // The character's picture id: its character slot, ids above 36 less 27.
    std::int32_t PictureIdOf(std::int32_t entry) const;
};
