// Screen 1, the top menu between battles: the stages the player has opened as a list, the chapter of the
// selected stage as a dial of up to five stages, a track of every opened stage, and a column of eight
// commands that lead to the pre-battle character screen and the other hub screens. Stages opened since
// the last visit are presented one by one before the player browses. The top menu state builds it with
// variant 0, the online menu state with variant 1 (no settings command). Main thread only.
#pragma once

#include <cstdint>

#include "ui/list_view.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu_list.h"
#include "ui/system_dialog.h"

// The opened stages, one row per stage in stage order; the cursor is the stage index.
class CStageListView final : public CListView {
public:
    static constexpr std::int32_t kVisibleRows = 10;

    // Nothing behind or over the rows.
    void DrawBackground(std::int32_t /*layer*/) override {}
    void DrawRow(std::int32_t layer, std::int32_t visibleIndex) override;
    void DrawForeground(std::int32_t /*layer*/) override {}
    std::int32_t GetRowCount() override { return stageCount; }
    std::int32_t GetVisibleRows() override { return kVisibleRows; }

    // Set before Create: the opened stages.
    std::int32_t stageCount = 0;
};

// The chapter of the selected stage: up to five member stages on an arc, with the timers of its chapter
// change, member move, command opening and presentation animations (frames).
class CChapterDialView final : public CMenuWindow {
public:
    static constexpr std::int32_t kMaxMembers = 5;
    static constexpr std::uint32_t kNoChapter = 0xFF;
    static constexpr std::uint32_t kNoStage = 499;
    static constexpr float kChangeFrames = 60.0f;
    static constexpr float kCommandOpenFrames = 18.0f;

    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    // The timers rise by the step to their limits.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // Collects the stage's chapter members; 0 (the members kept) for a stage without chapter or outside the
    // table, or a chapter of more than five stages. Not silent: the member-move and chapter-change
    // animations start.
    std::int32_t SelectStage(std::uint32_t stage, bool silent);

    std::uint32_t chapter = kNoChapter;
    std::int32_t position = 0;
    std::int32_t memberCount = 0;
    std::uint32_t members[kMaxMembers] = {};
    std::int32_t previousPosition = 0;
    std::int32_t previousCount = 0;
    std::uint32_t previousMembers[kMaxMembers] = {};
    std::int32_t chapterForward = 0;
    float chapterTimer = kChangeFrames;
    std::int32_t memberForward = 0;
    float memberTimer = kChangeFrames;
    float commandOpenTimer = kCommandOpenFrames;
    // Set at every update of the screen, cleared while the command column is open.
    std::int32_t marker = 0;
    float presentTimer = kChangeFrames;
    std::uint32_t presentedStage = kNoStage;
    // The list had the input in the last browse frame.
    std::int32_t listFocus = 0;
};

// Every opened stage as a mark, right-aligned at the view's position, the cursor stage highlighted.
class CStageTrackView final : public CMenuWindow {
public:
    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    std::uint32_t cursorStage = 0;
    // Right-aligns the track at the view's position.
    std::int32_t offset = 0;
};

class CTopMenuScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 1;
    static constexpr std::int32_t kCommandCount = 8;
    // The command column: its icons by key, where it stands and its panel.
    static constexpr std::int32_t kCommandIcons[kCommandCount] = {41, 46, 47, 44, 43, 45, 42, 48};
    static constexpr std::int32_t kCommandX = 434;
    static constexpr std::int32_t kCommandY = 170;
    static constexpr std::int32_t kCommandSpacing = 52;
    static constexpr std::int32_t kPanelHeight = 458;
    static constexpr std::int32_t kOnlinePanelHeight = 406;
    // Keys of the commands that some players do not have.
    static constexpr std::int32_t kKeyCompanionRecords = 3;
    static constexpr std::int32_t kKeyCompanionBonds = 4;
    static constexpr std::int32_t kKeySettings = 7;
    static constexpr std::int32_t kStartScreen = 6;
    static constexpr std::uint32_t kNoStage = CChapterDialView::kNoStage;
    static constexpr std::int32_t kPresentSound = 86;
    static constexpr float kSlideFrames = 24.0f;
    static constexpr float kLeaveFrames = 36.0f;
    static constexpr float kDriftFrames = 432.0f;
    static constexpr float kDimFrames = 12.0f;
    enum EMode : std::int32_t { kBrowse = 0, kSlideIn = 1, kPresenting = 2 };

    explicit CTopMenuScreen(std::int32_t variant);
    ~CTopMenuScreen() override;

    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* /*back*/) override {}
    void UpdateLeave(float step) override;
    // 0 when the command list cannot be made.
    std::int32_t Create() override;
    void Destroy() override;

    // The online session's notice (dialog text 106) in the one-button dialog.
    void ShowSessionNotice();
    // The lowest stage that is open and not yet presented; kNoStage in the online menu state, outside game
    // mode 0, or when there is none.
    std::uint32_t FindFirstUnpresentedStage() const;
    // The items of the column by key, kept by the flags that remove them.
    void BuildCommands();
    bool IsCommandColumnOpen() const;
    // Panel height of the column: less 52 for each command removed.
    std::int32_t CommandPanelHeight() const;

    std::int32_t variant;
    std::int32_t noCompanionBonds = 0;
    std::int32_t noCompanionRecords = 0;
    std::int32_t mode = kBrowse;
    std::int32_t leaving = 0;
    std::int32_t keepCommandsClosed = 0;
    float slideTime = 0.0f;
    float driftTime = 0.0f;
    float dimTime = 0.0f;
    std::int32_t stepped = 0;
    CStageListView stageList;
    CChapterDialView chapterDial;
    CStageTrackView stageTrack;
    CCursorList commands;
    COkDialog notice;

private:
    void OpenCommandColumn();
    void CloseCommandColumn(bool chosen);
    void UpdateBrowse(float step);
    void ConfirmCommand(std::int32_t key);
    // Starts presenting the stage: its opening is marked presented.
    void Present(std::uint32_t stage);
    void DrawCommandPanel(std::int32_t layer);
};
