// The condition types that look at the field: officer and unit state, presence, distance and routes, areas,
// gates and map objects. Their tests are not built yet (see CPendingCondition).
#pragma once

#include "game/event/event_condition_pending.h"

// Officer and unit state.
class COfficerKoCount final : public CPendingCondition {};
class CPlayerKoSinceCounter final : public CPendingCondition {};
class COfficerDefeatedBy final : public CPendingCondition {};
class COfficerSquadStrength final : public CPendingCondition {};
class COfficerUnitState final : public CPendingCondition {};
class COfficerStatus final : public CPendingCondition {};
class COfficerAlertBit final : public CPendingCondition {};
class COfficerExtFlag final : public CPendingCondition {};
class COfficerTeam final : public CPendingCondition {};
class COfficerUnitChainIndex final : public CPendingCondition {};
class COfficerUnitVariant final : public CPendingCondition {};
class COfficerUnitActionAttribute final : public CPendingCondition {};
class COfficerUnitAttributeOne final : public CPendingCondition {};
class COfficerCharacterReady final : public CPendingCondition {};
class COfficersLinked final : public CPendingCondition {};
class CTeamOfficerCount final : public CPendingCondition {};
class COfficerAiWord final : public CPendingCondition {};
class COfficerUnitChainStep final : public CPendingCondition {};
class COfficerUnitActionKind final : public CPendingCondition {};

// Presence, distance and routes.
class COfficerInCellRect final : public CPendingCondition {};
class COfficerInBlockRect final : public CPendingCondition {};
class CTeamOfficerInBlockRect final : public CPendingCondition {};
class COfficerDistance final : public CPendingCondition {};
class COfficerInArea final : public CPendingCondition {};
class COfficerNearStagePoint final : public CPendingCondition {};
class CTeamOfficerInArea final : public CPendingCondition {};
class COfficerInAreaByIds final : public CPendingCondition {};
class CRouteToAreaByIds final : public CPendingCondition {};
class CRouteBetweenOfficers final : public CPendingCondition {};
class CRouteToArea final : public CPendingCondition {};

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
