/*
 * Advances one squad's standing order and answers the position tests its members rely on. Update
 * dispatches on orderKind: a free squad looks for a squad of another team to follow, walks until
 * it is near, joins that squad's followers list and trades blows, then drops back when the tie no
 * longer holds. State lives in the squad itself, so orderKind, the followed squad and the target's
 * followers list have to change together. Target selection filters officers, then their squads,
 * and ends in InFollowRange, where the leader's behaviour decides how far the squad may look.
 * MemberCheck resumes postponed withdrawals and plans once the last spawned member is gone.
 */
#include "game/roster/squad_ai.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "game/battle/battle_mission.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/route_table.h"
#include "game/stage/stage_link_table.h"

namespace {

constexpr std::uint64_t Bit(std::uint32_t n) {
    // The 64-bit literal matters because bits above 31 are in use; n must stay below 64.
    return 1ull << n;
}

// Officer state bits by number.
constexpr std::uint64_t kExists = Bit(0);
constexpr std::uint64_t kCommander = Bit(2);
constexpr std::uint64_t kAllOut = Bit(3);
constexpr std::uint64_t kWithdrawn = Bit(5);
constexpr std::uint64_t kRetreating = Bit(7);
constexpr std::uint64_t kMoveOrder = Bit(9);
constexpr std::uint64_t kMoveA = Bit(10);
constexpr std::uint64_t kMoveB = Bit(11);
constexpr std::uint64_t kNoTargetGate = Bit(15);
constexpr std::uint64_t kHeadingForArea = Bit(17);
constexpr std::uint64_t kGarrison = Bit(22);
constexpr std::uint64_t kAreaLinked = Bit(23);
constexpr std::uint64_t kBodyOut = Bit(32);
constexpr std::uint64_t kDefeatPending = Bit(34);
constexpr std::uint64_t kReserve = Bit(39);
constexpr std::uint64_t kHoldsArea = Bit(42);
// Has tests for any of the given bits, so one of these three is enough to put an officer in the
// first search pass.
constexpr std::uint64_t kPreferred = kGarrison | kAreaLinked | kNoTargetGate;
// Either bit alone makes the leader count as tied to an area, which overrides its behaviour number
// in the range and formation tests.
constexpr std::uint64_t kAreaLinkedLeader = kAreaLinked | kHoldsArea;
// The first extended set's bits: seeks nobody (5); nobody follows it (6).
constexpr std::uint64_t kExtSeeksNobody = Bit(5);
constexpr std::uint64_t kExtNotFollowed = Bit(6);
// This is a bit number handed to HasExtFlagBit, not a mask like the two above.
constexpr std::uint32_t kExtKeepsAreaMark = 52;

// Cell distances, in 500-unit cells.
constexpr std::int32_t kGoalIsOfficerCells = 9;
constexpr std::int32_t kEngageCells = 6;
constexpr std::int32_t kMaxRouteSteps = 3;
// Compared with a squared distance, so the arrival radius is 100 units.
constexpr float kArrivedSquared = 10000.0f;
constexpr float kEscortLeash = 1000.0f;
constexpr float kLinkedLeash = 3000.0f;
constexpr float kEighthTurn = 0.7853982f;
constexpr float kNavCell = 2500.0f;
constexpr float kNavCellHalf = 1250.0f;
// A move target with both coordinates smaller than this counts as unset.
constexpr float kNoPointEpsilon = 0.000011920929f;

// True when at least one of the bits is set. A null officer gives false, so callers can pass a
// squad's leader unchecked.
bool Has(const COfficer* officer, std::uint64_t bits) {
    return officer != nullptr && (officer->state & bits) != 0;
}

std::int32_t Cell(float coordinate) {
    return WorldToCell(coordinate, kAreaCellFactor);
}

// The larger of the two axis distances, so a range is a square of cells: (2,3) to (5,1) is 3.
// Widening to 64 bits keeps the subtraction from overflowing.
std::int32_t CellDistance(std::int32_t ax, std::int32_t az, std::int32_t bx, std::int32_t bz) {
    return static_cast<std::int32_t>(
        std::max(std::llabs(std::int64_t{ax} - bx), std::llabs(std::int64_t{az} - bz)));
}

// The candidate's area cell against a world point.
std::int32_t CellsFrom(const CSquad& candidate, float x, float z) {
    return CellDistance(candidate.areaCell[0], candidate.areaCell[1], Cell(x), Cell(z));
}

// One non-zero coordinate is enough. A target exactly at the world origin reads as no target.
bool HasMoveTarget(const COfficer& officer) {
    return std::fabs(officer.moveTarget[0]) >= kNoPointEpsilon || std::fabs(officer.moveTarget[1]) >= kNoPointEpsilon;
}

bool MissionOver() {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr &&
           (mission->state == CBattleMission::kStateWon || mission->state == CBattleMission::kStateLost);
}

const CBattleArea* AreaAt(std::int32_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    // Negative indices are rejected before the cast, which would otherwise turn them into huge
    // unsigned values.
    return roster != nullptr && index >= 0 ? roster->GetArea(static_cast<std::uint32_t>(index)) : nullptr;
}

bool AreaHolds(const CBattleArea* area, float x, float z) {
    return area != nullptr && area->ContainsPoint(x, z);
}

// Whether the point stands on the navigation grid; true while no stage is loaded.
bool OnGrid(const float* point) {
    return GetStageNavigationGrid() == nullptr || IsNavCellOpen(point);
}

CSquad* Followed(const CSquad& squad) {
    return squad.HasFollowedSquad() != 0 ? squad.GetFollowedSquad() : nullptr;
}

bool IsActiveSquad(const CSquad& squad) {
    return squad.IsActive() != 0;
}

}  // namespace

