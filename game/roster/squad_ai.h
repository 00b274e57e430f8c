// The squad AI: the handle record each squad holds, on which the roster's squad passes decide whether a squad
// that is not on the field seeks, closes in on, fights or breaks an enemy squad, or walks straight to a
// point. Its state is the squad's orderKind: 0 free, 1 closing in, 2 engaged, 3 to be broken, 5 arriving.
#pragma once

#include <cstdint>

class COfficer;
class CSquad;
class CUnitController;

class CSquadAi {
public:
    static constexpr std::uint8_t kFree = 0;
    static constexpr std::uint8_t kCloseIn = 1;
    static constexpr std::uint8_t kEngaged = 2;
    static constexpr std::uint8_t kBreak = 3;
    static constexpr std::uint8_t kArrive = 5;

    // Turns an idle squad to its officer's facing.
    void FaceOfficer();
    // A spawned squad whose member slots are all empty comes back to the pooled form and carries out its
    // pending withdrawal, destination or re-plan.
    void MemberCheck();
    // The squad's decision step of the sliced squad pass.
    void Update();
    // Whether the member has strayed out of its formation (1), and whether the squad's members are gathered
    // on its goal cell.
    int IsOutOfFormation(const CUnitController* member) const;
    int IsGathered() const;

    // The enemy squad to follow, or null.
    CSquad* FindFollowTarget() const;
    // Follows the squad FindFollowTarget finds; false, having stopped following, when there is none.
    bool SeekFollow();
    // The follow-range test of the leader officer's behaviour, measured from `origin` (the squad by
    // default); with steps, also the route steps to the candidate (at most 3, -1 without a route).
    bool InFollowRange(const CSquad* candidate, std::int32_t* steps, const CSquad* origin = nullptr) const;
    bool CanFollow(const CSquad* followed) const;
    bool IsFollowableOfficer(const COfficer* other) const;
    bool IsFollowableSquad(const CSquad* other, std::int32_t* steps) const;
    bool IsFollowingOrInRange(const CSquad* followed, bool checkFollowers) const;
    // How many squads may be engaged with this one at once.
    std::int32_t Allowance() const;
    // Settles which squad stays engaged with `followed` when it has no room left.
    void PickFollower(CSquad* followed);

    CSquad* squad = nullptr;
    COfficer* officer = nullptr;

private:
    void Free();
    void CloseIn();
    void Engaged();
    void Arrive();
    // The walk toward the goal of the order in force.
    void KeepWalking();
    // InFollowRange from the squad or from its officer's own squad.
    bool InRangeOfSquadOrOwn(const CSquad* candidate) const;
};
