/*
 * Draws and steers the six entries of the menu list, and provides the sheet, mode and availability
 * helpers it builds on. The cursor, selected and closing fields and two element timers decide the
 * picture: GetSlideProgress turns the running timer into a hidden amount from 0 to 1,
 * SlideOfPosition picks the slide for an entry, and DrawEntry derives place and alpha from both.
 * The cursor accepts input only while neither timer runs and no exit has begun. Availability is
 * read from the progress record at each use and is not cached here.
 */
#include "ui/menu/screens/main_menu_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numbers>

#include "app/application.h"
#include "app/pad_state.h"
#include "app/text_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/text_style.h"
#include "ui/resources/menu_resource_package.h"
#include "draw2d/text/text_context.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kModeOfPosition[7] = {0, 1, 2, 3, 4, 5, 0};

struct SEntryLayout {
    SWindowRect rect;
    std::int32_t sprite;
    std::int32_t highlight;
};
// Indexed by position, so a cursor of 6 must be kept away from this table.
constexpr SEntryLayout kEntries[CMainMenuList::kPositionCount] = {
    {{79, 94, 416, 96}, 0, 7},    {{94, 173, 416, 96}, 1, 8},  {{71, 251, 416, 96}, 2, 9},
    {{121, 330, 416, 96}, 3, 10}, {{98, 408, 416, 96}, 4, 11}, {{71, 491, 416, 96}, 5, 12},
};
// The description of each position: an item caption, and for the last a menu text.
constexpr std::uint32_t kDescriptionCaptions[CMainMenuList::kPositionCount - 1] = {0, 1, 3, 6, 5};
constexpr std::uint32_t kQuitDescription = 220;

// Badge places (x, y); positions without one have none. Lock icons for positions 1 to 3, the suspended-game
// badge and its info box for 0 to 2.
struct SPoint {
    std::int32_t x;
    std::int32_t y;
};
constexpr SPoint kLockIcons[3] = {{385, 166}, {78, 241}, {421, 325}};
// The Under places, for the highlighted entry, lie further left: a badge at 468 with a width of
// 128 would reach 596, well into the info box that starts at 522.
constexpr SPoint kSuspendedAway[3] = {{468, 106}, {484, 188}, {468, 264}};
constexpr SPoint kSuspendedUnder[3] = {{405, 132}, {405, 211}, {405, 289}};
constexpr SPoint kInfoBoxes[3] = {{522, 152}, {522, 231}, {522, 309}};
constexpr SPoint kClearedBadges[3] = {{495, 157}, {495, 236}, {495, 314}};
constexpr std::int32_t kLockSize = 112;
constexpr std::int32_t kSuspendedWidth = 128;
constexpr std::int32_t kSuspendedHeight = 64;
constexpr std::int32_t kBoxHeight = 48;
constexpr std::int32_t kClearedWidth = 32;
constexpr std::int32_t kClearedHeight = 48;

constexpr std::int32_t kLockSprite = 15;
constexpr std::int32_t kSuspendedSprite = 19;
constexpr std::int32_t kBoxSprite = 14;
// Width of each end piece, and also the margin on both sides when a box is sized from its text: a
// text 200 wide gets a box 232 wide.
constexpr std::int32_t kBoxCap = 16;
constexpr std::int32_t kClearedIcon = 1;
constexpr std::uint32_t kLockedShade = 153;

constexpr std::uint32_t kMoveSound = 0;
// System texts: a stage's number within its chapter, and the level line.
constexpr std::uint32_t kStageNumberText = 8;
constexpr std::uint32_t kLevelText = 290;
constexpr std::uint32_t kLastChapter = 27;
constexpr std::uint32_t kLastStageName = 499;
constexpr std::uint8_t kNoChapter = 0xFF;
constexpr std::uint8_t kStageClearedExtra = 0x40;

constexpr std::int32_t kDescriptionY = 118;
constexpr std::int32_t kDescriptionStep = 79;
constexpr std::int32_t kDescriptionMaxWidth = 336;
constexpr std::int32_t kTextInsetX = 15;
constexpr std::int32_t kTextInsetY = 12;