// ---- the decision step ----------------------------------------------------------------------------------

void CSquadAi::Update() {
    if (squad == nullptr) return;
    CSquad& s = *squad;
    // Once the battle is decided the squad lets go of its target and skips the rest of the step,
    // including the defeat blow and the area break below.
    if (MissionOver()) {
        s.StopFollowing();
        s.orderKind = kFree;
        return;
    }
    const COfficer* o = s.leader;
    // A squad that does not carry the officer is marked when it strays from the officer's own
    // squad: 10 cells apart sets the flag, 9 clears it. This runs before the dispatch because
    // FindFollowTarget refuses to seek while the flag is set.
    if ((s.flags & CSquad::kOfficerLed) == 0 && o != nullptr) {
        const CSquad* own = o->ownSquad;
        if (own == nullptr || (own->flags & CSquad::kOutOfPlay) != 0) {
            s.flags &= ~CSquad::kGoalIsOfficer;
        } else if (CellDistance(Cell(s.position[0]), Cell(s.position[1]), own->areaCell[0], own->areaCell[1]) >
                   kGoalIsOfficerCells) {
            s.flags |= CSquad::kGoalIsOfficer;
        } else {
            s.flags &= ~CSquad::kGoalIsOfficer;
        }
    }
    // Exactly one handler runs per call. A handler that changes orderKind hands over to the next
    // Update, so a squad that finds a target in Free starts closing in one step later.
    switch (s.orderKind) {
    case kFree: Free(); break;
    case kCloseIn: CloseIn(); break;
    case kEngaged: Engaged(); break;
    case kBreak: s.Break(nullptr, CSquad::kNoTeam); break;
    case kArrive: Arrive(); break;
    default: break;
    }
    if ((s.flags & CSquad::kOutOfPlay) == 0 && Has(o, kDefeatPending)) {
        // A pending defeat: the squad is dealt a blow of its whole strength by the preset breaker.
        const COfficer* breaker = nullptr;
        if (o->presetBreaker != CSquad::kNone) {
            const CBattleRoster* roster = GetBattleRoster();
            breaker = roster != nullptr && o->presetBreaker < roster->officerTable.count
                          ? static_cast<const COfficer*>(roster->officerTable.items[o->presetBreaker])
                          : nullptr;
        }
        // Without a usable breaker the blow has no attacking squad and is credited to the team
        // stored on the officer.
        const std::uint8_t team = breaker != nullptr ? breaker->team : o->defeaterTeam;
        // The sum is made in 64 bits before the conversion to float, so two large strengths cannot
        // overflow.
        const float whole = static_cast<float>(std::int64_t{s.leaderMax} + s.poolMax);
        CSquad::ApplyDamage(&s, whole, breaker != nullptr ? breaker->ownSquad : nullptr, team, false, false);
    }
    const bool keepsMark = o != nullptr && o->HasExtFlagBit(kExtKeepsAreaMark) != 0;
    // A squad with spawned members is passed over here. The flag is not cleared at this point, so
    // the break can still happen on a later step, after MemberCheck has dropped kSpawned.
    if ((s.flags2 & CSquad::kAreaChangedHands) != 0 && !keepsMark && IsActiveSquad(s) &&
        (s.flags & CSquad::kSpawned) == 0) {
        s.Break(nullptr, CSquad::kNoTeam);
    }
    // The masked comparison means leader lost and nothing spawned. A squad whose members are still
    // on stage is kept until they are gone, and a reserve officer's squad is exempt.
    if ((s.flags & (CSquad::kLeaderLost | CSquad::kSpawned)) == CSquad::kLeaderLost && !Has(o, kReserve))
        s.Deactivate();
}

