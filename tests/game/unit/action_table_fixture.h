// A synthetic action table for the switching and think-pass tests: actions with their motions, blends,
// follow-ups and lists, written by the content writer into the image the loader keeps, with the motion
// table they play from.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "tools/content/character_action_writer.h"

struct SActionValues {
    std::uint16_t motion = 0;
    float blendTime = 0.0f;
    float blendInTime = 0.0f;
    float speedScale = 1.0f;
    std::uint16_t followUp = 0;
    std::uint32_t attributesA = 0;
    std::uint32_t attributesB = 0;
    std::uint16_t moveType = 0;
    std::uint16_t subType = 0;
    std::int16_t gaugeCost = 0;
    std::uint8_t flagByte = 0;
    // The movement's values, as loaded: gravity, motion speed, gauge-2 factor (below 0: none), turn rate
    // (radians per second), turn end (seconds of motion), lock flags and the second extra value.
    float gravity = 0.0f;
    float motionSpeed = 0.0f;
    float gauge2Factor = -1.0f;
    float turnRate = 0.0f;
    float turnEnd = 0.0f;
    std::uint32_t lockFlags = 0;
    std::uint16_t extraValue = 0;
    content::SActionLinksSpec links;
};

class ActionTableBuilder {
public:
    // Actions with ids from firstId; motions of the given lengths in seconds.
    ActionTableBuilder(std::uint16_t firstId, std::vector<float> motionLengths) : firstId(firstId) {
        for (float length : motionLengths) motions.push_back(SMotionEntry{nullptr, nullptr, length, 0, 0, 0});
    }

    SActionValues& Action(std::uint32_t index) {
        if (index >= rows.size()) rows.resize(index + 1);
        return rows[index];
    }

    // Writes the image; the table and the motion slot point into this builder from here on.
    void Build() {
        using Layout = SActionRecordLayout;
        const auto count = static_cast<std::uint32_t>(rows.size());
        content::CDatabaseFileWriter records(count, Layout::kBytes);
        std::map<std::uint32_t, content::SActionLinksSpec> links;
        for (std::uint32_t i = 0; i < count; ++i) {
            const SActionValues& s = rows[i];
            records.SetU32(i, Layout::kAttributeWords, s.attributesA);
            records.SetU32(i, Layout::kAttributeWords + 4, s.attributesB);
            records.SetU16(i, Layout::kMoveType, s.moveType);
            records.SetU16(i, Layout::kSubType, s.subType);
            records.SetU16(i, Layout::kActionGaugeCost, static_cast<std::uint16_t>(s.gaugeCost));
            records.SetU8(i, Layout::kFlagByte, s.flagByte);
            records.SetU16(i, Layout::kMotionIndex, s.motion);
            records.SetF32(i, Layout::kBlendTime, s.blendTime);
            records.SetF32(i, Layout::kBlendInTime, s.blendInTime);
            records.SetF32(i, Layout::kSpeedScale, s.speedScale);
            records.SetU16(i, Layout::kFollowUp, s.followUp);
            records.SetU16(i, Layout::kId, static_cast<std::uint16_t>(firstId + i));
            records.SetF32(i, Layout::kGravity, s.gravity);
            records.SetF32(i, Layout::kMotionSpeed, s.motionSpeed);
            records.SetF32(i, Layout::kGauge2Factor, s.gauge2Factor);
            records.SetF32(i, Layout::kAngleRate, s.turnRate);
            records.SetF32(i, Layout::kTurnEndFrame, s.turnEnd);
            records.SetU32(i, Layout::kLockFlags, s.lockFlags);
            records.SetU16(i, Layout::kExtraValues + 2, s.extraValue);
            links[i] = s.links;
        }
        image = content::WriteActionFile(records, links);
        slot = SMotionSlot{static_cast<std::int32_t>(motions.size()), motions.data(), 0};
    }

    const std::uint8_t* Table() const { return image.data(); }
    const std::uint8_t* Rows() const { return image.data() + SDatabaseHeaderLayout::kBytes; }
    std::int32_t Count() const { return static_cast<std::int32_t>(rows.size()); }
    const std::uint8_t* Record(std::int32_t index) const {
        return Rows() + static_cast<std::size_t>(index) * SActionRecordLayout::kBytes;
    }
    const SMotionEntry* Motion(std::int32_t index) const { return &motions[static_cast<std::size_t>(index)]; }