// Cuts the sprite into two ends 16 wide and a middle of what remains; the max keeps the middle at
// zero for a sprite narrower than 32. Without a loaded sheet nothing is drawn.
void DrawBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t layer) {
    const CTextureSet* sheet = GetMainMenuSheet();
    if (sheet == nullptr) return;
    const STextureSetEntry entry = sheet->GetEntry(kBoxSprite);
    const SThreeSlice slice = {{{kBoxCap, entry.height},
                                {std::max(entry.width - 2 * kBoxCap, 0), entry.height},
                                {kBoxCap, entry.height}}};
    const std::uint32_t white = MainMenuWhite(255.0f);
    DrawThreeSlice(sheet->texture, {x, y, width, kBoxHeight}, {entry.x, entry.y, entry.width, entry.height},
                   slice, &white, layer, 0);
}

// Callers pass the same parameters to measuring and to drawing, so that the box width fits the
// text put into it.
CTextDrawParams BoxText(std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 24;
    params.glyphHeight = 24;
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    params.layer = layer;
    return params;
}

std::int32_t MeasureWidth(const char* text, const CTextDrawParams& params) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, &params);
    return width;
}

// The stage's place (from 1) among the stages of its chapter.
std::int32_t StageNumberInChapter(const CParamDatabase& database, std::uint32_t stage) {
    // The caller must have checked stage against battleRows. The loop counts the stage itself, so
    // the result is at least 1: with chapters 4, 4, 7, 4 in rows 0 to 3, stage 3 gives 3.
    const std::uint8_t chapter = database.battleRows[stage].bytes0[0];
    std::int32_t number = 0;
    for (std::uint32_t s = 0; s <= stage; ++s) {
        if (database.battleRows[s].bytes0[0] == chapter) ++number;
    }
    return number;
}

// The lines of the info box of a suspended game: its stage or list line, then its level.
void FormatSuspendedInfo(const CProgressRecord& record, char* out, std::size_t capacity) {
    const SSnapshotHead& head = record.snapshot.head;
    char first[256] = {};
    // Play modes 0 and 1 are described by their stage, the others by a node name looked up with
    // battleValue.
    if (head.playMode <= 1) {
        const CParamDatabase* database = GetParamDatabase();
        const std::uint32_t stage = head.stageEntry;
        // If any of these tests fails, first stays empty and the finished text begins with a blank
        // line. The null test has to come first, because the row count is read through database.
        if (database != nullptr && stage < std::size(database->battleRows) && stage <= kLastStageName) {
            const std::uint8_t chapter = database->battleRows[stage].bytes0[0];
            char number[64] = {};
            const STextArg arg = STextArg::Number(StageNumberInChapter(*database, stage));
            FormatText(number, GetSystemText(kStageNumberText), &arg, 1);
            const char* chapterName =
                chapter != kNoChapter && chapter <= kLastChapter ? GetChapterNameText(chapter) : "";
            std::snprintf(first, sizeof(first), "%s %s\n%s", chapterName, number, GetNameListText(stage));
        }
    } else {
        std::snprintf(first, sizeof(first), "%s", GetNodeNameText(head.battleValue));
    }
    char level[128] = {};
    const STextArg arg = STextArg::String(GetLevelLabelText(head.difficulty));
    FormatText(level, GetSystemText(kLevelText), &arg, 1);
    // The stage case joins chapter with number, stage name and level; the node case has just the
    // name and the level. snprintf cuts the text to capacity and still terminates it.
    std::snprintf(out, capacity, "%s\n%s", first, level);
}

}  // namespace

const CTextureSet* GetMainMenuSheet() {
    return GetMenuTextureSetHolder().GetTextureSet();
}

// The clamp comes before the cast because converting a negative float to an unsigned integer is
// undefined. The fraction is dropped: 127.5 gives alpha 127 and the word 0x7FFFFFFF.
std::uint32_t MainMenuWhite(float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    return (a << 24) | 0x00FFFFFFu;
}

void DrawMainMenuSprite(std::int32_t entry, float x0, float y0, float x1, float y1, std::uint32_t color,
                        std::int32_t layer) {
    const CTextureSet* sheet = GetMainMenuSheet();
    if (sheet == nullptr) return;
    const STextureSetEntry cell = sheet->GetEntry(entry);
    DrawSprite(sheet->texture, {x0, y0, x1, y1}, {cell.x, cell.y, cell.width, cell.height}, &color, layer, 0,
               1);
}

