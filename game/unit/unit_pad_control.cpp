// The unit's input block: read from a player's pad, or routed from a controller, an owner or a redirect unit.
#include "game/unit/unit.h"

#include <cmath>
#include <cstring>

#include "app/application.h"
#include "app/pad_state.h"
#include "engine/scene/camera.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "game/roster/unit_controller.h"

namespace {

// Beyond this a stick counts as moved.
constexpr float kStickThreshold = 0.2f;
// Pressed deeper than this, an analog button reads as held hard.
constexpr float kHardPress = 0.7f;
// Logical buttons 0..7 and 12..15; the first eight are pressure-sensitive, with these pad pressures.
constexpr int kPressureOfButton[8] = {7, 4, 6, 5, 8, 9, 10, 11};
// What the pad read clears: the three vectors, the four button words, the spare, magnitude and flags.
constexpr std::size_t kPadReadBytes = 80;
// Bit 7 of the battle's progress flags locks the players' buttons.
constexpr std::uint32_t kProgressInputLock = 0x80;

// The stick (x, 0, z) turned by the camera's rotation rows, flattened and normalised.
zuno::S_VECTOR4 TurnByCamera(const zuno::S_MATRIX44& view, float x, float z) {
    // Uses rows 0 and 2 of the matrix and leaves out their y parts, so a tilted camera does not
    // shorten the result after normalising. With an identity matrix (0.3, 0.4) becomes (0.6, 0,
    // 0.8). A vector that flattens to zero stays zero.
    zuno::S_VECTOR4 d = {x * view.m[0][0] + z * view.m[2][0], 0.0f, x * view.m[0][2] + z * view.m[2][2], 0.0f};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    if (length > 0.0f) {
        d.x /= length;
        d.z /= length;
    }
    return d;
}

// The order matters: a cleared button can no longer trigger the remap, while a forced one survives
// the clear. One held bit of remapFrom sets the whole of remapTo. Word 0x3 with clear 0x1, from
// 0x2 and to 0x4 ends as 0x4.
void ApplyOverride(std::uint32_t& word, const SInputOverride& o, bool forceAllowed) {
    word &= ~o.clearMask;
    if ((word & o.remapFrom) != 0) word = (word & ~o.remapFrom) | o.remapTo;
    if (forceAllowed) word |= o.forceMask;
}

}  // namespace

void CUnit::ReadPad(std::int32_t player, zuno::CCamera* camera) {
    // Cleared before the checks below, so an early return leaves no input from the last frame.
    // What the block holds past these bytes keeps its value.
    std::memset(&input, 0, kPadReadBytes);
    const CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || player < 0 || player >= CBattleManager::kPlayers) return;
    const std::int32_t pad = battle->padSlot[player];
    // A player without a pad gives no input.
    if (pad < 0 || pad >= kPlayerCount) return;
    const CPadState& state = GetPadState(pad);

    input.moveDirection = {state.leftX, 0.0f, -state.leftY, 0.0f};
    // The battle motion camera of the first view holds both players still.
    if (battle->cameraDirector != nullptr && battle->cameraDirector->GetMode(0) == kCameraModeBattleMotion)
        input.moveDirection = {};
    // Tested per axis, not by length: (0.15, 0.15) is 0.21 long yet does not count as moved. The
    // small raw values then stay in moveDirection, so readers must look at moveActive first.
    input.moveActive = (std::fabs(input.moveDirection.x) > kStickThreshold ||
                        std::fabs(input.moveDirection.z) > kStickThreshold)
                           ? 1
                           : 0;
    input.aimDirection = {state.rightX, 0.0f, -state.rightY, 0.0f};
    input.aimActive = (std::fabs(input.aimDirection.x) > kStickThreshold ||
                       std::fabs(input.aimDirection.z) > kStickThreshold)
                          ? 1
                          : 0;

    // Starts as the identity, so without a camera the sticks are normalised but not turned.
    zuno::S_MATRIX44 view = {};
    view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1.0f;
    if (camera != nullptr) camera->GetMatrix(0, &view);
    if (input.moveActive != 0) {
        const float x = input.moveDirection.x;
        const float z = input.moveDirection.z;
        // An active stick has an axis beyond 0.2, so this divisor cannot be zero. moveStick keeps
        // the direction before the camera's turn, and moveDirection the one after it.
        input.moveMagnitude = std::sqrt(x * x + z * z);
        input.moveStick = {x / input.moveMagnitude, 0.0f, z / input.moveMagnitude, 0.0f};
        input.moveDirection = TurnByCamera(view, x, z);
    }
    if (input.aimActive != 0) input.aimDirection = TurnByCamera(view, input.aimDirection.x, input.aimDirection.z);

    const CProgressRecord* record = GetProgressRecord();
    // Returns after the sticks are stored: movement and aim still work under the lock, but the
    // buttons stay clear and the input overrides below are skipped.
    if (record != nullptr && (record->battle.progressFlags & kProgressInputLock) != 0) return;

    const std::uint32_t* map = battle->buttonMaps[player];
    auto readButton = [&](int k) {
        const std::uint32_t bit = 1u << k;
        if ((state.held & map[k]) != 0) {
            // Buttons 12 to 15 have no pressure and set both held words. The first eight set
            // exactly one: pressure 0.8 gives hard, while 0.5 or a pad without valid pressures
            // gives plain held.
            if (k >= 12) {
                input.buttonsHeld |= bit;
                input.buttonsHeldHard |= bit;
            } else if (state.analogValid != 0 && state.analogPressures[kPressureOfButton[k]] > kHardPress) {
                input.buttonsHeldHard |= bit;
            } else {
                input.buttonsHeld |= bit;
            }
        }
        if ((state.pressed & map[k]) != 0) {
            input.buttonsPressed |= bit;
            input.buttonsPressedAlt |= bit;
        }
    };
    // Bits 8 to 11 are not read from the pad, so here they can come only from an override's remap
    // or force mask.
    for (int k = 0; k < 8; ++k) readButton(k);
    for (int k = 12; k < 16; ++k) readButton(k);

    std::uint32_t* words[4] = {&input.buttonsHeld, &input.buttonsHeldHard, &input.buttonsPressed,
                               &input.buttonsPressedAlt};
    std::uint32_t blocked = 0;
    if (const IBattleHudService* hud = GetBattleHudService(); hud != nullptr && hud->IsNoticeShown())
        blocked |= kButtonNotice;
    if (buttonLockTimer > 1.0f) blocked |= kButtonLocked;
    // Blocking comes before the overrides, so a forced or remapped button can still appear while
    // its bit is blocked.
    for (std::uint32_t* word : words) *word &= ~blocked;

    const SInputOverride& o = battle->inputOverrides[player];
    // Action category 1 ignores forced buttons but still obeys the clear and the remap.
    for (std::uint32_t* word : words) ApplyOverride(*word, o, actionCategory != 1);
    if (o.killMove != 0) {
        input.moveActive = 0;
        input.moveDirection = {};
        input.moveStick = {};
    }
    if (o.killAim != 0) {
        input.aimActive = 0;
        input.aimDirection = {};
    }
}