void CSquadAi::KeepWalking() {
    // The goal is refreshed on every call, but the squad itself is advanced only while unspawned.
    squad->ChooseGoal();
    if ((squad->flags & CSquad::kSpawned) == 0) squad->TryAdvance();
}

void CSquadAi::Free() {
    // The short circuit keeps an officer that seeks nobody out of SeekFollow, which would also
    // drop any current follow when it finds no target.
    if ((squad->leader != nullptr && (squad->leader->extA & kExtSeeksNobody) != 0) || !SeekFollow()) {
        KeepWalking();
        return;
    }
    squad->orderKind = kCloseIn;
}

bool CSquadAi::SeekFollow() {
    CSquad* target = FindFollowTarget();
    if (target != nullptr) {
        // Follow is called only when the choice differs from the current target, so finding the
        // same squad again leaves the tie untouched.
        if (target->ownIndex != squad->followedSquad) squad->Follow(target->ownIndex);
        return true;
    }
    squad->StopFollowing();
    // For behaviour 5 the old goal is wiped; Free then goes straight on to KeepWalking, which
    // chooses a new one.
    if (squad->leader != nullptr && squad->leader->behaviour == 5) squad->goal[0] = squad->goal[1] = 0.0f;
    return false;
}

void CSquadAi::CloseIn() {
    CSquad* f = Followed(*squad);
    // The target is tested afresh on every step, since either side's orders, state or position may
    // have changed since it was chosen.
    if (f == nullptr || !CanFollow(f) || !InRangeOfSquadOrOwn(f)) {
        squad->StopFollowing();
        return;
    }
    // Beyond six cells the squad keeps walking. Within them it joins if the target has room, where
    // the limit comes from this squad's own leader: a team 0 commander joins a target with 0 or 1
    // followers, but has to go through PickFollower when there are 2.
    if (CellsFrom(*f, squad->position[0], squad->position[1]) > kEngageCells) {
        KeepWalking();
    } else if (f->followers.count < Allowance()) {
        squad->orderKind = kEngaged;
        f->AddFollower(squad);
    } else {
        PickFollower(f);
    }
}

