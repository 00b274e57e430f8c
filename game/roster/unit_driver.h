// A unit controller's driver: who is attacking its owner, in three lists with a limit each, so that only so
// many enemies engage one unit at once. The brains ask a target's driver for a place before they attack
// and leave again when they give the target up; the driver of a human player's character also plans which
// enemies close in.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "app/ptr_array.h"

namespace zuno {
class CByteReader;
class IMemoryAllocator;
}  // namespace zuno
class CAiBrainAdvanced;
class CUnitController;
struct SAiSurroundPattern;

class CUnitDriver {
public:
    CUnitDriver() = default;
    CUnitDriver(const CUnitDriver&) = delete;
    CUnitDriver& operator=(const CUnitDriver&) = delete;
    virtual ~CUnitDriver();
    // The driver's entry of the roster snapshot: none. Writing answers the position it was given; reading 1.
    virtual std::uint8_t* WriteSnapshot(std::uint8_t* out);
    virtual int ReadSnapshot(zuno::CByteReader& in);
    // Binds the owner and recomputes the limits; 1.
    virtual int Attach(CUnitController* controller);
    // Releases every attacker.
    virtual void Detach();
    virtual void Update();
    virtual void AddFrameTime(float dt);

    // A place in list A (close attackers) or B (further attackers), only for a controller whose advanced
    // brain is active; in list C for any. 1 when taken, 0 when refused (full, or the wrong brain).
    int AddToListA(CUnitController* controller);
    int AddToListB(CUnitController* controller);
    int AddToListC(CUnitController* controller);
    // Takes the controller out of each list it is in, keeping the order of the rest.
    void Remove(const CUnitController* controller);
    // Lists A and B are both exactly at their limits.
    int IsCloseFull() const;
    // Every attacker loses its place, its attack role and its target.
    void ReleaseAttackers();
    // The limits from the owner's attacker capacities: list C the small ones; for a human player's unit list
    // A the AI block's close attackers and list B the rest of the large ones (none when the close attackers
    // take them all), else list B all the large ones. Nothing without an active brain.
    void RefreshLimits();

    CPtrArray listA;
    CPtrArray listB;
    CPtrArray listC;
    CUnitController* owner = nullptr;
    const void* patternList = nullptr;
    // 0 or 1 for a human player's character, 2 otherwise.
    std::int32_t player = 2;
    std::uint8_t limitA = 0;
    std::uint8_t limitB = 0;
    std::uint8_t limitC = 0;
};

// The driver of a human player's character: the base lists plus the engagement planner. Periodically the
// planner ranks the advanced-brain units that want to engage the player and gives the nearest places in
// lists A and B; then the surround patterns, each on its own countdown, give attackers of the lists orders
// by weighted chance (chase, attack, hold, a ring place around the player, a line-up before his camera).
class CPlayerUnitDriver : public CUnitDriver {
public:
    static constexpr std::int32_t kRingSlots = 400;
    static constexpr std::int32_t kMaxCandidates = 400;
    // Rule counters: one per pattern rule and the fallback hold's.
    static constexpr std::int32_t kRuleCounters = 9;

    ~CPlayerUnitDriver() override;
    // The base attach; the planner's fields cleared, the re-plan timer at the AI block's period and room
    // for the candidates reserved.
    int Attach(CUnitController* controller) override;
    void Detach() override;
    // The planner's step: nothing while the mission is not running, the battle is held or paused, or an
    // event holds the player's camera; else the re-plan, then (with surround patterns, for player 0 or 1)
    // the prune and each pattern whose countdown ran out.
    void Update() override;
    // Counts frame time and refreshes which player drives the owner and the limits.
    void AddFrameTime(float dt) override;

    // ---- the planner's steps ----
    // Ranks the engaging units and hands out places in lists A and B, when the timer forces it or the lists
    // have room.
    void Replan();
    // Lists A and B keep the entries still in play and targeting the owner, whose planner-busy marks are
    // refreshed.
    void PruneLists();
    // One run of the pattern over its lists.
    void RunPattern(SAiSurroundPattern& pattern);
    // The ring for the list's usable entries: its step (degrees a slot) and radius; its slots freed.
    void SetupRing(const CPtrArray& list, const SAiSurroundPattern& pattern);
    // The surround point `radius` ahead of the owner along the player's view on the ground, and its angle; 0
    // when the view has no ground direction. With checkGround the point must be usable ground, else an axis
    // direction is tried in random order.
    int ComputeSurroundPoint(float radius, bool checkGround);
    // Draws one of the pattern's rules and orders the attacker by it; 1 when an order was given.
    int ApplyRule(CUnitController* attacker, CAiBrainAdvanced* brain, const SAiSurroundPattern& pattern);
    // A free ring slot by the brain's approach angle, else its target angle, else the first free; the brain
    // approaches the owner at the slot's centre angle. 1, or 0 when no slot can be had.
    int AssignRingSlot(std::int32_t value, CAiBrainAdvanced* brain);

    float frameTime = 0.0f;
    float replanTimer = 0.0f;
    float ringStep = 0.0f;
    float ringRadius = 0.0f;
    std::uint8_t ringSlots[kRingSlots] = {};
    zuno::S_VECTOR4 surroundPoint = {};
    // Room for the ranking, reserved at attach; empty between re-plans.
    CPtrArray candidates;
    float surroundAngle = 0.0f;  // degrees
    std::uint8_t ruleCounters[kRuleCounters] = {};
};

// A player driver (player non-zero) or a plain one from the allocator, constructed; null when the
// allocation fails.
CUnitDriver* CreateUnitDriver(zuno::IMemoryAllocator* allocator, std::int32_t player);
// Destroys the driver and gives its memory back; nothing for null.
void DestroyUnitDriver(zuno::IMemoryAllocator* allocator, CUnitDriver* driver);
