// The officer AI record that an officer holds as its handle: once per officer update it decides where the
// officer and its squads go (which officer it goes after, which area it attacks or holds, when it stops),
// and it counts the officer's warning, rally and march timers. The roster hands the records out and takes
// them back.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CBattleArea;
class COfficer;

class COfficerAi {
public:
    // No enemy-officer kind limit.
    static constexpr std::uint8_t kAnyKind = 6;
    // Officers of kinds below this are the ones a free officer prefers to go after.
    static constexpr std::uint8_t kNamedKinds = 3;
    // A leader within this (squared) distance counts as reached.
    static constexpr float kLeaderReachSquared = 90000.0f;
    // The battle tuning values that cap how many officers go after a commander of team 0 and of the others.
    static constexpr std::int32_t kTeam0FollowerCap = 31;
    static constexpr std::int32_t kFollowerCap = 30;

    COfficerAi(COfficer* officer, zuno::IMemoryAllocator* allocator)
        : officer(officer), allocator(allocator) {}

    // A record holding the officer, from the roster's allocator (tag 43); null without a roster or memory.
    static COfficerAi* Take(COfficer* officer);
    // Destroys the record and returns it to the allocator it came from; nothing for null.
    static void Give(COfficerAi* ai);

    // The behaviour's step, then the target gate, the follower clean-up and the rally.
    void Update();
    // Counts the cooldowns and the march down and ends a movement order that arrived.
    void Timers(float dt);

    // True while the officer still walks a task; advances its waypoints on arrival.
    bool MarchStep();
    // Behaviours 7..9: takes or gives up the hold of the officer's area (state bit 42); true on a change.
    bool AreaCheck();
    // The nearest enemy officer (|dx| + |dz|) of a kind below kindLimit (any with kAnyKind) that may be
    // gone after and can be reached; null for none.
    COfficer* FindEnemyOfficer(std::uint8_t kindLimit) const;
    // The same over enemy commanders, any kind.
    COfficer* FindEnemyCommander() const;
    bool IsEligible(const COfficer& other) const;
    // A ground route to the other officer plans; without a stage every officer is reachable.
    bool CanReach(const COfficer& other) const;
    // The officer stops where it stands and its squads take standing cells around it (mode: the cell search's
    // own 2,500-unit cell only); nothing while it stands on a blocked cell.
    void Halt(std::int32_t mode);

    COfficer* officer;

private:
    COfficer* Search(std::uint8_t kindLimit, bool commanders) const;
    // The task is over: behaviour := v with the leader, hold and movement bits gone.
    void FallBack(std::uint8_t v);
    CBattleArea* CurrentArea() const;
    void StepBehaviour();
    void StepHoldArea();
    void StepGuardArea();
    void StepAttackArea();
    void StepPatrolAreas();

    // Where the record goes back to, whatever roster is current then.
    zuno::IMemoryAllocator* allocator;
};
