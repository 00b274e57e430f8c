/*
 * Compares companion points from before and after the battle and plays the difference back in
 * stages. OnEnter copies both sides into value and tier arrays, and the later stages work from
 * those. Update goes from waiting through counting, announcing and deciding, then either finishes
 * or hands over to Browse, which runs its own phases for marks, reveals and free browsing.
 * kWaiting is both the entry and the exit state: Browse returns to it, and Update reports that as
 * finished. One message buffer and one dialog serve the announcements and the reward messages.
 */
#include "ui/menu/result/bond_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "app/application.h"
#include "app/pad_state.h"
#include "app/text_format.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_tags.h"
#include "draw2d/texture_set.h"
#include "game/data/battle_conditions.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_messages.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/resources/portrait_sheet.h"
#include "ui/result_frame.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/status_gauges.h"

namespace {

constexpr std::int32_t kConfirmSound = 2;
constexpr std::int32_t kTickSound = 6;
constexpr std::int32_t kNothingChangedSound = 10;
constexpr std::int32_t kTierSound = 44;
constexpr std::uint32_t kBattleEntries = 74;
// Companions up to this one decide their announcement by their character row.
constexpr std::int32_t kLastCharacterCompanion = 36;
constexpr std::uint16_t kNoStage = 0xFFFF;
constexpr std::uint32_t kProfileEntryLimit = 206;
constexpr std::uint32_t kCharacterNameCount = 290;
// The companion record's met value (u16 at +12).
constexpr std::size_t kMetCounter = 5;
// Marks of the refilled list: unchanged, tier changed; newly met ones get 1 and 2.
constexpr std::int32_t kMarkUnchanged = 255;
constexpr std::int32_t kMarkChanged = 0;
constexpr std::int32_t kMarkMetUnchanged = 1;
constexpr std::int32_t kMarkMetChanged = 2;
constexpr float kMarksAt = 45.0f;
constexpr float kBrowseAt = 135.0f;
// Positions on counter within a reveal's flight: past the first the list selects the companion,
// past the second the reveal opens. kFlightStart also serves as the closing delay once no
// companion is left.
constexpr float kFlightStart = 78.0f;
constexpr float kFlightEnd = 102.0f;
constexpr float kRevealIdleFrames = 30.0f;
// Grid of the counted companions.
constexpr std::int32_t kGridColumns = 5;
constexpr std::int32_t kTierLabelSprite = 148;
constexpr std::int32_t kArrowSprite = 4;
constexpr std::int32_t kGaugeKind = 4;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Point range that fills the gauge, by tier. The last two tiers share 5000 to 7000, so the gauge
// does not restart on reaching the top tier; Draw has a case for this.
constexpr std::int32_t kSpanStart[kCompanionTierCount] = {0, 1000, 3000, 5000, 5000};
constexpr std::int32_t kSpanEnd[kCompanionTierCount] = {1000, 3000, 5000, 7000, 7000};

bool ConfirmPressed() {
    return (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
}

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

// The limit is applied before narrowing; 70000 cast straight to 16 bits would wrap to 4464.
std::uint16_t Capped(std::uint32_t value) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, kBondValueCap));
}

void DrawAtlasBox(std::int32_t entryIndex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                  std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(entryIndex);
    // An entry without a size has nothing to sample, so nothing is drawn. Otherwise the sprite is
    // stretched to the given corners.
    if (entry.width <= 0 || entry.height <= 0) return;
    DrawSprite(atlas.texture,
               {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)},
               {entry.x, entry.y, entry.width, entry.height}, &kWhite, layer, 0, 1);
}

void DrawNumberText(std::int32_t x, std::int32_t y, std::int32_t value, std::int32_t layer) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.layer = layer;
    DrawText(x, y, text, &params);
}

// The name announced: the entry-name text of the first entry row whose character key is the companion.
const char* AnnouncedName(std::int32_t companion) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr) return "";
    for (const EntryRow& row : db->entryRows) {
        if (row.key != static_cast<std::uint32_t>(companion)) continue;
        // The first matching row settles the name, even if its text id is out of range. That case,
        // a missing row and a missing database all give an empty string, so the message can still
        // be formatted.
        return row.nameTextId < kCharacterNameCount ? GetTableText(3, 0, row.nameTextId) : "";
    }
    return "";
}

}  // namespace

CBondResultPage::~CBondResultPage() {
    Destroy();
}

