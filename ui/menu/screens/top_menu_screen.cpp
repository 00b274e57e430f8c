/*
 * Runs the stage choice: a list, a chapter dial and a stage track that follow one cursor, and a
 * column of commands for the stage under it. OnEnter starts either with the dial sliding in, after
 * which newly opened stages are presented one by one, or directly in browsing. UpdateBrowse gives
 * each frame's input to one taker: notice, command column or list. ConfirmCommand asks the screen
 * manager for the next screen, and UpdateLeave reports to it when the closing movement is over.
 * The cursor row serves directly as the stage index.
 */
#include "ui/menu/screens/top_menu_screen.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "flow/scene_state_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/screen_manager.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"
#include "ui/widgets/title_bar.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kOnlineMenuState = 35;
// Stage flag bits of the progress record's stage entries.
constexpr std::uint8_t kStageOpenBits = 0x03;
constexpr std::uint8_t kStagePresented = 0x08;
constexpr std::uint8_t kStageOpenInMode1 = 0x20;
constexpr std::uint32_t kStageCount = kStageRowCount;

constexpr std::int32_t kSoundCursor = 1;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundCancel = 4;
constexpr std::int32_t kHelpBrowse = 4;
constexpr std::int32_t kHelpCommands = 8;
constexpr std::uint32_t kSessionNoticeText = 106;
// The title: icon 4 of the second family, icon 40 of the first.
constexpr std::int32_t kTitleIcon = 4;
constexpr std::int32_t kTitleSubIcon = 40;
constexpr float kDialHiddenY = 500.0f;
constexpr float kDialLeaveY = 750.0f;

// Command targets by key: screen, p0, p1. Keys 1 and 2 take the stage's completion board as p0.
struct SCommand {
    std::int32_t screen;
    std::int32_t p0;
    std::int32_t p1;
};
// Indexed by the command's key, so its order has to match that of kCommandIcons and the key
// constants. Key 3, for example, goes to screen 13 with p0 = 1 and p1 = 0.
constexpr SCommand kCommands[CTopMenuScreen::kCommandCount] = {
    {6, 0, 0}, {49, 0, 1}, {21, 0, 1}, {13, 1, 0}, {12, 1, 0}, {2, 1, 0}, {47, 1, 0}, {40, 0, 0},
};

void PlaySound(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

void SetHelp(std::int32_t line) {
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(line);
}

bool InOnlineMenu() {
    return GetSceneStateManager().currentId == kOnlineMenuState;
}

// The game mode the list and the remembered stage follow: always 1 in the online menu state.
std::uint32_t ListGameMode(const CProgressRecord& record) {
    return InOnlineMenu() ? 1u : record.setup.gameMode;
}

const BattleRow* StageRow(std::uint32_t stage) {
    // Null without a database and for an index past either the stage count or the table. ChapterOf
    // turns that into kNoChapter, and the tests below treat such a stage as not there.
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || stage >= kStageCount || stage >= std::size(database->battleRows))
        return nullptr;
    return &database->battleRows[stage];
}

bool IsHidden(const BattleRow& row) {
    return row.bytes0[SBattleRowLayout::kHidden] != 0;
}

std::uint32_t ChapterOf(std::uint32_t stage) {
    const BattleRow* row = StageRow(stage);
    return row != nullptr ? row->bytes0[SBattleRowLayout::kChapter] : CChapterDialView::kNoChapter;
}

std::uint8_t StageFlags(const CProgressRecord& record, std::uint32_t stage) {
    return stage < kStageCount ? record.contentFlags.stageEntries[stage][0] : 0;
}

// A row of the list: open in game mode 0, and in game mode 1 also open there.
bool IsListed(const CProgressRecord& record, std::uint32_t stage, std::uint32_t gameMode) {
    // In game mode 1 both an open bit and that mode's own bit are needed: flags of 0x21 are
    // listed, 0x20 alone is not, although IsShown accepts it there.
    const BattleRow* row = StageRow(stage);
    if (row == nullptr || IsHidden(*row)) return false;
    const std::uint8_t flags = StageFlags(record, stage);
    if ((flags & kStageOpenBits) == 0) return false;
    return gameMode != 1 || (flags & kStageOpenInMode1) != 0;
}

