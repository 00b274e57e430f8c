/*
 * Lets a player spend money to lift one character's level, keeping a slot, a target and a player
 * between frames and reading the rest from the progress record. OnEnter puts the target at the
 * character's present level, Update moves or confirms it, and Buy and Draw both take their figure
 * from Price, so the amount shown is the amount paid. Levels count from 0 here and are drawn one
 * higher. While the result window has text, Update feeds that window alone, apart from the online
 * time limit.
 */
#include "ui/menu/screens/level_cap_screen.h"

#include <algorithm>
#include <cstdio>

#include "app/pad_state.h"
#include "app/text_format.h"
#include "draw2d/text/text_context.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/online_time_limit.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/title_bar.h"

namespace {

constexpr std::int32_t kHelpLine = 27;
constexpr std::int32_t kTitleIcon = 2;
constexpr std::int32_t kTextKind = 3;
constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundBack = 4;
constexpr std::int32_t kSoundRefuse = 5;
constexpr std::int32_t kSoundBought = 44;
constexpr std::int32_t kPriceCaption = 228;
constexpr std::int32_t kNoneText = 33;
constexpr std::int32_t kNoteText = 229;
constexpr std::int32_t kTopNoteText = 331;
constexpr std::int32_t kMoneyCaption = 217;
constexpr std::int32_t kResultText = 230;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

void DrawLabel(std::int32_t x, std::int32_t y, const char* text, std::int32_t glyph, std::int32_t colour,
               std::int32_t align, std::int32_t width, std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = glyph;
    params.glyphHeight = glyph;
    params.colorIndex = colour;
    // Names the three style values set above as the ones to apply; a further style value needs its
    // own bit here.
    params.applyMask =
        CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyColorIndex;
    params.align = align;
    params.maxWidth = width;
    params.layer = layer;
    DrawText(x, y, text, &params);
}

}  // namespace

CLevelCapScreen::~CLevelCapScreen() {
    Destroy();
}

// created makes a repeat call return 1 with nothing redone and tells Destroy whether there is work
// for it. When the arrows fail it stays false, so a later call tries again.
std::int32_t CLevelCapScreen::Create() {
    if (created) return 1;
    if (arrows.Create() == 0) return 0;
    arrows.x = 443;
    arrows.y = 216;
    arrows.orientation = 1;
    arrows.spacing = 92;
    textWindow.Reset(kTextKind, player);
    created = true;
    return 1;
}

void CLevelCapScreen::Destroy() {
    if (!created) return;
    arrows.Destroy();
    textWindow.ClearText();
    created = false;
}

// Looked up afresh on each call, so slot may hold a bad number: -1 or kCount gives null, and the
// callers test for null before they read a level.
CCharacterProgress* CLevelCapScreen::Character() const {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || slot < 0 || slot >= static_cast<std::int32_t>(CCharacterProgress::kCount))
        return nullptr;
    return &record->characters[slot];
}

std::int32_t CLevelCapScreen::HighestOpenLevel() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr
               ? static_cast<std::int32_t>(CCharacterProgress::GetHighestLevel(record->characters))
               : 0;
}

// Zero means nothing to buy: no character, or a target not above its level. It therefore drops to
// 0 once the level has reached the target, and Buy must ask for the price before it raises
// anything.
std::uint32_t CLevelCapScreen::Price() const {
    const CCharacterProgress* character = Character();
    if (character == nullptr || target <= character->level) return 0;
    return character->ComputeLevelPrice(static_cast<std::uint32_t>(target),
                                        static_cast<std::uint32_t>(HighestOpenLevel()));
}

std::int32_t CLevelCapScreen::Buy() {
    CProgressRecord* record = GetProgressRecord();
    CCharacterProgress* character = Character();
    const CParamDatabase* db = GetParamDatabase();
    if (record == nullptr || character == nullptr || db == nullptr || target <= character->level) return 0;
    const std::uint32_t price = Price();
    if (price > record->counters.points) return 0;
    const auto level = static_cast<std::uint32_t>(target);
    // The index stops at kLiftedCapLevel, so a higher target uses that row's threshold and doesn't
    // read further into the table.
    const std::uint32_t threshold =
        db->levelRows[std::min<std::uint32_t>(level, CCharacterProgress::kLiftedCapLevel)].experience;
    // Experience is topped up and never cut: 700 held against a threshold of 1000 adds 300, while
    // 1200 held adds nothing. SetLevel then covers the case where the level is still below the
    // target.
    if (character->experience < threshold) character->AddExperience(threshold - character->experience);
    if (character->level < level) character->SetLevel(level);
    const std::uint32_t own = character->GetCharacter();
    if (own < CCharacterProgress::kCount) {
        const std::uint32_t linked = db->characterRows[own].baseCharacter;
        // The address test leaves out a character that is its own base, which would otherwise be
        // synchronised with itself.
        if (linked < CCharacterProgress::kCount && &record->characters[linked] != character)
            record->characters[linked].SyncLinked(character);
    }
    record->SpendMoney(price);
    return 1;
}

