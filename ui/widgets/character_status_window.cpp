/*
 * Draws a character's status panel: plate, portrait, name plate, badge, level, names and up to
 * four gauges. OnDraw does all the work each frame and places everything relative to the window's
 * screen position. The figures come from valueBlock, or from the progress record when one is set,
 * which then overrides them in a local copy. Creation and destruction both clear the value block
 * and the plus amounts, so an owner has to fill them after OnCreate.
 */
#include "ui/widgets/character_status_window.h"

#include <cstdio>
#include <iterator>

#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/text_style.h"
#include "ui/resources/ui_resource_set.h"
#include "draw2d/text/text_context.h"
#include "ui/widgets/status_gauges.h"

namespace {

// The UI resource set members the window draws from.
constexpr std::int32_t kGroupPortraitSet = 3;
constexpr std::int32_t kNamePlateSet = 5;
constexpr std::int32_t kStatusPlateSet = 8;
constexpr std::int32_t kOwnedBadgeEntry = 149;
constexpr std::int32_t kBadgeEntry = 148;
// Gauge 0's and gauges 2 and 3's maxima, and what owning the character adds to them.
constexpr std::int32_t kStat0Maximum = 4000;
constexpr std::int32_t kStatMaximum = 400;
constexpr std::int32_t kOwnedStat0Bonus = 6000;
constexpr std::int32_t kOwnedStatBonus = 600;
constexpr std::int32_t kGauge1Maximum = 4;
// The key table's group byte.
constexpr std::uint32_t kKeyRowGroup = 4;

// Only the low byte of alpha is used: 128 gives 0x80FFFFFF, while 256 would wrap to fully
// transparent.
std::uint32_t White(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
}

void DrawItem(std::int32_t member, std::int32_t index, const S2DBox& destination, const S2DBox& source,
              std::uint32_t colour, std::int32_t layer) {
    // A negative index means there is nothing to draw; OnDraw relies on this for a character id of
    // -1. It must be caught before the cast to unsigned.
    if (index < 0) return;
    const zuno::CDX9TexContext* item = GetUiResourceSet(member).GetItem(static_cast<std::uint32_t>(index));
    if (item != nullptr) DrawSpriteInRect(item, destination, source, &colour, layer, 0, 1);
}

void DrawLabel(std::int32_t x, std::int32_t y, const char* text, std::int32_t size, std::int32_t maxWidth,
               std::int32_t alpha, std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = size;
    params.glyphHeight = size;
    params.alpha = alpha;
    // Glyph size and alpha need their bits in this mask as well as their values; layer and
    // maxWidth are set without one.
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyAlpha;
    params.layer = layer;
    params.maxWidth = maxWidth;
    DrawText(x, y, text, &params);
}

}  // namespace

CCharacterStatusWindow::CCharacterStatusWindow() {
    flags = kFlagsNew;
    width = 1280;
    scale = 1.0f;
}

void CCharacterStatusWindow::Clear() {
    valueBlock = {};
    for (std::int32_t& amount : progressPlus) amount = 0;
}

std::int32_t CCharacterStatusWindow::OnCreate() {
    Clear();
    return 1;
}

void CCharacterStatusWindow::OnDestroy() {
    Clear();
}

std::int32_t CCharacterStatusWindow::OnUpdate(float /*step*/) {
    return 0;
}

