/*
 * Shows one speaker's line at a time in a window with text, name plate and portrait, timed to the
 * line's voice. Post stores the line and starts it; Update then moves it through waiting for the
 * voice, opening, shown and closing back to idle, and writes a full snapshot into the slot's ring
 * record. Draw works from that snapshot, so a later Post does not change a slot already written.
 * Init leaves the window disabled, and Update hides it and stops its timers until enabled is set.
 */
#include "ui/battle/hud_speech_window.h"

#include <algorithm>
#include <cstring>

#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/text_tables.h"
#include "game/roster/officer.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/resources/character_icon_table.h"

namespace {

constexpr std::int32_t kAnchorX = 88;
constexpr std::int32_t kAnchorY = 529;
constexpr std::int32_t kAnchorSplitX = 370;
constexpr std::int32_t kAnchorSplitY = 302;
constexpr std::int32_t kSlideOut = 100;
constexpr std::int32_t kTransparent = 255;
constexpr float kPhaseSeconds = 0.15f;
constexpr float kShownSeconds = 4.0f;
constexpr float kVoiceWaitSeconds = 30.0f;
// How long past its display time a line waits for voices still playing.
constexpr float kVoiceHoldSeconds = -20.0f;
// A text up to this wide gets the short plate. It starts 157 - 129 = 28 units inside the plate, so
// at scale 1 it ends by 28 + 288 = 316 of 368 units; a longer line, drawn with a width limit of
// 504, ends by 532 of 560.
constexpr std::int32_t kShortTextWidth = 288;
constexpr std::int32_t kGlyph = 24;
// The squad flag blink a speaker's line puts on the map.
constexpr std::int32_t kSpeakerBlink = 40;
constexpr std::int32_t kPlateEntry = 132;
constexpr std::int32_t kAltPlateEntry = 133;
constexpr std::int32_t kFrameEntry = 155;
constexpr std::int32_t kNamePlateEntries[] = {136, 137, 138};
constexpr std::int32_t kPlateWidth = 560;
constexpr std::int32_t kShortPlateWidth = 368;
constexpr std::int32_t kPlateHeight = 128;
constexpr std::int32_t kLayer = 5;

std::int32_t Trunc(float value) {
    return static_cast<std::int32_t>(value);
}

// Measures with the same glyph size that DrawLine uses; with another size the choice between short
// and long plate would not match the drawn text. The apply mask names the style fields that are
// set here.
std::int32_t TextWidth(const char* text) {
    CTextStyle style;
    style.glyphWidth = style.glyphHeight = kGlyph;
    style.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CTextContext::MeasureText(GetThreadTextContext(), text, &width, &height, &style);
    return width;
}

S2DBox Source(const CTextureSet& set, std::int32_t entry) {
    const STextureSetEntry e = set.GetEntry(entry);
    return {e.x, e.y, e.width, e.height};
}

// Looks at every voice channel, not just the one prepared for this line, so any other voice also
// keeps the window open.
bool AnyVoicePlaying() {
    const CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    for (std::int32_t c = 0; c < CVoiceStreamPlayer::kChannelCount; ++c) {
        if ((voices.GetChannel(c).playState & 3) != 0) return true;
    }
    return false;
}

// The portrait of the character's variant when that icon is created, else the character's first icon.
const zuno::CDX9TexContext* PortraitIcon(std::int32_t character, std::int32_t variant) {
    if (character >= 0 && character < CCharacterIconTable::kKeyCount && variant >= 0 &&
        variant < CCharacterIconTable::kVariantCount) {
        // The pointer is loaded once, so the value tested is also the one returned, even if the
        // table entry changes in between.
        if (const zuno::CDX9TexContext* icon = GetCharacterIconTable().icons[character][variant].load())
            return icon;
    }
    return GetCharacterIconTexture(character);
}

void DrawLine(std::int32_t x, std::int32_t y, const char* text, std::int32_t width, std::int32_t alpha) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.alpha = alpha;
    params.glyphWidth = params.glyphHeight = kGlyph;
    params.maxWidth = width;
    params.applyMask |= CTextStyle::kApplyAlpha | CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    DrawText(x, y, text, &params);
}

}  // namespace

CHudSpeechWindow::~CHudSpeechWindow() {
    FreeUiMemory(ring);
}

// Unlike a posted line, which resets only part of the state, this starts everything over and
// replaces the ring. If the allocation fails, slotCount is 0 and the window runs its states
// without drawing.
int CHudSpeechWindow::Init(std::int32_t slots, std::int32_t owner) {
    const bool split = IsHudSplitScreen();
    x = split ? kAnchorSplitX : kAnchorX;
    y = split ? kAnchorSplitY : kAnchorY;
    scale = 1.0f;
    player = owner;
    state = kStateIdle;
    displayTimer = phaseTimer = waitTimer = 0.0f;
    enabled = 0;
    slide = kSlideOut;
    transparency = 0;
    voiceChannel = kNoChannel;
    voiceId = -1;
    dismissed = 0;
    message = {};
    FreeUiMemory(ring);
    ring = slots > 0 ? AllocRing<SSpeechRecord>(slots) : nullptr;
    slotCount = ring != nullptr ? slots : 0;
    return 1;
}

