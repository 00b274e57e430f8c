// One node of a gimmick event unit's condition tree: leaves test the controller's object, its contacts, the
// manager's variables, timers and attack bits, the roster or the progress record; types 254 (any) and 255
// (all) combine the subtrees that follow them.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CGimmickCondition {
public:
    static constexpr std::uint8_t kMet = 3;
    static constexpr std::int32_t kAny = 254;
    static constexpr std::int32_t kAll = 255;

    CGimmickCondition() = default;
    CGimmickCondition(const CGimmickCondition&) = delete;
    CGimmickCondition& operator=(const CGimmickCondition&) = delete;
    virtual ~CGimmickCondition() = default;
    // Copies the entry's parameters; 1.
    virtual int Init(const std::uint8_t* entry);
    virtual void Terminate() {}
    // Sets the state to 3 when the test holds; the caller clears it first.
    virtual void Evaluate() = 0;
    // How many subtrees the node governs: P1 for the groups, else 0.
    virtual std::uint32_t ChildCount() const { return 0; }
    // Whether the condition filters on side code k (types 1, 7 and 16).
    virtual int ReactsToSide(std::int32_t k) const;

    std::uint8_t state = 0;
    std::int32_t type = 0;
    std::uint16_t serial = 0;
    std::uint16_t instanceIndex = 0;
    std::uint16_t params[12] = {};
    // Type 17: its path track has been seen running.
    std::uint8_t pathSeen = 0;
};

// The condition of the entry's type, from the allocator; null for an unknown type or a failed Init.
CGimmickCondition* CreateGimmickCondition(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                          std::uint16_t serial, std::uint16_t instanceIndex);
void DestroyGimmickCondition(zuno::IMemoryAllocator* allocator, CGimmickCondition* condition);
// Evaluates node `index` of the list and the subtrees it governs, leaving the result in its state; the index
// of the node after them (count when the tree runs past the list).
std::uint32_t EvaluateConditionNode(CGimmickCondition* const* nodes, std::uint32_t count, std::uint32_t index);
