/*
 * Presents a player's three criteria and overall grade as a timed sequence. OnEnter and the first
 * Update after Create both run Evaluate, which copies the results out of the battle progress, and
 * StartPresentation, which opens a dialog or arms the timers. Update counts the timers down, fires
 * the stamp sounds and voice at their marks and handles confirm presses, while Draw takes
 * positions, scale and opacity from the same presentation timer through Progress. A press during
 * the presentation skips it; a later one re-enters for the second player or starts the closing
 * fade, after which Update returns 1.
 */
#include "ui/menu/result/grade_page.h"

#include <algorithm>

#include "app/application.h"
#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/texture_set.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/result_frame.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kHelpLine = 54;
constexpr std::int32_t kNoVoice = 22333;
// The stamp events: timers 1 to 4 at these elapsed seconds, then the voice (timer 5).
constexpr float kStampMarks[4] = {0.27f, 0.57f, 0.87f, 1.17f};
// Slightly before the last stamp at 1.17, and both fall inside the 1.2-second presentation.
constexpr float kVoiceMark = 1.15f;
// Reveal of the three rows, the grade and the last part: starts and durations on the presentation's clock.
constexpr float kPartStart[5] = {0.0f, 0.3f, 0.6f, 0.9f, 1.0f};
constexpr float kPartLength[5] = {0.25f, 0.25f, 0.25f, 0.25f, 1.0f};
constexpr float kCycleFrames = 120.0f;
constexpr std::uint32_t kWorstGrade = 4;
// Drawing, in design space.
constexpr std::int32_t kFrameX = 48;
constexpr std::int32_t kFrameY = 116;
constexpr std::int32_t kFrameW = 576;
constexpr std::int32_t kFrameH = 524;
constexpr std::int32_t kRowX = 158;
constexpr std::int32_t kRowY = 181;
constexpr std::int32_t kRowStep = 116;
constexpr std::int32_t kRowSlide = 300;
constexpr std::int32_t kStampX = 482;
constexpr std::int32_t kLevelStampSprite = 131;
constexpr std::int32_t kGradeStampSprite = 136;
constexpr std::int32_t kSparkleSprite = 142;
constexpr std::int32_t kOverallPlate = 5;
constexpr std::int32_t kEntryCountIcon = 21;

CProgressRecord* Record() {
    return GetProgressRecord();
}

bool IsOnline(const CBattleProgress& battle) {
    return (battle.progressFlags & kProgressFlagNetwork) != 0;
}

bool ConfirmPressed() {
    return (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
}

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

void ShowHelp() {
    if (CHelpBar* help = GetHelpBar(); help != nullptr) {
        help->SetHelp(kHelpLine);
        help->Open();
    }
}

// Update's step is in frames, so this factor turns it into seconds: a step of 1 is 1/30 in the
// 30-frame mode.
float SecondsPerFrame() {
    return GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f;
}

std::int32_t Alpha255(float alpha) {
    return static_cast<std::int32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
}

// An atlas sprite of w x h scaled by s about (cx, cy).
void DrawAtlasScaled(std::int32_t sprite, float cx, float cy, float w, float h, float scale, float alpha,
                     std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    if (atlas.texture == nullptr) return;
    const STextureSetEntry e = atlas.GetEntry(sprite);
    const std::uint32_t colour = (static_cast<std::uint32_t>(Alpha255(alpha)) << 24) | 0x00FFFFFFu;
    // Half the scaled size is taken off the centre: a 32 x 48 stamp at scale 3 covers 96 x 144, so
    // about (482, 219) its corner is (434, 147).
    const float sw = w * scale;
    const float sh = h * scale;
    DrawSpriteInRect(atlas.texture,
                     {static_cast<std::int32_t>(cx - sw / 2), static_cast<std::int32_t>(cy - sh / 2),
                      static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh)},
                     {e.x, e.y, e.width, e.height}, &colour, layer, 0, 1);
}

}  // namespace

CGradePage::~CGradePage() {
    Destroy();
}

std::int32_t CGradePage::Create() {
    dialog.Close();
    dialog.LayoutOk();
    dialog.SetText(GetDialogText(kDialogText), CSystemDialog::kWrapWidth);
    firstFrame = true;
    return 1;
}

void CGradePage::Destroy() {
    dialog.Close();
}

std::uint32_t CGradePage::ShownPlayer() const {
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && IsOnline(record->battle)) return record->RunWord(kRunLocalPlayer) & 1;
    return player == 1 ? 1 : 0;
}

std::int32_t CGradePage::VoiceLineOf(std::uint32_t grade) {
    if (grade == 0) return 1;
    return grade <= 2 ? 2 : 3;
}

