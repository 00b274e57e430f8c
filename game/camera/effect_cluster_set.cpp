/*
 * Records each call by name and ignores every argument. The only state is clusterCount, which Init
 * sets back to 20; the member already starts at that value, so the other methods do not depend on
 * Init.
 */
#include "game/camera/effect_cluster_set.h"

#include "game/seams/seam_log.h"

void CEffectClusterSet::Init() {
    RecordSeamCall("CEffectClusterSet::Init");
    clusterCount = kClusterCount;
}

void CEffectClusterSet::StopNearDashers(float) {
    RecordSeamCall("CEffectClusterSet::StopNearDashers");
}

void CEffectClusterSet::Cull(const CGameCamera*, const CGameCamera*) {
    RecordSeamCall("CEffectClusterSet::Cull");
}

void CEffectClusterSet::Refresh() {
    RecordSeamCall("CEffectClusterSet::Refresh");
}

void CEffectClusterSet::RespawnAll() {
    RecordSeamCall("CEffectClusterSet::RespawnAll");
}

void CEffectClusterSet::AddPoint(const zuno::S_VECTOR4&, std::int32_t) {
    RecordSeamCall("CEffectClusterSet::AddPoint");
}
