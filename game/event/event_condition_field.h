// The condition types that look at areas, gates and map objects. Their tests are not built yet (see
// CPendingCondition).
#pragma once

#include "game/event/event_condition_pending.h"

// Areas, gates and map objects.
class CGateState final : public CPendingCondition {};
class CMapObjectsStateInRect final : public CPendingCondition {};
class CMapObjectsDisplayInRect final : public CPendingCondition {};
class CAreaOwner final : public CPendingCondition {};
class CTeamAreaCount final : public CPendingCondition {};
class CAreaActive final : public CPendingCondition {};
class CAreaCaptainStatus final : public CPendingCondition {};
class CMapObjectDisplayState final : public CPendingCondition {};
class CAreaKind final : public CPendingCondition {};
class CMapObjectGateState final : public CPendingCondition {};
class CAreaFirstFlagBit final : public CPendingCondition {};
class CAreaSecondFlagBit final : public CPendingCondition {};
class CAreaStatus final : public CPendingCondition {};
class CAreaSecondFlagBitWide final : public CPendingCondition {};
class CMapObjectValue final : public CPendingCondition {};
class CAreaHealthPercent final : public CPendingCondition {};
