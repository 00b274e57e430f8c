// The unit's action lookup and the small operations the roster, the attack code, events and the online
// layer call on a unit (their CUnit members are declared in game/unit/unit.h); the character resource pool
// they read the common action table from.
#pragma once

class CCharacterResourcePool;
class CModelResourcePool;
class CMotionResourcePool;

// The game-system manager's character resource pool, made on its pools the first time it is asked for; null
// without a game-system manager or when it cannot be made.
CCharacterResourcePool* CreateCharacterResourcePool();
// The model and the motion-set pools, made on the game system manager at their first use.
CModelResourcePool* CreateModelResourcePool();
CMotionResourcePool* CreateMotionResourcePool();

// Zeroes a 16-byte record.
void ClearRecord16(void* record);