void CHudSpeechWindow::Release() {
    state = kStateIdle;
    slide = 0;
    transparency = kTransparent;
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
}

// Replaces whatever line is in progress; a null text is ignored and leaves the current line alone.
// Without an officer, speakerSquad keeps the squad of an earlier speaker.
void CHudSpeechWindow::Post(const SSpeechPost& post) {
    if (post.text == nullptr) return;
    message.nameId = post.nameId;
    message.portraitCharacter = post.portraitCharacter;
    message.portraitVariant = post.portraitVariant;
    message.namePlateStyle = post.namePlateStyle;
    message.hidden = post.hidden;
    message.officer = post.officer;
    message.mapHighlight = post.mapHighlight;
    CopyHudText(message.text, SSpeechMessage::kTextBytes, post.text);
    // Measured on the stored copy and not on post.text, so a text cut to the buffer size is judged
    // by what will be drawn.
    message.shortText = TextWidth(message.text) <= kShortTextWidth ? 1 : 0;
    displayTimer = 0.0f;
    state = kStateWaiting;
    dismissed = 0;
    waitTimer = 0.0f;
    if (post.officer != nullptr) speakerSquad = post.officer->ownSquadIndex;
    // A line without a voice opens straight away. Marking it dismissed makes it close when its 4 s
    // are over, without waiting for other voices.
    if (post.voiceId < 0) {
        voiceChannel = kNoChannel;
        voiceId = -1;
        dismissed = 1;
        state = kStateOpening;
        return;
    }
    voiceChannel = CSoundSystem::GetVoiceStreamPlayer().PrepareChannel(post.voiceId);
    voiceId = post.voiceId;
}

// Returns 0 when there was nothing to cancel. An immediate cancel drops the line at once.
// Otherwise a waiting line still opens and runs its display time, and a shown one stays for the
// rest of its time but no longer waits for voices.
int CHudSpeechWindow::Cancel(std::int32_t immediately) {
    if (state == kStateIdle) return 0;
    if (immediately != 0) {
        state = kStateIdle;
        displayTimer = phaseTimer = waitTimer = 0.0f;
        slide = 0;
        transparency = kTransparent;
        return 1;
    }
    dismissed = 1;
    if (state == kStateWaiting) {
        displayTimer = 0.0f;
        state = kStateOpening;
    }
    return 1;
}

void CHudSpeechWindow::Update(float dt, std::int32_t slot) {
    SSpeechRecord* r = RingSlot(ring, slotCount, slot);
    if (state == kStateIdle || enabled == 0) {
        if (r != nullptr) r->visible = 0;
        return;
    }
    CBattleMap* map = GetBattleMap();
    switch (state) {
        case kStateWaiting: {
            // The window is already marked visible while waiting, so full transparency is what
            // keeps it from being seen until the voice is ready.
            displayTimer = kShownSeconds;
            phaseTimer = 0.0f;
            slide = 0;
            transparency = kTransparent;
            waitTimer += dt;
            // A voice that never becomes ready holds the line back for 30 s at most; then the text
            // opens anyway.
            if (waitTimer >= kVoiceWaitSeconds) {
                state = kStateOpening;
            } else if (voiceChannel >= 0 && voiceChannel < kNoChannel) {
                // kNoChannel also serves as the upper bound of valid channels, so a line without a
                // usable channel goes on to open. A dismissed line does not wait for the loader
                // either.
                CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
                if (voices.GetChannel(voiceChannel).loader.state == CVoiceChannelLoader::kReady || dismissed != 0) {
                    if (voiceId >= 0) voices.ReserveChannel(voiceId, voiceChannel);
                    state = kStateOpening;
                }
            } else {
                state = kStateOpening;
            }
            break;
        }
        case kStateOpening: {
            // k falls from 1 to 0 over 0.15 s. Draw subtracts the slide from x, so the window
            // comes in from 100 units to the left while fading in: halfway, the slide is 50 and
            // the transparency 127.
            const float k = 1.0f - std::min(phaseTimer / kPhaseSeconds, 1.0f);
            slide = Trunc(kSlideOut * k);
            transparency = Trunc(kTransparent * k);
            phaseTimer += dt;
            if (phaseTimer >= kPhaseSeconds) {
                phaseTimer = kPhaseSeconds;
                displayTimer = kShownSeconds;
                state = kStateShown;
            }
            if (message.mapHighlight != 0 && map != nullptr) map->FlagSquad(speakerSquad);
            break;
        }
        case kStateShown:
            slide = 0;
            transparency = 0;
            displayTimer -= dt;
            // The timer keeps running below zero while voices play. Closing comes at the first
            // update with no voice playing, at once if the line was dismissed, or at the latest
            // once the timer passes -20, about 24 s after the line was fully shown.
            if (displayTimer < 0.0f) {
                if ((dismissed != 0 || !AnyVoicePlaying()) || displayTimer < kVoiceHoldSeconds) {
                    state = kStateClosing;
                    displayTimer = 0.0f;
                    // Closing counts the phase timer down, so it has to start full.
                    phaseTimer = kPhaseSeconds;
                }
            }
            break;
        case kStateClosing: {
            // The timer falls, so k rises from 0 to 1. The slide is negative here, which moves the
            // window on to the right as it fades: halfway, it is -50 with a transparency of 127.
            const float k = std::min((kPhaseSeconds - phaseTimer) / kPhaseSeconds, 1.0f);
            slide = Trunc(-kSlideOut * k);
            transparency = Trunc(kTransparent * k);
            phaseTimer -= dt;
            if (phaseTimer < 0.0f) {
                state = kStateIdle;
                displayTimer = phaseTimer = 0.0f;
                slide = 0;
                transparency = kTransparent;
            }
            if (map != nullptr) map->layers.RemoveBlinkIcons(kSpeakerBlink, speakerSquad);
            break;
        }
        default:
            break;
    }
    // Checked only after the states have advanced, so a missing record costs the drawing but not
    // the timing of the line.
    if (r == nullptr) return;
    r->transparency = static_cast<std::uint8_t>(std::clamp(transparency, 0, kTransparent));
    r->scale = scale;
    r->split = IsHudSplitScreen() ? 1 : 0;
    r->slide = slide;
    r->x = x;
    r->y = y;
    r->visible = enabled != 0 && state != kStateIdle ? 1 : 0;
    r->message = message;
}

