/*
 * Draws pieces of the battle HUD: the rotating status icon and its text, the corner name box,
 * framed icons, timers, number panels and the pop-in badge. Callers give place, value and opacity,
 * and the functions pass sprites and text on to the 2D drawing code. The timers share one split
 * into minutes, seconds and hundredths, and several number displays share a choice of digit
 * sprites that falls back while the frame set is not loaded. The status indicator is the one
 * object created here and kept between calls; it lives in a BattleManagerTable slot from its first
 * request until it is released.
 */
#include "ui/battle/hud_draw_routines.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "math/math_constants.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/player_name.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_manager.h"
#include "game/sound/se_manager.h"
#include "online/online_flags.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/text_style.h"
#include "ui/resources/character_icon_table.h"
#include "ui/result_frame.h"
#include "ui/resources/ui_resource_set.h"
#include "draw2d/text/text_context.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"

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
// Indexed directly by textNumber. Entry 0 only fills its place, since numbers below 1 draw
// nothing; number 3 picks system text 205.
constexpr SStatusText kStatusTexts[6] = {{0, 0}, {0, 33}, {0, 55}, {1, 205}, {1, 206}, {1, 273}};
constexpr int kOnlineMessageKind = 4;
constexpr int kOnlineMessageSection = 5;

S2DBox EntryBox(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.width, entry.height};
}

// The layer of the HUD's queued sprites.
constexpr std::int32_t kHudLayer = 5;
constexpr std::int32_t kMostNumberDigits = 9;
constexpr std::int32_t kSeparatorEntry = 8;
constexpr std::int32_t kSignEntry = 9;
constexpr std::int32_t kBannerSeparatorEntry = 57;
constexpr std::int32_t kNumberBarWidth = 352;
constexpr std::int32_t kBannerBarWidth = 384;
constexpr std::uint32_t kMinuteMark = 304;
constexpr std::uint32_t kSecondMark = 305;
constexpr std::uint32_t kSecondsUnit = 303;
// The battle menu draws the corner box further left.
constexpr std::int32_t kBattleMenuState = 36;

// Clamping comes before the shift, as a negative alpha would otherwise wrap into a large one. An
// alpha of 128 gives 0x80FFFFFF.
std::uint32_t White(std::int32_t alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// Null until the frame set exists and has loaded, so a caller has to test the result and either
// fall back or leave its sprite out.
const CTextureSet* NumberSprites() {
    return UiFrameSet != nullptr && UiFrameSet->loaded != 0 ? UiFrameSet : nullptr;
}

// Rests on the same test as NumberSprites, so the digits fall back exactly when the sprites beside
// them do.
std::int32_t NumberSheet() {
    return NumberSprites() != nullptr ? kNumberSpriteDigitFamily : kFallbackDigitFamily;
}

const zuno::S_TEXTURE_RECORD* TextureZero(const zuno::CDX9TexContext* file) {
    return file != nullptr && file->GetRecordCount() != 0 ? file->GetRecord(0) : nullptr;
}

// The whole of a texture's first image stretched to the width, at its own height.
void DrawUnderlineBar(const zuno::CDX9TexContext* file, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t alpha) {
    // A missing file or one without records draws no bar, and the caller is not told.
    const zuno::S_TEXTURE_RECORD* record = TextureZero(file);
    if (record == nullptr) return;
    const std::uint32_t colour = White(alpha);
    DrawSpriteInRect(file, {x, y, width, record->height}, {0, 0, record->width, record->height}, &colour,
                     kHudLayer, 0, 1);
}

void DrawNumberSprites(std::int32_t number, std::int32_t x, std::int32_t y, std::int32_t alpha,
                       const std::uint32_t* colour) {
    // A negative number shows as 0 and a larger one as 999999999, which keeps within nine digits.
    // The count passed on is the number's own: one for 0, four for 1234.
    const std::int32_t shown = std::clamp(number, 0, 999999999);
    DrawFamilyIcon(shown, std::min(CountDecimalDigits(static_cast<std::uint64_t>(shown)), kMostNumberDigits),
                   x, y, alpha, NumberSheet(), colour, 1.0f, kHudLayer);
}

void DrawSetEntry(const CTextureSet& set, std::int32_t entry, const S2DBox& box, std::int32_t alpha) {
    const std::uint32_t colour = White(alpha);
    DrawSpriteInRect(set.texture, box, EntryBox(set.GetEntry(entry)), &colour, kHudLayer, 0, 1);
}

// The mask names the four properties set here. The layer keeps its default, and DrawTwoDigits
// passes that default on.
CTextDrawParams TimerText(std::int32_t colour, std::int32_t width, std::int32_t height) {
    CTextDrawParams params;
    params.colorIndex = colour;
    params.alpha = 255;
    params.glyphWidth = width;
    params.glyphHeight = height;
    params.applyMask = CTextStyle::kApplyColorIndex | CTextStyle::kApplyAlpha | CTextStyle::kApplyGlyphWidth |
                       CTextStyle::kApplyGlyphHeight;
    return params;
}

void DrawTwoDigits(std::int32_t x, std::int32_t y, std::int32_t n, bool zeroFill,
                   const CTextDrawParams& params) {
    DrawTwoDigitNumber(x, y, n, 0, zeroFill ? 1 : 0, &params, params.layer);
}

}  // namespace

