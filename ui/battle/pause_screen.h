// Least form: only the top menus (15, 23) and the submenus (16, 17, 18) are built; the briefing map page (14)
// shows nothing and goes on to the top page on confirm or START, and the pages (19-21, 24-27) register and
// draw nothing.
// The pages of the battle menus, which the pre-battle menu (scene state 36) and the in-battle menu (scene
// state 21) share, with the battle map beside them. Pages are hub screens made on the UI allocator and run
// by the screen manager. Each page reads only its acting player's pad. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_list.h"
#include "ui/screen_manager.h"
#include "ui/system_dialog.h"

class CPauseScreen : public CHubScreen {
public:
    // Sound cues, bank 0.
    static constexpr std::int32_t kCueCursor = 0;
    static constexpr std::int32_t kCueDecide = 2;
    static constexpr std::int32_t kCueCancel = 4;
    static constexpr std::int32_t kCueRefused = 5;
    static constexpr std::uint32_t kTopFaceButton = 0x2;
    // Menu lists' place and item spacing.
    static constexpr std::int32_t kListX = 101;
    static constexpr std::int32_t kListY = 170;
    static constexpr std::int32_t kListSpacing = 65;

    explicit CPauseScreen(std::int32_t screenId) : id(screenId) {}

    std::int32_t GetId() const override { return id; }
    // The fourth parameter becomes the acting player when it is 0 or 1.
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Create() override { return 1; }
    void Destroy() override {}

    // The player's newly pressed buttons; 0 for a player other than 0 and 1.
    static std::uint32_t Pressed(std::int32_t player);
    static void PlayCue(std::int32_t cue);

    // 0 or 1.
    std::int32_t actingPlayer = 0;

private:
    std::int32_t id;
};

// One entry of a battle menu: the screen it opens (kNoScreen: the close or leave entry), its label (an entry
// of the menu label text), its help line and its icon.
struct SPauseMenuItem {
    std::int32_t target;
    std::int32_t label;
    std::int32_t help;
    std::int32_t icon;
};

// The two top menus: two lists of the same items, the first player 1's and the second player 2's (shown in
// two-player play with only its cursor), and which of them takes input.
class CPauseTopMenuScreen : public CPauseScreen {
public:
    ~CPauseTopMenuScreen() override;

    // Every list is made with its items; 0 when one cannot be made.
    std::int32_t Create() override;
    void Destroy() override;
    // The lists' effects; the manager is told once they are idle.
    void UpdateEnter(float step) override;
    void UpdateLeave(float step) override;
    // The lists, and in two-player play the active player's tag at that player's entry.
    void Draw(std::int32_t layer) override;

    // The entry under the list's cursor; -1 when none.
    std::int32_t Selected(std::int32_t list) const;
    bool IsDisabled(std::int32_t entry) const { return (disabled & (1u << entry)) != 0; }
    bool IsGreyed(std::int32_t entry) const { return (greyed & (1u << entry)) != 0; }

    CCardList lists[2];
    // Per entry, on both lists: hidden and skipped by the cursor; shown but refused.
    std::uint32_t disabled = 0;
    std::uint32_t greyed = 0;
    // 0: player 1's list takes input; 1: player 2's.
    std::int32_t active = 0;
    // Set once a list was committed by a confirm (its selection shown), cleared on entering.
    std::int32_t committed[2] = {};
    std::int32_t listOpen[2] = {};

protected:
    CPauseTopMenuScreen(std::int32_t screenId, const SPauseMenuItem* table, std::int32_t count)
        : CPauseScreen(screenId), items(table), itemCount(count) {}

    void Disable(std::int32_t entry);
    void Grey(std::int32_t entry) { greyed |= 1u << entry; }
    void MoveCursors(std::int32_t entry);
    void OpenList(std::int32_t list);
    void CloseList(std::int32_t list);
    void CommitList(std::int32_t list);
    // The list takes input (1) or is inert (0).
    void SetTakesInput(std::int32_t list, std::int32_t on);
    // The parameters of a move to the entry's target, as the navigation graph gives them.
    void TargetParameters(std::int32_t entry, std::int32_t player, std::int32_t* p0, std::int32_t* p1) const;
    // The acting list's player and its newly pressed buttons (the other player's are ignored).
    std::uint32_t ActingPressed() const { return Pressed(active); }
    virtual bool ShowsGreyTag(std::int32_t /*player*/) const { return false; }

    const SPauseMenuItem* items;
    std::int32_t itemCount;
};

// The submenus: one list of items leading to other screens; entries greyed (refused with cue 5) or disabled
// (hidden and skipped) as each screen decides in Create.
class CPauseSubmenuScreen : public CPauseScreen {
public:
    ~CPauseSubmenuScreen() override;

    std::int32_t Create() override;
    void Destroy() override;
    // The acting player from the fourth parameter (kept by screens that read only player 1), the list opened,
    // the help line and the title caption.
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* back) override;
    void UpdateEnter(float step) override;
    void UpdateLeave(float step) override;
    // The input step, then the help of the entry under the cursor.
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    std::int32_t Selected() const { return GetLastActiveEntryId(&list); }
    bool IsDisabled(std::int32_t entry) const { return (disabled & (1u << entry)) != 0; }
    bool IsGreyed(std::int32_t entry) const { return (greyed & (1u << entry)) != 0; }

    CCardList list;
    std::uint32_t disabled = 0;
    std::uint32_t greyed = 0;

