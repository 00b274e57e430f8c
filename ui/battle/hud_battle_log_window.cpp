/*
 * Takes one text line through opening, shown and closing and draws it over a three-slice plate.
 * Post fills the line's fields and restarts the state machine; Update advances it, then writes
 * position, size, alpha and text into the ring record of the given slot, and Draw takes the line
 * from that record alone. Init has to come first: without a ring Update still advances the state
 * but records nothing, and Draw returns early. A post with a wait leaves the state idle until the
 * countdown in Update opens it.
 */
#include "ui/battle/hud_battle_log_window.h"

#include <algorithm>
#include <cstring>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/sound/se_manager.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"

namespace {

constexpr std::int32_t kAnchorX = 232;
constexpr std::int32_t kAnchorY = 501;
constexpr std::int32_t kAnchorSplitY = 283;
constexpr std::int32_t kSlideOut = 100;
constexpr std::int32_t kTransparent = 255;
// Length of the opening and of the closing alike. The factor 2 in Update's phase formulas is its
// reciprocal, so the two have to change together.
constexpr float kPhaseSeconds = 0.5f;
constexpr float kShortSeconds = 2.0f;
constexpr float kLongSeconds = 4.0f;
constexpr std::int32_t kLongGlyphs = 15;
constexpr std::int32_t kPlateWidth = 816;
constexpr std::int32_t kPlateHeight = 48;
constexpr std::int32_t kTextX = 96;
constexpr std::int32_t kTextY = 13;
constexpr std::int32_t kTextWidth = 624;
constexpr std::int32_t kGlyph = 24;
constexpr std::int32_t kSliceCap = 96;
constexpr std::int32_t kSliceMiddle = 16;
constexpr std::int32_t kLayer = 5;
// The plate's layout entry of each kind.
constexpr std::int32_t kPlateEntries[CHudBattleLogWindow::kKinds] = {129, 126, 127, 131, 128, 130, 130};
constexpr std::int32_t kZoomKindA = 4;
constexpr std::int32_t kZoomKindB = 5;
// Kinds whose end clears the HUD's popup request.
constexpr std::int32_t kPopupKind = 4;

bool IsLongSound(std::int32_t code) {
    return code == 26 || code == 27 || code == 29;
}

// Measures at the plate's resting glyph size and uses only the return value; width and height are
// discarded.
std::int32_t CountGlyphs(const char* text) {
    CTextStyle style;
    style.glyphWidth = style.glyphHeight = kGlyph;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    std::int32_t width = 0;
    std::int32_t height = 0;
    return CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, &style);
}

