/*
 * Fills an archive map with placeholder UI assets: plain single-colour textures, a colour table, a
 * size table and the layouts that cut textures into cells. AddSampleUi is the entry point; it
 * takes finished file bytes from the builder functions and stores them under file ids. Shared
 * assets are stored once, then a loop over the languages stores panel art, portraits and texture
 * sets at ids offset by language. Nothing is kept between calls, so all output lands in the map
 * passed in.
 */
#include "tools/content/sample_ui.h"

#include "tools/content/size_table_writer.h"
#include "tools/content/texture_writer.h"
#include "tools/content/ui_color_table_writer.h"
#include "draw2d/size_table_format.h"
#include "draw2d/texture_set_format.h"
#include "ui/fx/panel_art_format.h"
#include "draw2d/text/font_format.h"
#include "ui/widgets/backdrop_format.h"
#include "ui/widgets/loading_indicator_format.h"
#include "ui/widgets/portrait_plate_format.h"
#include "ui/widgets/title_bar_format.h"
#include "draw2d/text/ui_color_table_format.h"

namespace content {

namespace {

// Texture sizes are given as powers of two, so 9 means 512 pixels. Sixteen cells of 32 pixels fill
// that width exactly; changing one of these three values alone can push cells past the right edge
// or leave a gap.
constexpr std::uint32_t kLog2Size = 9;
constexpr int kCellWidth = 32;
constexpr int kCellsPerRow = 16;
constexpr int kLanguageCount = 5;
constexpr std::uint32_t kLog2BackdropSize = 6;
constexpr std::uint32_t kLog2FrameImageSize = 6;
constexpr std::uint32_t kLog2CanvasSize = 8;
constexpr std::uint32_t kLog2PanelArtSize = 8;

STextureImage WhiteImage(std::uint32_t log2Width, std::uint32_t log2Height) {
    return SolidBlockImage(log2Width, log2Height, 0xFFFF);
}

}  // namespace

std::vector<std::uint8_t> BuildSampleUiTexture() {
    return WriteTextureFile("0600", {WhiteImage(kLog2Size, kLog2Size)});
}

std::vector<std::uint8_t> BuildSampleTitleBarSheet() {
    // Each part is drawn from its texture's origin: the 1200 x 128 band, the 80 x 112 wing, the 176 x 112
    // emblem with its overlay and four flash frames, and the 64 x 64 glow.
    std::vector<STextureImage> images(kTitleBarSheetTextureCount, WhiteImage(8, 7));
    // 1200 pixels need the next power of two, 2048, hence 11. The default of 256 x 128 already
    // covers the 176 x 112 emblem parts, so only the band, wing and glow are replaced.
    images[kTitleBarBandTexture] = WhiteImage(11, 7);
    images[kTitleBarWingTexture] = WhiteImage(7, 7);
    images[kTitleBarGlowTexture] = WhiteImage(6, 6);
    return WriteTextureFile("0600", images);
}

std::vector<std::uint8_t> BuildSampleBackdropTexture() {
    // Dark blue-grey.
    return WriteTextureFile("0600", {SolidBlockImage(kLog2BackdropSize, kLog2BackdropSize, 0x2108)});
}

std::vector<std::uint8_t> BuildSamplePortrait() {
    return WriteTextureFile("0600", {WhiteImage(5, 5), WhiteImage(5, 5)});
}

// Entry i goes to column i % 16 and row i / 16, wrapped at the last full row. With cellHeight 28
// there are 18 rows: entry 20 lands at (128, 28), and entry 300 wraps to row 0 at (384, 0).
// cellHeight must be between 1 and 512, as 0 or a larger value leads to a division by zero. A
// count of 0 gives an empty list.
std::vector<STextureSetLayoutEntry> SampleLayoutEntries(int count, int cellHeight) {
    std::vector<STextureSetLayoutEntry> entries;
    // Past the texture's last row the cells start again from the top: every entry lies inside it.
    const int rows = (1 << kLog2Size) / cellHeight;
    for (int i = 0; i < count; ++i) {
        entries.push_back({(i % kCellsPerRow) * kCellWidth, (i / kCellsPerRow) % rows * cellHeight,
                           kCellWidth, cellHeight, 0});
    }
    return entries;
}

void AddSampleUi(ArchiveContent& archives) {
    // The font file and the texture sets share one 512 x 512 texture, so the atlas size has to
    // match it.
    static_assert(kFontAtlasSize == 1u << kLog2Size);
    const std::vector<std::uint8_t> texture = BuildSampleUiTexture();
    archives[kFontFileId] = {texture, true};
    archives[kUiColorTableFileId] = {WriteUiColorTable(SampleUiColors())};
    archives[kUiBackdropFileId] = {BuildSampleBackdropTexture(), true};
    archives[kTitleBarSheetFileId] = {BuildSampleTitleBarSheet(), true};
    archives[kLoadingBackgroundFileId] = {BuildSampleBackdropTexture()};
    archives[kLoadingBackgroundAltFileId] = {BuildSampleBackdropTexture()};
    const STextureImage frameImage = WhiteImage(kLog2FrameImageSize, kLog2FrameImageSize);
    archives[kCanvasFrameTextureFileId] = {
        WriteTextureFile("0600", std::vector<STextureImage>(kCanvasFrameImageCount, frameImage)), true};
    // Side tail, top tail and border strip, in design pixels.
    archives[kCanvasSizeTableFileId] = {WriteSizeTable({{48, 40}, {40, 48}, {8, 64}})};
    archives[kCanvasTextureFileId] = {
        WriteTextureFile("0600", {WhiteImage(kLog2CanvasSize, kLog2CanvasSize)}), true};
    struct SSet {
        std::uint32_t base;
        int entries;
        int cellHeight;
        bool wide;
    };
    const SSet sets[] = {{kUiAtlasTextureBase, kSampleAtlasEntries, 28, true},
                         {kUiSetBTextureBase, kSampleSetEntries, 64, false},
                         {kUiSetCTextureBase, kSampleSetEntries, 64, false},
                         // The battle result's sprites: frames, plates and icons.
                         {kResultSetTextureBase, 32, 64, false}};
    const std::vector<std::uint8_t> portrait = BuildSamplePortrait();
    // The panel transition's art: a background quarter, a wing and the centre bar.
    const std::vector<std::uint8_t> panelArt =
        WriteTextureFile("0600", {WhiteImage(kLog2PanelArtSize, kLog2PanelArtSize)});
    // Each entry is x, y, width, height. The three rectangles are stacked without overlap and end
    // at y 90, 144 and 184, inside the 256 x 256 panel art.
    const std::vector<std::uint8_t> panelArtLayout =
        BuildTextureSetLayout({{0, 0, 160, 90, 0}, {0, 96, 148, 48, 0}, {0, 160, 236, 24, 0}}, false);
    for (int language = 0; language < kLanguageCount; ++language) {
        // A texture takes the id and its layout the id right after it, here and for the sets
        // below, so neighbouring ids must stay free.
        const std::uint32_t panelArtId =
            kPanelArtTextureBase + kPanelArtLanguageStep * static_cast<std::uint32_t>(language);
        archives[panelArtId] = {panelArt, true};
        archives[panelArtId + 1] = {panelArtLayout};
        // Portrait ids are grouped by language: row 3 of language 2 is the base plus two full row
        // counts plus 3.
        for (std::uint32_t row = 0; row < kPortraitRowCount; ++row)
            archives[kPortraitFileBase + row + kPortraitRowCount * static_cast<std::uint32_t>(language)] = {
                portrait};
        for (const SSet& set : sets) {
            const std::uint32_t id =
                set.base + kTextureSetLanguageStep * static_cast<std::uint32_t>(language);
            archives[id] = {texture, true};
            archives[id + 1] = {
                BuildTextureSetLayout(SampleLayoutEntries(set.entries, set.cellHeight), set.wide)};
        }
    }
}

}  // namespace content