// The dial, the track and the chapter test read game mode 1's bit alone.
bool IsShown(const CProgressRecord& record, std::uint32_t stage, std::uint32_t gameMode) {
    const BattleRow* row = StageRow(stage);
    if (row == nullptr || IsHidden(*row)) return false;
    const std::uint8_t flags = StageFlags(record, stage);
    return gameMode == 1 ? (flags & kStageOpenInMode1) != 0 : (flags & kStageOpenBits) != 0;
}

std::uint32_t DialGameMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->setup.gameMode : 0;
}

std::int32_t CountListed(const CProgressRecord& record, std::uint32_t gameMode) {
    std::int32_t rows = 0;
    for (std::uint32_t s = 0; s < kStageCount; ++s) rows += IsListed(record, s, gameMode) ? 1 : 0;
    return rows;
}

std::uint16_t& LastStageOf(CProgressRecord& record, std::uint32_t gameMode) {
    // Returned by reference so that Create reads and ConfirmCommand writes the same counter. Game
    // mode 0 has its own; any other mode uses the second one.
    return gameMode == 0 ? record.counters.lastOpenedStage : record.counters.value49354;
}

std::uint32_t WhiteAt(std::int32_t alpha) {
    // The clamp keeps the alpha within the top byte: 300 shifted without it would lose its high
    // bit and come out as 44.
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

void DrawLabel(std::int32_t x, std::int32_t y, const char* text, std::int32_t colour, std::int32_t layer,
               std::int32_t align) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 24;
    params.glyphHeight = 24;
    params.colorIndex = colour;
    params.applyMask =
        CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    params.align = align;
    params.layer = layer;
    DrawText(x, y, text, &params);
}

}  // namespace

// ---- stage list ----

void CStageListView::DrawRow(std::int32_t layer, std::int32_t visibleIndex) {
    // The row is both the place in the list and the index of the name; outside the stage range the
    // label stays empty.
    const std::int32_t row = topRow + visibleIndex;
    const char* text = row >= 0 && static_cast<std::uint32_t>(row) < kStageCount
                           ? GetNameListText(static_cast<std::uint32_t>(row))
                           : "";
    DrawLabel(GetScreenX(), GetScreenY() + 24 * visibleIndex, text, row == cursor ? 4 : 0, layer, 0);
}

// ---- chapter dial ----

std::int32_t CChapterDialView::OnUpdate(float step) {
    // The timers run up and stop at their end, which means that nothing is moving; an animation is
    // started by setting its timer to 0. The screen compares three of them with the same end value
    // to learn when a movement is over.
    chapterTimer = std::min(chapterTimer + step, kChangeFrames);
    memberTimer = std::min(memberTimer + step, kChangeFrames);
    commandOpenTimer = std::min(commandOpenTimer + step, kCommandOpenFrames);
    presentTimer = std::min(presentTimer + step, kChangeFrames);
    return 1;
}

std::int32_t CChapterDialView::SelectStage(std::uint32_t stage, bool silent) {
    // The screen selects the cursor's stage every frame: the same stage again changes nothing.
    if (memberCount > 0 && members[std::clamp(position, 0, kMaxMembers - 1)] == stage &&
        ChapterOf(stage) == chapter)
        return 1;
    // Has to run while members and position still hold the old selection, because the direction
    // comes from old < stage. Going from stage 3 to 4 sets memberForward to 1.
    if (!silent && (memberCount == 0 || members[std::clamp(position, 0, kMaxMembers - 1)] != stage)) {
        const std::uint32_t old = memberCount > 0 ? members[std::clamp(position, 0, kMaxMembers - 1)] : 0;
        memberTimer = 0.0f;
        memberForward = old < stage ? 1 : 0;
    }
    const std::uint32_t newChapter = ChapterOf(stage);
    if (newChapter == kNoChapter) return 0;
    // Collected apart from the members, so that a refused chapter leaves the member list as it
    // was. Hidden and closed stages count too and keep their place: in a chapter of stages 4, 5
    // and 6, stage 5 gives place 1 and count 3.
    std::uint32_t collected[kMaxMembers] = {};
    std::int32_t count = 0;
    std::int32_t place = 0;
    for (std::uint32_t s = 0; s < kStageCount; ++s) {
        if (ChapterOf(s) != newChapter) continue;
        // A chapter holds five stages at most: a sixth is bad data and changes nothing.
        if (count == kMaxMembers) return 0;
        if (s == stage) place = count;
        collected[count++] = s;
    }
    // The outgoing chapter is kept because OnDraw goes on showing it during the first 12 frames of
    // the change. It has to be copied before the fields below are overwritten.
    if (!silent && newChapter != chapter) {
        previousPosition = position;
        previousCount = memberCount;
        std::copy(std::begin(members), std::end(members), std::begin(previousMembers));
        chapterForward = chapter < newChapter ? 1 : 0;
        chapterTimer = 0.0f;
    }
    chapter = newChapter;
    memberCount = count;
    position = place;
    std::copy(std::begin(collected), std::end(collected), std::begin(members));
    return 1;
}

