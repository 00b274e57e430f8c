// One step of a gimmick event unit: it changes the controller's map object, the navigation grid, the
// manager's variables and timers, or asks the battle, pads and cameras for an effect.
#pragma once

#include <cstdint>

class CMapObject;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CGimmickAction {
public:
    CGimmickAction() = default;
    CGimmickAction(const CGimmickAction&) = delete;
    CGimmickAction& operator=(const CGimmickAction&) = delete;
    virtual ~CGimmickAction() = default;
    // Copies the entry's parameters; 1.
    virtual int Init(const std::uint8_t* entry);
    virtual void Terminate() {}
    virtual void Execute(std::uint8_t conditionResult) = 0;
    // The per-object part of the types that also reach the controller's linked objects; 1.
    virtual int ApplyTo(CMapObject* object);

    std::int32_t type = 0;
    std::uint16_t serial = 0;
    std::uint8_t actionIndex = 0;
    std::uint16_t unitIndex = 0;
    std::uint16_t instanceIndex = 0;
    std::uint16_t params[12] = {};
    // The 32-bit word at byte 24 of the entry (kept with a zone definition).
    std::uint32_t zoneWord = 0;

    std::int32_t P(std::uint32_t n) const { return params[n - 1]; }
    std::int32_t S(std::uint32_t n) const { return static_cast<std::int16_t>(params[n - 1]); }
};

// The action of the entry's type, from the allocator; null for an unknown type or a failed Init.
CGimmickAction* CreateGimmickAction(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                    std::uint16_t serial, std::uint16_t unitIndex, std::uint8_t actionIndex,
                                    std::uint16_t instanceIndex);
void DestroyGimmickAction(zuno::IMemoryAllocator* allocator, CGimmickAction* action);

// The navigation link an object names: selector 0 its 500-unit cell, 1 the centre of its cell rectangle.
// 1 with the navigation cell and the direction (4: the cell's centre or a corner, no single link), 0 for
// another selector.
struct GimmickNavLink {
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::int32_t direction = 4;
};
int ObjectNavLink(const CMapObject* object, std::int32_t selector, GimmickNavLink* out);