// Creates the indicator on first use and leaves it in the table slot, which holds it until
// ReleaseStatusIndicator. A failed allocation returns null with the slot still empty, so the next
// call tries again.
StatusIndicator* GetStatusIndicator() {
    auto* indicator = static_cast<StatusIndicator*>(BattleManagerTable[kStatusIndicatorSlot]);
    if (indicator != nullptr) return indicator;
    indicator = NewUiObject<StatusIndicator>();
    if (indicator == nullptr) return nullptr;
    BattleManagerTable[kStatusIndicatorSlot] = indicator;
    return indicator;
}

void ReleaseStatusIndicator() {
    auto* indicator = static_cast<StatusIndicator*>(BattleManagerTable[kStatusIndicatorSlot]);
    if (indicator == nullptr) return;
    DeleteUiObject(indicator);
    // Emptied so that no caller gets the deleted object and the next GetStatusIndicator makes a
    // new one.
    BattleManagerTable[kStatusIndicatorSlot] = nullptr;
}

// The indicator is read without a test, while GetStatusIndicator can return null, so its result
// has to be checked before it is passed here. The plate needs busy to be set; the icon is drawn
// either way.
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
    // At a count of 200 the angle is about 4.65, which is above pi and becomes about -1.63, the
    // same direction. The second test matters only for a negative counter, since fmod keeps the
    // sign of its first argument.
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
    // Only the system texts are measured to find a size; the online messages skip the search.
    if (entry.list == 1) {
        CTextContext* context = GetThreadTextContext();
        CTextStyle size;
        size.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
        // Tries sizes from 24 downwards and stops at the first that measures under 360. If 24
        // gives 380, 23 gives 364 and 22 gives 348, the result is 22. The last step accepts its
        // size whatever the width, so the loop ends with a size that was measured.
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
    constexpr std::int32_t kPanelStyle = 5;
    constexpr std::int32_t kNameY = 62;
    constexpr std::int32_t kNameInset = 16;
    const CProgressRecord* record = GetProgressRecord();
    // The box needs a progress record whose offline flag is clear; in any other case neither panel
    // nor name is drawn.
    if (record == nullptr || (record->OnlineFlags() & SOnlineFlags::kOffline) != 0) return;
    // The name follows the panel, 16 further right: at 492 in the battle menu and at 898
    // elsewhere.
    const std::int32_t x = GetSceneStateManager().currentId == kBattleMenuState ? 476 : 882;
    DrawPanelStrip(x, kPanelStyle, LayerToDepth(kLayer));
    // Names are shown as they stand: no markup is read in them.
    DrawTextBlock(GetThreadTextContext(), static_cast<float>(x + kNameInset), static_cast<float>(kNameY),
                  GetProgressPlayerName(), LayerToDepth(kLayer), kLayer, nullptr);
}

// Zero counts as one digit, because counting starts at 1 and the loop divides only from 10 up.
// 1234 goes to 123, 12 and 1, which makes four.
std::int32_t CountDecimalDigits(std::uint64_t value) {
    std::int32_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Both flags count: a second player in a network battle is not local split screen. Without a
// progress record the answer is no.
bool IsLocalSplitScreen() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t flags = record->battle.progressFlags;
    return (flags & kProgressFlagSecondPlayer) != 0 && (flags & kProgressFlagNetwork) == 0;
}