void CChapterDialView::OnDraw(std::int32_t layer) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    const auto x0 = static_cast<float>(GetScreenX());
    const auto y0 = static_cast<float>(GetScreenY());
    const std::uint32_t gameMode = DialGameMode();
    // During a chapter change the arc shows the old members, while the title further down already
    // reads the new selection.
    const bool changing = chapterTimer < 12.0f;
    const std::int32_t count = changing ? previousCount : memberCount;
    const std::int32_t at = changing ? previousPosition : position;
    const std::uint32_t* shown = changing ? previousMembers : members;
    // The frame halves.
    const std::uint32_t white = 0xFFFFFFFFu;
    DrawPanel(static_cast<std::int32_t>(x0) + 112, static_cast<std::int32_t>(y0) + 368, 1056, 352, &white,
              layer, 0);
    // The members on their arc: the selected one at the top, its neighbours 30 degrees apart.
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t slot = k - at;
        if (slot < -2 || slot > 2) continue;
        float degrees = 30.0f * static_cast<float>(slot);
        // The members start one place over and glide to their own: moving forward, the selected
        // one starts at 30 degrees, is at 15 after 6 frames and reaches 0 after 12.
        if (!changing && memberTimer < 12.0f) {
            const float from = degrees + (memberForward != 0 ? 30.0f : -30.0f);
            degrees = from + (degrees - from) * (memberTimer / 12.0f);
        }
        const float theta = degrees * std::numbers::pi_v<float> / 180.0f;
        // The circle's centre lies at (536, 829) from the dial's corner, with a radius of 410. The
        // selected member at 0 degrees sits at (536, 419), the next one at 30 degrees at about
        // (741, 474).
        const float cx = x0 + 504.0f + 410.0f * std::sin(theta) + 32.0f;
        const float cy = y0 + 829.0f - 410.0f * std::cos(theta);
        const std::uint32_t stage = shown[k];
        // The number waits for the presented bit, which Present sets as the glow begins, so a
        // newly opened stage gets its number at that moment.
        const bool open =
            IsShown(*record, stage, gameMode) && (StageFlags(*record, stage) & kStagePresented) != 0;
        const bool selected = slot == 0;
        DrawStyledPanel(static_cast<std::int32_t>(cx) - 48, static_cast<std::int32_t>(cy) - 48, 96, 96,
                        &white, layer, 0, 0);
        // The selected member's highlight fades out over 18 frames once the command column opens.
        const float highlight =
            marker != 0 ? 1.0f : std::max(0.0f, 1.0f - commandOpenTimer / kCommandOpenFrames);
        if (selected && highlight > 0.0f) {
            const std::uint32_t lit = WhiteAt(static_cast<std::int32_t>(highlight * 255.0f));
            DrawStyledPanel(static_cast<std::int32_t>(cx) - 52, static_cast<std::int32_t>(cy) - 52, 104, 104,
                            &lit, layer, 3, 0);
        }
        if (open) {
            char number[8];
            const std::int32_t ordinal = k + 1;
            number[0] = static_cast<char>('0' + ordinal % 10);
            number[1] = '\0';
            DrawLabel(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy) - 12, number,
                      selected ? 4 : 0, layer, 1);
        }
        if (stage == presentedStage && presentTimer < kChangeFrames) {
            const auto alpha = static_cast<std::int32_t>((1.0f - presentTimer / kChangeFrames) * 255.0f);
            const std::uint32_t glow = WhiteAt(alpha);
            DrawStyledPanel(static_cast<std::int32_t>(cx) - 56, static_cast<std::int32_t>(cy) - 56, 112, 112,
                            &glow, layer, 3, 0);
        }
    }
    // The ordinal plate and the selected stage's title.
    if (memberCount > 0) {
        DrawLabelPlate(static_cast<std::int32_t>(x0) + 512, static_cast<std::int32_t>(y0) + 358, 254, &white,
                       layer);
        DrawFamilyIcon(position + 1, 1, static_cast<std::int32_t>(x0) + 684,
                       static_cast<std::int32_t>(y0) + 348, 255, kMenuDigitFamily, nullptr, 1.0f, layer);
        DrawPanel(static_cast<std::int32_t>(x0) + 308, static_cast<std::int32_t>(y0) + 385, 672, 176, &white,
                  layer, 0);
        DrawLabel(static_cast<std::int32_t>(x0) + 644, static_cast<std::int32_t>(y0) + 460,
                  GetNameListText(members[std::clamp(position, 0, kMaxMembers - 1)]), 0, layer, 1);
    }
    // The pulsing marker while the list has the input.
    if (marker != 0) {
        // The fraction of the clock gives one pulse a second: 0 at its ends, full at 0.5, and 180
        // of 255 at 0.25.
        const float f = UiClock - std::floor(UiClock);
        const auto alpha =
            static_cast<std::int32_t>(std::fabs(std::sin(std::numbers::pi_v<float> * f)) * 255.0f);
        const std::uint32_t pulse = WhiteAt(alpha);
        DrawStyledPanel(static_cast<std::int32_t>(x0) + 600, static_cast<std::int32_t>(y0) + 500, 80, 192,
                        &pulse, layer, 4, 0);
    }
}