void CGradePage::OnEnter(const std::int32_t* params) {
    CMenuPageScreen::OnEnter(params);
    // The player comes from params[3] on this page, matching the array Update builds for the
    // second pass.
    player = params != nullptr && params[3] == 1 ? 1 : 0;
    closing = false;
    voiceStarted = false;
    alpha = 1.0f;
    cycle = 0.0f;
    Evaluate();
    StartPresentation();
}

void CGradePage::Evaluate() {
    const CProgressRecord* record = Record();
    if (record == nullptr) return;
    const CBattleProgress& battle = record->battle;
    const std::uint32_t p = ShownPlayer();
    for (std::uint32_t i = 0; i < kCriteria; ++i) {
        std::uint32_t kind = battle.GetCriterionKind(i);
        // A stage row naming a kind past the four measures nothing of it.
        if (kind > CBattleProgress::kKindEntryCounts) kind = CBattleProgress::kKindDefeats;
        criteria[i].kind = kind;
        criteria[i].value = battle.GetCriterionValue(p, kind);
        // The level is looked up by criterion index, the value by kind. The upper limit keeps the
        // level stamp sprite, which Draw finds by adding the level, in range.
        criteria[i].level = std::min(battle.ComputeCriterionLevel(p, i), CBattleProgress::kWorstLevel);
    }
    grade = std::min(battle.ComputeGrade(p), kWorstGrade);
}

void CGradePage::StartTimers() {
    for (STimer& timer : timers) timer = {0, 0.0f};
    timers[kPresentationTimer] = {1, kPresentationSeconds};
    // Event timers start far above the marks and are read as elapsed time, 600 - remaining: the
    // first stamp fires once remaining has dropped to 599.73. An event therefore clears its timer
    // long before it could run out.
    for (std::int32_t i = 1; i <= kVoiceTimer; ++i) timers[i] = {1, kEventStart};
}

void CGradePage::StartPresentation() {
    for (STimer& timer : timers) timer = {0, 0.0f};
    const CProgressRecord* record = Record();
    const std::uint32_t p = ShownPlayer();
    const bool firstPlayer = record != nullptr && IsOnline(record->battle) ? p == 0 : player != 1;
    if (record != nullptr && firstPlayer && (record->battle.players[p].flags & kBlockFlagFloorRaised) != 0) {
        dialog.Close();
        dialog.LayoutOk();
        dialog.SetText(GetDialogText(kDialogText), CSystemDialog::kWrapWidth);
        dialog.Open();
        // The timers stay idle here. Update arms them afresh on each tick the dialog is up, so the
        // presentation starts from zero when it closes.
        return;
    }
    StartTimers();
}

void CGradePage::StartVoice() {
    if (voiceStarted) return;
    // Set before the lookups, so a failed one is not retried, and the skip and the voice timer
    // cannot both start a line.
    voiceStarted = true;
    const CProgressRecord* record = Record();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return;
    const std::uint32_t row = record->battle.setup.entryRows[ShownPlayer()];
    if (row >= std::size(database->entryRows)) return;
    const std::int32_t voice = GetCharacterVariantId(database->entryRows[row].key, VoiceLineOf(grade));
    if (voice != kNoVoice) CSoundSystem::GetVoiceStreamPlayer().ReserveChannel(voice, -1);
}

std::int32_t CGradePage::Update(float step) {
    if (firstFrame) {
        firstFrame = false;
        Evaluate();
        StartPresentation();
    }
    if (dialog.GetState() != CSystemDialog::kStateClosed) {
        dialog.UpdateOk(step);
        StartTimers();
        return 0;
    }
    const float seconds = step * SecondsPerFrame();
    for (STimer& timer : timers) {
        if (timer.active == 0) continue;
        timer.remaining -= seconds;
        // A timer that runs out goes inactive, which is how PresentationRunning and the fade below
        // learn that time is up.
        if (timer.remaining <= 0.0f) timer = {0, 0.0f};
    }
    // Nothing but the fade runs from here on, so further presses are ignored. With 0.1 of 0.3
    // seconds left, alpha is 1 - 0.2 / 0.3, about 0.33.
    if (closing) {
        const STimer& fade = timers[kFadeTimer];
        if (fade.active == 0) return 1;
        alpha = 1.0f - (kFadeSeconds - fade.remaining) / kFadeSeconds;
        return 0;
    }
    if (PresentationRunning() && ConfirmPressed()) {
        // Clearing the timers makes Progress return 1 for all parts and cancels the stamps and
        // voice still due, so the help and the voice are started directly. The return keeps this
        // press from also leaving the page.
        for (STimer& timer : timers) timer = {0, 0.0f};
        Play(kConfirmSound);
        ShowHelp();
        StartVoice();
        return 0;
    }
    for (std::int32_t i = 0; i < 4; ++i) {
        STimer& timer = timers[1 + i];
        // Timer 1 + i pairs with mark i. Testing with >= catches a mark passed between ticks, and
        // clearing the timer makes the sound play once.
        if (timer.active != 0 && kEventStart - timer.remaining >= kStampMarks[i]) {
            timer = {0, 0.0f};
            Play(kStampSound);
        }
    }
    if (STimer& voice = timers[kVoiceTimer]; voice.active != 0 && kEventStart - voice.remaining >= kVoiceMark) {
        voice = {0, 0.0f};
        StartVoice();
        ShowHelp();
    }
    cycle += step;
    if (cycle >= kCycleFrames) cycle = 0.0f;
    window.Update(step);
    if (PresentationRunning() || !ConfirmPressed()) return 0;
    const CProgressRecord* record = Record();
    Play(kConfirmSound);
    // An online battle has no second pass here, because ShownPlayer would give the same local
    // index again.
    if (player == 0 && record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0 &&
        !IsOnline(record->battle)) {
        const std::int32_t params[kParamCount] = {0, 0, 0, 1, 0};
        OnEnter(params);
        return 0;
    }
    closing = true;
    // The fade timer must be armed together with closing, or the next Update would find it
    // inactive and return 1 at once.
    timers[kFadeTimer] = {1, kFadeSeconds};
    return 0;
}

