// Drawing routines that the HUD widgets, the unit overlays, the pause screens and some menu pages share, in
// the 1280 by 720 design space: framed icons, timers in three styles, labelled numbers and count panels, a
// pop-in badge, the corner name box, a countdown with its tick sounds and the status indicator (the rotating
// busy icon with its text, the only one that keeps state). A colour argument of the timer and number routines
// is an index of the UI colour table. The optional number sprite set is the menu frame set (UiFrameSet): its
// digits, entry 8 the timer separator, entry 9 the sign, and its texture the underline bar. Main thread only.
#pragma once

#include <cstdint>

class CTextDrawParams;
class CTextureSet;

// Timer colours of the HUD: normal and warning.
inline constexpr std::int32_t kTimerColour = 53;
inline constexpr std::int32_t kTimerWarningColour = 3;

// Kept in BattleManagerTable slot 13. Scene states set the text number and the busy flag; the UI's frame
// pass draws the indicator and advances its counter once per frame while the number is not 0.
struct StatusIndicator {
    // 0 hidden, 1 to 5 the status text shown.
    std::int32_t textNumber = 0;
    std::int32_t frameCounter = 0;
    // Non-zero: the plate under the icon is drawn.
    std::int32_t busy = 0;
};

// The indicator, created on the UI allocator on the first request; null when there is no room.
StatusIndicator* GetStatusIndicator();
// Frees it and empties its slot; nothing when there is none.
void ReleaseStatusIndicator();
// With the busy flag, the plate (UI atlas entry 108, three-slice) at (0, 626), 232 x 48; then the icon (entry
// 81) in (70, 618, 64, 64), turned by counter x 2 pi / 270.
void DrawStatusIndicatorIcon(const StatusIndicator* indicator);
// The status text at (136, 638) on layer 9; the texts of the system list start at size 24 and shrink until
// narrower than 360.
void DrawStatusIndicatorText(const StatusIndicator* indicator);
// Unless the online flags hide it: the name panel with the player's name in the upper right corner (further
// left on the battle menu).
void DrawCornerTextBox();

// The number of decimal digits of the value, 1 for 0.
std::int32_t CountDecimalDigits(std::uint64_t value);
// Two local players share the screen: the second-player flag outside network play.
bool IsLocalSplitScreen();

// A time in seconds as shown by the timers.
struct STimerDigits {
    std::int32_t minutes;
    std::int32_t seconds;
    std::int32_t hundredths;
};
STimerDigits SplitTimerTime(float seconds);

// Minutes (blank-led) at x + 2c, text 304 at x + 3.5c, seconds (zero-led) at x + 4c, text 305 at x + 5.5c and
// hundredths (zero-led) at x + 6c, c being the character width; glyphs of the size given.
void DrawTimerText(std::int32_t x, std::int32_t y, float seconds, float charWidth, std::int32_t charHeight,
                   std::int32_t colour);
// At y 54, size 24: whole seconds as two digits at x, text 303 at x + 48, the hundredths at x + 72.
void DrawSecondsTimer(std::int32_t x, float seconds, std::int32_t colour);
// For `remaining` frames: on each whole second but 0, unless the previous remainder was 0, the tick (sound
// 83 of bank 0, and from ten seconds down sound code 84); then the seconds at x 792, in the warning colour
// from ten seconds down.
void PlayCountdownTick(std::int32_t remaining, std::int32_t previous);
// Minutes at x, seconds at x + 78 and hundredths at x + 156 as number sprites, with separators at x + 54 and
// x + 132 (the number sprite set's entry 8, else the banner set's entry 57, each at half its width).
void DrawTimerSprites(std::int32_t x, std::int32_t y, float seconds, std::int32_t alpha);
// The label at (158, 544), the number (at most 9 digits) at (206, 572) and, with a number sprite set, the
// underline bar at (142, 606).
void DrawCountPanel(const char* label, std::int32_t number, const CTextDrawParams* text, std::int32_t alpha);
// The set's entry at (x, 544) at its size and the number at (x + 48, 580); mode 1 adds the number sprite
// set's sign at (x + 13, 572), mode 0 the HUD set's entry 53 in (x + 268, 570)-(x + 300, 618); then, with a
// number sprite set, the underline bar at (x - 16, 606).
void DrawIconCountPanel(std::int32_t x, const CTextureSet& set, std::int32_t entry, std::int32_t number,
                        const CTextDrawParams* text, std::int32_t alpha, std::int32_t mode);
// The result set's sprite at (x, 544) at its size and the value (at most 9 digits) at (x + 48, 580): the
// totals of the result pages.
void DrawTotalPlate(std::int32_t x, std::int32_t sprite, std::int32_t value, std::int32_t alpha);
// The label at (x, y) and the number (at most 9 digits) at (x + dx + 48, y + dy + 28); with the icon flag and
// a number sprite set, its sign at (x + 29, y - 40); then the underline bar at (x - 16, y + 62): the number
// sprite set's texture 352 wide, else the banner set's 384 wide, else none. `colour` (null: white) tints
// the number.
void DrawLabelledNumber(std::int32_t x, std::int32_t y, const char* label, std::int32_t number,
                        const CTextDrawParams* text, std::int32_t alpha, std::int32_t dx, std::int32_t dy,
                        const std::uint32_t* colour, std::int32_t iconFlag);

// No icon or picture.
inline constexpr std::int32_t kNoHudIcon = 0xFFFF;
// The frame types of the framed icons: three frames, then none.
inline constexpr std::int32_t kHudIconUnframed = 3;

// The character icon `icon` (member 14 of the UI resource sets, its 64 x 64 source) stretched into the box,
// then the HUD set's frame 109, 110 or 111 for frame types 0 to 2 into the same box (other types draw no
// frame), both white with the alpha. At a depth of 0 or more both are drawn at once at that depth, else
// queued on the layer; `design` scales from the design space either way.
void DrawIconFramed(std::int32_t icon, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::int32_t frameType, std::int32_t layer, float depth,
                    std::int32_t alpha, std::int32_t design);
// A 48 x 48 picture at (x, y) from its 128 x 128 source: variant `variant` of character icon `id`, or, for
// an id past the table, a variant past 6 or one not loaded, the id's first loaded variant; none for
// kNoHudIcon or when there is none. Then, unless unframed, the HUD set's frame 109, 110 or 111 for types 0
// to 2, or 112 for any other, over the same square. White, queued on the HUD layer.
void DrawItemIcon(std::int32_t x, std::int32_t id, std::int32_t y, std::int32_t frameType,
                  std::int32_t variant);

// A badge popping in: a negative time draws it still.
struct SPopInBadge {
    float time;
    // Non-zero: no plate.
    std::int32_t plain;
};
// The plate (HUD set entry 142, 208 x 32) at (x + 227, y + 71) and the icon (entry 55, 48 x 48) at
// (x + 180, y + 55), or, with the side flag, at (x - 435, y + 71) and (x - 228, y + 55). The plate slides in
// and fades in over 0.1 s, the icon fades in and shrinks from three times its size from 0.0667 s, and from
// 0.1667 s to 0.2667 s both flash with an additive copy.
void DrawPopInBadge(const SPopInBadge& badge, std::int32_t side, float alpha, std::int32_t x, std::int32_t y);
