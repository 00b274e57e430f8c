// The per-frame effect pass of a battle unit: its condition effects and indicators, then its voice.
#pragma once

class CUnit;

// The unit's condition effects and indicators follow its state and pose of this frame, then the unit's
// sounds of the frame play and its queued bone effects spawn.
void UpdateAttachedEffects(CUnit* unit);