// Returns 1 at once when already created, and 0 if one of the three windows fails, leaving created
// false.
std::int32_t CBondResultPage::Create() {
    if (created) return 1;
    info.x = 744;
    info.y = 150;
    unlock.x = 744;
    unlock.y = 264;
    if (list.Create() == 0) return 0;
    if (info.Create() == 0 || unlock.Create() == 0) {
        // Destroy does nothing until created is set, so a partial failure has to be undone here.
        list.Destroy();
        info.Destroy();
        return 0;
    }
    std::fill(std::begin(beforeValue), std::end(beforeValue), 0);
    dialog.Close();
    dialog.LayoutOk();
    created = true;
    return 1;
}

void CBondResultPage::Destroy() {
    // Makes a repeated call harmless, which matters because the destructor calls this as well.
    if (!created) return;
    created = false;
    unlock.Destroy();
    info.Destroy();
    list.Destroy();
    dialog.Close();
}

std::int32_t CBondResultPage::HasContent() const {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 0;
    // Stops at the first entry with a nonzero reward.
    for (std::uint32_t k = 0; k < kBattleEntries; ++k)
        if (ComputeBonusReward(*record, k) != 0) return 1;
    return 0;
}

// Resets the state of the previous visit and takes the snapshots. The windows are not created
// here, and the list is first filled when browsing starts.
void CBondResultPage::OnEnter(const std::int32_t* params) {
    CMenuPageScreen::OnEnter(params);
    player = params != nullptr && params[0] == 1 ? 1 : 0;
    subState = kWaiting;
    phase = kPhaseMarks;
    counter = 0.0f;
    nextAnnounce = 0;
    metFlag = false;
    revealCompanion = -1;
    revealRow = -1;
    marksGiven = false;
    firstRevealDone = false;
    idleFrames = 0.0f;
    message[0] = '\0';
    dialog.Close();
    changeFlag = false;
    for (std::int32_t c = 0; c < kCompanionCount; ++c) {
        const std::uint32_t was = companionsBefore != nullptr ? companionsBefore[c].points : 0;
        // A missing after block falls back to the before points, so nothing appears to change; a
        // missing before block counts as 0 points.
        const std::uint32_t now = companionsAfter != nullptr ? companionsAfter[c].points : was;
        beforeValue[c] = Capped(was);
        afterValue[c] = Capped(now);
        beforeTier[c] = GetBondTier(beforeValue[c]);
        afterTier[c] = GetBondTier(afterValue[c]);
        shownValue[c] = beforeValue[c];
        shownTier[c] = beforeTier[c];
        // A first meeting counts even within the same tier: going from 0 to 50 points sets the
        // flag. Without the flag the page ends after the announcements.
        if (beforeTier[c] != afterTier[c] || (was == 0 && now != 0)) changeFlag = true;
    }
    // Worked out once here, because Draw needs the answer on every frame of the grid.
    contentFlag = HasContent() != 0;
    mode = subState;
}

// Jumps to the final values when a confirm cuts the count short. Comparing with the shown tiers
// leaves out changes the count has already sounded, and the remaining ones share one sound.
void CBondResultPage::FinishCount() {
    bool tierChanged = false;
    for (std::int32_t c = 0; c < kCompanionCount; ++c) {
        if (shownTier[c] != afterTier[c]) tierChanged = true;
        shownValue[c] = afterValue[c];
        shownTier[c] = afterTier[c];
    }
    if (tierChanged) Play(kTierSound);
    subState = kAnnouncing;
}

void CBondResultPage::Count(float step) {
    if (ConfirmPressed()) {
        Play(kConfirmSound);
        FinishCount();
        return;
    }
    // Capped so that the last step lands on exactly 90 however long the frame was.
    counter = std::min(counter + step, kCountFrames);
    Play(kTickSound);
    for (std::int32_t c = 0; c < kCompanionCount; ++c) {
        const auto from = static_cast<float>(beforeValue[c]);
        const auto to = static_cast<float>(afterValue[c]);
        // Linear from before to after: 900 to 1200 shows 1050 at frame 45. At frame 90 the result
        // is exactly the after value, since 16-bit values times 90 are still exact in a float and
        // the cast drops nothing.
        shownValue[c] = static_cast<std::uint16_t>(from + (to - from) * counter / kCountFrames);
        const std::int32_t tier = GetBondTier(shownValue[c]);
        if (tier != shownTier[c]) Play(kTierSound);
        shownTier[c] = tier;
    }
    if (counter >= kCountFrames) subState = kAnnouncing;
}

