/*
 * Keeps a ring of panel records, one written by each Update and one read by each Draw. Update
 * starts from the preceding slot's record, fits the panel to the name found there, then looks up a
 * nearby stage object or else the area under the player's unit and fills in the fields of the
 * chosen display. Draw paints the panel, the name, one of the three displays and the objective
 * badge from that record. Panel position, extra width and nameMeasured live in the widget and are
 * shared by all slots, so they follow the latest Update.
 */
#include "ui/battle/hud_area_gauge_widget.h"

#include <algorithm>
#include <cstring>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/ui_color_table.h"
#include "draw2d/texture_set.h"
#include "game/battle/battle_mission.h"
#include "game/data/text_tables.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"

namespace {

constexpr std::int32_t kHudLayer = 5;
constexpr std::int32_t kNameSize = 20;
constexpr std::int32_t kBaseNameWidth = 224;
constexpr std::int32_t kMostExtra = 72;
constexpr float kLeastBar = 12.0f;
constexpr std::uint32_t kNearObjectText = 347;
constexpr std::uint32_t kFixedAreaName = 15;
constexpr std::uint32_t kAreaNames = 410;
constexpr std::uint8_t kFixedNameKind = 1;
// This is the kind argument of GetTableText, whereas kFixedNameKind above is compared with
// area.kind.
constexpr int kAreaNameKind = 3;
constexpr int kAreaNameSection = 9;
constexpr std::int32_t kNoSide = 3;
constexpr std::int32_t kCaptainSlots = 5;
// Text colours and UI colours of sides 0, 1 and 2, and of no side.
constexpr std::int32_t kSideTextColours[4] = {17, 18, 19, 16};
// Index 3 is the fallback for a side outside 0 to 2, in this table and in the text colours.
constexpr std::int32_t kSideColours[4] = {57, 58, 59, 16};

S2DBox HudSource(std::int32_t entry) {
    const STextureSetEntry e = GetUiSetB().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// A UI colour as the 2D path keeps colours: R, G, B, A bytes.
std::uint32_t SideColour(std::int32_t side) {
    // The red byte ends up lowest: bytes 255, 128, 0, 255 give 0xFF0080FF.
    const std::uint8_t* rgba = UiColorTable[kSideColours[side >= 0 && side < 3 ? side : 3]];
    return static_cast<std::uint32_t>(rgba[0]) | static_cast<std::uint32_t>(rgba[1]) << 8 |
           static_cast<std::uint32_t>(rgba[2]) << 16 | static_cast<std::uint32_t>(rgba[3]) << 24;
}

// A bar of 180 units at that fraction, but never thinner than 12 units while anything is left.
float BarOf(std::int32_t value, std::int32_t most) {
    // Also keeps the division below away from zero. With most at 100, a value of 50 gives 90
    // units, and a value of 1 gives 1.8, raised to 12. A value above most is not cut here; Draw
    // limits the bar to its frame.
    if (most <= 0) return 0.0f;
    const float bar = static_cast<float>(value) / static_cast<float>(most) * CHudAreaGaugeWidget::kBarWidth;
    return value > 0 && bar < kLeastBar ? kLeastBar : bar;
}

// Areas of the fixed kind share one text whatever their nameId; for the others the id is checked
// against the table's 410 names before it is used.
const char* AreaName(const CBattleArea& area) {
    if (area.kind == kFixedNameKind) return GetTableText(kAreaNameKind, kAreaNameSection, kFixedAreaName);
    return area.nameId < kAreaNames ? GetTableText(kAreaNameKind, kAreaNameSection, area.nameId) : "";
}

// Measures with the same glyph size that Draw uses, so the width found here is the width the panel
// has to hold.
std::int32_t MeasureName(const char* name) {
    CTextStyle style;
    style.glyphWidth = style.glyphHeight = kNameSize;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), name, &width, &height, &style);
    return width;
}

// True when a running condition slot of the mission names one of the area's objectives: the area is what the
// player is sent to take or hold.
bool IsObjectiveArea(const CBattleArea& area) {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return false;
    constexpr std::uint8_t kSlotActive = 1;
    const std::uint32_t count = area.CountObjectives();
    bool found = false;
    mission->ForEachKeyedSlot([&](const CGroupSlot& slot) {
        if (slot.state != kSlotActive) return true;
        // The !found test ends the loop at the first match; without it the next objective that
        // differs would overwrite found with false.
        for (std::uint32_t n = 0; n < count && !found; ++n) found = area.GetObjectiveId(n) == slot.key;
        return !found;
    });
    return found;
}

}  // namespace