// Fractions are cut off and not rounded, so 75.5 seconds gives 1, 15 and 50. Minutes do not wrap
// into hours: 3600 seconds gives 60. The seconds times 100 have to fit a 32-bit integer.
STimerDigits SplitTimerTime(float seconds) {
    const auto whole = static_cast<std::int32_t>(seconds);
    return {whole / 60, whole % 60, static_cast<std::int32_t>(seconds * 100.0f) % 100};
}

namespace {

constexpr std::int32_t kCharacterIconSet = 14;
constexpr S2DBox kCharacterIconSource = {0, 0, 64, 64};
constexpr S2DBox kItemPictureSource = {0, 0, 128, 128};
constexpr std::int32_t kItemIconSize = 48;
// The HUD set's frames of frame types 0 to 2; the item icon frames any other type with the last.
constexpr std::int32_t kFrameEntries[] = {109, 110, 111};
constexpr std::int32_t kOtherFrameEntry = 112;

// Guards the index into kFrameEntries. For a type that fails, DrawIconFramed draws no frame while
// DrawItemIcon takes entry 112.
bool HasFrameEntry(std::int32_t frameType) {
    return frameType >= 0 && frameType < static_cast<std::int32_t>(std::size(kFrameEntries));
}

}  // namespace

void DrawIconFramed(std::int32_t icon, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::int32_t frameType, std::int32_t layer, float depth,
                    std::int32_t alpha, std::int32_t design) {
    const S2DBox box = {x, y, width, height};
    const std::uint32_t colour = White(alpha);
    // Picture and frame both go through this helper, so they share the box, the tint and the
    // choice of order. A depth of 0 or more is used as it is; a negative one means that the layer
    // counts instead.
    const auto draw = [&](const zuno::CDX9TexContext* file, const S2DBox& source) {
        if (depth >= 0.0f) {
            DrawSpriteAt(file, box, source, &colour, depth, 0, design);
        } else {
            // DrawSprite takes the right and bottom edges where the box holds a width and height.
            const S2DRect rect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                                  static_cast<float>(y + height)};
            DrawSprite(file, rect, source, &colour, layer, 0, design);
        }
    };
    // Other negative numbers are refused too, because the cast to unsigned would turn them into
    // huge item numbers.
    if (icon != kNoHudIcon && icon >= 0) {
        draw(GetUiResourceSet(kCharacterIconSet).GetItem(static_cast<std::uint32_t>(icon)),
             kCharacterIconSource);
    }
    // Frame types past the three frames draw none rather than some unrelated sprite of the set.
    if (HasFrameEntry(frameType)) {
        const CTextureSet& hud = GetUiSetB();
        draw(hud.texture, EntryBox(hud.GetEntry(kFrameEntries[frameType])));
    }
}

// The id stands between x and y, and since all three are plain integers a call with them swapped
// still compiles.
void DrawItemIcon(std::int32_t x, std::int32_t id, std::int32_t y, std::int32_t frameType,
                  std::int32_t variant) {
    const S2DRect rect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + kItemIconSize),
                          static_cast<float>(y + kItemIconSize)};
    const std::uint32_t white = White(255);
    const zuno::CDX9TexContext* picture = nullptr;
    if (id != kNoHudIcon) {
        const CCharacterIconTable& table = GetCharacterIconTable();
        // Both indices are checked before the table is read. A bad index or a null entry falls
        // back to GetCharacterIconTexture, which is given the id but not the variant. Acquire
        // order makes visible here what a releasing store published along with the pointer.
        if (id >= 0 && id < CCharacterIconTable::kKeyCount && variant >= 0 &&
            variant < CCharacterIconTable::kVariantCount)
            picture = table.icons[id][variant].load(std::memory_order_acquire);
        if (picture == nullptr) picture = GetCharacterIconTexture(id);
    }
    if (picture != nullptr) DrawSprite(picture, rect, kItemPictureSource, &white, kHudLayer, 0, 1);
    // The picture has already been drawn at this point, so an unframed icon loses only its frame.
    if (frameType == kHudIconUnframed) return;
    const CTextureSet& hud = GetUiSetB();
    const std::int32_t frame = HasFrameEntry(frameType) ? kFrameEntries[frameType] : kOtherFrameEntry;
    DrawSprite(hud.texture, rect, EntryBox(hud.GetEntry(frame)), &white, kHudLayer, 0, 1);
}