// Resumes at nextAnnounce and leaves it one past the companion found, so repeated calls walk the
// list once. Companions whose content is already available are passed over.
bool CBondResultPage::FindNextAnnouncement() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* db = GetParamDatabase();
    if (record == nullptr || db == nullptr) {
        // Setting the end index makes later calls find nothing too, and Announce moves on.
        nextAnnounce = kCompanionCount;
        return false;
    }
    for (std::int32_t c = nextAnnounce; c < kCompanionCount; ++c) {
        if (IsContentAvailable(record->collections.owned[c].flags)) {
            // Remembers, across calls too, that an available companion was passed. The next
            // unavailable one marked initiallyAvailable uses this up for one joined message. If 3
            // is available and 4 and 5 are such rows, 4 gives the message and 5 is skipped.
            metFlag = true;
            continue;
        }
        bool announce = false;
        if (c <= kLastCharacterCompanion) {
            const CharacterRow& row = db->characterRows[c];
            if (row.initiallyAvailable != 0) {
                if (!metFlag) continue;
                metFlag = false;
                std::snprintf(message, sizeof(message), "%s", GetDialogText(kJoinedText));
                nextAnnounce = c + 1;
                return true;
            }
            const std::uint32_t gameMode = record->setup.gameMode;
            const std::uint32_t profileEntry = record->profile.Current().entryRow;
            // Mode 0 compares the row's opening stage with the stage played, and the kNoStage test
            // keeps a row without one from matching. Mode 2 compares the profile's entry with the
            // companion's own. In other modes these companions are not announced.
            if (gameMode == 0)
                announce = row.openingStageRow != kNoStage && row.openingStageRow == record->battle.setup.stageId;
            else if (gameMode == 2)
                announce = profileEntry < kProfileEntryLimit && profileEntry == SCompanionRow::EntryId(c);
        } else {
            // Companions above kLastCharacterCompanion have no character row consulted here; their
            // met counter decides in any mode.
            announce = companionsAfter != nullptr && companionsAfter[c].counters[kMetCounter] != 0;
        }
        if (!announce) continue;
        const STextArg name = STextArg::String(AnnouncedName(c));
        FormatText(message, GetDialogText(kMetText), &name, 1);
        nextAnnounce = c + 1;
        return true;
    }
    nextAnnounce = kCompanionCount;
    return false;
}

// Shows whatever is in message, so the caller must have formatted it first.
void CBondResultPage::OpenMessage() {
    dialog.Close();
    dialog.LayoutOk();
    dialog.SetText(message, CSystemDialog::kWrapWidth);
    dialog.Open();
}

void CBondResultPage::Announce(float step) {
    // The first announcement waits for a confirm on the finished grid. Later ones follow in the
    // same frame in which the previous dialog closes, without another press.
    if (dialog.GetState() != CSystemDialog::kStateClosed) {
        dialog.UpdateOk(step);
        if (dialog.GetState() != CSystemDialog::kStateClosed) return;
    } else {
        if (!ConfirmPressed()) return;
        Play(kConfirmSound);
    }
    if (FindNextAnnouncement())
        OpenMessage();
    else
        subState = kDeciding;
}

// Can be called every frame: the unlock window is set again only when the companion differs from
// the one it holds. The info window gets the tier from before the battle, or -1 for an index out
// of range.
void CBondResultPage::ShowCompanion(std::int32_t companion) {
    info.companionIndex = companion;
    info.tier = companion >= 0 && companion < kCompanionCount ? beforeTier[companion] : -1;
    if (companion < kCompanionCount && companion != unlock.companionIndex) {
        unlock.revealMode = 0;
        unlock.SetCompanion(companion);
    }
}

void CBondResultPage::GiveMarks() {
    std::int32_t marks[kCompanionCount];
    bool anyChange = false;
    for (std::int32_t c = 0; c < kCompanionCount; ++c) {
        const bool changed = beforeTier[c] != afterTier[c];
        const bool newlyMet = beforeValue[c] == 0 && afterValue[c] != 0;
        marks[c] = changed ? (newlyMet ? kMarkMetChanged : kMarkChanged)
                           : (newlyMet ? kMarkMetUnchanged : kMarkUnchanged);
        if (changed || newlyMet) anyChange = true;
    }
    // Read before the refill and selected again after it, so the player's cursor stays on the same
    // companion.
    const std::int32_t cursorCompanion = list.GetSelected();
    list.Fill(companionsAfter, companionsBefore, 0, marks);
    list.list.SelectCompanion(cursorCompanion);
    Play(anyChange ? kTierSound : kNothingChangedSound);
    marksGiven = true;
}