protected:
    CPauseSubmenuScreen(std::int32_t screenId, const SPauseMenuItem* table, std::int32_t count,
                        std::int32_t captionIcon)
        : CPauseScreen(screenId), items(table), itemCount(count), caption(captionIcon) {}

    // After the items are made: the screen's greying and disabling.
    virtual void Decide() {}
    virtual void RunInput(std::uint32_t pressed, std::int32_t entry) = 0;
    // Screen 17 reads only player 1.
    virtual bool FollowsActingPlayer() const { return true; }
    virtual std::int32_t CaptionIcon() const { return caption; }

    void Disable(std::int32_t entry);
    void Grey(std::int32_t entry) { greyed |= 1u << entry; }
    // Cue 2, the move with the acting player as fourth parameter, and the list committed.
    void Open(std::int32_t target, std::int32_t p0, std::int32_t p1, std::int32_t p3);
    // Cue 4 and back to the previous screen with zeros.
    void Cancel();

    const SPauseMenuItem* items;
    std::int32_t itemCount;
    std::int32_t caption;
};

// Screen 14, the briefing map page the pre-battle menu opens on.
class CPauseBriefingScreen final : public CPauseScreen {
public:
    static constexpr std::int32_t kId = 14;

    CPauseBriefingScreen() : CPauseScreen(kId) {}

    // Confirm or START goes on to the top page.
    std::int32_t Update(float step) override;
};

// Screen 15, the top menu of the pre-battle and pause menus: nine entries, the last closing the menu.
class CPauseTopScreen final : public CPauseTopMenuScreen {
public:
    static constexpr std::int32_t kId = 15;
    static constexpr std::int32_t kItemCount = 9;
    static constexpr std::int32_t kCloseEntry = 8;
    static constexpr std::int32_t kCloseEntryY = 390;

    // directEntry: the menu was entered during a battle (it opens here), else before it (from the briefing).
    explicit CPauseTopScreen(std::int32_t directEntry = 0);

    std::int32_t Create() override;
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    // The manager's close question: 0 yes.
    void AnswerCloseQuestion(std::int32_t answer);

    std::int32_t directEntry;
    // The co-op question.
    CYesNoDialog dialog;
    // Set when the menu closes; the owner reads it every update and moves on.
    std::int32_t closing = 0;
    std::int32_t archiveAvailable = 0;
    std::int32_t objectivesAvailable = 0;
    // The player has chosen the close entry.
    std::int32_t done[2] = {};

private:
    void RunInput();
    // Both players are done: the co-op question, or the close at once.
    void CloseCheck();
    void CloseNow();
    void MarkDone(std::int32_t player);
    bool ShowsGreyTag(std::int32_t player) const override { return done[player] != 0; }
};

// Screen 23, the in-battle menu's top menu: eight entries, the last leaving the battle.
class CFieldMenuTopScreen final : public CPauseTopMenuScreen {
public:
    static constexpr std::int32_t kId = 23;
    static constexpr std::int32_t kItemCount = 8;
    static constexpr std::int32_t kLeaveEntry = 7;
    // The battle's play flag that asks the in-battle menu to leave the battle.
    static constexpr std::uint32_t kLeaveBattle = 0x20;
    // The scene state that saves the game.
    static constexpr std::int32_t kSaveDataState = 3;

    CFieldMenuTopScreen();

    std::int32_t Create() override;
    // A forward move carries the player who opened the menu as its first parameter.
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Update(float step) override;
    // The manager's questions: 0 yes.
    void AnswerLeaveQuestion(std::int32_t answer);
    void AnswerResultQuestion(std::int32_t answer);

    // The save-data state's answer, handed on by the in-battle menu: 0 none, 1, 2 or 3.
    std::int32_t pendingResult = 0;
    // Set when the save step ran a second time.
    std::int32_t repeat = 0;
    std::int32_t objectivesAvailable = 0;

private:
    void RunInput();
    void HandlePendingResult(std::int32_t code);
    void AskLeave();
    void CloseMenu();
};

// The page of the id on the UI allocator: the built page for 14 to 18 and 23, else a page that registers and
// draws nothing; null when there is no room. directEntry goes to the top page (15) and the character menu (18).
CPauseScreen* CreatePauseScreen(std::int32_t id, std::int32_t directEntry = 0);

// Whether the four objective texts of the HUD's objective panel hold any text.
bool HasObjectiveText();
// Whether the progress record holds any archive data (the three archive tests), and the first two of them:
// any entry of the collection list present, any collection item record holding data.
bool HasArchiveData();
bool HasCollectionListEntry();
bool HasCollectionItemRecord();
// The scene state the menus run in (36 before and during a battle as the pause menu, 21 the field menu).
std::int32_t CurrentMenuState();
// The player slot of player 0 or 1 (online: the local player's slot, and slot 2 for player 1), its battle
// entry and that entry's character.
std::int32_t PlayerSlot(std::int32_t player);
std::uint32_t SlotEntry(std::int32_t slot);
std::uint32_t EntryCharacter(std::uint32_t entry);
