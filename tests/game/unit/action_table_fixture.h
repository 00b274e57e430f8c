// A synthetic action table for the switching and think-pass tests: actions with their motions, blends,
// follow-ups and lists, written by the content writer into the image the loader keeps, with the motion
// table they play from.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "tools/content/character_action_writer.h"

struct SActionSpec {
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
    content::SActionLinksSpec links;
};

class ActionTableBuilder {
public:
    // Actions with ids from firstId; motions of the given lengths in seconds.
    ActionTableBuilder(std::uint16_t firstId, std::vector<float> motionLengths) : firstId(firstId) {
        for (float length : motionLengths) motions.push_back(SMotionEntry{nullptr, nullptr, length, 0, 0, 0});
    }

    SActionSpec& Action(std::uint32_t index) {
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
            const SActionSpec& s = rows[i];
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
    std::vector<SActionSpec> rows;
    std::vector<SMotionEntry> motions;
    std::vector<std::uint8_t> image;
    SMotionSlot slot = {};
};
