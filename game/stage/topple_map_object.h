#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CFragmentManager;

// Props placed for the battle that topple when a local player's character hits them, drop an item where they
// fall and vanish. The objects placed at run time (game/stage/placed_object_requests.h) derive from it.
class CToppleMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 220;
    static constexpr std::uint16_t kFlags = 0xB;
    static constexpr std::int32_t kStanding = 0;
    static constexpr std::int32_t kHit = 1;
    static constexpr std::int32_t kFalling = 2;
    static constexpr std::int32_t kFallen = 3;
    static constexpr float kDropTime = 0.2f;
    static constexpr float kFadeStart = 0.5f;
    static constexpr float kFallTime = 0.8f;
    static constexpr float kFallAngle = -1.3089969f;

    explicit CToppleMapObject(std::uint16_t flags) : CPropMapObject(flags) {}

    // The prop's initialiser; the item to drop is the type parameter.
    int InitTopple(const MapObjectCreateContext& context);

    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    // Standing, hit, falling (part 1 turns over and fades; the item drops after 0.2 s) and fallen (hidden).
    void Update(const CStageModelBlock* model, float seconds) override;
    // The record of the object as it will be once it has settled.
    std::uint8_t* SaveState(std::uint8_t* out) const override;
    // Starts the fall: only a local player's character (or its mount) on that player's screen, in the same
    // navigation cell or through an open link step toward it, and only while standing.
    void OnHit(std::int32_t part, CAttackInstance* attack, const float* point, const float* direction) override;
    void OnBlast(std::int32_t part, CUnit* unit, const float* point, const float* direction) override;
    void SetBreakState(std::int32_t kind, std::int32_t side, std::int32_t force, const float* direction) override;

    const CStageModelBlock* stageModel = nullptr;
    const CStageObjectLists* sceneData = nullptr;
    CFragmentManager* fragments = nullptr;
    CAttackInstance* attacker = nullptr;
    // Where the attack was when it hit (the attack itself may be gone by the next frame).
    float attackerPosition[3] = {};
    std::int32_t toppleState = kStanding;
    // 1: the hit plays no sounds.
    std::int32_t quiet = 0;
    float fallPoint[4] = {};
    float elapsed = 0.0f;
    std::int32_t typeParameter = 0;
    std::int32_t itemType = 0;
    std::uint8_t itemByte = 0;
    std::int32_t itemDropped = 0;

private:
    void ChooseFallPoint();
    void Fall(float seconds);
    void DropItem();
    void Settle();
};
