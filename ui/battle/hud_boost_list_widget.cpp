/*
 * Builds a list of boost ids from the unit's flag bits, keeps it in a ring of records and draws it
 * as plates. Update carries the previous slot's record forward, so the list and its clock live in
 * the ring and the slots have to be updated in turn. With no list active, a rebuild request fills
 * the record; a clear request ends an active list and remembers its ids, against which the next
 * rebuild picks out what is new. Draw works from the record alone.
 */
#include "ui/battle/hud_boost_list_widget.h"

#include <algorithm>
#include <cstring>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/texture_set.h"
#include "game/data/text_tables.h"
#include "game/unit/unit.h"
#include "ui/battle/battle_hud.h"

namespace {

// Marks a list built in this very update. Update turns it into 0 as long as the frame is shorter
// than this.
constexpr float kRebuildTimer = 2.0f;
constexpr float kCentreSeconds = 1.0f;
constexpr float kSlideSeconds = 0.3f;
constexpr std::int32_t kPlateEntry = 114;
constexpr std::int32_t kDescriptionEntry = 115;
constexpr std::int32_t kTitleWidth = 512;
constexpr std::int32_t kTitleHeight = 32;
constexpr std::int32_t kFirstRow = 48;
constexpr std::int32_t kRowStep = 52;
constexpr std::int32_t kCentreTop = 303;
// Boost descriptions follow the boost's id at this distance in the description list.
constexpr std::uint32_t kDescriptionOffset = 2800;
constexpr int kDescriptionKind = 0;
constexpr int kDescriptionSection = 2;
constexpr std::int32_t kTitlePack = 3;

std::int32_t MeasureWidth(const char* text, std::int32_t size) {
    CTextStyle style;
    style.glyphWidth = style.glyphHeight = size;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, &style);
    return width;
}

S2DBox HudSource(std::int32_t entry) {
    const STextureSetEntry e = GetUiSetB().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// The source is cut into end, middle and end columns, so its used width is twice the end plus the
// middle: 112, 24 and 112 make 248.
void DrawSlicedPlate(std::int32_t entry, const S2DBox& box, std::int32_t ends, std::int32_t middle,
                     std::uint32_t colour) {
    const S2DBox source = HudSource(entry);
    const SSliceSegments slices = {
        {{0, ends, source.height}, {ends, middle, source.height}, {ends + middle, ends, source.height}}};
    DrawThreeSliceNow(box, GetUiSetB().texture, source, slices, &colour, LayerToDepth(0), 0, 1);
}

// The boost's 512 x 32 title picture from the HUD's language pack.
void DrawTitle(std::uint8_t id, std::int32_t x, std::int32_t y) {
    constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
    DrawSpriteAt(GetHudTexturePack(kTitlePack), {x, y, kTitleWidth, kTitleHeight},
                 {0, 0, kTitleWidth, kTitleHeight}, &kWhite, LayerToDepth(0),
                 id - CHudBoostListWidget::kFirstBoost, 1);
}

}  // namespace

CHudBoostListWidget::~CHudBoostListWidget() {
    FreeUiMemory(ring);
}

int CHudBoostListWidget::Init(std::int32_t count, std::int32_t playerIndex) {
    // Lets Init run again without losing the earlier ring.
    FreeUiMemory(ring);
    slotCount = count;
    player = playerIndex;
    const auto bytes = static_cast<std::int32_t>(sizeof(SRecord)) * count;
    ring = static_cast<SRecord*>(AllocUiMemory(bytes));
    // A zeroed record is inactive, so nothing is drawn before the first rebuild.
    if (ring != nullptr) std::memset(ring, 0, static_cast<std::size_t>(bytes));
    rebuildRequest = 0;
    clearRequest = 0;
    // With nothing known, each boost of the first rebuild counts as new.
    knownCount = 0;
    return 1;
}

void CHudBoostListWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    rebuildRequest = 0;
    clearRequest = 0;
}

const CHudBoostListWidget::SRecord* CHudBoostListWidget::RecordAt(std::int32_t slot) const {
    return RingSlot(ring, slotCount, slot);
}

