/*
 * Carries out event commands for the camera, pads, fades, pictures, captions and view.
 * RunScreenCommand picks a handler by command code; the handler reads its operands from the stream
 * in order, with a running index that each read moves on, and then acts on the stream's scene or
 * on a global service. Operands are read before the target is looked up, and a missing target
 * still answers 1, because 0 is kept for a failed read. Only codes 130 and 450 look at the pass.
 */
#include "game/scene/screen_commands.h"

#include <cstdint>

#include "app/pad_state.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/scene/caption_banner_service.h"
#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "online/online_session.h"
#include "spine/game_system_manager.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265f / 180.0f;
constexpr float kFramesPerSecond = 60.0f;
constexpr float kDefaultNear = 32.0f;
constexpr float kDefaultFar = 45000.0f;
constexpr std::int32_t kStrengthCount = 4;
constexpr float kWeakMotor[kStrengthCount] = {0.1f, 0.25f, 0.5f, 0.5f};
constexpr float kStrongMotor[kStrengthCount] = {0.1f, 0.5f, 1.0f, 0.5f};
constexpr float kPictureSpace[4] = {0.0f, 0.0f, 2048.0f, 1024.0f};

// A flag operand: its low 16 bits compared with 1.
int ReadFlag(CEventCommandStream& stream, const SEventCommand& command, std::int32_t& index, bool* out) {
    // 0x10001 reads as true because its upper half is dropped; 2 reads as false.
    std::int32_t value = 0;
    if (stream.ReadInt(&value, command, index) == 0) return 0;
    *out = (value & 0xFFFF) == 1;
    return 1;
}

// Reads `count` operands of any kind (from `index`) and keeps none.
int Discard(CEventCommandStream& stream, const SEventCommand& command, std::int32_t& index, std::int32_t count) {
    // The index belongs to the caller, so reading can go on after the skipped operands.
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        if (stream.ReadOperand(&word, command, index) == 0) return 0;
    }
    return 1;
}

// Reads every operand as an integer and records the command; the commands whose target is not kept.
int ReadAndRecord(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    if (Discard(stream, command, index, command.operandCount) == 0) return 0;
    RecordSeamCall(command.name);
    return 1;
}

// Null when there is no game system; callers must test the result.
CSceneEnvironmentController* FirstPlayerView() {
    CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr ? system->GetPlayerState(0) : nullptr;
}

// Only the motion number is required. The later operands are read by operand count, and a shorter
// command keeps the defaults set here.
int SetCameraMotion(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t motion = 0;
    bool blend = false;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float zoom = 0.0f;
    std::int32_t blendFrames = -1;
    if (stream.ReadInt(&motion, command, index) == 0) return 0;
    const std::int32_t n = command.operandCount;
    if (n >= 2 && ReadFlag(stream, command, index, &blend) == 0) return 0;
    // The two clip distances come as a pair, so they are read only when both are present.
    if (n >= 4 && (stream.ReadFloat(&nearClip, command, index) == 0 || stream.ReadFloat(&farClip, command, index) == 0))
        return 0;
    if (n >= 5 && stream.ReadFloat(&zoom, command, index) == 0) return 0;
    if (n >= 6 && stream.ReadInt(&blendFrames, command, index, -1) == 0) return 0;
    // Zero stands for "not given", so an omitted distance and one written as 0 both become the
    // default.
    if (nearClip == 0.0f) nearClip = kDefaultNear;
    if (farClip == 0.0f) farClip = kDefaultFar;
    CEventScene* scene = stream.scene;
    if (scene == nullptr) return 1;
    if (command.pass == kEventPassSetup) {
        // The cut list: one entry per distinct frame, at most 64; the count is the segment index while the
        // setup pass runs.
        std::int32_t& count = scene->segmentIndex;
        // Only the last entry is compared, which is enough to drop repeats when commands arrive in
        // frame order: frames 0, 30, 30 and 90 store 0, 30 and 90 and leave the count at 3.
        // Testing the range first keeps both the array write and the look at the previous entry in
        // bounds, and a full list ignores further cuts.
        if (count >= 0 && count < CEventScene::kSegments &&
            (count == 0 || scene->cutFrames[count - 1] != stream.nextFrame)) {
            scene->cutFrames[count] = stream.nextFrame;
            ++count;
        }
        return 1;
    }
    RecordSeamCall(command.name);
    return 1;
}

