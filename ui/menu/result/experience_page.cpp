/*
 * Presents the experience a battle earned, moving through kWaiting, kCounting, kCounted and
 * kSummary in Update while Draw shows the record for the mode. OnEnter collects the reward rows
 * and the total, then picks the starting mode. During the count, working is rebuilt from before as
 * the counter rises and finally replaced by after. A confirm press then opens the unlock dialog if
 * the gained levels unlock something, and the summary otherwise. Once the text window has no text,
 * Update re-enters for a second player or returns 1. before and after are borrowed pointers and
 * must stay valid meanwhile.
 */
#include "ui/menu/result/experience_page.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/pad_state.h"
#include "app/text_format.h"
#include "draw2d/text/text_tags.h"
#include "draw2d/texture_set.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/result_frame.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kConfirmSound = 2;
constexpr std::int32_t kCountSound = 6;
constexpr std::int32_t kLevelUpSound = 44;
constexpr std::int32_t kTextKind = 3;
constexpr std::int32_t kNoVoice = 22333;
constexpr std::int32_t kLevelUpLine = 0;
constexpr std::int32_t kBaseLabel = 46;
constexpr std::int32_t kLevelGapLabel = 333;
constexpr std::int32_t kOnlineLabel = 231;
constexpr std::int32_t kTotalSprite = 6;
constexpr std::int32_t kLevelUpSprite = 22;
constexpr std::int32_t kStatusX = 532;
constexpr std::int32_t kStatusY = 280;
constexpr std::int32_t kGerman = 4;
constexpr std::int32_t kSpanish = 5;

bool IsOnline(const CBattleProgress& battle) {
    return (battle.progressFlags & kProgressFlagNetwork) != 0;
}

bool ConfirmPressed() {
    return (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
}

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

bool IsVoicePlaying() {
    std::int32_t channel = 0;
    return CSoundSystem::GetVoiceStreamPlayer().IsPlaying(&channel);
}

}  // namespace

CExperiencePage::~CExperiencePage() {
    Destroy();
}

std::int32_t CExperiencePage::Create() {
    if (created) return 1;
    statusWindow.x = kStatusX;
    statusWindow.y = kStatusY;
    if (statusWindow.Create() == 0) return 0;
    dialog.Close();
    dialog.LayoutOk();
    textWindow.Reset(kTextKind, 0);
    created = true;
    return 1;
}

void CExperiencePage::Destroy() {
    if (!created) return;
    created = false;
    statusWindow.Destroy();
    dialog.Close();
    for (const CCharacterProgress*& record : before) record = nullptr;
    for (const CCharacterProgress*& record : after) record = nullptr;
}

// This index is for the battle progress, while Slot() indexes before, after and working. Online
// with a local index of 1 and player 0, this gives 1 but Slot() gives 0.
std::uint32_t CExperiencePage::ShownPlayer() const {
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && IsOnline(record->battle)) return player != 0 ? 2 : record->RunWord(kRunLocalPlayer) & 1;
    return Slot();
}

void CExperiencePage::OnEnter(const std::int32_t* params) {
    CMenuPageScreen::OnEnter(params);
    player = params != nullptr && params[0] == 1 ? 1 : 0;
    counter = 0.0f;
    shownExperience = 0;
    levelUpMarker = false;
    rowCount = 0;
    total = 0;
    unlocks[0] = '\0';
    dialog.Close();
    // A slot without a before record keeps its old working copy, which stays unread because the
    // mode chosen below then leaves out the count.
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (before[i] != nullptr) working[i].CopyFrom(*before[i]);
    }
    ShowRecord(before[Slot()]);
    const CProgressRecord* record = GetProgressRecord();
    bool counts = false;
    if (record != nullptr) {
        const CBattleProgress& battle = record->battle;
        const std::uint32_t p = ShownPlayer();
        const auto add = [this](std::int32_t label, std::uint32_t value) {
            // A zero value takes no row, so rows stays packed and Draw can size its frame from
            // rowCount. The three calls below fit kMostRows exactly. The cap of 999999999 keeps a
            // value within nine digits and a signed 32-bit integer.
            if (value > 0) rows[rowCount++] = {label, static_cast<std::int32_t>(std::min<std::uint32_t>(value, 999999999))};
        };
        add(kBaseLabel, battle.ComputeBaseExperience());
        add(kLevelGapLabel, battle.ComputeUnderLevelBonus(p));
        if (IsOnline(battle)) add(kOnlineLabel, battle.ComputeNetworkExperienceBonus());
        total = battle.ComputeExperienceReward(p);
        counts = battle.outcome == CBattleProgress::kWon && total != 0;
    }
    // The count needs a won battle, a non-zero total and both records, because Count dereferences
    // before and after without a check. Otherwise the page starts as kCounted and shows the total
    // at once.
    mode = counts && before[Slot()] != nullptr && after[Slot()] != nullptr ? kWaiting : kCounted;
}