// Null words keep the earlier slot and player. words[1] counts only when words[4] is set, and a
// valid words[3] overrides it: words[1] = 1, words[4] = 1 and words[3] = 0 give player 0. The
// target always restarts at the character's level, so a choice left unpaid is forgotten.
void CLevelCapScreen::OnEnter(const std::int32_t* words) {
    if (words != nullptr) {
        slot = words[0];
        if (words[4] != 0 && (words[1] == 0 || words[1] == 1)) player = words[1];
        if (words[3] == 0 || words[3] == 1) player = words[3];
    }
    const CCharacterProgress* character = Character();
    target = character != nullptr ? character->level : 0;
    textWindow.Reset(kTextKind, player);
    if (CHelpBar* help = GetHelpBar()) help->SetHelp(kHelpLine);
    if (CScreenTitleBar* bar = GetScreenTitleBar()) {
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = kTitleIcon;
    }
}

std::int32_t CLevelCapScreen::Update(float step) {
    CScreenManager* manager = GetScreenManager();
    // Tested ahead of the text window, so running out of time leaves the screen even while a
    // result is showing.
    if (IsOnlineTimeUp() != 0) {
        Play(kSoundBack);
        if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
        return 0;
    }
    if (textWindow.HasText()) {
        textWindow.Update(step);
        return 0;
    }
    arrows.Update(step);
    const CCharacterProgress* character = Character();
    if (character == nullptr || player < 0 || player >= kPlayerCount) return 0;
    const CPadState& pad = GetPadState(player);
    // Confirm is handled before cancel and movement and ends the update, so one frame can't both
    // buy and move the target.
    if ((pad.pressed & ConfirmButtonBit()) != 0) {
        const CProgressRecord* record = GetProgressRecord();
        if (record != nullptr && Price() > record->counters.points) {
            Play(kSoundRefuse);
        } else if (target == character->level) {
            Play(kSoundRefuse);
        } else if (Buy() != 0) {
            Play(kSoundBought);
            textWindow.Reset(kTextKind, player);
            textWindow.SetText(GetSystemText(kResultText));
        }
        return 0;
    }
    if ((pad.pressed & CancelButtonBit()) != 0) {
        Play(kSoundBack);
        if (manager != nullptr) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, player);
        return 0;
    }
    const std::int32_t current = character->level;
    const std::int32_t old = target;
    // With level 10 and a highest level of 12, up gives 11, then 12, then stays at 12; down stops
    // at 10. A target that didn't move plays the refusal sound. Up wins when both directions are
    // set.
    if ((pad.repeat & kPadLU) != 0)
        target = std::min(target + 1, std::max(current, HighestOpenLevel()));
    else if ((pad.repeat & kPadLD) != 0)
        target = std::max(target - 1, current);
    else
        return 0;
    Play(target == old ? kSoundRefuse : kSoundMove);
    return 0;
}

void CLevelCapScreen::Draw(std::int32_t layer) {
    const CCharacterProgress* character = Character();
    const CProgressRecord* record = GetProgressRecord();
    if (character == nullptr || record == nullptr) return;
    const std::int32_t current = character->level;
    // Counted from 0, so 49 is the first level at the top, and it is drawn as 50.
    const bool atTop = current > kTopLevel;
    const std::uint32_t price = Price();
    char text[64];
    DrawPanel(90, 155, 533, 262, &kWhite, layer, 0);
    DrawStyledPanel(98, 162, 516, 52, &kWhite, layer, 0, 0);
    DrawLabel(116, 176, GetSystemText(kPriceCaption), 24, 1, 0, -1, layer);
    if (target == current || atTop) {
        DrawLabel(380, 174, GetSystemText(kNoneText), 28, 1, 2, 216, layer);
    } else {
        std::snprintf(text, sizeof(text), "%u", price);
        // Colour 3 marks a price above the money held, the same comparison by which Update refuses
        // the purchase.
        DrawLabel(380, 174, text, 28, price > record->counters.points ? 3 : 1, 2, 216, layer);
    }
    DrawStyledPanel(178, 260, 146, 52, &kWhite, layer, 0, 0);
    DrawStyledPanel(393, 260, 146, 52, &kWhite, layer, 1, 0);
    std::snprintf(text, sizeof(text), "%d", current + 1);
    DrawLabel(240, 272, text, 28, 1, 0, -1, layer);
    if (target > kTopLevel) {
        DrawLabel(455, 272, GetSystemText(kNoneText), 28, 1, 0, -1, layer);
    } else {
        std::snprintf(text, sizeof(text), "%d", target + 1);
        DrawLabel(455, 272, text, 28, 1, 0, -1, layer);
    }
    DrawStyledPanel(98, 358, 516, 52, &kWhite, layer, 0, 0);
    if (atTop) {
        DrawLabel(116, 372, GetSystemText(kTopNoteText), 24, 1, 0, 490, layer);
    } else {
        char note[512];
        const STextArg level = STextArg::Number(HighestOpenLevel() + 1);
        FormatText(note, GetSystemText(kNoteText), &level, 1);
        DrawLabel(116, 372, note, 24, 1, 0, 490, layer);
    }
    DrawPanel(90, 531, 533, 56, &kWhite, layer, 0);
    DrawLabel(106, 547, GetSystemText(kMoneyCaption), 24, 1, 0, -1, layer);
    std::snprintf(text, sizeof(text), "%u", record->counters.points);
    DrawLabel(391, 545, text, 28, 1, 2, 216, layer);
    arrows.Draw(layer);
    textWindow.DrawText();
}