void CSquadAi::Engaged() {
    CSquad& s = *squad;
    CSquad* f = Followed(s);
    // CanFollow rejects null, so f can be dereferenced freely after this block.
    if (!CanFollow(f)) {
        s.StopFollowing();
        if (f != nullptr) f->RemoveFollower(&s);
        return;
    }
    // Blows are traded here only with a target that has no spawned or live members. Otherwise this
    // squad leaves the followers list and becomes free.
    if ((f->flags & CSquad::kSpawned) != 0 || f->CountLiveMembers() > 0) {
        s.orderKind = kFree;
        f->RemoveFollower(&s);
        return;
    }
    // Drifting apart leaves the followers list but keeps the followed squad, so CloseIn can pursue
    // the same target.
    if (CellsFrom(*f, s.position[0], s.position[1]) > kEngageCells) {
        s.orderKind = kCloseIn;
        f->RemoveFollower(&s);
        return;
    }
    // The target's activity is tested after the blow, so a target that it put out of action does
    // not answer.
    if (s.Engage(f) != 0 && IsActiveSquad(*f)) {
        COfficer* mine = s.leader;
        COfficer* theirs = f->leader;
        // Contact is made only between two officers that both lack state bit 4 and are not in
        // contact already, so repeated blows do not register it again.
        if (mine != nullptr && theirs != nullptr && mine->HasStateBit4() == 0 && theirs->HasStateBit4() == 0 &&
            mine->IsInContact(theirs) == 0) {
            COfficer::MakeContact(mine, theirs);
        }
        // Here the limit applies to this squad's own followers list, unlike in CloseIn, where it
        // is held against the target's.
        if (s.followers.count < Allowance()) {
            // The fight becomes mutual.
            if (f->HasFollowedSquad() != 0) f->LeaveFollowedSquad();
            f->Follow(s.ownIndex);
            f->orderKind = kEngaged;
            s.AddFollower(f);
        } else {
            PickFollower(f);
        }
    }
    // A target that has just been added as a follower passes without a range test, so a mutual
    // fight is not broken off by distance at this point.
    if (!IsFollowingOrInRange(f, true)) {
        s.StopFollowing();
        f->RemoveFollower(&s);
    }
}

void CSquadAi::Arrive() {
    CSquad& s = *squad;
    if ((s.flags & CSquad::kDirectMove) != 0) {
        const float dx = s.goal[0] - s.position[0];
        const float dz = s.goal[1] - s.position[1];
        // The boundary is included: offsets of 60 and 80 give 3600 + 6400 = 10000, which clears
        // the flag.
        if (dx * dx + dz * dz <= kArrivedSquared) s.flags &= ~CSquad::kDirectMove;
    }
    // The order changes whether or not the point was reached, so this handler runs for a single
    // step.
    s.orderKind = s.HasFollowedSquad() != 0 ? kCloseIn : kFree;
}

// The number of followers tolerated on a list before PickFollower has to settle who stays. A squad
// without a leader gets the ordinary 4.
std::int32_t CSquadAi::Allowance() const {
    const COfficer* o = squad != nullptr ? squad->leader : nullptr;
    if (!Has(o, kCommander)) return 4;
    return o->team == 0 ? 2 : 1;
}

void CSquadAi::PickFollower(CSquad* f) {
    // The search starts from this squad and needs a strictly greater kind to replace it. With own
    // kind 1 and followers of kinds 1, 3 and 2, the squad of kind 3 gives up its place to this
    // one. If no follower exceeds the own kind, this squad goes free instead.
    CSquad* strongest = squad;
    for (std::int32_t i = 0; i < f->followers.count; ++i) {
        auto* other = static_cast<CSquad*>(f->followers.items[i]);
        if (other->kind > strongest->kind) strongest = other;
    }
    if (strongest == squad) {
        squad->orderKind = kFree;
        return;
    }
    // Removal waits until the loop has ended, so the list is not altered while it is being walked.
    f->RemoveFollower(strongest);
    squad->orderKind = kEngaged;
    f->AddFollower(squad);
}

bool CSquadAi::IsFollowingOrInRange(const CSquad* f, bool checkFollowers) const {
    if (f == nullptr) return false;
    if (checkFollowers) {
        for (std::int32_t i = 0; i < squad->followers.count; ++i) {
            if (static_cast<const CSquad*>(squad->followers.items[i])->ownIndex == f->ownIndex) return true;
        }
    }
    return InRangeOfSquadOrOwn(f);
}

