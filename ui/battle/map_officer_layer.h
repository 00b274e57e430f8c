// The battle map's officer layer: one icon per squad (its leader and troops), one per unit in the local
// view, and shared markers for small squads. The container holds a whole-map variant, which merges the
// small squads of one side per 2,500-unit cell, and a local variant, which draws the units of member-
// tracking squads one by one. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/map_icon_layer.h"

class COfficer;
class CSquad;
class CUnitController;

// A merged small-squad marker: key (cx x 100 + cz) x 10 + side.
struct SMapOfficerCluster {
    std::uint16_t key;
    std::uint8_t used;
    float x;
    float z;
    std::int32_t emphasis;
};

class CMapOfficerLayer : public CMapIconLayer {
public:
    static constexpr std::int32_t kMaxRecordedSquads = 128;
    static constexpr std::int32_t kMaxClusters = 256;
    // A pass stops once it has drawn more than this many icons.
    static constexpr std::int32_t kIconLimit = 360;
    // Emphasis flags.
    static constexpr std::int32_t kPulse = 0x2;
    static constexpr std::int32_t kBlink = 0x4;
    static constexpr std::int32_t kFastBlink = 0x10;

    explicit CMapOfficerLayer(std::int32_t local = 0) : local(local) {}
    ~CMapOfficerLayer() override;
    // Room for the cluster list from the UI allocator; 0 without it.
    int Init() override;
    int Release() override;
    // The whole-map or the local pass. 1.
    int CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) override;

    // Draws the layer's current kind at its first bounds point with its emphasis: an underlay for frame sides
    // 0 to 2, the side-coloured icon, and for a target id of 0 or more the focus ring.
    virtual void EmitOfficerIcon(std::int32_t squad, MapIconCommand* list, std::int32_t* count,
                                 const CMapWindow& window, std::int32_t frameSide, std::int32_t targetFlag,
                                 std::int32_t targetId);
    // The scale of the layer's current kind in its variant.
    virtual void GetIconScale(float* scale) const;

    // 1 for the local-view variant.
    std::int32_t local = 0;
    // The formed squads of a player's target officers seen in the last pass, by roster index.
    std::int32_t recordedSquads[kMaxRecordedSquads] = {};
    std::int32_t recordedCount = 0;
    // Sorted by key; storage from Init to Release.
    SMapOfficerCluster* clusters = nullptr;
    std::int32_t clusterCount = 0;
    std::int32_t clusterCapacity = 0;
    // Of the icon being drawn.
    std::int32_t emphasis = 1;

private:
    void CollectWholeMap(MapIconCommand* list, std::int32_t* count, const CMapWindow& window);
    void CollectLocal(MapIconCommand* list, std::int32_t* count, const CMapWindow& window);
    void AddCluster(std::uint16_t key, float x, float z, std::int32_t clusterEmphasis);
    void DrawClusters(MapIconCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t drawn);
};

// Where a squad stands on the map: its first member's position while it tracks its members (flag 0x40),
// else its stored position. False without a squad.
bool GetSquadMapPosition(const CSquad* squad, float* x, float* z);
// Emphasis flags of a squad or a unit; 0 without one.
std::int32_t GetSquadEmphasis(const CSquad* squad);
std::int32_t GetMemberEmphasis(const CUnitController* controller);
// The icon kind of a squad (with its leader) or a unit (with its officer), the target flag and id, and the
// side whose frame goes under the icon (3: none); 63 and above draw nothing. A formed squad of a player's
// target officer is recorded in the layer.
std::int32_t SelectSquadIconKind(CMapOfficerLayer* layer, const CSquad* squad, const COfficer* leader,
                                 std::int32_t* targetFlag, std::int32_t* targetId, std::int32_t* frameSide,
                                 const CMapWindow& window);
std::int32_t SelectUnitIconKind(CMapOfficerLayer* layer, const CUnitController* controller,
                                const COfficer* officer, std::int32_t* targetFlag, std::int32_t* targetId,
                                std::int32_t* frameSide, const CMapWindow& window);
// The 2D layer of an officer icon kind.
std::int32_t GetOfficerIconLayer(std::int32_t kind);
