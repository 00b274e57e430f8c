#include "game/roster/officer.h"

#include "game/roster/squad.h"
#include "game/seams/seam_log.h"

namespace {

bool IsStanding(std::uint32_t stateWord) {
    return (stateWord & COfficer::kStateAlive) != 0 &&
           (stateWord & (COfficer::kStateBit3 | COfficer::kStateBit5)) == 0;
}

}  // namespace

int COfficer::IsActiveWithSquad() const {
    return IsStanding(stateWord) && squadActive != 0 ? 1 : 0;
}

int IsOfficerAliveAndVisible(const COfficer* officer) {
    return officer != nullptr && IsStanding(officer->stateWord) ? 1 : 0;
}

int COfficer::HasActiveSquad() const {
    for (std::int32_t i = 0; i < squads.count; ++i) {
        const auto* squad = static_cast<const CSquad*>(squads.items[i]);
        if (squad != nullptr && (squad->flags & CSquad::kActive) != 0) return 1;
    }
    return 0;
}

int COfficer::HasExtFlagBit(std::uint32_t n) const {
    if (n >= 64) return 0;
    const std::uint64_t bit = std::uint64_t{1} << n;
    return (extA & bit) != 0 || (extB & bit) != 0 ? 1 : 0;
}

CSquad* COfficer::GetSquad(std::uint32_t i) const {
    return i < static_cast<std::uint32_t>(squads.count) ? static_cast<CSquad*>(squads.items[i]) : nullptr;
}

void COfficer::ResetSquadBrains(float) {
    RecordSeamCall("COfficer::ResetSquadBrains");
}

void COfficer::StepSliced(float) {
    RecordSeamCall("COfficer::StepSliced");
}

void COfficer::PruneContactsByRange() {
    RecordSeamCall("COfficer::PruneContactsByRange");
}

void COfficer::ChooseTargetGate() {
    RecordSeamCall("COfficer::ChooseTargetGate");
}

void COfficer::ScanForContacts() {
    RecordSeamCall("COfficer::ScanForContacts");
}

void COfficer::BuildReachMap() {
    RecordSeamCall("COfficer::BuildReachMap");
}

void COfficer::BeginSpecial() {
    RecordSeamCall("COfficer::BeginSpecial");
}

void COfficer::UpdateSpecialStart(float) {
    RecordSeamCall("COfficer::UpdateSpecialStart");
}

void COfficer::EndSpecialEffects(int) {
    RecordSeamCall("COfficer::EndSpecialEffects");
}