bool CSquadAi::InRangeOfSquadOrOwn(const CSquad* candidate) const {
    // No step counter is passed, so the route test is skipped and a tie is kept on range alone.
    if (InFollowRange(candidate, nullptr)) return true;
    const CSquad* own = squad->leader != nullptr ? squad->leader->ownSquad : nullptr;
    // A squad away from its officer may also keep a target that is in range of the officer's own
    // squad. The comparison with squad avoids running the same test twice.
    return own != nullptr && own != squad && InFollowRange(candidate, nullptr, own);
}

// ---- choosing whom to follow ----------------------------------------------------------------------------

CSquad* CSquadAi::FindFollowTarget() const {
    const CSquad& s = *squad;
    const COfficer* o = s.leader;
    const bool led = (s.flags & CSquad::kOfficerLed) != 0;
    // A detached squad marked as too far from its officer does not look for targets.
    if (o == nullptr || (!led && (s.flags & CSquad::kGoalIsOfficer) != 0)) return nullptr;
    // A fallen body stops only the squad the officer leads in person; the move and reserve bits
    // stop the officer's other squads too.
    if ((o->extA & kExtSeeksNobody) != 0 || (led && Has(o, kBodyOut)) || Has(o, kMoveA | kMoveB | kReserve))
        return nullptr;
    if (!OnGrid(s.position)) return nullptr;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    // The first pass takes officers with a preferred bit, the second the rest. A hit in the first
    // pass ends the search, even if a second-pass squad stands closer.
    for (const bool preferred : {true, false}) {
        CSquad* best = nullptr;
        std::int64_t bestScore = 0;
        for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
            const auto* other = static_cast<const COfficer*>(roster->officerTable.items[i]);
            if (Has(other, kPreferred) != preferred || Has(other, kReserve) || !IsFollowableOfficer(other)) continue;
            for (std::uint32_t n = 0; n < other->GetSquadCount(); ++n) {
                CSquad* candidate = other->GetSquad(n);
                // Stays -1 when no navigation grid is loaded, which keeps the candidate from
                // counting as near.
                std::int32_t steps = -1;
                if (candidate == nullptr || !IsFollowableSquad(candidate, &steps)) continue;
                // Candidates 0 or 1 route steps away score 0 and beat more distant ones, provided
                // their kind is at most 1 or their officer is preferred. Others score by the sum
                // of both axis offsets: 300 and -400 give 700.
                const bool near = steps >= 0 && steps < 2 && (candidate->kind <= 1 || Has(other, kPreferred));
                const std::int64_t score =
                    near ? 0
                         : std::llabs(static_cast<std::int64_t>(candidate->position[0] - s.position[0])) +
                               std::llabs(static_cast<std::int64_t>(candidate->position[1] - s.position[1]));
                // The strict comparison leaves ties, including several scores of 0, with the squad
                // met first in roster order.
                if (best == nullptr || score < bestScore) {
                    best = candidate;
                    bestScore = score;
                }
            }
        }
        if (best != nullptr) return best;
    }
    return nullptr;
}

bool CSquadAi::IsFollowableOfficer(const COfficer* other) const {
    const CSquad& s = *squad;
    const COfficer* o = s.leader;
    if (MissionOver() || other == nullptr || !Has(other, kExists) || other->HasActiveSquad() == 0) return false;
    // Sides are compared by the squad's own team, not by its leader's.
    if (Has(other, kAllOut | kWithdrawn) || other->team == s.team || (other->extA & kExtNotFollowed) != 0)
        return false;
    // A squad that has lost its leader, or belongs to a reserve officer, leaves officers under a
    // move order alone.
    if (((s.flags & CSquad::kLeaderLost) != 0 || Has(o, kReserve)) && Has(other, kMoveOrder)) return false;
    if (Has(other, kMoveA | kMoveB | kReserve)) return false;
    return OnGrid(other->pos);
}

bool CSquadAi::IsFollowableSquad(const CSquad* other, std::int32_t* steps) const {
    const COfficer* mine = squad->leader;
    // Squads that are leaderless or whose officer is retreating are ignored by a leader under a
    // move order, while others may still pick them.
    const bool fallen = (other->flags & CSquad::kLeaderLost) != 0 || Has(other->leader, kRetreating);
    if (fallen && Has(mine, kMoveOrder)) return false;
    // Spawned squads are not chosen; Engaged likewise lets go of a target that spawns later.
    if ((other->flags & CSquad::kSpawned) != 0 || !IsActiveSquad(*other)) return false;
    if ((other->flags & CSquad::kOfficerLed) != 0 && Has(other->leader, kBodyOut)) return false;
    if (!InFollowRange(other, steps)) return false;
    return OnGrid(other->position);
}