// Places are counted in character cells from x. With x 100 and charWidth 24, the minutes start at
// 148, their mark at 184, the seconds at 196, the next mark at 232 and the hundredths at 244. The
// minutes go without zero fill, the other two with it.
void DrawTimerText(std::int32_t x, std::int32_t y, float seconds, float charWidth, std::int32_t charHeight,
                   std::int32_t colour) {
    const STimerDigits digits = SplitTimerTime(seconds);
    const CTextDrawParams params = TimerText(colour, static_cast<std::int32_t>(charWidth), charHeight);
    const auto at = [x, charWidth](float cells) { return x + static_cast<std::int32_t>(cells * charWidth); };
    DrawTwoDigits(at(2.0f), y, digits.minutes, false, params);
    DrawText(at(3.5f), y, GetSystemText(kMinuteMark), &params);
    DrawTwoDigits(at(4.0f), y, digits.seconds, true, params);
    DrawText(at(5.5f), y, GetSystemText(kSecondMark), &params);
    DrawTwoDigits(at(6.0f), y, digits.hundredths, true, params);
}

// Shows the whole seconds without splitting off minutes, so 75.5 is passed on as 75 and 50. Only
// the hundredths come from the split.
void DrawSecondsTimer(std::int32_t x, float seconds, std::int32_t colour) {
    constexpr std::int32_t kY = 54;
    constexpr std::int32_t kSize = 24;
    const STimerDigits digits = SplitTimerTime(seconds);
    const CTextDrawParams params = TimerText(colour, kSize, kSize);
    DrawTwoDigits(x, kY, static_cast<std::int32_t>(seconds), true, params);
    DrawText(x + 48, kY, GetSystemText(kSecondsUnit), &params);
    DrawTwoDigits(x + 72, kY, digits.hundredths, true, params);
}

// Both counts are in frames, 60 to the second. The tick sounds when remaining is a whole number of
// seconds above 0, so a second call with the same count would sound it again. The previous count
// is only compared with 0, which keeps the tick silent.
void PlayCountdownTick(std::int32_t remaining, std::int32_t previous) {
    constexpr std::int32_t kFramesPerSecond = 60;
    constexpr std::int32_t kWarningFrames = 600;
    constexpr std::int32_t kTickCue = 83;
    constexpr std::uint32_t kWarningTickCode = 84;
    constexpr std::int32_t kX = 792;
    if (remaining > 0 && remaining % kFramesPerSecond == 0 && previous != 0) {
        // A count of 660 still plays the ordinary cue; 600, ten seconds, is the first to play the
        // warning.
        if (remaining > kWarningFrames) {
            GetSeManager().PlaySe(0, kTickCue, 1);
        } else {
            GetSeManager().PlaySeByCode(kWarningTickCode);
        }
    }
    // Integer division drops the part second, so the hundredths stay at 0. At 659 the display
    // already reads 10 but keeps the ordinary colour, which changes at 600.
    DrawSecondsTimer(kX, static_cast<float>(remaining / kFramesPerSecond),
                     remaining > kWarningFrames ? kTimerColour : kTimerWarningColour);
}

// The digit pairs start 78 apart, at x, x + 78 and x + 156, with the separators between them at x
// + 54 and x + 132.
void DrawTimerSprites(std::int32_t x, std::int32_t y, float seconds, std::int32_t alpha) {
    const STimerDigits digits = SplitTimerTime(seconds);
    const std::int32_t sheet = NumberSheet();
    DrawFamilyIcon(digits.minutes, 2, x, y, alpha, sheet, nullptr, 1.0f, kHudLayer);
    DrawFamilyIcon(digits.seconds, 2, x + 78, y, alpha, sheet, nullptr, 1.0f, kHudLayer);
    DrawFamilyIcon(digits.hundredths, 2, x + 156, y, alpha, sheet, nullptr, 1.0f, kHudLayer);
    const CTextureSet* numbers = NumberSprites();
    // Set and entry number have to be chosen by the same test, because the separator has a
    // different entry in each set. It is also the test behind the digit sheet, so both change over
    // together.
    const CTextureSet& set = numbers != nullptr ? *numbers : GetUiSetC();
    const STextureSetEntry separator =
        set.GetEntry(numbers != nullptr ? kSeparatorEntry : kBannerSeparatorEntry);
    for (const std::int32_t at : {x + 54, x + 132}) {
        const std::uint32_t colour = White(alpha);
        // The whole separator is squeezed to half its width while its height stays.
        DrawSpriteInRect(set.texture, {at, y, separator.width / 2, separator.height}, EntryBox(separator),
                         &colour, kHudLayer, 0, 1);
    }
}

