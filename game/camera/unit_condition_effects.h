// Least form: no condition word is computed and no effect started, kept or ended on a unit's bones; the
// per-frame pass only records its call.
// The looping effects a battle unit carries on its bones while its state meets their conditions.
#pragma once

class CUnit;

// The unit's condition effects follow its state and pose of this frame.
void UpdateAttachedEffects(CUnit* unit);
