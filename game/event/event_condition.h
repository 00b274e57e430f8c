// The conditions of a mission event: the base class every condition type derives from, the factory that
// makes one from a 32-byte entry of an event record, and the evaluation bodies the per-officer types share.
#pragma once

#include <cstdint>

#include "game/event/mission_file_format.h"

namespace zuno {
class IMemoryAllocator;
}
class COfficer;

class CEventCondition {
public:
    static constexpr std::uint32_t kEntryBytes = SEventRecordLayout::kEntryBytes;
    // The type a condition holds until the factory stores its entry's.
    static constexpr std::uint32_t kUnsetType = 85;
    // Results: not met, met for the first or the second player, met without player distinction.
    static constexpr std::uint8_t kNotMet = 0;
    static constexpr std::uint8_t kMetFirstPlayer = 1;
    static constexpr std::uint8_t kMetSecondPlayer = 2;
    static constexpr std::uint8_t kMet = 3;
    static constexpr std::uint32_t kAllocationTag = 43;

    CEventCondition();
    virtual ~CEventCondition() = default;
    CEventCondition(const CEventCondition&) = delete;
    CEventCondition& operator=(const CEventCondition&) = delete;

    // Reads the entry's parameters into the class's fields; 1 = accepted, 0 = refused.
    virtual int Init(const std::uint8_t* entry) = 0;
    virtual void Terminate();
    // Tests the condition and writes result as the type says (some paths leave it as it was).
    virtual int Evaluate() = 0;
    // Non-zero asks the evaluation to test a met condition again on later passes.
    virtual int WantsRecheck() const;
    // The number of following conditions that belong to a group condition.
    virtual std::uint32_t GetChildCount() const;
    // The per-officer test of the per-officer types; 0 for a null officer.
    virtual int TestOfficer(COfficer* officer);

    // Parameter n (1 to 15) of the entry copy, as the 16-bit unsigned value the entry holds.
    std::uint16_t Param(std::uint32_t n) const;
    // Whether an absolute officer index stands for the players.
    bool IsPlayerPlaceholder(std::uint32_t officerIndex) const {
        return officerIndex == officerBase + officerCount;
    }

    // The shared Evaluate bodies of the per-officer types. One officer: met (3) when it passes, result left
    // as it was otherwise; the placeholder: one bit per passing player (ForOfficer) or 3 when every player
    // with an officer passes (ForEveryPlayer). Both answer 1.
    int EvaluateForOfficer(std::uint32_t officerIndex);
    int EvaluateForEveryPlayer(std::uint32_t officerIndex);

    std::uint8_t result;
    std::uint32_t type;
    std::uint8_t groupIndex;
    std::uint8_t officerBase;
    std::uint8_t officerCount;
    std::uint8_t entry[kEntryBytes];
};

// The Exp rule of the comparing types: an observation holds with Exp 1 when true and with Exp 0 when false;
// any other Exp never holds.
inline bool MatchesExpected(bool observed, std::uint32_t expected) {
    return observed ? expected == 1 : expected == 0;
}

// Makes the condition of an entry on the allocator: null for a type the catalogue does not hold (85 to 253,
// above 255; nothing allocated), when memory is short, or when the class refuses the entry (its memory given
// back). entry points at 32 readable bytes.
CEventCondition* CreateEventCondition(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                      std::uint32_t groupIndex, std::uint32_t officerBase,
                                      std::uint32_t officerCount);
// Terminates, destroys and frees a condition made by CreateEventCondition on the same allocator.
void DestroyEventCondition(zuno::IMemoryAllocator* allocator, CEventCondition* condition);
// Whether a met condition of this type may be tested again (and stop holding) when it asks to.
int IsRecheckableConditionType(std::uint32_t type);

// Types 254 (any of) and 255 (all of): the P1 conditions after it in the event's list are its children,
// which the evaluation combines into its result; on its own it is met.
class CConditionGroup final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    std::uint32_t GetChildCount() const override;

    std::uint32_t childCount = 0;
};