void CBondResultPage::Browse(float step) {
    switch (phase) {
        case kPhaseMarks: {
            list.Update(step);
            const float was = counter;
            counter += step;
            if (counter < kMarksAt) ShowCompanion(list.GetSelected());
            const bool confirm = ConfirmPressed();
            // Fires once, when counter passes 45 or on an earlier confirm. The break keeps that
            // same press from also ending the phase.
            if (!marksGiven && ((was <= kMarksAt && counter > kMarksAt) || (confirm && was <= kMarksAt))) {
                GiveMarks();
                // An early confirm moves counter up to 45, so the marks stay up for the usual 90
                // frames before the phase ends by itself.
                counter = std::max(counter, kMarksAt);
                break;
            }
            if (counter > kBrowseAt || (confirm && marksGiven)) {
                phase = kPhaseNextReveal;
                // The search starts at the index after this one, so -1 makes it begin with
                // companion 0.
                revealCompanion = -1;
                counter = 0.0f;
            }
            break;
        }
        case kPhaseNextReveal: {
            // Only a tier change earns a reveal; a companion newly met within the same tier has
            // its mark and nothing more.
            std::int32_t next = revealCompanion + 1;
            while (next < kCompanionCount && afterTier[next] == beforeTier[next]) ++next;
            if (next < kCompanionCount) {
                revealCompanion = next;
                // The first reveal starts at 78 and skips the lead-in, so it opens after about 25
                // frames; later ones start at 0 and take about 103.
                counter = firstRevealDone ? 0.0f : kFlightStart;
                firstRevealDone = true;
                phase = kPhaseFlight;
                break;
            }
            revealCompanion = kCompanionCount;
            // counter is carried over on purpose of this test: after a flight that ran its length
            // it is already above 78 and browsing opens at once, while with no reveal at all it
            // starts at 0 and waits.
            counter += step;
            const bool confirm = ConfirmPressed();
            if (counter > kFlightStart || confirm) {
                if (confirm) Play(kConfirmSound);
                list.list.SelectCompanion(list.GetSelected());
                phase = kPhaseBrowse;
            }
            break;
        }
        case kPhaseFlight:
            counter += step;
            if (counter > kFlightStart) list.list.SelectCompanion(revealCompanion);
            if (counter > kFlightEnd || ConfirmPressed()) phase = kPhaseShowReveal;
            break;
        case kPhaseShowReveal:
            info.companionIndex = revealCompanion;
            info.tier = beforeTier[revealCompanion];
            unlock.SetCompanion(revealCompanion);
            // The companion, mode and old tier are set before StartReveal, which gets the new
            // tier. If it answers false, there is nothing to play and the search goes on to the
            // next companion.
            unlock.revealMode = 1;
            unlock.previousTier = beforeTier[revealCompanion];
            if (unlock.StartReveal(afterTier[revealCompanion])) {
                phase = kPhaseRevealRows;
                revealRow = -1;
                idleFrames = 0.0f;
            } else {
                phase = kPhaseNextReveal;
            }
            break;
        case kPhaseRevealRows: {
            // While a message is open the unlock window is not updated, so its rows wait for the
            // player to close it.
            if (dialog.GetState() != CSystemDialog::kStateClosed) {
                dialog.UpdateOk(step);
                break;
            }
            std::int32_t slot = -1;
            // The comparison with revealRow gives one message per newly reported row rather than
            // one per frame. The range 0 to 2 guards the index into matchCounts.
            if (unlock.GetRevealedEntrySlot(&slot) != 0 && slot != revealRow && slot >= 0 && slot <= 2) {
                revealRow = slot;
                const CProgressRecord* record = GetProgressRecord();
                const std::int32_t entry = SCompanionRow::SlotEntry(revealCompanion, slot);
                const std::uint32_t count =
                    record != nullptr ? record->collections.owned[revealCompanion].matchCounts[slot] : 0;
                char name[kMessageLimit];
                FormatTextWithMarks(static_cast<std::uint32_t>(entry), count, player, name);
                const STextArg arg = STextArg::String(ConvertColorTags(name, 0, 0, 0, 0));
                FormatText(message, GetDialogText(kRewardText), &arg, 1);
                OpenMessage();
                break;
            }
            unlock.Update(step);
            if (unlock.IsRevealing()) break;
            // Counts only once the rows have stopped revealing, leaving the finished window up for
            // a little over 30 frames.
            idleFrames += step;
            if (idleFrames > kRevealIdleFrames) phase = kPhaseNextReveal;
            break;
        }
        case kPhaseBrowse:
            list.Update(step);
            ShowCompanion(list.GetSelected());
            if (ConfirmPressed()) {
                Play(kConfirmSound);
                // Update sees this state right after Browse returns and reports the page as
                // finished.
                subState = kWaiting;
                mode = subState;
                return;
            }
            break;
        default:
            phase = kPhaseBrowse;
            break;
    }
}