void DrawCountPanel(const char* label, std::int32_t number, const CTextDrawParams* text, std::int32_t alpha) {
    DrawText(158, 544, label, text);
    // Asks for nine digits whatever the number is, unlike DrawNumberSprites, and names the digit
    // family directly instead of going through NumberSheet.
    DrawFamilyIcon(std::clamp(number, 0, 999999999), kMostNumberDigits, 206, 572, alpha,
                   kNumberSpriteDigitFamily, nullptr, 1.0f, kHudLayer);
    if (const CTextureSet* numbers = NumberSprites())
        DrawUnderlineBar(numbers->texture, 142, 606, kNumberBarWidth, alpha);
}

void DrawIconCountPanel(std::int32_t x, const CTextureSet& set, std::int32_t entry, std::int32_t number,
                        const CTextDrawParams* /*text*/, std::int32_t alpha, std::int32_t mode) {
    const STextureSetEntry sprite = set.GetEntry(entry);
    DrawSetEntry(set, entry, {x, 544, sprite.width, sprite.height}, alpha);
    DrawNumberSprites(number, x + 48, 580, alpha, nullptr);
    const CTextureSet* numbers = NumberSprites();
    // Mode 1 adds the sign at the left, mode 0 adds entry 53 at the right, and other modes add
    // neither. The sign needs the loaded frame set; entry 53 comes from another set and does not.
    if (mode == 1 && numbers != nullptr) DrawSetEntry(*numbers, kSignEntry, {x + 13, 572, 48, 48}, alpha);
    if (mode == 0) DrawSetEntry(GetUiSetB(), 53, {x + 268, 570, 32, 48}, alpha);
    if (numbers != nullptr) DrawUnderlineBar(numbers->texture, x - 16, 606, kNumberBarWidth, alpha);
}

// The sprite keeps its own size, and the value sits at the same offset and height as in
// DrawIconCountPanel.
void DrawTotalPlate(std::int32_t x, std::int32_t sprite, std::int32_t value, std::int32_t alpha) {
    const CTextureSet& set = GetResultSpriteSet();
    const STextureSetEntry entry = set.GetEntry(sprite);
    DrawSetEntry(set, sprite, {x, 544, entry.width, entry.height}, alpha);
    DrawNumberSprites(value, x + 48, 580, alpha, nullptr);
}

// The offsets dx and dy move the number alone; label, sign and bar stay tied to x and y. With x
// 100, y 200, dx 10 and dy 0, the number goes to 158, 228 and the bar to 84, 262.
void DrawLabelledNumber(std::int32_t x, std::int32_t y, const char* label, std::int32_t number,
                        const CTextDrawParams* text, std::int32_t alpha, std::int32_t dx, std::int32_t dy,
                        const std::uint32_t* colour, std::int32_t iconFlag) {
    DrawText(x, y, label, text);
    DrawNumberSprites(number, x + dx + 48, y + dy + 28, alpha, colour);
    const CTextureSet* numbers = NumberSprites();
    if (iconFlag == 1 && numbers != nullptr)
        DrawSetEntry(*numbers, kSignEntry, {x + 29, y - 40, 48, 48}, alpha);
    // The texture record is tested as well, since DrawUnderlineBar draws nothing without one. The
    // wider bar from the other set then takes its place.
    if (numbers != nullptr && TextureZero(numbers->texture) != nullptr) {
        DrawUnderlineBar(numbers->texture, x - 16, y + 62, kNumberBarWidth, alpha);
    } else {
        DrawUnderlineBar(GetUiSetC().texture, x - 16, y + 62, kBannerBarWidth, alpha);
    }
}

