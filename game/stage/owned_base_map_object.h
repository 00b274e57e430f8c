// The owned bases of a stage and their flag displays: a base shows which side holds it with its flag, a
// standing effect near the players and a capture effect when its owner changes; its team byte lets that side
// pass it.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CBaseFlagMapObject;
class CEffectInstance;

class COwnedBaseMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 176;
    static constexpr std::uint16_t kFlags = 0x203;
    static constexpr std::int32_t kNeutral = 3;
    static constexpr std::int32_t kNeutralWithoutFlag = 4;
    // Seconds the old near effect fades before the new owner's starts.
    static constexpr float kFadeSeconds = 0.25f;

    explicit COwnedBaseMapObject(std::uint16_t flags);
    ~COwnedBaseMapObject() override;

    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    void Update(const CStageModelBlock* model, float seconds) override;

    // Owner 0..2 takes the base; 3 makes it neutral, showing the neutral flag only with keepNeutral.
    void SetOwner(std::int32_t owner, std::int32_t keepNeutral);
    // The world matrix moved to anchor 0 (when the object has anchors) and raised by part 0's level.
    void GetEffectMatrix(float out[16]) const;

    std::int32_t ownerState = kNeutralWithoutFlag;
    // The 500-unit cells beside the base that the area grid marks as gate cells.
    std::int32_t cellCount = 0;
    std::uint16_t cells[2][2] = {};
    CEffectInstance* nearEffect = nullptr;
    float fadeTimer = 0.0f;
    std::int32_t refresh = 0;
    CBaseFlagMapObject* flag = nullptr;

private:
    void StopNearEffect();
    void PlayCaptureEffect();
};

// The flag over an owned base: one part per owner 0..3, of which it shows only the owner's.
class CBaseFlagMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 148;
    static constexpr std::uint16_t kFlags = 0x1;

    explicit CBaseFlagMapObject(std::uint16_t flags) : CPropMapObject(flags) {}

    // Finds its base (the owned base nearest to it) and shows the part it showed.
    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    // Part k intact and collidable as defined, every other part hidden; k past the last part hides all.
    void ShowPart(std::int32_t k);

    std::int32_t shownPart = COwnedBaseMapObject::kNeutralWithoutFlag;
};
