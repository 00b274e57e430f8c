/*
 * Draws the image buttons, panels, cards and glows of menus and dialogs, choosing images by style,
 * selection and state bits. A card's motion is one running timer: StartMotion starts it and sets
 * flags, OnUpdate turns its end into new flags, and Motion derives slide, size and opacity from
 * the time left at each draw. The card's image is then laid out and handed to the plain panel
 * drawing. Glow sprites keep their own looping timer, which a card starts and stops as its
 * highlight comes and goes.
 */
#include "ui/image_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_set.h"
#include "draw2d/text/text_context.h"

namespace {

// UI atlas entries of styles 0 to 2: image and highlight image.
struct SButtonImages {
    std::int32_t image;
    std::int32_t highlight;
};
// Indexed by style: style 1 shows entry 94 with highlight 93. kAtlasStyles must match the number
// of pairs.
constexpr SButtonImages kButtonImages[] = {{98, 97}, {94, 93}, {96, 95}};
constexpr std::int32_t kAtlasStyles = 3;
// The icon buttons show first-family icons 53 and 54, highlighted by the same icon.
constexpr std::int32_t kFirstIconButtonIcon = 53;

S2DBox SourceBox(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.width, entry.height};
}

struct SButtonImage {
    // Null: nothing to draw (no image for the style, or its strip is not loaded).
    const zuno::CDX9TexContext* texture;
    S2DBox source;
};

SButtonImage ButtonImage(std::int32_t style, bool highlight) {
    if (style >= 0 && style < kAtlasStyles) {
        const CTextureSet& atlas = GetUiAtlas();
        const SButtonImages& images = kButtonImages[style];
        const STextureSetEntry entry = atlas.GetEntry(highlight ? images.highlight : images.image);
        return {atlas.texture, SourceBox(entry)};
    }
    if (style == CButtonWidget::kStyleIcon53 || style == CButtonWidget::kStyleIcon54) {
        // Style 4 gives 53 + 4 - 3 = icon 54.
        const std::int32_t icon = kFirstIconButtonIcon + style - CButtonWidget::kStyleIcon53;
        const CIconStripSet& strips = GetIconStripSet();
        return {strips.GetIconTextureA(icon), strips.GetIconRectA(icon)};
    }
    return {nullptr, {0, 0, 0, 0}};
}

// Alpha must lie in 0..1, as nothing clamps it before it is narrowed to 8 bits; 0.5 gives 127, so
// 0x7FFFFFFF.
std::uint32_t WhiteAtAlpha(float alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(static_cast<std::uint8_t>(alpha * 255.0f)) << 24;
}