namespace {

// The blend mode travels as a command in the same layer as the sprites, so its place among them
// matters: link it before the sprites it is meant for, and link mode 0 after them.
void LinkBlend(std::uint8_t mode) {
    C2DStateCommand* command = Reserve2DCommand<C2DStateCommand>();
    command->blendMode = mode;
    LinkToUiDrawLayer(command, kHudLayer);
}

// The box grown by the factor about its centre.
S2DBox Grown(const S2DBox& box, float factor) {
    // Half of the change goes to each side. A 48 by 48 box at 100, 100 grown by 1.5 becomes 72 by
    // 72 at 88, 88; a factor below 1 shrinks it and moves the corner inwards.
    const auto w = static_cast<std::int32_t>(static_cast<float>(box.width) * factor);
    const auto h = static_cast<std::int32_t>(static_cast<float>(box.height) * factor);
    return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

// Clamps before the conversion, because converting a float that does not fit the integer type is
// undefined.
std::int32_t AlphaByte(float alpha) {
    return static_cast<std::int32_t>(std::clamp(alpha, 0.0f, 255.0f));
}

}  // namespace

void DrawPopInBadge(const SPopInBadge& badge, std::int32_t side, float alpha, std::int32_t x,
                    std::int32_t y) {
    constexpr std::int32_t kPlateEntry = 142;
    constexpr std::int32_t kIconEntry = 55;
    constexpr float kSlideTime = 0.1f;
    constexpr float kIconStart = 0.0667f;
    constexpr float kFlashStart = 0.1667f;
    constexpr float kFlashPeak = 0.2f;
    constexpr float kFlashEnd = 0.2667f;
    constexpr float kSlide = 200.0f;
    const CTextureSet& hud = GetUiSetB();
    // Side 0 puts plate and icon to the right of x, and any other side puts them to the left.
    // These are the resting places that the motion below ends at.
    S2DBox plate = {side != 0 ? x - 435 : x + 227, y + 71, 208, 32};
    const S2DBox iconPlace = {side != 0 ? x - 228 : x + 180, y + 55, 48, 48};
    const float t = badge.time;
    // A negative time stands for no animation: the parts are drawn at rest with the given alpha,
    // and there is no flash.
    if (t < 0.0f) {
        if (badge.plain == 0) DrawSetEntry(hud, kPlateEntry, plate, AlphaByte(alpha));
        DrawSetEntry(hud, kIconEntry, iconPlace, AlphaByte(alpha));
        return;
    }
    const float m = std::min(t / kSlideTime, 1.0f);
    // The plate starts toward x and slides out to its place.
    const auto slide = static_cast<std::int32_t>(kSlide * (1.0f - m));
    // Side 0 starts 200 to the left, at x + 27, and moves right; the other side starts at x - 235
    // and moves left. Halfway through, at 0.05 seconds, about 100 are still to go.
    plate.x += side != 0 ? slide : -slide;
    if (badge.plain == 0) DrawSetEntry(hud, kPlateEntry, plate, AlphaByte(alpha * m));
    if (t >= kIconStart) {
        // The icon shrinks from three times its size to its own while it fades in. At o 0.5 it is
        // 96 wide and starts 24 further left and up, which keeps its centre in place. It settles
        // at about 0.1667 seconds, just as the flash begins.
        const float o = std::min((t - kIconStart) / kSlideTime, 1.0f);
        const auto size = static_cast<std::int32_t>((3.0f - 2.0f * o) * 48.0f);
        const S2DBox icon = {iconPlace.x + (48 - size) / 2, iconPlace.y + (48 - size) / 2, size, size};
        DrawSetEntry(hud, kIconEntry, icon, AlphaByte(alpha * o));
    }
    if (t >= kFlashStart && t < kFlashEnd) {
        const float u = 1.0f + 0.5f * ((t - kFlashStart) / kFlashEnd - kFlashStart);
        // Climbs from 0 to the full alpha at 0.2 seconds and falls back towards 0 at 0.2667, so
        // about half is left at 0.2333.
        const float plateAlpha = t <= kFlashPeak
                                     ? alpha * (t - kFlashStart) / (kFlashPeak - kFlashStart)
                                     : alpha * (1.0f - (t - kFlashPeak) / (kFlashEnd - kFlashPeak));
        // The flash draws the parts a second time, after the ordinary ones, in blend mode 1. Mode
        // 0 has to follow them, or sprites linked to this layer later would be blended the same
        // way.
        LinkBlend(1);
        if (badge.plain == 0) DrawSetEntry(hud, kPlateEntry, Grown(plate, 2.0f - u), AlphaByte(plateAlpha));
        DrawSetEntry(hud, kIconEntry, Grown(iconPlace, 2.0f - u), AlphaByte(alpha));
        LinkBlend(0);
    }
}
