#include "ui/battle/map_route_line.h"

#include "game/seams/seam_log.h"

int CMapRouteLine::Init() {
    RecordSeamCall("CMapRouteLine::Init");
    active = 1;
    finished = 0;
    return 1;
}

int CMapGateMarker::Init() {
    RecordSeamCall("CMapGateMarker::Init");
    active = 1;
    finished = 0;
    return 1;
}

int CMapGateMarker::FindEdge(std::int32_t /*variant*/) {
    RecordSeamCall("CMapGateMarker::FindEdge");
    return 0;
}