// ---- stage track ----

std::int32_t CStageTrackView::OnUpdate(float /*step*/) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 1;
    const std::uint32_t gameMode = DialGameMode();
    // The track's width: 18 px a stage within a chapter, 32 between chapters.
    std::int32_t width = 0;
    std::uint32_t lastChapter = CChapterDialView::kNoChapter;
    bool first = true;
    for (std::uint32_t s = 0; s < kStageCount; ++s) {
        if (!IsShown(*record, s, gameMode)) continue;
        const std::uint32_t chapter = ChapterOf(s);
        if (!first) width += chapter == lastChapter ? 18 : 32;
        first = false;
        lastChapter = chapter;
    }
    // Places the track so that its last mark ends at the window's own x. Two stages of one chapter
    // and one of the next give 18 + 32 = 50 and an offset of -66; with x at 1190 the marks start
    // at 1124, 1142 and 1174, and the last ends at 1190.
    offset = -(width + 16);
    return 1;
}

void CStageTrackView::OnDraw(std::int32_t layer) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    const std::uint32_t gameMode = DialGameMode();
    const auto y0 = static_cast<float>(GetScreenY());
    float markX = static_cast<float>(GetScreenX() + offset);
    float firstX = -1.0f;
    float lastX = -1.0f;
    std::uint32_t lastChapter = CChapterDialView::kNoChapter;
    const float depth = LayerToDepth(layer);
    const std::uint32_t mark = 0xFFB0B0B0u;
    const std::uint32_t cursorMark = 0xFF40C0FFu;
    for (std::uint32_t s = 0; s < kStageCount; ++s) {
        if (!IsShown(*record, s, gameMode)) continue;
        const std::uint32_t chapter = ChapterOf(s);
        // The steps between marks have to stay the same as those OnUpdate adds up, or the track no
        // longer ends at its x. The first mark adds none; firstX below 0 means that none has been
        // drawn yet.
        if (firstX >= 0.0f) markX += chapter == lastChapter ? 18.0f : 32.0f;
        if (firstX < 0.0f) firstX = markX;
        lastX = markX;
        lastChapter = chapter;
        FillRect2D({markX, y0, markX + 16.0f, y0 + 16.0f}, s == cursorStage ? &cursorMark : &mark, depth,
                   layer, 1);
    }
    // The line runs from the middle of the first mark to the middle of the last, 8 px into each,
    // and a single mark gets none.
    if (firstX >= 0.0f && lastX > firstX) {
        FillRect2D({firstX + 8.0f, y0 + 7.0f, lastX + 8.0f, y0 + 9.0f}, &mark, depth, layer, 1);
    }
}