// Checks that an existing tie may continue, from both sides' state. Distance is not part of it;
// CloseIn and Engaged test that separately.
bool CSquadAi::CanFollow(const CSquad* f) const {
    if (f == nullptr || MissionOver() || !IsFollowableOfficer(f->leader)) return false;
    const COfficer* mine = squad->leader;
    const bool fallen = (f->flags & CSquad::kLeaderLost) != 0 || Has(f->leader, kRetreating);
    if (fallen && Has(mine, kMoveOrder)) return false;
    if (mine != nullptr && ((mine->extA & kExtSeeksNobody) != 0 || Has(mine, kMoveA | kMoveB))) return false;
    if (!IsActiveSquad(*f) || f->orderKind == kBreak) return false;
    if ((squad->flags & CSquad::kOfficerLed) != 0 && Has(mine, kBodyOut)) return false;
    if ((f->flags & CSquad::kOfficerLed) != 0 && Has(f->leader, kBodyOut)) return false;
    return (f->flags & CSquad::kLeaderLost) == 0;
}

bool CSquadAi::InFollowRange(const CSquad* c, std::int32_t* steps, const CSquad* origin) const {
    // An origin replaces only the starting position and route cell. The leader, and with it the
    // behaviour that selects the range rule, remains this squad's.
    const CSquad& s = origin != nullptr ? *origin : *squad;
    COfficer* o = squad->leader;
    if (c == nullptr || o == nullptr) return false;
    const auto fromSquad = [&](std::int32_t cells) { return CellsFrom(*c, s.position[0], s.position[1]) <= cells; };
    const auto fromOfficer = [&](std::int32_t cells) { return CellsFrom(*c, o->pos[0], o->pos[1]) <= cells; };
    const auto fromTarget = [&](std::int32_t cells) {
        return CellsFrom(*c, o->moveTarget[0], o->moveTarget[1]) <= cells;
    };
    const auto inCurrentArea = [&] { return AreaHolds(AreaAt(o->GetCurrentArea()), c->position[0], c->position[1]); };
    const auto guarding = [&](std::int32_t far) {
        if (Has(o, kMoveOrder) && fromOfficer(6)) return true;
        if (!fromTarget(far) && fromSquad(6)) return true;
        const CBattleRoster* roster = GetBattleRoster();
        const CBattleArea* area = roster != nullptr ? roster->FindAreaAtFineCell(o->areaCell[0], o->areaCell[1]) : nullptr;
        return AreaHolds(area, c->position[0], c->position[1]);
    };
    bool in = false;
    // A leader tied to an area is handled as behaviour 6 whatever its own number says.
    const std::uint8_t behaviour = Has(o, kAreaLinkedLeader) ? 6 : o->behaviour;
    switch (behaviour) {
    case 1: in = guarding(8); break;
    case 2: in = HasMoveTarget(*o) && guarding(4); break;
    case 3:
        if (!HasMoveTarget(*o)) break;
        if (Has(o, kMoveOrder) && fromOfficer(2)) {
            in = true;
        } else {
            in = !fromTarget(2) && fromSquad(6);
        }
        break;
    case 4: in = fromSquad(2); break;
    case 5: {
        // Range is measured from the officer's leader, or from the officer itself when it has
        // none.
        const COfficer* head = o->GetLeader();
        if (head == nullptr) head = o;
        in = CellsFrom(*c, head->pos[0], head->pos[1]) <= 4;
        break;
    }
    // Without a move target behaviour 6 reaches nobody, unless the leader is tied to an area.
    case 6: in = (HasMoveTarget(*o) || Has(o, kAreaLinkedLeader)) && inCurrentArea(); break;
    case 7:
    case 8: {
        // With a target area reached, only squads inside it count. While still heading there, or
        // with no such area, the range is 8 cells around the squad.
        const CBattleArea* area = AreaAt(o->targetArea);
        in = area == nullptr || Has(o, kHeadingForArea) ? fromSquad(8)
                                                         : AreaHolds(area, c->position[0], c->position[1]);
        break;
    }
    case 9: {
        // centreCell counts 2500-unit cells, and half a cell is added to reach the middle: index 4
        // becomes 4 * 2500 + 1250 = 11250. The 20 is in the smaller 500-unit cells.
        const CBattleArea* area = AreaAt(o->GetCurrentArea());
        if (area == nullptr) break;
        in = CellsFrom(*c, static_cast<float>(area->centreCell[0]) * kNavCell + kNavCellHalf,
                       static_cast<float>(area->centreCell[1]) * kNavCell + kNavCellHalf) <= 20;
        break;
    }
    case 10: in = fromSquad(4); break;
    // Behaviour 11 finds nobody in range, so such a squad neither starts nor keeps a follow.
    case 11: break;
    default: in = fromSquad(8); break;
    }
    // Callers that pass no counter want the range answer alone; the rest also need a short enough
    // route.
    if (!in || steps == nullptr) return in;
    const CNavigationGrid* grid = GetStageNavigationGrid();
    if (grid == nullptr) return true;
    // Sharing a route cell needs no table lookup and counts as zero steps.
    if (s.routeCell[0] == c->routeCell[0] && s.routeCell[1] == c->routeCell[1]) {
        *steps = 0;
        return true;
    }
    const RouteEntry* entry =
        grid->AreTablesCurrent()
            ? grid->GetRouteEntry({static_cast<std::int8_t>(OfficerRouteLayer(o)),
                                   static_cast<std::int8_t>(s.routeCell[0]), static_cast<std::int8_t>(s.routeCell[1]),
                                   static_cast<std::int8_t>(c->routeCell[0]), static_cast<std::int8_t>(c->routeCell[1]),
                                   nullptr, nullptr})
            : nullptr;
    // Outdated tables, a missing entry or an entry with no first step are treated as unreachable,
    // even though the candidate is within range.
    if (entry == nullptr || entry->firstStepMask == 0) {
        *steps = -1;
        return false;
    }
    *steps = entry->cost / 2;
    // Halving drops the remainder, so a cost of 7 gives 3 steps and is accepted, while 8 gives 4
    // and is refused.
    return *steps <= kMaxRouteSteps;
}