float CGradePage::Progress(std::int32_t part) const {
    if (!PresentationRunning()) return 1.0f;
    // Part 1 at 0.425 seconds gives (0.425 - 0.3) / 0.25 = 0.5; before its start the clamp holds
    // 0.
    const float elapsed = kPresentationSeconds - timers[kPresentationTimer].remaining;
    return std::clamp((elapsed - kPartStart[part]) / kPartLength[part], 0.0f, 1.0f);
}

void CGradePage::Draw(std::int32_t layer) {
    const std::int32_t a = Alpha255(alpha);
    DrawResultFrame(kFrameX, kFrameY, kFrameW, kFrameH, a, layer);
    const CProgressRecord* record = Record();
    for (std::int32_t i = 0; i < kCriteria; ++i) {
        const float g = Progress(i);
        const std::int32_t y = kRowY + kRowStep * i;
        // A row slides in from the left: x goes from -142 at g 0 through 8 at 0.5 to 158 at 1.
        const std::int32_t x = kRowX - static_cast<std::int32_t>(kRowSlide * (1.0f - g));
        const std::int32_t rowAlpha = Alpha255(alpha * g);
        const char* label = record != nullptr ? record->battle.GetCriterionName(static_cast<std::uint32_t>(i)) : "";
        const SCriterion& c = criteria[i];
        if (c.kind == CBattleProgress::kKindTime) {
            DrawText(x, y, label, GetLabelTextParams());
            DrawTimerSprites(x + 218, y + 28, static_cast<float>(c.value) / 100.0f, rowAlpha);
        } else {
            DrawLabelledNumber(x, y, label, static_cast<std::int32_t>(c.value), GetLabelTextParams(), rowAlpha, 0, 0,
                               nullptr, 0);
        }
        if (c.kind == CBattleProgress::kKindEntryCounts) {
            std::int32_t width = 0;
            CTextContext::MeasureText(GetDrawingTextContext(), label, &width, nullptr, GetLabelTextParams());
            // Placed from kRowX and not the sliding x, so the icon fades in at its final place
            // after the label's width.
            DrawResultSprite(kEntryCountIcon, kRowX + width, y - 9, 26, 38, rowAlpha, layer);
        }
        DrawAtlasScaled(kLevelStampSprite + static_cast<std::int32_t>(c.level), kStampX, static_cast<float>(y + 38),
                        32.0f, 48.0f, 3.0f - 2.0f * g, alpha * g, layer);
    }
    const float g = Progress(3);
    DrawResultSprite(kOverallPlate, 187, 530, 224, 40, a, layer);
    DrawAtlasScaled(kGradeStampSprite + static_cast<std::int32_t>(grade), kStampX, 550.0f, 96.0f, 96.0f,
                    3.0f - 2.0f * g, alpha * g, layer);
    if (grade == 0 && !PresentationRunning()) {
        // Each 60-frame half of the cycle: rise over 30 frames, fall over the next 30.
        const float half = cycle < 60.0f ? cycle : cycle - 60.0f;
        // Cycle 75 is 15 frames into the second half, so t is 0.5 and the sprite is drawn at (454,
        // 526) with scale 0.75.
        const float t = half < 30.0f ? half / 30.0f : (60.0f - half) / 30.0f;
        const bool first = cycle < 60.0f;
        DrawAtlasScaled(kSparkleSprite, first ? 510.0f : 454.0f, first ? 574.0f : 526.0f, 40.0f, 40.0f,
                        0.5f + 0.5f * t, alpha * t, layer);
    }
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.DrawOk();
}