// The base panel holds 224 units of name: 250 gives 26 extra, 296 gives 72, and anything longer
// stays at 72.
std::int32_t CHudAreaGaugeWidget::ExtraWidthForName(std::int32_t width) {
    if (width > kBaseNameWidth + kMostExtra) return kMostExtra;
    return width > kBaseNameWidth ? width - kBaseNameWidth : 0;
}

CHudAreaGaugeWidget::~CHudAreaGaugeWidget() {
    FreeUiMemory(ring);
}

// Starts from the fixed corner every time, so repeated calls do not add up. Moving left by
// extraWidth keeps the right edge still, since Draw widens the panel by the same amount: in full
// screen 932 + 272 = 1204, and with 40 extra 892 + 312 = 1204.
void CHudAreaGaugeWidget::Place() {
    if (!IsHudSplitScreen()) {
        x = 932;
        y = 310;
    } else {
        x = player == 0 ? 958 : 956;
        y = player == 0 ? 214 : 535;
    }
    x -= extraWidth;
}

// Zeroed records have visible 0, so Draw shows nothing before the first Update. It returns 1 even
// without a ring; Update and RecordAt test for that themselves. extraWidth must be cleared before
// Place reads it.
int CHudAreaGaugeWidget::Init(std::int32_t count, std::int32_t playerIndex) {
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    scale = 1.0f;
    extraWidth = 0;
    nameMeasured = 0;
    const auto bytes = static_cast<std::int32_t>(sizeof(SRecord)) * count;
    ring = static_cast<SRecord*>(AllocUiMemory(bytes));
    if (ring != nullptr) std::memset(ring, 0, static_cast<std::size_t>(bytes));
    Place();
    return 1;
}

void CHudAreaGaugeWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
}

const CHudAreaGaugeWidget::SRecord* CHudAreaGaugeWidget::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

void CHudAreaGaugeWidget::Update(float, std::int32_t slot) {
    if (ring == nullptr || slot < 0 || slot >= slotCount) return;
    SRecord& record = ring[slot];
    // The slot before, wrapping round: in a ring of three, slot 0 copies slot 2. Fields not
    // written below keep their earlier values.
    record = ring[(slot + slotCount - 1) % slotCount];
    nameMeasured = 0;
    if (record.name != nullptr) {
        // The name is still the preceding record's, so the width lags one update behind a change
        // of name. nameMeasured takes that record's visibility, and Draw needs it set, so a panel
        // that has just become visible waits one update until its width is known.
        extraWidth = ExtraWidthForName(MeasureName(record.name));
        nameMeasured = record.visible;
        Place();
    }

    const std::uint32_t entry = GetHudPlayerEntryIndex(player);
    if (const CStageManager* stage = GetStageManager()) {
        // A near object takes precedence over the area. Returning here leaves the pips and
        // percentages as carried over, which the strength bar does not read.
        if (const CStageGaugeObjects::SEntry* near = stage->gaugeObjects.FindNear(entry)) {
            record.visible = 1;
            record.display = kStrengthBar;
            record.side = 0;
            record.objective = 0;
            record.name = GetSystemText(kNearObjectText);
            record.bar = BarOf(near->health, near->maxHealth);
            return;
        }
    }

    const CBattleRoster* roster = GetBattleRoster();
    const CUnit* unit = GetHudPlayerUnit(player);
    const CBattleArea* area = roster != nullptr && unit != nullptr ? roster->FindAreaAt(unit->position) : nullptr;
    if (area == nullptr || (area->flags & CBattleArea::kReleased) != 0 ||
        (area->flags2 & CBattleArea::kNoMapAlert2) != 0) {
        record.visible = 0;
        return;
    }
    const COfficer* commander = area->captain;
    // The captain adds one pip only if he exists and his bit 9 flag is clear; each filled defender
    // slot then adds one more, so a captain with two defenders makes three.
    record.pips = commander != nullptr && (commander->state & COfficer::kStateExists) != 0 &&
                          commander->HasExtFlagBit9() == 0
                      ? 1
                      : 0;
    for (std::int32_t i = 0; i < kCaptainSlots; ++i) {
        if (area->defenderIds[i] != CBattleArea::kNoCharacter) ++record.pips;
    }
    // Pips win whenever there are any; only then does the owner decide, with share bars for owner
    // 3 and a strength bar for the rest.
    record.display = record.pips > 0 ? kPips : area->owner == kNoSide ? kShareBars : kStrengthBar;
    record.visible = 1;
    record.name = AreaName(*area);
    record.side = area->owner;
    record.objective = IsObjectiveArea(*area) ? 1 : 0;
    if (record.display == kStrengthBar) record.bar = BarOf(area->health, area->maxHealth);
    if (record.display == kShareBars) {
        for (std::int32_t k = 0; k < 3; ++k) {
            // Whole percent, rounded down: 1 of 3 gives 33. A zero divisor counts as 0 percent.
            record.percentages[k] = area->pairsB[k] != 0 ? area->pairsA[k] * 100 / area->pairsB[k] : 0;
        }
    }
}

