/*
 * Keeps a history of gauge readings and draws them in one of eight styles, chosen by the gauge's
 * kind. Update stores the pending reading in a slot of a ring, works out the falling trail or the
 * full-stock cue from what came before, then reloads the pending fields from the stored slot. Draw
 * reads a stored slot and not the pending fields, so a newly set value shows after the next
 * Update. Both return at once until Init has succeeded. Kinds 0, 1, 2 and 4 shape their fill with
 * depth masks; kinds 3, 5, 6 and 7 cut the fill sprite's width instead.
 */
#include "ui/battle/hud_gauge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "math/math_constants.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/ui_system.h"

namespace {

// The frame and the fill share one depth; the mask of kinds 0 and 1 writes a nearer one, and the fill is
// drawn where the depth is no longer the frame's.
constexpr float kFrameDepth = std::bit_cast<float>(0x34A00001u);
// A smaller depth is nearer: this one, then kEmptyMaskDepth, then kFrameDepth. The three must stay
// distinct and in this order, because the fills tell masked from unmasked pixels by comparing
// them.
constexpr float kMaskDepth = std::bit_cast<float>(0x33800001u);
// The masks of the other kinds: what stays empty, or, for the arc, what shows.
constexpr float kEmptyMaskDepth = std::bit_cast<float>(0x34800001u);
// Device compare indices (the device's index 0 is never).
constexpr std::uint32_t kCompareEqual = 2;
constexpr std::uint32_t kCompareLessEqual = 3;
constexpr std::uint32_t kCompareNotEqual = 5;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kNormalBlend = 0x554400;
constexpr std::uint32_t kAdditiveBlend = 0x114400;
constexpr float kPulsePeriod = 0.6667f;
// The 2D texture mode that draws the vertex colour alone.
constexpr std::int32_t kVertexColourMode = 3;

// The cue compares the reading with this constant, not with the frame's maximum, whereas the look
// of a full gauge depends on value / max.
constexpr std::int32_t kFullStock = 1000;
constexpr std::int32_t kFullStockCue = 10;
constexpr std::int32_t kFullStockEffect = 168;
constexpr std::uint32_t kNoFullStockEffect = 0x80000;
constexpr std::int32_t kScreenEffectPrimary = 1;
constexpr std::int32_t kScreenEffectKind = 3;
constexpr std::uint32_t kFullHudMode = 0;

// In the unit of Update's dt; the drop below is in points of the gauge's value.
constexpr float kTrailStep = 0.01f;
constexpr float kTrailDrop = 10.0f;
constexpr std::uint32_t kTrailColour = 0xFFC040A0u;

// Colours A (top-left, bottom-left) and B (top-right, bottom-right) as ARGB.
struct SPalette {
    std::uint32_t a;
    std::uint32_t b;
};
// Entries 0 to 2 colour kinds 0 and 1 from low to high; kind 2 uses entry 3 for its main fill and
// entry 0 for the second one.
constexpr SPalette kPalettes[4] = {{0xFF1020F0u, 0xFF5080F0u},
                                   {0xFF28B8F8u, 0xFF3CDCF0u},
                                   {0xFF9C8A00u, 0xFFCCE440u},
                                   {0xFFFFFFFFu, 0xFFFFFFFFu}};

// The 2D path keeps colours as R, G, B, A bytes.
std::uint32_t ToRgba(std::uint32_t argb) {
    // Green and alpha stay in place while the red and blue bytes change places: 0xFF1020F0 becomes
    // 0xFFF02010.
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

std::uint32_t Dimmed(std::uint32_t rgba) {
    // Halves the three colours and keeps the alpha. The 7F mask drops the bit that the shift
    // carries in from the neighbouring byte: 0xFFF02010 becomes 0xFF781008.
    return (rgba & 0xFF000000u) | ((rgba >> 1) & 0x007F7F7Fu);
}

struct SCorners {
    std::uint32_t colours[4];
};

SCorners Corners(std::uint32_t argbA, std::uint32_t argbB, bool dim) {
    std::uint32_t a = ToRgba(argbA);
    std::uint32_t b = ToRgba(argbB);
    if (dim) {
        a = Dimmed(a);
        b = Dimmed(b);
    }
    // In the order top-left, top-right, bottom-left, bottom-right, so the shading runs from left
    // to right.
    return {{a, b, a, b}};
}

SCorners PaletteCorners(int palette, bool dim) {
    return Corners(kPalettes[palette].a, kPalettes[palette].b, dim);
}

std::uint32_t WhiteWithAlpha(float alpha) {
    // Takes 0 to 255, not 0 to 1; the clamp comes before the cast because a negative or too large
    // float has no defined conversion. 127.5 gives 0x7FFFFFFF.
    const auto byte = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    return 0x00FFFFFFu | byte << 24;
}

S2DBox Source(std::int32_t entry) {
    // Taken from the same set as HudTexture, so that the rectangle and the texture belong
    // together.
    const STextureSetEntry e = GetUiSetB().GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

const zuno::CDX9TexContext* HudTexture() {
    return GetUiSetB().texture;
}

SSliceSegments Slices(const S2DBox& source, std::int32_t left, std::int32_t middle, std::int32_t right) {
    // Start, width and height of the three parts, relative to the source: widths 64, 16 and 63
    // start at 0, 64 and 80.
    return {{{0, left, source.height}, {left, middle, source.height}, {left + middle, right, source.height}}};
}

// The fraction of the bar; an empty maximum shows nothing.
float Fraction(const CHudGauge::SFrame& frame) {
    return frame.max > 0.0f ? frame.value / frame.max : 0.0f;
}

// Draws the callback's shapes into the depth buffer only.
template <class Shape>
void DrawMask(zuno::CDX9GraphicsDevice* device, Shape shape) {
    // Colour writes are off just for the shape and come back before the fill that relies on the
    // mask.
    device->SetColorWriteEnable(0, 0, 0);
    shape();
    device->SetColorWriteEnable(0, 1, 1);
}

template <class Draw>
void DrawWithCompare(zuno::CDX9GraphicsDevice* device, std::uint32_t compare, Draw draw) {
    // Going back to "always" afterwards matters for the next mask, which has to overwrite whatever
    // depth is already there.
    device->SetDepthFunc(compare);
    draw();
    device->SetDepthFunc(kCompareAlways);
}

// The same sprite again, added with the pulse's alpha.
template <class Draw>
void DrawPulse(zuno::CDX9GraphicsDevice* device, Draw draw) {
    // The blend is device state, so it has to return to normal here or the sprites that follow
    // would be added as well.
    device->SetBlendState(kAdditiveBlend);
    draw(WhiteWithAlpha(UiPulse(kPulsePeriod) * 255.0f));
    device->SetBlendState(kNormalBlend);
}

// A sprite drawn at a part of its width: the left `shown` units of `box` from as much of the source.
void DrawCut(const S2DBox& box, const S2DBox& source, std::int32_t shown, std::int32_t full,
             std::uint32_t colour, float depth) {
    // `shown` and `full` are unscaled units. Nothing is drawn for an empty part, and a value above
    // the maximum stops at the full sprite.
    if (shown <= 0 || full <= 0) return;
    shown = std::min(shown, full);
    // Source and box are cut by the same ratio, so the picture is uncovered rather than squeezed.
    // With a box 112 wide and 56 of 224 shown, the box becomes 28 wide.
    const S2DBox cutSource = {source.x, source.y, source.width * shown / full, source.height};
    const S2DBox cutBox = {box.x, box.y, box.width * shown / full, box.height};
    DrawSpriteAt(HudTexture(), cutBox, cutSource, &colour, depth, 0, 1);
}

}  // namespace

CHudGauge::CHudGauge(std::int32_t kind) : kind(kind) {}

CHudGauge::~CHudGauge() {
    FreeRings();
}

// Makes the arrays for `count` slots and returns 1, or returns 0 and leaves the gauge without any.
// A gauge that already has its arrays is refused, so Release has to come before a second Init.
int CHudGauge::Init(std::int32_t count, std::int32_t playerIndex) {
    if (count <= 0 || frames != nullptr) return 0;
    const auto bytes = [count](std::size_t record) { return static_cast<std::int32_t>(record) * count; };
    // Zeroed memory gives a first Update a defined previous slot: no trail and a timer at 0.
    const auto zeroed = [](std::int32_t size) {
        void* block = AllocUiMemory(size);
        if (block != nullptr) std::memset(block, 0, static_cast<std::size_t>(size));
        return block;
    };
    frames = static_cast<SFrame*>(zeroed(bytes(sizeof(SFrame))));
    bool made = frames != nullptr;
    // The kinds tested here must match the switches in Update and Draw, which use these arrays
    // without a null check. Kinds 0 to 2 need trails, kind 2 also extras, kinds 3 to 6 one integer
    // per slot, and kind 7 the frames alone.
    if (made && kind <= 2) {
        trails = static_cast<STrail*>(zeroed(bytes(sizeof(STrail))));
        made = trails != nullptr;
    }
    if (made && kind == 2) {
        extras = static_cast<SExtra*>(zeroed(bytes(sizeof(SExtra))));
        made = extras != nullptr;
    }
    if (made && kind >= 3 && kind <= 6) {
        kindInts = static_cast<std::int32_t*>(zeroed(bytes(sizeof(std::int32_t))));
        made = kindInts != nullptr;
    }
    if (!made) {
        // All or nothing: a failure part way gives back what was already made, so non-null frames
        // mean that the kind's other arrays exist too.
        FreeRings();
        return 0;
    }
    slotCount = count;
    player = playerIndex;
    ClearPending();
    return 1;
}

void CHudGauge::Release() {
    FreeRings();
    ClearPending();
}

void CHudGauge::FreeRings() {
    FreeUiMemory(frames);
    FreeUiMemory(trails);
    FreeUiMemory(extras);
    FreeUiMemory(kindInts);
    // Null frames and a count of 0 make Update, Draw and the two lookups turn down any slot, and
    // let Init run again.
    frames = nullptr;
    trails = nullptr;
    extras = nullptr;
    kindInts = nullptr;
    slotCount = 0;
}

// Puts the pending side back to zero so that a new run does not begin with the last reading of the
// old one.
void CHudGauge::ClearPending() {
    pending = {};
    pendingExtra = {};
    pendingPulse = 0;
    pendingSecondStage = 0;
    pendingSegment = 0;
    pendingDim = 0;
}

// Null without arrays or for a slot outside the ring. The pointer goes straight into the ring: its
// contents change when that slot is recorded again, and it ends with Release.
const CHudGauge::SFrame* CHudGauge::FrameAt(std::int32_t slot) const {
    return frames != nullptr && slot >= 0 && slot < slotCount ? &frames[slot] : nullptr;
}

// Null as well for the kinds that keep no trails, 3 and above.
const CHudGauge::STrail* CHudGauge::TrailAt(std::int32_t slot) const {
    return trails != nullptr && slot >= 0 && slot < slotCount ? &trails[slot] : nullptr;
}

// Records the pending reading in `slot`. The caller chooses the slot and should step through the
// ring in order, since the trail continues from the slot just before it.
void CHudGauge::Update(float dt, std::int32_t slot) {
    if (frames == nullptr || slot < 0 || slot >= slotCount) return;
    // Adding the count first keeps the sum from going negative: in a ring of 8, slot 0 follows
    // slot 7. With a single slot, the previous one is the slot itself.
    const std::int32_t previous = (slot + slotCount - 1) % slotCount;
    // Has to come before the switch, because RecordTrail and RecordStock read the new value from
    // the slot.
    frames[slot] = pending;
    switch (kind) {
        case 0:
        case 1:
            RecordTrail(dt, slot, previous);
            break;
        case 2:
            RecordStock(slot, previous);
            break;
        case 3:
            kindInts[slot] = pendingPulse;
            break;
        case 4:
            kindInts[slot] = pendingSecondStage;
            break;
        case 5:
        case 6:
            kindInts[slot] = pendingSegment;
            break;
        default:
            break;
    }
    // Set after the switch, since RecordStock still needs the value of the previous Update to
    // notice a change.
    lastValue = static_cast<std::int32_t>(frames[slot].value);
    // An owner that does not refresh a field keeps what was recorded.
    pending = frames[slot];
    if (trails != nullptr) pendingDim = trails[slot].flag;
    if (extras != nullptr) pendingExtra = extras[slot];
    if (kindInts != nullptr) {
        // A kind records just one of the three, so giving all of them the stored number leaves the
        // right one in place.
        pendingPulse = pendingSecondStage = pendingSegment = kindInts[slot];
    }
}

// Carries the trail over from the previous slot and lets it fall towards a lower value; a value
// that is equal or higher takes the trail with it. The dim flag comes from the pending side, not
// from the previous slot.
void CHudGauge::RecordTrail(float dt, std::int32_t slot, std::int32_t previous) {
    STrail& trail = trails[slot];
    trail = trails[previous];
    trail.flag = pendingDim;
    const float value = frames[slot].value;
    if (value < trail.value) {
        // A timer above 0 is also the sign for DrawTrailAndValue that a trail is to be drawn.
        trail.timer += dt;
        // One step per update at most, so the trail is seen to fall.
        if (trail.timer > kTrailStep) {
            trail.value -= kTrailDrop;
            // The rest is kept rather than set to 0, so it stays above 0 while the trail falls.
            // With a dt of 0.016, the first update drops 10 points and leaves 0.006.
            trail.timer -= kTrailStep;
        }
    } else {
        // Also catches a trail that stepped past the value: from 500 towards 495 it goes to 490,
        // and the next update sets it to 495 and stops the timer.
        trail.value = value;
        trail.timer = 0.0f;
    }
}

// Stores the second reading and the dim flag, and announces the moment the stock becomes full with
// a sound and, unless the record's flag forbids it, an effect on the gauge.
void CHudGauge::RecordStock(std::int32_t slot, std::int32_t previous) {
    trails[slot] = trails[previous];
    extras[slot] = pendingExtra;
    const auto value = static_cast<std::int32_t>(frames[slot].value);
    const CProgressRecord* record = GetProgressRecord();
    // Fires on the change alone: from 990 to 1000 it sounds, and further updates at 1000 stay
    // silent. The value is cut to an integer first, so 999.6 does not yet count as full.
    if (value != lastValue && value == kFullStock && record != nullptr && record->hudMode == kFullHudMode) {
        GetSeManager().PlaySe(0, kFullStockCue, 1);
        CEffectManager* effects = GetEffectManager();
        if ((record->battle.progressFlags & kNoFullStockEffect) == 0 && effects != nullptr) {
            const S2DBackBuffer screen = Get2DBackBuffer();
            // From design units to back buffer pixels: with x at 100 and a screen 1920 wide, (100
            // + 32) x 1920 / 1280 gives 198.
            const float point[2] = {static_cast<float>(x + 32) * screen.width / kDesignWidth,
                                    static_cast<float>(y + 18) * screen.height / kDesignHeight};
            CEffectInstance* flash =
                effects->tables[0].SpawnEffect(kFullStockEffect, kScreenEffectPrimary, kScreenEffectKind);
            if (flash != nullptr) {
                zuno::S_MATRIX44 at = {};
                // An identity matrix with the point in its fourth row, that is, a plain move
                // without turning or scaling.
                at.m[0][0] = at.m[1][1] = at.m[2][2] = 1.0f;
                at.m[3][0] = point[0];
                at.m[3][1] = point[1];
                at.m[3][3] = 1.0f;
                flash->SetScreenPlacement(&at);
            }
        }
    }
    // Replaces the flag that came along with the copy of the previous trail.
    trails[slot].flag = pendingDim;
}

// Draws the reading stored in `slot` at the gauge's current position and scale. It changes nothing
// in the ring, so a slot can be drawn again without a new Update.
void CHudGauge::Draw(std::int32_t slot) {
    if (frames == nullptr || slot < 0 || slot >= slotCount) return;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    // Nothing at all for a negative value, but the frame of kinds 5 to 7.
    if (frames[slot].value < 0.0f && kind < 5) return;
    Begin2DRendering();
    switch (kind) {
        case 0:
            DrawHealth(slot);
            break;
        case 1:
            DrawPartner(slot);
            break;
        case 2:
            DrawStock(slot);
            break;
        case 3:
            DrawPartyBar(slot);
            break;
        case 4:
            DrawPartyArc(slot);
            break;
        case 5:
        case 6:
            DrawSegmented(slot);
            break;
        case 7:
            DrawLong(slot);
            break;
        default:
            break;
    }
    // Leaves the depth test and the 2D defaults as the next drawing expects them, whichever
    // routine ran.
    device->SetDepthFunc(kCompareAlways);
    Reset2DDrawDefaults();
}

namespace {

// Kinds 0 and 1 after their frame: the trail while its timer runs, then the value. Each fill covers the whole
// inner bar and shows only where the mask, the bar's shape moved left by 144 units so that its right end lies
// at the filled width, replaced the frame's depth.
struct STrailBar {
    // The position is already scaled, whereas innerWidth and height are design units that
    // DrawTrailBarFill scales itself.
    std::int32_t x;
    std::int32_t y;
    std::int32_t innerWidth;
    std::int32_t height;
    float scale;
    S2DBox source;
    SSliceSegments slices;
};

// Draws one fill, `width` unscaled units long. The frame must already be drawn, because its depth
// is what hides the fill outside the mask.
void DrawTrailBarFill(zuno::CDX9GraphicsDevice* device, const STrailBar& bar, std::int32_t width,
                      const SCorners& corners) {
    constexpr std::int32_t kMaskShift = 144;
    const std::int32_t shift = Scaled(kMaskShift, bar.scale);
    // With a width of 50 at scale 1, the mask starts 144 left of the bar and is 194 wide, so it
    // ends at 50. The extra length leaves room for the health bar's slices (64 + 16 + 63 = 143)
    // even at the least width. What sticks out on the left writes depth and no colour.
    const S2DBox mask = {bar.x - shift, bar.y, Scaled(width, bar.scale) + shift,
                         Scaled(bar.height, bar.scale)};
    DrawMask(device, [&] {
        DrawThreeSliceNow(mask, HudTexture(), bar.source, bar.slices, nullptr, kMaskDepth, 0, 1);
    });
    // The bar's middle, stretched and shaded by the corner colours.
    const S2DBox fill = {bar.x, bar.y, Scaled(bar.innerWidth, bar.scale), Scaled(bar.height, bar.scale)};
    const S2DBox middle = {bar.source.x + bar.slices.segments[1][0], bar.source.y, bar.slices.segments[1][1],
                           bar.source.height};
    // Draws at the frame's depth where the mask changed it. The trail and the value share one mask
    // depth, so the value's shorter mask counts only once the trail's fill has put the frame's
    // depth back.
    DrawWithCompare(device, kCompareNotEqual,
                    [&] { DrawGradientNow(HudTexture(), fill, middle, corners.colours, kFrameDepth, 0, 1); });
}

// The trail goes first and the value over it, so that just the part lost lately stays visible
// beyond the value.
void DrawTrailAndValue(zuno::CDX9GraphicsDevice* device, const CHudGauge::SFrame& frame,
                       const CHudGauge::STrail& trail, const STrailBar& bar) {
    constexpr std::int32_t kLeast = 15;
    const float f = Fraction(frame);
    const float inner = static_cast<float>(bar.innerWidth);
    if (trail.timer > 0.0f) {
        // An example with an inner width of 100 and a maximum of 1000: a trail at 600 is 60 units
        // long, and a value of 500 then covers the first 50 of them.
        std::int32_t t = frame.max > 0.0f ? static_cast<std::int32_t>(inner * trail.value / frame.max) : 0;
        if (t <= kLeast) t = kLeast;
        DrawTrailBarFill(device, bar, t, Corners(kTrailColour, kTrailColour, false));
    }
    std::int32_t w = static_cast<std::int32_t>(inner * f);
    // A small remainder stays visible: 50 of 1000 would give 5 units and is drawn as 15, while a
    // value of 0 draws no fill. A value above the maximum lengthens the mask, but the fill still
    // ends with the inner bar.
    if (w < kLeast && frame.value > 0.0f) w = kLeast;
    if (w <= 0) return;
    // Chosen by the true fraction, not by the widened bar: below a fifth, below a half, and the
    // rest.
    const int palette = f < 0.2f ? 0 : f < 0.5f ? 1 : 2;
    DrawTrailBarFill(device, bar, w, PaletteCorners(palette, trail.flag != 0));
}

// The frame widens by one unit per 50 points of maximum.
std::int32_t TrailFrameWidth(const CHudGauge::SFrame& frame) {
    constexpr std::int32_t kBaseWidth = 100;
    return kBaseWidth + static_cast<std::int32_t>(frame.max * 0.02f);
}

}  // namespace

void CHudGauge::DrawHealth(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 9;
    constexpr std::int32_t kBarEntry = 7;
    constexpr std::int32_t kHeight = 32;
    constexpr std::int32_t kInset = 10;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const SFrame& frame = frames[slot];
    // A maximum of 1000 gives a frame of 100 + 20 = 120 units, and the inset on both sides leaves
    // 100 for the bar.
    const std::int32_t outer = TrailFrameWidth(frame);
    const S2DBox frameSource = Source(kFrameEntry);
    DrawThreeSliceNow({x, y, Scaled(outer, scale), Scaled(kHeight, scale)}, HudTexture(), frameSource,
                      Slices(frameSource, 32, 16, 32), nullptr, kFrameDepth, 0, 1);
    const S2DBox barSource = Source(kBarEntry);
    const STrailBar bar = {x + Scaled(kInset, scale),    y, outer - 2 * kInset, kHeight, scale, barSource,
                           Slices(barSource, 64, 16, 63)};
    DrawTrailAndValue(device, frame, trails[slot], bar);
}

void CHudGauge::DrawPartner(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 16;
    constexpr std::int32_t kEndEntry = 15;
    constexpr std::int32_t kBarEntry = 14;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const SFrame& frame = frames[slot];
    const std::int32_t outer = TrailFrameWidth(frame);
    const S2DBox frameSource = Source(kFrameEntry);
    // The left slice is 0 wide because the separate end piece drawn next closes that side.
    DrawThreeSliceNow({x + 12, y + 30, Scaled(outer, scale), Scaled(32, scale)}, HudTexture(), frameSource,
                      Slices(frameSource, 0, 16, 16), nullptr, kFrameDepth, 0, 1);
    // Drawn at the frame's depth too: the bar begins at 7 units, before the frame's 12, and the
    // fill would show unmasked where that depth is absent.
    DrawSpriteAt(HudTexture(), {x, y, Scaled(16, scale), Scaled(48, scale)}, Source(kEndEntry), nullptr,
                 kFrameDepth, 0, 1);
    const S2DBox barSource = Source(kBarEntry);
    const STrailBar bar = {
        x + Scaled(7, scale),         y + Scaled(32, scale), outer - 4, 16, scale, barSource,
        Slices(barSource, 16, 16, 16)};
    DrawTrailAndValue(device, frame, trails[slot], bar);
}

// Draws the main fill and, once it is full, either a pulse or a second fill from the extra reading
// over it.
void CHudGauge::DrawStock(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 29;
    constexpr std::int32_t kFillEntry = 25;
    constexpr std::int32_t kEmptyMaskEntry = 33;
    constexpr std::int32_t kWidth = 64;
    constexpr std::int32_t kLeast = 10;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const SFrame& frame = frames[slot];
    const SExtra& extra = extras[slot];
    const bool dim = trails[slot].flag != 0;
    // Added to the entry numbers below, so it has to lie between 0 and 3: fills are entries 25 to
    // 28 and frames 29 to 32, right before the mask's entry 33.
    const std::int32_t flag = frame.flag;
    const std::int32_t frameWidth = flag == 3 ? 80 : kWidth;
    DrawSpriteAt(HudTexture(), {x, y, Scaled(frameWidth, scale), Scaled(32, scale)},
                 Source(kFrameEntry + flag), nullptr, kFrameDepth, 0, 1);
    const S2DBox fillBox = {x, y + Scaled(2, scale), Scaled(kWidth, scale), Scaled(16, scale)};
    const S2DBox fillSource = Source(kFillEntry + flag);
    // The part past the fill's end stays empty: it is masked with a nearer depth the fill does not pass.
    const auto drawFill = [&](std::int32_t width, const SCorners& corners) {
        // A full bar needs no mask. Otherwise the mask has the fill's size and is moved right by
        // the filled width, so it covers the rest; what passes the bar's end writes depth alone.
        if (width < kWidth) {
            const S2DBox mask = {fillBox.x + Scaled(width, scale), fillBox.y, fillBox.width, fillBox.height};
            DrawMask(device, [&] {
                DrawSpriteAt(HudTexture(), mask, Source(kEmptyMaskEntry), nullptr, kEmptyMaskDepth, 0, 1);
            });
        }
        DrawWithCompare(device, kCompareLessEqual, [&] {
            DrawGradientNow(HudTexture(), fillBox, fillSource, corners.colours, kFrameDepth, 0, 1);
        });
    };
    const float f = Fraction(frame);
    std::int32_t width = static_cast<std::int32_t>(kWidth * f);
    if (width < kLeast && frame.value > 0.0f) width = kLeast;
    if (width > 0) drawFill(width, PaletteCorners(3, dim));
    // The pulse and the second fill belong to a full stock. Its first fill made no mask, so the
    // second fill's mask is the only one in play.
    if (f < 1.0f) return;
    if (extra.flag == 0) {
        if (!dim) {
            // A dimmed gauge does not pulse even when full.
            DrawPulse(device, [&](std::uint32_t colour) {
                DrawSpriteAt(HudTexture(), fillBox, fillSource, &colour, kFrameDepth, 0, 1);
            });
        }
        return;
    }
    // The extra reading has its own maximum: 250 of 1000 gives 16 of the 64 units.
    std::int32_t extraWidth =
        extra.max > 0.0f ? static_cast<std::int32_t>(kWidth * extra.value / extra.max) : 0;
    if (extraWidth < kLeast && extra.value > 0.0f) extraWidth = kLeast;
    if (extraWidth > 0) drawFill(extraWidth, PaletteCorners(0, dim));
}

void CHudGauge::DrawPartyBar(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 21;
    constexpr std::int32_t kBarEntry = 22;
    constexpr std::int32_t kBarWidth = 224;
    constexpr std::int32_t kMostEmpty = 204;
    constexpr float kGlowPeriod = 0.666f;
    constexpr float kBarGlowSpeed = 1.2f;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const SFrame& frame = frames[slot];
    const S2DBox frameBox = {x, y, Scaled(272, scale), Scaled(48, scale)};
    const S2DBox barBox = {x + Scaled(19, scale), y + Scaled(21, scale), Scaled(kBarWidth, scale),
                           Scaled(16, scale)};
    DrawSpriteAt(HudTexture(), frameBox, Source(kFrameEntry), nullptr, kFrameDepth, 0, 1);
    // Works with the empty part, at most 204 of 224, so that any value but 0 shows at least 20
    // units. A fraction of 0.01 leaves 221 empty, which becomes 204; 0.5 leaves 112.
    const std::int32_t empty =
        frame.value == 0.0f
            ? kBarWidth
            : std::min(static_cast<std::int32_t>((1.0f - Fraction(frame)) * kBarWidth), kMostEmpty);
    DrawCut(barBox, Source(kBarEntry), kBarWidth - empty, kBarWidth, 0xFFFFFFFFu, kFrameDepth);
    // The recorded pulse number switches the glow on; without it the bar is finished here.
    if (kindInts[slot] == 0) return;
    // The glow: both grow about their centres from once to twice their size, fading out, every period.
    const float phase = std::fmod(UiClock, kGlowPeriod) / kGlowPeriod;
    const std::uint32_t colour = WhiteWithAlpha(255.0f * (1.0f - phase));
    const auto grown = [](const S2DBox& box, float factor) {
        // Half the growth is taken off the position to keep the centre: 272 x 48 at factor 1.5
        // becomes 408 x 72, moved 68 left and 12 up.
        const auto w = static_cast<std::int32_t>(static_cast<float>(box.width) * factor);
        const auto h = static_cast<std::int32_t>(static_cast<float>(box.height) * factor);
        return S2DBox{box.x - (w - box.width) / 2, box.y - (h - box.height) / 2, w, h};
    };
    device->SetBlendState(kAdditiveBlend);
    DrawSpriteAt(HudTexture(), grown(frameBox, 1.0f + phase), Source(kFrameEntry), &colour, kFrameDepth, 0,
                 1);
    // The bar grows 1.2 times as fast as the frame and stops at double size after five sixths of
    // the period.
    DrawSpriteAt(HudTexture(), grown(barBox, 1.0f + std::min(kBarGlowSpeed * phase, 1.0f)), Source(kBarEntry),
                 &colour, kFrameDepth, 0, 1);
    device->SetBlendState(kNormalBlend);
}

// Draws a picture uncovered along an arc. With the second-stage number set, the first picture lies
// whole underneath and the next one is uncovered over it.
void CHudGauge::DrawPartyArc(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 13;
    constexpr std::int32_t kPictureEntry = 11;
    constexpr std::int32_t kTriangles = 6;
    constexpr float kStartDegrees = 210.0f;
    constexpr float kSweepDegrees = 135.0f;
    constexpr float kFirstStage = 0.7f;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const SFrame& frame = frames[slot];
    // The gauge's alpha fades the frame alone; the pictures are drawn without it.
    const std::uint32_t frameColour = WhiteWithAlpha(alpha * 255.0f);
    // Off the design width the sources move in by a pixel so that scaling does not bleed the neighbours in.
    const std::int32_t inset = Get2DBackBuffer().width != kDesignWidth ? 1 : 0;
    const auto sourceOf = [inset](std::int32_t entry) {
        S2DBox box = Source(entry);
        return S2DBox{box.x + inset, box.y + inset, box.width - 2 * inset, box.height - 2 * inset};
    };
    DrawSpriteAt(HudTexture(), {x, y, Scaled(112, scale), Scaled(176, scale)}, sourceOf(kFrameEntry),
                 &frameColour, kFrameDepth, 0, 1);
    // The first 70 % of the maximum fills 70 % of the arc along a quarter circle's curve, the rest linearly.
    const float v = frame.value;
    const float m = frame.max;
    float fill = 0.0f;
    if (m > 0.0f) {
        // With a maximum of 100, a value of 35 gives first = -0.5 and a fill of 0.7 x 0.866, about
        // 0.61; from 70 on the root stays at 1, and 85 gives 0.7 + 0.15 = 0.85.
        const float first = std::min(v, kFirstStage * m) / (kFirstStage * m) - 1.0f;
        fill = kFirstStage * std::sqrt(std::max(0.0f, 1.0f - first * first)) +
               (1.0f - kFirstStage) * std::max(v - kFirstStage * m, 0.0f) / ((1.0f - kFirstStage) * m);
    }
    const S2DBox pictureBox = {x + Scaled(12, scale), y + Scaled(8, scale), Scaled(48, scale),
                               Scaled(128, scale)};
    const std::int32_t passes = kindInts[slot] != 0 ? 2 : 1;
    for (std::int32_t pass = 0; pass + 1 < passes; ++pass) {
        DrawSpriteAt(HudTexture(), pictureBox, sourceOf(kPictureEntry + pass), nullptr, kFrameDepth, 0, 1);
    }
    const S2DBox lastSource = sourceOf(kPictureEntry + passes - 1);
    if (fill > 0.0f) {
        // The arc's fan of triangles marks what shows; the picture is drawn only there.
        const float cx = static_cast<float>(x) + 72.0f * scale;
        const float cy = static_cast<float>(y) + 61.0f * scale;
        const float radius = 90.0f * scale;
        // Capped at the full arc, so a value above the maximum does not carry the fan past its
        // end.
        const float sweep = std::min(fill, 1.0f) * kSweepDegrees * kMathPi / 180.0f;
        const float start = kStartDegrees * kMathPi / 180.0f;
        DrawMask(device, [&] {
            // Untextured, so that the whole fan writes its depth.
            Set2DDrawMode(device, kVertexColourMode, 1);
            for (std::int32_t i = 0; i < kTriangles; ++i) {
                // The angle falls from 210 degrees, which is clockwise on the screen since the
                // sines below are subtracted from y. A full sweep ends at 75 degrees, in six steps
                // of 22.5.
                const float a0 = start - sweep * static_cast<float>(i) / kTriangles;
                const float a1 = start - sweep * static_cast<float>(i + 1) / kTriangles;
                // A quad command serves as a triangle: the last corner repeats the third, so its
                // other half has no area.
                const float corners[8] = {cx,
                                          cy,
                                          cx + radius * std::cos(a0),
                                          cy - radius * std::sin(a0),
                                          cx + radius * std::cos(a1),
                                          cy - radius * std::sin(a1),
                                          cx + radius * std::cos(a1),
                                          cy - radius * std::sin(a1)};
                const float whole[8] = {};
                C2DQuadCommand* triangle = Reserve2DCommand<C2DQuadCommand>();
                std::memcpy(triangle->corners, corners, sizeof corners);
                // These corners are filled in by hand, so they are brought from design units to
                // the back buffer here, before the immediate draw.
                ScaleDesignPoints(triangle->corners, 4);
                std::memcpy(triangle->texCorners, whole, sizeof whole);
                triangle->texture = HudTexture();
                triangle->depth = kEmptyMaskDepth;
                triangle->DrawNow();
            }
            // Back to the textured mode before the picture is drawn.
            Set2DDrawMode(device, 0, 1);
        });
        // An exact match is needed, so the picture must use the very constant that the fan wrote.
        // The frame's depth differs and keeps the picture out of the rest.
        DrawWithCompare(device, kCompareEqual, [&] {
            DrawSpriteAt(HudTexture(), pictureBox, lastSource, nullptr, kEmptyMaskDepth, 0, 1);
        });
    }
    if (fill >= 1.0f) {
        DrawPulse(device, [&](std::uint32_t colour) {
            DrawSpriteAt(HudTexture(), pictureBox, lastSource, &colour, kFrameDepth, 0, 1);
        });
    }
}

// Serves kinds 5 and 6, which differ just in the table their segment picture comes from.
void CHudGauge::DrawSegmented(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 34;
    constexpr std::int32_t kCapEntry = 35;
    constexpr std::int32_t kSegmentWidth = 48;
    constexpr std::int32_t kFiveEntries[3] = {4, 5, 6};
    constexpr std::int32_t kSixEntries[4] = {39, 40, 41, 42};
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const SFrame& frame = frames[slot];
    const bool narrow = frame.flag != 0;
    const S2DBox frameSource = Source(kFrameEntry);
    // The wide frame starts 16 units further left and is 16 wider, so at scale 1 both end at x +
    // 64.
    DrawThreeSliceNow({x + (narrow ? 0 : -16), y, Scaled(narrow ? 64 : 80, scale), Scaled(32, scale)},
                      HudTexture(), frameSource, Slices(frameSource, 16, 16, 16), nullptr, kFrameDepth, 0, 1);
    // A negative value leaves the empty frame standing.
    if (frame.value < 0.0f) return;
    const std::int32_t rowY = y + Scaled(2, scale);
    DrawSpriteAt(HudTexture(), {x + Scaled(8, scale), rowY, Scaled(kSegmentWidth, scale), Scaled(16, scale)},
                 Source(kCapEntry), nullptr, kFrameDepth, 0, 1);
    const std::int32_t index = kindInts[slot];
    // The clamp keeps a recorded index outside the table on its first or last picture.
    const std::int32_t entry =
        kind == 5 ? kFiveEntries[std::clamp(index, 0, 2)] : kSixEntries[std::clamp(index, 0, 3)];
    const float f = Fraction(frame);
    const S2DBox segmentBox = {x + Scaled(8, scale), rowY, Scaled(kSegmentWidth, scale), Scaled(16, scale)};
    // Half full shows 24 of the 48 units. No least width applies here, so a very small value can
    // show nothing.
    DrawCut(segmentBox, Source(entry), static_cast<std::int32_t>(kSegmentWidth * f), kSegmentWidth,
            0xFFFFFFFFu, kFrameDepth);
    if (f >= 1.0f) {
        DrawPulse(device, [&](std::uint32_t colour) {
            DrawSpriteAt(HudTexture(), segmentBox, Source(entry), &colour, kFrameDepth, 0, 1);
        });
    }
}

// The long form: a stretched frame, the empty bar inside it, and the fill cut to the value over
// that.
void CHudGauge::DrawLong(std::int32_t slot) {
    constexpr std::int32_t kFrameEntry = 34;
    constexpr std::int32_t kBarEntry = 24;
    constexpr std::int32_t kFillEntry = 23;
    constexpr std::int32_t kBarWidth = 176;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const SFrame& frame = frames[slot];
    const S2DBox frameSource = Source(kFrameEntry);
    DrawThreeSliceNow({x, y, Scaled(208, scale), Scaled(32, scale)}, HudTexture(), frameSource,
                      Slices(frameSource, 16, 32, 16), nullptr, kFrameDepth, 0, 1);
    // As with kinds 5 and 6, a negative value shows the frame without its bar.
    if (frame.value < 0.0f) return;
    const S2DBox barBox = {x + 24, y + 2, Scaled(kBarWidth, scale), Scaled(16, scale)};
    const S2DBox barSource = Source(kBarEntry);
    DrawThreeSliceNow(barBox, HudTexture(), barSource, Slices(barSource, 32, 48, 32), nullptr, kFrameDepth, 0,
                      1);
    const float f = Fraction(frame);
    // The fraction is cut to whole units: 0.5 gives 88 of 176, and anything below 1/176 draws no
    // fill.
    DrawCut(barBox, Source(kFillEntry), static_cast<std::int32_t>(kBarWidth * f), kBarWidth, 0xFFFFFFFFu,
            kFrameDepth);
    if (f >= 1.0f) {
        DrawPulse(device, [&](std::uint32_t colour) {
            DrawSpriteAt(HudTexture(), barBox, Source(kFillEntry), &colour, kFrameDepth, 0, 1);
        });
    }
}