void CHudSpeechWindow::Draw(std::int32_t slot) {
    const SSpeechRecord* r = RecordAt(slot);
    if (r == nullptr || r->visible == 0 || r->message.hidden != 0) return;
    const float s = r->scale;
    const std::int32_t d = r->slide;
    // The record stores transparency, where 0 is fully visible; sprites and text take the
    // opposite, so 255 becomes alpha 0.
    const std::int32_t a = 255 - r->transparency;
    const std::uint32_t colour = 0x00FFFFFFu | static_cast<std::uint32_t>(a) << 24;
    const SSpeechMessage& m = r->message;
    const CTextureSet& hud = GetUiSetB();
    const auto below = [&](std::int32_t units) { return r->y + (r->split != 0 ? Scaled(units, s) : units); };
    S2DBox plateSource = Source(hud, m.portraitVariant == 1 ? kAltPlateEntry : kPlateEntry);
    plateSource.x += 1;
    plateSource.width -= 1;
    const S2DBox plate = {r->x + Scaled(129, s) - d, below(32), m.shortText != 0 ? kShortPlateWidth : kPlateWidth,
                          kPlateHeight};
    DrawSpriteInRect(hud.texture, plate, plateSource, &colour, kLayer, 0, 1);
    // The style indexes the three name plate entries; any other value leaves out both the plate
    // and the name.
    if (m.namePlateStyle >= 0 && m.namePlateStyle < 3) {
        const S2DBox namePlate = {r->x + Scaled(139, s) - d, below(21), 304, 48};
        DrawSpriteInRect(hud.texture, namePlate, Source(hud, kNamePlateEntries[m.namePlateStyle]), &colour, kLayer,
                         0, 1);
        const char* name = GetNameText(static_cast<std::uint32_t>(m.nameId));
        if (name != nullptr) DrawLine(r->x + Trunc(150.0f * s) - d, r->y + 31, name, 240, a);
    }
    DrawLine(r->x + Scaled(157, s) - d, below(73), m.text, 504, a);
    if (m.portraitCharacter != kNoPortrait) {
        // The portrait's frame; the portrait itself is drawn inside it from the character's icon.
        if (const zuno::CDX9TexContext* icon = PortraitIcon(m.portraitCharacter, m.portraitVariant)) {
            const S2DBox portrait = {r->x + Scaled(8, s) - d, r->y + Scaled(8, s), Scaled(128, s), Scaled(128, s)};
            DrawSpriteInRect(icon, portrait, {0, 0, 128, 128}, &colour, kLayer, 0, 1);
        }
        // Drawn after the portrait, so the frame lies over its edge: 144 units around a portrait
        // of 128 leaves a border of 8 on each side.
        const S2DBox frame = {r->x - d, r->y, Scaled(144, s), Scaled(144, s)};
        DrawSpriteInRect(hud.texture, frame, Source(hud, kFrameEntry), &colour, kLayer, 0, 1);
    }
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) Flush2DCommands(device);
}

const SSpeechRecord* CHudSpeechWindow::RecordAt(std::int32_t slot) const {
    return ring != nullptr && slot >= 0 && slot < slotCount ? &ring[slot] : nullptr;
}

// Null when the slot is empty or holds a widget of another type, so callers have to check the
// result.
CHudSpeechWindow* GetHudSpeechWindow() {
    return dynamic_cast<CHudSpeechWindow*>(GetBattleHud().slots[kHudSpeechWindow]);
}