// ---- the screen ----

CTopMenuScreen::CTopMenuScreen(std::int32_t variant) : CMenuScreen(kId), variant(variant) {
    notice.Close();
}

CTopMenuScreen::~CTopMenuScreen() {
    Destroy();
}

std::uint32_t CTopMenuScreen::FindFirstUnpresentedStage() const {
    const CProgressRecord* record = GetProgressRecord();
    // Only game mode 0 outside the online menu presents stages; elsewhere the answer is kNoStage
    // and the slide-in goes straight to browsing.
    if (record == nullptr || InOnlineMenu() || record->setup.gameMode != 0) return kNoStage;
    for (std::uint32_t s = 0; s < kStageCount; ++s) {
        const BattleRow* row = StageRow(s);
        if (row == nullptr || IsHidden(*row)) continue;
        const std::uint8_t flags = StageFlags(*record, s);
        if ((flags & kStageOpenBits) != 0 && (flags & kStagePresented) == 0) return s;
    }
    return kNoStage;
}

std::int32_t CTopMenuScreen::Create() {
    mode = kBrowse;
    keepCommandsClosed = 0;
    leaving = 0;
    slideTime = 0.0f;
    driftTime = 0.0f;
    CProgressRecord* record = GetProgressRecord();
    const std::uint32_t unpresented = FindFirstUnpresentedStage();
    // The list, its cursor on the stage last chosen in this game mode.
    stageList.Destroy();
    stageList.stageCount = record != nullptr ? CountListed(*record, ListGameMode(*record)) : 0;
    stageList.Create();
    stageList.x = 150;
    stageList.y = 160;
    stageList.upButton = static_cast<std::int32_t>(kPadLL);
    stageList.downButton = static_cast<std::int32_t>(kPadLR);
    stageList.pageUpButton = -1;
    stageList.pageDownButton = -1;
    stageList.cursorSound = kSoundCursor;
    const std::int32_t rows = stageList.rows;
    std::int32_t cursor = 0;
    if (record != nullptr && rows > 0) {
        cursor = std::min<std::int32_t>(LastStageOf(*record, ListGameMode(*record)), rows - 1);
        // The cursor waits one stage before the one to be presented, because the presentation
        // steps it forward by one when the glow is over. For stage 5 it starts on 4. The clamp is
        // repeated since that stage may lie past the last row.
        if (unpresented < kNoStage) cursor = std::max(static_cast<std::int32_t>(unpresented) - 1, 0);
        cursor = std::min(cursor, rows - 1);
    }
    stageList.cursor = cursor;
    const std::int32_t shown = std::min(rows, CStageListView::kVisibleRows);
    // The cursor goes on the top row unless that would leave empty rows at the bottom. With 20
    // rows of which 8 fit, cursor 5 gives a top row of 5, and cursor 15 gives 15 - 3 = 12, so rows
    // 12 to 19 show.
    stageList.topRow = std::max(cursor - std::max(0, cursor + shown - rows), 0);
    // The dial below the screen, the track at the bottom right.
    chapterDial.Destroy();
    chapterDial.Create();
    chapterDial.x = 0;
    chapterDial.y = static_cast<std::int32_t>(kDialHiddenY);
    chapterDial.SelectStage(static_cast<std::uint32_t>(cursor), true);
    stageTrack.Destroy();
    stageTrack.Create();
    stageTrack.x = 1190;
    stageTrack.y = 613;
    stageTrack.cursorStage = static_cast<std::uint32_t>(cursor);
    commands.Destroy();
    if (commands.Create() == 0) return 0;
    BuildCommands();
    SetHelp(kHelpBrowse);
    notice.Close();
    return 1;
}

