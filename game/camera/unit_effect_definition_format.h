// The unit effect definition file: a u32 entry count, 12 bytes not read, then 96-byte entries. The common
// set is file 5216, unit type t's set file 5217 + t (t 0..211); a character's content package carries
// the same image for its own set.
#pragma once

#include <cstdint>

struct SUnitEffectDefinitionFileLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kEntryBytes = 96;
    static constexpr std::int32_t kCommonFileId = 5216;
    static constexpr std::int32_t kFirstTypeFileId = 5217;
    static constexpr std::int32_t kUnitTypes = 212;
};

struct SUnitEffectDefinitionEntryLayout {
    static constexpr std::uint32_t kConditionMask = 0;
    static constexpr std::uint32_t kFlags = 4;
    static constexpr std::uint32_t kActionMask = 8;
    static constexpr std::uint32_t kMeterTest = 12;
    static constexpr std::uint32_t kSideMask = 13;
    static constexpr std::uint32_t kOfficerType = 14;
    static constexpr std::uint32_t kMotionMask = 16;
    static constexpr std::uint32_t kMinGaugeA = 18;
    static constexpr std::uint32_t kEffectRow = 20;
    static constexpr std::uint32_t kEndEffectRow = 22;
    static constexpr std::uint32_t kBone = 24;
    static constexpr std::uint32_t kAttachMode = 26;
    static constexpr std::uint32_t kTranslation = 28;  // 3 floats
    static constexpr std::uint32_t kChainFollow = 40;
    static constexpr std::uint32_t kRotationX = 44;  // degrees, then Y and Z
    static constexpr std::uint32_t kRotationY = 48;
    static constexpr std::uint32_t kRotationZ = 52;
    static constexpr std::uint32_t kScale = 56;  // 3 floats
    static constexpr std::uint32_t kFadeFrames = 68;
    static constexpr std::uint32_t kPartValue1 = 72;
    static constexpr std::uint32_t kPartValue2 = 74;
    static constexpr std::uint32_t kCharacterId = 76;
    static constexpr std::uint32_t kPartGroup = 78;
    static constexpr std::uint32_t kPartValueC = 80;
    static constexpr std::uint32_t kPartValueB = 82;
    static constexpr std::uint32_t kPartValueA = 84;
    // Flag 0x40 (hide the unit's model) makes an entry used even without effects or display values.
    static constexpr std::uint32_t kFlagHideModel = 0x40;
};
