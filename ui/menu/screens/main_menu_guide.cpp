/*
 * Shows a guide character on the main menu who speaks a line for the list entry in position.
 * OnCreate picks the guide from story progress; OnUpdate notices a changed position and restarts
 * one timer, which paces the balloon's slide in, the start of the voice and the slide out.
 * Playback holds that timer, so the balloon stays while the line is heard. OnDraw and DrawSpeech
 * work from position and the timer and change neither.
 */
#include "ui/menu/screens/main_menu_guide.h"

#include <algorithm>
#include <iterator>

#include "app/application.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "ui/menu/screens/main_menu_list.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/text_context.h"

namespace {

constexpr std::uint8_t kStageCleared = 0x20;
constexpr std::uint32_t kFinalStage = 21;

// The key stages in order and the guides their first uncleared one offers.
struct SGuideStage {
    std::uint32_t stage;
    std::int32_t candidates[3];
    std::int32_t count;
};
// Only the first count candidates are meant; the unused places are zero and would otherwise read
// as guide 0.
constexpr SGuideStage kGuideStages[] = {{4, {0}, 1}, {5, {5}, 1},     {8, {1}, 1},
                                        {9, {6}, 1}, {13, {3, 7}, 2}, {17, {8, 9, 10}, 3}};
constexpr std::int32_t kLateGuides[2] = {2, 11};

constexpr std::int32_t kFrameSprite = 21;
constexpr std::int32_t kPortraitSprite = 22;
constexpr std::int32_t kNamePlateSprite = 34;
constexpr std::int32_t kSpeechSprite = 20;
constexpr std::int32_t kNameWidth = 132;
constexpr std::int32_t kSpeechWrap = 306;
constexpr float kSpeechSlide = 30.0f;
constexpr std::int32_t kLineHeight = 30;

bool IsCleared(const CProgressRecord* record, std::uint32_t stage) {
    return record != nullptr && (record->contentFlags.stageEntries[stage][0] & kStageCleared) != 0;
}

bool IsVoiceBusy() {
    std::int32_t channel = 0;
    return CSoundSystem::GetVoiceStreamPlayer().IsPlaying(&channel);
}

// The name of the guide's character: its row names an entry row, whose name text it shows.
const char* GuideName(std::int32_t guide) {
    const CParamDatabase* database = GetParamDatabase();
    const std::uint32_t row = CMainMenuGuide::kGuides[guide].nameRow;
    if (database == nullptr || row >= std::size(database->file12850Table1)) return "";
    return GetEntryNameText(database->file12850Table1[row].entryRow);
}

}  // namespace

// The first uncleared key stage decides, whatever is cleared beyond it: with 4 and 5 cleared and 8
// not, the guide is 1 even if 9 is cleared. With all six cleared it is 2 or 11, and with stage 21
// cleared as well it is drawn from all guides. A null record counts as nothing cleared and gives
// guide 0.
std::int32_t CMainMenuGuide::ChooseGuide(const CProgressRecord* record) {
    const std::int32_t* candidates = kLateGuides;
    std::int32_t count = static_cast<std::int32_t>(std::size(kLateGuides));
    // Declared out here because candidates may still point into it at the draw below, after the
    // branch that fills it has ended.
    std::int32_t all[kGuideCount];
    const SGuideStage* open =
        std::find_if(std::begin(kGuideStages), std::end(kGuideStages),
                     [record](const SGuideStage& s) { return !IsCleared(record, s.stage); });
    if (open != std::end(kGuideStages)) {
        candidates = open->candidates;
        count = open->count;
    } else if (IsCleared(record, kFinalStage)) {
        for (std::int32_t i = 0; i < kGuideCount; ++i) all[i] = i;
        candidates = all;
        count = kGuideCount;
    }
    if (count <= 0) return kFallbackGuide;
    const std::int32_t chosen = candidates[RandomBelow(count)];
    return chosen >= 0 && chosen < kGuideCount ? chosen : kFallbackGuide;
}

// -1 means the entry has no voice: an index out of range, the silent position, or an id that
// reaches kVoiceLimit.
std::int32_t CMainMenuGuide::VoiceOf(std::int32_t guideIndex, std::int32_t listPosition) {
    if (guideIndex < 0 || guideIndex >= kGuideCount || listPosition < 0 ||
        listPosition >= static_cast<std::int32_t>(std::size(kVoiceOffsets)) ||
        listPosition == kSilentPosition)
        return -1;
    const std::int32_t id = kGuides[guideIndex].voiceBase + kVoiceOffsets[listPosition];
    return id < kVoiceLimit ? id : -1;
}

std::int32_t CMainMenuGuide::OnCreate() {
    guide = ChooseGuide(GetProgressRecord());
    position = 0;
    // Matches no list entry, so the first OnUpdate takes position 0 as a change and starts its
    // line. Until then the timer stands at its end, which keeps the balloon undrawn.
    lastPosition = -1;
    timer = kSpeechFrames;
    voicePending = 0;
    voiceStarted = 0;
    return 1;
}

