// A box placed relative to a controller's map object by a zone action, keyed by (controller serial, zone id).
// Attack zones (kinds 1 and 2) strike the players who stand in them; surface zones (kind 6) give the points
// inside them a surface attribute of their own, which the stage's ground query reports.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CGimmickZone {
public:
    static constexpr std::int32_t kAttackA = 1;
    static constexpr std::int32_t kAttackB = 2;
    static constexpr std::int32_t kSurface = 6;

    CGimmickZone() = default;
    CGimmickZone(const CGimmickZone&) = delete;
    CGimmickZone& operator=(const CGimmickZone&) = delete;
    virtual ~CGimmickZone() = default;
    // From the 32-byte definition (an action entry) placed on the controller's object: 0 without the
    // controller, its object or the definition.
    virtual int Init(const std::uint8_t* definition, std::uint16_t controllerSerial);
    virtual void Terminate() {}
    // 1 when the zone has expired.
    virtual int Update(float step);
    // Inclusive on every face.
    bool ContainsPoint(const float point[3]) const;

    std::int32_t kind = 0;
    float remaining = 0.0f;
    std::uint16_t serial = 0;
    std::uint8_t zoneId = 0;
    // Lifetime 0 in its entry: written into the save.
    std::uint8_t permanent = 0;
    float boxMin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float boxMax[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The first 28 bytes of the defining entry and a zero word, as the save writes them.
    std::uint8_t entry[32] = {};
    // Set by the zone-parameter action: a surface zone's attribute.
    std::int32_t parameter = 0;
    CGimmickZone* next = nullptr;
};

class CGimmickAttackZone final : public CGimmickZone {
public:
    static constexpr float kDwellFrames = 60.0f;

    int Init(const std::uint8_t* definition, std::uint16_t controllerSerial) override;
    int Update(float step) override;

    float dwell[2] = {kDwellFrames, kDwellFrames};
    std::int32_t attackRow = 128;
    std::int32_t side = 1;
};

// The zone of the definition's kind (P2: 1 and 2 attack, 6 surface), initialised; null for another kind or
// when it cannot be made.
CGimmickZone* CreateGimmickZone(zuno::IMemoryAllocator* allocator, const std::uint8_t* definition,
                                std::uint16_t controllerSerial);
void DestroyGimmickZone(zuno::IMemoryAllocator* allocator, CGimmickZone* zone);