S2DBox Box(const SWindowRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

constexpr float kTimeEpsilon = 1.1920929e-05f;
constexpr std::uint32_t kDimColour = 160u << 24;
// The slide of a card that is out of view.
constexpr float kCardSlide = -840.0f;
// Element 0 times a card's glow cycle; 1 to 4 its motions.
constexpr std::int32_t kGlowCycleElement = 0;
constexpr std::int32_t kOpenMotion = 1;
constexpr std::int32_t kCloseMotion = 2;
constexpr std::int32_t kSelectMotion = 3;
constexpr std::int32_t kUnselectMotion = 4;
// Indexed by element number, so the order must follow the five constants above.
constexpr float kMotionSeconds[5] = {4.0f, 0.26667f, 0.2f, 0.33333f, 0.33333f};
constexpr float kCardGlowCycleSeconds = 4.0f;
constexpr std::int32_t kCardBackEntry = 9;
constexpr std::int32_t kCardBackHighlightEntry = 10;
constexpr std::int32_t kGlowEntry = 11;

// Scales only the opacity: alpha 200 at factor 0.5 becomes 100. A factor above 1 stops at 255; it
// must not be negative.
std::uint32_t WithAlphaScaled(std::uint32_t colour, float factor) {
    const auto alpha = static_cast<std::uint32_t>(static_cast<float>(colour >> 24) * factor);
    return (colour & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
}

void LinkAdditiveState(std::int32_t layer) {
    C2DStateCommand* command = Reserve2DCommand<C2DStateCommand>();
    command->blendMode = 1;
    LinkToUiDrawLayer(command, layer);
}

}  // namespace

std::int32_t CImageWindow::OnCreate() {
    state = 0;
    return 1;
}

// Measured from the normal image even when the button is selected, so the highlight does not
// change the button's size.
SWindowRect CButtonWidget::GetImageRect() const {
    const S2DBox source = ButtonImage(style, false).source;
    return {0, 0, source.width, source.height};
}

void CButtonWidget::OnDraw(std::int32_t drawLayer) {
    if ((state & kStateHidden) != 0) return;
    const SButtonImage image = ButtonImage(style, false);
    if (image.texture == nullptr) return;
    SWindowRect rect = {0, 0, image.source.width, image.source.height};
    OffsetToScreen(&rect.x, &rect.y);
    const S2DRect destination = {static_cast<float>(rect.x), static_cast<float>(rect.y),
                                 static_cast<float>(rect.x + rect.width), static_cast<float>(rect.y + rect.height)};
    const std::uint32_t colour = WhiteAtAlpha(scale);
    DrawSprite(image.texture, destination, image.source, &colour, drawLayer, 0, 1);
    if (selected != 1) return;
    const SButtonImage highlight = ButtonImage(style, true);
    const std::uint32_t highlightColour = WhiteAtAlpha(highlightAlpha);
    // The highlight is fitted into the normal image's rectangle, passed here as position and size
    // rather than as corners.
    DrawSpriteInRect(highlight.texture, {rect.x, rect.y, rect.width, rect.height}, highlight.source,
                     &highlightColour, drawLayer, 0, 1);
}

void CButtonWidget::DrawScaled(float factor, float alpha, std::int32_t drawLayer) const {
    if (selected != 1) return;
    const SButtonImage highlight = ButtonImage(style, true);
    if (highlight.texture == nullptr) return;
    SWindowRect rect = GetImageRect();
    OffsetToScreen(&rect.x, &rect.y);
    // Scaling keeps the centre: an image 100 wide at x 200 with factor 1.2 has centre 250 and half
    // width 60, so it spans 190 to 310.
    const float centreX = static_cast<float>(rect.x) + static_cast<float>(rect.width) * 0.5f;
    const float centreY = static_cast<float>(rect.y) + static_cast<float>(rect.height) * 0.5f;
    const float halfWidth = static_cast<float>(rect.width) * factor * 0.5f;
    const float halfHeight = static_cast<float>(rect.height) * factor * 0.5f;
    const std::uint32_t colour = WhiteAtAlpha(alpha);
    DrawSprite(highlight.texture,
               {centreX - halfWidth, centreY - halfHeight, centreX + halfWidth, centreY + halfHeight},
               highlight.source, &colour, drawLayer, 0, 1);
}

void InitImagePart(SImagePart* part) {
    *part = SImagePart{};
    for (std::uint32_t& colour : part->colours) colour = 0xFFFFFFFFu;
}

CImagePanel::CImagePanel() {
    // SImagePart has no member initialisers, so without this the texture pointers would be
    // indeterminate.
    for (SImagePart& part : parts) InitImagePart(&part);
    for (SImageLabel& label : labels) InitTextDrawParams(&label.params);
}

bool CImagePanel::IsHighlighted() const {
    if ((flags & (kFlagOpening | kFlagClosing)) != 0) return false;
    // Element 3 exists only on windows with enough elements, hence the count test before asking
    // for it.
    if (ElementCount() == 5 && IsElementRunning(kSelectMotion)) return true;
    return selected == 1 && (state & kStateNoHighlight) == 0;
}

void CImagePanel::OnDraw(std::int32_t drawLayer) {
    if ((state & kStateHidden) != 0) return;
    // Unlike IsHighlighted, this looks at the lock and not at the opening and closing flags. A
    // locked card therefore keeps its normal images while it slides in, until the end of the
    // motion clears the lock.
    const int variant = selected == 1 && (state & kStateNoHighlight) == 0 && (flags & kFlagLocked) == 0 ? 1 : 0;
    for (const SImagePart& part : parts) {
        const zuno::CDX9TexContext* texture = part.textures[variant];
        if (texture == nullptr) continue;
        SWindowRect destination = part.destinations[variant];
        OffsetToScreen(&destination.x, &destination.y);
        const SWindowRect& source = part.sources[variant];
        const std::uint16_t* widths = part.sliceWidths[variant];
        const std::uint16_t* heights = part.sliceHeights[variant];
        const std::int32_t index = part.textureIndices[variant];
        const std::uint32_t colour = WithAlphaScaled(part.colours[variant], scale);
        // Takes only the colour, so the dim pass below repeats the same geometry.
        const auto draw = [&](std::uint32_t drawColour) {
            switch (part.sliceModes[variant]) {
                case SImagePart::kSliceThree: {
                    const SThreeSlice slice = {
                        {{widths[0], source.height}, {widths[1], source.height}, {widths[2], source.height}}};
                    DrawThreeSlice(texture, Box(destination), Box(source), slice, &drawColour, drawLayer, index);
                    break;
                }
                case SImagePart::kSliceNine: {
                    SNineSlice slice{};
                    for (int r = 0; r < 3; ++r) {
                        for (int c = 0; c < 3; ++c) {
                            // Cells run row by row: r 1 and c 2 fill entry 5 with widths[2] and
                            // heights[1].
                            slice.sizes[r * 3 + c][0] = widths[c];
                            slice.sizes[r * 3 + c][1] = heights[r];
                        }
                    }
                    DrawNineSlice(texture, Box(destination), source.x, source.y, slice, &drawColour, drawLayer,
                                  index);
                    break;
                }
                default:
                    DrawSprite(texture,
                               {static_cast<float>(destination.x), static_cast<float>(destination.y),
                                static_cast<float>(destination.x + destination.width),
                                static_cast<float>(destination.y + destination.height)},
                               Box(source), &drawColour, drawLayer, index, 1);
                    break;
            }
        };
        draw(colour);
        if ((state & kStateDim) != 0) draw(kDimColour);
    }
    // Drawn once after both parts, so the dim pass does not repeat it; its position follows the
    // window, not a card's slide.
    const SImageLabel& label = labels[variant];
    if (label.text != nullptr) DrawText(GetScreenX() + label.x, GetScreenY() + label.y, label.text, &label.params);
}

// Until Setup gives a real length the cycle is the largest float, so a timer started with it
// hardly advances. The other two layers stay off until the owner enables them.
CGlowSprite::CGlowSprite() : cycle(3.4028235e38f) {
    layers[0].enabled = 1;
}

void CGlowSprite::Setup(std::int32_t kind) {
    if (kind != 0 && kind != 1) return;
    const CTextureSet& atlas = GetUiAtlas();
    texture = atlas.texture;
    const STextureSetEntry entry = atlas.GetEntry(kGlowEntry);
    for (SLayer& glowLayer : layers) glowLayer.source = {entry.x, entry.y, entry.width, entry.height};
    cycle = 3.0f;
    layers[0].rotations = kind == 0 ? 1 : 0;
    // With a count of 0, CycleValue returns the start value, so the opacity does not move.
    layers[2].alphaCycles = 0;
    layers[2].alphaStart = 160;
    layers[2].alphaEnd = 160;
}

std::int32_t CGlowSprite::OnCreate() {
    // An enabled sprite under an enabled owner chain keeps its timer, so its phase is not reset.
    if ((flags & kFlagEnabled) == 0 || IsUiNodeChainEnabled(owner) == 0) {
        flags |= kFlagEnabled;
        StartElement(0, cycle);
    }
    return 1;
}

std::int32_t CGlowSprite::OnUpdate(float /*step*/) {
    // A timer runs once per start, so restarting it here makes the cycle loop; clearing
    // kFlagEnabled ends the loop.
    if ((flags & kFlagEnabled) != 0 && !IsElementRunning(0)) StartElement(0, cycle);
    return 0;
}

// Finds the fraction f inside the current repeat, then blends from start to end by it. Count 2 at
// progress 0.625 gives f = 0.25; the triangle flag makes that 0.5, so from 0 to 200 the result is
// 100. A count of 0 gives start in both shapes.
std::int32_t CGlowSprite::CycleValue(float progress, std::int32_t triangle, std::uint32_t count,
                                     std::int32_t start, std::int32_t end) {
    const float n = static_cast<float>(count);
    float f = n < kTimeEpsilon ? 0.0f : std::fmod(progress, 1.0f / n) * n;
    if (triangle != 0) f = 1.0f - std::fabs((0.5f - f) * 2.0f);
    return static_cast<std::int32_t>((1.0f - f) * static_cast<float>(start) + static_cast<float>(end) * f);
}

// Turns the timer's remaining time into progress c, from which angle, size and opacity each take
// their own number of repeats. The sprite goes to the stored layer number, so OnDraw must set that
// first.
void CGlowSprite::DrawLayer(std::int32_t k) {
    const SLayer& glow = layers[k];
    if (glow.enabled == 0) return;
    // A 3-second cycle with 0.75 seconds left gives 0.75; without timers the glow rests at its
    // starting pose.
    const float c = timers != nullptr && cycle > kTimeEpsilon ? (cycle - timers[0].remaining) / cycle : 0.0f;
    const float turns = static_cast<float>(glow.rotations);
    const float angle = turns < kTimeEpsilon ? 0.0f : std::fmod(c, 1.0f / turns) * turns * 2.0f * std::numbers::pi_v<float>;
    const float scaleCycles = static_cast<float>(glow.scaleCycles);
    float f = scaleCycles < kTimeEpsilon ? 0.0f : std::fmod(c, 1.0f / scaleCycles) * scaleCycles;
    if (glow.scaleTriangle != 0) f = 1.0f - std::fabs((0.5f - f) * 2.0f);
    const float factor = (1.0f - f) * glow.smallest + f * glow.largest;
    const std::int32_t alpha = CycleValue(c, glow.alphaTriangle, glow.alphaCycles, glow.alphaStart, glow.alphaEnd);
    const float width = static_cast<float>(glow.source.width);
    const float height = static_cast<float>(glow.source.height);
    const float centreX = static_cast<float>(GetScreenX()) + width * 0.5f;
    const float centreY = static_cast<float>(GetScreenY()) + height * 0.5f;
    const std::uint32_t colour = (glow.colour & 0x00FFFFFFu) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
    // The source goes in as corners here, not as position and size as for DrawSprite.
    DrawSpriteRotatedAbout(texture,
                           {centreX - width * factor * 0.5f, centreY - height * factor * 0.5f,
                            centreX + width * factor * 0.5f, centreY + height * factor * 0.5f},
                           angle,
                           {glow.source.x, glow.source.y, glow.source.x + glow.source.width,
                            glow.source.y + glow.source.height},
                           centreX, centreY, &colour, layer, 0);
}

void CGlowSprite::OnDraw(std::int32_t drawLayer) {
    layer = static_cast<std::uint8_t>(drawLayer);
    DrawLayer(0);
    LinkAdditiveState(drawLayer);
    DrawLayer(1);
    LinkAdditiveState(drawLayer);
    DrawLayer(2);
}

std::int32_t CCardPanel::OnCreate() {
    state = 0;
    for (std::int32_t kind = 0; kind < 2; ++kind) {
        // Setup must come before Create, because the glow's OnCreate starts its timer with the
        // cycle length set there.
        glows[kind].Setup(kind);
        glows[kind].Create();
    }
    return 1;
}

void CCardPanel::OnDestroy() {
    for (CGlowSprite& glow : glows) glow.Destroy();
}

// Runs from 0 at the start to 1 at the end: a close motion of 0.2 s with 0.05 s left gives 0.75.
// Elements the window does not have, as on the one-element card, give 0.
float CCardPanel::Progress(std::int32_t element) const {
    if (timers == nullptr || element >= ElementCount()) return 0.0f;
    const float duration = kMotionSeconds[element];
    return std::clamp((duration - timers[element].remaining) / duration, 0.0f, 1.0f);
}

// Gives offset, size factor and opacity from whichever motion runs. The open motion travels from
// -840 to 0 and the close motion back; with 0.75 of the close done the slide is -630.
CCardPanel::SMotion CCardPanel::Motion() const {
    if (IsElementRunning(kOpenMotion)) return {(1.0f - Progress(kOpenMotion)) * kCardSlide, 1.0f, 255};
    if (IsElementRunning(kCloseMotion)) return {Progress(kCloseMotion) * kCardSlide, 1.0f, 255};
    if (IsElementRunning(kSelectMotion)) {
        // The pulse runs from 0.13333 s to 0.26667 s of the 0.33333-s motion.
        const float elapsed = kMotionSeconds[kSelectMotion] - timers[kSelectMotion].remaining;
        // At 0.2 s elapsed q is about 0.5, so the card is at 1.1 times its size and alpha 127.
        const float q = std::clamp((elapsed - 0.13333f) / 0.13334f, 0.0f, 1.0f);
        return {0.0f, 1.0f + 0.2f * q, static_cast<std::int32_t>((1.0f - q) * 255.0f)};
    }
    if (IsElementRunning(kUnselectMotion)) {
        const float elapsed = kMotionSeconds[kUnselectMotion] - timers[kUnselectMotion].remaining;
        // The slide is done after 0.16667 s, half the motion; the card then waits out of view.
        return {kCardSlide * std::clamp(elapsed / 0.16667f, 0.0f, 1.0f), 1.0f, 255};
    }
    // At rest the lock decides: a card that has closed stays out of view instead of jumping back.
    return {(flags & kFlagLocked) != 0 ? kCardSlide : 0.0f, 1.0f, 255};
}

// Clears every timer first, so a new motion replaces the old one; the glow cycle of element 0 is
// cleared too, and UpdateGlow starts it again. Flags are cleared before others are set, so a bit
// in both ends up set.
void CCardPanel::StartMotion(std::uint32_t setFlags, std::uint32_t clearFlags, std::int32_t element,
                             float seconds) {
    flags |= kFlagIdle;
    for (std::int32_t i = 0; timers != nullptr && i < ElementCount(); ++i) timers[i] = {};
    flags &= ~kFlagIdle;
    flags = (flags & ~clearFlags) | setFlags;
    StartElement(element, seconds);
}

void CCardPanel::OpenCards() {
    // The lock is not cleared here; OnUpdate does that once the card has arrived.
    StartMotion(kFlagOpening, kFlagClosing, kOpenMotion, kMotionSeconds[kOpenMotion]);
}

void CCardPanel::CloseCards() {
    StartMotion(kFlagClosing | kFlagLocked, kFlagOpening, kCloseMotion, kMotionSeconds[kCloseMotion]);
}

void CCardPanel::ShowSelected() {
    StartMotion(kFlagClosing | kFlagLocked, kFlagOpening, kSelectMotion, kMotionSeconds[kSelectMotion]);
}

void CCardPanel::ShowUnselected() {
    StartMotion(kFlagClosing | kFlagLocked, kFlagOpening, kUnselectMotion, kMotionSeconds[kUnselectMotion]);
}

void CCardPanel::UpdateGlow(bool highlighted) {
    CGlowSprite& glow = glows[0];
    if (!highlighted) {
        glow.StartElement(0, kStopCycleSeconds);
        // Keeps the glow's own OnUpdate from restarting its timer.
        glow.flags &= ~kFlagEnabled;
        StartElement(kGlowCycleElement, kStopCycleSeconds);
        return;
    }
    if ((glow.flags & kFlagEnabled) == 0 || IsUiNodeChainEnabled(glow.owner) == 0) {
        glow.flags |= kFlagEnabled;
        glow.StartElement(0, glow.cycle);
    }
    if (!IsElementRunning(kGlowCycleElement)) StartElement(kGlowCycleElement, kCardGlowCycleSeconds);
}

std::int32_t CCardPanel::OnUpdate(float step) {
    // The end of an open motion also lifts the lock; the other three drop only the closing flag,
    // so the card stays locked.
    if (IsElementFinished(kOpenMotion)) {
        flags = (flags & ~(kFlagOpening | kFlagLocked)) | kFlagIdle;
    } else if (IsElementFinished(kCloseMotion) || IsElementFinished(kSelectMotion) ||
               IsElementFinished(kUnselectMotion)) {
        flags = (flags & ~kFlagClosing) | kFlagIdle;
    }
    for (CGlowSprite& glow : glows) glow.Update(step);
    // Comes after the flag changes, so a card that has just opened can glow in the same update.
    UpdateGlow(IsHighlighted());
    return 0;
}

void CCardPanel::DrawBack(std::int32_t drawLayer) {
    const bool highlighted = IsHighlighted();
    const STextureSetEntry entry = GetUiAtlas().GetEntry(highlighted ? kCardBackHighlightEntry : kCardBackEntry);
    const SMotion motion = Motion();
    const float width = static_cast<float>(entry.width);
    const float height = static_cast<float>(entry.height);
    // Half the growth is taken off the position to keep the centre in place: width 200 at scale
    // 1.1 moves 10 left. A highlighted card sits 16 further right, as does its image in
    // LayoutImage.
    const float x = static_cast<float>(GetScreenX() + (highlighted ? 16 : 0)) + motion.slide -
                    std::trunc(width * (motion.scale - 1.0f) / 2.0f);
    const float y = static_cast<float>(GetScreenY() + 12) - std::trunc(height * (motion.scale - 1.0f) / 2.0f);
    const S2DRect rect = {x, y, x + width * motion.scale, y + height * motion.scale};
    const std::uint32_t colour = WhiteAtAlpha(static_cast<float>(motion.alpha) / 255.0f);
    DrawSprite(GetUiAtlas().texture, rect, SourceBox(entry), &colour, drawLayer, 0, 1);
    if ((state & kStateDim) != 0) DrawSprite(GetUiAtlas().texture, rect, SourceBox(entry), &kDimColour, drawLayer, 0, 1);
}

void CCardPanel::DrawGlow(std::int32_t drawLayer) {
    if (IsElementRunning(kSelectMotion) || !IsHighlighted()) return;
    CGlowSprite& glow = glows[0];
    glow.x = static_cast<std::int32_t>(Motion().slide) + GetScreenX() + 4;
    glow.y = GetScreenY();
    // Just one of the two upper copies is on: the second normally, the third when the card is
    // dimmed.
    glow.layers[1].enabled = (state & kStateDim) == 0 ? 1 : 0;
    glow.layers[2].enabled = (state & kStateDim) != 0 ? 1 : 0;
    glow.Draw(drawLayer);
}

// Rewrites the placement and colours of part 0 before each draw, so values a caller puts there do
// not last; part 1 keeps its own. The normal variant's source gives the size for all three
// variants.
void CCardPanel::LayoutImage() {
    const SMotion motion = Motion();
    SImagePart& part = parts[0];
    const float width = static_cast<float>(part.sources[0].width);
    const float height = static_cast<float>(part.sources[0].height);
    const bool highlighted = IsHighlighted();
    const SWindowRect destination = {
        48 + (highlighted ? 16 : 0) + static_cast<std::int32_t>(motion.slide) +
            static_cast<std::int32_t>((motion.scale - 1.0f) * width * -0.5f),
        -static_cast<std::int32_t>((motion.scale - 1.0f) * height * 0.5f),
        static_cast<std::int32_t>(width * motion.scale), static_cast<std::int32_t>(height * motion.scale)};
    const std::uint32_t colour = motion.alpha == 255 ? 0xFFFFFFFFu : WhiteAtAlpha(static_cast<float>(motion.alpha) / 255.0f);
    for (int variant = 0; variant < 3; ++variant) {
        part.destinations[variant] = destination;
        part.colours[variant] = colour;
    }
}

void CCardPanel::OnDraw(std::int32_t drawLayer) {
    if ((state & kStateHidden) != 0) return;
    DrawBack(drawLayer);
    DrawGlow(drawLayer);
    // Must run before the panel drawing, which reads the destinations and colours written here.
    LayoutImage();
    CImagePanel::OnDraw(drawLayer);
}

// Leaves out the base card's motion handling, since elements 1 to 4 do not exist here, and takes
// the highlight from selection and state alone.
std::int32_t CLiteCardPanel::OnUpdate(float step) {
    for (CGlowSprite& glow : glows) glow.Update(step);
    UpdateGlow(selected == 1 && (state & kStateNoHighlight) == 0);
    return 0;
}

void CLiteCardPanel::OnDraw(std::int32_t drawLayer) {
    if ((state & kStateHidden) != 0) return;
    // Calls the panel's drawing directly, so LayoutImage does not run and the part's own
    // destinations stay in force.
    CImagePanel::OnDraw(drawLayer);
}