void CTopMenuScreen::BuildCommands() {
    // Both start as 1 and are cleared by a bond with points or a companion with one of its low two
    // flag bits set; without a record both commands go. They have to stay 0 or 1, because
    // CommandPanelHeight multiplies with them.
    noCompanionBonds = 1;
    noCompanionRecords = 1;
    if (const CProgressRecord* record = GetProgressRecord()) {
        for (const SCollectionKey& bond : record->collections.keys) {
            if (bond.points != 0) noCompanionBonds = 0;
        }
        for (const SCollectionOwned& companion : record->collections.owned) {
            if ((companion.flags & kStageOpenBits) != 0) noCompanionRecords = 0;
        }
    }
    commands.SetItemCount(kCommandCount);
    for (std::int32_t key = 0; key < kCommandCount; ++key) {
        commands.SetItemIcon(key, kCommandIcons[key]);
        if (CMenuListItem* item = commands.GetItem(key)) {
            item->x = kCommandX;
            item->y = kCommandY;
        }
    }
    commands.spacing = kCommandSpacing;
    commands.orientation = CMenuList::kColumn;
    // Removal comes after the icons, which are set by key, and before LayoutItems, so that the
    // remaining items are laid out without gaps.
    if (variant != 0) commands.RemoveItem(kKeySettings);
    if (noCompanionBonds != 0) commands.RemoveItem(kKeyCompanionBonds);
    if (noCompanionRecords != 0) commands.RemoveItem(kKeyCompanionRecords);
    commands.LayoutItems();
    commands.flags &= ~(CMenuWindow::kFlagVisible | CMenuWindow::kFlagEnabled);
}

std::int32_t CTopMenuScreen::CommandPanelHeight() const {
    // Each missing companion command takes one spacing off the height. A variant other than 0 has
    // a full height of its own, as it lacks the settings command.
    const std::int32_t full = variant != 0 ? kOnlinePanelHeight : kPanelHeight;
    return full - kCommandSpacing * (noCompanionBonds + noCompanionRecords);
}

void CTopMenuScreen::Destroy() {
    stageList.Destroy();
    chapterDial.Destroy();
    stageTrack.Destroy();
    commands.Destroy();
}

bool CTopMenuScreen::IsCommandColumnOpen() const {
    return (commands.flags & CMenuWindow::kFlagVisible) != 0 && commands.open != 0;
}

void CTopMenuScreen::OpenCommandColumn() {
    commands.flags |= CMenuWindow::kFlagVisible | CMenuWindow::kFlagEnabled;
    commands.OpenCards();
    dimTime = 0.0f;
}

void CTopMenuScreen::CloseCommandColumn(bool chosen) {
    // Both flags below go at once, so IsCommandColumnOpen is false from then on and the list can
    // take input, while commands.Update goes on being called and UpdateLeave waits for IsIdle.
    if (chosen) {
        commands.ShowSelection();
    } else {
        commands.CloseCards();
    }
    commands.flags &= ~(CMenuWindow::kFlagVisible | CMenuWindow::kFlagEnabled);
}

void CTopMenuScreen::ShowSessionNotice() {
    notice.Close();
    notice.LayoutOk();
    notice.SetText(GetDialogText(kSessionNoticeText), CSystemDialog::kWrapWidth);
    notice.Open();
}

void CTopMenuScreen::OnEnter(const std::int32_t* words) {
    if (CScreenTitleBar* title = GetScreenTitleBar()) title->SetIcons(kTitleIcon, kTitleSubIcon);
    dimTime = 0.0f;
    // words needs at least five entries. A fifth word that is not 0 starts with the dial out of
    // view and leads on to the presentation; 0 puts the dial at rest at once and opens the
    // commands, unless keepCommandsClosed is set.
    if (words[4] != 0) {
        mode = kSlideIn;
        slideTime = 0.0f;
        chapterDial.y = static_cast<std::int32_t>(kDialHiddenY);
        SetHelp(kHelpBrowse);
    } else {
        slideTime = kSlideFrames;
        mode = kBrowse;
        if (keepCommandsClosed == 0) {
            OpenCommandColumn();
            SetHelp(kHelpCommands);
        } else {
            SetHelp(kHelpBrowse);
        }
        chapterDial.y = 0;
    }
    leaving = 0;
    driftTime = 0.0f;
    stepped = 0;
}

