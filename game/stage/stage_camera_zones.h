// Least form: the nearest map objects' camera zones are not stepped: no part is highlighted, no camera request
// sent and the gimmick events are not stepped from here.
#pragma once

// The per-frame step of the map objects near the players (camera zones, indicators), in nominal frames.
void UpdateNearestMapObjects(float frames);