void CHudAreaGaugeWidget::Draw(std::int32_t slot) {
    const SRecord* record = RecordAt(slot);
    if (record == nullptr || nameMeasured == 0 || record->visible == 0) return;
    const float depth = LayerToDepth(kHudLayer);
    const zuno::CDX9TexContext* hud = GetUiSetB().texture;
    const std::int32_t e = extraWidth;
    const S2DBox panelSource = HudSource(113);
    const SNineSlice slices = {{{40, 24}, {8, 24}, {40, 24}, {40, 16}, {8, 16}, {40, 16}, {40, 24}, {8, 24}, {40, 24}}};
    DrawSpriteBlended({x, y, Scaled(e + 272, scale), Scaled(92, scale)}, hud, panelSource.x, panelSource.y, slices,
                      nullptr, depth, 0);

    const std::int32_t side = record->side >= 0 && record->side < 3 ? record->side : 3;
    CTextDrawParams text;
    text.colorIndex = kSideTextColours[side];
    text.glyphWidth = text.glyphHeight = kNameSize;
    text.maxWidth = e + kBaseNameWidth;
    text.applyMask = CTextStyle::kApplyColorIndex | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    DrawText(x + Scaled(30, scale), y + Scaled(11, scale), record->name, &text);

    if (record->display == kStrengthBar) {
        // Half the extra width keeps the bar centred: at scale 1 the margins are 46 + 180 + 46 =
        // 272, and each grows by e / 2.
        const S2DBox frame = {x + Scaled(e / 2 + 46, scale), y + Scaled(38, scale), Scaled(180, scale),
                              Scaled(16, scale)};
        DrawSpriteAt(hud, frame, HudSource(3), nullptr, depth, 0, 1);
        const auto filled = static_cast<std::int32_t>(record->bar * scale);
        if (filled > 0) {
            const S2DBox source = HudSource(2);
            const std::uint32_t colour = SideColour(record->side);
            // The source is cut in the same proportion as the bar, so a half-full bar shows half
            // the picture instead of squeezing all of it.
            const S2DBox cutSource = {source.x, source.y, source.width * std::min(filled, frame.width) / frame.width,
                                      source.height};
            DrawSpriteAt(hud, {frame.x, frame.y, std::min(filled, frame.width), frame.height}, cutSource, &colour,
                         depth, 0, 1);
        }
    } else if (record->display == kPips) {
        const S2DBox pip = HudSource(82);
        const std::uint32_t colour = side < 3 ? SideColour(side) : 0xFFFFFFFFu;
        // Counting from 1 puts the first pip one full step to the right of the base offset.
        for (std::int32_t i = 1; i <= record->pips; ++i) {
            DrawSpriteAt(hud, {x + Scaled(e / 2 + 8, scale) + i * (pip.width + 2), y + Scaled(35, scale), 32, 32}, pip,
                         &colour, depth, 0, 1);
        }
    } else {
        const S2DBox frameSource = HudSource(18);
        const SSliceSegments frameSlices = {
            {{0, 16, frameSource.height}, {16, 4, frameSource.height}, {20, 16, frameSource.height}}};
        const std::int32_t inner = Scaled(184, scale);
        DrawThreeSliceNow({x + 44, y + 35, inner, Scaled(20, scale)}, hud, frameSource, frameSlices, nullptr, depth,
                          0, 1);
        constexpr std::int32_t kShareEntries[3] = {17, 19, 20};
        for (std::int32_t k = 0; k < 3; ++k) {
            const S2DBox picture = HudSource(kShareEntries[k]);
            const std::int32_t width = Scaled(picture.width, scale);
            // Slides the picture left by its share of the excess width. At 0 percent its left edge
            // meets the frame's, at 100 percent the right edges meet; a picture 200 wider than the
            // frame moves left by 100 at 50 percent.
            const std::int32_t left = x + 44 - (width - inner) * record->percentages[k] / 100;
            DrawSpriteAt(hud, {left, y + 35, width, Scaled(picture.height, scale)}, picture, nullptr, depth, 0, 1);
        }
    }
    if (record->objective != 0) {
        constexpr std::int32_t kBadgeEntry = 49;
        // The badge shrinks and moves up as the panel widens: with 72 extra, e / 8 is 9, so the
        // edge is 39 at scale 1 and the top lies 15 above the panel.
        const std::int32_t edge = Scaled(48 - e / 8, scale);
        DrawSpriteAt(hud, {x + e / 8 - 18, y - e / 8 - 6, edge, edge}, HudSource(kBadgeEntry), nullptr, depth, 0, 1);
    }
}