std::int32_t GetMainMenuMode(std::int32_t position) {
    return position >= 0 && position < static_cast<std::int32_t>(std::size(kModeOfPosition))
               ? kModeOfPosition[position]
               : 0;
}

// Either of the two low bits is enough: values 1, 2 and 3 pass, 4 does not. A true result also
// tells the caller that record is not null.
bool IsMainMenuModeAvailable(const CProgressRecord* record, std::int32_t mode) {
    if (record == nullptr || mode < 0 || mode >= CMainMenuList::kPositionCount) return false;
    return (record->contentFlags.playModes[mode] & 0x3) != 0;
}

// selected and closing must be cleared here: a list opened again after a choice would otherwise
// keep the shifted slide order and turn hidden as soon as the opening timer ends.
std::int32_t CMainMenuList::OnCreate() {
    cursor = 0;
    selected = 0;
    closing = 0;
    closingInput = 0;
    StartElement(kElementOpening, kRunSeconds);
    return 1;
}

void CMainMenuList::OnDestroy() {
    for (std::int32_t element : {kElementOpening, kElementClosing}) {
        if (timers != nullptr) timers[element] = SElementTimer{};
    }
}

std::int32_t CMainMenuList::OnUpdate(float /*step*/) {
    if (!IsFullyActive() || closingInput != 0 || IsSliding() || closing != 0) return 0;
    MoveCursor();
    return 0;
}

void CMainMenuList::MoveCursor() {
    // Without a direction the cursor stays, even on position 6, which the pad's range would pull onto the
    // last entry.
    const CPadState& pad = GetPadState(player);
    // The repeat bits let a held direction go on moving the cursor.
    if (((pad.pressed | pad.repeat) & (kPadLU | kPadLD)) == 0) return;
    const std::int32_t before = cursor;
    if (ClampCursorByPad(&cursor, 0, kPositionCount - 1, player, kPadLU, kPadLD, 1, 1, 1) == 0 ||
        cursor == before)
        return;
    const CProgressRecord* record = GetProgressRecord();
    // The signed distance also gives the search direction. A jump from 0 to 5 is 5, which modulo 6
    // equals a step of -1, so a locked 5 leads on to 4; a jump from 5 to 0 is -5, so a locked 0
    // leads on to 1.
    const std::int32_t distance = cursor - before;
    // Locked positions are stepped over by the same distance; with none available the cursor stays put.
    for (std::int32_t tries = 0; !IsMainMenuModeAvailable(record, GetCursorMode()); ++tries) {
        // For a move to the neighbouring entry, five further steps come back round to the start,
        // so by then each entry has been tested and the loop must end.
        if (tries == kPositionCount - 1) {
            cursor = before;
            return;
        }
        // In C++ the remainder keeps the sign of the dividend, so -1 % 6 is -1; adding the count
        // and taking the remainder again makes it 5.
        cursor = ((cursor + distance) % kPositionCount + kPositionCount) % kPositionCount;
    }
    GetSeManager().PlaySeByCode(kMoveSound);
}

// The timer drives the entries while it runs, and closing keeps them hidden after it ends, so the
// two are set together.
void CMainMenuList::SetSelected(std::int32_t flag) {
    selected = flag;
    StartElement(kElementClosing, kRunSeconds);
    closing = 1;
}

// Slide k waits k x 0.05 and then moves linearly for 0.1: slide 2 starts at 0.10, is halfway at
// 0.15 and done at 0.20, and slide 5 ends with the run at 0.35. Opening goes from 1 down to 0,
// closing from 0 up to 1. The opening timer is tested first and wins if both run.
float CMainMenuList::GetSlideProgress(std::int32_t slide) const {
    const float start = static_cast<float>(slide) * kSlideDelay;
    if (IsElementRunning(kElementOpening)) {
        const float elapsed = kRunSeconds - timers[kElementOpening].remaining;
        if (elapsed < start) return 1.0f;
        if (elapsed < start + kSlideSeconds) return 1.0f - (elapsed - start) / kSlideSeconds;
        return 0.0f;
    }
    if (IsElementRunning(kElementClosing)) {
        const float elapsed = kRunSeconds - timers[kElementClosing].remaining;
        if (elapsed < start) return 0.0f;
        if (elapsed < start + kSlideSeconds) return (elapsed - start) / kSlideSeconds;
        return 1.0f;
    }
    // With no timer running closing alone decides; without it the entries would jump back into
    // view after the closing slide.
    return closing != 0 ? 1.0f : 0.0f;
}