void CHudBoostListWidget::Update(float dt, std::int32_t slot) {
    SRecord* record = RingSlot(ring, slotCount, slot);
    if (record == nullptr) return;
    *record = ring[(slot + slotCount - 1) % slotCount];
    if (record->active != 0) {
        // With frames of 0.02 s the timer goes 2.0, 0, -0.02, -0.04: the first step lands on 0
        // whatever the frame took, so the centre display starts from age 0.
        record->timer = record->timer - dt >= 0.0f ? 0.0f : record->timer - dt;
        if (clearRequest != 0) {
            record->active = 0;
            rebuildRequest = clearRequest = 0;
            knownCount = record->count;
            std::copy(record->ids, record->ids + kMaxEntries, knownIds);
        }
        return;
    }
    // A clear request made while no list is active survives this return. The reset after the
    // rebuild drops it, or it would end the new list on the next update.
    if (rebuildRequest == 0) return;
    if (const CUnit* unit = GetHudPlayerUnit(player)) {
        record->count = 0;
        // Equal to kMaxEntries, so no list index can match it in Draw.
        record->newest = kNoNewest;
        for (std::int32_t i = 0; i < kBoostKinds && record->count < kMaxEntries; ++i) {
            if ((unit->boostFlags & (1u << i)) == 0) continue;
            const auto id = static_cast<std::uint8_t>(kFirstBoost + i);
            // A later new boost overwrites an earlier one. If 150 and 151 are both new, newest
            // ends as 1: 151 goes to the centre and 150 straight to its row.
            if (std::find(knownIds, knownIds + knownCount, id) == knownIds + knownCount)
                record->newest = record->count;
            record->ids[record->count++] = id;
        }
        record->active = 1;
        record->timer = kRebuildTimer;
    }
    rebuildRequest = clearRequest = 0;
}

void CHudBoostListWidget::Draw(std::int32_t slot) {
    const SRecord* record = RecordAt(slot);
    if (record == nullptr || record->active == 0 || record->count == 0) return;
    const float age = std::max(-record->timer, 0.0f);
    std::int32_t row = 0;
    for (std::int32_t i = 0; i < record->count && i < kMaxEntries; ++i) {
        // Rows are counted apart from list positions, so the other plates close up and leave no
        // gap for the newest one.
        if (i != record->newest) {
            DrawListPlate(record->ids[i], kFirstRow + kRowStep * row++, 0.0f);
        } else if (record->timer > 0.0f || age < kCentreSeconds) {
            DrawCentre(record->ids[i]);
        } else {
            // The slide begins after the centre second: at age 1.15 u is 0.15 and the slide factor
            // 0.5, and from 1.3 on it stays 0.
            const float u = std::max(age - kCentreSeconds, 0.0f);
            // The newest plate takes the bottom row wherever it stands in the list: with three
            // boosts its top is 152, the same as 48 plus two steps of 52.
            DrawListPlate(record->ids[i], record->count * kRowStep - 4,
                          std::max(1.0f - u / kSlideSeconds, 0.0f));
        }
    }
}

void CHudBoostListWidget::DrawCentre(std::uint8_t id) const {
    const std::int32_t w = MeasureWidth(GetMessageText(id), 28);
    // The title is a picture, so the message text of the same id, measured at size 28, sets the
    // plate's width. Texts up to 56 wide share the minimum of 312.
    const std::int32_t width = w + 192 > 248 ? w + 256 : 312;
    DrawSlicedPlate(kPlateEntry, {512 - w / 2, kCentreTop, width, 48}, 112, 24, 0xFFFFFFFFu);
    DrawTitle(id, 384, 314);
    const char* description = GetTableText(kDescriptionKind, kDescriptionSection, id + kDescriptionOffset);
    const std::int32_t d = MeasureWidth(description, 24);
    DrawSlicedPlate(kDescriptionEntry, {599 - d / 2, 366, d + 112, 48}, 48, 16, 0xC8FFFFFFu);
    CTextStyle style;
    style.glyphWidth = style.glyphHeight = 24;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    DrawTextBlock(GetThreadTextContext(), static_cast<float>(599 - d / 2 + 48), 378.0f, description,
                  LayerToDepth(0), 0, &style);
}

void CHudBoostListWidget::DrawListPlate(std::uint8_t id, std::int32_t top, float slide) const {
    const std::int32_t w = MeasureWidth(GetMessageText(id), 28);
    // In its row the plate ends at the screen's right edge; sliding, it moves back towards the centre.
    const float left = static_cast<float>(1032 - w) - slide * static_cast<float>((1032 - w) - (544 - w / 2));
    // A factor of 1 gives the centre's top and 0 the row's own, so the plate travels in a straight
    // line as the factor falls.
    const float y = static_cast<float>(top) - slide * static_cast<float>(top - kCentreTop);
    // Left and width add up to 1280 at rest: a text 200 wide gives 832 and 448.
    const S2DBox plate = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(y), w + 248, 48};
    DrawSlicedPlate(kPlateEntry, plate, 112, 24, 0xFFFFFFFFu);
    // The offset is negative when the plate is narrower than the 512 picture, which keeps the
    // title centred on it.
    DrawTitle(id, plate.x + (plate.width - kTitleWidth) / 2, plate.y + 11);
}
