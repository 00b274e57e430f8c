// Least form: BuildRingTemplate only records its call; no ring map is built and nothing searches it yet.
// The free-cell search for units that appear during a battle: the ring map over the navigation grid's cells,
// spread out from a point or an area, and the open 500-unit field cell picked inside the chosen cell.
#pragma once

// Builds the ring map's template of reachable cells and its bounds, once per new battle world.
void BuildRingTemplate();