int VibratePads(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t strength = 0;
    std::int32_t frames = 0;
    if (stream.ReadInt(&strength, command, index) == 0 || stream.ReadInt(&frames, command, index) == 0) return 0;
    // A strength past the tables does nothing.
    if (strength < 0 || strength >= kStrengthCount) return 1;
    const CProgressRecord* record = GetProgressRecord();
    // Without a progress record the flags are 0, so only the first pad vibrates.
    const std::uint32_t flags = record != nullptr ? record->battle.progressFlags : 0;
    // The locked flag silences the pads, yet the command still counts as done.
    if ((flags & kProgressFlagLocked) != 0) return 1;
    // The second pad joins only when the second-player flag is set and play is not online.
    const int players = (flags & kProgressFlagSecondPlayer) != 0 && !IsOnlinePlay() ? 2 : 1;
    for (int player = 0; player < players; ++player) {
        RequestPadVibration(player, 1, kStrongMotor[strength], frames);
        RequestPadVibration(player, 0, kWeakMotor[strength], frames);
    }
    return 1;
}

int SetCameraCutBit(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t bit = 0;
    bool on = false;
    if (stream.ReadInt(&bit, command, index) == 0 || ReadFlag(stream, command, index, &on) == 0) return 0;
    if (stream.scene == nullptr) return 1;
    // The mask keeps the shift within 0 to 31, where it is defined for a 32-bit value; bit 33
    // therefore acts on bit 1.
    const std::uint32_t mask = 1u << (static_cast<std::uint32_t>(bit) & 31u);
    if (on)
        stream.scene->cameraCut |= mask;
    else
        stream.scene->cameraCut &= ~mask;
    return 1;
}

int RunStageCommand(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t code = 0;
    if (stream.ReadInt(&code, command, index) == 0) return 0;
    // The code goes to the stage manager unchecked by this function, and its outcome does not
    // affect the answer.
    if (CStageManager* stage = GetStageManager(); stage != nullptr) stage->ExecuteStageCommand(code);
    return 1;
}

// The operands are the frame count, two flags and three colour parts, and all six are read before
// the scene is touched, so a failed read starts no fade.
int SetFadeQuad(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t frames = 0;
    bool quad = false;
    bool reveal = false;
    std::int32_t colour[3] = {};
    if (stream.ReadInt(&frames, command, index) == 0 || ReadFlag(stream, command, index, &quad) == 0 ||
        ReadFlag(stream, command, index, &reveal) == 0)
        return 0;
    for (std::int32_t& c : colour)
        if (stream.ReadInt(&c, command, index) == 0) return 0;
    if (stream.scene == nullptr) return 1;
    // Each colour part keeps its low 8 bits, so 255 stays 255 and 256 becomes 0.
    stream.scene->fadeQuad.StartFade(frames, quad ? 1 : 0, reveal ? 1 : 0, static_cast<std::uint8_t>(colour[0]),
                                     static_cast<std::uint8_t>(colour[1]), static_cast<std::uint8_t>(colour[2]));
    return 1;
}

int ArmClosingSkip(CEventCommandStream& stream, const SEventCommand& command) {
    // The setup pass runs over the command without arming the skip. The command reads no operands.
    if (command.pass != kEventPassSetup && stream.scene != nullptr) stream.scene->kind2SkipArmed = 1;
    return 1;
}

int SetPictureOverlay(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t picture = 0;
    std::int32_t value = 0;
    std::int32_t layout = 0;
    if (stream.ReadInt(&picture, command, index) == 0 || stream.ReadInt(&value, command, index) == 0 ||
        stream.ReadInt(&layout, command, index) == 0)
        return 0;
    if (stream.scene == nullptr) return 1;
    SScenePictureOverlay& overlay = stream.scene->pictureOverlay;
    // Picture and layout keep their low 16 bits, and the value is stored as a float.
    overlay.picture = static_cast<std::uint16_t>(picture);
    overlay.layout = static_cast<std::uint16_t>(layout);
    overlay.value = static_cast<float>(value);
    // Layout 0 sets every rectangle to the full picture space, 0, 0 to 2048, 1024; another layout
    // leaves the rectangles as they were.
    if (layout == 0)
        for (auto& rect : overlay.rects)
            for (int i = 0; i < 4; ++i) rect[i] = kPictureSpace[i];
    return 1;
}

