// The action types that keep their entry's values but have no effect when run.
#include "game/event/event_action.h"

namespace {

// Delays arrive as frame counts and are divided by this to give seconds: 90 frames become 1.5 s.
constexpr float kFramesPerSecond = 60.0f;

}  // namespace

int DataOnly24::Init(const std::uint8_t* /*entry*/) {
    // The array takes parameters 2 to 7; parameter 1 is kept apart in first.
    for (std::uint32_t i = 0; i < 6; ++i) values[i] = GetParam(2 + i);
    first = GetParam(1);
    return 1;
}

// The officer index is the constant 0, not a value read from the entry.
int DataOnly36::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(0);
}

int Inert47::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    delay = static_cast<float>(GetParam(2)) / kFramesPerSecond;
    return 1;
}

int Inert47::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int Inert47::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

int DataOnly48::Init(const std::uint8_t* /*entry*/) {
    value = GetParam(1);
    return 1;
}

// Returns 0 on each call, the value the delayed actions return while they still wait, so this Tick
// does not report an end itself.
int Inert49::Tick(float /*step*/) {
    return 0;
}

int Inert52::Tick(float /*step*/) {
    return 0;
}

int Inert53::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    value = GetParam(2);
    return 1;
}

// Only the mask and the officer index are passed on; the stored value is not used here.
int Inert53::Execute(std::uint8_t mask) {
    return ExecuteOnOfficerKeepMask(mask, officerIndex);
}

int Inert59::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    for (std::uint32_t i = 0; i < 5; ++i) values[i] = GetParam(2 + i);
    return 1;
}

int Inert59::Execute(std::uint8_t mask) {
    return ExecuteOnOfficerKeepMask(mask, officerIndex);
}

int DataOnly69::Init(const std::uint8_t* /*entry*/) {
    value = GetParam(1);
    // Each delay is converted from its own parameter, so the second is not added to the first.
    firstDelay = static_cast<float>(GetParam(2)) / kFramesPerSecond;
    secondDelay = static_cast<float>(GetParam(3)) / kFramesPerSecond;
    return 1;
}

int DataOnly74::Init(const std::uint8_t* /*entry*/) {
    values[0] = GetParam(1);
    values[1] = GetParam(2);
    return 1;
}
