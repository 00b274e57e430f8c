// Least form: a map object is its kind, type, object byte, display and gate state, group, position and
// this frame's platform motion; it draws nothing, keeps no parts, and its view hooks do nothing. The nearest
// map objects' camera zones are not stepped.
#pragma once

#include <cstdint>

struct StageRenderContext;

class CMapObject {
public:
    static constexpr std::uint32_t kDisplayFlagA = 0x400;
    static constexpr std::uint32_t kDisplayFlagB = 0x800;
    static constexpr std::uint32_t kDisplayFlagHidden3 = 0x200000;
    static constexpr std::uint32_t kKindFilterBit = 0x80000;
    static constexpr std::uint32_t kHiddenBit = 0x40000;
    static constexpr std::uint32_t kViewBits = 0xf0;
    static constexpr std::int32_t kGateClosed = 2;
    static constexpr std::int32_t kGateOpen = 3;
    static constexpr std::int32_t kGateType = 4;
    static constexpr std::int32_t kCameraZoneKind = 5;
    // In the object byte: the object takes its view entries in the stage pass.
    static constexpr std::uint8_t kViewUpdateFlag = 0x10;

    virtual ~CMapObject() = default;

    // Hooks of the stage pass, the loader and the scene builder.
    virtual void TakeViewEntry(StageRenderContext* context, const void* entry);
    virtual void OnNotSeen();
    virtual void OnStageLoaded(StageRenderContext* context);
    virtual void UpdateViewVisibility(std::int32_t view);
    // Colour r, g, b and range, or null when the object carries no light.
    virtual const float* GetLightRecord() const;
    const float* GetWorldPosition() const { return worldPosition; }
    std::int32_t GetKind() const { return kind; }

    // 0..3 from the display flags: both 2, 0x400 alone 1, 0x800 alone 0, neither 3.
    std::int32_t GetDisplayState() const;
    void SetDisplayState(std::int32_t state);
    std::int32_t GetGateState() const { return gateState; }
    void SetGateState(std::int32_t state);

    std::int32_t kind = 0;
    std::int32_t type = 0;
    // Flags of the object's type (0x40: hidden by the flagged-object command).
    std::uint32_t typeFlags = 0;
    std::uint32_t group = 0;
    std::uint32_t instanceFlags = 0;
    std::uint8_t objectByte = 0;
    std::int32_t gateState = 0;
    float worldPosition[4] = {};
    // The platform motion of this frame and its yaw change, for units that stand on the object.
    float frameMotion[3] = {};
    float frameYaw = 0.0f;
    // A 16-bit save word and the parts' state bytes stand for the object's share of the save.
    std::uint16_t saveWord = 0;

    // The name plates' indicator: bit v while the object is turned on for view v, and bit v once the battle
    // manager has shown its indicator there (cleared when it is turned off, so it is new again).
    std::uint8_t indicatorViews = 0;
    std::uint8_t indicatedViews = 0;
};

// The per-frame step of the map objects near the players (camera zones, indicators), in nominal frames.
void UpdateNearestMapObjects(float frames);
