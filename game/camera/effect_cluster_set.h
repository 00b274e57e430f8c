// Least form: holds its cluster count only; no point joins a cluster, so no cluster effect is culled,
// stopped or spawned, and the manager's per-frame calls are only recorded.
// Lingering effects of one kind, asked for at many points, merged into at most 20 clusters, each shown by
// one effect instance placed at the cluster's centre and scaled by its spread.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CGameCamera;

class CEffectClusterSet {
public:
    static constexpr std::int32_t kClusterCount = 20;

    // Every cluster empty and the full count of clusters in use.
    void Init();
    // Clusters whose effect ended are cleared; a player dashing through a cluster stops its effect.
    void StopNearDashers(float dt);
    // Clusters outside every given view are cleared (the second camera may be null).
    void Cull(const CGameCamera* first, const CGameCamera* second);
    // The points move to their nearest clusters and each cluster is recomputed.
    void Refresh();
    // Every cluster with points and no effect gets its effect.
    void RespawnAll();
    // A spawn of the effect row `key` at the position, merged into the nearest cluster that takes it.
    void AddPoint(const zuno::S_VECTOR4& position, std::int32_t key);

    std::int32_t clusterCount = kClusterCount;
};