// ---- the member side -------------------------------------------------------------------------------------

int CSquadAi::IsOutOfFormation(const CUnitController* member) const {
    const COfficer* o = squad != nullptr ? squad->leader : nullptr;
    // Returns 1 for a member that has strayed too far; without a member or leader there is nothing
    // to stray from, so the answer is 0.
    if (member == nullptr || o == nullptr) return 0;
    const float x = member->position.x;
    const float z = member->position.z;
    // Tested before the move order, so a leader tied to an area holds its members to it even while
    // moving. A member with no tethered area is never out.
    if (Has(o, kAreaLinkedLeader)) {
        const CBattleArea* area = member->GetTetheredArea();
        return area != nullptr && !area->ContainsPoint(x, z) ? 1 : 0;
    }
    // A move order suspends the distance rules, except for behaviour 4.
    if (Has(o, kMoveOrder) && o->behaviour != 4) return 0;
    const auto cellsTo = [&](float px, float pz) { return CellDistance(Cell(x), Cell(z), Cell(px), Cell(pz)); };
    const float* secondary = squad->secondaryPoint;
    switch (o->behaviour) {
    case 1: {
        if (HasMoveTarget(*o)) return cellsTo(secondary[0], secondary[1]) > 2 ? 1 : 0;
        COfficer* head = const_cast<COfficer*>(o)->GetLeader();
        if (head == nullptr || head == o) return 0;
        // A member whose target is the head officer's own unit is not counted as astray, however
        // far off it is.
        if (member->target != nullptr && member->target->unit != nullptr && member->target->unit == head->GetUnit())
            return 0;
        return cellsTo(head->pos[0], head->pos[1]) > 2 ? 1 : 0;
    }
    case 2: return cellsTo(secondary[0], secondary[1]) > 2 ? 1 : 0;
    case 3:
    case 4: return cellsTo(secondary[0], secondary[1]) > 1 ? 1 : 0;
    case 5: {
        if (!HasMoveTarget(*o)) return 0;
        const float dx = o->moveTarget[0] - x;
        const float dz = o->moveTarget[1] - z;
        // Both sides are squared, which spares the root: the member is out beyond 1000 units from
        // the move target.
        return dx * dx + dz * dz > kEscortLeash * kEscortLeash ? 1 : 0;
    }
    case 6: return member->IsOutsideTetheredArea();
    case 7:
    case 8:
    case 9: {
        const CBattleArea* area = AreaAt(o->targetArea);
        // The area binds members only once the officer has stopped heading for it; until then
        // nobody is out.
        return area != nullptr && !Has(o, kHeadingForArea) && !area->ContainsPoint(x, z) ? 1 : 0;
    }
    case 11: {
        const CBattleRoster* roster = GetBattleRoster();
        // The index is checked against the table size first, and an officer that cannot be found
        // leaves the members unbound.
        const COfficer* linked = roster != nullptr && o->linkedOfficer < roster->officerTable.count
                                     ? static_cast<const COfficer*>(roster->officerTable.items[o->linkedOfficer])
                                     : nullptr;
        if (linked == nullptr) return 0;
        const float dx = linked->pos[0] - x;
        const float dz = linked->pos[1] - z;
        return dx * dx + dz * dz > kLinkedLeash * kLinkedLeash ? 1 : 0;
    }
    default: return 0;
    }
}