void CCharacterStatusWindow::OnDraw(std::int32_t drawLayer) {
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    // The window's scale serves as opacity here and does not change any size: 1.0 gives 255, 0.5
    // gives 127.
    const auto alpha = static_cast<std::int32_t>(scale * 255.0f);
    const std::uint32_t white = White(alpha);
    const CParamDatabase* database = GetParamDatabase();

    // A copy, so that the figures taken from the progress record do not overwrite what the owner
    // stored.
    SValues shown = valueBlock;
    if (progress != nullptr) {
        shown.character = progress->entryRow;
        shown.level = progress->level;
        shown.owned = progress->IsCapLifted() ? 1 : 0;
        // The record's three base values go to gauges 0, 2 and 3, and gauge 1 gets derivedValueA.
        // With growth 0 the computed part is left out and the bare base values are shown.
        shown.values[0] =
            progress->baseValues[0] + static_cast<std::int32_t>(growth != 0 ? progress->ComputeStat0() : 0);
        shown.values[2] =
            progress->baseValues[1] + static_cast<std::int32_t>(growth != 0 ? progress->ComputeStat1() : 0);
        shown.values[3] =
            progress->baseValues[2] + static_cast<std::int32_t>(growth != 0 ? progress->ComputeStat2() : 0);
        shown.values[1] = progress->derivedValueA;
        const CharacterRow* row = database != nullptr
                                      ? database->GetCharacterRow(static_cast<std::uint32_t>(shown.character))
                                      : nullptr;
        // An owned character gets the fixed bonus, others the amount from their character row, or
        // 0 without a row. Gauge 0 thus reaches 4000 + 6000 = 10000 when owned, and 5500 for a row
        // value of 1500.
        const auto bonus = [&](std::int32_t owned, std::uint16_t CharacterRow::*field) {
            return shown.owned != 0 ? owned : row != nullptr ? static_cast<std::int32_t>(row->*field) : 0;
        };
        shown.maxima[0] = kStat0Maximum + bonus(kOwnedStat0Bonus, &CharacterRow::value24);
        shown.maxima[1] = kGauge1Maximum;
        shown.maxima[2] = kStatMaximum + bonus(kOwnedStatBonus, &CharacterRow::value26);
        shown.maxima[3] = kStatMaximum + bonus(kOwnedStatBonus, &CharacterRow::value28);
        // Same mapping as the values: the first three amounts belong to gauges 0, 2 and 3, the
        // fourth to gauge 1.
        shown.plus[0] = progressPlus[0];
        shown.plus[2] = progressPlus[1];
        shown.plus[3] = progressPlus[2];
        shown.plus[1] = progressPlus[3];
    }

    DrawItem(kStatusPlateSet, 0, {left, top, 400, 320}, {0, 0, 400, 320}, white, drawLayer);
    std::int32_t characterId = -1;
    // The entry row may come from the owner's value block, so it is checked before indexing.
    // Outside the table characterId stays -1, and both portrait and name plate are left out.
    if (database != nullptr && shown.character >= 0 &&
        static_cast<std::size_t>(shown.character) < std::size(database->entryRows)) {
        characterId = database->entryRows[shown.character].character;
        std::uint32_t row = 0;
        std::uint32_t which = 0;
        // The portrait is picked by the group byte of the growth row found, so characters with the
        // same byte share a picture.
        if (database->FindGrowthRow(static_cast<std::uint32_t>(characterId), &row, &which) != 0)
            DrawItem(kGroupPortraitSet, database->growthKeyRows[row][kKeyRowGroup],
                     {left + 144, top, 256, 256}, {0, 0, 256, 256}, white, drawLayer);
    }
    DrawItem(kNamePlateSet, characterId, {left + 8, top + 4, 384, 112}, {0, 0, 384, 112}, white, drawLayer);

    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry badge = atlas.GetEntry(shown.owned != 0 ? kOwnedBadgeEntry : kBadgeEntry);
    // The two badges differ in width, so each has its own place left of the level number.
    const S2DBox badgeBox =
        shown.owned != 0 ? S2DBox{left + 18, top + 101, 80, 32} : S2DBox{left + 42, top + 103, 64, 32};
    DrawSpriteInRect(atlas.texture, badgeBox, {badge.x, badge.y, badge.width, badge.height}, &white,
                     drawLayer, 0, 1);

    char text[512];
    // Levels are stored from 0 and shown from 1.
    std::snprintf(text, sizeof(text), "%d", shown.level + 1);
    DrawLabel(left + 96, top + 103, text, 32, -1, alpha, drawLayer);
    const auto entry = static_cast<std::uint32_t>(shown.character);
    std::snprintf(text, sizeof(text), "%s/%s", GetEntryNameText(entry), GetEntryNameText2(entry));
    DrawLabel(left + 45, top + 137, text, 24, 320, alpha, drawLayer);

    for (std::int32_t gauge = 0; gauge < kGaugeCount; ++gauge) {
        // A gauge without a positive maximum is skipped, but its row stays empty: the others keep
        // their places, 33 apart from top + 165 to top + 264.
        if (shown.maxima[gauge] <= 0) continue;
        DrawStatusGauge(gauge, 1, left + 47, top + 165 + 33 * gauge, 172, shown.values[gauge],
                        shown.maxima[gauge], alpha, drawLayer, shown.plus[gauge], alpha, 0, 0, 0);
    }
}
