#include "ui/battle/hud_draw_routines.h"

#include <cmath>
#include <new>

#include "app/math/math_constants.h"
#include "game/battle/battle_manager.h"
#include "game/data/text_tables.h"
#include "game/seams/seam_log.h"
#include "ui/draw/sprite_drawing.h"
#include "ui/draw/texture_set.h"
#include "ui/menu/screens/text_style.h"
#include "ui/text/text_context.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kLayer = 9;
constexpr std::int32_t kPlateEntry = 108;
constexpr std::int32_t kIconEntry = 81;
constexpr S2DBox kPlateBox = {0, 626, 232, 48};
constexpr S2DBox kIconBox = {70, 618, 64, 64};
constexpr float kFramesPerTurn = 270.0f;
constexpr std::int32_t kTextX = 136;
constexpr std::int32_t kTextY = 638;
constexpr std::int32_t kTextSize = 24;
constexpr std::int32_t kTextMaxWidth = 360;

// Text number n: the list (0 the online messages, 1 the system texts) and the entry.
struct SStatusText {
    std::int32_t list;
    std::uint32_t id;
};
constexpr SStatusText kStatusTexts[6] = {{0, 0}, {0, 33}, {0, 55}, {1, 205}, {1, 206}, {1, 273}};
constexpr int kOnlineMessageKind = 4;
constexpr int kOnlineMessageSection = 5;

S2DBox EntryBox(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.width, entry.height};
}

}  // namespace

StatusIndicator* GetStatusIndicator() {
    auto* indicator = static_cast<StatusIndicator*>(BattleManagerTable[kStatusIndicatorSlot]);
    if (indicator != nullptr) return indicator;
    void* memory = AllocUiMemory(static_cast<std::int32_t>(sizeof(StatusIndicator)));
    if (memory == nullptr) return nullptr;
    indicator = new (memory) StatusIndicator();
    BattleManagerTable[kStatusIndicatorSlot] = indicator;
    return indicator;
}

void ReleaseStatusIndicator() {
    void* indicator = BattleManagerTable[kStatusIndicatorSlot];
    if (indicator == nullptr) return;
    FreeUiMemory(indicator);
    BattleManagerTable[kStatusIndicatorSlot] = nullptr;
}

void DrawStatusIndicatorIcon(const StatusIndicator* indicator) {
    const CTextureSet& atlas = GetUiAtlas();
    if (indicator->busy != 0) {
        const STextureSetEntry plate = atlas.GetEntry(kPlateEntry);
        const SSliceSegments segments = {
            {{0, 128, plate.height}, {128, 16, plate.height}, {144, 128, plate.height}}};
        DrawStretchedSprite(kPlateBox, atlas.texture, EntryBox(plate), segments, nullptr, kLayer, 0);
    }
    // Into (-pi, pi].
    float angle =
        std::fmod(static_cast<float>(indicator->frameCounter) * kMathTwoPi / kFramesPerTurn, kMathTwoPi);
    if (angle > kMathPi) angle -= kMathTwoPi;
    if (angle <= -kMathPi) angle += kMathTwoPi;
    DrawSpriteRotated(atlas.texture, kIconBox, angle, EntryBox(atlas.GetEntry(kIconEntry)), nullptr, kLayer,
                      0, 1);
}

void DrawStatusIndicatorText(const StatusIndicator* indicator) {
    const std::int32_t number = indicator->textNumber;
    if (number < 1 || number > 5) return;
    const SStatusText& entry = kStatusTexts[number];
    const char* text = entry.list == 0 ? GetTableText(kOnlineMessageKind, kOnlineMessageSection, entry.id)
                                       : GetSystemText(entry.id);
    CTextDrawParams params;
    params.layer = kLayer;
    if (entry.list == 1) {
        CTextContext* context = GetThreadTextContext();
        CTextStyle size;
        size.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
        for (std::int32_t step = 0; step <= kTextSize; ++step) {
            size.glyphWidth = size.glyphHeight = kTextSize - step;
            std::int32_t width = 0;
            std::int32_t height = 0;
            CTextContext::MeasureText(context, text, &width, &height, &size);
            if (width < kTextMaxWidth || step == kTextSize) break;
        }
        params.glyphWidth = size.glyphWidth;
        params.glyphHeight = size.glyphHeight;
    }
    DrawText(kTextX, kTextY, text, &params);
}

void DrawCornerTextBox() {
    RecordSeamCall("DrawCornerTextBox");
}