// After a choice the other entries fill the slides without a gap: with cursor 2, positions 0, 1,
// 3, 4, 5 get slides 0 to 4 and position 2 gets slide 6.
std::int32_t CMainMenuList::SlideOfPosition(std::int32_t position) const {
    if (selected == 0) return position;
    if (position == cursor) return kChosenSlide;
    return position < cursor ? position : position - 1;
}

void CMainMenuList::OnDraw(std::int32_t drawLayer) {
    const CProgressRecord* record = GetProgressRecord();
    for (std::int32_t p = 0; p < kPositionCount; ++p) {
        // The chosen entry is held back and drawn after the rest, because it grows and its
        // neighbours would otherwise cover its edges.
        if (selected == 0 || p != cursor) DrawEntry(p, record, drawLayer);
    }
    // A cursor of 6 has no entry to draw; the loop above has then already drawn all six.
    if (selected != 0 && cursor < kPositionCount) DrawEntry(cursor, record, drawLayer);
    // Badges and description have fixed places that do not follow the slide, so they wait until
    // the entries stand still.
    if (IsSliding() || closing != 0) return;
    for (std::int32_t p = 0; p < kPositionCount; ++p) DrawBadges(p, record, drawLayer);
    DrawDescription(drawLayer);
}

void CMainMenuList::DrawEntry(std::int32_t position, const CProgressRecord* record,
                              std::int32_t drawLayer) const {
    const SEntryLayout& entry = kEntries[position];
    // 0 is fully shown, 1 fully hidden. At 0.5 an entry that was not chosen stands 48 further left
    // with alpha 127.
    const float b = GetSlideProgress(SlideOfPosition(position));
    const float alpha = (1.0f - b) * 255.0f;
    float x0 = static_cast<float>(entry.rect.x);
    float y0 = static_cast<float>(entry.rect.y);
    float x1 = x0 + static_cast<float>(entry.rect.width);
    float y1 = y0 + static_cast<float>(entry.rect.height);
    if (selected != 0 && position == cursor) {
        // The entry grows about its centre so that it does not drift: at b = 0.5 the factor is
        // 1.075 and the width of 416 becomes 447.2.
        const float grow = 1.0f + kChosenZoom * b;
        const float cx = (x0 + x1) * 0.5f;
        const float cy = (y0 + y1) * 0.5f;
        const float halfW = (x1 - x0) * 0.5f * grow;
        const float halfH = (y1 - y0) * 0.5f * grow;
        x0 = cx - halfW;
        x1 = cx + halfW;
        y0 = cy - halfH;
        y1 = cy + halfH;
    } else {
        const float shift = b * kSlideDistance;
        // Both values are negative, so this holds once b reaches 1 and the entry is fully hidden.
        // Returning also skips its highlight and its locked shade.
        if (shift <= kSlideDistance) return;
        x0 += shift;
        x1 += shift;
    }
    DrawMainMenuSprite(entry.sprite, x0, y0, x1, y1, MainMenuWhite(alpha), drawLayer);
    if (position == cursor) {
        // The value runs 1, 0, 1 while the clock's fraction goes from 0 to 1, so the pulse repeats
        // without a jump. Taking the fraction first keeps the angle small, and so precise, as the
        // clock grows.
        const float pulse = std::fabs(std::cos(std::numbers::pi_v<float> * std::fmod(UiClock, 1.0f)));
        DrawMainMenuSprite(entry.highlight, x0, y0, x1, y1, MainMenuWhite(pulse * 255.0f), drawLayer);
    }
    // The shade is the entry's own sprite again in black at alpha 153 of 255, so the darkening
    // follows the sprite's shape.
    if (!IsMainMenuModeAvailable(record, GetMainMenuMode(position)))
        DrawMainMenuSprite(entry.sprite, x0, y0, x1, y1, kLockedShade << 24, drawLayer);
}