void CTopMenuScreen::Present(std::uint32_t stage) {
    mode = kPresenting;
    chapterDial.presentedStage = stage;
    chapterDial.presentTimer = 0.0f;
    // Marked at the start, not at the end: Update asks for the first unpresented stage again
    // afterwards and would otherwise present this one over and over.
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr && stage < kStageCount)
        record->contentFlags.stageEntries[stage][0] |= kStagePresented;
    PlaySound(kPresentSound);
    stepped = 0;
}

void CTopMenuScreen::ConfirmCommand(std::int32_t key) {
    CScreenManager* manager = GetScreenManager();
    if (manager == nullptr || key < 0 || key >= kCommandCount) return;
    const SCommand& command = kCommands[key];
    const auto stage = static_cast<std::uint32_t>(std::max(stageList.cursor, 0));
    std::int32_t p0 = command.p0;
    if (key == 1 || key == 2) {
        const CParamDatabase* database = GetParamDatabase();
        p0 = database != nullptr ? static_cast<std::int32_t>(database->FindListIndex(stage)) : 0;
    }
    if (key == 0) {
        // The chosen stage is written before the move starts.
        if (CProgressRecord* record = GetProgressRecord()) {
            record->setup.stageEntry = static_cast<std::uint16_t>(stage);
            LastStageOf(*record, ListGameMode(*record)) = static_cast<std::uint16_t>(stage);
        }
        // Only the command with key 0 makes the dial slide away in UpdateLeave; the others leave
        // as soon as the column is idle.
        leaving = 1;
        slideTime = 0.0f;
    }
    manager->GoTo(command.screen, p0, command.p1, 0, 0);
    CloseCommandColumn(true);
    PlaySound(kSoundConfirm);
}

void CTopMenuScreen::UpdateBrowse(float step) {
    commands.Update(step);
    bool listHadInput = false;
    // The branches exclude each other, so one press serves one taker: the confirm that opens the
    // column does not also choose a command in the same frame, and the list stands still while the
    // column is open.
    if (notice.GetState() != CSystemDialog::kStateClosed) {
        notice.Update(step);
    } else if (IsCommandColumnOpen()) {
        SetHelp(kHelpCommands);
        const std::uint32_t pressed = GetPadState(0).pressed;
        if ((pressed & ConfirmButtonBit()) != 0) {
            ConfirmCommand(GetLastActiveEntryId(&commands));
        } else if ((pressed & CancelButtonBit()) != 0) {
            CloseCommandColumn(false);
            PlaySound(kSoundCancel);
        }
        chapterDial.marker = 0;
    } else {
        listHadInput = true;
        const std::int32_t before = stageList.cursor;
        stageList.Update(step);
        if (stageList.cursor != before) driftTime = 0.0f;
        SetHelp(kHelpBrowse);
        chapterDial.SelectStage(static_cast<std::uint32_t>(std::max(stageList.cursor, 0)), false);
        const std::uint32_t pressed = GetPadState(0).pressed;
        if ((pressed & ConfirmButtonBit()) != 0) {
            OpenCommandColumn();
            chapterDial.commandOpenTimer = 0.0f;
            keepCommandsClosed = 0;
            PlaySound(kSoundConfirm);
        } else if ((pressed & CancelButtonBit()) != 0) {
            if (CScreenManager* manager = GetScreenManager())
                manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
            PlaySound(kSoundCancel);
        }
    }
    chapterDial.listFocus = listHadInput ? 1 : 0;
    chapterDial.Update(step);
    stageTrack.cursorStage = static_cast<std::uint32_t>(std::max(stageList.cursor, 0));
    stageTrack.Update(step);
    driftTime = std::min(driftTime + step, kDriftFrames);
}

