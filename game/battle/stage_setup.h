// Least form: no stage layout resource is read and no entry list is built: a loaded slot holds its prepare
// mode and the officer placement count of the mission data's first section, with no placement entries.
// The stage set-up tables: a battle's placements, joining the stage's layout to its mission data, kept in
// fifteen process-wide slots of which one is current.
#pragma once

#include <cstdint>

class CStageSetup {
public:
    virtual ~CStageSetup();

    static constexpr std::uint32_t kMaxPlacements = 128;

    // A stage placement entry: cell x and z (in units of 100), direction 0 to 3, kind, parameter.
    struct SPlacement {
        std::uint16_t cellX;
        std::uint16_t cellZ;
        std::uint8_t direction;
        std::uint8_t kind;
        std::uint8_t parameter;
    };

    // 0 for a new battle, 1 for a resumed one.
    std::uint32_t prepareMode = 0;
    // The officers the set-up places (at most kMaxPlacements).
    std::uint32_t officerPlacementCount = 0;
    SPlacement* placements = nullptr;
    std::uint32_t placementCount = 0;
};

inline constexpr std::uint32_t kStageSetupSlots = 15;

// Every operation below works on the current slot; callers select it first.
void SelectStageSetupSlot(std::uint32_t slot);
std::uint32_t GetStageSetupSlot();
// Loads the current slot from the mission data (missionBytes of it readable) against the layout resource;
// null when the slot is already taken, the mission data is missing or the load fails (the slot is then
// released).
CStageSetup* LoadStageSetup(const std::uint8_t* missionData, std::uint32_t layoutResourceId,
                            std::uint32_t prepareMode, std::uint32_t missionBytes = 0);
// The current slot's set-up when it is loaded, else null.
CStageSetup* StageSetup();
// Frees the current slot's set-up; nothing for an empty slot.
void ReleaseStageSetup();
// 1 when the current slot holds a loaded set-up.
int IsStageSetupLoaded();
