/*
 * Drives a unit's pad reading, rumble and input routing and checks the input block the unit ends
 * up with. A test writes raw stick, button and pressure values into pad 0, sets the battle's
 * button map or overrides, calls the unit, then reads the unit's input. Pad states, HUD service
 * and frame rate mode are global, so the fixture sets them up after the battle has started and
 * puts them back before the battle is torn down.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "engine/scene/camera.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/support/quiet_battle_hud.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

// A HUD whose notice box is open or closed as the test says.
class CFakeNoticeHud final : public CQuietBattleHud {
public:
    bool IsNoticeShown() const override { return shown; }
    bool shown = false;
};

// Bits 0 to 7 and 12 to 15 are set; bits 8 to 11 stay clear.
constexpr std::uint32_t kAllButtons = 0xF0FF;

class UnitPadControlTest : public CUnitBattleFixture {
public:
    UnitPadControlTest() : CUnitBattleFixture("upc_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        // A fatal assertion returns only from the function it stands in, so each base step is
        // checked before the battle is used.
        if (HasFatalFailure()) return;
        StartBattle();
        if (HasFatalFailure()) return;
        ResetPadStates();
        battle->padSlot[0] = 0;
        // Logical button k is pad bit k.
        for (int k = 0; k < 16; ++k) battle->buttonMaps[0][k] = 1u << k;
        SetBattleHudService(&hud);
    }
    void TearDown() override {
        // The HUD is a member of this fixture, so the global service must let go of it before the
        // fixture is destroyed.
        SetBattleHudService(nullptr);
        ResetPadStates();
        // The rumble test switches this mode on the shared application object, and a later test
        // would otherwise inherit it.
        GetApplication().frameRateMode = CApplication::kFrameRate60;
        CUnitBattleFixture::TearDown();
    }

    CPadState& Pad() { return GetPadState(0); }
    // Holds and presses every logical button.
    void PressAll() {
        Pad().held = kAllButtons;
        Pad().pressed = kAllButtons;
    }
    // Index order is held, held hard, pressed, pressed alternative; index 1 is the one the lock
    // test leaves out for face buttons.
    std::uint32_t Words(int i) const {
        const std::uint32_t words[4] = {unit.input.buttonsHeld, unit.input.buttonsHeldHard,
                                        unit.input.buttonsPressed, unit.input.buttonsPressedAlt};
        return words[i];
    }

    CFakeNoticeHud hud;
    CUnit unit;
};

TEST_F(UnitPadControlTest, AStickInsideTheThresholdStaysRawAndInactive) {
    Pad().leftX = 0.15f;
    Pad().leftY = -0.19f;
    // A stale value from an earlier frame: an inactive stick has to overwrite it with 0, not just
    // leave it alone.
    unit.input.moveMagnitude = 9.0f;
    unit.ReadPad(0, nullptr);
    EXPECT_EQ(unit.input.moveActive, 0);
    EXPECT_FLOAT_EQ(unit.input.moveDirection.x, 0.15f);
    EXPECT_FLOAT_EQ(unit.input.moveDirection.y, 0.0f);
    // Pad y grows upwards and maps to minus z, so -0.19 arrives as 0.19. With a null camera no
    // turn is applied.
    EXPECT_FLOAT_EQ(unit.input.moveDirection.z, 0.19f);
    EXPECT_FLOAT_EQ(unit.input.moveStick.x, 0.0f);
    EXPECT_FLOAT_EQ(unit.input.moveMagnitude, 0.0f);
}

TEST_F(UnitPadControlTest, TheStickTurnsWithTheCamera) {
    // Looking down +x: a quarter turn about y from the default view down +z.
    zuno::CCamera camera;
    const zuno::S_VECTOR4 eye = {0, 0, 0, 1}, target = {100, 0, 0, 1}, up = {0, 1, 0, 0};
    camera.SetLookAt(&eye, &target, &up, 0.0f, 1.0f, 1.0f, 1000.0f, 16.0f / 9.0f);
    camera.Update(true, true);
    zuno::S_MATRIX44 world = {};
    camera.GetMatrix(0, &world);
    // The length is taken over x and z because the move direction is level; dividing by it gives
    // the unit-length right axis the stick should follow.
    const float rightLength = std::hypot(world.m[0][0], world.m[0][2]);

    Pad().leftX = 0.3f;
    Pad().rightY = 0.5f;
    unit.ReadPad(0, &camera);
    EXPECT_EQ(unit.input.moveActive, 1);
    EXPECT_NEAR(unit.input.moveDirection.x, world.m[0][0] / rightLength, 1e-5f);
    EXPECT_NEAR(unit.input.moveDirection.z, world.m[0][2] / rightLength, 1e-5f);
    // The absolute value accepts either sign of z; the exact sign is pinned by the comparison with
    // the camera matrix just before.
    EXPECT_NEAR(std::fabs(unit.input.moveDirection.z), 1.0f, 1e-5f) << "the right axis of a camera down +x";
    EXPECT_FLOAT_EQ(unit.input.moveDirection.y, 0.0f);
    EXPECT_FLOAT_EQ(unit.input.moveMagnitude, 0.3f);
    // The stick vector is normalised (0.3 / 0.3 = 1), while the magnitude keeps the raw deflection
    // of 0.3.
    EXPECT_FLOAT_EQ(unit.input.moveStick.x, 1.0f);
    // The second stick pushed up (the pad's y grows upwards) looks the way the camera looks: its matrix is
    // right-handed, row 2 pointing back.
    EXPECT_EQ(unit.input.aimActive, 1);
    EXPECT_NEAR(unit.input.aimDirection.x, 1.0f, 1e-5f);
    EXPECT_NEAR(unit.input.aimDirection.z, 0.0f, 1e-5f);
}

TEST_F(UnitPadControlTest, ButtonsFollowTheMapAndThePressures) {
    battle->buttonMaps[0][2] = 0x40;  // logical 2 on pad bit 0x40
    // By the default map logical 6 also sits on pad bit 0x40. Clearing it keeps that bit from
    // setting logical 6 as well as logical 2.
    battle->buttonMaps[0][6] = 0;
    Pad().held = 0x40 | 0x1 | 0x1000;
    Pad().pressed = 0x1000;
    Pad().analogValid = 1;
    Pad().analogPressures[7] = 0.9f;  // logical 0 pressed hard
    // Half pressure is not enough: this entry adds no bit to the hard word.
    Pad().analogPressures[6] = 0.5f;
    unit.ReadPad(0, nullptr);
    // Pad bit 0x40 comes out as logical 2, that is 0x4. Bit 0x1 is missing here because its 0.9
    // pressure moves it to the hard word, while 0x1000 appears in both words.
    EXPECT_EQ(unit.input.buttonsHeld, 0x4u | 0x1000u);
    EXPECT_EQ(unit.input.buttonsHeldHard, 0x1u | 0x1000u);
    EXPECT_EQ(unit.input.buttonsPressed, 0x1000u);
    EXPECT_EQ(unit.input.buttonsPressedAlt, 0x1000u);
}

TEST_F(UnitPadControlTest, LocksKeepButtonsFromTheUnit) {
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    PressAll();
    // This flag empties the four button words but leaves the sticks working.
    GetProgressRecord()->battle.progressFlags = 0x80;
    Pad().leftX = 1.0f;
    unit.ReadPad(0, nullptr);
    EXPECT_EQ(unit.input.moveActive, 1) << "the sticks are read under the input lock";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Words(i), 0u) << i;
    // Lifted again so that the next step sees the notice box's effect alone.
    GetProgressRecord()->battle.progressFlags = 0;

    hud.shown = true;
    unit.ReadPad(0, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Words(i) & CUnit::kButtonNotice, 0u) << i;
    // The open notice box masks its own buttons only; others still come through.
    EXPECT_NE(unit.input.buttonsHeld, 0u);
    hud.shown = false;

    // The lock holds at 1.5 and is already over at 1.0, so a timer that has not yet reached 0 does
    // not mean the buttons are locked.
    unit.buttonLockTimer = 1.5f;
    unit.ReadPad(0, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Words(i) & CUnit::kButtonLocked, 0u) << i;
        EXPECT_NE(Words(i) & CUnit::kButtonNotice, 0u) << i;
    }
    unit.buttonLockTimer = 1.0f;
    unit.ReadPad(0, nullptr);
    // Without analog pressures a face button is held, not held hard.
    for (int i : {0, 2, 3}) EXPECT_NE(Words(i) & CUnit::kButtonLocked, 0u) << i;
}

TEST_F(UnitPadControlTest, TheOverrideAppliesToAllFourWords) {
    struct Case {
        SInputOverride o;
        std::uint16_t category;
        std::uint32_t expected;
    };
    // Pad input is 0x1 throughout. The first two fields replace a button (0x1 becomes 0x2), the
    // third removes buttons, and the fourth adds some, though only with action category 0: 0x1 |
    // 0x80 = 0x81. The last row replaces 0x4, which is not down, so nothing changes.
    const Case cases[] = {
        {{0x1, 0x2, 0, 0, 0, 0}, 0, 0x2},
        {{0, 0, 0x1, 0, 0, 0}, 0, 0},
        {{0, 0, 0, 0x80, 0, 0}, 0, 0x81},
        {{0, 0, 0, 0x80, 0, 0}, 1, 0x1},
        {{0x4, 0x2, 0, 0, 0, 0}, 0, 0x1},
    };
    for (const Case& c : cases) {
        Pad().held = Pad().pressed = 0x1;
        Pad().analogValid = 0;
        battle->inputOverrides[0] = c.o;
        unit.actionCategory = c.category;
        unit.ReadPad(0, nullptr);
        EXPECT_EQ(unit.input.buttonsHeld, c.expected);
        EXPECT_EQ(unit.input.buttonsPressed, c.expected);
        EXPECT_EQ(unit.input.buttonsPressedAlt, c.expected);
    }
    // Held hard takes it too.
    Pad().analogValid = 1;
    // Full pressure puts logical 0 into the hard word, where the same replacement turns 0x1 into
    // 0x2.
    Pad().analogPressures[7] = 1.0f;
    battle->inputOverrides[0] = {0x1, 0x2, 0, 0, 0, 0};
    unit.ReadPad(0, nullptr);
    EXPECT_EQ(unit.input.buttonsHeldHard, 0x2u);

    // The last two fields switch off the move stick and the aim stick.
    battle->inputOverrides[0] = {0, 0, 0, 0, 1, 1};
    Pad().leftX = Pad().rightX = 1.0f;
    unit.ReadPad(0, nullptr);
    EXPECT_EQ(unit.input.moveActive, 0);
    EXPECT_EQ(unit.input.aimActive, 0);
    // A switched-off stick reads 0 even in its direction, unlike one inside the threshold, which
    // keeps its raw value there.
    EXPECT_FLOAT_EQ(unit.input.moveDirection.x, 0.0f);
    EXPECT_FLOAT_EQ(unit.input.moveStick.x, 0.0f);
    EXPECT_FLOAT_EQ(unit.input.aimDirection.x, 0.0f);
}

TEST_F(UnitPadControlTest, RumbleKindsStartTheirPatterns) {
    struct Case {
        std::uint16_t kind;
        float strong;
        float weak;
        std::int32_t frames60;
        std::int32_t frames30;
    };
    // Frame counts halve at 30 frames per second so that a pattern lasts equally long: 40 frames
    // at 60 and 20 at 30 are both two thirds of a second.
    const Case cases[] = {
        {1, 1.0f, 0.5f, 40, 20}, {2, 0.5f, 0.25f, 16, 8}, {3, 0.5f, 0.25f, 8, 4}, {4, 0.5f, 0.25f, 2, 1},
        {5, 0.5f, 0.25f, 2, 1},  {6, 0.5f, 0.25f, 8, 4},  {7, 0.5f, 0.25f, 16, 8},
    };
    for (const Case& c : cases) {
        for (const std::int32_t mode : {CApplication::kFrameRate60, CApplication::kFrameRate30}) {
            // Clears the motors, so a pattern left from the previous round cannot satisfy the
            // checks.
            ResetPadStates();
            GetApplication().frameRateMode = mode;
            unit.rumbleKind = c.kind;
            unit.PlayRumble(0);
            const std::int32_t frames = mode == CApplication::kFrameRate60 ? c.frames60 : c.frames30;
            EXPECT_EQ(unit.rumbleKind, 0);
            EXPECT_FLOAT_EQ(Pad().motors[1].strength, c.strong) << c.kind;
            EXPECT_EQ(Pad().motors[1].frames, frames) << c.kind << " " << mode;
            EXPECT_FLOAT_EQ(Pad().motors[0].strength, c.weak) << c.kind;
            EXPECT_EQ(Pad().motors[0].frames, frames) << c.kind << " " << mode;
        }
    }
}

TEST_F(UnitPadControlTest, RumbleWithoutAPatternOrPermissionOnlyClearsTheKind) {
    struct Case {
        std::uint16_t kind;
        std::int32_t vibration;
        std::uint32_t battleFlags;
    };
    // In order: a kind without a pattern, no kind, vibration switched off, and a battle state that
    // forbids rumble. The kind is cleared in each case, so a refused rumble is not left pending.
    const Case cases[] = {{9, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, CBattleManager::kStateEventPlayed}};
    for (const Case& c : cases) {
        ResetPadStates();
        Pad().vibrationEnabled = c.vibration;
        battle->stateFlags = c.battleFlags;
        unit.rumbleKind = c.kind;
        unit.PlayRumble(0);
        EXPECT_EQ(unit.rumbleKind, 0);
        EXPECT_FLOAT_EQ(Pad().motors[0].strength, 0.0f) << c.kind;
        EXPECT_FLOAT_EQ(Pad().motors[1].strength, 0.0f) << c.kind;
    }
}

TEST_F(UnitPadControlTest, RoutedInputComesFromTheControllerTheOwnerOrTheRedirect) {
    auto target = std::make_unique<CUnit>();
    // The height difference is dropped: (30, 0, 40) has length 50, which gives the direction (0.6,
    // 0, 0.8).
    target->position = {30.0f, 50.0f, 40.0f, 0.0f};
    CUnitController mine, theirs;
    mine.target = &theirs;
    theirs.unit = target.get();
    unit.status.controller = &mine;
    // With this attribute the unit steers towards the unit of its controller's target instead of
    // reading a pad.
    unit.actionAttributes.words[1] = CUnit::kAttr59Word1;
    unit.RouteInput();
    EXPECT_EQ(unit.input.moveActive, 1);
    EXPECT_FLOAT_EQ(unit.input.moveDirection.x, 0.6f);
    EXPECT_FLOAT_EQ(unit.input.moveDirection.y, 0.0f);
    EXPECT_FLOAT_EQ(unit.input.moveStick.z, 0.8f);

    // Standing on the target changes nothing.
    unit.input = {};
    // The offset is now zero and has no direction, so the freshly cleared input must stay
    // inactive.
    target->position = unit.position;
    unit.AimAtControllerTarget(&mine);
    EXPECT_EQ(unit.input.moveActive, 0);

    // A linked child copies its owner's whole block; a redirect overrides it.
    auto owner = std::make_unique<CUnit>();
    auto redirect = std::make_unique<CUnit>();
    owner->input.buttonsHeld = 0x5;
    owner->input.work[3] = 7;
    redirect->input.buttonsPressed = 0x9;
    CUnit child;
    child.kindFlags = CUnit::kKindLinked;
    child.summoner = owner.get();
    child.RouteInput();
    EXPECT_EQ(child.input.buttonsHeld, 0x5u);
    EXPECT_EQ(child.input.work[3], 7);
    // The summoner link stays set, so this also shows that the redirect wins over the owner.
    child.ailmentFlags = CUnit::kAilmentRedirectInput;
    child.redirectUnit = redirect.get();
    child.RouteInput();
    // The 0x5 copied from the owner is gone: the redirect replaces the block rather than merging
    // into it.
    EXPECT_EQ(child.input.buttonsHeld, 0u);
    EXPECT_EQ(child.input.buttonsPressed, 0x9u);

    // The two arguments are x and z.
    unit.SetMoveDirection(0.5f, -0.5f);
    EXPECT_EQ(unit.input.moveActive, 1);
    EXPECT_FLOAT_EQ(unit.input.moveDirection.z, -0.5f);
    EXPECT_FLOAT_EQ(unit.input.moveStick.w, 1.0f);
}

}  // namespace
