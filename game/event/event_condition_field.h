// The condition types that look at the field: officer and unit state, presence, distance and routes, and an
// area captain's status. Their tests are not built yet (see CPendingCondition).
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

// Areas: the captain's status waits for the officer status tests.
class CAreaCaptainStatus final : public CPendingCondition {};
