/*
 * Keeps the timers of an animated title picture and queues its sprites with an alpha worked out
 * from them. Update turns its step into the prompt's pulse, and the application's step seconds
 * into hold, fade and spinner time; Draw only reads the results. State and fade fields are public
 * and set from outside, and Load puts them back to their starting values. Until Load has run,
 * Update and Draw return at once.
 */
#include "ui/resources/localized_texture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "math/trigonometry.h"
#include "app/system_settings.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "draw2d/sprite_drawing.h"
#include "ui/resources/localized_texture_format.h"

namespace {

CLocalizedTexture g_title;

constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kDesign = 1;
constexpr float kFastPeriod = 20.0f;
// One period covers half a sine turn, so the prompt goes from invisible to full and back in 80
// frames, with its peak at frame 40.
constexpr float kSlowPeriod = 80.0f;
// A hold time this close to 0 counts as over.
constexpr float kHoldEpsilon = 0.000011920929f;
constexpr float kSpinnerTurn = 9.0f;
constexpr float kPi = std::numbers::pi_v<float>;

constexpr S2DBox kPictureSource = {0, 0, 512, 384};
constexpr S2DRect kFullPicture = {384.0f, 116.0f, 896.0f, 500.0f};
// 256 x 192, half the size of the full-screen picture in each direction.
constexpr S2DRect kCornerPicture = {930.0f, 440.0f, 1186.0f, 632.0f};
constexpr S2DBox kCaptionSource = {0, 0, 528, 64};
constexpr S2DBox kCaptionBox = {376, 596, 528, 64};
constexpr S2DBox kPromptSource = {0, 0, 634, 64};
constexpr float kPromptLeft = 322.0f;
constexpr float kPromptRight = 956.0f;
constexpr float kPromptHeight = 64.0f;
constexpr float kPromptTopFull = 524.0f;
constexpr float kPromptTopCorner = 328.0f;
constexpr float kPromptTopCornerTwoPlayers = 508.0f;
constexpr S2DBox kSpinnerSource = {0, 0, 48, 48};
constexpr S2DBox kSpinnerBoxes[2] = {{273, 536, 48, 48}, {957, 536, 48, 48}};

void DropPicture(zuno::CDX9TexContext*& picture) {
    if (picture != nullptr) picture->Release();
    picture = nullptr;
}

// Truncated to an alpha byte; a value outside 0..255 (a fade length of 0, a pulse past its period) is held to
// the nearer end.
std::uint32_t AlphaOf(float alpha) {
    // Written as a negated comparison so that NaN, which a fade time and length both 0 produce,
    // also ends as 0 instead of reaching the integer cast.
    if (!(alpha > 0.0f)) return 0;
    return alpha >= 255.0f ? 255u : static_cast<std::uint32_t>(alpha);
}

// White with the alpha, bytes R, G, B, A in memory order.
std::uint32_t White(std::uint32_t alpha) {
    return 0x00FFFFFFu | (alpha << 24);
}

// Counts as one player while there is no progress record.
bool TwoPlayersPlay() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
}

}  // namespace

int CLocalizedTexture::Load() {
    // A repeated call leaves before the resets below, so a running fade and the current state are
    // kept.
    if (loaded != 0) return 1;
    const std::uint32_t languageStep = static_cast<std::uint32_t>(GetLanguageIndex()) * kLanguagePictureStep;
    languagePicture = LoadTextureFile(kLanguagePictureBase + languageStep);
    // Both ids can name the same file: English with Region setting 3 asks for 3579 twice. Each
    // result has its own pointer and is released separately.
    regionPicture =
        LoadTextureFile(SystemSettings.values[kSettingRegion] == kOwnRegionSetting ? kRegionPictureOwnRegion
                                                                               : kRegionPictureOther);
    state = kStateIdle;
    pulsePhase = 0.0f;
    pulse = 0.0f;
    holdTime = 0.0f;
    fadeTime = 0.0f;
    // Draw divides by this length, so it starts at 1 and not 0.
    fadeLength = 1.0f;
    fading = 0;
    spinnerTime = 0.0f;
    loaded = 1;
    return 1;
}