int SetEffectTime(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    float time = 0.0f;
    if (stream.ReadFloat(&time, command, index) == 0) return 0;
    // Only at the frame the clock reached, not at a marker it jumped over.
    if (stream.scene == nullptr || stream.nextFrame != stream.latestFrame) return 1;
    // The time and its override mark are set together. This function does not clear the mark
    // again.
    stream.scene->timeNow = time;
    stream.scene->timeOverride = 1;
    return 1;
}

int ShowCaptionBanner(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t text = 0;
    if (stream.ReadInt(&text, command, index) == 0) return 0;
    if (ICaptionBannerService* banner = GetCaptionBannerService(); banner != nullptr)
        banner->ShowBanner(static_cast<std::uint32_t>(text), 1);
    return 1;
}

// The angle arrives in whole degrees and the length in frames at 60 a second: 90 and 30 become
// about 1.571 radians and 0.5 seconds.
int StartViewTransform(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t degrees = 0;
    float pairB[2] = {};
    float pairA[2] = {};
    float pairAEnd[2] = {};
    std::int32_t frames = 0;
    if (stream.ReadInt(&degrees, command, index) == 0) return 0;
    // The list follows the operand order in the stream, pair B before pair A and its end values;
    // changing it would put values in the wrong pair.
    for (float* value : {&pairB[0], &pairB[1], &pairA[0], &pairA[1], &pairAEnd[0], &pairAEnd[1]})
        if (stream.ReadFloat(value, command, index) == 0) return 0;
    if (stream.ReadInt(&frames, command, index) == 0) return 0;
    if (CSceneEnvironmentController* view = FirstPlayerView(); view != nullptr)
        view->StartViewBlend(static_cast<float>(degrees) * kDegreesToRadians, pairB, pairA, pairAEnd,
                             static_cast<float>(frames) / kFramesPerSecond);
    return 1;
}

int EndViewTransform(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    std::int32_t unused = 0;
    std::int32_t frames = 0;
    // The first operand is read only to move the index on to the frame count.
    if (stream.ReadInt(&unused, command, index) == 0 || stream.ReadInt(&frames, command, index) == 0) return 0;
    if (CSceneEnvironmentController* view = FirstPlayerView(); view != nullptr)
        view->EndViewBlend(static_cast<float>(frames) / kFramesPerSecond);
    return 1;
}

}  // namespace

// Codes 140, 470, 510 and 660 only step over a fixed number of operands and, unlike the default
// case, record nothing. A code without a case of its own also lands in the default, which reads as
// many operands as the command states.
int RunScreenCommand(CEventCommandStream& stream, const SEventCommand& command) {
    std::int32_t index = 0;
    switch (command.code) {
    case 130:
        return SetCameraMotion(stream, command);
    case 140:
        return Discard(stream, command, index, 3);
    case 220:
        return VibratePads(stream, command);
    case 290:
        return SetCameraCutBit(stream, command);
    case 300:
        return RunStageCommand(stream, command);
    case 430:
        return SetFadeQuad(stream, command);
    case 450:
        return ArmClosingSkip(stream, command);
    case 470:
        return Discard(stream, command, index, 1);
    case 480:
        return SetPictureOverlay(stream, command);
    case 510:
    case 660:
        return Discard(stream, command, index, 2);
    case 520:
        return SetEffectTime(stream, command);
    case 530:
        return ShowCaptionBanner(stream, command);
    case 590:
        return StartViewTransform(stream, command);
    case 600:
        return EndViewTransform(stream, command);
    default:
        // 80, 90 and 270: the scene effects.
        return ReadAndRecord(stream, command);
    }
}
