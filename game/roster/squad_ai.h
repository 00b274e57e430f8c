// Least form: a squad's AI record only binds the squad and its officer; facing the officer, the member
// check and the squad's decision step change nothing, and no member is ever out of formation.
// The squad AI: the handle record each squad holds, on which the roster's squad passes decide whether a squad
// that is not on the field seeks, closes in on, fights or breaks an enemy squad.
#pragma once

class COfficer;
class CSquad;
class CUnitController;

class CSquadAi {
public:
    // Turns an idle squad to its officer's facing.
    void FaceOfficer();
    // Keeps the squad's goalIsOfficer flag and its members' formation in step.
    void MemberCheck();
    // The squad's decision step of the sliced squad pass.
    void Update();
    // Whether the member is out of its formation, and whether the squad is gathered.
    int IsOutOfFormation(const CUnitController* member) const;
    int IsGathered() const;

    CSquad* squad = nullptr;
    COfficer* officer = nullptr;
};