const CCharacterProgress* CExperiencePage::ShownRecord() const {
    switch (mode) {
        case kWaiting:
            return before[Slot()];
        case kCounting:
            return &working[Slot()];
        default:
            return after[Slot()] != nullptr ? after[Slot()] : before[Slot()];
    }
}

void CExperiencePage::ShowRecord(const CCharacterProgress* record) {
    statusWindow.progress = record;
    // Cleared ahead of the early return, so a missing record leaves no gains from the previous one
    // in the window.
    std::fill(std::begin(statusWindow.progressPlus), std::end(statusWindow.progressPlus), 0);
    const CCharacterProgress* start = before[Slot()];
    if (record == nullptr || start == nullptr) return;
    // The gain is measured from the before record and held at 0 or more: 52 against a starting 50
    // gives 2, 49 gives 0.
    for (std::int32_t i = 0; i < 3; ++i)
        statusWindow.progressPlus[i] = std::max(0, record->baseValues[i] - start->baseValues[i]);
}

void CExperiencePage::PlayLevelUp() {
    const CParamDatabase* database = GetParamDatabase();
    const std::uint32_t row = working[Slot()].entryRow;
    if (!IsVoicePlaying() && database != nullptr && row < std::size(database->entryRows)) {
        const std::int32_t voice = GetCharacterVariantId(database->entryRows[row].key, kLevelUpLine);
        if (voice != kNoVoice) CSoundSystem::GetVoiceStreamPlayer().ReserveChannel(voice, -1);
    }
    Play(kLevelUpSound);
    levelUpMarker = true;
}

void CExperiencePage::Count(float step) {
    const CCharacterProgress* start = before[Slot()];
    const CCharacterProgress* end = after[Slot()];
    CCharacterProgress& record = working[Slot()];
    // The level of the last tick has to be read before the record is rebuilt, or the comparison at
    // the end would miss the change. Several levels passed in one tick are announced once.
    const std::uint8_t level = record.level;
    if (counter < kCountFrames) {
        counter += step;
        Play(kCountSound);
        shownExperience = static_cast<std::uint32_t>(std::min(counter, kCountFrames) / kCountFrames *
                                                     static_cast<float>(total));
        // Starting again from the before record makes each tick add the whole amount so far, so no
        // rounding builds up. With a total of 1000, a counter of 45 gives 45 / 180 * 1000 = 250.
        record.CopyFrom(*start);
        record.AddExperience(shownExperience);
    }
    // Not an else branch: the tick that reaches 180 finishes here too, as does a skip, where
    // Update has already set the counter to the limit. Copying the after record makes the end
    // state exact whatever the float arithmetic gave.
    if (counter >= kCountFrames) {
        record.CopyFrom(*end);
        shownExperience = total;
        mode = kCounted;
    }
    if (record.level != level) PlayLevelUp();
    ShowRecord(&record);
}

bool CExperiencePage::ComposeUnlocks(std::uint32_t from, std::uint32_t to, char (&out)[kTextBytes]) {
    out[0] = '\0';
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return false;
    char list[kTextBytes] = {};
    std::size_t used = 0;
    std::int32_t appended = 0;
    // from is exclusive and to inclusive, so going from level 3 to 5 reads rows 4 and 5. The bound
    // keeps a high level inside the table.
    const std::uint32_t last = std::min<std::uint32_t>(to, static_cast<std::uint32_t>(std::size(database->levelRows)) - 1);
    for (std::uint32_t level = from + 1; level <= last; ++level) {
        const std::uint8_t unlock = database->levelRows[level].skillBit;
        // Bytes 0 to 10 name a text, so 3 stands for dialog text 43; with a larger byte the level
        // adds nothing to the list.
        if (unlock > kLastUnlock) continue;
        char remapped[kButtonTagLimit];
        RemapControllerGlyphs(GetDialogText(kUnlockTextBase + unlock), remapped, 0);
        const std::size_t length = std::strlen(remapped);
        const std::size_t separator = used != 0 ? 1 : 0;
        // The >= leaves a byte for the terminator. The first text that does not fit ends the list,
        // and those already joined are kept.
        if (used + separator + length >= sizeof(list)) break;
        if (separator != 0) list[used++] = '\n';
        std::memcpy(list + used, remapped, length);
        used += length;
        list[used] = '\0';
        ++appended;
    }
    if (appended == 0) return false;
    const STextArg args[] = {STextArg::String(list)};
    FormatText(out, GetDialogText(kUnlockDialogText), args, std::size(args));
    return true;
}

