// Least form: the officer layer draws no officer, squad or unit icon and records no squad.
// The battle map's officer layer: officers, squads and player units, in a whole-map and a local variant.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapOfficerLayer : public CMapIconLayer {
public:
    static constexpr std::int32_t kMaxRecordedSquads = 128;

    explicit CMapOfficerLayer(std::int32_t local = 0) : local(local) {}
    int Init() override;

    // 1 for the local-view variant.
    std::int32_t local = 0;
    // The squads drawn in the last whole-map pass, by roster index.
    std::int32_t recordedSquadCount = 0;
    std::int32_t recordedSquads[kMaxRecordedSquads] = {};
};