int CLocalizedTexture::Update(float step) {
    if (loaded == 0) return 0;
    const float dt = GetApplication().stepSeconds;
    pulsePhase += step;
    const float period = state == kStateIdle || state == kStateNoCaption ? kSlowPeriod
                         : state == kStateFadingOut                      ? kFastPeriod
                                                                         : 0.0f;
    // States without a pulse hold the phase at 0, which makes the prompt fully transparent and
    // lets the next pulsing state start from dark.
    if (period == 0.0f) {
        pulsePhase = 0.0f;
        pulse = 0.0f;
    } else {
        // Once only: a step past twice the period leaves the phase beyond it for this frame.
        if (pulsePhase >= period) pulsePhase -= period;
        // In state 0 a phase of 20 gives sin(pi / 4), about 0.71.
        pulse = FastSin(pulsePhase * kPi / period);
    }
    // The hold runs out first and only then does the fade time fall, starting with the following
    // update; time left over from the hold is not carried into the fade. With fading at 0 both
    // stand still.
    if (fading != 0) {
        if (std::fabs(holdTime) > kHoldEpsilon)
            holdTime = std::max(holdTime - dt, 0.0f);
        else
            fadeTime = std::max(fadeTime - dt, 0.0f);
    }
    spinnerTime += dt;
    if (spinnerTime > kSpinnerTurn) spinnerTime -= kSpinnerTurn;
    return 1;
}

void CLocalizedTexture::Draw(std::int32_t fullScreen) const {
    if (loaded == 0) return;
    // The picture fades out as fadeTime falls to 0: 0.5 left of a length of 1 gives 127.
    const std::uint32_t alpha = fading != 0 ? AlphaOf(fadeTime / fadeLength * 255.0f) : 255u;
    const std::uint32_t colour = White(alpha);
    if (fullScreen != 0) {
        DrawSprite(regionPicture, kFullPicture, kPictureSource, &colour, kLayer, kTitlePictureTexture,
                   kDesign);
        if (state != kStateNoPrompt && state != kStateNoCaption)
            DrawSpriteInRect(languagePicture, kCaptionBox, kCaptionSource, &colour, kLayer, kCaptionTexture,
                             kDesign);
    } else {
        DrawSprite(languagePicture, kCornerPicture, kPictureSource, &colour, kLayer, kTitlePictureTexture,
                   kDesign);
    }
    const float top = fullScreen != 0    ? kPromptTopFull
                      : TwoPlayersPlay() ? kPromptTopCornerTwoPlayers
                                         : kPromptTopCorner;
    // The fade and the pulse multiply, so the prompt vanishes with the rest: alpha 127 at pulse
    // 0.5 gives 63.
    const std::uint32_t promptColour = White(AlphaOf(static_cast<float>(alpha) * pulse));
    DrawSprite(languagePicture, S2DRect{kPromptLeft, top, kPromptRight, top + kPromptHeight}, kPromptSource,
               &promptColour, kLayer, kPromptTexture, kDesign);
    if (fullScreen == 0) return;
    // One turn takes 9 seconds, and the angle is brought into the range from -pi to pi: 6 seconds
    // give 4 pi / 3, which becomes -2 pi / 3.
    float angle = spinnerTime * 2.0f * kPi / kSpinnerTurn;
    if (angle > kPi) angle -= 2.0f * kPi;
    if (angle <= -kPi) angle += 2.0f * kPi;
    for (const S2DBox& box : kSpinnerBoxes)
        DrawSpriteRotated(languagePicture, box, angle, kSpinnerSource, &colour, kLayer, kSpinnerTexture,
                          kDesign);
}

// State, pulse and fade fields keep their last values here; the next Load resets them.
void CLocalizedTexture::Release() {
    DropPicture(languagePicture);
    DropPicture(regionPicture);
    loaded = 0;
}

CLocalizedTexture& GetLocalizedTexture() {
    return g_title;
}