std::int32_t CBondResultPage::Update(float step) {
    std::int32_t finished = 0;
    switch (subState) {
        case kWaiting:
            if (ConfirmPressed()) {
                Play(kConfirmSound);
                subState = kCounting;
                counter = 0.0f;
            }
            break;
        case kCounting:
            Count(step);
            break;
        case kAnnouncing:
            Announce(step);
            break;
        case kDeciding:
            // With no tier change and nobody new there is nothing to browse, so the page ends
            // here.
            if (!changeFlag) {
                subState = kWaiting;
                finished = 1;
                break;
            }
            subState = kBrowsing;
            phase = kPhaseMarks;
            counter = 0.0f;
            // Filled without marks at first; GiveMarks fills it again with them later in the marks
            // phase.
            list.Fill(companionsAfter, companionsBefore, 0, nullptr);
            ShowCompanion(list.GetSelected());
            break;
        case kBrowsing: {
            Browse(step);
            if (subState == kWaiting) finished = 1;
            break;
        }
        default:
            subState = kWaiting;
            break;
    }
    info.Update(step);
    mode = subState;
    return finished;
}

void CBondResultPage::Draw(std::int32_t layer) {
    // Relies on the numeric order of the sub-states: the grid shows in all of them before
    // kBrowsing, and only if a bonus reward was found.
    if (subState <= kDeciding && contentFlag) {
        std::int32_t cell = 0;
        for (std::int32_t c = 0; c < kCompanionCount; ++c) {
            const bool grows = afterValue[c] > beforeValue[c];
            if (!grows) continue;
            // Companions that gained nothing take no cell, so the grid has no gaps. The seventh
            // one drawn has cell 6: column 1, row 1, at x 312 and y 284.
            const std::int32_t x = 92 + 220 * (cell % kGridColumns);
            const std::int32_t y = 156 + 128 * (cell / kGridColumns);
            ++cell;
            DrawPanel(x, y, 216, 120, &kWhite, layer, 0);
            const auto portrait = static_cast<std::int32_t>(GetCharacterDisplayId(static_cast<std::uint32_t>(c)));
            DrawCharacterPortrait(GetPortraitSheet(), portrait, x + 4, y + 12, 80, 96, nullptr, layer);
            const std::int32_t shift = GetLanguageIndex() == 3 ? 8 : 0;
            DrawAtlasBox(kTierLabelSprite, x + 76 + shift, y + 13, x + 140 + shift, y + 45, layer);
            // Tiers count from 0 inside and from 1 on screen.
            DrawNumberText(x + 134, y + 13, beforeTier[c] + 1, layer);
            const std::int32_t tier = std::clamp(shownTier[c], 0, kCompanionTierCount - 1);
            const std::int32_t span = kSpanEnd[tier] - kSpanStart[tier];
            const std::int32_t value = std::clamp(static_cast<std::int32_t>(shownValue[c]) - kSpanStart[tier], 0, span);
            std::int32_t gainFrom = static_cast<std::int32_t>(beforeValue[c]) - kSpanStart[tier];
            // A new tier starts with an empty gauge, so all of its fill is gain. Tier 4 is the
            // exception because it shares tier 3's range: from 6500 to 7000 points the old part
            // stays 1500 and the gain is 500. Within a tier, 1200 to 1500 in the 1000 to 3000
            // range gives 200 old and 300 gained.
            if (shownTier[c] != beforeTier[c] && tier != 4) gainFrom = 0;
            gainFrom = std::clamp(gainFrom, 0, value);
            const bool showGain = subState == kCounting || subState == kAnnouncing;
            DrawStatusGauge(kGaugeKind, 0, x + 81, y + 82, 120, showGain ? gainFrom : value, span, 255, layer,
                            showGain ? value - gainFrom : 0, showGain ? 1 : 0, 0, 0, 0);
            // While counting, the arrow and new tier appear as soon as the shown value crosses
            // over, not before.
            const std::int32_t arrowTier = subState == kCounting ? shownTier[c] : afterTier[c];
            if ((subState == kCounting || subState == kAnnouncing) && arrowTier != beforeTier[c]) {
                DrawAtlasBox(kArrowSprite, x + 154, y + 17, x + 182, y + 45, layer);
                DrawNumberText(x + 186, y + 13, arrowTier + 1, layer);
            }
        }
    }
    if (subState == kBrowsing) {
        list.Draw(layer);
        info.Draw(layer);
        unlock.Draw(layer);
    }
    // Drawn after the grid and the windows in any sub-state, since both announcements and reward
    // messages use it.
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.DrawOk();
}
