// The condition types that look at the field: officer and unit state, presence, distance and routes, areas,
// gates and map objects. Their tests are not built yet (see CPendingCondition).
#pragma once

#include "game/event/event_condition_pending.h"

// Officer and unit state.
class OfficerKoCount final : public CPendingCondition {};
class PlayerKoSinceCounter final : public CPendingCondition {};
class OfficerDefeatedBy final : public CPendingCondition {};
class OfficerSquadStrength final : public CPendingCondition {};
class OfficerUnitState final : public CPendingCondition {};
class OfficerStatus final : public CPendingCondition {};
class OfficerAlertBit final : public CPendingCondition {};
class OfficerExtFlag final : public CPendingCondition {};
class OfficerTeam final : public CPendingCondition {};
class OfficerUnitChainIndex final : public CPendingCondition {};
class OfficerUnitVariant final : public CPendingCondition {};
class OfficerUnitActionAttribute final : public CPendingCondition {};
class OfficerUnitAttributeOne final : public CPendingCondition {};
class OfficerCharacterReady final : public CPendingCondition {};
class OfficersLinked final : public CPendingCondition {};
class TeamOfficerCount final : public CPendingCondition {};
class OfficerAiWord final : public CPendingCondition {};
class OfficerUnitChainStep final : public CPendingCondition {};
class OfficerUnitActionKind final : public CPendingCondition {};

// Presence, distance and routes.
class OfficerInCellRect final : public CPendingCondition {};
class OfficerInBlockRect final : public CPendingCondition {};
class TeamOfficerInBlockRect final : public CPendingCondition {};
class OfficerDistance final : public CPendingCondition {};
class OfficerInArea final : public CPendingCondition {};
class OfficerNearStagePoint final : public CPendingCondition {};
class TeamOfficerInArea final : public CPendingCondition {};
class OfficerInAreaByIds final : public CPendingCondition {};
class RouteToAreaByIds final : public CPendingCondition {};
class RouteBetweenOfficers final : public CPendingCondition {};
class RouteToArea final : public CPendingCondition {};

// Areas, gates and map objects.
class GateState final : public CPendingCondition {};
class MapObjectsStateInRect final : public CPendingCondition {};
class MapObjectsDisplayInRect final : public CPendingCondition {};
class AreaOwner final : public CPendingCondition {};
class TeamAreaCount final : public CPendingCondition {};
class AreaActive final : public CPendingCondition {};
class AreaCaptainStatus final : public CPendingCondition {};
class MapObjectDisplayState final : public CPendingCondition {};
class AreaKind final : public CPendingCondition {};
class MapObjectGateState final : public CPendingCondition {};
class AreaFirstFlagBit final : public CPendingCondition {};
class AreaSecondFlagBit final : public CPendingCondition {};
class AreaStatus final : public CPendingCondition {};
class AreaSecondFlagBitWide final : public CPendingCondition {};
class MapObjectValue final : public CPendingCondition {};
class AreaHealthPercent final : public CPendingCondition {};
