// The battle map's event alerts: a labelled box stacked just left of the map window, with a short text, the
// officer's portrait where the event concerns an officer and a thin line from the box to the event on the
// map. A marker tracks its officer, area or zone, plays its sound once when first shown, leaves the stack
// after 5 s and is deleted after 90 s, which keeps the same alert from being raised again until then. Main
// thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class CMapAlertMarker : public CMapIconLayer {
public:
    static constexpr std::int32_t kNoKind = 17;
    static constexpr std::int32_t kNoSide = 3;
    static constexpr float kShownSeconds = 5.0f;
    static constexpr float kLifetimeSeconds = 90.0f;

    int Init() override;
    // Nothing while pending.
    void Update(float dt) override;
    int CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // The sound cue (bank 0) of an alert of the kind raised for a side, about an officer of that class and
    // side (kind 2); -1 for none.
    static std::int32_t SoundCue(std::int32_t kind, std::int32_t side, std::int32_t officerClass,
                                 std::int32_t officerSide);
    // How far the box grows left for a label of the width: 0 until the reserve and the label pass 136 units,
    // then by the excess, at most 24.
    static std::int32_t BoxWidening(std::int32_t kind, std::int32_t labelWidth);
    // The label: a system text by kind, kind 2 of side 0 its own, kind 11 the area's name.
    const char* LabelText() const;

    // 0..8 officer alerts, 9, 11, 13 area alerts, 16 zone alerts; 17: none.
    std::int32_t alertKind = kNoKind;
    // The officer, area or zone record; -1: none.
    std::int32_t targetId = -1;
    // Selects the frame and the text colour; 3: none.
    std::int32_t side = kNoSide;
    // Set by the container's selection when it first shows the marker.
    std::int32_t shown = 0;
    std::int32_t soundPlayed = 0;
    // Row of the box in the stack, written by the container before every collect; -1: none.
    std::int32_t slotIndex = -1;
    // Seconds since first shown.
    float timer = 0.0f;
    // Of the tracked officer.
    std::int32_t faceId = 0;
};