int CSquadAi::IsGathered() const {
    return squad != nullptr ? squad->AreMembersOnGoalCell() : 0;
}

void CSquadAi::MemberCheck() {
    if (squad == nullptr || (squad->flags & CSquad::kSpawned) == 0) return;
    // One remaining member is enough to keep the squad spawned and postpone everything below.
    for (const CUnitController* member : squad->members) {
        if (member != nullptr) return;
    }
    CSquad& s = *squad;
    // Clearing the flag makes this a one-time transition, as the next call returns at the top.
    s.flags &= ~CSquad::kSpawned;
    if ((s.flags & CSquad::kWithdrawRequested) != 0) {
        // The request is turned into the withdrawn state before the officer checks its squads, so
        // this squad already shows as withdrawn.
        s.flags = (s.flags & ~CSquad::kWithdrawRequested) | CSquad::kWithdrawn;
        if (s.leader != nullptr) s.leader->CheckAllSquadsOut();
    }
    // A pending destination takes precedence and carries the replan request along as an argument,
    // so Replan is called only when no destination is waiting.
    if ((s.flags & CSquad::kDestinationPending) != 0) {
        s.SetDestination(nullptr, (s.flags & CSquad::kDestinationStrict) != 0, (s.flags & CSquad::kReplanPending) != 0,
                         false);
    } else if ((s.flags & CSquad::kReplanPending) != 0) {
        s.Replan();
    }
}

void CSquadAi::FaceOfficer() {
    if (squad == nullptr || squad->leader == nullptr) return;
    CSquad& s = *squad;
    // Spawned squads and those with a replan requested or done keep their present facing.
    if ((s.flags & (CSquad::kSpawned | CSquad::kReplanRequested | CSquad::kReplanned)) != 0) return;
    const COfficer& o = *s.leader;
    const bool held = o.behaviour == 1 || o.behaviour == 2 || o.behaviour == 6 || Has(&o, kAreaLinkedLeader);
    // Exact equality is intended: the goal must be the very point the squad stands on. facing8
    // counts eighths of a turn, so 2 becomes about 1.57 radians, a quarter turn.
    if (held && s.goal[0] == s.position[0] && s.goal[1] == s.position[1])
        s.facing = static_cast<float>(o.facing8) * kEighthTurn;
}