void CMainMenuList::DrawBadges(std::int32_t position, const CProgressRecord* record,
                               std::int32_t drawLayer) const {
    const std::int32_t mode = GetMainMenuMode(position);
    // Returning here for an unavailable mode also guarantees a non-null record for the snapshot
    // reads below.
    if (!IsMainMenuModeAvailable(record, mode)) {
        if (position >= 1 && position <= 3) {
            const SPoint at = kLockIcons[position - 1];
            DrawMainMenuSprite(kLockSprite, static_cast<float>(at.x), static_cast<float>(at.y),
                               static_cast<float>(at.x + kLockSize), static_cast<float>(at.y + kLockSize),
                               MainMenuWhite(255.0f), drawLayer);
        }
        return;
    }
    // The badge goes to the entry whose mode matches the suspended game. Positions above 2 are
    // turned away before they can index the place tables, which have three rows.
    if (record->snapshot.holdsSnapshot == 0 ||
        record->snapshot.head.playMode != static_cast<std::uint32_t>(mode) || position > 2)
        return;
    const SPoint at = position == cursor ? kSuspendedUnder[position] : kSuspendedAway[position];
    DrawMainMenuSprite(kSuspendedSprite, static_cast<float>(at.x), static_cast<float>(at.y),
                       static_cast<float>(at.x + kSuspendedWidth),
                       static_cast<float>(at.y + kSuspendedHeight), MainMenuWhite(255.0f), drawLayer);
    if (position == cursor) DrawSuspendedInfo(position, record, drawLayer);
}

void CMainMenuList::DrawSuspendedInfo(std::int32_t position, const CProgressRecord* record,
                                      std::int32_t drawLayer) const {
    char text[512];
    FormatSuspendedInfo(*record, text, sizeof(text));
    const CTextDrawParams params = BoxText(drawLayer);
    const SPoint box = kInfoBoxes[position];
    DrawBox(box.x, box.y, MeasureWidth(text, params) + 2 * kBoxCap, drawLayer);
    DrawText(box.x + kTextInsetX, box.y + kTextInsetY, text, &params);
    const std::uint32_t stage = record->snapshot.head.stageEntry;
    // The bound is tested before stageEntries is indexed, since the stage number comes from the
    // snapshot. The icon is taken from the UI atlas, not from the menu sheet.
    if (stage < kStageEntryCount && (record->contentFlags.stageEntries[stage][0] & kStageClearedExtra) != 0) {
        const SPoint at = kClearedBadges[position];
        const STextureSetEntry icon = GetUiAtlas().GetEntry(kClearedIcon);
        const std::uint32_t white = MainMenuWhite(255.0f);
        DrawSprite(GetUiAtlas().texture,
                   {static_cast<float>(at.x), static_cast<float>(at.y),
                    static_cast<float>(at.x + kClearedWidth), static_cast<float>(at.y + kClearedHeight)},
                   {icon.x, icon.y, icon.width, icon.height}, &white, drawLayer, 0, 1);
    }
}

void CMainMenuList::DrawDescription(std::int32_t drawLayer) const {
    // A cursor of 6 has no description and no row on the screen, so it gets no box.
    if (cursor < 0 || cursor >= kPositionCount) return;
    const char* text = cursor < kPositionCount - 1 ? GetItemCaptionText(kDescriptionCaptions[cursor])
                                                   : GetMenuText(kQuitDescription);
    const CTextDrawParams params = BoxText(drawLayer);
    std::int32_t x = 450;
    // Some languages move the box to the right for certain entries; the cases not listed keep x at
    // 450.
    switch (GetApplication().language) {
        case 0:
            if (cursor == 0) x = 474;
            break;
        case 2:
            if (cursor == 0 || cursor == 5) x = 486;
            break;
        case 4:
            if (cursor == 0) x = 486;
            if (cursor == 3) x = 474;
            break;
        case 5:
            if (cursor == 3) x = 474;
            break;
        default:
            break;
    }
    // The boxes follow the entries in steps of 79: cursor 3 gives 118 + 237 = 355.
    const std::int32_t y = kDescriptionY + kDescriptionStep * cursor;
    // With 16 added on each side, a text wider than 304 no longer widens the box.
    DrawBox(x, y, std::min(MeasureWidth(text, params) + 2 * kBoxCap, kDescriptionMaxWidth), drawLayer);
    DrawText(x + kTextInsetX, y + kTextInsetY, text, &params);
}
