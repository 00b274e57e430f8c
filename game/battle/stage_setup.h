// Least form: no stage layout resource or mission data is read and no entry list is built: a loaded slot
// holds an empty set-up with its prepare mode.
// The stage set-up tables: a battle's placements, joining the stage's layout to its mission data, kept in
// fifteen process-wide slots of which one is current.
#pragma once

#include <cstdint>

class CStageSetup {
public:
    virtual ~CStageSetup();

    // 0 for a new battle, 1 for a resumed one.
    std::uint32_t prepareMode = 0;
};

inline constexpr std::uint32_t kStageSetupSlots = 15;

// Every operation below works on the current slot; callers select it first.
void SelectStageSetupSlot(std::uint32_t slot);
std::uint32_t GetStageSetupSlot();
// Loads the current slot from the mission data against the layout resource; null when the slot is already
// taken, the mission data is missing or the load fails (the slot is then released).
CStageSetup* LoadStageSetup(const std::uint8_t* missionData, std::uint32_t layoutResourceId,
                            std::uint32_t prepareMode);
// Frees the current slot's set-up; nothing for an empty slot.
void ReleaseStageSetup();
// 1 when the current slot holds a loaded set-up.
int IsStageSetupLoaded();