    // The unit's own actions and motions.
    void InstallOwn(CUnit& unit) const {
        unit.actionTable = Table();
        unit.actionTableCount = Count();
        unit.motionData = &slot;
    }
    // The common actions (ids from 1000) and their motions in the context.
    void InstallCommon(UnitActionContext& ctx) const {
        ctx.commonActions = Rows();
        ctx.commonActionCount = Count();
        ctx.commonMotions = motions.data();
        ctx.commonMotionCount = static_cast<std::int32_t>(motions.size());
    }

private:
    std::uint16_t firstId;
    std::vector<SActionValues> rows;
    std::vector<SMotionEntry> motions;
    std::vector<std::uint8_t> image;
    SMotionSlot slot = {};
};

// The sample character's kind of table the think pass is tried on: idle 0 (30 frames, to walk while the
// stick is held ahead, to the attack on its button), walk 1 (20 frames, looping, back to idle once the stick
// lets go), the attack 2 (40 frames with a 5-frame lead, its transition back to idle from frame 30, idle
// after its end), fall 25, over motions 0 to 3; action 26 plays motion 9, past the table.
struct SThinkTable {
    static constexpr float kFrame = 1.0f / 60.0f;
    static constexpr std::uint32_t kAhead = 0x100;
    static constexpr std::uint32_t kAttackButton = 0x1;
    // Input words the transitions test: trigger A, hold A, not held in A.
    static constexpr std::uint16_t kWordTriggerA = 6;
    static constexpr std::uint16_t kWordHoldA = 7;
    static constexpr std::uint16_t kWordNotHeldA = 8;

    static ActionTableBuilder Build() {
        using Transition = content::STransitionSpec;
        ActionTableBuilder table(0, {30 * kFrame, 20 * kFrame, 40 * kFrame, 10 * kFrame});
        Transition walk;
        walk.target = 1;
        walk.inputWord = kWordHoldA;
        walk.inputBits = kAhead;
        walk.blendTime = 0.1f;
        Transition attack;
        attack.target = 2;
        attack.inputWord = kWordTriggerA;
        attack.inputBits = kAttackButton;
        table.Action(0).links.transitions = {attack, walk};
        table.Action(0).blendTime = 0.1f;
        Transition stop;
        stop.target = 0;
        stop.inputWord = kWordNotHeldA;
        stop.inputBits = kAhead;
        stop.blendTime = 0.1f;
        table.Action(1).motion = 1;
        table.Action(1).followUp = 1;
        table.Action(1).links.transitions = {stop};
        Transition cancel;
        cancel.target = 0;
        cancel.inputWord = kWordTriggerA;
        cancel.inputBits = kAttackButton;
        cancel.windowStart = 30 * kFrame;
        cancel.windowEnd = 35 * kFrame;
        table.Action(2).motion = 2;
        table.Action(2).blendInTime = 5 * kFrame;
        table.Action(2).links.transitions = {cancel};
        table.Action(25).motion = 3;
        table.Action(25).followUp = 25;
        table.Action(26).motion = 9;
        table.Build();
        return table;
    }

    // Unit i of a crowd playing the table from idle, with its own side of control, facing and ground.
    static void PlaceUnit(CUnit& unit, const ActionTableBuilder& table, int i) {
        table.InstallOwn(unit);
        unit.ActiveSlot().currentRow = table.Record(0);
        unit.kindFlags = i % 2 == 0 ? CUnit::kKindPlayer : 0;
        unit.facing = {i % 3 == 0 ? 1.0f : 0.0f, 0.0f, i % 3 == 0 ? 0.0f : 1.0f, 0.0f};
        unit.randomA = i * 7919;
        unit.position.y = unit.basePosition.y = static_cast<float>(i % 5) * 20.0f;
        unit.moveDistance = static_cast<float>(i % 7) * 10.0f;
    }
    // Unit i's stick and attack button in frame f, a mix that changes from frame to frame.
    static void MixInput(CUnit& unit, int i, int f) {
        const std::uint32_t mix = static_cast<std::uint32_t>(i * 31 + f * 17);
        unit.input.moveActive = mix % 3 != 0 ? 1 : 0;
        unit.input.moveMagnitude = mix % 4 == 0 ? 0.9f : 0.5f;
        unit.input.moveDirection = {0.0f, 0.0f, mix % 5 == 0 ? -1.0f : 1.0f, 0.0f};
        unit.input.buttonsPressed = mix % 11 == 0 ? kAttackButton : 0;
        unit.frameTime = 0.0f;
    }
};