std::int32_t CTopMenuScreen::Update(float step) {
    // Set again each frame and cleared by UpdateBrowse while the command column is open, so the
    // marker and the full highlight come back by themselves once it closes.
    chapterDial.marker = 1;
    switch (mode) {
        case kBrowse:
            UpdateBrowse(step);
            break;
        case kSlideIn: {
            slideTime += step;
            if (slideTime > kSlideFrames) {
                slideTime = kSlideFrames;
                const std::uint32_t stage = FindFirstUnpresentedStage();
                if (stage >= kNoStage) {
                    mode = kBrowse;
                } else {
                    Present(stage);
                }
            }
            // slideTime was cut to its end above, so the dial lands exactly on 0; halfway through
            // it stands at 250.
            chapterDial.y = static_cast<std::int32_t>((1.0f - slideTime / kSlideFrames) * kDialHiddenY);
            chapterDial.Update(step);
            stageTrack.Update(step);
            break;
        }
        case kPresenting:
        default: {
            chapterDial.Update(step);
            // Once the glow is over, the cursor takes its one step forward. presentTimer stays at
            // its end, so without stepped the cursor would move on with each frame.
            if (chapterDial.presentTimer >= CChapterDialView::kChangeFrames && stepped == 0) {
                stepped = 1;
                const std::int32_t last = std::max(stageList.rows - 1, 0);
                stageList.SetCursor(std::min(stageList.cursor + 1, last));
                chapterDial.SelectStage(static_cast<std::uint32_t>(stageList.cursor), false);
                stageTrack.cursorStage = static_cast<std::uint32_t>(stageList.cursor);
                PlaySound(kSoundCursor);
            }
            // SelectStage has set memberTimer back to 0 if the stage changed, so this waits for
            // the dial's movement to end before the next stage or browsing; with the cursor
            // already on the last row there is nothing to wait for.
            if (stepped != 0 && chapterDial.chapterTimer >= CChapterDialView::kChangeFrames &&
                chapterDial.memberTimer >= CChapterDialView::kChangeFrames) {
                const std::uint32_t stage = FindFirstUnpresentedStage();
                if (stage >= kNoStage) {
                    mode = kBrowse;
                } else {
                    Present(stage);
                }
            }
            break;
        }
    }
    dimTime = std::min(dimTime + step, kDimFrames);
    return 0;
}

void CTopMenuScreen::UpdateLeave(float step) {
    commands.Update(step);
    // Waits for the column to be idle and, after the command with key 0, also for the dial to have
    // moved down by 750. FinishLeave comes last, when the screen's own movement is done.
    bool finished = commands.IsIdle();
    if (leaving != 0) {
        slideTime = std::min(slideTime + step, kLeaveFrames);
        finished = finished && slideTime >= kLeaveFrames;
        chapterDial.y = static_cast<std::int32_t>(slideTime / kLeaveFrames * kDialLeaveY);
    }
    if (!finished) return;
    if (CScreenManager* manager = GetScreenManager()) manager->FinishLeave(this);
}

void CTopMenuScreen::DrawCommandPanel(std::int32_t layer) {
    if ((commands.flags & CMenuWindow::kFlagVisible) == 0 || !commands.IsShownInTree() ||
        commands.IsAnyItemLocked())
        return;
    const std::uint32_t white = 0xFFFFFFFFu;
    DrawPanel(420, 159, 440, CommandPanelHeight(), &white, layer, 0);
}

void CTopMenuScreen::Draw(std::int32_t layer) {
    stageList.Draw(layer);
    chapterDial.Draw(layer);
    stageTrack.Draw(layer);
    if (IsCommandColumnOpen()) {
        // dimTime restarts when the column opens and stops at kDimFrames, so the alpha grows to
        // 204; halfway it is 102. The dim lies over list, dial and track and under the commands,
        // which are drawn after it.
        const auto alpha = static_cast<std::int32_t>(dimTime / kDimFrames * 204.0f);
        const std::uint32_t dim = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
        FillRect2D({0.0f, 0.0f, static_cast<float>(kDesignWidth), static_cast<float>(kDesignHeight)}, &dim,
                   LayerToDepth(layer), layer, 1);
    }
    DrawCommandPanel(layer);
    commands.Draw(layer);
    if (notice.GetState() != CSystemDialog::kStateClosed) notice.DrawOk();
}
