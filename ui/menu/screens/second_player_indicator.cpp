/*
 * Keeps and draws the second player's join state as a menu window. OnUpdate switches between
 * may-join and joined when the second pad or the join key asks for it, and OnDraw turns the state
 * into a sprite, its left edge and its alpha. The state is a public field that screens write
 * directly, so both methods test it anew on each call.
 */
#include "ui/menu/screens/second_player_indicator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "app/application.h"
#include "app/keyboard.h"
#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "game/sound/se_manager.h"
#include "ui/ui_system.h"

namespace {

CSecondPlayerIndicator* g_indicator = nullptr;

// The first key down in the keyboard's state is F9; any key down before it hides it.
bool IsJoinKeyFirstDown() {
    const CKeyboard* keyboard = GetKeyboard();
    if (keyboard == nullptr) return false;
    for (int key = 0; key < CKeyboard::kKeyCount; ++key) {
        if ((keyboard->state[key] & 0x80) != 0) return key == CSecondPlayerIndicator::kJoinKey;
    }
    return false;
}

bool IsJoinRequested() {
    return IsJoinKeyFirstDown() || (GetPadState(1).pressed & kPadStart) != 0;
}

// The may-join sprite pulses once per second of frames at the frame rate the game runs at.
std::int32_t MayJoinAlpha() {
    const float rate = GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
    const auto period = static_cast<std::int64_t>(rate);
    const auto frames = static_cast<std::int64_t>(UiClock * rate);
    // The cosine over half a turn, taken without its sign, is 1 at both ends of the second and 0
    // in the middle, so the alpha runs from 255 to 128 and back without a jump. At 60 frames a
    // second, frame 15 gives 0.707 * 127 + 128 = 217.
    const float p = std::fabs(std::cos(std::numbers::pi_v<float> * static_cast<float>(frames % period) /
                                       static_cast<float>(period)));
    return static_cast<std::int32_t>(p * 127.0f) + 128;
}

}  // namespace

std::int32_t CSecondPlayerIndicator::OnUpdate(float /*step*/) {
    if (state == kStateOff) return 0;
    // Only the two toggling states read input; the fixed state, or a value outside the named ones,
    // stays as it was set.
    if (state != kStateMayJoin && state != kStateJoined) return 1;
    const CPadState& first = GetPadState(0);
    if (!IsJoinRequested() || first.pressed != 0 || first.held != 0) return 1;
    if (state == kStateMayJoin) {
        state = kStateJoined;
        GetSeManager().PlaySeByCode(kJoinSoundCode);
    } else {
        state = kStateMayJoin;
        GetSeManager().PlaySeByCode(kLeaveSoundCode);
    }
    return 1;
}

void CSecondPlayerIndicator::OnDraw(std::int32_t layer) {
    std::int32_t sprite = 0;
    // The right edge stays at 1159 for each sprite, so the wider may-join sprite reaches further
    // left: 1159 - 903 = 256 px against 180.
    std::int32_t left = 979;
    std::int32_t alpha = static_cast<std::int32_t>(GetAccumulatedScale() * 255.0f);
    switch (state) {
        case kStateMayJoin:
            sprite = kSpriteMayJoin;
            left = 903;
            // The pulse replaces the window's scale here, so this sprite does not fade with the
            // window as the other two do.
            alpha = MayJoinAlpha();
            break;
        case kStateJoined:
            sprite = kSpriteJoined;
            break;
        case kStateFixed:
            sprite = kSpriteFixed;
            break;
        default:
            return;
    }
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(sprite);
    if (entry.width <= 0 || entry.height <= 0) return;
    const std::int32_t baseX = GetScreenX();
    const std::int32_t baseY = GetScreenY();
    const std::uint32_t colour = 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24;
    DrawSprite(atlas.texture,
               {static_cast<float>(baseX + left), static_cast<float>(baseY + 54),
                static_cast<float>(baseX + 1159), static_cast<float>(baseY + 86)},
               {entry.x, entry.y, entry.width, entry.height}, &colour, layer, 0, 1);
}

CSecondPlayerIndicator* GetSecondPlayerIndicator() {
    return GetOrCreateMenuWindow(g_indicator);
}

void ReleaseSecondPlayerIndicator() {
    DeleteMenuWindow(g_indicator);
}
