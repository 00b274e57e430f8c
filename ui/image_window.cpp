#include "ui/image_window.h"

#include "ui/draw/sprite_drawing.h"
#include "ui/draw/texture_set.h"

namespace {

// UI atlas entries of styles 0 to 2: image and highlight image. The icon buttons' images come from the
// icon strips, which are not loaded yet: those styles draw nothing.
struct SButtonImages {
    std::int32_t image;
    std::int32_t highlight;
};
constexpr SButtonImages kButtonImages[] = {{98, 97}, {94, 93}, {96, 95}};
constexpr std::int32_t kAtlasStyles = 3;

std::uint32_t WhiteAtAlpha(float alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(static_cast<std::uint8_t>(alpha * 255.0f)) << 24;
}

S2DBox SourceBox(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.width, entry.height};
}

}  // namespace

std::int32_t CImageWindow::OnCreate() {
    state = 0;
    return 1;
}

SWindowRect CButtonWidget::GetImageRect() const {
    if (style < 0 || style >= kAtlasStyles) return {};
    const STextureSetEntry entry = GetUiAtlas().GetEntry(kButtonImages[style].image);
    return {0, 0, entry.width, entry.height};
}

void CButtonWidget::OnDraw(std::int32_t drawLayer) {
    if ((state & kStateHidden) != 0 || style < 0 || style >= kAtlasStyles) return;
    const CTextureSet& atlas = GetUiAtlas();
    SWindowRect rect = GetImageRect();
    OffsetToScreen(&rect.x, &rect.y);
    const S2DRect destination = {static_cast<float>(rect.x), static_cast<float>(rect.y),
                                 static_cast<float>(rect.x + rect.width), static_cast<float>(rect.y + rect.height)};
    const std::uint32_t colour = WhiteAtAlpha(scale);
    DrawSprite(atlas.texture, destination, SourceBox(atlas.GetEntry(kButtonImages[style].image)), &colour,
               drawLayer, 0, 1);
    if (selected != 1) return;
    const std::uint32_t highlight = WhiteAtAlpha(highlightAlpha);
    DrawSpriteInRect(atlas.texture, {rect.x, rect.y, rect.width, rect.height},
                     SourceBox(atlas.GetEntry(kButtonImages[style].highlight)), &highlight, drawLayer, 0, 1);
}

void CButtonWidget::DrawScaled(float factor, float alpha, std::int32_t drawLayer) const {
    if (selected != 1 || style < 0 || style >= kAtlasStyles) return;
    const CTextureSet& atlas = GetUiAtlas();
    SWindowRect rect = GetImageRect();
    OffsetToScreen(&rect.x, &rect.y);
    const float centreX = static_cast<float>(rect.x) + static_cast<float>(rect.width) * 0.5f;
    const float centreY = static_cast<float>(rect.y) + static_cast<float>(rect.height) * 0.5f;
    const float halfWidth = static_cast<float>(rect.width) * factor * 0.5f;
    const float halfHeight = static_cast<float>(rect.height) * factor * 0.5f;
    const std::uint32_t colour = WhiteAtAlpha(alpha);
    DrawSprite(atlas.texture, {centreX - halfWidth, centreY - halfHeight, centreX + halfWidth, centreY + halfHeight},
               SourceBox(atlas.GetEntry(kButtonImages[style].highlight)), &colour, drawLayer, 0, 1);
}