// The text cut to the buffer at a character boundary.
void CutText(char (&out)[CHudBattleLogWindow::kTextBytes], const char* text) {
    // Looks at 511 bytes at most, which keeps one for the terminator.
    std::size_t length = strnlen(text, sizeof(out) - 1);
    // Anything but the terminator here means the text is longer than the buffer. Bytes of the form
    // 10xxxxxx continue a UTF-8 character, so the cut moves back to that character's first byte:
    // if a three-byte character starts at 510, byte 511 is a continuation, the length becomes 510
    // and the character is dropped whole.
    if (text[length] != '\0') {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

std::int32_t Trunc(float value) {
    return static_cast<std::int32_t>(value);
}

}  // namespace

CHudBattleLogWindow::~CHudBattleLogWindow() {
    FreeUiMemory(ring);
}

int CHudBattleLogWindow::Init(std::int32_t slots, std::int32_t owner) {
    x = kAnchorX;
    y = IsHudSplitScreen() ? kAnchorSplitY : kAnchorY;
    scale = 1.0f;
    player = owner;
    // Frees the old ring and clears the pointer, so it has to run before the new ring is stored.
    ResetLine();
    ring = slots > 0 ? AllocRing<SBattleLogRecord>(slots) : nullptr;
    // A failed allocation leaves zero slots, so RecordAt gives null and nothing is drawn; the
    // result is 1 all the same.
    slotCount = ring != nullptr ? slots : 0;
    return 1;
}

void CHudBattleLogWindow::ResetLine() {
    state = kStateIdle;
    displayTime = phaseTimer = delay = zoom = 0.0f;
    kind = 0;
    slide = kSlideOut;
    plateTransparency = textTransparency = 0;
    enabled = 1;
    text[0] = '\0';
    FreeUiMemory(ring);
    ring = nullptr;
}

void CHudBattleLogWindow::Release() {
    ResetLine();
    slotCount = 0;
}

void CHudBattleLogWindow::Post(const char* shown, std::int32_t plateKind, std::int32_t soundCode, float wait,
                               float seconds, std::int32_t playSound) {
    if (shown == nullptr) return;
    char joined[kTextBytes];
    char bounded[kTextBytes];
    CutText(bounded, shown);
    JoinTextLines(joined, bounded);
    CopyHudText(text, kTextBytes, joined);
    kind = plateKind >= 0 && plateKind < kKinds ? plateKind : 0;
    if (seconds > 0.0f) {
        displayTime = seconds;
    } else {
        // Counts the joined text, which is the one drawn, so this has to follow the copy into the
        // member.
        displayTime = IsLongSound(soundCode) || CountGlyphs(text) >= kLongGlyphs ? kLongSeconds : kShortSeconds;
    }
    phaseTimer = 0.0f;
    state = kStateOpening;
    slide = kSlideOut;
    plateTransparency = textTransparency = kTransparent;
    // The sound starts at once even when the line itself waits. Code 130, for example, gives bank
    // 1 and cue 2.
    if (playSound != 0 && soundCode != kNoSound)
        GetSeManager().PlaySe((soundCode >> 7) & 0xFF, soundCode & 0x7F, 1);
    delay = 0.0f;
    // Idle with a positive delay is what Update takes for a waiting line. Zeroing the delay first
    // drops the wait of an earlier post.
    if (wait > 0.0f) {
        delay = wait;
        state = kStateIdle;
    }
}

void CHudBattleLogWindow::Update(float dt, std::int32_t slot) {
    // The wait runs on while the window is disabled, whereas the phases below stand still. The
    // update that ends it only switches the state, so the opening starts on the next one with its
    // timer at 0.
    if (state == kStateIdle && delay > 0.0f) {
        delay -= dt;
        if (delay <= 0.0f) {
            delay = 0.0f;
            state = kStateOpening;
        }
    } else if (enabled != 0) {
        switch (state) {
            case kStateOpening: {
                // Falls from 1 to 0 over the half second: at 0.25 s it is 0.5, giving zoom 1.5,
                // slide 50 and transparency 127. The timer advances after use, so the first
                // opening update is still fully transparent.
                const float k = 1.0f - std::min(2.0f * phaseTimer, 1.0f);
                zoom = 1.0f + k;
                slide = Trunc(kSlideOut * k);
                plateTransparency = textTransparency = Trunc(kTransparent * k);
                phaseTimer += dt;
                if (phaseTimer >= kPhaseSeconds) {
                    phaseTimer = kPhaseSeconds;
                    state = kStateShown;
                }
                break;
            }
            case kStateShown:
                zoom = 1.0f;
                slide = 0;
                plateTransparency = textTransparency = 0;
                displayTime -= dt;
                if (displayTime <= 0.0f) {
                    state = kStateClosing;
                    // Closing counts this timer down, so it has to start from the full half
                    // second.
                    phaseTimer = kPhaseSeconds;
                }
                break;
            case kStateClosing: {
                // Rises from 0 to 1 as the timer falls: with 0.125 s left it is 0.75, so slide is
                // 75 and transparency 191.
                const float k = std::min((kPhaseSeconds - phaseTimer) * 2.0f, 1.0f);
                slide = Trunc(kSlideOut * k);
                zoom = 1.0f;
                plateTransparency = textTransparency = Trunc(kTransparent * k);
                phaseTimer -= dt;
                if (phaseTimer < 0.0f) {
                    phaseTimer = 0.0f;
                    state = kStateIdle;
                    // The line is opaque again in these fields, but the state is already idle, so
                    // the record written below gets visible 0 and nothing flashes up.
                    slide = 0;
                    plateTransparency = textTransparency = 0;
                    // Reached only when the line has closed completely; a line replaced by another
                    // post before that leaves the request as it is.
                    if (kind == kPopupKind) {
                        GetBattleHud().popupDelay = 0;
                        GetBattleHud().popupRequest = kHudPopupNone;
                    }
                }
                // Runs on each closing update, not just the last.
                if (CBattleMap* map = GetBattleMap()) map->layers.RemoveFiniteBlinks();
                break;
            }
            default:
                break;
        }
    }
    SBattleLogRecord* r = RingSlot(ring, slotCount, slot);
    if (r == nullptr) return;
    r->plateAlpha = static_cast<std::uint8_t>(255 - std::clamp(plateTransparency, 0, kTransparent));
    r->textAlpha = static_cast<std::uint8_t>(255 - std::clamp(textTransparency, 0, kTransparent));
    r->visible = enabled != 0 && state >= kStateOpening && state <= kStateClosing ? 1 : 0;
    r->kind = kind;
    std::memcpy(r->text, text, kTextBytes);
    if (kind != kZoomKindA && kind != kZoomKindB) {
        r->plate[0] = x - slide;
        r->plate[1] = y;
        r->plate[2] = kPlateWidth;
        r->plate[3] = kPlateHeight;
        r->textBox[0] = x - slide + kTextX;
        r->textBox[1] = y + kTextY;
        r->textBox[2] = kTextWidth;
        r->glyphWidth = r->glyphHeight = kGlyph;
    } else {
        const float z = zoom;
        // 408 and 24 are half the plate's resting size, so it grows about its centre: at zoom 2 it
        // starts at -176 and is 1632 wide, which keeps the middle at 640.
        r->plate[0] = x - Trunc(408.0f * (z - 1.0f));
        r->plate[1] = y - Trunc(24.0f * (z - 1.0f));
        r->plate[2] = Trunc(kPlateWidth * z);
        r->plate[3] = Trunc(kPlateHeight * z);
        r->textBox[0] = x - Trunc(312.0f * (z - 1.0f)) + kTextX;
        // 12 is half a resting glyph, so the line's middle keeps its height while the glyphs
        // shrink from 48 to 24.
        r->textBox[1] = y - Trunc(12.0f * (z - 1.0f)) + kTextY;
        r->textBox[2] = Trunc(kTextWidth * z);
        r->glyphWidth = r->glyphHeight = Trunc(kGlyph * z);
    }
    r->textBox[3] = 0;
}

void CHudBattleLogWindow::Draw(std::int32_t slot) {
    const SBattleLogRecord* r = RecordAt(slot);
    if (r == nullptr || r->visible == 0) return;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    const CTextureSet& hud = GetUiSetB();
    const STextureSetEntry e = hud.GetEntry(kPlateEntries[std::clamp(r->kind, 0, kKinds - 1)]);
    const S2DBox source = {e.x, e.y, e.width, e.height};
    const SSliceSegments slices = {{{0, kSliceCap, source.height},
                                    {kSliceCap, kSliceMiddle, source.height},
                                    {kSliceCap + kSliceMiddle, kSliceCap, source.height}}};
    const std::uint32_t colour = 0x00FFFFFFu | static_cast<std::uint32_t>(r->plateAlpha) << 24;
    const S2DBox plate = {r->plate[0], r->plate[1], r->plate[2], r->plate[3]};
    DrawStretchedSprite(plate, hud.texture, source, slices, &colour, kLayer, 0);
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.alpha = r->textAlpha;
    params.glyphWidth = r->glyphWidth;
    params.glyphHeight = r->glyphHeight;
    params.maxWidth = r->textBox[2];
    params.applyMask |= CTextStyle::kApplyAlpha | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    DrawText(r->textBox[0], r->textBox[1], r->text, &params);
    // The line is on screen before anything drawn later in the frame.
    Flush2DCommands(device);
}

const SBattleLogRecord* CHudBattleLogWindow::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

CHudBattleLogWindow* GetHudBattleLogWindow() {
    // The cast also gives null when the slot holds a widget of another type.
    return dynamic_cast<CHudBattleLogWindow*>(GetBattleHud().slots[kHudBattleLog]);
}