void CUnit::PlayRumble(std::int32_t pad) {
    // Frames at 60 per second and the strengths of motor 1 and motor 0, by kind 1..7.
    struct SPattern {
        std::int32_t frames;
        float strong;
        float weak;
    };
    constexpr SPattern kPatterns[7] = {{40, 1.0f, 0.5f},  {16, 0.5f, 0.25f}, {8, 0.5f, 0.25f}, {2, 0.5f, 0.25f},
                                       {2, 0.5f, 0.25f},  {8, 0.5f, 0.25f},  {16, 0.5f, 0.25f}};
    const std::uint16_t kind = rumbleKind;
    // Taken before the checks, so a request that cannot play now is dropped and does not sound
    // later.
    rumbleKind = 0;
    if (kind < 1 || kind > 7 || pad < 0 || pad >= kPlayerCount) return;
    if (GetPadState(pad).vibrationEnabled == 0) return;
    const CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && (battle->stateFlags & CBattleManager::kStateEventPlayed) != 0) return;
    const std::int32_t rate = GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30 : 60;
    const SPattern& p = kPatterns[kind - 1];
    // Scales the table's 60 per second frames to the running rate: 40 becomes 20 at 30 frames per
    // second, and the shortest, 2, becomes 1.
    const std::int32_t frames = rate * p.frames / 60;
    RequestPadVibration(pad, 1, p.strong, frames);
    RequestPadVibration(pad, 0, p.weak, frames);
}

void CUnit::AimAtControllerTarget(const CUnitController* controller) {
    if (controller == nullptr || controller->target == nullptr || controller->target->unit == nullptr) return;
    const CUnit* target = controller->target->unit;
    zuno::S_VECTOR4 d = {target->position.x - position.x, 0.0f, target->position.z - position.z,
                         target->position.w - position.w};
    const float length = std::sqrt(d.x * d.x + d.z * d.z + d.w * d.w);
    // On top of the target there is no direction, so the input stays as it was.
    if (!(length > 0.0f)) return;
    d = {d.x / length, 0.0f, d.z / length, d.w / length};
    input.moveDirection = d;
    input.moveStick = d;
    input.moveActive = 1;
}

void CUnit::SetMoveDirection(float x, float z) {
    // Stored as given, neither normalised nor turned by a camera, and with w at 1 where the pad
    // read leaves 0.
    input.moveDirection = {x, 0.0f, z, 1.0f};
    input.moveStick = input.moveDirection;
    input.moveActive = 1;
}

void CUnit::RouteInput() {
    CUnitController* controller = status.controller;
    if (controller != nullptr && actionAttributes.HasAny(0, kAttr59Word1)) AimAtControllerTarget(controller);
    if ((kindFlags & kKindLinked) != 0 && summoner != nullptr) {
        // The copied direction may lead from the summoner to its target, so the unit aims again
        // from its own position below. The redirect comes last and replaces whatever was routed
        // before it.
        input = summoner->input;
        if (summoner->status.controller != nullptr && summoner->actionAttributes.HasAny(0, kAttr59Word1))
            AimAtControllerTarget(summoner->status.controller);
    }
    if ((ailmentFlags & kAilmentRedirectInput) != 0 && redirectUnit != nullptr) input = redirectUnit->input;
}