void CExperiencePage::OpenSummary() {
    textWindow.Reset(kTextKind, player);
    mode = kSummary;
}

std::int32_t CExperiencePage::Update(float step) {
    statusWindow.Update(step);
    switch (mode) {
        case kWaiting:
            if (ConfirmPressed()) {
                Play(kConfirmSound);
                mode = kCounting;
            }
            return 0;
        case kCounting:
            if (ConfirmPressed()) {
                Play(kConfirmSound);
                counter = kCountFrames;
            }
            Count(step);
            return 0;
        case kCounted: {
            ShowRecord(ShownRecord());
            // While the dialog is up it handles the input, and the tick that closes it goes
            // straight to the summary, so the unlock check below is not run again.
            if (dialog.GetState() != CSystemDialog::kStateClosed) {
                dialog.UpdateOk(step);
                if (dialog.GetState() == CSystemDialog::kStateClosed) OpenSummary();
                return 0;
            }
            if (!ConfirmPressed()) return 0;
            Play(kConfirmSound);
            const CCharacterProgress* start = before[Slot()];
            const CCharacterProgress* end = after[Slot()];
            if (start != nullptr && end != nullptr && end->level > start->level &&
                ComposeUnlocks(start->level, end->level, unlocks)) {
                dialog.Close();
                dialog.LayoutOk();
                dialog.SetText(unlocks, CSystemDialog::kWrapWidth);
                dialog.Open();
                return 0;
            }
            OpenSummary();
            return 0;
        }
        default:
            break;
    }
    if (textWindow.HasText()) {
        textWindow.Update(step);
        return 0;
    }
    const CProgressRecord* record = GetProgressRecord();
    if (player == 1 || record == nullptr || (record->battle.progressFlags & kProgressFlagTwoViews) == 0) return 1;
    // The leading 1 is what OnEnter reads as the second player; it also resets the counter, rows
    // and mode.
    const std::int32_t params[kParamCount] = {1, 0, 0, 0, 0};
    OnEnter(params);
    return 0;
}

void CExperiencePage::Draw(std::int32_t layer) {
    if (rowCount > 0) {
        DrawResultFrame(78, 128, 480, 84 + 80 * rowCount, 255, layer);
        for (std::int32_t k = 0; k < rowCount; ++k)
            DrawLabelledNumber(158, 176 + 80 * k, GetSystemText(static_cast<std::uint32_t>(rows[k].label)),
                               rows[k].value, GetLabelTextParams(), 255, 0, 4, nullptr, 0);
    }
    DrawResultFrame(78, 496, 480, 172, 255, layer);
    const std::uint32_t shown = mode == kWaiting ? 0 : mode == kCounting ? shownExperience : total;
    DrawTotalPlate(158, kTotalSprite, static_cast<std::int32_t>(std::min<std::uint32_t>(shown, 999999999)), 255);
    statusWindow.progress = ShownRecord();
    statusWindow.Draw(layer);
    if (levelUpMarker && statusWindow.progress != nullptr) {
        // Moves the marker right as the level grows: a two-digit level gives 3 here and so x = 628
        // + 28 * 3 = 712.
        const std::int32_t digits = CountDecimalDigits(statusWindow.progress->level) + 1;
        const std::int32_t language = GetLanguageIndex();
        const float scale = language == kGerman ? 1.2f : language == kSpanish ? 1.3f : 1.0f;
        const std::int32_t y = language == kGerman ? 379 : language == kSpanish ? 378 : 381;
        const STextureSetEntry sprite = GetResultSpriteSet().GetEntry(kLevelUpSprite);
        DrawResultSprite(kLevelUpSprite, 628 + 28 * digits, y, static_cast<std::int32_t>(sprite.width * scale),
                         static_cast<std::int32_t>(sprite.height * scale), GetPulseAlpha(), layer);
    }
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.DrawOk();
    if (textWindow.HasText()) textWindow.DrawText();
}