std::int32_t CMainMenuGuide::OnUpdate(float step) {
    CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    if (position != lastPosition) {
        lastPosition = position;
        timer = 0.0f;
        voicePending = 1;
        voiceStarted = 0;
        voices.StopAll();
        return 0;
    }
    // Moving on before kVoiceFrame restarts the timer, so the voices of entries passed over
    // quickly are never asked for. Without a voice the request is just dropped and the balloon
    // runs on time alone.
    if (voicePending != 0 && timer >= kVoiceFrame) {
        voicePending = 0;
        const std::int32_t voice = VoiceOf(guide, position);
        if (voice >= 0) {
            // The guides' lines are never preloaded, so the voice goes on a channel whose update loads and
            // starts it.
            voices.ReserveChannel(voice, -1);
            voiceStarted = 1;
        }
    }
    // The timer stands still from the request until playback is seen, then for as long as it
    // lasts, and counts on afterwards. Without the flag it would run during loading and use up the
    // balloon's time before the voice began.
    if (voiceStarted != 0) {
        // The voice is only heard once its channel has loaded it.
        if (IsVoiceBusy()) voiceStarted = 0;
    } else if (!IsVoiceBusy()) {
        timer = std::min(timer + step, kSpeechFrames);
    }
    return 0;
}

void CMainMenuGuide::Close() {
    // Jumps to the start of the slide out, but keeps a later time so that a slide already under
    // way doesn't begin again.
    timer = std::max(timer, kSlideOutFrame);
    voicePending = 0;
    voiceStarted = 0;
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
}

void CMainMenuGuide::OnDraw(std::int32_t drawLayer) {
    if (position == kSilentPosition) return;
    float alpha = 255.0f;
    // Fades out in step with the balloon but has no fade in: up to kSlideOutFrame, or while a
    // voice plays, the guide is fully opaque.
    if (!IsVoiceBusy() && timer > kSlideOutFrame)
        alpha = (1.0f - (timer - kSlideOutFrame) / kSlideFrames) * 255.0f;
    const std::uint32_t colour = MainMenuWhite(alpha);
    DrawMainMenuSprite(kFrameSprite, 1042.0f, 531.0f, 1170.0f, 627.0f, colour, drawLayer);
    // Portraits lie in guide order, so guide 11 uses sprite 33, the last one before the name
    // plate's 34.
    DrawMainMenuSprite(kPortraitSprite + guide, 1050.0f, 535.0f, 1162.0f, 615.0f, colour, drawLayer);
    DrawMainMenuSprite(kNamePlateSprite, 1017.0f, 613.0f, 1193.0f, 661.0f, colour, drawLayer);
    CTextDrawParams name;
    InitTextDrawParams(&name);
    name.glyphWidth = 22;
    name.glyphHeight = 22;
    name.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
    name.maxWidth = kNameWidth;
    name.layer = drawLayer;
    DrawText(1038, 623, GuideName(guide), &name);
    if (timer < kSpeechFrames) DrawSpeech(drawLayer);
}

void CMainMenuGuide::DrawSpeech(std::int32_t drawLayer) const {
    float offset = 0.0f;
    float alpha = 255.0f;
    // Slides in from 30 to the right and leaves the same way. Halfway in, the offset is 15 and the
    // alpha 127.5.
    if (timer < kSlideFrames) {
        offset = (1.0f - timer / kSlideFrames) * kSpeechSlide;
        alpha = timer / kSlideFrames * 255.0f;
    } else if (!IsVoiceBusy() && timer > kSlideOutFrame) {
        offset = (timer - kSlideOutFrame) / kSlideFrames * kSpeechSlide;
        alpha = (1.0f - (timer - kSlideOutFrame) / kSlideFrames) * 255.0f;
    }
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 18;
    params.glyphHeight = 24;
    params.alpha = static_cast<std::int32_t>(std::clamp(alpha, 0.0f, 255.0f));
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyAlpha;
    params.layer = drawLayer;
    char wrapped[kWrapTextLimit];
    // Wrapped with the same params as the drawing below, since the glyph width decides where lines
    // break; set the sizes before this call.
    const std::int32_t lines = CTextContext::WrapText(
        GetThreadTextContext(), wrapped,
        GetGuideText(static_cast<std::uint32_t>(guide), static_cast<std::uint32_t>(position)), kSpeechWrap,
        &params);
    if (lines <= 0) return;
    // The balloon's bottom stays at 541 and its top rises 30 per line: two lines put the top at
    // 429 and the text at 451, always 22 below the top.
    const auto lineShift = static_cast<float>(kLineHeight * lines);
    DrawMainMenuSprite(kSpeechSprite, 803.0f + offset, 489.0f - lineShift, 1173.0f + offset, 541.0f,
                       MainMenuWhite(alpha), drawLayer);
    DrawText(static_cast<std::int32_t>(835.0f + offset), static_cast<std::int32_t>(511.0f - lineShift),
             wrapped, &params);
}
